// tests/VerifyTest.cpp - the consistency audit of both flavours: states the
// state machines reach pass, and a table corrupted behind the root's back
// ends the process with the failed check's text, unit and function.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "SmTestSupport.h"

namespace SmTest {
namespace {

using Flavours = ::testing::Types<SingleFlavour, SetFlavour>;

// Ethernet1..40 each hold VLAN 200 + i, Port-Channel1..40 wait for the same.
void manyHolders(Switch& sw) {
  for (int i = 1; i <= 40; ++i) sw.routedPort("Ethernet" + std::to_string(i), 200 + i);
  for (int i = 1; i <= 40; ++i) sw.routedPort("Port-Channel" + std::to_string(i), 200 + i);
}

template <class F>
class Audit : public ::testing::Test {
 protected:
  Rig<F> rig_;
};
TYPED_TEST_SUITE(Audit, Flavours, FlavourNames);

TYPED_TEST(Audit, EmptyPassesWithItsFirstLineOnly) {
  this->rig_.start();
  TraceLog log{9};
  this->rig_.root->doVerify();
  ASSERT_EQ(log.lines.size(), 1U);
  EXPECT_EQ(log.lines[0].text.str(), "ConfigSm::doVerify()");
  EXPECT_EQ(log.lines[0].facility.str(), TypeParam::kFacility);
  EXPECT_EQ(log.lines[0].unit.str(), TypeParam::kUnit);
}

// States the state machines reach from valid input all pass.
TYPED_TEST(Audit, ReachableStatesPass) {
  struct Case {
    char const* name;
    void (*inputs)(Switch&);
  };
  std::vector<Case> const cases = {
      {"OneRoutedPort", [](Switch& sw) { sw.routedPort("Ethernet1", 100); }},
      {"RoutedPortChannel", [](Switch& sw) { sw.routedPort("Port-Channel1", 100); }},
      {"TwoPortsWantingOneVlan",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Port-Channel2", 100);
       }},
      {"InternalInterfaceInRoutedMode", [](Switch& sw) { sw.routedPort("Internal1", 100); }},
      {"DefaultMappedSecondary", [](Switch& sw) { sw.privateVlan(10, {20}); }},
      {"Layer2OnlySecondary", [](Switch& sw) { sw.privateVlan(10, {20}); sw.explicitMapping(10, {}); }},
      // The primary cannot have secondaries, so its listed secondary stays
      // home although the explicit mapping names it.
      {"SecondaryHomeUnderAPrimaryThatCannotHaveSecondaries",
       [](Switch& sw) {
         sw.privateVlan(10, {20});
         sw.explicitMapping(10, {20});
         sw.config->vlanConfigDel(vlan(10));
       }},
      {"Vlan4094",
       [](Switch& sw) {
         sw.privateVlan(4094, {4093});
         sw.routedPort("Ethernet1", 4092);
       }},
      // Holders and waiters of many VLANs, of both kinds of port.
      {"ManyHoldersAndWaiters", [](Switch& sw) { manyHolders(sw); }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Rig<TypeParam> atStart;
    c.inputs(atStart.sw);
    atStart.start();
    atStart.root->doVerify();
    Rig<TypeParam> changed;
    changed.start();
    c.inputs(changed.sw);
    changed.root->doVerify();
  }
}

TYPED_TEST(Audit, TwoPortsWantingOneVlanLeaveTheWaitingSetEmpty) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.start();
  rig.sw.routedPort("Ethernet2", 100);
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{100});
  EXPECT_EQ(rig.setOf("Ethernet2"), Vlans{});
  rig.root->doVerify();
}

TYPED_TEST(Audit, SecondaryIsFoundInThePrimarySetOnly) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20});
  rig.start();
  TraceLog log{9};
  rig.root->doVerify();
  auto const lines = log.texts(9);
  auto const at = std::find(lines.begin(), lines.end(), " Looking at interface Vlan10");
  ASSERT_NE(at, lines.end());
  EXPECT_THAT(std::vector<std::string>(at + 1, at + 3),
              ::testing::UnorderedElementsAre("   Found vlan 10", "   Found vlan 20"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "   Found vlan 20"), 1);
  EXPECT_EQ(rig.setOf("Vlan20"), Vlans{});
}

TYPED_TEST(Audit, Vlan4094IsAudited) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(4094, {4093});
  rig.start();
  TraceLog log{9};
  rig.root->doVerify();
  EXPECT_EQ(log.count("   Found vlan 4094"), 1U);
  EXPECT_EQ(log.count("   Found vlan 4093"), 1U);
}

