// tests/tool/ToolTest.cpp - the intfvlan command, run as a process: its
// built-in example and the example scenarios against golden files, batches,
// the derived private-VLAN state, symbolic values, step counting, conflicts,
// teardown, trace, the command line, the schema listing, the manual page and
// completion. Bad input is ToolInputTest.cpp.
//
// Set INTFVLAN_UPDATE_GOLDEN=1 to rewrite the golden files from the command's
// output; review the difference by hand before keeping it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/ToolTestSupport.h"

namespace {

// ---------------------------------------------------------------------------
// The built-in example.

// The example's one verify step passes quietly: the summary of the audits
// is --verify's.
std::string const kExampleAudits = "";

// Without a file argument run takes the built-in example. Stdout is held against the golden file
// and stderr against kExampleAudits, so an added warning fails here even when the tables are
// right.
TEST(ToolExample, TextMatchesGolden) {
  auto const r = runIntfvlan({"run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kExampleAudits);
  expectGolden("example.txt", r.out);
}

// The same example in its JSON form, one state on each line. Text and JSON have a golden file
// each, so a change to one printer shows up on its own.
TEST(ToolExample, JsonMatchesGolden) {
  auto const r = runIntfvlan({"run", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kExampleAudits);
  expectGolden("example.jsonl", r.out);
}

// What `example` prints has to be a complete scenario. It is fed back once through stdin and once
// as a file, and both outputs must equal that of a run without a file.
TEST(ToolExample, PrintedScenarioRunsAsTheBuiltInOne) {
  auto const example = runIntfvlan({"example"});
  ASSERT_EQ(example.status, 0);
  // "-" as the file argument stands for stdin, and the second argument of runIntfvlan is the text
  // that the process reads there.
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
  // A step is the place in the list of changes of the last configuration change applied; shows and
  // verifies take up a place but do not become the step. The kStepCases below trace this.
  EXPECT_EQ(both[0]["step"], 1);
  EXPECT_EQ(both[1]["step"], 5);
  for (Json const& state : both) {
    // The keys are compared as an ordered list, so a key that moves fails the test just like one
    // that is missing or new.
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"step", "single", "singleNotes", "set", "setNotes", "conflicts"}));
    EXPECT_EQ(keysOf(state["single"]),
              (std::vector<std::string>{"routedPortName", "internalVlanId", "internalVlanIdSet"}));
    EXPECT_EQ(keysOf(state["set"]), (std::vector<std::string>{"routedPortName", "intfIdVlanIdSet"}));
    EXPECT_EQ(keysOf(state["singleNotes"]), (std::vector<std::string>{"waiting", "secondaries"}));
  }
  // With one flavour chosen, the other's tables and notes must be left out altogether rather than
  // printed empty, while step and conflicts stay.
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

// Builds the same three changes either as one batch or as separate entries, so that a difference
// between the two runs can come only from the batching. Ethernet1 holds VLAN 100 from the start in
// both.
std::string burstScenario(bool batched) {
  std::string const changes = batched ? R"([{"op": "batch", "changes": )" + kBurst + "}]" : kBurst;
  return R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 100}}}, "changes": )" +
         changes + "}";
}

// In a batch the roots hear the burst once, as a whole-collection change,
// and never meet the port that came and went inside it.
TEST(ToolBatch, CoalescesIntoOneSweep) {
  // Both runs get identical options. Level 8 is the one on which the handlers counted below are
  // traced.
  std::vector<std::string> const args{"--verify", "--format", "json", "--trace", "IntfVlanId/8;IntfVlanIdSet/8"};
  // The scenario file goes straight after the subcommand and the shared options follow it, so the
  // two calls differ in the file alone.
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
    // One by one, only the initial sweep goes over the whole collection. Each later change reaches
    // the machine of its own port, which is why Ethernet7 turns up in this trace and not in the
    // batched one.
    EXPECT_EQ(countLines(oneByOne.err, facility, "ConfigSm::handleSwitchIntfConfig()"), 1U) << facility;
    EXPECT_GT(countLines(oneByOne.err, facility, "SwitchIntfConfigSm( Ethernet7 )"), 0U) << facility;
  }
  auto const b = jsonLines(batched.out).back();
  auto const o = jsonLines(oneByOne.out).back();
  // The final grants are the same either way. VLAN 400 is missing because Ethernet7, which wanted
  // it, is deleted before the end in both runs.
  Json const grants{{"100", "Ethernet1"}, {"500", "Ethernet8"}};
  EXPECT_EQ(b["single"]["routedPortName"], grants);
  EXPECT_EQ(b["set"]["routedPortName"], grants);
  EXPECT_EQ(o["single"]["routedPortName"], grants);
  // The set table keeps a key for a port it has met, even after the port is deleted. The key is
  // thus a second witness, beside the trace, of whether Ethernet7 was ever seen.
  EXPECT_FALSE(b["set"]["intfIdVlanIdSet"].contains("Ethernet7"));
  EXPECT_TRUE(o["set"]["intfIdVlanIdSet"].contains("Ethernet7"));
}

// An entry that a set creates reaches the roots whole: a routed port never
// wants the default native VLAN 1 on its way to its own.
TEST(ToolBatch, CreatedEntryArrivesWhole) {
  auto const r = runIntfvlan({"run", scenarioFile(burstScenario(false)), "--trace", "IntfVlanId/8;IntfVlanIdSet/8"});
  ASSERT_EQ(r.status, 0) << r.err;
  // This count guards the next one: it shows that the message is traced and spelled as expected,
  // so that zero lines for VLAN 1 mean the request was not made and not that the wording changed.
  EXPECT_GT(countLines(r.err, "IntfVlanId/8 ", "doSetDesiredInternalVlanId( 500 )"), 0U);
  EXPECT_EQ(countLines(r.err, "", "doSetDesiredInternalVlanId( 1 )"), 0U);
}

// ---------------------------------------------------------------------------
// The derived private-VLAN state follows the VLAN configuration. The audits
// after every step fail if a secondary joined its new primary's list before
// leaving the old one's (it would sit in two sets).

