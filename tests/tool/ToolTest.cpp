// tests/tool/ToolTest.cpp - the intfvlan command, run as a process: its
// built-in example against golden files, batches, the derived private-VLAN
// state, conflicts, teardown, trace and the schema listing. Bad input is
// ToolInputTest.cpp.
//
// Set INTFVLAN_UPDATE_GOLDEN=1 to rewrite the golden files from the command's
// output; review the difference by hand before keeping it.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/ToolTestSupport.h"

namespace {

void expectGolden(std::string const& name, std::string const& actual) {
  std::string const path = std::string(INTFVLAN_GOLDEN_DIR) + "/" + name;
  if (std::getenv("INTFVLAN_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(readFile(path), actual) << "differs from " << path;
}

// ---------------------------------------------------------------------------
// The built-in example.

// The example's one verify step says that it passed.
std::string const kExampleAudits = "intfvlan: audits passed at 1 step\n";

TEST(ToolExample, TextMatchesGolden) {
  auto const r = runIntfvlan({"run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kExampleAudits);
  expectGolden("example.txt", r.out);
}

TEST(ToolExample, JsonMatchesGolden) {
  auto const r = runIntfvlan({"run", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kExampleAudits);
  expectGolden("example.jsonl", r.out);
}

TEST(ToolExample, PrintedScenarioRunsAsTheBuiltInOne) {
  auto const example = runIntfvlan({"example"});
  ASSERT_EQ(example.status, 0);
  auto const fromStdin = runIntfvlan({"run", "-"}, example.out);
  auto const fromFile = runIntfvlan({"run", scenarioFile(example.out)});
  auto const builtIn = runIntfvlan({"run"});
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(fromStdin.out, builtIn.out);
  EXPECT_EQ(fromFile.out, builtIn.out);
}

// The table keys are the scenario format's, in its order; the explanations
// and conflicts sit beside them, never inside.
TEST(ToolExample, JsonStatesHaveTheFormatsKeys) {
  auto const both = jsonLines(runIntfvlan({"run", "--format", "json"}).out);
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ(both[0]["step"], 1);
  EXPECT_EQ(both[1]["step"], 5);
  for (Json const& state : both) {
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"step", "single", "singleNotes", "set", "setNotes", "conflicts"}));
    EXPECT_EQ(keysOf(state["single"]),
              (std::vector<std::string>{"routedPortName", "internalVlanId", "internalVlanIdSet"}));
    EXPECT_EQ(keysOf(state["set"]), (std::vector<std::string>{"routedPortName", "intfIdVlanIdSet"}));
    EXPECT_EQ(keysOf(state["singleNotes"]), (std::vector<std::string>{"waiting", "secondaries"}));
  }
  auto const single = jsonLines(runIntfvlan({"run", "--format", "json", "--flavour", "single"}).out);
  ASSERT_FALSE(single.empty());
  EXPECT_EQ(keysOf(single[0]), (std::vector<std::string>{"step", "single", "singleNotes", "conflicts"}));
  auto const set = jsonLines(runIntfvlan({"run", "--format", "json", "--flavour", "set"}).out);
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(keysOf(set[0]), (std::vector<std::string>{"step", "set", "setNotes", "conflicts"}));
}

// ---------------------------------------------------------------------------
// Batches and entry creation.

std::string const kBurst = R"([
  {"op": "set", "path": "/config/switchIntfConfig/Ethernet7", "value": {"switchportMode": 5, "nativeVlan": 400}},
  {"op": "delete", "path": "/config/switchIntfConfig/Ethernet7"},
  {"op": "set", "path": "/config/switchIntfConfig/Ethernet8", "value": {"switchportMode": 5, "nativeVlan": 500}}
])";

std::string burstScenario(bool batched) {
  std::string const changes = batched ? R"([{"op": "batch", "changes": )" + kBurst + "}]" : kBurst;
  return R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 100}}}, "changes": )" +
         changes + "}";
}

