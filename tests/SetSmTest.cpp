// tests/SetSmTest.cpp - the set flavour's state machines: the shared suites
// over this flavour, coalesced delivery of scripted changes, and what only
// this flavour does (grants read from the port's own set, VLAN interfaces as
// every VLAN's home, its extra trace lines and its checks).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SmSharedCases.h"
#include "SmTestSupport.h"

namespace SmTest {

INSTANTIATE_TYPED_TEST_SUITE_P(Set, InternalVlanAssignment, SetFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Set, RoutedPortSm, SetFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Set, SviMappingSm, SetFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Set, SviMappingSmDeathTest, SetFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Set, RootSm, SetFlavour, FlavourNames);

class SetCoalescing : public ::testing::TestWithParam<Script> {};
TEST_P(SetCoalescing, GivesTheTableOfOneByOneDelivery) { expectCoalescedLikeOneByOne<SetFlavour>(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Scripts, SetCoalescing, ::testing::ValuesIn(scripts()), ScriptName());

namespace {

class SetRoot : public ::testing::Test {
 protected:
  Rig<SetFlavour> rig;
};

TEST_F(SetRoot, SviChildNamesThePrimaryInterfaceAndEachSecondaryItMaps) {
  rig.sw.privateVlan(10, {20, 30});
  TraceLog log{8};
  rig.start();

  auto const lines = log.texts(8);
  EXPECT_EQ(log.count("SviMappingStateSm(10)::handleInitialized( 10 ) intf: Vlan10"), 1U);
  auto const walks = log.positionsOf("SviMappingStateSm(10)::handleSecondaryVlanMapping()");
  ASSERT_EQ(walks.size(), 3U);  // the walk itself, then one line per secondary
  auto const at = static_cast<std::size_t>(walks.front());
  ASSERT_EQ(lines[at], "SviMappingStateSm(10)::handleSecondaryVlanMapping()");
  ASSERT_GE(lines.size(), at + 7);
  std::string const first = lines[at + 1].substr(lines[at + 1].rfind(' ') + 1);
  std::string const second = first == "20" ? "30" : "20";
  auto const from = lines.begin() + static_cast<long>(at);
  EXPECT_EQ(std::vector<std::string>(from + 1, from + 7),
            (std::vector<std::string>{
                "SviMappingStateSm(10)::handleSecondaryVlanMapping() calling child fn " + first,
                "SviMappingStateSm(10)::handleSecondaryVlanMapping(" + first + ", 1)",
                "SviMappingStateSm(10)::mapVlan(" + first + ", 1, 1)",
                "SviMappingStateSm(10)::handleSecondaryVlanMapping() calling child fn " + second,
                "SviMappingStateSm(10)::handleSecondaryVlanMapping(" + second + ", 1)",
                "SviMappingStateSm(10)::mapVlan(" + second + ", 1, 1)",
            }));
}

TEST_F(SetRoot, GrantReadsTheOldVlanFromThePortSet) {
  rig.start();
  TraceLog log{8};

  rig.sw.routedPort("Ethernet1", 100);
  auto const lines = log.texts(8);
  auto const grant = std::find(lines.begin(), lines.end(), "ConfigSm::doSetInternalVlanId( 100 )");
  ASSERT_NE(grant, lines.end());
  ASSERT_NE(grant + 1, lines.end());
  EXPECT_EQ(*(grant + 1), "ConfigSm ::doSetInternalVlanId:: oldInternalVlanId: none");

  log.clear();
  rig.sw.portOf("Ethernet1")->nativeVlanIs(vlan(101));
  EXPECT_EQ(log.count("ConfigSm ::doSetInternalVlanId:: oldInternalVlanId: 100"), 1U);
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{101});
}

// Its own interface is still its VLAN interface: folding it onto the primary
// leaves the routed port's set alone.
TEST_F(SetRoot, SecondaryHeldByARoutedPortStaysInThePortSet) {
  rig.sw.routedPort("Ethernet1", 20);
  rig.start();
  TraceLog log{1};

  rig.sw.privateVlan(10, {20, 30});

  EXPECT_THAT(log.texts(1), ::testing::Contains("SviMappingStateSm(10) moving 20 from Vlan20 to Vlan10"));
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{20});
  EXPECT_EQ(rig.setOf("Vlan10"), (Vlans{10, 20, 30}));
  EXPECT_EQ(rig.holders(), (Holders{{20, "Ethernet1"}}));
  rig.root->doVerify();
}

TEST_F(SetRoot, PrimaryHeldByARoutedPortStillFoldsOntoItsVlanInterface) {
  rig.sw.routedPort("Ethernet1", 10);
  rig.start();
  TraceLog log{8};

  rig.sw.privateVlan(10, {20});

  EXPECT_EQ(log.count("SviMappingStateSm(10)::handleInitialized( 10 ) intf: Vlan10"), 1U);
  EXPECT_EQ(rig.root->sviMappingStateSm(vlan(10))->vlanIntf(), intf("Vlan10"));
  EXPECT_EQ(rig.setOf("Vlan10"), Vlans{20});
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{10});
  rig.root->doVerify();
}

using SetRootDeathTest = SetRoot;

// A routed port's set holding two VLANs is a broken invariant that only a
// writer other than the root can cause; the next grant to it refuses.
TEST_F(SetRootDeathTest, GrantToAPortSetWithTwoVlansEndsTheProcess) {
  rig.sw.routedPort("Ethernet1", 100);
  rig.start();
  rig.table->intfIdToVlanIdSet(intf("Ethernet1"))->vlanIdIs(vlan(200), true);

  EXPECT_DEATH(rig.sw.portOf("Ethernet1")->nativeVlanIs(vlan(101)),
               "Failed\\(routedPortVlanSet->vlanIds\\(\\) <= 1\\)  routedPortVlanSet has more than 1 vlans: 2\n"
               ".*routedPortVlanSet->vlanIds\\(\\) <= 1.*IntfVlanIdSetSm");
}

TEST_F(SetRootDeathTest, RootWithoutPrivateVlanStateEndsTheProcess) {
  EXPECT_DEATH(IntfVlanIdSet::configSmFactory(rig.sw.activity, rig.sw.config, nullptr, rig.table),
               "pvlanLibState\\(\\) \\(IntfVlanIdSetSm:[0-9]+, void IntfVlanIdSet::ConfigSm::handlePrimaryVlanState\\(\\)\\)");
}

}  // namespace
}  // namespace SmTest