TEST(ToolDerivedPvlanState, FollowsEveryChange) {
  // Secondaries 30 and 31 both start under primary 10. Then 30 moves to 20, 31 becomes a normal
  // VLAN, and 30 is deleted, with a show after each of the first two.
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
  // Two shows and the final state. states[0] follows the move of 30, states[1] the change of 31,
  // and states[2] the deletion.
  ASSERT_EQ(states.size(), 3U);
  for (char const* flavour : {"single", "set"}) {
    // The flavours name their table of VLAN sets differently, so the key is picked here and the
    // checks below are written once for both.
    std::string const sets = std::string(flavour) == "single" ? "internalVlanIdSet" : "intfIdVlanIdSet";
    std::string const notes = std::string(flavour) + "Notes";
    SCOPED_TRACE(flavour);
    // An interface's set holds its own VLAN and the secondaries routed through it. After the move,
    // Vlan10 keeps 10 and 31 while 30 has joined 20 under Vlan20.
    EXPECT_EQ(states[0][flavour][sets]["Vlan10"], (Json{10, 31}));
    EXPECT_EQ(states[0][flavour][sets]["Vlan20"], (Json{20, 30}));
    EXPECT_EQ(states[0][notes]["secondaries"],
              (Json{{{"vlan", 30}, {"primary", 20}, {"routed", "primaryInterface"}, {"intf", "Vlan20"}},
                    {{"vlan", 31}, {"primary", 10}, {"routed", "primaryInterface"}, {"intf", "Vlan10"}}}));
    // Once 31 is a normal VLAN it returns to its own interface, Vlan31, and Vlan10 is left with
    // nothing but its own VLAN.
    EXPECT_EQ(states[1][flavour][sets]["Vlan31"], (Json{31}));
    EXPECT_EQ(states[1][flavour][sets]["Vlan10"], (Json{10}));
    EXPECT_EQ(states[1][notes]["secondaries"].size(), 1U);
    EXPECT_EQ(states[2][flavour][sets]["Vlan20"], (Json{20}));
    // Compared with an empty array on purpose: a missing key would read as null and fail.
    EXPECT_EQ(states[2][notes]["secondaries"], Json::array());
  }
}

// Where each secondary is routed, as the roots decided: the mapping's list
// picks the layer-3 ones; a primary that is itself a secondary (40) cannot
// have secondaries, so 41 stays home.
TEST(ToolDerivedPvlanState, SecondaryRoutesFollowTheMapping) {
  // Primary 10 has defaultSviMapping false and lists only 11, so 11 is routed through Vlan10 and
  // 12 stays on layer 2. VLAN 40 names primary 50, which has no configuration here, and remains at
  // Vlan40.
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
  // The entries come in VLAN order. The one for 12 has no intf member, since a VLAN on layer 2
  // only is routed through no interface, and an extra key would make the comparison fail.
  EXPECT_EQ(states[0]["singleNotes"]["secondaries"],
            (Json{{{"vlan", 11}, {"primary", 10}, {"routed", "primaryInterface"}, {"intf", "Vlan10"}},
                  {{"vlan", 12}, {"primary", 10}, {"routed", "layer2Only"}},
                  {{"vlan", 40}, {"primary", 50}, {"routed", "home"}, {"intf", "Vlan40"}},
                  {{"vlan", 41}, {"primary", 40}, {"routed", "home"}, {"intf", "Vlan41"}}}));
  // The table has to agree with the note: "home" for 41 means that Vlan41 holds it and not Vlan40,
  // the interface of the primary it names.
  EXPECT_EQ(states[0]["single"]["internalVlanIdSet"]["Vlan41"], (Json{41}));
}

// ---------------------------------------------------------------------------
// Conflicts: named in the output, no audit while one stands, exit 3.

struct ConflictCase {
  // Used as the suffix of the test's name and as what PrintTo writes, so it may hold only letters,
  // digits and underscores.
  char const* name;
  char const* scenario;  // without "changes"
  // The conflict's tag in the JSON output. Several rows share one tag and are told apart by `vlan`
  // and `text`.
  char const* kind;
  std::uint16_t vlan;
  // The full sentence. It must be the same in the JSON state, in the text output and in the
  // message about the skipped audit.
  char const* text;
};

// Each row must produce exactly one conflict, because the JSON test compares the whole list with
// one entry. The scenarios have no outer braces, which lets a test append its own changes. Rows
// with pvlanLibState state the private-VLAN lists outright, so the lists can contradict
// vlanConfig.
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

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as ConflictCase. Without it a failing row would be printed as raw bytes.
void PrintTo(ConflictCase const& row, std::ostream* os) { *os << row.name; }

// Carries the rows for the two TEST_P bodies below: one asks for an audit, the other does not.
class ToolConflict : public ::testing::TestWithParam<ConflictCase> {};

// The only change is a verify, so step 1 is the audit itself and the conflict already stands in
// the initial configuration. The audit must be skipped with the reason on stderr, and the state
// must still be printed.
TEST_P(ToolConflict, NamedAndVerifySkipped) {
  ConflictCase const& row = GetParam();
  auto const r = runIntfvlan(
      {"run", "--format", "json", scenarioFile(std::string("{") + row.scenario + R"(, "changes": [{"op": "verify"}]})")});
  // Status 3 tells an audit that could not run apart from bad input, which ends with 2. Scripts
  // can therefore tell the two by the status alone.
  EXPECT_EQ(r.status, 3);
  // All of stderr is compared: first the skipped step with its reason, then the summary with 0
  // passed and 1 skipped. A second conflict in the row would show up here.
  EXPECT_EQ(r.err, std::string("intfvlan: step 1: audit skipped while the inputs conflict: ") + row.text +
                       "\nintfvlan: audits passed at 0 steps, skipped at 1 while the inputs conflicted\n");
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  // The inner braces make one object of three members and the outer ones an array around it, so
  // exactly one conflict is allowed.
  EXPECT_EQ(states[0]["conflicts"], (Json{{{"kind", row.kind}, {"vlan", row.vlan}, {"text", row.text}}}));
}