// In a batch the roots hear the burst once, as a whole-collection change,
// and never meet the port that came and went inside it.
TEST(ToolBatch, CoalescesIntoOneSweep) {
  std::vector<std::string> const args{"--verify", "--format", "json", "--trace", "IntfVlanId/8;IntfVlanIdSet/8"};
  auto run = [&](bool batched) {
    std::vector<std::string> a{"run", scenarioFile(burstScenario(batched))};
    a.insert(a.end(), args.begin(), args.end());
    return runIntfvlan(a);
  };
  auto const batched = run(true);
  auto const oneByOne = run(false);
  ASSERT_EQ(batched.status, 0) << batched.err;
  ASSERT_EQ(oneByOne.status, 0) << oneByOne.err;

  for (char const* facility : {"IntfVlanId/8 ", "IntfVlanIdSet/8 "}) {
    // The initial sweep, then the batch's.
    EXPECT_EQ(countLines(batched.err, facility, "ConfigSm::handleSwitchIntfConfig()"), 2U) << facility;
    EXPECT_EQ(countLines(batched.err, facility, "Ethernet7"), 0U) << facility;
    EXPECT_EQ(countLines(oneByOne.err, facility, "ConfigSm::handleSwitchIntfConfig()"), 1U) << facility;
    EXPECT_GT(countLines(oneByOne.err, facility, "SwitchIntfConfigSm( Ethernet7 )"), 0U) << facility;
  }
  auto const b = jsonLines(batched.out).back();
  auto const o = jsonLines(oneByOne.out).back();
  Json const grants{{"100", "Ethernet1"}, {"500", "Ethernet8"}};
  EXPECT_EQ(b["single"]["routedPortName"], grants);
  EXPECT_EQ(b["set"]["routedPortName"], grants);
  EXPECT_EQ(o["single"]["routedPortName"], grants);
  EXPECT_FALSE(b["set"]["intfIdVlanIdSet"].contains("Ethernet7"));
  EXPECT_TRUE(o["set"]["intfIdVlanIdSet"].contains("Ethernet7"));
}

