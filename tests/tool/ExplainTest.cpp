// tests/tool/ExplainTest.cpp - what the intfvlan command says about changes:
// per-change deltas, explain, diff, the Graphviz form, and the tables' order.
// Golden outputs cover the built-in example and small scenarios (a hand-over
// chain, a secondary losing its route, a conflict that comes and ends); the
// rest checks that deltas add up to the tables, that every JSON line has
// its documented keys, and that bad input gets exit status 2.
//
// Set INTFVLAN_UPDATE_GOLDEN=1 to rewrite the golden files from the command's
// output; review the difference by hand before keeping it.
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/ToolTestSupport.h"
#include "tools/IntfOrder.h"

namespace {

// Runs the intfvlan command through runIntfvlan() and checks its exit status, stdout and stderr;
// the interface order is also tested directly through intfBefore(). Input comes from the scenario
// folder, from the built-in example saved once to a scratch file, or from JSON written inside a
// test. Output is compared with golden files, parsed line by line as JSON, or, for graphs, handed
// to Graphviz. The parameterised suites take their cases from kGolden and a list of scenario
// names, and the JSON tests share the key lists kStateKeys and kEventKeys.
std::string const kScenarios = INTFVLAN_SCENARIO_DIR;

std::string scenario(std::string const& name) { return kScenarios + "/" + name + ".json"; }

// Paths differ per checkout; the goldens name the folders.
std::string withoutPaths(std::string text) {
  // Replaces every occurrence of each path. The search starts again from the front each time, so
  // the loop ends only as long as the short name does not itself contain the path.
  for (auto const& [path, name] : {std::pair{kScenarios, std::string("scenarios")}, {scratchDir(), std::string("scratch")}}) {
    for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), name);
  }
  return text;
}

// The built-in example as a file, under a name the goldens can show.
std::string exampleFile() {
  // The static runs the command once per process; later calls return the same path.
  static std::string const path = [] {
    std::string const p = scratchDir() + "/example.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed out.
    std::ofstream(p, std::ios::binary) << runIntfvlan({"example"}).out;
    return p;
  }();
  return path;
}

// ---------------------------------------------------------------------------
// Golden outputs.

struct GoldenCase {
  // File name below explain/, and also the source of the test's name, so it has to be unique in
  // the table.
  char const* golden;
  std::vector<std::string> args;  // "@name" is the scenario file of that name
  // Expected exit status: diff gives 1 when the two sides differ and 0 when they agree.
  int status;
};

// The rows hold "@" names instead of paths because the table is built before main() runs, while
// resolve() needs to run the command to make the example file and does so inside the test.
std::vector<GoldenCase> const kGolden = {
    {"example-single.txt", {"run", "--flavour", "single"}, 0},
    {"example-set-all.txt", {"run", "--flavour", "set", "--all"}, 0},
    {"example-changes.txt", {"run", "--changes"}, 0},
    {"example-changes.jsonl", {"run", "--changes", "--format", "json"}, 0},
    {"chain-changes.txt", {"run", "--changes", "--flavour", "single", "@handover-chain"}, 0},
    {"secondary-changes.txt", {"run", "--changes", "@secondary-loses-route"}, 0},
    {"conflict-changes.txt", {"run", "--changes", "@conflict-comes-and-ends"}, 0},
    {"conflict-changes.jsonl", {"run", "--changes", "--format", "json", "@conflict-comes-and-ends"}, 0},
    {"explain-example-ethernet2-at-1.txt", {"explain", "--intf", "Ethernet2", "--at", "1"}, 0},
    {"explain-example-vlan22.txt", {"explain", "--vlan", "22"}, 0},
    {"explain-example-vlan20-intf.txt", {"explain", "--intf", "Vlan20"}, 0},
    {"explain-chain-vlan100-at-0.txt", {"explain", "@handover-chain", "--vlan", "100", "--at", "0"}, 0},
    {"explain-chain-ethernet2.txt", {"explain", "@handover-chain", "--intf", "Ethernet2", "--at", "1"}, 0},
    {"explain-chain-vlan100-at-2.jsonl", {"explain", "@handover-chain", "--vlan", "100", "--at", "2", "--format", "json"}, 0},
    {"explain-secondary-vlan12-at-1.txt", {"explain", "@secondary-loses-route", "--vlan", "12", "--at", "1"}, 0},
    {"explain-secondary-vlan10-at-3.txt", {"explain", "@secondary-loses-route", "--vlan", "10", "--at", "3"}, 0},
    {"explain-conflict-ethernet1-at-1.txt", {"explain", "@conflict-comes-and-ends", "--intf", "Ethernet1", "--at", "1"}, 0},
    {"explain-conflict-vlan100-at-1.jsonl",
     {"explain", "@conflict-comes-and-ends", "--vlan", "100", "--at", "1", "--format", "json"}, 0},
    {"diff-example-variant.txt", {"diff", "@example", "@example-variant"}, 1},
    {"diff-example-variant.jsonl", {"diff", "@example", "@example-variant", "--format", "json"}, 1},
    {"diff-example-same.txt", {"diff", "@example", "@example"}, 0},
};