// Without an audit asked for, a conflict is only named.
TEST_P(ToolConflict, NamedInTextWithoutAudit) {
  ConflictCase const& row = GetParam();
  auto const r = runIntfvlan({"run", scenarioFile(std::string("{") + row.scenario + "}")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The heading and the sentence are searched for as one piece, so the row's conflict has to be
  // the first one under the heading.
  EXPECT_TRUE(contains(r.out, std::string("Conflicts (no audit runs while one stands):\n  ") + row.text + "\n"))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolConflict, ::testing::ValuesIn(kConflicts),
                         [](auto const& row) { return std::string(row.param.name); });

// Near misses: inputs that contradict nothing, whose audits pass.
// A conflict that ends leaves a state the audits accept: the library heals
// what the conflict bent once the inputs agree again.
TEST(ToolConflict, AuditsPassOnceTheConflictEnds) {
  // Whole scenarios, each ending in a verify. In the first three a change removes one side of the
  // contradiction before the audit; in the last the inputs look odd but the audit must run
  // straight away.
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
    // Each flavour runs on its own, so a failure says which one was left in a state that its audit
    // refuses.
    for (char const* flavour : {"single", "set"}) {
      auto const r = runIntfvlan({"run", "--flavour", flavour, "--format", "json", scenarioFile(scenario)});
      // Status 0 rules out both a failed audit and a skipped one, since an audit skipped over a
      // conflict would end with 3.
      EXPECT_EQ(r.status, 0) << flavour << ": " << scenario << "\n" << r.err;
    }
  }
}

// Each input lies one step away from a conflict. VLAN 20 is a secondary and a native VLAN, for
// instance, but the port is Internal1 or is in mode 1, so nothing clashes. A check that is too
// eager fails here.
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
    // The scenarios are fragments like those in kConflicts, closed here with a verify. Together
    // with --verify that would give status 3 if a conflict were reported wrongly.
    auto const r = runIntfvlan({"run", "--verify", "--format", "json",
                                scenarioFile(std::string("{") + scenario + R"(, "changes": [{"op": "verify"}]})")});
    EXPECT_EQ(r.status, 0) << scenario << "\n" << r.err;
    EXPECT_EQ(jsonLines(r.out).back()["conflicts"], Json::array()) << scenario;
  }
}