// An entry that a set creates reaches the roots whole: a routed port never
// wants the default native VLAN 1 on its way to its own.
TEST(ToolBatch, CreatedEntryArrivesWhole) {
  auto const r = runIntfvlan({"run", scenarioFile(burstScenario(false)), "--trace", "IntfVlanId/8;IntfVlanIdSet/8"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(countLines(r.err, "IntfVlanId/8 ", "doSetDesiredInternalVlanId( 500 )"), 0U);
  EXPECT_EQ(countLines(r.err, "", "doSetDesiredInternalVlanId( 1 )"), 0U);
}

// ---------------------------------------------------------------------------
// The derived private-VLAN state follows the VLAN configuration. The audits
// after every step fail if a secondary joined its new primary's list before
// leaving the old one's (it would sit in two sets).

TEST(ToolDerivedPvlanState, FollowsEveryChange) {
  auto const r = runIntfvlan({"run", "--verify", "--format", "json", scenarioFile(R"({
    "config": {"vlanConfig": {"10": {}, "20": {}, "30": {"vlanType": 1, "primaryVlan": 10},
                              "31": {"vlanType": 2, "primaryVlan": 10}}},
    "changes": [
      {"op": "set", "path": "/config/vlanConfig/30/primaryVlan", "value": 20},
      {"op": "show"},
      {"op": "set", "path": "/config/vlanConfig/31", "value": {"vlanType": 0}},
      {"op": "show"},
      {"op": "delete", "path": "/config/vlanConfig/30"}
    ]})")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 3U);
  for (char const* flavour : {"single", "set"}) {
    std::string const sets = std::string(flavour) == "single" ? "internalVlanIdSet" : "intfIdVlanIdSet";
    std::string const notes = std::string(flavour) + "Notes";
    SCOPED_TRACE(flavour);
    EXPECT_EQ(states[0][flavour][sets]["Vlan10"], (Json{10, 31}));
    EXPECT_EQ(states[0][flavour][sets]["Vlan20"], (Json{20, 30}));
    EXPECT_EQ(states[0][notes]["secondaries"],
              (Json{{{"vlan", 30}, {"primary", 20}, {"routed", "primaryInterface"}, {"intf", "Vlan20"}},
                    {{"vlan", 31}, {"primary", 10}, {"routed", "primaryInterface"}, {"intf", "Vlan10"}}}));
    EXPECT_EQ(states[1][flavour][sets]["Vlan31"], (Json{31}));
    EXPECT_EQ(states[1][flavour][sets]["Vlan10"], (Json{10}));
    EXPECT_EQ(states[1][notes]["secondaries"].size(), 1U);
    EXPECT_EQ(states[2][flavour][sets]["Vlan20"], (Json{20}));
    EXPECT_EQ(states[2][notes]["secondaries"], Json::array());
  }
}

// Where each secondary is routed, as the roots decided: the mapping's list
// picks the layer-3 ones; a primary that is itself a secondary (40) cannot
// have secondaries, so 41 stays home.
TEST(ToolDerivedPvlanState, SecondaryRoutesFollowTheMapping) {
  auto const r = runIntfvlan({"run", "--verify", "--format", "json", "--flavour", "single", scenarioFile(R"({
    "config": {
      "vlanConfig": {"10": {}, "11": {"vlanType": 1, "primaryVlan": 10}, "12": {"vlanType": 1, "primaryVlan": 10},
                     "40": {"vlanType": 2, "primaryVlan": 50}, "41": {"vlanType": 1, "primaryVlan": 40}},
      "sviMapping": {"10": {"defaultSviMapping": false, "secondaryVlan": {"11": true}}}
    },
    "changes": []})")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  EXPECT_EQ(states[0]["singleNotes"]["secondaries"],
            (Json{{{"vlan", 11}, {"primary", 10}, {"routed", "primaryInterface"}, {"intf", "Vlan10"}},
                  {{"vlan", 12}, {"primary", 10}, {"routed", "layer2Only"}},
                  {{"vlan", 40}, {"primary", 50}, {"routed", "home"}, {"intf", "Vlan40"}},
                  {{"vlan", 41}, {"primary", 40}, {"routed", "home"}, {"intf", "Vlan41"}}}));
  EXPECT_EQ(states[0]["single"]["internalVlanIdSet"]["Vlan41"], (Json{41}));
}

// ---------------------------------------------------------------------------
// Conflicts: named in the output, no audit while one stands, exit 3.

struct ConflictCase {
  char const* name;
  char const* scenario;  // without "changes"
  char const* kind;
  std::uint16_t vlan;
  char const* text;
};

std::vector<ConflictCase> const kConflicts = {
    {"RoutedPortOnSecondary",
     R"("config": {"vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}},
                  "switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 20}}})",
     "routedPortPrivateVlan", 20, "VLAN 20 is the native VLAN of routed port Ethernet1 and a secondary of private VLAN 10"},
    {"RoutedPortOnPrimary",
     R"("config": {"vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}},
                  "switchIntfConfig": {"Port-Channel1": {"switchportMode": 5, "nativeVlan": 10}}})",
     "routedPortPrivateVlan", 10, "VLAN 10 is the native VLAN of routed port Port-Channel1 and a private-VLAN primary"},
    {"RoutedPortOnExplicitPrimary",
     R"("config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 10}}},
        "pvlanLibState": {"primaryVlan": {"10": {}}})",
     "routedPortPrivateVlan", 10, "VLAN 10 is the native VLAN of routed port Ethernet1 and a private-VLAN primary"},
    {"SecondaryWithoutPrimary", R"("config": {"vlanConfig": {"30": {"vlanType": 1}}})", "secondaryWithoutPrimary", 30,
     "VLAN 30 has private-VLAN type isolated but no primary VLAN"},
    {"SecondaryOfItself", R"("config": {"vlanConfig": {"30": {"vlanType": 2, "primaryVlan": 30}}})",
     "secondaryWithoutPrimary", 30, "VLAN 30 has private-VLAN type community but is its own primary VLAN"},
    {"ExplicitListsNormalVlan",
     R"("config": {"vlanConfig": {"10": {}, "20": {}}},
        "pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"20": 1}}}})",
     "secondaryContradicted", 20, "the private-VLAN state lists VLAN 20 as a secondary of 10, but VLAN 20 is a normal VLAN"},
    {"ExplicitListsOthersSecondary",
     R"("config": {"vlanConfig": {"10": {}, "30": {}, "20": {"vlanType": 1, "primaryVlan": 30}}},
        "pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"20": 1}}, "30": {}}})",
     "secondaryContradicted", 20, "the private-VLAN state lists VLAN 20 as a secondary of 10, but VLAN 20 has primary VLAN 30"},
    {"ExplicitListsSecondaryTwice",
     R"("config": {"vlanConfig": {"10": {}, "20": {}}},
        "pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"30": 1}}, "20": {"secondaryVlan": {"30": 1}}}})",
     "secondaryOfSeveralPrimaries", 30, "the private-VLAN state lists VLAN 30 as a secondary of 10 and of 20"},
};

void PrintTo(ConflictCase const& row, std::ostream* os) { *os << row.name; }