// "@example" is matched whole and first, because it is the built-in example and not a file of the
// scenario folder. "@example-variant" does not equal it, so it falls through to the second branch
// and becomes example-variant.json.
std::vector<std::string> resolve(std::vector<std::string> args) {
  for (auto& a : args) {
    if (a == "@example") {
      a = exampleFile();
    } else if (a.starts_with("@")) {
      a = scenario(a.substr(1));
    }
  }
  return args;
}

class ExplainGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ExplainGolden, MatchesGolden) {
  auto const r = runIntfvlan(resolve(GetParam().args));
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  // A scenario's own verify entries end with the audits' summary line.
  EXPECT_TRUE(r.err.empty() || r.err.starts_with("intfvlan: audits passed")) << r.err;
  expectGolden(std::string("explain/") + GetParam().golden, withoutPaths(r.out));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainGolden, ::testing::ValuesIn(kGolden),
                         [](auto const& p) {
                           std::string name = p.param.golden;
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name. The extension is kept as part of it: example-changes.txt and
                           // example-changes.jsonl become example_changes_txt and
                           // example_changes_jsonl, which still differ. The cast is needed because
                           // isalnum is undefined for a negative char.
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// ---------------------------------------------------------------------------
// Deltas add up: the sets and grants of each state are those of the state
// before with the delta's events applied, and a change that moves nothing
// says so.

std::string everyChangeShown(std::string const& file) {
  Json doc = Json::parse(readFile(file));
  Json changes = Json::array();
  for (auto const& c : doc["changes"]) {
    // The scenario's own show and verify entries go, and one show follows each remaining change:
    // [A, show, B] becomes [A, show, B, show]. The output then alternates strictly between a delta
    // and a state, which is what DeltaAddsUp steps through in pairs.
    if (c["op"] == "show" || c["op"] == "verify") continue;
    changes.push_back(c);
    changes.push_back(Json{{"op", "show"}});
  }
  doc["changes"] = changes;
  return scenarioFile(doc.dump());
}

using Sets = std::map<std::string, std::set<int>>;

// Reads one table as sets, so the order of VLANs within an interface's array plays no part in the
// comparison.
Sets setsOf(Json const& tables, char const* key) {
  Sets out;
  for (auto const& [intf, vlans] : tables[key].items()) {
    for (auto const& v : vlans) out[intf].insert(v.get<int>());
  }
  // Interfaces with no VLANs are dropped. The tables may list them with an empty array, while a
  // set emptied by events is erased in the test below; without this the two sides would differ
  // over interfaces that carry nothing.
  for (auto it = out.begin(); it != out.end();) it = it->second.empty() ? out.erase(it) : std::next(it);
  return out;
}

class DeltaAddsUp : public ::testing::TestWithParam<std::string> {};

TEST_P(DeltaAddsUp, ToTheNextState) {
  auto const file = GetParam() == "example" ? exampleFile() : scenario(GetParam());
  auto const r = runIntfvlan({"run", "--changes", "--format", "json", everyChangeShown(file)});
  ASSERT_EQ(r.status, 0) << r.err;
  auto const records = jsonLines(r.out);
  // The state after the initial sweep is the first state minus the first delta; start from a run without changes.
  Json initial = Json::parse(readFile(file));
  // With the changes emptied, the run prints the state before the first change. The deltas are
  // then applied on top of that.
  initial["changes"] = Json::array();
  Json state = jsonLines(runIntfvlan({"run", "--format", "json", scenarioFile(initial.dump())}).out).back();
  std::size_t deltas = 0;
  // Each round takes a delta and the state that follows it; the two assertions below stop the test
  // if the records ever fall out of that pairing.
  for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
    Json const& delta = records[i];
    Json const& next = records[i + 1];
    ASSERT_TRUE(delta.contains("delta")) << delta;
    ASSERT_EQ(delta["step"], next["step"]);
    ++deltas;
    // The two flavours keep their VLAN sets under different table names, so the name travels with
    // the flavour.
    for (auto const& [flavour, setsKey] : {std::pair{"single", "internalVlanIdSet"}, {"set", "intfIdVlanIdSet"}}) {
      Sets sets = setsOf(state[flavour], setsKey);
      // Sets and grants are copies of the state before the change; the events are applied to the
      // copies and the result is compared with the state the command printed.
      std::map<std::string, std::string> grants = state[flavour]["routedPortName"];
      for (auto const& e : delta["delta"][flavour]) {
        std::string const kind = e["kind"];
        // A "vlans" event has no "vlan" key, so the default of 0 avoids an exception. The number
        // is used only for the kinds that grant or release one VLAN.
        std::string const vlan = std::to_string(e.value("vlan", 0));
        if (kind == "vlans") {
          // Example: a set {10, 12} with gained [22] and lost [10] becomes {12, 22}. An entry left
          // empty is erased below, to match setsOf().
          for (auto const& v : e["gained"]) sets[e["intf"]].insert(v.get<int>());
          for (auto const& v : e["lost"]) sets[e["intf"]].erase(v.get<int>());
          if (sets[e["intf"]].empty()) sets.erase(e["intf"]);
        } else if (kind == "granted" || kind == "handedOver") {
          // A hand-over needs no separate removal: the map is keyed by VLAN, so writing the new
          // port replaces the old one. The remaining kinds tell of waiting and of secondaries and
          // change neither map.
          grants[vlan] = e["to"];
        } else if (kind == "released") {
          grants.erase(vlan);
        }
      }
      EXPECT_EQ(sets, setsOf(next[flavour], setsKey)) << flavour << " at step " << next["step"];
      EXPECT_EQ(Json(grants), next[flavour]["routedPortName"]) << flavour << " at step " << next["step"];
    }
    // The next round starts from the state the command printed, not from the one computed here, so
    // a wrong delta fails at its own step and does not spoil those after it.
    state = next;
  }
  // Guards against a run without any change, where the loop would check nothing and the test would
  // still pass.
  EXPECT_GT(deltas, 0U);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DeltaAddsUp,
                         ::testing::Values("example", "handover-chain", "secondary-loses-route",
                                           "conflict-comes-and-ends"),
                         [](auto const& p) {
                           std::string name = p.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST(ExplainDelta, ChangeThatMovesNothingSaysSo) {
  // Ethernet1 is in mode 1, not the mode 5 that the routed ports of these tests use, so a new
  // native VLAN gives it no grant and leaves the tables as they were.
  auto const file = scenarioFile(R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 1}}},
    "changes": [{"op": "set", "path": "/config/switchIntfConfig/Ethernet1/nativeVlan", "value": 30}]})");
  auto const text = runIntfvlan({"run", "--changes", file});
  EXPECT_TRUE(contains(text.out, "-- change 1 of 1: set /config/switchIntfConfig/Ethernet1 {nativeVlan 30}\n"
                                 "  Both flavours:\n    nothing moved\n"))
      << text.out;
  auto const json = jsonLines(runIntfvlan({"run", "--changes", "--format", "json", file}).out);
  // One delta for the single change, then the final state.
  ASSERT_EQ(json.size(), 2U);
  EXPECT_EQ(json[0]["delta"]["single"], Json::array());
  EXPECT_EQ(json[0]["delta"]["set"], Json::array());
}

