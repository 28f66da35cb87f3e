// tests/tool/ToolRestoreTest.cpp - intfvlan run --restore and explain
// --restore: a restart over the tables of a saved state, and what it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/tool/ToolTestSupport.h"

namespace {

// Two ports want VLAN 100; a primary with a layer-3 and a layer-2 secondary.
constexpr char kScenario[] = R"({"config": {
  "vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}, "30": {"vlanType": 1, "primaryVlan": 10}},
  "switchIntfConfig": {"Ethernet2": {"switchportMode": 5, "nativeVlan": 100},
                       "Ethernet1": {"switchportMode": 5, "nativeVlan": 100}},
  "sviMapping": {"10": {"defaultSviMapping": false, "secondaryVlan": {"20": true}}}}})";

// The state after the last step, when `out` is the JSON form with one state on each line. back()
// on an empty vector is undefined, so callers assert the exit status before they come here.
std::string lastLine(std::string const& out) { return lines(out).back(); }

TEST(ToolRestore, ARunsOwnLastStateOverTheSameScenarioMovesNothing) {
  std::string const scenario = scenarioFile(kScenario);
  // The scenario has no changes, so the last line is the state right after the initial sweep. It
  // carries the step, the notes and the conflicts beside the tables, and --restore is handed the
  // line whole.
  auto const first = runIntfvlan({"run", "--format", "json", scenario});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string const state = scenarioFile(lastLine(first.out));
  auto const again = runIntfvlan({"run", "--restore", state, "--changes", "--verify", scenario});
  ASSERT_EQ(again.status, 0) << again.err;
  // The restart is reported as change 0, and as 0 of 0 because the scenario lists no changes of
  // its own.
  EXPECT_TRUE(contains(again.out, "-- change 0 of 0: restart over the saved state\n  Both flavours:\n    nothing moved"))
      << again.out;
  // The same state from stdin, and the tables as they were.
  auto const json = runIntfvlan({"run", "--restore", "-", "--format", "json", scenario}, lastLine(first.out) + "\n");
  ASSERT_EQ(json.status, 0) << json.err;
  // Whole lines are compared, so the step number, the notes and the conflicts must come back equal
  // as well as the tables. A restart therefore must not count as a step.
  EXPECT_EQ(lastLine(json.out), lastLine(first.out));
}

