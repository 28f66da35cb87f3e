// tests/RegressionTest.cpp - the minimal cases of faults that the property
// test and the fuzzers found, each kept as it shrank. Both flavours run over
// the same inputs on one activity, as in the property test; every case ends
// with both audits. Cases of the intfvlan command's loader build only with
// the command (tests/Regression.cmake).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"

#ifdef INTFVLAN_REGRESSION_TOOLS
#include <variant>

#include "tools/ScenarioLoader.h"
#endif

namespace {

using Vlans = std::set<int>;

Bridging::VlanId vlan(int v) { return Bridging::VlanId(static_cast<std::uint64_t>(v)); }
Norv::IntfId intf(char const* name) { return Norv::IntfId(name); }

template <class Set>
Vlans contents(Zel::Ptr<Set> const& set) {
  Vlans out;
  if (!set) return out;
  for (auto it = set->vlanIdIteratorConst(); it; ++it) out.insert(it.key().value());
  return out;
}

class BothFlavours : public ::testing::Test {
 protected:
  ~BothFlavours() override {
    if (single) single->doPrepareToDie();
    if (set) set->doPrepareToDie();
  }

  void start() {
    single = IntfVlanId::configSmFactory(activity, config, pvlan, singleTable);
    set = IntfVlanIdSet::configSmFactory(activity, config, pvlan, setTable);
  }
  // The changes, coalesced by the activity.
  void burst(std::function<void()> const& changes) {
    activity->deferIs(true);
    changes();
    activity->deferIs(false);
    activity->doRunPending();
  }
  void routedPort(char const* name, int nativeVlan) {
    auto p = config->switchIntfConfigIs(intf(name));
    p->nativeVlanIs(vlan(nativeVlan));
    p->switchportModeIs(Bridging::kRoutedPortMode);
  }
  // VLAN s becomes a private-VLAN secondary of p, in the configuration and
  // in the private-VLAN state.
  void secondary(int p, int s) {
    auto c = config->vlanConfigIs(vlan(s));
    c->primaryVlanIs(Bridging::VlanIdOrNone(vlan(p)));
    c->vlanTypeIs(Bridging::VlanType(1));
    pvlan->primaryVlanIs(vlan(p))->secondaryVlanIs(vlan(s), 1);
  }
  // The VLANs of interface `name` in each flavour's table; both must agree.
  Vlans vlansOf(char const* name) {
    Vlans const one = contents(singleTable->internalVlanIdSet(intf(name)));
    Vlans const two = contents(setTable->intfIdVlanIdSet(intf(name)));
    EXPECT_EQ(one, two) << name << ": the flavours differ";
    return one;
  }
  void verify() {
    single->doVerify();
    set->doVerify();
  }

