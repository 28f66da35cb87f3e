// tests/serve/ServeTestSupport.cpp - redis-server, the service and a client.
#include "tests/serve/ServeTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/tool/ToolTestSupport.h"

// Starts redis-server and the intfvlan service as child processes and gives tests a hiredis client
// for their keys. RedisServer owns the scratch folder that holds its socket and log; a Service
// keeps a reference to it and writes its own log there, so the RedisServer must outlive the
// Service. Readiness is polled through eventually(), not assumed after a spawn. The functions at
// the end turn the output of `intfvlan run` into the same key-to-hash form that stateKeys() reads
// from Redis, so that a test can compare the two.
extern char** environ;

namespace {

// argv[0] has to be a path, since posix_spawn does not search PATH. The caller owns the returned
// pid and has to reap it with waitExit().
pid_t spawnProcess(std::vector<std::string> const& argv, std::vector<std::string> const& extraEnv,
                   std::string const& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // stdout and stderr are two separate opens of one file, each with its own offset: O_APPEND keeps
  // them from writing over each other, and lets a restarted server add to its earlier log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> args;
  for (auto const& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    // A ZEL_TRACE set in the tester's shell is not inherited; a child sees one only when extraEnv
    // passes it.
    if (std::string(*e).rfind("ZEL_TRACE=", 0) != 0) envText.emplace_back(*e);
  }
  for (auto const& e : extraEnv) envText.push_back(e);
  std::vector<char*> env;
  // The pointers are taken once envText is complete: a later push_back could move the strings and
  // leave them dangling.
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  int const rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Follows the shell's convention: exit status 3 gives 3, death by SIGKILL (9) gives 128 + 9 = 137.
// -1 means waitpid itself failed.
int waitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Nested arrays are flattened by the recursion: [a, [b, c]] gives "a\nb\nc". A null reply and a
// nil both give "".
std::string replyString(redisReply const* r) {
  if (!r) return "";
  switch (r->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR: return std::string(r->str, r->len);
    case REDIS_REPLY_INTEGER: return std::to_string(r->integer);
    case REDIS_REPLY_ARRAY: {
      std::string out;
      for (std::size_t i = 0; i < r->elements; ++i) out += (i ? "\n" : "") + replyString(r->element[i]);
      return out;
    }
    default: return "";
  }
}

}  // namespace

bool eventually(std::function<bool()> const& done, double seconds) {
  auto const end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last try after the deadline, so that a condition that came true during the final sleep
  // still counts, and `done` runs at least once even for 0 seconds.
  return done();
}

RedisServer::RedisServer(RedisOptions options) : options_(std::move(options)) {
  // mkdtemp writes the chosen name over the six X in place, so the pattern has to be a writable
  // string that ends in them.
  std::string pattern = ::testing::TempDir() + "intfvlan-redis-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  socket_ = dir_ + "/redis.sock";
  if (options_.startNow) start();
}

RedisServer::~RedisServer() {
  stop();
  std::system(("rm -rf '" + dir_ + "'").c_str());
}

// Also restarts a stopped server: folder and socket path stay the same, so with `persistent` set
// the new process loads the append-only file the last one left.
void RedisServer::start() {
  std::vector<std::string> argv{INTFVLAN_REDIS_SERVER, "--port", "0", "--unixsocket", socket_, "--unixsocketperm", "700",
                                "--dir", dir_, "--save", "", "--databases", "64"};
  argv.insert(argv.end(), {"--appendonly", options_.persistent ? "yes" : "no"});
  if (!options_.password.empty()) argv.insert(argv.end(), {"--requirepass", options_.password});
  pid_ = spawnProcess(argv, {}, dir_ + "/redis.log");
  // The socket exists before the server listens on it: wait for a PING.
  bool const up = eventually([&] {
    redisContext* c = redisConnectUnix(socket_.c_str());
    bool ok = c && !c->err;
    if (ok) {
      auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
      // A server with a password answers NOAUTH: it listens all the same.
      ok = r != nullptr;
      if (r) freeReplyObject(r);
    }
    // hiredis reports a failed connect through a context with err set, so the context has to be
    // freed on failure as well, on each round of the poll.
    if (c) redisFree(c);
    return ok;
  });
  if (!up) throw std::runtime_error("redis-server did not start");
}

// Does nothing when no server runs, so the destructor may follow a test's own stop(). The wait
// ensures that the old process has gone before the socket is unlinked or a new server started.
void RedisServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  waitExit(pid_);
  pid_ = -1;
  ::unlink(socket_.c_str());
}