// The saved holder keeps its VLAN though the sweep meets the other port
// first, and explain says why.
TEST(ToolRestore, TheSavedHolderKeepsAContestedVlan) {
  std::string const scenario = scenarioFile(kScenario);
  auto const first = runIntfvlan({"run", "--format", "json", scenario});
  ASSERT_EQ(first.status, 0) << first.err;
  Json state = Json::parse(lastLine(first.out));
  // Which port won is read from the output, not assumed, and the other port is whichever of the
  // two is left. The edits below then always reverse the real outcome.
  std::string const holder = state["single"]["routedPortName"]["100"];
  std::string const other = holder == "Ethernet1" ? "Ethernet2" : "Ethernet1";
  // The other port as the saved holder, in both flavours.
  state["single"]["routedPortName"]["100"] = other;
  // Json{{other, 100}} is an object with one member, so this replaces the whole map and drops the
  // old holder's entry. The tables must agree with each other: a 100 left in the old holder's set
  // would be refused, as the row AGrantInAnotherPortsSet below shows.
  state["single"]["internalVlanId"] = Json{{other, 100}};
  state["single"]["internalVlanIdSet"][holder] = Json::array();
  state["single"]["internalVlanIdSet"][other] = Json::array({100});
  state["set"]["routedPortName"]["100"] = other;
  state["set"]["intfIdVlanIdSet"][holder] = Json::array();
  state["set"]["intfIdVlanIdSet"][other] = Json::array({100});
  auto const r = runIntfvlan({"run", "--restore", scenarioFile(state.dump()), "--format", "json", "--verify", scenario});
  ASSERT_EQ(r.status, 0) << r.err;
  Json const after = Json::parse(lastLine(r.out));
  // A fresh run grants VLAN 100 to `holder`, so finding `other` here shows that the saved grant
  // won over the order of the sweep.
  EXPECT_EQ(after["single"]["routedPortName"]["100"], other);
  EXPECT_EQ(after["set"]["routedPortName"]["100"], other);

  std::string const stateFile = scenarioFile(state.dump());
  // The sentence names the holder, so it serves both the view of the VLAN and the record of the
  // waiting port. The holder's own record says "It" instead.
  std::string const keptLine = other + " held it before the restart, so it kept it.";
  auto const text = runIntfvlan({"explain", "--restore", stateFile, "--vlan", "100", scenario});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "Both flavours:\n  VLAN 100 is held by routed port " + other + " since the start.\n  " +
                                     keptLine + "\n"))
      << text.out;
  // Both ports' records say it: the holder's, and the waiting port's.
  for (std::string const& port : {other, holder}) {
    auto const json = runIntfvlan({"explain", "--restore", stateFile, "--intf", port, "--format", "json", scenario});
    ASSERT_EQ(json.status, 0) << json.err;
    auto const records = jsonLines(json.out);
    // One port is asked for without --flavour, so two records are expected, one for each flavour.
    ASSERT_EQ(records.size(), 2U);
    for (Json const& record : records) {
      EXPECT_EQ(record["holds"], port == other) << port;
      // True for the waiting port too: keptAtStart tells how the VLAN's present grant came about,
      // while `holds` tells whether this port has it.
      EXPECT_EQ(record["keptAtStart"], true) << port;
      std::string const said = port == other ? "It held it before the restart, so it kept it." : keptLine;
      // `lines` is a JSON array of strings, so the sentence is wrapped in Json and has to equal a
      // whole element; a match inside a longer line does not count.
      EXPECT_NE(std::find(record["lines"].begin(), record["lines"].end(), Json(said)), record["lines"].end()) << record;
    }
  }
  // Without a restart nothing was kept.
  auto const fresh = runIntfvlan({"explain", "--vlan", "100", "--format", "json", scenario});
  // With no saved state the initial sweep decides again, so the winner of the first run is
  // expected here and not the port written into the edited state.
  for (Json const& record : jsonLines(fresh.out)) {
    EXPECT_EQ(record["keptAtStart"], false);
    EXPECT_EQ(record["heldBy"], holder);
  }
  EXPECT_FALSE(contains(fresh.out, "before the restart")) << fresh.out;
}

// A port that lets its kept VLAN go and gets it back later holds a new
// grant, not the one the restart kept.
TEST(ToolRestore, ExplainTellsAKeptGrantFromALaterOne) {
  std::string const scenario = scenarioFile(R"({
    "config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 100}}},
    "changes": [{"op": "set", "path": "/config/switchIntfConfig/Ethernet1/switchportMode", "value": 1},
                {"op": "set", "path": "/config/switchIntfConfig/Ethernet1/switchportMode", "value": 5}]})");
  auto const first = runIntfvlan({"run", "--format", "json", scenario});
  ASSERT_EQ(first.status, 0) << first.err;
  // No change is a show, so the run prints one state, the final one. By then the port is routed
  // again and holds VLAN 100, which is what the restart has to keep.
  std::string const state = scenarioFile(lines(first.out).front());
  // One moment to ask about: `at` is the change number given to --at, `since` the expected
  // heldSince with nullopt for JSON null, and `kept` whether the grant is still the one from the
  // restart.
  struct Case {
    char const* at;
    std::optional<int> since;
    bool kept;
  };
  // At 0 the port holds 100 from the restart. Change 1 sets mode 1, so it holds nothing. Change 2
  // sets mode 5 again, and the grant is dated 2 although port and VLAN are the same as before.
  for (Case const& c : {Case{"0", 0, true}, Case{"1", std::nullopt, false}, Case{"2", 2, false}}) {
    auto const r = runIntfvlan({"explain", "--restore", state, "--intf", "Ethernet1", "--at", c.at, "--format", "json", scenario});
    ASSERT_EQ(r.status, 0) << r.err;
    auto const records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 2U);
    for (Json const& record : records) {
      // Both arms are made Json so that the conditional has one type; an empty `since` must show
      // up as an explicit null.
      EXPECT_EQ(record["heldSince"], c.since ? Json(*c.since) : Json(nullptr)) << c.at << record;
      EXPECT_EQ(record["keptAtStart"], c.kept) << c.at << record;
    }
    EXPECT_EQ(contains(r.out, "before the restart"), c.kept) << c.at << r.out;
  }
}

