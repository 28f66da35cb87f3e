// tests/TraceFunctionTest.cpp - every trace line names its operation as its
// function: a walk over every trace point of each flavour, with the writer
// recording what the framework hands it.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SmTestSupport.h"

namespace SmTest {
namespace {

// The operation a line belongs to, read from its text: a state machine's
// line names it after "::", a table line starts with it, and the lines that
// carry a decision instead name the operation they come from by their words.
std::string operationOf(std::string const& text) {
  static std::vector<std::pair<std::regex, std::string>> const byWords = {
      {std::regex(" is no switch port: "), "handleSwitchportModeAndNativeVlan"},
      {std::regex(" can't have secondary vlans!$"), "mapVlan"},
      {std::regex("^SviMappingStateSm\\([0-9]+\\) moving "), "mapVlan"},
      {std::regex("^SviMappingStateSm\\([0-9]+\\) removing "), "mapVlan"},
      {std::regex("^ Looking at interface "), "doVerify"},
      {std::regex("^   Found vlan "), "doVerify"},
  };
  for (auto const& [pattern, operation] : byWords) {
    if (std::regex_search(text, pattern)) return operation;
  }
  std::smatch m;
  if (std::regex_search(text, m, std::regex("::([A-Za-z]+)"))) return m[1];
  if (std::regex_search(text, m, std::regex("^([A-Za-z]+)\\( "))) return m[1];
  return "(no operation in the text)";
}

template <class F>
class TraceFunction : public ::testing::Test {
 protected:
  // Drives each trace point of the flavour at least once.
  void walkEveryTracePoint() {
    rig.sw.routedPort("Ethernet1", 10);  // holds primary 10 when its child is made
    rig.sw.routedPort("Ethernet2", 100);
    rig.sw.routedPort("Internal1", 200);   // internal: wants nothing
    rig.sw.routedPort("Vlan5", 300);       // a VLAN interface is no switch port
    rig.sw.privateVlan(10, {20, 30});
    rig.sw.explicitMapping(10, {20});
    rig.start();
    rig.sw.routedPort("Ethernet3", 100);  // waits for Ethernet2's VLAN
    rig.sw.portOf("Ethernet1")->nativeVlanIs(vlan(11));  // lets the primary go
    rig.sw.config->sviMapping(vlan(10))->secondaryVlanIs(vlan(30), true);
    rig.sw.config->sviMapping(vlan(10))->defaultSviMappingIs(true);
    rig.sw.burst([&] {
      rig.sw.config->vlanConfig(vlan(10))->vlanTypeIs(kIsolated);  // can't have secondaries
      rig.sw.config->vlanConfigIs(vlan(40));
      rig.sw.explicitMapping(40, {});
      rig.sw.explicitMapping(10, {});
      rig.sw.privateVlan(50, {51});
      rig.sw.explicitMapping(50, {51});
      rig.sw.portDel("Ethernet2");
      rig.sw.routedPort("Ethernet4", 400);
    });
    rig.sw.config->vlanConfig(vlan(10))->vlanTypeIs(Bridging::normal());
    if constexpr (std::is_same_v<F, SingleFlavour>) {
      rig.table->vlanIdToIntfId(vlan(100));
      rig.table->intfIdToVlanId(intf("Ethernet3"));
    }
    rig.root->doVerify();
    rig.root->doPrepareToDie();
  }

