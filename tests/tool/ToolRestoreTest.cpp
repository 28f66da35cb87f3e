// tests/tool/ToolRestoreTest.cpp - intfvlan run --restore: a restart over
// the tables of a saved state.
#include <gtest/gtest.h>

#include <string>

#include "tests/tool/ToolTestSupport.h"

namespace {

// Two ports want VLAN 100; a primary with a layer-3 and a layer-2 secondary.
constexpr char kScenario[] = R"({"config": {
  "vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}, "30": {"vlanType": 1, "primaryVlan": 10}},
  "switchIntfConfig": {"Ethernet2": {"switchportMode": 5, "nativeVlan": 100},
                       "Ethernet1": {"switchportMode": 5, "nativeVlan": 100}},
  "sviMapping": {"10": {"defaultSviMapping": false, "secondaryVlan": {"20": true}}}}})";

std::string lastLine(std::string const& out) { return lines(out).back(); }

TEST(ToolRestore, ARunsOwnLastStateOverTheSameScenarioMovesNothing) {
  std::string const scenario = scenarioFile(kScenario);
  auto const first = runIntfvlan({"run", "--format", "json", scenario});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string const state = scenarioFile(lastLine(first.out));
  auto const again = runIntfvlan({"run", "--restore", state, "--changes", "--verify", scenario});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "-- change 0 of 0: restart over the saved state\n  Both flavours:\n    nothing moved"))
      << again.out;
  // The same state from stdin, and the tables as they were.
  auto const json = runIntfvlan({"run", "--restore", "-", "--format", "json", scenario}, lastLine(first.out) + "\n");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(lastLine(json.out), lastLine(first.out));
}

// The saved holder keeps its VLAN though the sweep meets the other port
// first, and explain says why.
TEST(ToolRestore, TheSavedHolderKeepsAContestedVlan) {
  std::string const scenario = scenarioFile(kScenario);
  auto const first = runIntfvlan({"run", "--format", "json", scenario});
  ASSERT_EQ(first.status, 0) << first.err;
  Json state = Json::parse(lastLine(first.out));
  std::string const holder = state["single"]["routedPortName"]["100"];
  std::string const other = holder == "Ethernet1" ? "Ethernet2" : "Ethernet1";
  // The other port as the saved holder, in both flavours.
  state["single"]["routedPortName"]["100"] = other;
  state["single"]["internalVlanId"] = Json{{other, 100}};
  state["single"]["internalVlanIdSet"][holder] = Json::array();
  state["single"]["internalVlanIdSet"][other] = Json::array({100});
  state["set"]["routedPortName"]["100"] = other;
  state["set"]["intfIdVlanIdSet"][holder] = Json::array();
  state["set"]["intfIdVlanIdSet"][other] = Json::array({100});
  auto const r = runIntfvlan({"run", "--restore", scenarioFile(state.dump()), "--format", "json", "--verify", scenario});
  ASSERT_EQ(r.status, 0) << r.err;
  Json const after = Json::parse(lastLine(r.out));
  EXPECT_EQ(after["single"]["routedPortName"]["100"], other);
  EXPECT_EQ(after["set"]["routedPortName"]["100"], other);
}

struct BadState {
  char const* name;
  std::string text;
  char const* error;  // what the one error line holds
};

class ToolRestoreBadInput : public ::testing::TestWithParam<BadState> {};

TEST_P(ToolRestoreBadInput, OneLineExitTwo) {
  BadState const& row = GetParam();
  std::string const state = scenarioFile(row.text);
  auto const r = runIntfvlan({"run", "--restore", state, scenarioFile(kScenario)});
  EXPECT_EQ(r.status, 2);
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

TEST(ToolRestore, StdinServesOneOfStateAndScenario) {
  auto const r = runIntfvlan({"run", "--restore", "-", "-"}, "{}");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "intfvlan: error: --restore - and FILE - cannot both read stdin\n");
}

}  // namespace
