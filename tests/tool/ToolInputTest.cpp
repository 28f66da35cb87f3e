// tests/tool/ToolInputTest.cpp - what the intfvlan command refuses: bad
// scenario files (one line of printable text naming the file, the JSON
// pointer and the reason; exit 2; nothing run), hostile bytes and sizes, and
// bad command lines; the edge values it takes; output it cannot write; and
// files at a large switch's scale.
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tool/ToolTestSupport.h"

namespace {

// Bad input: one line naming the file, the pointer and the reason; exit 2;
// nothing printed and no root created (trace stays silent).

enum class Source { file, stdinText, absent, directory, endless };

// One row of the table: an input and the error line it must give. The two required char pointers
// after the text own nothing, so each must point at a literal or at one of the strings of static
// duration defined above the table. The defaulted members come last so that a plain file row can
// stop after its reason.
struct BadInput {
  // Becomes the last part of the test's name, so googletest needs it unique in the table and made
  // of letters, digits or underscores.
  char const* name;
  // A std::string rather than a char pointer, because some rows hold NUL bytes and give their
  // length explicitly.
  std::string text;
  // The JSON pointer expected after the file's name. Empty means the message has no position, and
  // the test then leaves out the separator too.
  char const* pointer;
  // Compared whole, up to the end of the line, unless reasonIsPrefix is set.
  char const* reason;
  bool reasonIsPrefix = false;  // parse errors carry the JSON library's words
  Source source = Source::file;
  // Extra command line words, put after the fixed ones; the size rows use it to lower the input
  // limit.
  std::vector<std::string> options = {};
};

// Builds the text from the inside out: it starts with an empty change list and wraps it once per
// level. A depth of 1 gives {"changes": [{"op": "batch", "changes": []}]}, so depth counts the
// batch objects on the way down, not the lists.
std::string nestedBatches(int depth) {
  std::string text = "[]";
  for (int i = 0; i < depth; ++i) text = R"([{"op": "batch", "changes": )" + text + "}]";
  return R"({"changes": )" + text + "}";
}

// Where the 17th batch of nestedBatches(17) sits. The first batch is at /changes/0 and each of the
// 16 turns goes one batch further in, so the pointer holds /changes/0 seventeen times. The number
// of turns must stay equal to the deepest batch level accepted.
std::string deepBatchPointer() {
  std::string p = "/changes/0";
  for (int i = 0; i < 16; ++i) p += "/changes/0";
  return p;
}

// Kept in a named constant because the table stores only its c_str(); a pointer into the
// function's temporary result would dangle before any test ran.
std::string const kDeepBatchPointer = deepBatchPointer();

// `depth` arrays, one inside the other, as the value of "changes".
std::string nestedArrays(int depth) {
  // The object around the arrays is a level as well. A depth of 63 therefore makes 64 levels,
  // which still parse, and a depth of 64 makes 65, which do not. The casts pick the string
  // constructor that repeats a character.
  return R"({"changes": )" + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}";
}

// Where the 65th level of nestedArrays(64) starts. The object is level 1, the array at /changes is
// level 2, and 63 further steps into element 0 reach level 65, the first one refused.
std::string deepArrayPointer() {
  std::string p = "/changes";
  for (int i = 0; i < 63; ++i) p += "/0";
  return p;
}

// Must outlive the table for the same reason as kDeepBatchPointer.
std::string const kDeepArrayPointer = deepArrayPointer();

std::string switchport(std::string const& name) {
  return R"({"config": {"switchIntfConfig": {")" + name + R"(": {}}}})";
}

// One byte over the limit of 64; InputsAtTheLimits covers the longest name that is taken.
std::string const kLongName(65, 'E');
// The same text as kLongPath in another role: here it is where the error must point, because the
// name is a key of the configuration. In kLongPath it is the value of a change's path.
std::string const kLongNamePointer = "/config/switchIntfConfig/" + kLongName;
std::string const kLongPath = "/config/switchIntfConfig/" + kLongName;
// When the long name comes in through a path, the error points at /changes/0/path, so the reason
// has to quote the path to show which name is meant.
std::string const kLongPathReason = "in \"" + kLongPath + "\": interface name is 65 bytes long; at most 64";
// Fragments of the input are cut after 128 bytes.
std::string const kHugeKey(4096, 'k');
// In a pointer the dots follow the cut token directly. Only 128 of the 4096 bytes remain.
std::string const kHugeKeyPointer = "/" + std::string(128, 'k') + "...";
// In quoted text the dots stand after the closing quote, so they cannot be taken for part of the
// key.
std::string const kHugeKeyReason =
    "unknown key \"" + std::string(128, 'k') + "\"... (expected comment, config, pvlanLibState, changes)";
// Belongs to the row with a number of 400 digits: the first 128 are echoed, then the dots.
std::string const kHugeIntegerReason = std::string(128, '9') + "... is out of range";
// The cut applies to the single token, not to the whole pointer: the path in front stays complete
// and the name of 4096 bytes shrinks to 128. A name of 65 bytes is below the cut and appears in
// full.
std::string const kHugeNamePointer = "/config/switchIntfConfig/" + std::string(128, 'E') + "...";

