// tests/serve/ServeTest.cpp - parity: what the service publishes for a
// scenario's keys equals what `intfvlan run` prints for the scenario, in
// both flavours, with derived and explicit private-VLAN state, for every
// example scenario and a few hundred random ones; and the atomicity of each
// burst's writes as a polling reader sees them.
#include <filesystem>
#include <fstream>
#include <random>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/serve/ServeTestSupport.h"
#include "tests/tool/ToolTestSupport.h"

namespace {

// Random changes over few ports and VLANs, so that ports contend, hand
// over, and secondaries move; a third of them give the private-VLAN state
// explicitly.
std::string randomScenario(unsigned seed) {
  std::mt19937 random(seed);
  auto const pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // Ports want 100, 200 or 300; 10 is the primary of 20 and 30. Most
  // scenarios then end without conflicting inputs, which parity needs.
  int const natives[] = {100, 200, 300};
  int const privates[] = {10, 20, 30};
  auto const native = [&] { return natives[pick(3)]; };
  auto const vlan = [&] { return privates[pick(3)]; };
  bool const explicitPvlan = pick(3) == 0;
  auto const change = [&]() -> Json {
    std::string const port = "Ethernet" + std::to_string(1 + pick(4));
    switch (pick(explicitPvlan ? 7 : 6)) {
      case 0:
      case 1:
        return {{"op", "set"}, {"path", "/config/switchIntfConfig/" + port},
                {"value", {{"switchportMode", pick(3) ? 5 : 0}, {"nativeVlan", native()}}}};
      case 2: return {{"op", "delete"}, {"path", "/config/switchIntfConfig/" + port}};
      case 3: {
        int const v = vlan();
        int const type = v == 10 ? 0 : pick(3);
        return {{"op", "set"}, {"path", "/config/vlanConfig/" + std::to_string(v)},
                {"value", {{"vlanType", type}, {"primaryVlan", type != 0 || pick(2) ? (v == 10 ? 0 : 10) : 0}}}};
      }
      case 4: return {{"op", "delete"}, {"path", "/config/vlanConfig/" + std::to_string(vlan())}};
      case 5:
        return {{"op", "set"}, {"path", "/config/sviMapping/10"},
                {"value", {{"defaultSviMapping", pick(2) == 0}, {"secondaryVlan", {{std::to_string(vlan()), true}}}}}};
      default:
        return {{"op", "set"}, {"path", "/pvlanLibState/primaryVlan/10/secondaryVlan/" + std::to_string(vlan())},
                {"value", 1 + pick(2)}};
    }
  };
  Json doc = Json::object();
  if (explicitPvlan) doc["pvlanLibState"] = {{"primaryVlan", Json::object()}};
  Json changes = Json::array();
  int const n = 4 + pick(12);
  for (int i = 0; i < n; ++i) {
    if (pick(4) == 0) {
      Json inner = Json::array();
      for (int j = 0, m = 1 + pick(4); j < m; ++j) inner.push_back(change());
      changes.push_back({{"op", "batch"}, {"changes", inner}});
    } else {
      changes.push_back(change());
    }
  }
  doc["changes"] = changes;
  return doc.dump();
}

// Error keys aside, and the sets that only history leaves: `run` applies
// each change alone, while the service reads a burst's keys as they stand
// then, so a port that came and went within a burst left no set behind.
// Empty sets, and VLAN interfaces' sets that hold just their own VLAN (as a
// new one does), are set aside on both sides.
StateKeys comparable(StateKeys keys) {
  std::erase_if(keys, [](auto const& k) {
    std::string const& key = k.first;
    if (key.rfind("error|", 0) == 0) return true;
    if (key.rfind("intfVlanIdSet|", 0) != 0) return false;
    std::string const intf = key.substr(14);
    std::string const& vlans = k.second.at("vlans");
    return vlans.empty() || "Vlan" + vlans == intf;
  });
  return keys;
}

struct ParityCase {
  std::string name;
  std::string file;
};

// One server for many cases: each case has its own pair of databases and
// its own service. Inputs that end in a conflict leave tables that depend
// on the order the changes came in (the audits fail on them), so those
// cases are served but not compared; `compared` counts the rest.
void expectParity(RedisServer& redis, std::vector<ParityCase> const& cases, std::size_t& compared) {
  int db = 0;
  for (auto const& c : cases) {
    bool const explicitPvlan = contains(readFile(c.file), "\"pvlanLibState\"");
    bool const conflicting = endsInConflict(c.file);
    for (std::string const flavour : {"single", "set"}) {
      SCOPED_TRACE(c.name + ", " + flavour);
      int const configDb = db++ % 62, stateDb = configDb + 1;
      ++db;
      RedisClient client(redis, configDb);
      client.cmd({"FLUSHDB"});
      client.select(stateDb);
      client.cmd({"FLUSHDB"});
      std::vector<std::string> args{"--flavour", flavour, "--config-db", std::to_string(configDb), "--state-db",
                                    std::to_string(stateDb), "--verify"};
      if (explicitPvlan) args.push_back("--explicit-pvlan");
      Service serve(redis, args);
      writeScenarioKeys(redis, c.file, configDb);
      serve.sync();
      if (!conflicting) {
        EXPECT_EQ(comparable(contestsAside(client.stateKeys(stateDb))),
                  comparable(contestsAside(expectedStateKeys(c.file, flavour))))
            << readFile(c.file);
        ++compared;
      }
      EXPECT_EQ(serve.stop(SIGTERM), 0) << serve.log();
      for (auto const& line : lines(serve.log())) {
        EXPECT_TRUE(!contains(line, "refused") || contains(line, "|sync")) << line;
      }
    }
  }
}

TEST(ServeParity, EveryExampleScenario) {
  std::vector<ParityCase> cases;
  for (auto const& entry : std::filesystem::directory_iterator(std::string(INTFVLAN_SOURCE_DIR) + "/examples/scenarios")) {
    cases.push_back({entry.path().filename().string(), entry.path().string()});
  }
  std::sort(cases.begin(), cases.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
  // The built-in example too.
  cases.push_back({"example", scenarioFile(runIntfvlan({"example"}).out)});
  RedisServer redis;
  std::size_t compared = 0;
  expectParity(redis, cases, compared);
  EXPECT_EQ(compared, 2 * cases.size());
}

TEST(ServeParity, RandomScenarios) {
  std::vector<ParityCase> cases;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    cases.push_back({"seed " + std::to_string(seed), scenarioFile(randomScenario(seed))});
  }
  RedisServer redis;
  std::size_t compared = 0;
  expectParity(redis, cases, compared);
  EXPECT_GT(compared, cases.size());  // most of them, in both flavours
}

// A reader that reads every table key in one transaction, over and over
// while ports hand one VLAN on and on, never sees a VLAN held twice, a port
// with two internal VLANs, or a VLAN in two interfaces' sets.
TEST(ServeAtomicity, ReaderNeverSeesHalfAHandOver) {
  RedisServer redis;
  Service serve(redis);
  constexpr int kPorts = 6;
  std::vector<std::string> vlans{"100", "101", "102"};
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::string> faults;
  std::thread reader([&] {
    RedisClient r(redis, 6);
    while (!done) {
      std::vector<std::string> keys;
      r.cmd({"MULTI"});
      for (auto const& v : vlans) {
        r.cmd({"HGET", "routedPortName|" + v, "intf"});
        r.cmd({"HGET", "intfVlanIdSet|Vlan" + v, "vlans"});
      }
      for (int p = 1; p <= kPorts; ++p) {
        r.cmd({"HGET", "internalVlanId|Ethernet" + std::to_string(p), "vlan"});
        r.cmd({"HGET", "intfVlanIdSet|Ethernet" + std::to_string(p), "vlans"});
      }
      auto const got = lines(r.cmd({"EXEC"}) + "\n");
      ++reads;
      std::map<std::string, std::string> holderOf, internalOf;  // VLAN -> port, port -> VLAN
      std::map<std::string, int> carried;                        // VLAN -> sets holding it
      auto const count = [&](std::string const& set) {
        std::stringstream in(set);
        int n = 0;
        for (std::string item; std::getline(in, item, ',');) ++carried[item], ++n;
        return n;
      };
      std::size_t at = 0;
      for (auto const& v : vlans) {
        if (!got[at].empty()) holderOf[v] = got[at];
        count(got[at + 1]);
        at += 2;
      }
      std::map<std::string, int> internalHolders;
      for (int p = 1; p <= kPorts; ++p) {
        std::string const port = "Ethernet" + std::to_string(p);
        if (!got[at].empty()) internalOf[port] = got[at], ++internalHolders[got[at]];
        if (count(got[at + 1]) > 1) faults.push_back(port + " with two internal VLANs");
        at += 2;
      }
      for (auto const& [v, n] : internalHolders) {
        if (n > 1) faults.push_back("VLAN " + v + " held by two ports");
      }
      for (auto const& [v, port] : holderOf) {
        if (internalOf[port] != v) faults.push_back("VLAN " + v + " granted to " + port + " without its internal VLAN");
      }
      for (auto const& [v, n] : carried) {
        if (n > 1) faults.push_back("VLAN " + v + " in two sets");
      }
    }
  });
  RedisClient w(redis, 4);
  for (int p = 1; p <= kPorts; ++p) {
    w.cmd({"HSET", "switchIntfConfig|Ethernet" + std::to_string(p), "switchportMode", "5", "nativeVlan",
           vlans[static_cast<std::size_t>(p) % vlans.size()]});
  }
  // Each round moves every port to the next VLAN, so each VLAN changes hands.
  for (int round = 0; round < 300; ++round) {
    int const p = 1 + round % kPorts;
    w.cmd({"HSET", "switchIntfConfig|Ethernet" + std::to_string(p), "nativeVlan",
           vlans[static_cast<std::size_t>(round / kPorts + p) % vlans.size()]});
    if (round % 50 == 0) w.cmd({"HSET", "switchIntfConfig|Ethernet" + std::to_string(p), "switchportMode", "0"});
    // The reader reads between the writes, however the machine is loaded.
    if (round % 10 == 0) {
      int const seen = reads;
      eventually([&] { return reads > seen; });
    }
  }
  serve.sync();
  done = true;
  reader.join();
  EXPECT_GE(reads.load(), 30);
  EXPECT_TRUE(faults.empty()) << faults.front() << " (and " << faults.size() - 1 << " more)";
}

}  // namespace