class ToolConflict : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(ToolConflict, NamedAndVerifySkipped) {
  ConflictCase const& row = GetParam();
  auto const r = runIntfvlan(
      {"run", "--format", "json", scenarioFile(std::string("{") + row.scenario + R"(, "changes": [{"op": "verify"}]})")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, std::string("intfvlan: step 1: audit skipped while the inputs conflict: ") + row.text +
                       "\nintfvlan: audits passed at 0 steps, skipped at 1 while the inputs conflicted\n");
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  EXPECT_EQ(states[0]["conflicts"], (Json{{{"kind", row.kind}, {"vlan", row.vlan}, {"text", row.text}}}));
}

// Without an audit asked for, a conflict is only named.
TEST_P(ToolConflict, NamedInTextWithoutAudit) {
  ConflictCase const& row = GetParam();
  auto const r = runIntfvlan({"run", scenarioFile(std::string("{") + row.scenario + "}")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, std::string("Conflicts (no audit runs while one stands):\n  ") + row.text + "\n"))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolConflict, ::testing::ValuesIn(kConflicts),
                         [](auto const& row) { return std::string(row.param.name); });

// Near misses: inputs that contradict nothing, whose audits pass.
// A conflict that ends leaves a state the audits accept: the library heals
// what the conflict bent once the inputs agree again.
TEST(ToolConflict, AuditsPassOnceTheConflictEnds) {
  for (char const* scenario : {
           // A routed port held the primary VLAN when its SVI child was made.
           R"({"config": {"vlanConfig": {"10": {}, "11": {"vlanType": 1, "primaryVlan": 10}},
                          "switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 10}}},
               "changes": [{"op": "set", "path": "/config/switchIntfConfig/Ethernet1/switchportMode", "value": 0},
                           {"op": "verify"}]})",
           // A routed port held a secondary, then let it go.
           R"({"config": {"vlanConfig": {"10": {}, "11": {"vlanType": 1, "primaryVlan": 10}},
                          "switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 11}}},
               "changes": [{"op": "delete", "path": "/config/switchIntfConfig/Ethernet1"}, {"op": "verify"}]})",
           // Two primaries listed one secondary; one lets it go.
           R"({"config": {"vlanConfig": {"10": {}, "20": {}, "30": {"vlanType": 1, "primaryVlan": 10}}},
               "pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"30": 1}}, "20": {"secondaryVlan": {"30": 1}}}},
               "changes": [{"op": "delete", "path": "/pvlanLibState/primaryVlan/20/secondaryVlan/30"}, {"op": "verify"}]})",
           // A normal VLAN naming itself as primary and listing itself.
           R"({"config": {"vlanConfig": {"20": {"primaryVlan": 20}}},
               "pvlanLibState": {"primaryVlan": {"20": {"secondaryVlan": {"20": 2}}, "100": {"secondaryVlan": {"20": 0}}}},
               "changes": [{"op": "verify"}]})",
       }) {
    for (char const* flavour : {"single", "set"}) {
      auto const r = runIntfvlan({"run", "--flavour", flavour, "--format", "json", scenarioFile(scenario)});
      EXPECT_EQ(r.status, 0) << flavour << ": " << scenario << "\n" << r.err;
    }
  }
}

TEST(ToolConflict, NearMissesAuditClean) {
  for (char const* scenario : {
           // An internal interface takes no internal VLAN.
           R"("config": {"vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}},
                         "switchIntfConfig": {"Internal1": {"switchportMode": 5, "nativeVlan": 20}}})",
           // Not in routed-port mode.
           R"("config": {"vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}},
                         "switchIntfConfig": {"Ethernet1": {"switchportMode": 1, "nativeVlan": 20}}})",
           // A listed secondary without VLAN configuration.
           R"("config": {"vlanConfig": {"10": {}}}, "pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"20": 1}}}})",
           // A primary listing itself is no secondary of its own.
           R"("config": {"vlanConfig": {"10": {}}}, "pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"10": 1}}}})",
       }) {
    auto const r = runIntfvlan({"run", "--verify", "--format", "json",
                                scenarioFile(std::string("{") + scenario + R"(, "changes": [{"op": "verify"}]})")});
    EXPECT_EQ(r.status, 0) << scenario << "\n" << r.err;
    EXPECT_EQ(jsonLines(r.out).back()["conflicts"], Json::array()) << scenario;
  }
}