  Rig<F> rig;
};

using Flavours = ::testing::Types<SingleFlavour, SetFlavour>;
TYPED_TEST_SUITE(TraceFunction, Flavours, FlavourNames);

TYPED_TEST(TraceFunction, EveryLineNamesItsOperation) {
  TraceLog log{1, 7, 8, 9};
  this->walkEveryTracePoint();

  std::set<std::string> kinds;
  for (Zel::TraceLine const& line : log.lines) {
    std::string const text = line.text.str();
    EXPECT_EQ(line.function.str(), operationOf(text)) << text;
    // The text without its numbers and names: one kind per trace point.
    kinds.insert(operationOf(text) + " | " +
                 std::regex_replace(text, std::regex("[A-Za-z]+[0-9]+|[0-9]+|none"), "#"));
  }
  // The walk reaches every trace point; a point that no line shows here
  // would go unchecked.
  std::vector<std::string> expected = {
      "doPrepareToDie | ConfigSm::doPrepareToDie()",
      "handleSwitchIntfConfig | ConfigSm::handleSwitchIntfConfig()",
      "handleSwitchIntfConfig | ConfigSm::handleSwitchIntfConfig( # )",
      "handlePrimaryVlanState | ConfigSm::handlePrimaryVlanState()",
      "handlePrimaryVlanState | ConfigSm::handlePrimaryVlanState( # )",
      "handleVlanConfig | ConfigSm::handleVlanConfig(#)",
      "handleVlanConfig | ConfigSm::handleVlanConfig()",
      "handleSviMappingState | ConfigSm::handleSviMappingState(#)",
      "handleSviMappingState | ConfigSm::handleSviMappingState()",
      "doSetDesiredInternalVlanId | ConfigSm::doSetDesiredInternalVlanId( # )",
      "doSetInternalVlanId | ConfigSm::doSetInternalVlanId( # )",
      "handleSwitchportModeAndNativeVlan | SwitchIntfConfigSm( # )::handleSwitchportModeAndNativeVlan()",
      "handleSwitchportModeAndNativeVlan | SwitchIntfConfigSm( # ) is no switch port: no internal VLAN #",
      "doPrepareToDie | SwitchIntfConfigSm( # )::doPrepareToDie()",
      "handleIsSecondaryVlan | SviMappingStateSm(#)::handleIsSecondaryVlan()",
      "handleDefaultSviMapping | SviMappingStateSm(#)::handleDefaultSviMapping()",
      "handleSecondaryVlanMapping | SviMappingStateSm(#)::handleSecondaryVlanMapping()",
      "handleSecondaryVlanMapping | SviMappingStateSm(#)::handleSecondaryVlanMapping(#, #)",
      "handleSecondaryVlanSviMapping | SviMappingStateSm(#)::handleSecondaryVlanSviMapping(#, #)",
      "mapVlan | SviMappingStateSm(#)::mapVlan(#, #, #)",
      "mapVlan | # can't have secondary vlans!",
      "mapVlan | SviMappingStateSm(#) moving # from # to #",
      "mapVlan | SviMappingStateSm(#) removing # from all tables",
      "doPrepareToDie | SviMappingStateSm(#)::doPrepareToDie()",
      "doVerify | ConfigSm::doVerify()",
      "doVerify |  Looking at interface #",
      "doVerify |    Found vlan #",
  };
  if constexpr (std::is_same_v<TypeParam, SingleFlavour>) {
    expected.insert(expected.end(), {
        "handleInitialized | SviMappingStateSm(#)::handleInitialized()",
        "handlePrimaryInterface | SviMappingStateSm(#)::handlePrimaryInterface() # to #",
        "vlanIdToIntfId | vlanIdToIntfId( # )",
        "intfIdToVlanId | intfIdToVlanId( # )",
    });
  } else {
    expected.insert(expected.end(), {
        "handleInitialized | SviMappingStateSm(#)::handleInitialized( # ) intf: #",
        "doSetInternalVlanId | ConfigSm ::doSetInternalVlanId:: oldInternalVlanId: #",
        "handleSecondaryVlanMapping | SviMappingStateSm(#)::handleSecondaryVlanMapping() calling child fn #",
    });
  }
  for (std::string const& kind : expected) EXPECT_TRUE(kinds.count(kind)) << "no line of the kind: " << kind;
  for (std::string const& kind : kinds) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), kind), expected.end())
        << "a kind of line the walk does not expect: " << kind;
  }
}

}  // namespace
}  // namespace SmTest