RedisClient::RedisClient(RedisServer const& server, int db) : db_(db) {
  c_ = redisConnectUnix(server.socket().c_str());
  if (!c_ || c_->err) throw std::runtime_error("cannot connect to redis-server");
  // AUTH has to come first: a server with a password refuses SELECT until then.
  if (!server.password().empty()) cmd({"AUTH", server.password()});
  select(db);
}

RedisClient::~RedisClient() {
  if (c_) redisFree(c_);
}

// Passes pointer and length for each argument, so spaces and zero bytes need no quoting. An error
// reply comes back as text; a lost connection throws.
std::string RedisClient::cmd(std::vector<std::string> const& args) {
  std::vector<char const*> argv;
  std::vector<std::size_t> lengths;
  for (auto const& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(redisCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lengths.data()));
  if (!r) throw std::runtime_error("redis connection failed");
  std::string out = replyString(r);
  freeReplyObject(r);
  return out;
}

void RedisClient::select(int db) {
  cmd({"SELECT", std::to_string(db)});
  db_ = db;
}

// Reads from `db`, then goes back to the database selected before, so a test's own cmd() calls are
// not redirected. A missing key gives an empty map, which sync() relies on.
StateHash RedisClient::hash(std::string const& key, int db) {
  int const was = db_;
  select(db);
  auto* r = static_cast<redisReply*>(redisCommand(c_, "HGETALL %b", key.data(), key.size()));
  StateHash h;
  for (std::size_t i = 0; r && i + 1 < r->elements; i += 2) h[replyString(r->element[i])] = replyString(r->element[i + 1]);
  if (r) freeReplyObject(r);
  select(was);
  return h;
}

StateKeys RedisClient::stateKeys(int db) {
  int const was = db_;
  select(db);
  StateKeys out;
  std::string cursor = "0";
  // SCAN answers with the next cursor and a batch of keys; cursor "0" both starts and ends the
  // walk. It may return a key twice, which the map absorbs.
  do {
    auto* r = static_cast<redisReply*>(redisCommand(c_, "SCAN %s COUNT 1000", cursor.c_str()));
    cursor = replyString(r->element[0]);
    for (std::size_t i = 0; i < r->element[1]->elements; ++i) {
      std::string const key = replyString(r->element[1]->element[i]);
      if (key != "changes" && key != "service|intfvlan") out[key];
    }
    freeReplyObject(r);
  } while (cursor != "0");
  for (auto& [key, h] : out) h = hash(key, db);
  select(was);
  return out;
}

Service::Service(RedisServer const& redis, std::vector<std::string> args, std::vector<std::string> env,
                 bool wait)
    : redis_(redis) {
  static int counter = 0;
  logPath_ = redis.dir() + "/serve" + std::to_string(++counter) + ".log";
  // Picks the database numbers out of the service's own arguments, so that waitRunning() and
  // sync() look where the service writes: {"--state-db", "9"} sets stateDb_ to 9.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--config-db") configDb_ = std::stoi(args[i + 1]);
    if (args[i] == "--state-db") stateDb_ = std::stoi(args[i + 1]);
  }
  std::vector<std::string> argv{INTFVLAN_COMMAND, "serve", "--redis", redis.url()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawnProcess(argv, env, logPath_);
  if (wait) waitRunning();
}

Service::~Service() {
  if (pid_ > 0) stop(SIGTERM);
}

void Service::waitRunning() {
  RedisClient c(redis_, stateDb_);
  bool const up = eventually([&] { return c.hash("service|intfvlan", stateDb_)["state"] == "running"; }, 20);
  if (!up) throw std::runtime_error("the service did not come up: " + log());
}

void Service::sync() {
  RedisClient c(redis_, configDb_);
  // The counter makes the key new on each call, so an error key from an earlier sync() cannot be
  // taken for this one's answer.
  std::string const key = "vlanConfig|sync" + std::to_string(++syncs_);
  c.cmd({"HSET", key, "present", "1"});
  bool const seen =
      eventually([&] { return !c.hash("error|" + key, stateDb_).empty(); }, 30);
  c.cmd({"DEL", key});
  bool const gone = eventually([&] { return c.hash("error|" + key, stateDb_).empty(); }, 30);
  if (!seen || !gone) throw std::runtime_error("the service did not catch up: " + log());
}