// The audit is skipped while the conflict stands and runs once it is gone.
TEST(ToolConflict, AuditResumesOnceResolved) {
  // Step 1 asks for an audit while VLAN 20 is both a secondary and the native VLAN of Ethernet1.
  // Step 2 moves the port to VLAN 30, and step 3 asks again. Level 9 traces the audit's own entry.
  auto const r = runIntfvlan({"run", "--flavour", "single", "--trace", "IntfVlanId/9", scenarioFile(R"({
    "config": {"vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}},
               "switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 20}}},
    "changes": [{"op": "verify"}, {"op": "set", "path": "/config/switchIntfConfig/Ethernet1/nativeVlan", "value": 30},
                {"op": "verify"}]})")});
  // The audit that passes later does not undo the skipped one: a single skip is enough for status
  // 3.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(countLines(r.err, "intfvlan: step 1: audit skipped", ""), 1U) << r.err;
  EXPECT_EQ(countLines(r.err, "intfvlan: audits passed at 1 step, skipped at 1 while the inputs conflicted", ""), 1U)
      << r.err;
  // The trace shares stderr, so the command's own lines are counted by their prefix. Two means the
  // skip and the summary and nothing else.
  EXPECT_EQ(countLines(r.err, "intfvlan:", ""), 2U) << r.err;
  // The audit's code was entered once, so step 1 was really skipped and not merely reported so.
  EXPECT_EQ(countLines(r.err, "IntfVlanId/9 ", "ConfigSm::doVerify()"), 1U) << r.err;
}

// ---------------------------------------------------------------------------
// Teardown returns everything the roots wrote.

TEST(ToolTeardown, EveryVlanGoesHome) {
  auto const r = runIntfvlan({"run", "--teardown", "--verify", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  // The example prints two states by itself and teardown adds a third.
  ASSERT_EQ(states.size(), 3U);
  EXPECT_FALSE(states[1].contains("teardown"));
  Json const& last = states[2];
  // Teardown keeps the step of the last change, 5, and is marked by its own member instead, so a
  // reader of the JSON must look at `teardown` to tell the last two states apart.
  EXPECT_EQ(last["step"], 5);
  EXPECT_EQ(last["teardown"], true);
  for (auto const& [flavour, setsKey] : std::vector<std::pair<std::string, std::string>>{
           {"single", "internalVlanIdSet"}, {"set", "intfIdVlanIdSet"}}) {
    SCOPED_TRACE(flavour);
    EXPECT_EQ(last[flavour]["routedPortName"], Json::object());
    EXPECT_EQ(last[flavour + "Notes"]["waiting"], Json::array());
    EXPECT_EQ(last[flavour + "Notes"]["secondaries"], Json::array());
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(last[flavour][setsKey].empty());
    for (auto const& [intf, vlans] : last[flavour][setsKey].items()) {
      // A VLAN interface must end with just its own VLAN, so "Vlan10" gives [10] from the digits
      // after the fourth character. Other interfaces must end with an empty set, but their keys
      // may remain.
      Json const home = intf.starts_with("Vlan") ? Json{std::stoi(intf.substr(4))} : Json::array();
      EXPECT_EQ(vlans, home) << intf;
    }
  }
  // Checked outside the loop because only the single flavour has this table.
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
  // Tracing must not disturb the result: stdout is the same, byte for byte, as in a run without
  // --trace.
  EXPECT_EQ(svi.out, plain.out);
  auto traced = lines(svi.err);
  ASSERT_FALSE(traced.empty());
  // The prefix includes the slash, the level and a blank, so lines of IntfVlanIdSet or of another
  // level would fail the check.
  for (auto const& line : traced) EXPECT_TRUE(line.starts_with("IntfVlanId/1 ")) << line;
  // Level 1 tells of the moves themselves. In the example 11 goes from its own interface to that
  // of its primary 10, and 22 is taken out of all tables under primary 20.
  EXPECT_EQ(countLines(svi.err, "", "SviMappingStateSm(10) moving 11 from Vlan11 to Vlan10"), 1U) << svi.err;
  EXPECT_EQ(countLines(svi.err, "", "SviMappingStateSm(20) removing 22 from all tables"), 1U) << svi.err;

  auto const set = runIntfvlan({"run", "--trace", "IntfVlanIdSet/*"});
  ASSERT_EQ(set.status, 0) << set.err;
  // The slash matters here: "IntfVlanId/" does not match lines that start with "IntfVlanIdSet/",
  // so this really counts the facility that was not asked for.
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
  // An unknown type is bad input like any other: status 2 and one line, which also says where the
  // valid names are listed.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "intfvlan: error: no type named \"No::Such\" is registered (intfvlan schema lists them)\n");
}

// The inputs a scenario writes, with their keys, values and defaults; then
// the types in name order.
TEST(ToolSchema, ListsTheScenarioInputsThenSortedTypes) {
  auto const r = runIntfvlan({"schema"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The parts include the blanks between columns, so they pin the layout of the tables as well as
  // the words. A longer entry that widens a column changes them.
  for (char const* part : {"/config/switchIntfConfig/<interface>", "/config/vlanConfig/<VLAN 1..4094>",
                           "/config/sviMapping/<VLAN 1..4094>", "/pvlanLibState/primaryVlan/<VLAN 1..4094>",
                           "switchportMode  access or 0, trunk or 1, routed or 5  access\n",
                           "vlanType     normal or 0, isolated or 1, community or 2  normal\n",
                           "nativeVlan      VLAN 1..4094                          1\n"}) {
    EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
  }
  // Only the part from the heading of the type list on is read. If the heading is missing, substr
  // throws and the test fails instead of reading the input tables as types.
  auto const all = lines(r.out.substr(r.out.find("Registered types")));
  std::vector<std::string> types;
  // The first two lines, the heading and the one after it, are skipped. A type line starts with
  // two blanks, so the search for the end of the name starts at position 2. The indent stays in
  // every string and does not affect their order.
  for (std::size_t i = 2; i < all.size(); ++i) types.push_back(all[i].substr(0, all[i].find(' ', 2)));
  // Shows that the parsing above found names at all, since an empty list would count as sorted.
  EXPECT_GT(types.size(), 10U);
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end())) << r.out;
  auto const table = runIntfvlan({"schema", "IntfVlanId::Table"});
  EXPECT_TRUE(contains(table.out, "flags: the set bits of the attribute's two flag words, word 0 / word 1.")) << table.out;
}

// The ids are part of what the listing promises, so inserting an attribute ahead of these six or
// reordering them shows up here.
TEST(ToolSchema, TableAttributesCarryTheirIds) {
  auto const r = runIntfvlan({"schema", "IntfVlanId::Table"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (auto const& [id, name] : std::vector<std::pair<int, std::string>>{{258, "routedPortName"},
                                                                         {259, "internalVlanId"},
                                                                         {260, "vlanIdToIntfId"},
                                                                         {261, "intfIdToVlanId"},
                                                                         {262, "intfIdToVlanIdSet"},
                                                                         {263, "internalVlanIdSet"}}) {
    // The line break and indent in front and the blank behind fix the match to a whole entry.
    // Without the last blank, internalVlanId would also be found in internalVlanIdSet.
    EXPECT_TRUE(contains(r.out, "\n  " + std::to_string(id) + "  " + name + " ")) << id << " " << name << "\n" << r.out;
  }
}

// ---------------------------------------------------------------------------
// The example scenarios: each file under examples/scenarios/ runs under
// --verify as its golden file says (stdout, stderr and exit status), and its
// JSON form is one state per line.

std::string const kScenarioDir = std::string(INTFVLAN_SOURCE_DIR) + "/examples/scenarios";

// The scenarios are found by listing the directory, so a new file is tested without being named
// here. The order of directory_iterator is unspecified; sorting makes the runs and their failures
// come in the same order everywhere.
std::vector<std::filesystem::path> exampleScenarios() {
  std::vector<std::filesystem::path> files;
  for (auto const& e : std::filesystem::directory_iterator(kScenarioDir)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ToolExampleScenarios, EachRunsAsItsGoldenFileSays) {
  auto const files = exampleScenarios();
  // A wrong or empty directory must fail, for the loop would otherwise have nothing to check.
  ASSERT_FALSE(files.empty()) << kScenarioDir;
  for (auto const& file : files) {
    SCOPED_TRACE(file.string());
    auto const r = runIntfvlan({"run", file.string(), "--verify"});
    // The golden file is named after the scenario, so handover.json goes with
    // scenarios/handover.txt. Stdout, stderr and the exit status are joined into one text, which
    // lets a scenario record an expected status other than 0.
    expectGolden("scenarios/" + file.stem().string() + ".txt",
                 r.out + "-- stderr\n" + r.err + "-- exit status " + std::to_string(r.status) + "\n");
    auto const json = runIntfvlan({"run", file.string(), "--format", "json"});
    // This run has no --verify, so it must end with 0 whatever status the golden file records for
    // the audited run.
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_FALSE(jsonLines(json.out).empty());
  }
}

// A golden file whose scenario was renamed or removed would hide nothing.
TEST(ToolExampleScenarios, EveryGoldenFileHasItsScenario) {
  // The reverse of the test above, matching by the name without its extension. Together they keep
  // the golden files and the scenarios paired one to one.
  for (auto const& e : std::filesystem::directory_iterator(std::string(INTFVLAN_GOLDEN_DIR) + "/scenarios")) {
    EXPECT_TRUE(std::filesystem::exists(kScenarioDir + "/" + e.path().stem().string() + ".json")) << e.path();
  }
}

// ---------------------------------------------------------------------------
// Enumerated fields take the platform's names or their numbers, and nothing
// else.

struct EnumCase {
  char const* field;  // switchportMode or vlanType
  char const* value;  // as written in the file
  char const* same;   // the number it stands for; nullptr when refused
};

// The values are JSON text, so the quotes are part of them. Refused are numbers outside the list
// such as 7, 3 and -1, a wrong case as in "Routed", a number written as a string, and a boolean.
std::vector<EnumCase> const kEnumCases = {
    {"switchportMode", R"("routed")", "5"},      {"switchportMode", R"("access")", "0"},
    {"switchportMode", R"("trunk")", "1"},       {"switchportMode", "7", nullptr},
    {"switchportMode", R"("Routed")", nullptr},  {"switchportMode", R"("5")", nullptr},
    {"switchportMode", "true", nullptr},         {"vlanType", R"("isolated")", "1"},
    {"vlanType", R"("community")", "2"},         {"vlanType", R"("normal")", "0"},
    {"vlanType", "3", nullptr},                  {"vlanType", R"("primary")", nullptr},
    {"vlanType", "-1", nullptr},
};

// Writes the value in two places, once in the initial configuration and once in a change, so both
// ways of reading a field are covered by one run.
std::string enumScenario(std::string const& field, std::string const& value) {
  if (field == "switchportMode") {
    return R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": )" + value +
           R"(, "nativeVlan": 100}}}, "changes": [{"op": "set", "path": "/config/switchIntfConfig/Ethernet2",
              "value": {"switchportMode": )" + value + R"(, "nativeVlan": 200}}]})";
  }
  // VLAN 12 is first created without a type and then has vlanType set by itself, so here the value
  // is also read as a lone field and not only as a member of an entry.
  return R"({"config": {"vlanConfig": {"10": {}, "11": {"vlanType": )" + value +
         R"(, "primaryVlan": 10}}}, "changes": [{"op": "set", "path": "/config/vlanConfig/12", "value": {"primaryVlan": 10}},
            {"op": "set", "path": "/config/vlanConfig/12/vlanType", "value": )" + value + "}]}";
}

