// tests/tool/ToolInputTest.cpp - what the intfvlan command refuses: bad
// scenario files (one line naming the file, the JSON pointer and the reason;
// exit 2; nothing run) and bad command lines; and the edge values it takes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/ToolTestSupport.h"

namespace {

// Bad input: one line naming the file, the pointer and the reason; exit 2;
// nothing printed and no root created (trace stays silent).

enum class Source { file, stdinText, absent, directory };

struct BadInput {
  char const* name;
  std::string text;
  char const* pointer;
  char const* reason;
  bool reasonIsPrefix = false;  // parse errors carry the JSON library's words
  Source source = Source::file;
};

std::string nestedBatches(int depth) {
  std::string text = "[]";
  for (int i = 0; i < depth; ++i) text = R"([{"op": "batch", "changes": )" + text + "}]";
  return R"({"changes": )" + text + "}";
}

std::string deepBatchPointer() {
  std::string p = "/changes/0";
  for (int i = 0; i < 16; ++i) p += "/changes/0";
  return p;
}

std::string const kDeepBatchPointer = deepBatchPointer();

std::vector<BadInput> const kBadInputs = {
    {"NotJson", R"({"config": )", "", "not JSON: parse error at line 1", true},
    {"EmptyFile", "", "", "not JSON: ", true},
    {"NotJsonOnStdin", "[", "", "not JSON: ", true, Source::stdinText},
    {"AbsentFile", "", "", "cannot read: No such file or directory", false, Source::absent},
    {"Directory", "", "", "cannot read: is a directory", false, Source::directory},
    {"TopLevelArray", "[]", "", "must be an object, not an array"},
    {"UnknownTopKey", R"({"config": {}, "chnages": []})", "/chnages",
     R"(unknown key "chnages" (expected comment, config, pvlanLibState, changes))"},
    {"UnknownField", R"({"config": {"vlanConfig": {"10": {"type": 1}}}})", "/config/vlanConfig/10/type",
     R"(unknown key "type" (expected vlanType, primaryVlan))"},
    {"ConfigNotObject", R"({"config": {"switchIntfConfig": []}})", "/config/switchIntfConfig",
     "must be an object, not an array"},
    {"VlanAsString", R"({"config": {"switchIntfConfig": {"Ethernet1": {"nativeVlan": "100"}}}})",
     "/config/switchIntfConfig/Ethernet1/nativeVlan", "must be a VLAN from 1 to 4094, not a string"},
    {"VlanKeyAbove4094", R"({"config": {"vlanConfig": {"4095": {}}}})", "/config/vlanConfig/4095",
     "VLAN 4095 is outside 1..4094"},
    {"VlanKeyZero", R"({"config": {"sviMapping": {"0": {}}}})", "/config/sviMapping/0", "VLAN 0 is outside 1..4094"},
    {"VlanKeyNotANumber", R"({"config": {"sviMapping": {"ten": {}}}})", "/config/sviMapping/ten",
     R"("ten" is not a VLAN number)"},
    {"VlanKeyLeadingZero", R"({"config": {"vlanConfig": {"010": {}}}})", "/config/vlanConfig/010",
     R"("010" is not a VLAN number)"},
    {"NativeVlanZero", R"({"config": {"switchIntfConfig": {"Ethernet1": {"nativeVlan": 0}}}})",
     "/config/switchIntfConfig/Ethernet1/nativeVlan", "VLAN 0 is outside 1..4094"},
    {"PrimaryVlanAbove4094", R"({"config": {"vlanConfig": {"20": {"primaryVlan": 4095}}}})",
     "/config/vlanConfig/20/primaryVlan", "VLAN 4095 is outside 0..4094"},
    {"NegativeVlanType", R"({"config": {"vlanConfig": {"20": {"vlanType": -1}}}})", "/config/vlanConfig/20/vlanType",
     "must be a VLAN type (normal or 0, isolated or 1, community or 2), not -1"},
    {"VlanTypeAbove32Bits", R"({"config": {"vlanConfig": {"20": {"vlanType": 4294967296}}}})",
     "/config/vlanConfig/20/vlanType", "must be a VLAN type (normal or 0, isolated or 1, community or 2), not 4294967296"},
    {"FractionalMode", R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5.5}}}})",
     "/config/switchIntfConfig/Ethernet1/switchportMode", "must be a switchport mode (access or 0, trunk or 1, routed or 5), not 5.5"},
    {"EmptyInterfaceName", R"({"config": {"switchIntfConfig": {"": {}}}})", "/config/switchIntfConfig/",
     "interface name is empty"},
    {"ControlCharacterInName", R"({"config": {"switchIntfConfig": {"Eth\tnet1": {}}}})",
     "/config/switchIntfConfig/Eth\tnet1", "interface name holds a control character"},
    {"VlanInterfaceAsSwitchport", R"({"config": {"switchIntfConfig": {"Vlan5": {}}}})",
     "/config/switchIntfConfig/Vlan5", "Vlan5 is a VLAN interface, which has no switchport configuration"},
    {"PointerEscapesKey", R"({"config": {"switchIntfConfig": {"Ethernet1/2~x": {"mode": 5}}}})",
     "/config/switchIntfConfig/Ethernet1~12~0x/mode", R"(unknown key "mode" (expected switchportMode, nativeVlan))"},
    {"DuplicateKey", R"({"config": {"vlanConfig": {"10": {}, "10": {"vlanType": 1}}}})", "/config/vlanConfig/10",
     R"(key "10" is given twice)"},
    {"SviSecondaryNotBool", R"({"config": {"sviMapping": {"10": {"secondaryVlan": {"20": 1}}}}})",
     "/config/sviMapping/10/secondaryVlan/20", "must be true or false, not a number"},
    {"PvlanSecondaryOutOfRange", R"({"pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"5000": 1}}}}})",
     "/pvlanLibState/primaryVlan/10/secondaryVlan/5000", "VLAN 5000 is outside 1..4094"},
    {"UnknownPvlanKey", R"({"pvlanLibState": {"secondaryVlan": {}}})", "/pvlanLibState/secondaryVlan",
     R"(unknown key "secondaryVlan" (expected primaryVlan))"},
    {"ChangesNotArray", R"({"changes": {}})", "/changes", "must be an array, not an object"},
    {"MissingOp", R"({"changes": [{"path": "/config/vlanConfig/10"}]})", "/changes/0",
     R"(missing key "op" (set, delete, batch, show or verify))"},
    {"UnknownOp", R"({"changes": [{"op": "insert"}]})", "/changes/0/op",
     R"(unknown op "insert" (expected set, delete, batch, show or verify))"},
    {"UnknownChangeKey", R"({"changes": [{"op": "show", "path": "/config"}]})", "/changes/0/path",
     R"(unknown key "path" (expected op, comment))"},
    {"SetWithoutValue", R"({"changes": [{"op": "set", "path": "/config/vlanConfig/10"}]})", "/changes/0",
     R"(missing key "value")"},
    {"PathNamesNothing", R"({"changes": [{"op": "delete", "path": "/config/vlans/10"}]})", "/changes/0/path",
     R"("/config/vlans/10" names nothing)"},
    {"PathNamesNoField", R"({"changes": [{"op": "set", "path": "/config/vlanConfig/10/type", "value": 1}]})",
     "/changes/0/path", R"("/config/vlanConfig/10/type" names nothing)"},
    {"PathBelowScalarField",
     R"({"changes": [{"op": "set", "path": "/config/vlanConfig/10/vlanType/1", "value": 1}]})", "/changes/0/path",
     R"("/config/vlanConfig/10/vlanType/1" names nothing)"},
    {"PathUnderDerivedPvlanState",
     R"({"changes": [{"op": "delete", "path": "/pvlanLibState/primaryVlan/10"}]})", "/changes/0/path",
     R"("/pvlanLibState/primaryVlan/10" names nothing: the scenario has no pvlanLibState, so the private-VLAN state is derived)"},
    {"PathNotAPointer", R"({"changes": [{"op": "delete", "path": "config/vlanConfig/10"}]})", "/changes/0/path",
     R"("config/vlanConfig/10" is not a JSON pointer)"},
    {"PathBadEscape", R"({"changes": [{"op": "delete", "path": "/config/switchIntfConfig/a~2"}]})", "/changes/0/path",
     R"("/config/switchIntfConfig/a~2" is not a JSON pointer)"},
    {"PathNamesCollection", R"({"changes": [{"op": "delete", "path": "/config/vlanConfig"}]})", "/changes/0/path",
     R"("/config/vlanConfig" names a collection; a change names one of its entries)"},
    {"PathVlanOutOfRange", R"({"changes": [{"op": "delete", "path": "/config/vlanConfig/0"}]})", "/changes/0/path",
     R"(in "/config/vlanConfig/0": VLAN 0 is outside 1..4094)"},
    {"PathVlanInterface", R"({"changes": [{"op": "delete", "path": "/config/switchIntfConfig/Vlan4095"}]})",
     "/changes/0/path",
     R"(in "/config/switchIntfConfig/Vlan4095": Vlan4095 is a VLAN interface, which has no switchport configuration)"},
    {"DeleteOfAField", R"({"changes": [{"op": "delete", "path": "/config/vlanConfig/10/vlanType"}]})",
     "/changes/0/path", R"("/config/vlanConfig/10/vlanType" names a field; delete removes entries)"},
    {"SetValueOutOfRange",
     R"({"changes": [{"op": "set", "path": "/config/switchIntfConfig/Ethernet1", "value": {"nativeVlan": 4095}}]})",
     "/changes/0/value/nativeVlan", "VLAN 4095 is outside 1..4094"},
    {"SetFieldWrongType",
     R"({"changes": [{"op": "set", "path": "/config/sviMapping/10/defaultSviMapping", "value": "no"}]})",
     "/changes/0/value", "must be true or false, not a string"},
    {"ShowInsideBatch", R"({"changes": [{"op": "batch", "changes": [{"op": "delete", "path": "/config/vlanConfig/1"}, {"op": "show"}]}]})",
     "/changes/0/changes/1/op", R"("show" cannot be inside a batch, whose changes are still pending)"},
    {"VerifyInsideBatch", R"({"changes": [{"op": "batch", "changes": [{"op": "verify"}]}]})",
     "/changes/0/changes/0/op", R"("verify" cannot be inside a batch, whose changes are still pending)"},
    {"BatchesTooDeep", nestedBatches(17), kDeepBatchPointer.c_str(), "batches nest deeper than 16"},
    // A fault after a show: the file is checked whole before anything runs.
    {"FaultAfterShow",
     R"({"changes": [{"op": "show"}, {"op": "set", "path": "/config/vlanConfig/10", "value": {"vlanType": "x"}}]})",
     "/changes/1/value/vlanType", R"(must be a VLAN type (normal or 0, isolated or 1, community or 2), not "x")"},
};

