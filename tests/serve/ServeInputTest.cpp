// tests/serve/ServeInputTest.cpp - bad keys and the password.
//
// A key the command would refuse gets an error key with the command's own
// reason, changes nothing else, and its error goes when it is mended or
// deleted. The password shows nowhere: not on stderr, not in the process's
// command line, not in an error.
#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/serve/ServeTestSupport.h"
#include "tests/tool/ToolTestSupport.h"

namespace {

struct BadKey {
  std::string key;
  std::vector<std::string> fields;  // field, value, ...
  // The same value in a scenario's config, whose error line gives the
  // reason; or, for what only keys can hold, the reason itself.
  std::string scenario;
  std::string reason;
};

std::string const kLong(65, 'x');

std::vector<BadKey> const kBadKeys = {
    {"switchIntfConfig|Ethernet9", {"nativeVlan", "5000"}, R"({"switchIntfConfig": {"Ethernet9": {"nativeVlan": 5000}}})", ""},
    {"switchIntfConfig|Ethernet9", {"nativeVlan", "-3"}, R"({"switchIntfConfig": {"Ethernet9": {"nativeVlan": -3}}})", ""},
    {"switchIntfConfig|Ethernet9", {"switchportMode", "trunky"}, R"({"switchIntfConfig": {"Ethernet9": {"switchportMode": "trunky"}}})", ""},
    {"switchIntfConfig|Ethernet9", {"color", "red"}, R"({"switchIntfConfig": {"Ethernet9": {"color": "red"}}})", ""},
    {"switchIntfConfig|Vlan10", {"switchportMode", "5"}, R"({"switchIntfConfig": {"Vlan10": {"switchportMode": 5}}})", ""},
    {"switchIntfConfig|" + kLong, {"present", "1"}, R"({"switchIntfConfig": {")" + kLong + R"(": {}}})", ""},
    {"switchIntfConfig|Eth\x01", {"present", "1"}, R"({"switchIntfConfig": {"Eth\u0001": {}}})", ""},
    {"vlanConfig|5000", {"present", "1"}, R"({"vlanConfig": {"5000": {}}})", ""},
    {"vlanConfig|010", {"present", "1"}, R"({"vlanConfig": {"010": {}}})", ""},
    {"vlanConfig|20", {"primaryVlan", "4095"}, R"({"vlanConfig": {"20": {"primaryVlan": 4095}}})", ""},
    {"vlanConfig|20", {"vlanType", "1.5"}, R"({"vlanConfig": {"20": {"vlanType": "1.5"}}})", ""},
    {"sviMapping|10", {"defaultSviMapping", "maybe"}, R"({"sviMapping": {"10": {"defaultSviMapping": "maybe"}}})", ""},
    {"sviMapping|10", {"secondaryVlan/0", "true"}, R"({"sviMapping": {"10": {"secondaryVlan": {"0": true}}}})", ""},
    {"switchIntfConfig|Eth|1", {"present", "1"}, "", "holds \"|\", which separates a key's parts"},
};

// The reason the command gives for the scenario's config, after its
// "intfvlan: error: <file>: ".
std::string commandReason(std::string const& config) {
  std::string const file = scenarioFile(R"({"config": )" + config + "}");
  Outcome const r = runIntfvlan({"run", file});
  EXPECT_EQ(r.status, 2) << r.err;
  std::string const prefix = "intfvlan: error: " + file + ": ";
  EXPECT_EQ(r.err.rfind(prefix, 0), 0U) << r.err;
  std::string reason = r.err.substr(prefix.size());
  if (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return reason;
}

class ServeBadKeys : public ::testing::Test {
 protected:
  RedisServer redis;
  Service serve{redis};
  RedisClient config{redis, 4};
  RedisClient state{redis, 6};

  StateKeys tables() {
    auto keys = state.stateKeys();
    std::erase_if(keys, [](auto const& k) { return k.first.rfind("error|", 0) == 0; });
    return keys;
  }
};

TEST_F(ServeBadKeys, EachGetsTheCommandsReasonAndChangesNothingElse) {
  config.cmd({"HSET", "switchIntfConfig|Ethernet1", "switchportMode", "5", "nativeVlan", "100"});
  config.cmd({"HSET", "vlanConfig|20", "vlanType", "1", "primaryVlan", "10"});
  serve.sync();
  StateKeys const before = tables();
  for (BadKey const& bad : kBadKeys) {
    SCOPED_TRACE(bad.key);
    std::vector<std::string> hset{"HSET", bad.key};
    hset.insert(hset.end(), bad.fields.begin(), bad.fields.end());
    config.cmd({"DEL", bad.key});
    config.cmd(hset);
    // The error key comes in the burst's own transaction, with the status.
    ASSERT_TRUE(eventually([&] { return !state.hash("error|" + bad.key).empty(); })) << serve.log();
    std::string const reason = state.hash("error|" + bad.key)["reason"];
    EXPECT_EQ(state.hash("service|intfvlan")["lastError"], reason);
    if (bad.scenario.empty()) {
      EXPECT_NE(reason.find(bad.reason), std::string::npos) << reason;
    } else {
      EXPECT_EQ(reason, commandReason(bad.scenario));
    }
    EXPECT_EQ(state.hash("service|intfvlan")["errors"], "1");
    // vlanConfig|20 is refused: it is served as if absent, then mended.
    if (bad.key != "vlanConfig|20") {
      EXPECT_EQ(tables(), before);
    }
    config.cmd({"DEL", bad.key});
    if (bad.key == "vlanConfig|20") config.cmd({"HSET", "vlanConfig|20", "vlanType", "1", "primaryVlan", "10"});
    serve.sync();
    EXPECT_TRUE(state.hash("error|" + bad.key).empty());
    EXPECT_EQ(tables(), before);
  }
  EXPECT_EQ(state.hash("service|intfvlan")["errors"], "0");
  // One log line per refusal, each one printable line.
  std::size_t refusals = 0;
  for (auto const& line : lines(serve.log())) {
    if (line.rfind("intfvlan serve: warn: ", 0) == 0 && contains(line, "refused") && !contains(line, "|sync")) ++refusals;
  }
  EXPECT_EQ(refusals, kBadKeys.size()) << serve.log();
  EXPECT_FALSE(contains(serve.log(), "\x01"));
}

// A refused key that held a granted port is served as if absent: the grant
// passes on, and comes back when the key is mended.
TEST_F(ServeBadKeys, ARefusedPortIsServedAsAbsentUntilMended) {
  config.cmd({"HSET", "switchIntfConfig|Ethernet1", "switchportMode", "5", "nativeVlan", "100"});
  config.cmd({"HSET", "switchIntfConfig|Ethernet2", "switchportMode", "5", "nativeVlan", "100"});
  serve.sync();
  EXPECT_EQ(state.hash("routedPortName|100")["intf"], "Ethernet1");
  config.cmd({"HSET", "switchIntfConfig|Ethernet1", "nativeVlan", "9999"});
  serve.sync();
  EXPECT_EQ(state.hash("routedPortName|100")["intf"], "Ethernet2");
  EXPECT_FALSE(state.hash("error|switchIntfConfig|Ethernet1").empty());
  config.cmd({"HSET", "switchIntfConfig|Ethernet1", "nativeVlan", "100"});
  serve.sync();
  EXPECT_TRUE(state.hash("error|switchIntfConfig|Ethernet1").empty());
  EXPECT_EQ(state.hash("waiting|Ethernet1")["heldBy"], "Ethernet2");
}

// What no scenario can hold: a key of another type, and keys too large to
// read. Each is refused without being read whole, and the service goes on.
TEST_F(ServeBadKeys, ShapesNoScenarioCanHold) {
  struct Shape {
    std::string key;
    std::function<void()> write;
    std::string reason;
  };
  std::vector<Shape> const shapes = {
      {"switchIntfConfig|Ethernet5", [&] { config.cmd({"SET", "switchIntfConfig|Ethernet5", "routed"}); },
       "is a string, not a hash"},
      {"sviMapping|30",
       [&] {
         for (int i = 0; i < 5000; i += 500) {
           std::vector<std::string> hset{"HSET", "sviMapping|30"};
           for (int j = i; j < i + 500; ++j) hset.insert(hset.end(), {"f" + std::to_string(j), "1"});
           config.cmd(hset);
         }
       },
       "holds 5000 fields; at most 4100"},
      {"vlanConfig|40", [&] { config.cmd({"HSET", "vlanConfig|40", "vlanType", std::string(100000, '1')}); },
       "holds a field or value of 100000 bytes; at most 256"},
  };
  for (Shape const& s : shapes) {
    SCOPED_TRACE(s.key);
    s.write();
    serve.sync();
    EXPECT_NE(state.hash("error|" + s.key)["reason"].find(s.reason), std::string::npos)
        << state.hash("error|" + s.key)["reason"];
    config.cmd({"DEL", s.key});
    serve.sync();
    EXPECT_TRUE(state.hash("error|" + s.key).empty());
  }
}

class ServeSecret : public ::testing::Test {
 protected:
  static constexpr char kPassword[] = "s3cret-Pa55word";
  static RedisOptions withPassword() {
    RedisOptions options;
    options.password = kPassword;
    return options;
  }
  RedisServer redis{withPassword()};

  std::string passwordFile(std::string const& text) {
    std::string const path = redis.dir() + "/password";
    std::ofstream(path) << text;
    return path;
  }

  static std::string cmdline(pid_t pid) {
    std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    return text;
  }
};

TEST_F(ServeSecret, FromAFileOrTheEnvironmentAndNeverShown) {
  struct Way {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  std::vector<Way> const ways = {
      {"file", {"--password-file", passwordFile(std::string(kPassword) + "\n"), "--log-level", "debug"}, {}},
      {"environment", {"--log-level", "debug"}, {std::string("INTFVLAN_REDIS_PASSWORD=") + kPassword}},
  };
  for (Way const& way : ways) {
    SCOPED_TRACE(way.name);
    Service serve(redis, way.args, way.env);
    RedisClient config(redis, 4);
    config.cmd({"HSET", "switchIntfConfig|Ethernet1", "switchportMode", "5", "nativeVlan", "100"});
    serve.sync();
    EXPECT_EQ(config.hash("routedPortName|100")["intf"], "Ethernet1");
    EXPECT_FALSE(contains(cmdline(serve.pid()), kPassword));
    EXPECT_EQ(serve.stop(SIGTERM), 0);
    EXPECT_FALSE(contains(serve.log(), kPassword)) << serve.log();
  }
}

TEST_F(ServeSecret, AWrongPasswordIsNotQuoted) {
  std::string const wrong = "not-the-Pa55word";
  Service serve(redis, {"--password-file", passwordFile(wrong)}, {}, false);
  EXPECT_TRUE(eventually([&] { return contains(serve.log(), "cannot authenticate"); })) << serve.log();
  EXPECT_EQ(serve.stop(SIGTERM), 0);
  EXPECT_FALSE(contains(serve.log(), wrong)) << serve.log();
  EXPECT_FALSE(contains(serve.log(), kPassword));
}

TEST_F(ServeSecret, NotInTheUrlNorInHelp) {
  Outcome const url = runIntfvlan({"serve", "--redis", std::string("redis://user:") + kPassword + "@localhost"});
  EXPECT_EQ(url.status, 2);
  EXPECT_FALSE(contains(url.err, kPassword)) << url.err;
  Outcome const help = runIntfvlanWithEnv({"serve", "--help"}, {std::string("INTFVLAN_REDIS_PASSWORD=") + kPassword});
  EXPECT_EQ(help.status, 0);
  EXPECT_FALSE(contains(help.out + help.err, kPassword));
}

}  // namespace