// A delete whose path names no entry is no error, but a typo must not pass
// unseen: a warning on stderr, a line in the change's delta, with the
// nearest switch interface where one is close.
TEST(ExplainDelta, DeleteOfNothingSaysSo) {
  // Changes 1 and 2 name entries that never existed; "ethernet1" shows that names are matched by
  // case. Change 3 deletes an entry that is there, although its value is false. Change 4 repeats
  // that path inside a batch, where it now misses because change 3 removed it.
  auto const file = scenarioFile(R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 100}},
      "sviMapping": {"10": {"secondaryVlan": {"20": false}}}},
    "changes": [{"op": "delete", "path": "/config/switchIntfConfig/ethernet1"},
                {"op": "delete", "path": "/config/vlanConfig/30"},
                {"op": "delete", "path": "/config/sviMapping/10/secondaryVlan/20"},
                {"op": "batch", "changes": [{"op": "delete", "path": "/config/sviMapping/10/secondaryVlan/20"}]}]})");
  auto const text = runIntfvlan({"run", "--changes", "--flavour", "single", file});
  EXPECT_EQ(text.status, 0) << text.err;
  // The whole of stderr is compared, so a warning for change 3 would fail here too.
  EXPECT_EQ(text.err,
            "intfvlan: warning: change 1: delete /config/switchIntfConfig/ethernet1: no such entry (nearest: Ethernet1)\n"
            "intfvlan: warning: change 2: delete /config/vlanConfig/30: no such entry\n"
            "intfvlan: warning: change 4: delete /config/sviMapping/10/secondaryVlan/20: no such entry\n");
  EXPECT_TRUE(contains(text.out, "-- change 1 of 4: delete /config/switchIntfConfig/ethernet1\n"
                                 "  delete /config/switchIntfConfig/ethernet1: no such entry (nearest: Ethernet1)\n"
                                 "  nothing moved\n"))
      << text.out;
  // The entry with the value false was there to delete.
  EXPECT_TRUE(contains(text.out, "-- change 3 of 4: delete /config/sviMapping/10/secondaryVlan/20\n  nothing moved\n"))
      << text.out;
  auto const json = jsonLines(runIntfvlan({"run", "--changes", "--format", "json", file}).out);
  // Four deltas and the final state; index 1 is therefore change 2, and index 2 is change 3.
  ASSERT_EQ(json.size(), 5U);
  EXPECT_EQ(json[1]["delta"]["missedDeletes"], (Json{"delete /config/vlanConfig/30: no such entry"}));
  // The key is left out altogether when nothing was missed, not written as an empty array. That is
  // why the key lists checked in DeltaRecordsHaveTheirKeys do without it.
  EXPECT_FALSE(json[2]["delta"].contains("missedDeletes"));
}