TEST(ToolSymbolicValues, NamesStandForTheirNumbersAndOthersAreRefused) {
  for (EnumCase const& row : kEnumCases) {
    SCOPED_TRACE(std::string(row.field) + " " + row.value);
    auto const r = runIntfvlan({"run", "--verify", "--format", "json", scenarioFile(enumScenario(row.field, row.value))});
    if (row.same) {
      // The accepted spelling is judged by its effect: the run with the number must print the same
      // output. The check that the output is not empty keeps two silent runs from passing as
      // equal.
      auto const byNumber = runIntfvlan({"run", "--verify", "--format", "json",
                                         scenarioFile(enumScenario(row.field, row.same))});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, byNumber.out);
      EXPECT_FALSE(r.out.empty());
      continue;
    }
    std::string const list = std::string(row.field) == "switchportMode"
                                 ? "must be a switchport mode (access or 0, trunk or 1, routed or 5), not "
                                 : "must be a VLAN type (normal or 0, isolated or 1, community or 2), not ";
    // The bad value stands in the configuration and in a change. The error must point at the
    // configuration, that is at Ethernet1 or VLAN 11, and not at Ethernet2 or VLAN 12.
    std::string const pointer = std::string(row.field) == "switchportMode"
                                    ? "/config/switchIntfConfig/Ethernet1/switchportMode"
                                    : "/config/vlanConfig/11/vlanType";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, ": " + pointer + ": " + list)) << r.err;
    // One line although the value is wrong in two places, so reading stops at the first fault.
    EXPECT_EQ(lines(r.err).size(), 1U) << r.err;
  }
}

// The text tables print the names: the routed mode took effect, and the
// secondaries show their types.
TEST(ToolSymbolicValues, TextPrintsTheNames) {
  auto const r = runIntfvlan({"run", scenarioFile(enumScenario("vlanType", R"("community")"))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "VLAN 11, community secondary of 10:  routed through Vlan10\n")) << r.out;
  // The type is given as the number 2 here and must still be printed as "community", so the names
  // come from the value and do not echo the input.
  auto const conflict = runIntfvlan({"run", scenarioFile(R"({"config": {"vlanConfig": {"30": {"vlanType": 2}}}})")});
  EXPECT_TRUE(contains(conflict.out, "VLAN 30 has private-VLAN type community but no primary VLAN")) << conflict.out;
}

// Comments, for the reader of a file, change nothing; only text is a comment.
TEST(ToolComments, IgnoredWhenTextRefusedOtherwise) {
  std::string const plain = R"({"changes": [{"op": "delete", "path": "/config/vlanConfig/10"}]})";
  // Comments stand at the top level and inside a change, once as an array of strings and once as a
  // plain string. These are the two accepted forms.
  std::string const commented = R"({"comment": ["two", "lines"],
    "changes": [{"op": "delete", "path": "/config/vlanConfig/10", "comment": "one line"}]})";
  EXPECT_EQ(runIntfvlan({"run", scenarioFile(commented)}).out, runIntfvlan({"run", scenarioFile(plain)}).out);
  // Each pair is a faulty comment and the place the error must name. In ["a", 2] a single wrong
  // element spoils the whole comment, and the error names the comment, not the element.
  for (auto const& [text, pointer] : std::vector<std::pair<std::string, std::string>>{
           {R"({"comment": 1})", "/comment"},
           {R"({"comment": ["a", 2]})", "/comment"},
           {R"({"changes": [{"op": "show", "comment": {}}]})", "/changes/0/comment"}}) {
    auto const r = runIntfvlan({"run", scenarioFile(text)});
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_TRUE(contains(r.err, ": " + pointer + ": must be a string or an array of strings, not ")) << r.err;
  }
}

// ---------------------------------------------------------------------------
// Printed states count configuration changes; the last print is not
// repeated when a show printed the final state already.

struct StepCase {
  char const* name;
  // The JSON array of changes, applied to a configuration that has VLANs 10 and 11.
  char const* changes;
  std::vector<std::string> headers;  // the text headers, in order
  std::vector<int> jsonSteps;        // the JSON states' "step"
};

// Text and JSON count differently. In ShowAndVerifyLast the batch is the second configuration
// change, hence "2 of 2", but the fourth entry of the list, hence step 4. Its last show already
// prints the final state, so two states are expected and not three.
std::vector<StepCase> const kStepCases = {
    {"NoChanges", "[]", {"== initial configuration =="}, {0}},
    {"ShowFirst", R"([{"op": "show"}, {"op": "delete", "path": "/config/vlanConfig/10"}])",
     {"== initial configuration ==", "== after change 1 of 1 =="}, {0, 2}},
    {"ShowAndVerifyLast",
     R"([{"op": "delete", "path": "/config/vlanConfig/10"}, {"op": "show"}, {"op": "verify"},
         {"op": "batch", "changes": [{"op": "delete", "path": "/config/vlanConfig/11"}]}, {"op": "show"}, {"op": "verify"}])",
     {"== after change 1 of 2 ==", "== after change 2 of 2 =="}, {1, 4}},
    {"ChangeAfterLastShow",
     R"([{"op": "show"}, {"op": "verify"}, {"op": "delete", "path": "/config/vlanConfig/10"}])",
     {"== initial configuration ==", "== after change 1 of 1 =="}, {0, 3}},
};