// Returns -1 when there is nothing to stop. pid_ is cleared once reaped, so a second call cannot
// signal an unrelated process that was given the same number.
int Service::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int const status = waitExit(pid_);
  pid_ = -1;
  return status;
}

std::string Service::log() const { return readFile(logPath_); }

int shell(std::string const& line) {
  int const status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeScenarioKeys(RedisServer const& redis, std::string const& scenarioFile, int db) {
  std::string auth = redis.password().empty() ? "" : " --no-auth-warning -a '" + redis.password() + "'";
  std::string const line = std::string("'") + INTFVLAN_COMMAND + "' keys '" + scenarioFile + "' | '" +
                           INTFVLAN_REDIS_CLI + "' -s '" + redis.socket() + "'" + auth + " -n " +
                           std::to_string(db) + " > /dev/null";
  if (shell(line) != 0) throw std::runtime_error("cannot write the keys of " + scenarioFile);
}

StateKeys expectedStateKeys(std::string const& scenarioFile, std::string const& flavour) {
  Outcome const r = runIntfvlan({"run", "--format", "json", "--flavour", flavour, scenarioFile});
  if (r.status != 0 && r.status != 3) throw std::runtime_error("run failed: " + r.err);
  auto const states = jsonLines(r.out);
  Json const& last = states.back();
  Json const& tables = last[flavour];
  Json const& notes = last[flavour + "Notes"];
  StateKeys out;
  for (auto const& [vlan, port] : tables["routedPortName"].items()) out["routedPortName|" + vlan] = {{"intf", port}};
  // The table is not there for every flavour, and reading a missing key of a const Json is not
  // allowed, hence the check.
  if (tables.contains("internalVlanId")) {
    for (auto const& [port, vlan] : tables["internalVlanId"].items()) {
      out["internalVlanId|" + port] = {{"vlan", std::to_string(vlan.get<int>())}};
    }
  }
  for (auto const& [intf, vlans] : tables[flavour == "single" ? "internalVlanIdSet" : "intfIdVlanIdSet"].items()) {
    std::string text;
    for (auto const& v : vlans) text += (text.empty() ? "" : ",") + std::to_string(v.get<int>());
    out["intfVlanIdSet|" + intf] = {{"vlans", text}};
  }
  for (auto const& w : notes["waiting"]) {
    out["waiting|" + w["intf"].get<std::string>()] = {{"vlan", std::to_string(w["vlan"].get<int>())},
                                                      {"heldBy", w["heldBy"].get<std::string>()}};
  }
  return out;
}

bool endsInConflict(std::string const& scenarioFile) {
  Outcome const r = runIntfvlan({"run", "--format", "json", scenarioFile});
  return !jsonLines(r.out).back()["conflicts"].empty();
}

// Example: Ethernet1 holds 100 and has the set "100,200", Ethernet2 waits for 100. What remains is
// intfVlanIdSet|Ethernet1 with "200" and contest|100 with ports 2; which port won no longer shows.
StateKeys contestsAside(StateKeys keys) {
  std::map<std::string, std::size_t> inLine;  // VLAN -> ports
  std::map<std::string, std::string> holder;  // VLAN -> holder
  for (auto it = keys.begin(); it != keys.end();) {
    if (it->first.rfind("waiting|", 0) == 0) {
      ++inLine[it->second["vlan"]];
      holder[it->second["vlan"]] = it->second["heldBy"];
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
  for (auto const& [vlan, count] : inLine) {
    std::string const& h = holder[vlan];
    keys.erase("routedPortName|" + vlan);
    // The holder's internal VLAN is dropped only when it is the contested one; another value stays
    // to be compared.
    if (auto it = keys.find("internalVlanId|" + h); it != keys.end() && it->second["vlan"] == vlan) keys.erase(it);
    if (auto it = keys.find("intfVlanIdSet|" + h); it != keys.end()) {
      std::string& text = it->second["vlans"];
      std::string kept;
      std::size_t at = 0;
      while (at < text.size()) {
        // find gives npos after the last item, so the end is capped at the text's size. Dropping
        // 100 from "100,200": at 0 the item ends at 3 and is skipped, at 4 it ends at 7 and is
        // kept, at 8 the loop ends.
        auto const comma = std::min(text.find(',', at), text.size());
        std::string const v = text.substr(at, comma - at);
        if (v != vlan) kept += (kept.empty() ? "" : ",") + v;
        at = comma + 1;
      }
      text = kept;
    }
    keys["contest|" + vlan] = {{"ports", std::to_string(count + 1)}};
  }
  return keys;
}