// A VLAN interface that gains or loses its own VLAN says why: after its
// VLAN's configuration is deleted, the tables still give it its own VLAN.
TEST(ExplainDelta, OwnVlanOfAVlanInterfaceSaysWhy) {
  // VLAN 502 starts as a community secondary of 500, so its primary's interface carries it.
  // Deleting its configuration gives it back to Vlan502, and setting it again takes it away, so
  // one run shows both the gain and the loss.
  auto const file = scenarioFile(R"({"config": {"vlanConfig": {"500": {},
      "502": {"vlanType": "community", "primaryVlan": 500}}},
    "changes": [{"op": "delete", "path": "/config/vlanConfig/502"},
                {"op": "set", "path": "/config/vlanConfig/502", "value": {"vlanType": "community", "primaryVlan": 500}}]})");
  auto const r = runIntfvlan({"run", "--changes", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "    Vlan502 gained VLAN 502 (VLAN 502 is its own: it carries it while no routed "
                              "port holds it and no primary folds it elsewhere)\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "    Vlan502 lost VLAN 502 (VLAN 502 is its own: now a routed port holds it or its "
                              "primary's interface carries it)\n"))
      << r.out;
}

// ---------------------------------------------------------------------------
// Every JSON line has its documented keys.

std::vector<std::string> const kStateKeys{"step", "single", "singleNotes", "set", "setNotes", "conflicts"};
// The exact keys of each kind of event. They are compared as vectors, so the order counts as well
// as the names, and a new key in the command's output has to be added here.
std::map<std::string, std::vector<std::string>> const kEventKeys = {
    {"granted", {"kind", "text", "vlan", "to"}},
    {"handedOver", {"kind", "text", "vlan", "from", "to", "reason"}},
    {"released", {"kind", "text", "vlan", "from", "intf", "reason"}},
    {"waits", {"kind", "text", "intf", "vlan", "heldBy", "place", "inLine"}},
    {"stopsWaiting", {"kind", "text", "intf", "vlan", "reason"}},
    {"secondary", {"kind", "text", "vlan", "primary", "before", "after"}},
    {"vlans", {"kind", "text", "intf", "gained", "lost"}},
};
// The values "reason" may take. In the table above, the kinds handedOver, released and
// stopsWaiting carry one.
std::set<std::string> const kReasons{"deleted", "leftRoutedMode", "changedNativeVlan", "other"};

