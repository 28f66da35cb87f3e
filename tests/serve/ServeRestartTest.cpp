// tests/serve/ServeRestartTest.cpp - the service restarted, killed, or left
// by its Redis; Redis absent at start.
//
// Started again over an unchanged configuration, the service writes no
// table key and moves no grant; over a changed one it writes only the
// difference. A keyspace subscriber on the state database sees every write.
#include <signal.h>

#include <set>

#include <gtest/gtest.h>

#include "tests/serve/ServeTestSupport.h"
#include "tests/tool/ToolTestSupport.h"

namespace {

// The state keys written while it is subscribed (the status key and the
// stream aside), by keyspace notification.
class StateWatcher {
 public:
  explicit StateWatcher(RedisServer const& redis) {
    c_ = redisConnectUnix(redis.socket().c_str());
    redisReply* r = static_cast<redisReply*>(redisCommand(c_, "CONFIG SET notify-keyspace-events KA"));
    freeReplyObject(r);
    r = static_cast<redisReply*>(redisCommand(c_, "PSUBSCRIBE __keyspace@6__:*"));
    freeReplyObject(r);
    timeval const t{0, 20000};
    redisSetTimeout(c_, t);
  }
  ~StateWatcher() { redisFree(c_); }

  // The keys written since the last call.
  std::set<std::string> written() {
    std::set<std::string> out;
    void* reply = nullptr;
    while (redisGetReply(c_, &reply) == REDIS_OK && reply) {
      auto* r = static_cast<redisReply*>(reply);
      if (r->type == REDIS_REPLY_ARRAY && r->elements == 4) {
        std::string const channel(r->element[2]->str, r->element[2]->len);
        std::string const key = channel.substr(channel.find(':') + 1);
        if (key != "changes" && key != "service|intfvlan" && key.rfind("error|", 0) != 0) out.insert(key);
      }
      freeReplyObject(r);
      reply = nullptr;
    }
    // A read that timed out leaves the context unusable: connect again next time.
    c_->err = 0;
    return out;
  }

