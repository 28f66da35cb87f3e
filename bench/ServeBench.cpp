// bench/ServeBench.cpp - intfvlan serve end to end against a real
// redis-server: sustained changes per second from HSET to the committed
// state transaction and the latency of one change, at 1k and 10k
// interfaces, beside one client's own HSET round trips; start-up over 100k
// interfaces' keys beside one bare SCAN + HGETALL pass; the service's memory
// per interface beside the command's (`intfvlan run` over the same switch).
//
//   intfvlan_serve_bench            # one "name value unit" line per figure
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <hiredis/hiredis.h>

// Runs three measurements in turn, each against its own redis-server on a Unix socket in a
// temporary directory. Ports go into database 4 before the service starts; the service's state and
// its change stream are read from database 6, and the client-only baseline writes to database 9.
// The selected database belongs to the connection and the helpers leave it changed, so a caller
// selects again before it writes ports. Replies are matched to commands purely by order, so a
// connection's pending replies must be drained before its next plain command.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The program is argv[0] taken as a path, since posix_spawn does not search PATH. The file actions
// run in the order added, so the log is emptied by the stdout open before stderr opens it for
// appending.
pid_t spawn(std::vector<std::string> const& argv, std::string const& log) {
  posix_spawn_file_actions_t a;
  posix_spawn_file_actions_init(&a);
  posix_spawn_file_actions_addopen(&a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&a, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&a, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> args;
  for (auto const& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &a, nullptr, args.data(), environ) != 0) throw std::runtime_error(argv[0]);
  posix_spawn_file_actions_destroy(&a);
  return pid;
}

// Blocks until the process has exited, so whatever it used can be taken away afterwards. The pid
// must be a real one: kill with -1 would signal every process the user may signal.
void stopProcess(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// One blocking connection. Whoever takes a reply from cmd() or reply() owns it and frees it with
// freeReplyObject.
class Redis {
 public:
  explicit Redis(std::string const& socket) {
    c_ = redisConnectUnix(socket.c_str());
    if (!c_ || c_->err) throw std::runtime_error("cannot connect to redis-server");
  }
  ~Redis() { redisFree(c_); }
  redisReply* cmd(std::vector<std::string> const& args) {
    append(args);
    return reply();
  }
  void run(std::vector<std::string> const& args) { freeReplyObject(cmd(args)); }
  // hiredis formats the command into its own output buffer, so the arguments need to live only for
  // this call. Nothing is sent until a reply() finds no buffered reply and flushes.
  void append(std::vector<std::string> const& args) {
    std::vector<char const*> argv;
    std::vector<std::size_t> lengths;
    for (auto const& s : args) argv.push_back(s.data()), lengths.push_back(s.size());
    redisAppendCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lengths.data());
  }
  redisReply* reply() {
    void* r = nullptr;
    if (redisGetReply(c_, &r) != REDIS_OK) throw std::runtime_error("redis link failed");
    return static_cast<redisReply*>(r);
  }
  // A missing field gives a nil reply and so an empty string, which lets waitRunning poll before
  // the service has written its state.
  std::string text(std::vector<std::string> const& args) {
    redisReply* r = cmd(args);
    std::string out = r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS ? std::string(r->str, r->len)
                      : r->type == REDIS_REPLY_INTEGER                               ? std::to_string(r->integer)
                                                                                     : "";
    freeReplyObject(r);
    return out;
  }

 private:
  redisContext* c_;
};

struct Fixture {
  std::string dir;
  std::string socket;
  pid_t redis = -1;
  pid_t service = -1;