TEST(ExplainJson, DeltaRecordsHaveTheirKeys) {
  std::set<std::string> kinds;
  for (auto const& name : {"handover-chain", "secondary-loses-route", "conflict-comes-and-ends"}) {
    auto const r = runIntfvlan({"run", "--changes", "--format", "json", scenario(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    for (Json const& line : jsonLines(r.out)) {
      // A run with --changes mixes two kinds of line: those with a "delta", and the printed
      // states, which have the keys of kStateKeys.
      if (!line.contains("delta")) {
        EXPECT_EQ(keysOf(line), kStateKeys);
        continue;
      }
      EXPECT_EQ(keysOf(line), (std::vector<std::string>{"step", "change", "delta"}));
      EXPECT_EQ(keysOf(line["delta"]),
                (std::vector<std::string>{"description", "single", "set", "conflictsBegan", "conflictsEnded"}));
      for (char const* flavour : {"single", "set"}) {
        for (Json const& e : line["delta"][flavour]) {
          // Stops at an unknown kind with the event in the message; the at() on the next line
          // would throw instead.
          ASSERT_TRUE(kEventKeys.count(e["kind"])) << e;
          EXPECT_EQ(keysOf(e), kEventKeys.at(e["kind"])) << e;
          if (e.contains("reason")) {
            EXPECT_TRUE(kReasons.count(e["reason"])) << e;
          }
          kinds.insert(e["kind"]);
        }
      }
      for (char const* key : {"conflictsBegan", "conflictsEnded"}) {
        for (Json const& c : line["delta"][key]) EXPECT_EQ(keysOf(c), (std::vector<std::string>{"kind", "vlan", "text"}));
      }
    }
  }
  // The scenarios between them show every kind but stopsWaiting, which the next test shows.
  EXPECT_EQ(kinds.size(), kEventKeys.size() - 1);
  // Ethernet2 first asks for VLAN 100, which Ethernet1 holds, so it waits; it is then deleted
  // while still in line. That ends its wait with no grant involved.
  auto const stops = jsonLines(runIntfvlan({"run", "--changes", "--format", "json", scenarioFile(R"({
    "config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 100},
                                    "Ethernet2": {"switchportMode": 5, "nativeVlan": 200}}},
    "changes": [{"op": "set", "path": "/config/switchIntfConfig/Ethernet2/nativeVlan", "value": 100},
                {"op": "delete", "path": "/config/switchIntfConfig/Ethernet2"}]})")}).out);
  // Two deltas and the final state, so index 1 is the delete.
  ASSERT_EQ(stops.size(), 3U);
  ASSERT_FALSE(stops[1]["delta"]["single"].empty());
  Json const& e = stops[1]["delta"]["single"][0];
  EXPECT_EQ(e["kind"], "stopsWaiting");
  EXPECT_EQ(keysOf(e), kEventKeys.at("stopsWaiting"));
  EXPECT_EQ(e["reason"], "deleted");
}

TEST(ExplainJson, ExplainRecordsHaveTheirKeys) {
  // Three shapes of record: a port, a VLAN, and a VLAN interface. The last is asked for with
  // --intf like a port but has no grant fields, as a VLAN interface holds no VLAN in the sense a
  // routed port does.
  std::vector<std::string> const port{"flavour", "change",         "intf",  "wants",     "holds",
                                      "heldBy",  "heldSince",      "keptAtStart", "place", "inLine",
                                      "internalVlanId", "vlans", "conflicts", "lines"};
  std::vector<std::string> const vlan{"flavour",  "change",    "vlan",        "heldBy",    "heldSince", "keptAtStart",
                                      "carriedBy", "wantedBy", "secondaryOf", "primaryOf", "conflicts", "lines"};
  std::vector<std::string> const vlanIntf{"flavour", "change", "intf", "vlans", "conflicts", "lines"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> keys;
  };
  for (Case const& c : std::vector<Case>{{{"--intf", "Ethernet2"}, port},
                                         {{"--intf", "Ethernet4"}, port},  // not yet configured
                                         {{"--vlan", "100"}, vlan},
                                         {{"--vlan", "12"}, vlan},
                                         {{"--intf", "Vlan10"}, vlanIntf}}) {
    // No scenario is named, so the built-in example is explained, as it stands after its first
    // change.
    std::vector<std::string> args{"explain", "--format", "json", "--at", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto const r = runIntfvlan(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto const records = jsonLines(r.out);
    // Without --flavour there is one record for each flavour, single first.
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0]["flavour"], "single");
    EXPECT_EQ(records[1]["flavour"], "set");
    for (Json const& record : records) {
      auto keys = c.keys;
      // The set flavour has no internalVlanId. std::erase removes by value and leaves a list
      // without that key as it is, so the line suits all three shapes.
      if (record["flavour"] == "set") std::erase(keys, "internalVlanId");
      EXPECT_EQ(keysOf(record), keys) << c.args[1];
      EXPECT_EQ(record["change"], 1);
      EXPECT_FALSE(record["lines"].empty());
    }
  }
}

TEST(ExplainJson, DiffRecordsHaveTheirKeys) {
  std::map<std::string, std::vector<std::string>> const keys = {
      {"interfaces", {"flavour", "table", "intf", "a", "b"}},
      {"grants", {"flavour", "table", "vlan", "a", "b"}},
      {"waiting", {"flavour", "table", "intf", "vlan", "a", "b"}},
      {"secondaries", {"flavour", "table", "vlan", "primary", "a", "b"}},
      {"conflicts", {"flavour", "table", "kind", "vlan", "text", "a", "b"}},
  };
  std::set<std::string> tables;
  // Two pairs of scenarios, because the test needs rows from all five tables; the count after the
  // loop fails if the pairs no longer produce one of them.
  for (auto const& [a, b] : {std::pair{exampleFile(), scenario("example-variant")},
                             {scenario("conflict-comes-and-ends"), scenario("secondary-loses-route")}}) {
    auto const r = runIntfvlan({"diff", "--format", "json", a, b});
    ASSERT_EQ(r.status, 1) << r.err;
    for (Json const& row : jsonLines(r.out)) {
      // Has to come before the at() below, which would throw for a table that is not listed.
      ASSERT_TRUE(keys.count(row["table"])) << row;
      EXPECT_EQ(keysOf(row), keys.at(row["table"])) << row;
      tables.insert(row["table"]);
    }
  }
  EXPECT_EQ(tables.size(), keys.size());
}

// ---------------------------------------------------------------------------
// Explain follows the history; diff's exit status; bad input.

TEST(ExplainHistory, HolderSinceTheChangeThatGrantedIt) {
  struct Case {
    char const* at;
    char const* holder;
    int since;
  };
  // VLAN 100 goes from Ethernet1 to Ethernet10 at change 1 and on to Ethernet2 at change 2. A
  // heldSince of 0 stands for the initial configuration.
  for (Case const& c : {Case{"0", "Ethernet1", 0}, {"1", "Ethernet10", 1}, {"2", "Ethernet2", 2}}) {
    auto const records = jsonLines(
        runIntfvlan({"explain", scenario("handover-chain"), "--vlan", "100", "--at", c.at, "--format", "json"}).out);
    ASSERT_EQ(records.size(), 2U);
    for (Json const& record : records) {
      EXPECT_EQ(record["heldBy"], c.holder) << c.at;
      EXPECT_EQ(record["heldSince"], c.since) << c.at;
    }
  }
  // The port next in line is the one the VLAN passes to when its holder lets go.
  auto const before = jsonLines(
      runIntfvlan({"explain", scenario("handover-chain"), "--vlan", "100", "--at", "0", "--format", "json"}).out);
  auto const after = jsonLines(
      runIntfvlan({"explain", scenario("handover-chain"), "--vlan", "100", "--at", "1", "--format", "json"}).out);
  ASSERT_EQ(before.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    // Keeps the index 1 below in range: the holder and at least one more port have to want the
    // VLAN.
    ASSERT_GE(before[i]["wantedBy"].size(), 2U);
    // Before the change, the second port in line is Ethernet10; after it, that port has to be the
    // holder. This is checked for each flavour in turn.
    EXPECT_EQ(before[i]["wantedBy"][1], after.at(i)["heldBy"]);
  }
  // Without --at, the state after the last change is explained. By then no routed port holds VLAN
  // 100: heldBy is null, and the VLAN is carried by its own interface, Vlan100.
  auto const last = jsonLines(runIntfvlan({"explain", scenario("handover-chain"), "--vlan", "100", "--format", "json"}).out);
  EXPECT_EQ(last.at(0)["heldBy"], nullptr);
  EXPECT_EQ(last.at(0)["carriedBy"], Json::array({"Vlan100"}));
}

TEST(ExplainDiff, ExitStatusAsDiff) {
  auto const same = runIntfvlan({"diff", "--format", "json", exampleFile(), exampleFile()});
  EXPECT_EQ(same.status, 0) << same.err;
  // Equal scenarios print nothing at all in JSON form, so a script can go by the output as well as
  // by the status.
  EXPECT_EQ(same.out, "");
  auto const differ = runIntfvlan({"diff", exampleFile(), scenario("example-variant")});
  EXPECT_EQ(differ.status, 1) << differ.err;
  // Only the flavour asked for is compared.
  auto const single = jsonLines(runIntfvlan({"diff", "--format", "json", "--flavour", "single", exampleFile(),
                                             scenario("example-variant")}).out);
  // An empty result would let the loop below pass without checking a row.
  ASSERT_FALSE(single.empty());
  for (Json const& row : single) EXPECT_EQ(row["flavour"], "single");
}

// The message is searched for within stderr. Where it ends in a newline it also fixes the end of
// the line: the one for Loopback0 would fail if a "(nearest: ...)" part followed, since no known
// name is close to it.
struct BadCase {
  std::vector<std::string> args;
  char const* message;  // a part of the one line on stderr
};

std::vector<BadCase> badCases() {
  // JSON cut off in the middle of an array, so that reading the file fails before any option is
  // looked at in earnest.
  std::string const broken = scenarioFile("{\"changes\": [");
  return {
      {{"explain", "--vlan", "0"}, "--vlan: \"0\" is not a VLAN in 1..4094"},
      {{"explain", "--vlan", "4095"}, "--vlan: \"4095\" is not a VLAN in 1..4094"},
      {{"explain", "--vlan", "1e2"}, "is not a VLAN"},
      {{"explain", "--intf", ""}, "--intf: \"\" is not an interface name"},
      {{"explain", "--intf", "Eth\x1b[2J"}, "--intf: \"Eth\\u001b[2J\" is not an interface name"},
      {{"explain", "--intf", "Ethernet1", "--at", "4"}, "--at: 4 is past the last change (3)"},
      {{"explain"}, "explain needs --intf NAME or --vlan N"},
      // A name neither the scenario nor a table holds is a typo, with the
      // nearest names where one is close.
      {{"explain", "--intf", "ethernet9"},
       "--intf: unknown interface \"ethernet9\": the scenario names it nowhere and no table holds it "
       "(nearest: Ethernet1, Ethernet2, Ethernet3)\n"},
      {{"explain", "--intf", "Ethernt2"}, "unknown interface \"Ethernt2\": the scenario names it nowhere and no "
                                          "table holds it (nearest: Ethernet2)\n"},
      {{"explain", "--intf", "Vlan0010"}, "unknown interface \"Vlan0010\": the scenario names it nowhere and no "
                                          "table holds it (nearest: Vlan10, "},
      {{"explain", "--intf", "Loopback0"}, "unknown interface \"Loopback0\": the scenario names it nowhere and no "
                                           "table holds it\n"},
      {{"explain", broken, "--vlan", "10"}, "intfvlan: error: scratch"},
      {{"diff", exampleFile(), absentPath()}, "intfvlan: error: scratch"},
      {{"diff", broken, exampleFile()}, "intfvlan: error: scratch"},
      {{"diff", "-", "-"}, "only one of A and B can be stdin"},
      {{"run", "--changes", "--format", "dot"}, "--changes: a graph cannot carry deltas"},
  };
}

TEST(ExplainBadInput, OneLineAndStatus2) {
  for (BadCase const& c : badCases()) {
    auto const r = runIntfvlan(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // Bad input has to give one line and no partial output on stdout, so that a caller reading a
    // pipe gets nothing it could take for a result.
    EXPECT_EQ(lines(r.err).size(), 1U) << r.err;
    // The scratch folder's path is replaced first, which is what lets the table expect "intfvlan:
    // error: scratch" for files whose real path differs between runs.
    EXPECT_TRUE(contains(withoutPaths(r.err), c.message)) << r.err;
  }
  // Both --intf and --vlan: the command line refuses it.
  EXPECT_EQ(runIntfvlan({"explain", "--intf", "Ethernet1", "--vlan", "10"}).status, 2);
}

// ---------------------------------------------------------------------------
// Tables in a switch's order; quiet VLAN interfaces only with --all.

TEST(ExplainOrder, NaturalInterfaceOrder) {
  // Numbers compare by value at each level, so Ethernet1/2 comes before Ethernet1/10 and both
  // before Ethernet2. Kinds have a fixed order that is not alphabetical: Port-Channel comes before
  // Internal, and Vlan is last.
  std::vector<std::string> const ordered{"Ethernet1",      "Ethernet1/2", "Ethernet1/10", "Ethernet2",
                                         "Ethernet10",     "Port-Channel2", "Port-Channel10", "Internal1",
                                         "Management1",    "Vlan2",         "Vlan20",         "Vlan100"};
  // Tries each pair in both directions and each name against itself. The last has to be false, as
  // sorting needs a strict order; a comparison that said true for equal names would break
  // std::sort and the ordered containers.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      EXPECT_EQ(intfvlan::intfBefore(ordered[i], ordered[j]), i < j) << ordered[i] << " / " << ordered[j];
    }
  }
  // Leading zeros compare by value, then by name, so that no two names are equivalent.
  EXPECT_TRUE(intfvlan::intfBefore("Loopback01", "Loopback1"));
  EXPECT_FALSE(intfvlan::intfBefore("Loopback1", "Loopback01"));
  // Another spelling of a kind's name is an ordinary name, listed with the others.
  EXPECT_TRUE(intfvlan::intfBefore("Internal1", "Ethernet01"));
  EXPECT_TRUE(intfvlan::intfBefore("Vlan0010", "Vlan10"));

  Json ports = Json::object();
  for (auto const& name : {"Port-Channel10", "Ethernet10", "Ethernet2", "Port-Channel2", "Ethernet1/10", "Ethernet1/2"}) {
    // The size of the object grows with each port, so the ports get different native VLANs. None
    // has to wait for another, and each has a row in the table.
    ports[name] = Json{{"switchportMode", 5}, {"nativeVlan", 100 + ports.size()}};
  }
  Json const doc{{"config", {{"switchIntfConfig", ports}}}};
  auto const r = runIntfvlan({"run", "--flavour", "set", scenarioFile(doc.dump())});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows;
  for (auto const& line : lines(r.out)) {
    // The name is the text up to the first space after the two-space indent: "  Ethernet2   100"
    // gives "  Ethernet2", and the indent is cut off when it is stored. Lines indented further,
    // the heading and the grants line are not rows.
    auto const name = line.substr(0, line.find(' ', 2));
    if (line.starts_with("  ") && !line.starts_with("   ") && name != "  Interface" && name != "  Grants:") rows.push_back(name.substr(2));
  }
  // The ports were written in a mixed order, so this result can come only from sorting, and a
  // plain text sort would put Ethernet1/10 before Ethernet1/2.
  EXPECT_EQ(rows, (std::vector<std::string>{"Ethernet1/2", "Ethernet1/10", "Ethernet2", "Ethernet10", "Port-Channel2",
                                            "Port-Channel10"}));
}

TEST(ExplainOrder, QuietVlanInterfacesOnlyWithAll) {
  auto const quiet = runIntfvlan({"run", "--flavour", "single"});
  auto const all = runIntfvlan({"run", "--flavour", "single", "--all"});
  // The space after the name ends it, so that a longer name such as Vlan1000 would not match.
  EXPECT_FALSE(contains(quiet.out, "  Vlan100 "));
  EXPECT_TRUE(contains(all.out, "  Vlan100 "));
  // An Ethernet interface with an empty set is a row either way.
  EXPECT_TRUE(contains(quiet.out, "  Ethernet1  "));
  // JSON keeps the whole table.
  auto const json = jsonLines(runIntfvlan({"run", "--format", "json", "--flavour", "single"}).out);
  EXPECT_TRUE(json.back()["single"]["internalVlanIdSet"].contains("Vlan100"));
}

// ---------------------------------------------------------------------------
// Graphviz renders what the command draws.

std::string const kDot = INTFVLAN_DOT;

// dot's exit status on `graph`, its SVG in `svg`.
int render(std::string const& graph, std::string& svg) {
  std::string const in = scenarioFile(graph);
  std::string const out = in + ".svg";
  // dot's messages go to the same file as its drawing. When it fails, `svg` therefore holds the
  // reason, and the test prints it. The value returned is that of std::system, so compare it only
  // with 0.
  int const status = std::system(("'" + kDot + "' -Tsvg '" + in + "' > '" + out + "' 2>&1").c_str());
  svg = readFile(out);
  return status;
}

TEST(ExplainDot, GraphvizRendersEveryForm) {
  ASSERT_FALSE(kDot.empty()) << "graphviz's dot is not installed (scripts/setup.sh installs graphviz)";
  // A name that needs escaping in DOT.
  std::string const quoting = scenarioFile(R"({"config": {"switchIntfConfig": {
    "Eth\"1\\x": {"switchportMode": 5, "nativeVlan": 100}, "Ethernet2": {"switchportMode": 5, "nativeVlan": 100}}}})");
  std::vector<std::vector<std::string>> const forms = {
      {"run", "--format", "dot"},
      {"run", "--format", "dot", "--all", "--teardown"},
      {"run", "--format", "dot", scenario("conflict-comes-and-ends")},
      {"run", "--format", "dot", scenario("secondary-loses-route")},
      {"run", "--format", "dot", quoting},
      {"diff", "--format", "dot", exampleFile(), scenario("example-variant")},
      {"diff", "--format", "dot", scenario("handover-chain"), scenario("conflict-comes-and-ends")},
  };
  for (auto const& args : forms) {
    auto const r = runIntfvlan(args);
    // A diff of two different scenarios ends with status 1 and still prints its graph, so 1 is
    // accepted for diff but not for run.
    ASSERT_TRUE(r.status == 0 || (args[0] == "diff" && r.status == 1)) << r.err;
    std::string svg;
    EXPECT_EQ(render(r.out, svg), 0) << args.back() << "\n" << svg;
    EXPECT_TRUE(contains(svg, "<svg")) << args.back();
  }
  std::string svg;
  ASSERT_EQ(render(runIntfvlan({"run", "--format", "dot", quoting}).out, svg), 0);
  // The interface is named Eth"1\x. The quote appears as &quot; because SVG is XML, and the
  // backslash has to come through as it was; if the DOT text did not escape both, the label would
  // be cut short or altered.
  EXPECT_TRUE(contains(svg, "Eth&quot;1\\x")) << svg;
}