  Zel::Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("regression");
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlan");
  Zel::Ptr<IntfVlanId::Table> singleTable = IntfVlanId::tableFactory("intfVlanId");
  Zel::Ptr<IntfVlanIdSet::Table> setTable = IntfVlanIdSet::tableFactory("intfVlanIdSet");
  Zel::Ptr<IntfVlanId::ConfigSm> single;
  Zel::Ptr<IntfVlanIdSet::ConfigSm> set;
};

// A port lets its VLAN go while, in the same burst, the VLAN becomes a
// secondary of an existing primary. The SVI child hears of the secondary at
// once, the root of the port only when the burst is delivered: the release
// must not put the VLAN back beside the primary's interface that now
// routes it.
TEST_F(BothFlavours, ReleasedVlanThatBecameASecondaryInTheSameBurstStaysMapped) {
  config->vlanConfigIs(vlan(3));
  secondary(3, 4);
  routedPort("Ethernet2", 2);
  start();
  ASSERT_EQ(vlansOf("Ethernet2"), (Vlans{2}));

  burst([&] {
    config->switchIntfConfigDel(intf("Ethernet2"));
    secondary(3, 2);
  });

  EXPECT_EQ(vlansOf("Vlan3"), (Vlans{2, 3, 4}));
  EXPECT_EQ(vlansOf("Vlan2"), Vlans{});
  EXPECT_EQ(vlansOf("Ethernet2"), Vlans{});
  verify();
}

// A port lets its VLAN go while, in the same burst, that VLAN becomes a new
// primary, after another primary's change queued the private-VLAN reactor
// first: the new SVI child is built before the root hears of the port's
// removal. The single flavour takes the child's interface from the table
// once, so it would fold the secondaries onto the port for good.
TEST_F(BothFlavours, NewPrimaryOfAReleasedVlanMapsOntoItsVlanInterface) {
  for (int v : {5, 6, 7, 8}) config->vlanConfigIs(vlan(v));  // so the burst adds no entry
  routedPort("Ethernet2", 5);
  start();

  burst([&] {
    secondary(7, 8);
    config->switchIntfConfigDel(intf("Ethernet2"));
    secondary(5, 6);
  });

  EXPECT_EQ(single->sviMappingStateSm(vlan(5))->vlanIntf(), intf("Vlan5"));
  EXPECT_EQ(vlansOf("Vlan5"), (Vlans{5, 6}));
  EXPECT_EQ(vlansOf("Vlan7"), (Vlans{7, 8}));
  EXPECT_EQ(vlansOf("Ethernet2"), Vlans{});
  verify();
}

// Inputs that conflict (a routed port's VLAN is also a private VLAN) may
// leave any table while they stand, but once the conflict ends the tables
// must be right again: the intfvlan command audits from there on.

// The port held VLAN 2 when 2 became a primary; the port then stops being
// routed. The single flavour's SVI child took its interface from the table
// once, so it would fold secondary 1 onto the port for good.
TEST_F(BothFlavours, PrimaryBuiltWhileAPortHeldItFoldsOntoItsVlanInterfaceOnceThePortLetsGo) {
  config->vlanConfigIs(vlan(2));
  routedPort("Ethernet1", 2);
  start();
  secondary(2, 1);  // the conflict

  config->switchIntfConfig(intf("Ethernet1"))->switchportModeIs(Bridging::SwitchportMode(0));

  EXPECT_EQ(single->sviMappingStateSm(vlan(2))->vlanIntf(), intf("Vlan2"));
  EXPECT_EQ(vlansOf("Vlan2"), (Vlans{1, 2}));
  EXPECT_EQ(vlansOf("Ethernet1"), Vlans{});
  verify();
}

// The port holds VLAN 1 when 1 becomes a secondary of a primary that cannot
// have secondaries, and 1 is made normal again. Sent back to its own
// interface twice, the set flavour put 1 beside the port that holds it.
TEST_F(BothFlavours, SecondaryThatAPortHoldsStaysWithThePortWhenItStopsBeingOne) {
  routedPort("Ethernet1", 1);
  start();
  secondary(2, 1);  // the conflict; 2 has no VLAN configuration

  config->vlanConfig(vlan(1))->vlanTypeIs(Bridging::normal());
  pvlan->primaryVlan(vlan(2))->secondaryVlanDel(vlan(1));
  pvlan->primaryVlanDel(vlan(2));

  EXPECT_EQ(vlansOf("Ethernet1"), Vlans{1});
  EXPECT_EQ(vlansOf("Vlan1"), Vlans{});
  verify();
}

// An explicit private-VLAN state may list a VLAN under one primary as a
// secondary and under another with value 0, as no secondary. The second
// primary's child sends the VLAN home, when it maps it and when it goes; it
// must not take it from the first primary, whichever comes first.
TEST_F(BothFlavours, VlanListedAsNoSecondaryUnderAnotherPrimaryStaysWithItsPrimary) {
  enum class Order { secondaryFirst, noneFirst, noneThenItsPrimaryGoes };
  for (Order const order : {Order::secondaryFirst, Order::noneFirst, Order::noneThenItsPrimaryGoes}) {
    SCOPED_TRACE(static_cast<int>(order));
    config->vlanConfigIs(vlan(1));
    start();
    auto const listAsSecondary = [&] { pvlan->primaryVlanIs(vlan(1))->secondaryVlanIs(vlan(6), 1); };
    auto const listAsNone = [&] { pvlan->primaryVlanIs(vlan(4))->secondaryVlanIs(vlan(6), 0); };
    if (order == Order::noneFirst) listAsNone();
    listAsSecondary();
    if (order != Order::noneFirst) listAsNone();
    if (order == Order::noneThenItsPrimaryGoes) pvlan->primaryVlanDel(vlan(4));

    EXPECT_EQ(vlansOf("Vlan1"), (Vlans{1, 6}));
    EXPECT_EQ(vlansOf("Vlan6"), Vlans{});
    verify();
    single->doPrepareToDie();
    set->doPrepareToDie();
    pvlan->primaryVlanDel(vlan(1));
    pvlan->primaryVlanDel(vlan(4));
  }
}

#ifdef INTFVLAN_REGRESSION_TOOLS
// A number too large for a double is a clear load error, not an exception
// out of the loader that ends the command.
TEST(ScenarioLoader, NumberOutOfRangeIsALoadError) {
  auto const loaded = intfvlan::parseScenario(R"({"config": {"vlanConfig": {"2": 66666e666}}})");
  auto const* error = std::get_if<intfvlan::LoadError>(&loaded);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->pointer, "");
  EXPECT_NE(error->reason.find("not JSON"), std::string::npos) << error->reason;
}
#endif

}  // namespace