// The audit is skipped while the conflict stands and runs once it is gone.
TEST(ToolConflict, AuditResumesOnceResolved) {
  auto const r = runIntfvlan({"run", "--flavour", "single", "--trace", "IntfVlanId/9", scenarioFile(R"({
    "config": {"vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}},
               "switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 20}}},
    "changes": [{"op": "verify"}, {"op": "set", "path": "/config/switchIntfConfig/Ethernet1/nativeVlan", "value": 30},
                {"op": "verify"}]})")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(countLines(r.err, "intfvlan: step 1: audit skipped", ""), 1U) << r.err;
  EXPECT_EQ(countLines(r.err, "intfvlan: audits passed at 1 step, skipped at 1 while the inputs conflicted", ""), 1U)
      << r.err;
  EXPECT_EQ(countLines(r.err, "intfvlan:", ""), 2U) << r.err;
  EXPECT_EQ(countLines(r.err, "IntfVlanId/9 ", "ConfigSm::doVerify()"), 1U) << r.err;
}

// ---------------------------------------------------------------------------
// Teardown returns everything the roots wrote.

TEST(ToolTeardown, EveryVlanGoesHome) {
  auto const r = runIntfvlan({"run", "--teardown", "--verify", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 3U);
  EXPECT_FALSE(states[1].contains("teardown"));
  Json const& last = states[2];
  EXPECT_EQ(last["step"], 5);
  EXPECT_EQ(last["teardown"], true);
  for (auto const& [flavour, setsKey] : std::vector<std::pair<std::string, std::string>>{
           {"single", "internalVlanIdSet"}, {"set", "intfIdVlanIdSet"}}) {
    SCOPED_TRACE(flavour);
    EXPECT_EQ(last[flavour]["routedPortName"], Json::object());
    EXPECT_EQ(last[flavour + "Notes"]["waiting"], Json::array());
    EXPECT_EQ(last[flavour + "Notes"]["secondaries"], Json::array());
    ASSERT_FALSE(last[flavour][setsKey].empty());
    for (auto const& [intf, vlans] : last[flavour][setsKey].items()) {
      Json const home = intf.starts_with("Vlan") ? Json{std::stoi(intf.substr(4))} : Json::array();
      EXPECT_EQ(vlans, home) << intf;
    }
  }
  EXPECT_EQ(last["single"]["internalVlanId"], Json::object());
  auto const text = runIntfvlan({"run", "--teardown"});
  EXPECT_TRUE(contains(text.out, "== after teardown ==\n")) << text.out;
}

// ---------------------------------------------------------------------------
// Trace goes to stderr, per facility and level, and leaves stdout alone.

TEST(ToolTrace, LevelsAndFacilitiesAsAsked) {
  auto const svi = runIntfvlan({"run", "--trace", "IntfVlanId/1"});
  ASSERT_EQ(svi.status, 0) << svi.err;
  auto const plain = runIntfvlan({"run"});
  EXPECT_EQ(svi.out, plain.out);
  auto traced = lines(svi.err);
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced.back() + "\n", kExampleAudits);
  traced.pop_back();
  for (auto const& line : traced) EXPECT_TRUE(line.starts_with("IntfVlanId/1 ")) << line;
  EXPECT_EQ(countLines(svi.err, "", "SviMappingStateSm(10) moving 11 from Vlan11 to Vlan10"), 1U) << svi.err;
  EXPECT_EQ(countLines(svi.err, "", "SviMappingStateSm(20) removing 22 from all tables"), 1U) << svi.err;

  auto const set = runIntfvlan({"run", "--trace", "IntfVlanIdSet/*"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(countLines(set.err, "IntfVlanId/", ""), 0U);
  EXPECT_GT(countLines(set.err, "IntfVlanIdSet/1 ", "moving"), 0U);
  EXPECT_GT(countLines(set.err, "IntfVlanIdSet/8 ", "ConfigSm::handleSwitchIntfConfig()"), 0U);
  EXPECT_EQ(countLines(set.err, "IntfVlanIdSet/9 ", "ConfigSm::doVerify()"), 1U);  // the example's verify
}

// ---------------------------------------------------------------------------
// The schema listing reads the type registry.

TEST(ToolSchema, ListsRegisteredTypes) {
  auto const r = runIntfvlan({"schema"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Bridging::Config")) << r.out;
  auto const unknown = runIntfvlan({"schema", "No::Such"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "intfvlan: error: no type named \"No::Such\" is registered (intfvlan schema lists them)\n");
}

TEST(ToolSchema, TableAttributesCarryTheirIds) {
  auto const r = runIntfvlan({"schema", "IntfVlanId::Table"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (auto const& [id, name] : std::vector<std::pair<int, std::string>>{{258, "routedPortName"},
                                                                         {259, "internalVlanId"},
                                                                         {260, "vlanIdToIntfId"},
                                                                         {261, "intfIdToVlanId"},
                                                                         {262, "intfIdToVlanIdSet"},
                                                                         {263, "internalVlanIdSet"}}) {
    EXPECT_TRUE(contains(r.out, "\n  " + std::to_string(id) + "  " + name + " ")) << id << " " << name << "\n" << r.out;
  }
}

}  // namespace