// One graph is one picture (`| dot -Tsvg`): the last printed state unless
// asked for one state (--at) or a file per state (--graph-dir); its title
// says what the text's heading says.
TEST(ExplainDot, OneGraphUnlessAskedForMore) {
  auto const graphs = [](std::string const& out) { return countLines(out, "digraph intfvlan {", ""); };
  auto const last = runIntfvlan({"run", "--format", "dot"});
  ASSERT_EQ(last.status, 0) << last.err;
  // The run prints several states in its other forms, but a graph on stdout is the last of them
  // alone, as dot would otherwise draw more than one picture into the same output.
  EXPECT_EQ(graphs(last.out), 1U) << last.out;
  EXPECT_TRUE(contains(last.out, "label=\"after change 3 of 3\";")) << last.out;
  auto const initial = runIntfvlan({"run", "--format", "dot", "--at", "0"});
  EXPECT_EQ(graphs(initial.out), 1U);
  EXPECT_TRUE(contains(initial.out, "label=\"initial configuration\";")) << initial.out;
  auto const teardown = runIntfvlan({"run", "--format", "dot", "--teardown"});
  // The teardown state comes after the last change, so with --teardown it takes the place of that
  // state and does not add a second graph.
  EXPECT_EQ(graphs(teardown.out), 1U);
  EXPECT_TRUE(contains(teardown.out, "label=\"after teardown\";")) << teardown.out;

  // --at prints one state in every format.
  auto const text = runIntfvlan({"run", "--at", "1"});
  // Text marks each state with one "==" heading, so one heading means one state.
  EXPECT_EQ(countLines(text.out, "== ", ""), 1U) << text.out;
  EXPECT_TRUE(text.out.starts_with("== after change 1 of 3 ==\n")) << text.out;
  EXPECT_EQ(jsonLines(runIntfvlan({"run", "--at", "2", "--format", "json"}).out).size(), 1U);

  std::string const dir = scratchDir() + "/graphs";
  // The folder is made beforehand because the command does not create it; the run with an absent
  // path further down shows that.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  auto const files = runIntfvlan({"run", "--format", "dot", "--graph-dir", dir, "--teardown"});
  ASSERT_EQ(files.status, 0) << files.err;
  // With --graph-dir the graphs go to files and stdout stays empty.
  EXPECT_EQ(files.out, "");
  for (char const* name : {"/state-1.dot", "/state-5.dot", "/teardown.dot"}) {
    EXPECT_EQ(graphs(readFile(dir + name)), 1U) << name;
  }
  auto const missing = runIntfvlan({"run", "--format", "dot", "--graph-dir", absentPath()});
  // A folder that cannot be written to gives status 1, unlike the refused command lines below,
  // which give 2.
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "--graph-dir: cannot write ")) << missing.err;

  // The built-in example has three changes, so 4 is out of range, as is -1. --at cannot be
  // combined with --changes, and --graph-dir needs the dot format.
  for (auto const& args : std::vector<std::vector<std::string>>{{"run", "--at", "4"},
                                                                {"run", "--at", "-1"},
                                                                {"run", "--at", "1", "--changes"},
                                                                {"run", "--graph-dir", dir}}) {
    auto const refused = runIntfvlan(args);
    EXPECT_EQ(refused.status, 2) << args.back();
    EXPECT_EQ(lines(refused.err).size(), 1U) << refused.err;
  }
}

TEST(ExplainDot, DiffMarksEachSide) {
  // The first scenario is side A, drawn in red, and the second is side B, drawn in blue.
  auto const r = runIntfvlan({"diff", "--format", "dot", exampleFile(), scenario("example-variant")});
  ASSERT_EQ(r.status, 1);
  // Ethernet2's grant is A's, Ethernet1's B's; VLAN 22's route is B's.
  EXPECT_TRUE(contains(r.out, R"x("single:i:Ethernet2" -> "single:v:100" [style=bold, color=red, fontcolor=red, label="holds (A only)"];)x"))
      << r.out;
  // The raw strings need the delimiter x: the expected text contains a closing parenthesis
  // followed by a quote, which would end a plain R"( string early.
  EXPECT_TRUE(contains(r.out, R"x("single:i:Ethernet1" -> "single:v:100" [style=bold, color=blue, fontcolor=blue, label="holds (B only)"];)x"));
  EXPECT_TRUE(contains(r.out, R"x("single:i:Vlan20" -> "single:v:22" [color=blue, fontcolor=blue, label="B only"];)x"));
  EXPECT_TRUE(contains(r.out, R"x("single:v:22" [shape=ellipse, label="22", penwidth=3];)x"));
}

}  // namespace