// A trace writer is host code: one that drops sets while the traced audit
// walks them (the one it is looking at and those still ahead) reaches
// nothing freed, and the audit goes on with the sets that remain.
TYPED_TEST(Audit, TraceWriterDroppingSetsMidWalkIsSafe) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20});
  for (int i = 1; i <= 40; ++i) rig.sw.routedPort("Ethernet" + std::to_string(i), 100);
  rig.start();
  std::vector<std::string> looked;
  std::vector<std::string> dropped;
  Zel::traceWriterIs([&](Zel::TraceLine const& line) {
    std::string const text = line.text.str();
    std::string const prefix = " Looking at interface ";
    if (text.rfind(prefix, 0) != 0) return;
    looked.push_back(text.substr(prefix.size()));
    if (!dropped.empty()) return;
    for (int i = 1; i <= 40; ++i) {
      std::string const name = "Ethernet" + std::to_string(i);
      if constexpr (std::is_same_v<TypeParam, SingleFlavour>) {
        rig.table->internalVlanIdSetDel(intf(name));
      } else {
        rig.table->intfIdVlanIdSetDel(intf(name));
      }
      dropped.push_back(name);
    }
  });
  Zel::traceLevelIs(TypeParam::kFacility, 9, true);
  rig.root->doVerify();
  Zel::traceLevelIs(TypeParam::kFacility, 9, false);
  Zel::traceWriterIs({});
  ASSERT_FALSE(dropped.empty());
  // Whatever came first, nothing dropped is looked at afterwards.
  for (std::size_t i = 1; i < looked.size(); ++i) {
    EXPECT_EQ(std::count(dropped.begin(), dropped.end(), looked[i]), 0) << looked[i];
  }
  EXPECT_EQ(std::count(looked.begin(), looked.end(), "Vlan10"), 1);
}

template <class F>
using AuditDeathTest = Audit<F>;
TYPED_TEST_SUITE(AuditDeathTest, Flavours, FlavourNames);

// The failure line: the check's text, the unit, a line, and the audit's name.
template <class F>
std::string failure(std::string const& checkText) {
  return checkText + " \\(" + F::kUnit + ":[0-9]+, void " + F::kNamespace + "::ConfigSm::doVerify\\(\\)\\)";
}

// A primary with one secondary that has no VLAN configuration of its own, so
// that nothing but the placement of the VLAN is checked.
template <class F>
void bareSecondary(Rig<F>& rig, int primary, int secondary) {
  rig.sw.config->vlanConfigIs(vlan(primary));
  rig.sw.pvlan->primaryVlanIs(vlan(primary))->secondaryVlanIs(vlan(secondary), 1);
  rig.start();
}

TYPED_TEST(AuditDeathTest, OneVlanInTwoSets) {
  auto& rig = this->rig_;
  bareSecondary(rig, 10, 20);
  TypeParam::findSet(*rig.table, intf("Vlan20"))->vlanIdIs(vlan(20), true);
  EXPECT_DEATH(rig.root->doVerify(), failure<TypeParam>("seenVlan\\[ vlanId \\] == Norv::IntfId\\(\\)"));
}

TYPED_TEST(AuditDeathTest, Vlan4094InTwoSets) {
  auto& rig = this->rig_;
  bareSecondary(rig, 4093, 4094);
  TypeParam::findSet(*rig.table, intf("Vlan4094"))->vlanIdIs(vlan(4094), true);
  EXPECT_DEATH(rig.root->doVerify(), failure<TypeParam>("seenVlan\\[ vlanId \\] == Norv::IntfId\\(\\)"));
}

TYPED_TEST(AuditDeathTest, UnmarkedSecondaryUnderAnExplicitMapping) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  rig.sw.explicitMapping(10, {30});
  rig.start();
  TypeParam::findSet(*rig.table, intf("Vlan10"))->vlanIdIs(vlan(20), true);
  EXPECT_DEATH(rig.root->doVerify(),
               failure<TypeParam>("sviMapping && sviMapping->secondaryVlan\\( vlanId \\)"));
}

TYPED_TEST(AuditDeathTest, EthernetSetHoldingAVlanItDoesNotHold) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.port("Ethernet2", kAccess, 200);
  rig.start();
  rig.table->intfIdToVlanIdSet(intf("Ethernet2"))->vlanIdIs(vlan(300), true);
  EXPECT_DEATH(rig.root->doVerify(), failure<TypeParam>("vlanSet->vlanIds\\(\\) == 0"));
}

// Among many holders, one whose set holds a second VLAN, and one whose set
// holds another port's VLAN instead of its own.
TYPED_TEST(AuditDeathTest, HolderAmongManyWithAVlanTooMany) {
  auto& rig = this->rig_;
  manyHolders(rig.sw);
  rig.start();
  rig.table->intfIdToVlanIdSet(intf("Ethernet17"))->vlanIdIs(vlan(300), true);
  EXPECT_DEATH(rig.root->doVerify(), failure<TypeParam>("vlanSet->vlanIds\\(\\) == 1"));
}