// Runs each row in both formats. The headers show how many states were printed and how changes are
// counted, and the steps show the same states by their place in the list.
TEST(ToolSteps, CountChangesAndPrintTheFinalStateOnce) {
  for (StepCase const& row : kStepCases) {
    SCOPED_TRACE(row.name);
    std::string const scenario =
        scenarioFile(std::string(R"({"config": {"vlanConfig": {"10": {}, "11": {}}}, "changes": )") + row.changes + "}");
    auto const text = runIntfvlan({"run", scenario});
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> headers;
    for (auto const& line : lines(text.out)) {
      // Only header lines are kept, so the contents of the tables do not matter to this test.
      if (line.starts_with("== ")) headers.push_back(line);
    }
    EXPECT_EQ(headers, row.headers);
    std::vector<int> steps;
    for (Json const& state : jsonLines(runIntfvlan({"run", scenario, "--format", "json"}).out)) {
      steps.push_back(state["step"].get<int>());
    }
    EXPECT_EQ(steps, row.jsonSteps);
  }
  // Teardown prints once more after a final show.
  auto const torn = runIntfvlan({"run", "--teardown", scenarioFile(R"({"changes": [{"op": "show"}]})")});
  // The show prints the initial configuration, and teardown adds its own state. The final state is
  // not printed a second time in between, which would make three.
  EXPECT_EQ(countLines(torn.out, "== ", ""), 2U) << torn.out;
  EXPECT_TRUE(contains(torn.out, "== after teardown ==\n")) << torn.out;
}

// ---------------------------------------------------------------------------
// --verify says that the audits ran.