// One saved state that must be refused. The name ends up in the test's name, where GoogleTest
// takes only letters, digits and underscores.
struct BadState {
  char const* name;
  std::string text;
  char const* error;  // what the one error line holds
};

// Both TEST_P bodies below run over the same rows, so a row added once is checked through run and
// through explain.
class ToolRestoreBadInput : public ::testing::TestWithParam<BadState> {};

TEST_P(ToolRestoreBadInput, OneLineExitTwo) {
  BadState const& row = GetParam();
  std::string const state = scenarioFile(row.text);
  // The scenario is the one the tests above run with success, so the state file is the only thing
  // left to refuse.
  auto const r = runIntfvlan({"run", "--restore", state, scenarioFile(kScenario)});
  EXPECT_EQ(r.status, 2);
  // Nothing may reach stdout, so the state has to be refused before any table is printed.
  EXPECT_TRUE(r.out.empty()) << r.out;
  ASSERT_EQ(lines(r.err).size(), 1U) << r.err;
  EXPECT_TRUE(contains(r.err, "intfvlan: error: " + state + ": ")) << r.err;
  EXPECT_TRUE(contains(r.err, row.error)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolRestoreBadInput,
    ::testing::Values(
        BadState{"NotJson", "step 3", ""},
        BadState{"AScenarioNotAState", kScenario, "not a line of `run --format json` output"},
        BadState{"TwoLines", "{\"step\": 0}\n{\"step\": 1}\n", "more than one line; give one line"},
        BadState{"NoTables", R"({"step": 0, "conflicts": []})", "no \"single\" or \"set\" tables"},
        BadState{"VlanOutOfRange",
                 R"({"set": {"routedPortName": {"5000": "Ethernet1"}, "intfIdVlanIdSet": {}}})", "/set/routedPortName/5000"},
        BadState{"APortWithTwoVlans",
                 R"({"set": {"routedPortName": {"100": "Ethernet1", "200": "Ethernet1"}, "intfIdVlanIdSet": {}}})",
                 "\"Ethernet1\" is named for VLAN 100 and VLAN 200"},
        BadState{"TwoPortsForOneVlan",
                 R"({"single": {"routedPortName": {"100": "Ethernet1"}, "internalVlanId": {"Ethernet2": 100},
                     "internalVlanIdSet": {}}})",
                 "VLAN 100 is named for \"Ethernet2\" and for \"Ethernet1\""},
        BadState{"AGrantInAnotherPortsSet",
                 R"({"set": {"routedPortName": {"100": "Ethernet1"}, "intfIdVlanIdSet": {"Ethernet2": [100]}}})",
                 "VLAN 100 is granted to \"Ethernet1\" and also in the set of \"Ethernet2\""},
        BadState{"AnEscapedName",
                 "{\"set\": {\"routedPortName\": {\"100\": \"Eth\\u001b[2J\"}, \"intfIdVlanIdSet\": {}}}",
                 "control character"}),
    [](auto const& row) { return std::string(row.param.name); });

// explain reads the state as run does.
TEST_P(ToolRestoreBadInput, ExplainOneLineExitTwo) {
  BadState const& row = GetParam();
  std::string const state = scenarioFile(row.text);
  // The state must be refused even though the question is about one port only, and with the same
  // message as from run.
  auto const r = runIntfvlan({"explain", "--restore", state, "--intf", "Ethernet1", scenarioFile(kScenario)});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty()) << r.out;
  ASSERT_EQ(lines(r.err).size(), 1U) << r.err;
  EXPECT_TRUE(contains(r.err, "intfvlan: error: " + state + ": ")) << r.err;
  EXPECT_TRUE(contains(r.err, row.error)) << r.err;
}

TEST(ToolRestore, StdinServesOneOfStateAndScenario) {
  for (char const* sub : {"run", "explain"}) {
    std::vector<std::string> args{sub, "--restore", "-", "-"};
    // explain is also told what to explain, which leaves the double use of stdin as the thing to
    // refuse.
    if (std::string(sub) == "explain") args.insert(args.end(), {"--vlan", "100"});
    auto const r = runIntfvlan(args, "{}");
    EXPECT_EQ(r.status, 2) << sub;
    // The whole of stderr is compared, so the message must be the only line and the same for both
    // subcommands.
    EXPECT_EQ(r.err, "intfvlan: error: --restore - and FILE - cannot both read stdin\n") << sub;
  }
}

}  // namespace