// Each row is one run of ToolBadInput. The strings whose c_str() is used here must stay above this
// table, since objects in one source file are initialised in the order they are defined. Rows with
// a NUL byte pass a length, because a literal converted without one ends at the NUL. In
// NulAfterDocument the document {"changes": []} fills offsets 0 to 14, so the NUL is reported at
// 15.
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
    {"IntegerOf64Bits", R"({"config": {"vlanConfig": {"20": {"vlanType": 18446744073709551616}}}})",
     "/config/vlanConfig/20/vlanType", "18446744073709551616 is out of range"},
    {"NegativeIntegerBeyond64Bits", R"({"config": {"vlanConfig": {"20": {"primaryVlan": -9223372036854775809}}}})",
     "/config/vlanConfig/20/primaryVlan", "-9223372036854775809 is out of range"},
    {"HugeIntegerInArray", R"({"changes": [1, 2, 123456789012345678901234567890]})", "/changes/2",
     "123456789012345678901234567890 is out of range"},
    // Every valid JSON number gets its pointer and its word.
    {"IntegerOf400Digits", R"({"config": {"vlanConfig": {"20": {"vlanType": )" + std::string(400, '9') + "}}}}",
     "/config/vlanConfig/20/vlanType", kHugeIntegerReason.c_str()},
    {"ExponentBeyondADouble", R"({"config": {"vlanConfig": {"20": {"primaryVlan": 1e309}}}})",
     "/config/vlanConfig/20/primaryVlan", "1e309 is out of range"},
    {"NegativeExponentBeyondADouble", R"({"changes": [-1E+400]})", "/changes/0", "-1E+400 is out of range"},
    {"IntegralExponentBeyond64Bits", R"({"config": {"vlanConfig": {"20": {"primaryVlan": 1e19}}}})",
     "/config/vlanConfig/20/primaryVlan", "1e19 is out of range"},
    {"ExponentIsAnInteger", R"({"config": {"switchIntfConfig": {"Ethernet1": {"nativeVlan": 1e4}}}})",
     "/config/switchIntfConfig/Ethernet1/nativeVlan", "VLAN 10000 is outside 1..4094"},
    {"FractionalVlan", R"({"config": {"switchIntfConfig": {"Ethernet1": {"nativeVlan": 1.5}}}})",
     "/config/switchIntfConfig/Ethernet1/nativeVlan", "1.5 is not an integer; must be a VLAN from 1 to 4094"},
    {"FractionalSecondaryValue",
     R"({"pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"20": 2.5e-1}}}}})",
     "/pvlanLibState/primaryVlan/10/secondaryVlan/20",
     "0.25 is not an integer; must be an integer from 0 to 4294967295"},
    {"FractionalMode", R"({"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5.5}}}})",
     "/config/switchIntfConfig/Ethernet1/switchportMode", "must be a switchport mode (access or 0, trunk or 1, routed or 5), not 5.5"},
    {"EmptyInterfaceName", R"({"config": {"switchIntfConfig": {"": {}}}})", "/config/switchIntfConfig/",
     "interface name is empty"},
    {"ControlCharacterInName", R"({"config": {"switchIntfConfig": {"Eth\tnet1": {}}}})",
     R"(/config/switchIntfConfig/Eth\tnet1)", "interface name holds a control character"},
    {"EscapedNulInName", switchport(R"(Eth\u0000)"), R"(/config/switchIntfConfig/Eth\u0000)",
     "interface name holds a control character"},
    {"DeleteInName", switchport(R"(Eth\u007f)"), R"(/config/switchIntfConfig/Eth\u007f)",
     "interface name holds a control character"},
    {"C1ControlInName", switchport(R"(Eth\u0085net1)"), R"(/config/switchIntfConfig/Eth\u0085net1)",
     "interface name holds a control character"},
    {"LastC1ControlInName", switchport(R"(Eth\u009f)"), R"(/config/switchIntfConfig/Eth\u009f)",
     "interface name holds a control character"},
    {"NameTooLong", switchport(kLongName), kLongNamePointer.c_str(), "interface name is 65 bytes long; at most 64"},
    {"HugeNameIsCutInThePointer", switchport(std::string(4096, 'E')), kHugeNamePointer.c_str(),
     "interface name is 4096 bytes long; at most 64"},
    {"PathNameTooLong",
     R"({"changes": [{"op": "delete", "path": ")" + kLongPath + R"("}]})", "/changes/0/path", kLongPathReason.c_str()},
    {"VlanInterfaceAsSwitchport", R"({"config": {"switchIntfConfig": {"Vlan5": {}}}})",
     "/config/switchIntfConfig/Vlan5", "Vlan5 is a VLAN interface, which has no switchport configuration"},
    {"PointerEscapesKey", R"({"config": {"switchIntfConfig": {"Ethernet1/2~x": {"mode": 5}}}})",
     "/config/switchIntfConfig/Ethernet1~12~0x/mode", R"(unknown key "mode" (expected switchportMode, nativeVlan))"},
    {"DuplicateKey", R"({"config": {"vlanConfig": {"10": {}, "10": {"vlanType": 1}}}})", "/config/vlanConfig/10",
     R"(key "10" is given twice)"},
    {"DuplicateKeyInLargeObject",
     R"({"config": {"vlanConfig": {"1": {}, "2": {}, "3": {}, "4": {}, "5": {}, "6": {}, "7": {}, "8": {}, "9": {},
        "10": {}, "11": {}, "12": {}, "13": {}, "14": {}, "15": {}, "16": {}, "17": {}, "18": {}, "3": {}}}})",
     "/config/vlanConfig/3", R"(key "3" is given twice)"},
    {"DuplicateKeyInArrayElement", R"({"changes": [{"op": "show"}, {"op": "show", "op": "verify"}]})",
     "/changes/1/op", R"(key "op" is given twice)"},
    // Hostile bytes: every fragment of the input is escaped, as JSON escapes it.
    {"NulAfterDocument", std::string("{\"changes\": []}\0garbage", 24), "", "NUL byte at offset 15"},
    {"NulInsideKey", std::string("{\"config\": {\"a\0b\": 1}}", 23), "", "NUL byte at offset 14"},
    {"NulOnStdin", std::string("{}\0", 3), "", "NUL byte at offset 2", false, Source::stdinText},
    {"ControlsInUnknownKey", R"({"config": {"vlanConfig": {"10": {"a\nb\u001b[31m\"\\": 1}}}})",
     R"(/config/vlanConfig/10/a\nb\u001b[31m\"\\)",
     R"(unknown key "a\nb\u001b[31m\"\\" (expected vlanType, primaryVlan))"},
    {"NonAsciiInUnknownOp", "{\"changes\": [{\"op\": \"s\xc3\xa9t\xf0\x9f\x98\x80\"}]}", "/changes/0/op",
     R"(unknown op "s\u00e9t\ud83d\ude00" (expected set, delete, batch, show or verify))"},
    {"NewlineInPath", R"({"changes": [{"op": "delete", "path": "/config/vlans\n\u001b[2J"}]})", "/changes/0/path",
     R"("/config/vlans\n\u001b[2J" names nothing)"},
    {"RawEscapeInString", "{\"a\x1b[31m\": 1}", "", "not JSON: parse error at line 1, column 4", true},
    {"RawNewlineInKey", "{\"a\nb\": 1}", "", "not JSON: parse error at line 2, column 0", true},
    {"InvalidUtf8", "{\"\xff\xfe\x80\": 1}", "", "not JSON: parse error at line 1, column 3", true},
    {"HugeUnknownKeyIsCut", R"({")" + kHugeKey + R"(": 1})", kHugeKeyPointer.c_str(), kHugeKeyReason.c_str()},
    {"UnterminatedHugeString", "{\"" + std::string(100000, 's'), "", "not JSON: parse error at line 1", true},
    {"NestedTooDeep", nestedArrays(64), kDeepArrayPointer.c_str(), "nests deeper than 64 levels"},
    // 64 levels parse; the loader then names the first value of a wrong type.
    {"NestedToTheLimit", nestedArrays(63), "/changes/0", "must be an object, not an array"},
    {"LargestUnsignedInteger",
     R"({"pvlanLibState": {"primaryVlan": {"10": {"secondaryVlan": {"20": 18446744073709551615}}}}})",
     "/pvlanLibState/primaryVlan/10/secondaryVlan/20",
     "18446744073709551615 is out of range; must be an integer from 0 to 4294967295"},
    // Sizes: refused while reading, at once.
    {"LargerThanTheLimit", std::string(65, ' ') + "{}", "",
     "larger than the maximum input size of 64 bytes (--max-input-size raises it)", false, Source::file,
     {"--max-input-size", "64"}},
    {"LargerThanTheLimitOnStdin", std::string(100000, ' ') + "{}", "",
     "larger than the maximum input size of 1000 bytes (--max-input-size raises it)", false, Source::stdinText,
     {"--max-input-size", "1000"}},
    {"EndlessSource", "", "", "larger than the maximum input size of 1000000 bytes (--max-input-size raises it)",
     false, Source::endless, {"--max-input-size", "1000000"}},
    {"EndlessSourceDefaultLimit", "", "",
     "larger than the maximum input size of 67108864 bytes (--max-input-size raises it)", false, Source::endless},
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
    {"PathVlanInterface", R"({"changes": [{"op": "delete", "path": "/config/switchIntfConfig/Vlan4094"}]})",
     "/changes/0/path",
     R"(in "/config/switchIntfConfig/Vlan4094": Vlan4094 is a VLAN interface, which has no switchport configuration)"},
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

// Googletest finds this overload through the namespace of BadInput and uses it when it prints a
// parameter. Without it a row would be shown as a dump of its bytes.
void PrintTo(BadInput const& row, std::ostream* os) { *os << row.name; }

// Has no state of its own; it only gives the test below its row through GetParam().
class ToolBadInput : public ::testing::TestWithParam<BadInput> {};

// Turns a row into a command line and an expected message, runs the command once, and then checks
// status, standard output and the error line. The checks on form at the end apply to rows compared
// by prefix too, where the text after the prefix is otherwise free.
TEST_P(ToolBadInput, OneLineExitTwoNothingRun) {
  BadInput const& row = GetParam();
  // path is what the command is given and label is what its message must call the input. They
  // differ only for standard input, where "-" is reported as <stdin>.
  std::string path, label, input;
  switch (row.source) {
    case Source::file: path = label = scenarioFile(row.text); break;
    // The row's text travels in input here; for the other sources input stays empty.
    case Source::stdinText: path = "-"; label = "<stdin>"; input = row.text; break;
    case Source::absent: path = label = absentPath(); break;
    case Source::directory: path = label = scratchDir(); break;
    // This device never reaches an end, so a command that read everything before checking the size
    // would not return. It also yields nothing but NUL bytes, yet these rows expect the size
    // message: the size has to be refused before the content is judged.
    case Source::endless: path = label = "/dev/zero"; break;
  }
  // Auditing and full tracing are switched on so that any work done before the refusal would leave
  // extra text, and the checks on the two outputs below would fail.
  std::vector<std::string> args{"run", path, "--verify", "--trace", "IntfVlanId/*;IntfVlanIdSet/*"};
  args.insert(args.end(), row.options.begin(), row.options.end());
  auto const r = runIntfvlan(args, input);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // No position: the field is left out.
  std::string const pointer = *row.pointer ? std::string(row.pointer) + ": " : "";
  // For a file called f.json, the row UnknownTopKey expects "intfvlan: error: f.json: /chnages:
  // unknown key ...", while TopLevelArray, which has no pointer, goes from the file's name
  // straight to "must be an object".
  std::string const expected = "intfvlan: error: " + label + ": " + pointer + row.reason;
  if (row.reasonIsPrefix) {
    // Only the part written by the command is fixed. What the JSON library adds after it may
    // change with the library.
    EXPECT_TRUE(r.err.starts_with(expected)) << r.err;
  } else {
    // Equality with the newline included also rules out a second line, for instance from a trace
    // or an audit.
    EXPECT_EQ(r.err, expected + "\n");
  }
  // One line of printable ASCII, whatever the input held.
  ASSERT_TRUE(r.err.ends_with('\n')) << r.err;
  // The range stops before the final newline, which the assertion above has shown to exist, so a
  // newline anywhere else fails as a character below 0x20. Bytes from 0x80 up fail whether char is
  // signed or not: they are either negative or above 0x7e.
  EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end() - 1, [](char c) { return c >= 0x20 && c < 0x7f; })) << r.err;
  // Guards the length where the text is compared by prefix only. UnterminatedHugeString feeds
  // 100000 characters to the parser, and echoing them all would pass the prefix check.
  EXPECT_LE(r.err.size(), 1500U);
}