void PrintTo(BadInput const& row, std::ostream* os) { *os << row.name; }

class ToolBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(ToolBadInput, OneLineExitTwoNothingRun) {
  BadInput const& row = GetParam();
  std::string path, label, input;
  switch (row.source) {
    case Source::file: path = label = scenarioFile(row.text); break;
    case Source::stdinText: path = "-"; label = "<stdin>"; input = row.text; break;
    case Source::absent: path = label = absentPath(); break;
    case Source::directory: path = label = scratchDir(); break;
  }
  auto const r = runIntfvlan({"run", path, "--verify", "--trace", "IntfVlanId/*;IntfVlanIdSet/*"}, input);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  std::string const expected = "intfvlan: error: " + label + ": " + row.pointer + ": " + row.reason;
  if (row.reasonIsPrefix) {
    EXPECT_TRUE(r.err.starts_with(expected)) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1U) << r.err;
  } else {
    EXPECT_EQ(r.err, expected + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolBadInput, ::testing::ValuesIn(kBadInputs),
                         [](auto const& row) { return std::string(row.param.name); });

// Values at the edges of their ranges, and names a lax parser would refuse.
TEST(ToolAccepts, EdgeValuesRunAndAudit) {
  auto const r = runIntfvlan({"run", "--verify", scenarioFile(R"({
    "config": {
      "vlanConfig": {"1": {"primaryVlan": 0}, "4093": {}, "4094": {"vlanType": "community", "primaryVlan": 4093}},
      "switchIntfConfig": {"Ethernet1/2": {"switchportMode": 5, "nativeVlan": 4092},
                           "Port-Channel~1": {"switchportMode": 5, "nativeVlan": 300}}
    },
    "changes": [
      {"op": "set", "path": "/config/switchIntfConfig/Ethernet1~12/nativeVlan", "value": 1},
      {"op": "delete", "path": "/config/switchIntfConfig/Port-Channel~01"},
      {"op": "delete", "path": "/config/sviMapping/7"},
      {"op": "delete", "path": "/config/sviMapping/7/secondaryVlan/8"},
      {"op": "batch", "changes": []}
    ]})"), "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  // Both paths named their entries through escaped tokens.
  EXPECT_EQ(states[0]["single"]["routedPortName"], (Json{{"1", "Ethernet1/2"}}));
  EXPECT_EQ(states[0]["singleNotes"]["secondaries"],
            (Json{{{"vlan", 4094}, {"primary", 4093}, {"routed", "primaryInterface"}, {"intf", "Vlan4093"}}}));
}

TEST(ToolCommandLine, BadOptionsExitTwo) {
  auto const trace = runIntfvlan({"run", "--trace", "IntfVlanId/x"});
  EXPECT_EQ(trace.status, 2);
  EXPECT_TRUE(trace.err.starts_with(
      "intfvlan: error: --trace: trace setting \"IntfVlanId/x\": level \"x\" is not a number from 0 to 31 or *"))
      << trace.err;
  EXPECT_EQ(trace.out, "");
  for (std::vector<std::string> const& args : std::vector<std::vector<std::string>>{
           {}, {"walk"}, {"run", "--flavour", "double"}, {"run", "--format", "xml"}, {"run", "a.json", "b.json"}}) {
    auto const r = runIntfvlan(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(no arguments)" : args.back());
    EXPECT_EQ(r.out, "");
  }
}

TEST(ToolCommandLine, EverySubcommandHasHelp) {
  for (char const* sub : {"run", "example", "schema"}) {
    auto const r = runIntfvlan({sub, "--help"});
    EXPECT_EQ(r.status, 0) << sub;
    EXPECT_TRUE(contains(r.out, sub)) << r.out;
  }
  auto const run = runIntfvlan({"run", "--help"});
  for (char const* option : {"--flavour", "--format", "--trace", "--verify", "--teardown"}) {
    EXPECT_TRUE(contains(run.out, option)) << option;
  }
}

}  // namespace