 private:
  redisContext* c_ = nullptr;
};

// Ethernet2 asks for VLAN 100 first and holds it; Ethernet1, which a fresh
// sweep would reach first, waits.
void writeContest(RedisClient& config, Service& serve) {
  config.cmd({"HSET", "switchIntfConfig|Ethernet2", "switchportMode", "5", "nativeVlan", "100"});
  serve.sync();
  for (int p = 1; p <= 4; ++p) {
    config.cmd({"HSET", "switchIntfConfig|Ethernet" + std::to_string(p), "switchportMode", "5", "nativeVlan",
                p <= 2 ? "100" : std::to_string(100 + p)});
  }
  config.cmd({"HSET", "vlanConfig|20", "vlanType", "isolated", "primaryVlan", "10"});
  config.cmd({"HSET", "sviMapping|10", "defaultSviMapping", "true"});
}

struct Stop {
  std::string name;
  int signal;
};

TEST(ServeRestart, OverAnUnchangedConfigurationWritesNoTableKey) {
  for (std::string const flavour : {"single", "set"}) {
    for (Stop const& stop : {Stop{"SIGTERM", SIGTERM}, Stop{"SIGKILL", SIGKILL}}) {
      SCOPED_TRACE(flavour + ", " + stop.name);
      RedisServer redis;
      RedisClient config(redis, 4);
      RedisClient state(redis, 6);
      StateKeys before;
      {
        Service serve(redis, {"--flavour", flavour});
        writeContest(config, serve);
        serve.sync();
        before = state.stateKeys();
        serve.stop(stop.signal);
      }
      StateWatcher watcher(redis);
      watcher.written();
      Service again(redis, {"--flavour", flavour});
      again.sync();
      EXPECT_EQ(watcher.written(), std::set<std::string>{}) << again.log();
      EXPECT_EQ(state.stateKeys(), before);
      EXPECT_EQ(before["routedPortName|100"]["intf"], "Ethernet2");
      // Over a changed one, only the difference.
      config.cmd({"HSET", "switchIntfConfig|Ethernet4", "nativeVlan", "200"});
      again.stop(SIGTERM);
      Service third(redis, {"--flavour", flavour});
      third.sync();
      std::set<std::string> expected{"routedPortName|104", "routedPortName|200", "intfVlanIdSet|Ethernet4",
                                     "intfVlanIdSet|Vlan104", "intfVlanIdSet|Vlan200"};
      if (flavour == "single") expected.insert("internalVlanId|Ethernet4");
      auto written = watcher.written();
      for (auto const& k : written) EXPECT_TRUE(expected.contains(k)) << k;
      EXPECT_EQ(state.hash("routedPortName|100")["intf"], before["routedPortName|100"]["intf"]);
    }
  }
}

// Killed in the middle of a burst: started again, it serves what the
// configuration says, as a fresh run of it does.
TEST(ServeRestart, KilledMidBurstCatchesUp) {
  RedisServer redis;
  RedisClient config(redis, 4);
  std::string const file = scenarioFile(R"({"config": {"switchIntfConfig": {)" + [] {
    std::string ports;
    for (int p = 1; p <= 300; ++p) {
      ports += (p > 1 ? ", " : "") + std::string("\"Ethernet") + std::to_string(p) + R"(": {"switchportMode": 5, "nativeVlan": )" +
               std::to_string(100 + p) + "}";
    }
    return ports;
  }() + "}}}");
  {
    Service serve(redis);
    writeScenarioKeys(redis, file);
    serve.stop(SIGKILL);
  }
  Service again(redis);
  again.sync();
  RedisClient state(redis, 6);
  auto keys = state.stateKeys();
  std::erase_if(keys, [](auto const& k) { return k.first.rfind("error|", 0) == 0; });
  EXPECT_EQ(keys, expectedStateKeys(file, "single"));
}

struct RedisRestart {
  std::string name;
  bool persistent;
};

// Redis restarted under the service, keeping its data or losing it: the
// service reconnects, resynchronises and matches the configuration again.
TEST(ServeRedisRestart, ReconnectsAndMatchesAgain) {
  for (RedisRestart const& how : {RedisRestart{"state kept", true}, RedisRestart{"state flushed", false}}) {
    SCOPED_TRACE(how.name);
    RedisOptions options;
    options.persistent = how.persistent;
    RedisServer redis{options};
    Service serve(redis);
    std::string const file = scenarioFile(R"({"config": {"switchIntfConfig": {
      "Ethernet1": {"switchportMode": 5, "nativeVlan": 100}, "Ethernet2": {"switchportMode": 5, "nativeVlan": 200}}}})");
    writeScenarioKeys(redis, file);
    serve.sync();
    redis.stop();
    redis.start();
    if (!how.persistent) writeScenarioKeys(redis, file);
    {
      RedisClient config(redis, 4);
      config.cmd({"HSET", "switchIntfConfig|Ethernet3", "switchportMode", "5", "nativeVlan", "300"});
    }
    serve.sync();
    std::string const all = scenarioFile(R"({"config": {"switchIntfConfig": {
      "Ethernet1": {"switchportMode": 5, "nativeVlan": 100}, "Ethernet2": {"switchportMode": 5, "nativeVlan": 200},
      "Ethernet3": {"switchportMode": 5, "nativeVlan": 300}}}})");
    RedisClient state(redis, 6);
    auto keys = state.stateKeys();
    std::erase_if(keys, [](auto const& k) { return k.first.rfind("error|", 0) == 0; });
    EXPECT_EQ(keys, expectedStateKeys(all, "single"));
    EXPECT_TRUE(contains(serve.log(), "connection lost")) << serve.log();
    EXPECT_EQ(state.hash("service|intfvlan")["state"], "running");
  }
}

TEST(ServeRedisRestart, RedisAbsentAtStartIsWaitedFor) {
  RedisOptions options;
  options.startNow = false;
  RedisServer redis{options};
  Service serve(redis, {}, {}, false);
  EXPECT_TRUE(eventually([&] { return contains(serve.log(), "retrying in 200 ms"); })) << serve.log();
  redis.start();
  serve.waitRunning();
  RedisClient config(redis, 4);
  config.cmd({"HSET", "switchIntfConfig|Ethernet1", "switchportMode", "routed", "nativeVlan", "100"});
  serve.sync();
  EXPECT_EQ(config.hash("routedPortName|100")["intf"], "Ethernet1");
}

}  // namespace