TEST(ToolVerify, SummaryLineSaysWhereAuditsPassed) {
  // Ethernet1 is routed from the start, moves to native VLAN 20, and is then deleted. The audits
  // therefore cover a grant, a move and a release.
  std::string const scenario = scenarioFile(R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": "routed"}}},
    "changes": [{"op": "set", "path": "/config/switchIntfConfig/Ethernet1/nativeVlan", "value": 20},
                {"op": "delete", "path": "/config/switchIntfConfig/Ethernet1"}]})");
  auto const verified = runIntfvlan({"run", scenario, "--verify", "--format", "json"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  // After the initial sweep and after each of the two changes.
  EXPECT_EQ(verified.err, "intfvlan: audits passed at 3 steps\n");
  // The same scenario without --verify: the summary belongs to that option, so none may appear.
  auto const silent = runIntfvlan({"run", scenario});
  EXPECT_EQ(silent.status, 0);
  EXPECT_EQ(silent.err, "");
}

// ---------------------------------------------------------------------------
// Trace settings: the syntax, and only facilities and levels that exist, on
// --trace and in ZEL_TRACE alike.

TEST(ToolTrace, RefusedSettingsNameTheFaultAndTheChoices) {
  // The settings cover an unknown facility, a wrong case, levels that do not exist, a level that
  // is no number, a missing level, a missing facility, and a good part followed by a bad one. One
  // bad part is enough to refuse the whole setting.
  for (char const* setting : {"Foo/1", "intfvlanid/1", "IntfVlanId/3", "IntfVlanId/1,31", "IntfVlanIdSet/0",
                              "IntfVlanId/x", "IntfVlanId/", "/1", "IntfVlanId/1;Bar"}) {
    SCOPED_TRACE(setting);
    auto const option = runIntfvlan({"run", "--trace", setting});
    EXPECT_EQ(option.status, 2);
    EXPECT_EQ(option.out, "");
    EXPECT_TRUE(option.err.starts_with("intfvlan: error: --trace: ")) << option.err;
    // The choices close the line, so the message alone is enough to correct the setting.
    EXPECT_TRUE(contains(option.err, "(facilities: IntfVlanId, IntfVlanIdSet; levels: 1, 7, 8, 9, or * for all)\n"))
        << option.err;
    EXPECT_EQ(lines(option.err).size(), 1U) << option.err;

    // Every subcommand that runs the library refuses it.
    std::string const example = scenarioFile(runIntfvlan({"example"}).out);
    // diff needs two files, so the example is written out and compared with itself; explain gets a
    // VLAN. The commands are complete apart from the setting in the environment.
    for (std::vector<std::string> const& args : std::vector<std::vector<std::string>>{
             {"run"}, {"explain", "--vlan", "10"}, {"diff", example, example}}) {
      SCOPED_TRACE(args.front());
      auto const env = runIntfvlanWithEnv(args, {std::string("ZEL_TRACE=") + setting});
      EXPECT_EQ(env.status, 2);
      EXPECT_EQ(env.out, "");
      // One line, the command's: the library does not warn of it too.
      EXPECT_EQ(lines(env.err).size(), 1U) << env.err;
      // The prefix names ZEL_TRACE and not --trace, so the user learns which of the two sources to
      // correct.
      EXPECT_TRUE(env.err.starts_with("intfvlan: error: ZEL_TRACE: ")) << env.err;
    }
  }
  // Neither the library's warning nor the command's error echoes a control byte.
  for (char const* setting : {"Foo\x1b[31m/1", "IntfVlanId/\x1b[31m"}) {
    auto const option = runIntfvlan({"run", "--trace", setting});
    EXPECT_EQ(option.status, 2);
    EXPECT_TRUE(contains(option.err, "\\x1b[31m")) << option.err;
    EXPECT_FALSE(contains(option.err, "\x1b")) << option.err;
    auto const env = runIntfvlanWithEnv({"run"}, {std::string("ZEL_TRACE=") + setting});
    EXPECT_EQ(env.status, 2);
    EXPECT_TRUE(contains(env.err, "\\x1b[31m")) << env.err;
    EXPECT_FALSE(contains(env.err, "\x1b")) << env.err;
  }
}

// A bare facility means every level; ZEL_TRACE and --trace add up.
TEST(ToolTrace, BareFacilityAndEnvironmentCombine) {
  auto const bare = runIntfvlan({"run", "--flavour", "single", "--trace", "IntfVlanId"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  // These are the four levels that the refusal message lists. Each must have at least one line, so
  // the example has to exercise them all.
  for (char const* level : {"IntfVlanId/1 ", "IntfVlanId/7 ", "IntfVlanId/8 ", "IntfVlanId/9 "}) {
    EXPECT_GT(countLines(bare.err, level, ""), 0U) << level;
  }
  // Each source names a different facility. If one replaced the other instead of adding to it, one
  // of the first two counts would be zero.
  auto const both = runIntfvlanWithEnv({"run", "--trace", "IntfVlanIdSet/1"}, {"ZEL_TRACE=IntfVlanId/1"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_GT(countLines(both.err, "IntfVlanId/1 ", ""), 0U) << both.err;
  EXPECT_GT(countLines(both.err, "IntfVlanIdSet/1 ", ""), 0U) << both.err;
  // Adding up must not widen either setting: level 8 was asked for by neither.
  EXPECT_EQ(countLines(both.err, "IntfVlanId/8 ", ""), 0U);
}

// ---------------------------------------------------------------------------
// The command line as a newcomer meets it.

TEST(ToolCommandLine, VersionComesFromTheProject) {
  for (char const* flag : {"--version", "-V"}) {
    auto const r = runIntfvlan({flag});
    EXPECT_EQ(r.status, 0) << flag;
    // The expected version is the macro that the build passes in, so the test needs no edit when
    // the version changes.
    EXPECT_EQ(r.out, std::string("intfvlan ") + INTFVLAN_VERSION + "\n") << flag;
  }
}

TEST(ToolCommandLine, HelpAndUnknownSubcommandsListTheSubcommands) {
  auto const help = runIntfvlan({"help"});
  EXPECT_EQ(help.status, 0);
  for (char const* sub : {"run", "example", "schema", "help"}) {
    // The line break with its indent and the blank behind the name tie the match to an entry of
    // the list, so the word "run" elsewhere in the help does not count.
    EXPECT_TRUE(contains(help.out, std::string("\n  ") + sub + " ")) << sub << "\n" << help.out;
  }
  auto const helpRun = runIntfvlan({"help", "run"});
  EXPECT_EQ(helpRun.status, 0);
  // Both ways of asking for a subcommand's help must give the same text, which lets the other
  // tests read either one.
  EXPECT_EQ(helpRun.out, runIntfvlan({"run", "--help"}).out);

  // The ending shared by the errors below. It names the subcommands in a fixed order, so a new
  // subcommand has to be added here.
  std::string const list = "(subcommands: run, explain, diff, example, schema, help; intfvlan --help describes them)\n";
  auto const none = runIntfvlan({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "intfvlan: error: a subcommand is required " + list);
  // The unknown subcommand is what gets reported, not the option after it, which could not be
  // judged without knowing the subcommand.
  auto const walk = runIntfvlan({"walk", "--fast"});
  EXPECT_EQ(walk.status, 2);
  EXPECT_EQ(walk.out, "");
  EXPECT_EQ(walk.err, "intfvlan: error: unknown subcommand \"walk\" " + list);
  // The error echoes what was typed, so the escape byte must come back spelled out as \x1b and not
  // raw.
  auto const escaped = runIntfvlan({"r\x1b[2Jun"});
  EXPECT_EQ(escaped.err, "intfvlan: error: unknown subcommand \"r\\x1b[2Jun\" " + list);
  auto const helpUnknown = runIntfvlan({"help", "walk"});
  EXPECT_EQ(helpUnknown.status, 2);
}

// Every error of the option parser carries the command's prefix, on one line.
TEST(ToolCommandLine, ParserErrorsReadLikeTheCommandsOwn) {
  // One case for each kind of fault: a value outside the choices, an option without its value, one
  // file too many, and unknown options or arguments for a subcommand and for the command itself.
  for (std::vector<std::string> const& args : std::vector<std::vector<std::string>>{
           {"run", "--flavour", "double"}, {"run", "--format"}, {"run", "a.json", "b.json"},
           {"run", "--no-such-option"}, {"schema", "A", "B"}, {"--bogus"}}) {
    auto const r = runIntfvlan(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("intfvlan: error: ")) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1U) << r.err;
  }
}

TEST(ToolCommandLine, RunHelpGivesExitStatusesTraceAndFormat) {
  auto const r = runIntfvlan({"run", "--help"});
  ASSERT_EQ(r.status, 0);
  // One of the parts spans a line break, so the test also pins where the help text wraps at that
  // point.
  for (char const* part : {"Exit status: 0 done", "; 2 bad input", "; 3 an audit asked for", "intfvlan example",
                           "intfvlan schema", "man intfvlan", "nothing for\nevery level", "--trace adds its levels"}) {
    EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
  }
}

// ---------------------------------------------------------------------------
// The manual page and the completion know every subcommand and option,
// as the command's own help lists them.

// The words after two spaces at the start of each line of `section`'s block
// of a help text, up to the next blank line.
std::vector<std::string> helpWords(std::string const& help, std::string const& section) {
  // Takes the first word of each entry: from "  --format TEXT" it takes "--format". A section that
  // is not found gives an empty list, so a caller that relies on the words should check that there
  // are some.
  std::vector<std::string> words;
  bool in = false;
  for (std::string const& line : lines(help)) {
    if (line == section) {
      in = true;
    } else if (in && line.empty()) {
      break;
    } else if (in && line.starts_with("  ") && line.size() > 2 && line[2] != ' ') {
      // The search starts behind the indent, and the 2 taken off turns the position into a length.
      // If no blank follows, the count becomes huge and substr stops at the end of the line.
      words.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return words;
}

// The expected names come from the help text at run time, so an option added to the command fails
// here until the manual page and the completion have it too.
TEST(ToolManual, NamesEverySubcommandAndOption) {
  std::string const page = readFile(std::string(INTFVLAN_SOURCE_DIR) + "/tools/intfvlan.1");
  std::string const completion = readFile(std::string(INTFVLAN_SOURCE_DIR) + "/tools/intfvlan.bash-completion");
  ASSERT_FALSE(page.empty());
  // The manual page writes each hyphen as \-, so "--format" has to be searched for as
  // "\-\-format".
  auto const roff = [](std::string const& option) {
    std::string out;
    for (char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  auto const subcommands = helpWords(runIntfvlan({"--help"}).out, "Subcommands:");
  // Guards the loop: if the help's layout changed and no names were found, every check below would
  // be skipped.
  ASSERT_GE(subcommands.size(), 6U);
  for (std::string const& sub : subcommands) {
    EXPECT_TRUE(contains(page, ".B intfvlan " + sub)) << sub;
    EXPECT_TRUE(contains(completion, sub)) << sub;
    for (std::string const& word : helpWords(runIntfvlan({sub, "--help"}).out, "Options:")) {
      // "-h,--help", "--format": the long form.
      std::string const option = word.substr(word.find("--"));
      if (option == "--help") continue;
      EXPECT_TRUE(contains(page, roff(option))) << sub << " " << option;
      EXPECT_TRUE(contains(completion, option)) << sub << " " << option;
    }
  }
  EXPECT_TRUE(contains(page, roff("--version")));
  for (char const* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n"}) EXPECT_TRUE(contains(page, status)) << status;
}

// Completion, as bash calls it: the words so far, the index of the one being
// completed.
std::vector<std::string> complete(std::vector<std::string> const& words) {
  // Sets the variables that bash would set, then calls the completion function and prints its
  // replies. COMP_WORDS[0] is the command, so the index of the last word equals the number of
  // words: {"run", "--f"} gives index 2. Words go inside single quotes and must not contain any.
  std::string script = "source '" INTFVLAN_SOURCE_DIR "/tools/intfvlan.bash-completion'; COMP_WORDS=('" INTFVLAN_COMMAND "'";
  for (auto const& w : words) {
    script += " '";
    script += w;
    script += '\'';
  }
  script += "); COMP_CWORD=";
  script += std::to_string(words.size());
  script += "; _intfvlan; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // scenarioFile serves here as a plain way to get a file with given contents, first for the
  // script and then for the output that the shell writes.
  std::string const scriptFile = scenarioFile(script);
  std::string const out = scenarioFile("");
  // --norc and --noprofile keep the settings of whoever runs the tests out of the shell.
  EXPECT_EQ(std::system(("bash --norc --noprofile " + scriptFile + " > " + out).c_str()), 0);
  auto found = lines(readFile(out));
  // With no replies, printf still prints one empty line. It is removed so that no completion gives
  // an empty list.
  std::erase(found, "");
  // Sorted, so the tests state which replies are offered and not in which order.
  std::sort(found.begin(), found.end());
  return found;
}

// Completion of a command line as bash splits it, at blanks and at the
// colons of COMP_WORDBREAKS: "schema IntfVlanId::T" is the words "schema",
// "IntfVlanId", "::" and "T", and a reply replaces only the last of them.
std::vector<std::string> completeLine(std::string const& line) {
  // Unlike complete(), this starts from the typed line and lets the script split it. sed puts
  // blanks around each run of colons before the words are read, and a line that ends in a blank
  // gets an empty last word, the one then being completed. The line must not contain single
  // quotes.
  std::string script = "source '" INTFVLAN_SOURCE_DIR "/tools/intfvlan.bash-completion'; ";
  script += "COMP_LINE='" INTFVLAN_COMMAND " " + line + "'; ";
  // The words as bash makes them: blanks separate, a run of colons is a word.
  script += R"sh(COMP_POINT=${#COMP_LINE}; COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
read -ra COMP_WORDS <<< "$(sed -E 's/(:+)/ \1 /g' <<< "$COMP_LINE")"
[[ $COMP_LINE == *[[:space:]] ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_intfvlan; printf '%s\n' "${COMPREPLY[@]}"
)sh";
  std::string const scriptFile = scenarioFile(script);
  std::string const out = scenarioFile("");
  EXPECT_EQ(std::system(("bash --norc --noprofile " + scriptFile + " > " + out).c_str()), 0);
  auto found = lines(readFile(out));
  std::erase(found, "");
  // Sorted as in complete(), so the expected words below are written in that order.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(ToolCompletion, TypeNamesAcrossTheColonsBashSplitsAt) {
  using Words = std::vector<std::string>;
  // Bash replaces only the word behind the last colons, so the reply must be "Table" alone. The
  // full name would leave the line with its first part doubled.
  EXPECT_EQ(completeLine("schema IntfVlanIdSet::T"), (Words{"Table"}));
  EXPECT_EQ(completeLine("schema IntfVlanId::SviV"), (Words{"SviVlanSet"}));
  // A name with two pairs of colons: the part already typed narrows the choice, and again just the
  // last piece is returned.
  EXPECT_EQ(completeLine("schema IntfVlanIdSet::ConfigSm::I"), (Words{"IntfSet"}));
  // No colon has been typed yet, so the whole name is the word being replaced and the replies are
  // full names, nested types included.
  EXPECT_EQ(completeLine("schema IntfVlanIdS"), (Words{"IntfVlanIdSet::ConfigSm", "IntfVlanIdSet::ConfigSm::IntfSet",
                                                      "IntfVlanIdSet::SviMappingStateSm",
                                                      "IntfVlanIdSet::SviVlanSet", "IntfVlanIdSet::SwitchIntfConfigSm",
                                                      "IntfVlanIdSet::Table"}));
}

TEST(ToolCompletion, SubcommandsOptionsValuesAndTypes) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(complete({"s"}), (Words{"schema"}));
  EXPECT_EQ(complete({"run", "--f"}), (Words{"--flavour", "--format"}));
  // An empty last word asks for every value of the option before it. run offers dot here and
  // explain does not, so the values depend on the subcommand and not just on the option's name.
  EXPECT_EQ(complete({"run", "--format", ""}), (Words{"dot", "json", "text"}));
  EXPECT_EQ(complete({"explain", "--format", ""}), (Words{"json", "text"}));
  // The same beginning, "--a", leads to a different option in each subcommand, which a single
  // shared list of options would get wrong.
  EXPECT_EQ(complete({"explain", "--a"}), (Words{"--at"}));
  EXPECT_EQ(complete({"diff", "--a"}), (Words{"--all"}));
  EXPECT_EQ(complete({"d"}), (Words{"diff"}));
  EXPECT_EQ(complete({"run", "--verify", "--flavour", "s"}), (Words{"set", "single"}));
  // Once the slash is typed the levels are offered, each with the facility in front, because the
  // reply replaces the whole word.
  EXPECT_EQ(complete({"run", "--trace", "IntfVlanIdSet/"}),
            (Words{"IntfVlanIdSet/1", "IntfVlanIdSet/7", "IntfVlanIdSet/8", "IntfVlanIdSet/9"}));
  // File names are completed too. This relies on handover.json being the one example scenario
  // whose name starts with "hand".
  EXPECT_EQ(complete({"run", kScenarioDir + "/hand"}), (Words{kScenarioDir + "/handover.json"}));
  // Type names with their colons, as bash splits them: TypeNamesAcrossTheColonsBashSplitsAt.
  EXPECT_EQ(complete({"schema", "PrivateVlanLib"}), (Words{"PrivateVlanLib::LibState", "PrivateVlanLib::PrimaryVlanState"}));
  // help completes the names of subcommands, so it needs to offer every one that starts with the
  // letter.
  EXPECT_EQ(complete({"help", "e"}), (Words{"example", "explain"}));
}

}  // namespace