TYPED_TEST(AuditDeathTest, HolderAmongManyWithAnotherPortsVlan) {
  auto& rig = this->rig_;
  manyHolders(rig.sw);
  rig.start();
  auto const set = rig.table->intfIdToVlanIdSet(intf("Ethernet17"));
  set->vlanIdDel(vlan(217));
  set->vlanIdIs(vlan(300), true);
  EXPECT_DEATH(rig.root->doVerify(),
               failure<TypeParam>("vlanSet->vlanIdIteratorConst\\(\\).key\\(\\) == vlanId"));
}

// The wishes written behind the root's back, on a contest (40 ports all
// wanting VLAN 100): alone, the configuration, the wishes and the wish set
// share one bucket count, so the audit finds a port's entries in the bucket
// its walk is at; beside 40 access ports the configuration has more
// buckets, and the audit looks them up. Either way the first failed check
// is the same.
TYPED_TEST(AuditDeathTest, WishesWrittenApartOnAContest) {
  using Root = std::remove_cvref_t<decltype(*this->rig_.root)>;
  struct Case {
    char const* name;
    void (*write)(Root&);
    char const* check;
  };
  std::vector<Case> const cases = {
      {"WishDropped", [](Root& r) { r.desiredInternalVlanIdIs(intf("Ethernet17"), Bridging::VlanIdOrNone()); },
       "desiredInternalVlanId\\( iter->intfId\\(\\) \\) == vlanId"},
      {"WishForAnotherVlan", [](Root& r) { r.desiredInternalVlanIdIs(intf("Ethernet17"), vlan(200)); },
       "desiredInternalVlanId\\( iter->intfId\\(\\) \\) == vlanId"},
      {"MemberMarkedFalse",
       [](Root& r) {
         auto wishes = r.desiredRoutedPortName(vlan(100));
         wishes.memberIs(intf("Ethernet17"), false);
         r.desiredRoutedPortNameIs(vlan(100), wishes);
       },
       "desiredRoutedPortName\\( vlanId.value\\(\\) \\).member\\( iter->intfId\\(\\) \\)"},
      {"MemberDropped",
       [](Root& r) {
         auto wishes = r.desiredRoutedPortName(vlan(100));
         wishes.memberDel(intf("Ethernet17"));
         r.desiredRoutedPortNameIs(vlan(100), wishes);
       },
       "desiredRoutedPortName\\( vlanId.value\\(\\) \\).member\\( iter->intfId\\(\\) \\)"},
      {"WishOfAPortWithoutConfiguration",
       [](Root& r) {
         r.desiredInternalVlanIdIs(intf("Ethernet99"), vlan(100));
         auto wishes = r.desiredRoutedPortName(vlan(100));
         wishes.memberIs(intf("Ethernet99"), true);
         r.desiredRoutedPortNameIs(vlan(100), wishes);
       },
       "internalVlansDesiredByIntfs == intfsDesiringInternalVlans"},
  };
  for (bool const withAccessPorts : {false, true}) {
    for (auto const& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withAccessPorts ? " beside access ports" : " alone"));
      Rig<TypeParam> rig;
      for (int i = 1; i <= 40; ++i) rig.sw.routedPort("Ethernet" + std::to_string(i), 100);
      if (withAccessPorts) {
        for (int i = 41; i <= 80; ++i) rig.sw.port("Ethernet" + std::to_string(i), kAccess, 200);
      }
      rig.start();
      bool const alongside = rig.sw.config->switchIntfConfigCollection().bucketCount() ==
                             rig.root->desiredInternalVlanIdCollection().bucketCount();
      EXPECT_EQ(alongside, !withAccessPorts);
      rig.root->doVerify();
      c.write(*rig.root);
      EXPECT_DEATH(rig.root->doVerify(), failure<TypeParam>(c.check));
    }
  }
}

class SetAuditDeathTest : public ::testing::Test {
 protected:
  Rig<SetFlavour> rig;
};

TEST_F(SetAuditDeathTest, PortChannelSetHoldingAVlanItDoesNotHold) {
  rig.sw.routedPort("Port-Channel1", 100);
  rig.start();
  rig.table->intfIdToVlanIdSet(intf("Port-Channel1"))->vlanIdIs(vlan(200), true);
  EXPECT_DEATH(rig.root->doVerify(), failure<SetFlavour>("vlanSet->vlanIds\\(\\) == 1"));
}

TEST_F(SetAuditDeathTest, WaitingPortChannelWithTheWantedVlanInItsSet) {
  rig.sw.routedPort("Ethernet1", 100);
  rig.start();
  rig.sw.routedPort("Port-Channel1", 100);
  rig.table->intfIdToVlanIdSet(intf("Port-Channel1"))->vlanIdIs(vlan(100), true);
  EXPECT_DEATH(rig.root->doVerify(), failure<SetFlavour>("vlanSet->vlanIds\\(\\) == 0"));
}

}  // namespace
}  // namespace SmTest