  Fixture() {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/intfvlan-serve-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    socket = dir + "/redis.sock";
    // Port 0 keeps the server off TCP, and with the append-only file off no log write enters the
    // timings.
    redis = spawn({INTFVLAN_REDIS_SERVER, "--port", "0", "--unixsocket", socket, "--save", "", "--appendonly", "no",
                   "--dir", dir},
                  dir + "/redis.log");
    // spawn returns before the server has bound its socket; the file's appearance is the sign that
    // it has.
    struct stat st{};
    while (::stat(socket.c_str(), &st) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Fixture() {
    // The service goes before the server it is connected to, and the directory last. The pid is
    // still -1 when startService was not called.
    if (service > 0) stopProcess(service);
    stopProcess(redis);
    std::system(("rm -rf " + dir).c_str());
  }
  void startService() {
    service = spawn({INTFVLAN_COMMAND, "serve", "--redis", "unix://" + socket, "--log-level", "warn"}, dir + "/serve.log");
  }
  void waitRunning(Redis& r) {
    r.run({"SELECT", "6"});
    // Polling overshoots by roughly 200 us and a round trip, about 0.002 us per key over 100000
    // ports.
    while (r.text({"HGET", "service|intfvlan", "state"}) != "running") {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

std::string port(int i) { return "Ethernet" + std::to_string(i); }

// n ports: the first 4000 routed on VLANs of their own, the rest not.
void writePorts(Redis& r, int n) {
  r.run({"SELECT", "4"});
  for (int i = 1; i <= n; ++i) {
    bool const routed = i <= 4000;
    // Port 1 gets VLAN 11, port 3999 gets 4009 and port 4000 wraps to 10, so no two routed ports
    // share one.
    r.append({"HSET", "switchIntfConfig|" + port(i), "switchportMode", routed ? "5" : "0", "nativeVlan",
              std::to_string(routed ? 10 + i % 4000 : 1)});
    if (i % 1000 == 0 || i == n) {
      // Reads exactly the replies of the batch just appended. At i = 1000 that is 1 to 1000; a
      // last batch ending at 2500 would start at 2001.
      for (int k = (i - 1) / 1000 * 1000 + 1; k <= i; ++k) freeReplyObject(r.reply());
    }
  }
}

// Waits for the stream entry whose keys name `key`, after `after`.
void waitCommitted(Redis& r, std::string const& key) {
  r.run({"SELECT", "6"});
  while (true) {
    // Looks at the newest entry alone, so the key must belong to the last change made.
    redisReply* e = r.cmd({"XREVRANGE", "changes", "+", "-", "COUNT", "1"});
    bool done = false;
    if (e->type == REDIS_REPLY_ARRAY && e->elements == 1) {
      // An entry is a pair of its id and a flat array of alternating field names and values.
      redisReply* fields = e->element[0]->element[1];
      for (std::size_t i = 0; i + 1 < fields->elements; i += 2) {
        // The quotes are part of the search, so a key that merely begins with this one does not
        // match.
        if (std::string(fields->element[i]->str) == "keys" &&
            std::string(fields->element[i + 1]->str).find("\"" + key + "\"") != std::string::npos) {
          done = true;
        }
      }
    }
    freeReplyObject(e);
    if (done) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void line(std::string const& name, double value, char const* unit) { std::printf("%s %.6g %s\n", name.c_str(), value, unit); }

// Same count and shape of HSETs as the sustained run, each waiting for its reply. It has its own
// connection, so the caller's selected database stays as it was.
double redisAlone(Fixture& f, int n) {
  Redis r(f.socket);
  r.run({"SELECT", "9"});
  auto const start = Clock::now();
  for (int i = 0; i < 20000; ++i) {
    r.run({"HSET", "switchIntfConfig|" + port(1 + i % n), "nativeVlan", std::to_string(10 + i % 4000)});
  }
  return 20000 / seconds(Clock::now() - start);
}

void sustained(int n) {
  Fixture f;
  Redis r(f.socket);
  writePorts(r, n);
  f.startService();
  f.waitRunning(r);
  line("redis_hset_per_s_" + std::to_string(n), redisAlone(f, n), "1/s");
  r.run({"SELECT", "4"});
  // The fixed seed gives every run the same ports and VLANs.
  std::mt19937 random(1);
  constexpr int kChanges = 20000;
  auto const start = Clock::now();
  for (int i = 0; i < kChanges; ++i) {
    // writePorts routes only the first 4000 ports, so larger switches draw from those alone.
    int const p = 1 + static_cast<int>(random() % static_cast<unsigned>(std::min(n, 4000)));
    r.run({"HSET", "switchIntfConfig|" + port(p), "nativeVlan", std::to_string(10 + random() % 4000)});
  }
  // A marker on a key used nowhere else, sent last: the clock stops once it shows in the stream.
  // It is not counted in kChanges.
  r.run({"HSET", "switchIntfConfig|Last", "switchportMode", "0"});
  waitCommitted(r, "switchIntfConfig|Last");
  line("serve_changes_per_s_" + std::to_string(n), kChanges / seconds(Clock::now() - start), "1/s");

  // One change at a time: from its HSET to the transaction that holds it.
  Redis watch(f.socket);
  // The first reply only confirms the subscription; taking it here makes each later reply() a
  // notification. A subscribed connection takes no ordinary commands, hence the second one.
  freeReplyObject(watch.cmd({"SUBSCRIBE", "__keyspace@6__:service|intfvlan"}));
  std::vector<double> latency;
  for (int i = 0; i < 500; ++i) {
    // waitCommitted left this connection on database 6. Selecting before t0 keeps that round trip
    // out of the latency.
    r.run({"SELECT", "4"});
    auto const t0 = Clock::now();
    // Each port comes round every 100 changes with a VLAN 700 higher, as port 1 with 10, then 710,
    // so a repeat visit is a real change.
    r.run({"HSET", "switchIntfConfig|" + port(1 + i % 100), "nativeVlan", std::to_string(10 + (i * 7) % 4000)});
    freeReplyObject(watch.reply());
    latency.push_back(seconds(Clock::now() - t0) * 1e6);
  }
  std::sort(latency.begin(), latency.end());
  line("serve_latency_median_us_" + std::to_string(n), latency[latency.size() / 2], "us");
  // With 500 samples this is index 495, the fifth largest; the median is index 250.
  line("serve_latency_p99_us_" + std::to_string(n), latency[latency.size() * 99 / 100], "us");
}

long rssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);) {
    // stol skips the padding before the number and stops at the unit, which is kB.
    if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
  }
  return 0;
}

// Peak memory of `intfvlan run` over n ports, in kB.
long runPeakKb(std::string const& dir, int n) {
  std::string const file = dir + "/switch.json";
  {
    // The inner scope closes the stream, so the whole file is written before the command reads it.
    std::ofstream out(file);
    out << R"({"config": {"switchIntfConfig": {)";
    for (int i = 1; i <= n; ++i) {
      bool const routed = i <= 4000;
      out << (i > 1 ? "," : "") << '"' << port(i) << R"(": {"switchportMode": )" << (routed ? 5 : 0)
          << R"(, "nativeVlan": )" << (routed ? 10 + i % 4000 : 1) << "}";
    }
    out << "}}}";
  }
  pid_t const pid = spawn({INTFVLAN_COMMAND, "run", "--flavour", "single", "--format", "json", file}, "/dev/null");
  int status = 0;
  // wait4 reports the usage of this one child, where getrusage over children would give the
  // largest of all those reaped so far. Linux gives ru_maxrss in kB.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

void startup() {
  constexpr int kPorts = 100000;
  Fixture f;
  Redis r(f.socket);
  writePorts(r, kPorts);
  // The bare pass: SCAN and HGETALL of every key, a thousand per round trip.
  auto const scanStart = Clock::now();
  // SCAN both starts and ends with cursor 0, so the test comes after the first pass.
  std::string cursor = "0";
  std::size_t keys = 0;
  do {
    redisReply* s = r.cmd({"SCAN", cursor, "MATCH", "switchIntfConfig|*", "COUNT", "1000"});
    cursor = std::string(s->element[0]->str, s->element[0]->len);
    redisReply* names = s->element[1];
    for (std::size_t i = 0; i < names->elements; ++i) r.append({"HGETALL", std::string(names->element[i]->str, names->element[i]->len)});
    for (std::size_t i = 0; i < names->elements; ++i) freeReplyObject(r.reply());
    // COUNT is only a hint and SCAN may return a key twice, so the names actually fetched are
    // counted.
    keys += names->elements;
    // `names` points into this reply, so it is freed only after the last use.
    freeReplyObject(s);
  } while (cursor != "0");
  double const bare = seconds(Clock::now() - scanStart);
  // The time includes launching the process as well as reading the keys.
  auto const start = Clock::now();
  f.startService();
  f.waitRunning(r);
  double const serve = seconds(Clock::now() - start);
  line("bare_scan_hgetall_us_per_key_100000", bare / static_cast<double>(keys) * 1e6, "us");
  line("serve_startup_us_per_key_100000", serve / kPorts * 1e6, "us");
  long const serviceKb = rssKb(f.service);
  line("serve_rss_bytes_per_intf_100000", static_cast<double>(serviceKb) * 1024 / kPorts, "B");
  // Subtracting a one-port run removes the command's fixed memory; the service figure above keeps
  // its own.
  long const runKb = runPeakKb(f.dir, kPorts) - runPeakKb(f.dir, 1);
  line("run_peak_bytes_per_intf_100000", static_cast<double>(runKb) * 1024 / kPorts, "B");
}

}  // namespace

int main() {
  sustained(1000);
  sustained(10000);
  startup();
}
