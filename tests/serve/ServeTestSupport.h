// tests/serve/ServeTestSupport.h - a real redis-server, the service as a
// process, and a client to write and read keys.
//
// Each RedisServer runs in its own scratch folder on a Unix socket (port 0:
// no TCP), without persistence unless asked, and is stopped by its process
// id. A Service is `intfvlan serve` with stderr in a file. sync() returns
// once the service has applied every write made before it.
//
//   RedisServer redis;
//   Service serve(redis, {"--flavour", "set"});
//   RedisClient c(redis);
//   c.cmd({"HSET", "switchIntfConfig|Ethernet1", "switchportMode", "5", "nativeVlan", "100"});
//   serve.sync(c);
//   EXPECT_EQ(c.stateKeys()["routedPortName|100"]["intf"], "Ethernet1");
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <hiredis/hiredis.h>

using StateHash = std::map<std::string, std::string>;
using StateKeys = std::map<std::string, StateHash>;

struct RedisOptions {
  bool persistent = false;  // append-only file, so a restart keeps the data
  std::string password;     // requirepass when set
  bool startNow = true;
};

class RedisServer {
 public:
  explicit RedisServer(RedisOptions options = {});
  ~RedisServer();
  RedisServer(RedisServer const&) = delete;
  RedisServer& operator=(RedisServer const&) = delete;

  void start();
  void stop();  // SIGTERM by pid, then waits
  std::string const& socket() const { return socket_; }
  std::string url() const { return "unix://" + socket_; }
  std::string const& dir() const { return dir_; }
  std::string const& password() const { return options_.password; }

 private:
  RedisOptions options_;
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

class RedisClient {
 public:
  explicit RedisClient(RedisServer const& server, int db = 4);
  ~RedisClient();
  RedisClient(RedisClient const&) = delete;
  RedisClient& operator=(RedisClient const&) = delete;

  // The reply as text: a string, a status, an integer, an error ("ERR ...")
  // or "" for nil; arrays are joined by newlines.
  std::string cmd(std::vector<std::string> const& args);
  void select(int db);
  // Every key of database `db` but the stream and the status key, with its hash.
  StateKeys stateKeys(int db = 6);
  StateHash hash(std::string const& key, int db = 6);

 private:
  redisContext* c_ = nullptr;
  int db_ = 4;
};

class Service {
 public:
  Service(RedisServer const& redis, std::vector<std::string> args = {}, std::vector<std::string> env = {},
          bool waitRunning = true);
  ~Service();
  Service(Service const&) = delete;
  Service& operator=(Service const&) = delete;

  void waitRunning();
  // Writes a key the service refuses, waits for its error key, deletes it and
  // waits for the error to go: every earlier write is applied then.
  void sync();
  // The signal, then the exit status (128 + signal when killed by it).
  int stop(int signal);
  pid_t pid() const { return pid_; }
  std::string log() const;
  int configDb() const { return configDb_; }
  int stateDb() const { return stateDb_; }

 private:
  RedisServer const& redis_;
  std::string logPath_;
  pid_t pid_ = -1;
  int configDb_ = 4;
  int stateDb_ = 6;
  int syncs_ = 0;
};

// Runs a shell command line; its exit status.
int shell(std::string const& line);
// `intfvlan keys FILE | redis-cli` into database `db`.
void writeScenarioKeys(RedisServer const& redis, std::string const& scenarioFile, int db = 4);

// The state keys `intfvlan run --format json` gives for a scenario (its
// last printed state), for flavour "single" or "set".
StateKeys expectedStateKeys(std::string const& scenarioFile, std::string const& flavour);

// Whether the scenario's last printed state lists conflicting inputs.
bool endsInConflict(std::string const& scenarioFile);

// The keys with contested winners set aside: for each VLAN that ports wait
// for, the holder, its internal VLAN and the VLAN in its set are dropped,
// and the waiting keys become "waiting|VLAN" -> count of ports in line
// (holder included).
StateKeys contestsAside(StateKeys keys);

// Polls `done` up to `seconds`; false when it never held.
bool eventually(std::function<bool()> const& done, double seconds = 10);