// The lambda names each instance after its row, as in
// Cases/ToolBadInput.OneLineExitTwoNothingRun/NotJson, so one row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ToolBadInput, ::testing::ValuesIn(kBadInputs),
                         [](auto const& row) { return std::string(row.param.name); });

// Values at the edges of their ranges, and names a lax parser would refuse.
TEST(ToolAccepts, EdgeValuesRunAndAudit) {
  // Minus zero must count as 0 for both fields. In a JSON pointer ~1 stands for a slash and ~0 for
  // a tilde: Ethernet1~12 names Ethernet1/2, and Port-Channel~01 names Port-Channel~1. Decoding ~0
  // first and ~1 afterwards would turn the second into Port-Channel/ and miss the entry. Deleting
  // mappings that do not exist and running an empty batch must succeed as well.
  auto const r = runIntfvlan({"run", "--verify", scenarioFile(R"({
    "config": {
      "vlanConfig": {"1": {"primaryVlan": -0}, "2": {"vlanType": -0}, "4093": {},
                     "4094": {"vlanType": "community", "primaryVlan": 4093}},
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
  // With --verify given, success also means that the audits raised nothing on these values.
  EXPECT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  // The scenario has no show, yet one state is expected: the one left after the last change. There
  // Ethernet1/2 has moved from VLAN 4092 to 1, and VLAN 300 is gone with the deleted port.
  ASSERT_EQ(states.size(), 1U);
  // Both paths named their entries through escaped tokens.
  EXPECT_EQ(states[0]["single"]["routedPortName"], (Json{{"1", "Ethernet1/2"}}));
  // Compares the complete list, so VLAN 4094 must be the only secondary. VLANs 1 and 2, written
  // with minus zero, must not turn up as secondaries.
  EXPECT_EQ(states[0]["singleNotes"]["secondaries"],
            (Json{{{"vlan", 4094}, {"primary", 4093}, {"routed", "primaryInterface"}, {"intf", "Vlan4093"}}}));
}

// An integer written with an exponent or a zero fraction is that integer.
TEST(ToolAccepts, IntegersWrittenOtherwise) {
  // Covers both spellings: 1e2 is 100, 5.0 is 5 and 2.00E+2 is 200. The table of bad inputs holds
  // the other side, where 1.5 is refused as no integer and 1e4 is read as 10000 and then found out
  // of range.
  auto const r = runIntfvlan({"run", "--format", "json", scenarioFile(R"({"config": {"switchIntfConfig": {
      "Ethernet1": {"switchportMode": 5, "nativeVlan": 1e2},
      "Ethernet2": {"switchportMode": 5.0, "nativeVlan": 2.00E+2}}}})")});
  EXPECT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  // Both ports appear only if the mode 5.0 was read as 5, the routed mode; the keys show the VLAN
  // numbers after conversion.
  EXPECT_EQ(states[0]["single"]["routedPortName"], (Json{{"100", "Ethernet1"}, {"200", "Ethernet2"}}));
}

// Sizes right at the limits are taken.
TEST(ToolAccepts, InputsAtTheLimits) {
  std::string const name = "Ethernet" + std::string(56, '1');  // 64 bytes
  // Takes 142 bytes with this name. The text must stay at or below 200 bytes, or the unsigned
  // subtraction on the next line wraps round and asks for a gigantic string.
  std::string text = R"({"config": {"switchIntfConfig": {")" + name + R"(": {"switchportMode": 5, "nativeVlan": 7}}}})";
  // Adds 58 spaces, which JSON allows after the document, to bring the file to exactly 200 bytes.
  text += std::string(200 - text.size(), ' ');
  // The limit equals the size of the file, so this fails if the limit is ever treated as
  // exclusive.
  auto const r = runIntfvlan({"run", scenarioFile(text), "--max-input-size", "200", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  // Looks for the whole name, which shows that 64 bytes are kept and not merely let through.
  EXPECT_EQ(states[0]["single"]["routedPortName"]["7"], name) << r.out;
}

// Output that cannot be written is a failure of the system, said on stderr.
TEST(ToolOutput, FailedWritesEndWithExitOne) {
  // args is the command line, how is the way standard output is broken, and error is the system's
  // own text for that failure.
  struct Case {
    std::vector<std::string> args;
    BrokenStdout how;
    char const* error;
  };
  // The command's own example serves as the input file, so this row needs no scenario kept in step
  // by hand. It has to be produced with a working output first.
  std::string const example = scenarioFile(runIntfvlan({"example"}).out);
  std::vector<Case> const cases = {
      {{"run"}, BrokenStdout::deviceFull, "No space left on device"},
      {{"run", example, "--format", "json", "--verify"}, BrokenStdout::deviceFull, "No space left on device"},
      {{"example"}, BrokenStdout::deviceFull, "No space left on device"},
      {{"schema"}, BrokenStdout::deviceFull, "No space left on device"},
      {{"run", "--help"}, BrokenStdout::deviceFull, "No space left on device"},
  };
  for (Case const& c : cases) {
    auto const r = runIntfvlanBrokenStdout(c.args, c.how);
    // Exit 1 separates a failure of the system from the 2 given for bad input. For diff the 1 is
    // already taken; DiffFailedWriteIsNoDifference covers that.
    EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.err;
    // The match is exact, so the run with --verify must not also report that its audits passed
    // when its output was lost.
    EXPECT_EQ(r.err, std::string("intfvlan: error: cannot write the output: ") + c.error + "\n") << c.args[0];
  }
}

// A reader that left (`intfvlan run | head`) ends the command quietly, by
// the signal a closed pipe sends, as the standard tools end: whatever the
// subcommand, however much it had still to write.
TEST(ToolOutput, ClosedPipeEndsQuietly) {
  std::string const example = scenarioFile(runIntfvlan({"example"}).out);
  std::string manyPorts = R"({"config": {"switchIntfConfig": {)";
  // The inner parentheses matter: they make the right side a std::string before the separator is
  // added. Without them two character pointers would meet at the plus, which does not compile.
  for (int i = 1; i <= 20000; ++i) manyPorts += (i > 1 ? ", " : "") + ("\"Ethernet" + std::to_string(i) + "\": {}");
  manyPorts += "}}}";
  // Short outputs and a long one stand side by side, because a closed pipe may be noticed at the
  // first write or only when buffered output is flushed at the end.
  std::vector<std::vector<std::string>> const cases = {
      {"run"},     {"example"}, {"schema"}, {"run", "--help"}, {"run", example, "--format", "json", "--verify"},
      {"run", scenarioFile(manyPorts), "--all"}, {"explain", "--vlan", "10"}, {"diff", example, scenarioFile("{}")},
  };
  for (auto const& args : cases) {
    auto const r = runIntfvlanBrokenStdout(args, BrokenStdout::closedPipe);
    // The form a shell gives to a process ended by a signal: 141 where SIGPIPE is 13. An ordinary
    // exit code, such as diff's 1, would fail here.
    EXPECT_EQ(r.status, 128 + SIGPIPE) << ::testing::PrintToString(args) << ": " << r.err;
    // An error line here would show up in the terminal each time a user cuts the output short.
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
  }
}

// Running out of memory is a message and exit 1, never an abort. The
// sanitizers reserve more address space than the limit leaves.
#if defined(__SANITIZE_ADDRESS__)
#define INTFVLAN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines a macro under this sanitizer, while Clang answers through __has_feature. The
// question sits in an #if of its own because a compiler without __has_feature could not parse it,
// even behind a defined() test on the same line.
#define INTFVLAN_SANITIZED 1
#endif
#endif

// Memory has to run out while the document is being built. If the parse ever fitted into the
// limit, the loader would refuse the first element, an array where an object belongs, and the
// status would be 2 instead of 1.
TEST(ToolOutput, OutOfMemoryEndsWithExitOne) {
#ifdef INTFVLAN_SANITIZED
  GTEST_SKIP() << "address space limits do not work under the sanitizers";
#else
  // About 150 MB of documents from 6 MB of text, in a process of 100 MB.
  std::string text = R"({"changes": [)";
  // Gives 2 bytes for the first element and 3 for each of the others, 5,999,999 in all. That is
  // far below the default input limit of 67108864 bytes, so the size check does not step in first.
  for (int i = 0; i < 2000000; ++i) text += i ? ",[]" : "[]";
  text += "]}";
  // 100U << 20 is 104,857,600 bytes of address space for the process. Raising it or shrinking the
  // element count could let the parse succeed and change what is tested.
  auto const r = runIntfvlanWithAddressSpace({"run", scenarioFile(text)}, 100U << 20);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "intfvlan: error: out of memory\n");
#endif
}

// A large switch's file loads and runs through; the time is the benchmarks'.
TEST(ToolScale, HundredThousandInterfaces) {
  // 100000 is 24 times 4094 plus 1744, so every VLAN is wanted by at least 24 ports.
  constexpr int kIntfs = 100000;
  std::string text = R"({"config": {"switchIntfConfig": {)";
  for (int i = 1; i <= kIntfs; ++i) {
    // The VLANs go round through 1 to 4094: port 1 wants 2, port 4093 wants 4094, port 4094 wants
    // 1 and port 4095 wants 2 again. The std::string in the sum is needed for the same reason as
    // the parentheses in ClosedPipeEndsQuietly.
    text += (i > 1 ? ", " : "") + std::string("\"Ethernet") + std::to_string(i) +
            R"(": {"switchportMode": 5, "nativeVlan": )" + std::to_string(1 + i % 4094) + "}";
  }
  // Ethernet4094 wants VLAN 1, which 23 other ports still want, so the deletion must not leave
  // that VLAN without a port.
  text += R"(}}, "changes": [{"op": "delete", "path": "/config/switchIntfConfig/Ethernet4094"}]})";
  auto const r = runIntfvlan({"run", scenarioFile(text), "--format", "json", "--flavour", "single"});
  // An assertion and not an expectation, because the lines below index into output that a failed
  // run would not give.
  ASSERT_EQ(r.status, 0) << r.err;
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  Json const& single = states[0]["single"];
  // Every VLAN has routed ports that want it; each goes to one of them,
  // the others wait.
  EXPECT_EQ(single["routedPortName"].size(), 4094U);
  // This map is keyed by interface and routedPortName by VLAN. Equal sizes fit one VLAN for each
  // port that holds one.
  EXPECT_EQ(single["internalVlanId"].size(), 4094U);
  // Of 100000 ports one is deleted and 4094 hold a VLAN, which leaves 95905 waiting.
  EXPECT_EQ(states[0]["singleNotes"]["waiting"].size(), std::size_t{kIntfs - 1 - 4094});
  // The deleted port must be gone even if it was the one that held VLAN 1.
  EXPECT_FALSE(single["internalVlanId"].contains("Ethernet4094"));
}

// A thousand routed ports contend for one VLAN; every step is audited while
// the holder goes, one after the other.
TEST(ToolScale, ThousandPortsContendForOneVlanVerified) {
  constexpr int kPorts = 1000;
  // Must stay below kPorts, so that someone is left to hold the VLAN at the end.
  constexpr int kDeleted = 20;
  std::string text = R"({"config": {"switchIntfConfig": {)";
  for (int i = 1; i <= kPorts; ++i) {
    text += (i > 1 ? ", " : "") + std::string("\"Ethernet") + std::to_string(i) +
            R"(": {"switchportMode": 5, "nativeVlan": 100})";
  }
  text += R"(}}, "changes": [)";
  // The deletions are separate changes and not one batch, so the VLAN has to find a new holder,
  // and pass an audit, after each step that removes the current one.
  for (int i = 1; i <= kDeleted; ++i) {
    text += (i > 1 ? ", " : "") + std::string(R"({"op": "delete", "path": "/config/switchIntfConfig/Ethernet)") +
            std::to_string(i) + "\"}";
  }
  text += "]}";
  auto const r = runIntfvlan({"run", scenarioFile(text), "--verify", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One audit follows the loading of the configuration and one follows each deletion: 1 + 20 = 21
  // steps. The exact match also shows that nothing else was written.
  EXPECT_EQ(r.err, "intfvlan: audits passed at " + std::to_string(kDeleted + 1) + " steps\n");
  auto const states = jsonLines(r.out);
  ASSERT_EQ(states.size(), 1U);
  // No --flavour is given, so the one state carries both, and each must meet the same conditions.
  for (char const* flavour : {"single", "set"}) {
    Json const& granted = states[0][flavour]["routedPortName"];
    ASSERT_EQ(granted.size(), 1U) << flavour;
    std::string const holder = granted["100"];
    ASSERT_TRUE(holder.starts_with("Ethernet")) << holder;
    // Skips the 8 letters of "Ethernet" and reads the port's number. Any port above 20 will do,
    // since which waiting port comes next is left open; a deleted one still holding the VLAN would
    // fail. The prefix assertion before it keeps substr within the name.
    EXPECT_GT(std::stoi(holder.substr(8)), kDeleted) << flavour << ": " << holder;
  }
}

// The trace setting is checked by its message, up to the end of the fixed words. The other command
// lines are checked only for status and silence on standard output, so their wording may change
// freely.
TEST(ToolCommandLine, BadOptionsExitTwo) {
  auto const trace = runIntfvlan({"run", "--trace", "IntfVlanId/x"});
  EXPECT_EQ(trace.status, 2);
  EXPECT_TRUE(trace.err.starts_with(
      "intfvlan: error: --trace: trace setting \"IntfVlanId/x\": level \"x\" is not a number from 0 to 31 or *"))
      << trace.err;
  EXPECT_EQ(trace.out, "");
  // The empty list stands for the command called without a subcommand. That is why the message
  // below tests for it before calling back(), which is undefined on an empty vector.
  for (std::vector<std::string> const& args : std::vector<std::vector<std::string>>{
           {}, {"walk"}, {"run", "--flavour", "double"}, {"run", "--format", "xml"}, {"run", "a.json", "b.json"}}) {
    auto const r = runIntfvlan(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(no arguments)" : args.back());
    EXPECT_EQ(r.out, "");
  }
}

// Odd words on the command line: one printable line and exit 2, never a
// word read as some other value, nor an empty file name as the example.
TEST(ToolCommandLine, OddWordsAreRefusedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // after "intfvlan: error: "
  };
  std::string const example = scenarioFile(runIntfvlan({"example"}).out);
  // The upper bound is 2 to the power 62. The cases try one more than it, and the line after the
  // loop tries the bound itself.
  std::string const sizes = " is not a byte count from 1 to 4611686018427387904";
  std::string const longName(65, 'E');
  std::vector<Case> const cases = {
      {{"schema", "No\n::Such\x1b[2J\xff"}, R"(no type named "No\n::Such\u001b[2J\ufffd" is registered (intfvlan schema lists them))"},
      {{"explain", "--intf", longName},
       "--intf: \"" + longName + "\" is not an interface name (interface name is 65 bytes long; at most 64)"},
      {{"explain", "--intf", "Ethernet\xc2\x85" "1"},
       R"(--intf: "Ethernet\u00851" is not an interface name (interface name holds a control character))"},
      {{"explain", "--intf", "Ethernet\xff", "--format", "json"},
       R"(--intf: "Ethernet\ufffd" is not an interface name (interface name is not UTF-8 text))"},
      {{"explain", "--intf", "Ethernet1", "--at", "-1"}, R"(--at: "-1" is not a number of changes)"},
      {{"explain", "--intf", "Ethernet1", "--at", ""}, R"(--at: "" is not a number of changes)"},
      {{"explain", "--intf", "Ethernet1", "--at", "99999999999999999999"},
       R"(--at: "99999999999999999999" is not a number of changes)"},
      {{"explain", "--intf", "Ethernet1", "--at", "0x1"}, R"(--at: "0x1" is not a number of changes)"},
      {{"run", "--max-input-size", ""}, "--max-input-size: \"\"" + sizes},
      {{"run", "--max-input-size", "-1"}, "--max-input-size: \"-1\"" + sizes},
      {{"run", "--max-input-size", "0"}, "--max-input-size: \"0\"" + sizes},
      {{"run", "--max-input-size", "0x10"}, "--max-input-size: \"0x10\"" + sizes},
      {{"run", "--max-input-size", "99999999999999999999999"}, "--max-input-size: \"99999999999999999999999\"" + sizes},
      {{"run", "--max-input-size", "4611686018427387905"}, "--max-input-size: \"4611686018427387905\"" + sizes},
      {{"run", ""}, "FILE: the file name is empty (omit FILE for the built-in example)"},
      {{"explain", "", "--vlan", "10"}, "FILE: the file name is empty (omit FILE for the built-in example)"},
      {{"diff", "", example}, "A: the file name is empty"},
      {{"diff", example, ""}, "B: the file name is empty"},
      {{"explain", "--max-input-size", "0x10", "--vlan", "10"}, "--max-input-size: \"0x10\"" + sizes},
      {{"diff", "--max-input-size", "-1", example, example}, "--max-input-size: \"-1\"" + sizes},
      {{"explain", "--max-input-size", "10", example, "--vlan", "10"},
       example + ": larger than the maximum input size of 10 bytes (--max-input-size raises it)"},
      {{"diff", "--max-input-size", "10", example, example},
       example + ": larger than the maximum input size of 10 bytes (--max-input-size raises it)"},
  };
  for (Case const& c : cases) {
    auto const r = runIntfvlan(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    // Holds the entire error output, so one message per run is part of the check, even where a
    // command line has several words that might be doubted.
    EXPECT_EQ(r.err, "intfvlan: error: " + c.error + "\n");
  }
  // The largest size taken is taken.
  EXPECT_EQ(runIntfvlan({"run", "--max-input-size", "4611686018427387904"}).status, 0);
}

// A huge word that a message repeats is cut, as every echoed fragment is:
// the line stays short whatever the word's length.
TEST(ToolCommandLine, HugeWordsAreCutInMessages) {
  std::string const huge(100000, 'x');
  // env holds NAME=value entries for the command's environment; only the last case fills it.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  // Covers the places where a word can be echoed: a subcommand, a help topic, a trace setting, the
  // level inside one, and a setting that comes from the environment. The last must fail like an
  // option does, although nothing on the command line is wrong.
  std::vector<Case> const cases = {
      {{huge}, {}},
      {{"help", huge}, {}},
      {{"run", "--trace", huge}, {}},
      {{"run", "--trace", "IntfVlanId/" + huge}, {}},
      {{"run"}, {"ZEL_TRACE=" + huge}},
  };
  for (Case const& c : cases) {
    auto const r = runIntfvlanWithEnv(c.args, c.env);
    // Only the first 20 characters go into the failure note; the whole word would put 100000
    // characters into the log.
    SCOPED_TRACE(c.args.back().substr(0, 20));
    EXPECT_EQ(r.status, 2);
    // Far below the length of the word, so a message that repeats it in full cannot pass. The two
    // searches below complete this: "xxx" shows that part of the word is quoted, and "..." that
    // the cut is marked.
    EXPECT_LT(r.err.size(), 2000U) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("xxx"), std::string::npos);
    EXPECT_NE(r.err.find("..."), std::string::npos) << r.err.substr(0, 300);
    EXPECT_EQ(r.err.back(), '\n');
  }
}

// Names with quotes, backslashes, graph and markup metacharacters and
// non-ASCII text come through each format whole, and tables stay aligned.
TEST(ToolOutput, OddNamesInEveryFormat) {
  // Each name strains a different writer: quotes and backslashes for JSON, markup and graph
  // punctuation for the graph output, characters of two, three and four UTF-8 bytes for the
  // table's padding, and \N, \G and \E, which Graphviz replaces inside labels. Ethernet1 is the
  // plain one to compare with.
  std::vector<std::string> const names = {"Eth\"q\\b", "E<b>&amp;{x}|[y];->--", "Ethern\xc3\xa9t\xe2\x82\xac\xf0\x9f\x98\x80",
                                          "a\\N\\G\\E", "Ethernet1"};
  std::string text = R"({"config": {"switchIntfConfig": {)";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // dump() quotes and escapes the name, which makes it a valid key whatever it holds;
    // switchport() above leaves that to its caller. The VLANs run from 100 to 104, and the table
    // check below relies on their common start "10".
    text += (i ? ", " : "") + Json(names[i]).dump() + R"(: {"switchportMode": 5, "nativeVlan": )" +
            std::to_string(100 + i) + "}";
  }
  text += "}}}";
  std::string const file = scenarioFile(text);

  auto const json = runIntfvlan({"run", file, "--format", "json", "--flavour", "single"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto const states = jsonLines(json.out);
  ASSERT_EQ(states.size(), 1U);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The parsed value is compared with the original bytes, so a name escaped twice or cut would
    // fail.
    EXPECT_EQ(states[0]["single"]["routedPortName"][std::to_string(100 + i)], names[i]);
  }

  // The second column starts at one character position on every row.
  auto const table = runIntfvlan({"run", file, "--flavour", "single"});
  ASSERT_EQ(table.status, 0) << table.err;
  // Gives the position of the VLAN column in characters, or npos when the line has none. The
  // column is found by two spaces followed by "10". UTF-8 continuation bytes, whose top bits are
  // 10, are not counted: the third name has 16 bytes but 10 characters, so a table padded by bytes
  // would start its second column 6 characters too early.
  auto const column = [](std::string const& line) {
    std::size_t chars = 0, i = 0;
    for (; i < line.size() && !line.substr(i).starts_with("  10"); ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xc0U) != 0x80U) ++chars;
    }
    return i < line.size() ? chars : std::string::npos;
  };
  std::vector<std::size_t> starts;
  for (std::string const& line : lines(table.out)) {
    for (std::string const& name : names) {
      // The space after the name stops a row from matching a name that is only the start of a
      // longer one.
      if (line.starts_with("  " + name + " ")) starts.push_back(column(line));
    }
  }
  // Needs one row for each name. A name that is altered, cut or printed twice changes the count
  // before alignment is looked at.
  ASSERT_EQ(starts.size(), names.size()) << table.out;
  EXPECT_TRUE(std::all_of(starts.begin(), starts.end(), [&](std::size_t s) { return s == starts[0]; })) << table.out;

  auto const dot = runIntfvlan({"run", file, "--format", "dot", "--flavour", "single"});
  ASSERT_EQ(dot.status, 0) << dot.err;
  for (std::string const& name : names) {
    // The label must be the name as a JSON string with non-ASCII text left as it is, which is what
    // the false asks for. Doubled backslashes keep Graphviz from replacing \N: it reaches the
    // graph as \\N and is shown as written. The closing bracket in the search shows that the label
    // ends where the name does.
    EXPECT_TRUE(contains(dot.out, "label=" + Json(name).dump(-1, ' ', false) + "]")) << name;
  }
}

// diff's 1 says the states differ: a failed write must not say it.
TEST(ToolOutput, DiffFailedWriteIsNoDifference) {
  std::string const example = scenarioFile(runIntfvlan({"example"}).out);
  std::string const other = scenarioFile(R"({"config": {"vlanConfig": {"10": {}}}})");
  // Each format is tried, because each must bring a failed write to the same status and message.
  for (char const* format : {"text", "json", "dot"}) {
    // A closed pipe ends it quietly by its signal (ClosedPipeEndsQuietly).
    auto const r = runIntfvlanBrokenStdout({"diff", example, other, "--format", format}, BrokenStdout::deviceFull);
    // The commands in FailedWritesEndWithExitOne give 1 for this failure; here a script that tests
    // for 1 would take the failed write for a difference.
    EXPECT_EQ(r.status, 2) << format << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("intfvlan: error: cannot write the output: ")) << r.err;
  }
}

TEST(ToolCommandLine, EverySubcommandHasHelp) {
  // Help that was asked for is a success and goes to standard output, unlike the refusals above,
  // which leave it empty.
  for (char const* sub : {"run", "example", "schema"}) {
    auto const r = runIntfvlan({sub, "--help"});
    EXPECT_EQ(r.status, 0) << sub;
    EXPECT_TRUE(contains(r.out, sub)) << r.out;
  }
  auto const run = runIntfvlan({"run", "--help"});
  // An option renamed or dropped from the help text fails here, so the list has to follow the
  // command's options.
  for (char const* option : {"--flavour", "--format", "--trace", "--verify", "--teardown", "--max-input-size"}) {
    EXPECT_TRUE(contains(run.out, option)) << option;
  }
  // The limits are written down where a user looks first.
  for (char const* limit : {"64 MiB", "NUL byte", "64 bytes", "control character", "beyond 64 bits", "Exit status"}) {
    // These are searched for word by word, so a change to the help text must keep them. 64 MiB is
    // the 67108864 bytes that EndlessSourceDefaultLimit expects, and 64 bytes is the longest
    // interface name; changing either limit means changing the help too.
    EXPECT_TRUE(contains(run.out, limit)) << limit;
  }
}

}  // namespace
