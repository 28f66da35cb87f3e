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
#include <sstream>
#include <string>
#include <type_traits>

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"
#include "SmTestSupport.h"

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

// Secondary 6 is listed under primaries 1 and 4; 1's explicit mapping goes
// back and forth on it before 4 lets it go. The root's index of listers must
// still name 1, which takes 6 in the way its list says at the end.
TEST_F(BothFlavours, SecondaryLetGoByOnePrimaryGoesToTheOtherAfterItsListWentBackAndForth) {
  struct Row {
    char const* name;
    bool listedAtEnd;
    Vlans vlan1;
  };
  for (Row const& row : {Row{"listed", true, {1, 6}}, Row{"not listed", false, {1}}}) {
    SCOPED_TRACE(row.name);
    config->vlanConfigIs(vlan(1));
    config->vlanConfigIs(vlan(4));
    start();
    auto const mapping = config->sviMappingIs(vlan(1));
    mapping->defaultSviMappingIs(false);
    pvlan->primaryVlanIs(vlan(1))->secondaryVlanIs(vlan(6), 1);
    for (bool const listed : {true, false, true, false, row.listedAtEnd}) {
      mapping->secondaryVlanIs(vlan(6), listed);
    }
    pvlan->primaryVlanIs(vlan(4))->secondaryVlanIs(vlan(6), 1);  // the conflict

    pvlan->primaryVlan(vlan(4))->secondaryVlanDel(vlan(6));

    EXPECT_EQ(vlansOf("Vlan1"), row.vlan1);
    EXPECT_EQ(vlansOf("Vlan4"), Vlans{4});
    EXPECT_EQ(vlansOf("Vlan6"), Vlans{});
    single->doPrepareToDie();
    set->doPrepareToDie();
    pvlan->primaryVlanDel(vlan(1));
    pvlan->primaryVlanDel(vlan(4));
    config->sviMappingDel(vlan(1));
  }
}

// ---------------------------------------------------------------------------
// Host code inside the library's work, both flavours: a table or VLAN-set
// notifiee (SmTest::Hook) or a trace writer that releases the root, writes
// an input, tears down or swaps while a root grants or maps. Nothing may
// touch freed memory (the sanitizer build); the work completes, and the
// table ends as the same changes applied one after the other leave it.

template <class F>
class HostInsideTheWork : public ::testing::Test {
 protected:
  void start() {
    rig_.start();
    hook.watch(rig_.table);
  }
  // A trace writer that runs `then` once, at the first line `text` starts.
  void onTrace(std::string text, std::function<void()> then) {
    Zel::traceWriterIs([this, text, then](Zel::TraceLine const& line) {
      if (traced_ || line.text.str().rfind(text, 0) != 0) return;
      traced_ = true;
      then();
    });
    for (int level : {1, 8}) Zel::traceLevelIs(F::kFacility, level, true);
  }
  ~HostInsideTheWork() override {
    for (int level : {1, 8}) Zel::traceLevelIs(F::kFacility, level, false);
    Zel::traceWriterIs({});
  }
  bool traced() const noexcept { return traced_; }

  SmTest::Rig<F> rig_;
  SmTest::Hook<F> hook;

 private:
  bool traced_ = false;
};

using SmTest::added;
using SmTest::newSetOf;
using SmTest::removed;
using SmTest::Vlans;

using Flavours = ::testing::Types<SmTest::SingleFlavour, SmTest::SetFlavour>;
TYPED_TEST_SUITE(HostInsideTheWork, Flavours, SmTest::FlavourNames);

// The last reference to the root goes while the root writes its grant (the
// VLAN has left its VLAN interface's set, not yet reached the port's): the
// grant completes, then the root goes as if released afterwards.
TYPED_TEST(HostInsideTheWork, RootReleasedWhileItGrants) {
  auto& rig = this->rig_;
  this->start();
  this->hook.arm(removed("Vlan1", 1), [&] { rig.root = nullptr; });
  rig.sw.routedPort("Ethernet1", 1);
  EXPECT_TRUE(this->hook.fired());
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{1});
  EXPECT_EQ(rig.vlansOf("Vlan1"), Vlans{});
  rig.sw.routedPort("Ethernet2", 2);  // nobody hears it
  EXPECT_FALSE(rig.hasSet("Ethernet2"));
}

// A host calls the assignment itself, outside any turn, and the callback
// releases the root and the id it passed: the call completes.
TYPED_TEST(HostInsideTheWork, RootAndIdReleasedWhileAHostCallGrants) {
  using Root = typename TypeParam::Root;
  using Call = void (*)(Root&, Norv::IntfId const&);
  Call const calls[] = {
      [](Root& root, Norv::IntfId const& id) { root.doSetDesiredInternalVlanId(id, SmTest::vlan(1)); },
      [](Root& root, Norv::IntfId const& id) { root.doSetInternalVlanId(id, SmTest::vlan(1)); },
  };
  for (Call const call : calls) {
    SCOPED_TRACE(call == calls[0] ? "doSetDesiredInternalVlanId" : "doSetInternalVlanId");
    SmTest::Rig<TypeParam> rig;  // afresh for each call
    SmTest::Hook<TypeParam> watch;
    rig.start();
    watch.watch(rig.table);
    auto id = std::make_unique<Norv::IntfId>("Ethernet1");
    watch.arm(removed("Vlan1", 1), [&] {
      rig.root = nullptr;
      id = nullptr;
    });
    Root* const root = rig.root.ptr();
    call(*root, *id);
    EXPECT_TRUE(watch.fired());
    EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{1});
    EXPECT_EQ(rig.vlansOf("Vlan1"), Vlans{});
  }
}

TYPED_TEST(HostInsideTheWork, RootReleasedWhileAnSviChildMakesASet) {
  auto& rig = this->rig_;
  this->start();
  this->hook.arm(newSetOf("Vlan20"), [&] { rig.root = nullptr; });
  rig.sw.privateVlan(10, {20});
  EXPECT_TRUE(this->hook.fired());
  EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 20}));
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{});
}

TYPED_TEST(HostInsideTheWork, RootReleasedFromATraceWriterAtAHandlersFirstLine) {
  auto& rig = this->rig_;
  this->start();
  this->onTrace("ConfigSm::handleSwitchIntfConfig( Ethernet1 )", [&] { rig.root = nullptr; });
  rig.sw.burst([&] { rig.sw.routedPort("Ethernet1", 100); });
  EXPECT_TRUE(this->traced());
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{100});
}

// Both kinds of children, kept by the host after their root went without
// doPrepareToDie(): they hear nothing and write nothing.
TYPED_TEST(HostInsideTheWork, ChildrenOfAReleasedRootIgnoreTheirInputs) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20});
  rig.sw.routedPort("Ethernet1", 100);
  this->start();
  auto const svi = rig.root->sviMappingStateSm(SmTest::vlan(10));
  auto const port = rig.root->switchIntfConfigSm(SmTest::intf("Ethernet1"));
  ASSERT_TRUE(svi && port);
  auto const before = rig.allSets();
  rig.root = nullptr;
  EXPECT_EQ(svi->configSm(), nullptr);
  EXPECT_EQ(port->configSm(), nullptr);

  rig.sw.primaryOf(10)->secondaryVlanDel(SmTest::vlan(20));
  rig.sw.primaryOf(10)->secondaryVlanIs(SmTest::vlan(30), 1);
  rig.sw.config->vlanConfig(SmTest::vlan(10))->vlanTypeIs(SmTest::kIsolated);
  rig.sw.portOf("Ethernet1")->nativeVlanIs(SmTest::vlan(200));
  svi->doPrepareToDie();
  port->doPrepareToDie();
  EXPECT_EQ(rig.allSets(), before);
}

// A child its root removed is switched off: it no longer folds secondaries
// onto its primary, and the root's teardown leaves the table right.
TYPED_TEST(HostInsideTheWork, RemovedChildKeepsNoWriting) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20});
  this->start();
  auto const child = rig.root->sviMappingStateSm(SmTest::vlan(10));
  rig.sw.pvlan->primaryVlanDel(SmTest::vlan(10));
  EXPECT_EQ(child->configSm(), nullptr);
  auto const vc = rig.sw.config->vlanConfig(SmTest::vlan(10));
  vc->vlanTypeIs(SmTest::kIsolated);
  vc->vlanTypeIs(Bridging::normal());
  EXPECT_EQ(rig.vlansOf("Vlan10"), Vlans{10});
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{20});
  rig.root->doPrepareToDie();
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{20});
  rig.root->doVerify();
}

// The SVI child maps 20 onto Vlan10; a notifiee then deletes the primary:
// the deletion waits for the mapping, then takes 20 home.
TYPED_TEST(HostInsideTheWork, InputWrittenWhileAnSviChildMaps) {
  auto& rig = this->rig_;
  this->start();
  this->hook.arm(added("Vlan10", 20), [&] { rig.sw.pvlan->primaryVlanDel(SmTest::vlan(10)); });
  rig.sw.privateVlan(10, {20});
  EXPECT_TRUE(this->hook.fired());
  EXPECT_EQ(rig.root->sviMappingStateSms(), 0U);
  EXPECT_EQ(rig.vlansOf("Vlan10"), Vlans{10});
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{20});
}

TYPED_TEST(HostInsideTheWork, TeardownWhileAnSviChildMaps) {
  auto& rig = this->rig_;
  this->start();
  this->hook.arm(added("Vlan10", 20), [&] { rig.root->doPrepareToDie(); });
  rig.sw.privateVlan(10, {20});
  EXPECT_TRUE(this->hook.fired());
  EXPECT_EQ(rig.root->sviMappingStateSms(), 0U);
  EXPECT_EQ(rig.vlansOf("Vlan10"), Vlans{10});
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{20});
}

TYPED_TEST(HostInsideTheWork, TeardownWhileAPortIsGranted) {
  auto& rig = this->rig_;
  this->start();
  this->hook.arm(removed("Vlan100", 100), [&] { rig.root->doPrepareToDie(); });
  rig.sw.routedPort("Ethernet1", 100);
  EXPECT_TRUE(this->hook.fired());
  EXPECT_TRUE(rig.holders().empty());
  EXPECT_EQ(rig.vlansOf("Ethernet1"), Vlans{});
  EXPECT_EQ(rig.vlansOf("Vlan100"), Vlans{100});
}

// The port's configuration goes while the port is granted: the grant
// completes, then the withdrawal, and later changes find the books right.
TYPED_TEST(HostInsideTheWork, WithdrawalInsideAGrant) {
  auto& rig = this->rig_;
  this->start();
  this->hook.arm(removed("Vlan100", 100), [&] { rig.sw.portDel("Ethernet1"); });
  rig.sw.routedPort("Ethernet1", 100);
  EXPECT_TRUE(this->hook.fired());
  EXPECT_TRUE(rig.holders().empty());
  rig.sw.routedPort("Ethernet2", 100);
  EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Ethernet2"}}));
  rig.root->doVerify();
}

TYPED_TEST(HostInsideTheWork, PortRemovedFromATraceWriterWhileItsChildRuns) {
  auto& rig = this->rig_;
  this->start();
  this->onTrace("SwitchIntfConfigSm( Ethernet1 )::handleSwitchportModeAndNativeVlan()",
                [&] { rig.sw.portDel("Ethernet1"); });
  rig.sw.routedPort("Ethernet1", 100);
  EXPECT_TRUE(this->traced());
  EXPECT_TRUE(rig.holders().empty());
  EXPECT_EQ(rig.root->switchIntfConfigSms(), 0U);
  rig.root->doVerify();
}

// A grant in progress (its VLAN leaving the VLAN interface's set, before
// it reaches the port's) hears of another port wanting the same VLAN, or of
// its own port moving on: the second grant waits for the first.
TYPED_TEST(HostInsideTheWork, NestedGrantsDoNotInterleave) {
  auto& rig = this->rig_;
  this->start();
  this->hook.arm(removed("Vlan100", 100), [&] { rig.sw.routedPort("Ethernet2", 100); });
  rig.sw.routedPort("Ethernet1", 100);
  EXPECT_TRUE(this->hook.fired());
  EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Ethernet1"}}));
  rig.root->doVerify();

  this->hook.arm(removed("Vlan300", 300), [&] { rig.sw.portOf("Ethernet3")->nativeVlanIs(SmTest::vlan(400)); });
  rig.sw.routedPort("Ethernet3", 300);
  EXPECT_TRUE(this->hook.fired());
  EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Ethernet1"}, {400, "Ethernet3"}}));
  EXPECT_EQ(rig.vlansOf("Ethernet3"), Vlans{400});
  rig.root->doVerify();
  rig.root->doPrepareToDie();
  EXPECT_TRUE(rig.view().empty());
}

// The private-VLAN state is swapped while a deferred sweep builds SVI
// children: the swap waits for the sweep. (The set flavour requires a
// state, so it gets another one.)
TYPED_TEST(HostInsideTheWork, PrivateVlanStateSwappedDuringASweep) {
  auto& rig = this->rig_;
  this->start();
  auto const other = PrivateVlanLib::libStateFactory("other");
  this->hook.arm(newSetOf("Vlan10"), [&] {
    rig.root->pvlanLibStateIs(std::is_same_v<TypeParam, SmTest::SetFlavour> ? other : nullptr);
  });
  rig.sw.burst([&] {
    rig.sw.privateVlan(10, {11});
    rig.sw.privateVlan(30, {31});
  });
  EXPECT_TRUE(this->hook.fired());
  EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 11}));
  EXPECT_EQ(rig.vlansOf("Vlan30"), (Vlans{30, 31}));
}

// A sweep of the switch interfaces hears, from a trace writer, of more
// interfaces (the configuration's collection grows under the sweep, and is
// laid out anew): every port the sweep had still to visit is visited.
TYPED_TEST(HostInsideTheWork, SweepVisitsEveryPortWhileACallbackGrowsTheCollection) {
  for (int ports : {3, 40}) {
    SCOPED_TRACE(ports);
    SmTest::Rig<TypeParam> rig;
    for (int i = 1; i <= ports; ++i) rig.sw.routedPort("Ethernet" + std::to_string(i), 100 + i);
    bool grown = false;
    Zel::traceWriterIs([&](Zel::TraceLine const& line) {
      if (grown || line.text.str().rfind("ConfigSm::handleSwitchIntfConfig( ", 0) != 0) return;
      grown = true;
      rig.sw.port("", SmTest::kAccess, 1);
      rig.sw.port("Vlan3", SmTest::kAccess, 1);
      for (int i = 1; i <= 3 * ports; ++i) rig.sw.port("Ethernet" + std::to_string(1000 + i), SmTest::kAccess, 1);
    });
    Zel::traceLevelIs(TypeParam::kFacility, 8, true);
    rig.start();  // the initial sweep
    Zel::traceLevelIs(TypeParam::kFacility, 8, false);
    Zel::traceWriterIs({});
    EXPECT_TRUE(grown);
    EXPECT_EQ(rig.holders().size(), static_cast<std::size_t>(ports));
    rig.root->doVerify();
  }
}

// A change that waits on the deferring activity keeps its key when, with
// deferral off, another change of the same collection arrives at once.
TYPED_TEST(HostInsideTheWork, WaitingChangeKeepsItsKey) {
  auto& rig = this->rig_;
  this->start();
  rig.sw.activity->deferIs(true);
  rig.sw.privateVlan(30, {31});
  rig.sw.activity->deferIs(false);
  rig.sw.privateVlan(20, {21});
  rig.sw.activity->doRunPending();
  EXPECT_TRUE(rig.root->sviMappingStateSm(SmTest::vlan(20)));
  EXPECT_TRUE(rig.root->sviMappingStateSm(SmTest::vlan(30)));
  EXPECT_EQ(rig.vlansOf("Vlan30"), (Vlans{30, 31}));
  rig.root->doVerify();
}

// A VLAN interface, or no interface, configured as a routed switch
// interface: no wish, one trace line saying why, and the audit passes.
TYPED_TEST(HostInsideTheWork, VlanInterfaceConfiguredAsARoutedPortWantsNothing) {
  for (char const* name : {"Vlan10", "Vlan1", "Vlan4094", ""}) {
    SCOPED_TRACE(name);
    SmTest::Rig<TypeParam> rig;
    SmTest::TraceLog log({8});
    rig.start();
    rig.sw.routedPort(name, 100);
    EXPECT_TRUE(rig.desires().empty());
    EXPECT_TRUE(rig.holders().empty());
    std::ostringstream form;
    form << "SwitchIntfConfigSm( " << SmTest::intf(name) << " ) is no switch port: no internal VLAN 100";
    EXPECT_EQ(log.count(form.str()), 1U) << ::testing::PrintToString(log.texts());
    rig.root->doVerify();
  }
}

// Another spelling of a VLAN interface's name is an ordinary name: reading
// its set (which makes one) gives it nothing of VLAN 10, a routed port so
// named gets its VLAN like any port, and the audit after both passes.
TYPED_TEST(HostInsideTheWork, OddSpellingsOfAVlanInterfaceAreOrdinaryNames) {
  SmTest::Rig<TypeParam> rig;
  rig.sw.privateVlan(10, {20});
  rig.start();
  for (char const* name : {"Vlan0010", "Vlan010", "Vlan0", "Vlan4095", "Vlan99999999999"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SmTest::vlansIn(*rig.table->intfIdToVlanIdSet(SmTest::intf(name))), SmTest::Vlans{});
    rig.root->doVerify();
  }
  rig.sw.routedPort("Vlan0100", 100);
  EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Vlan0100"}}));
  EXPECT_EQ(rig.vlansOf("Vlan10"), (SmTest::Vlans{10, 20}));
  EXPECT_EQ(rig.vlansOf("Vlan0100"), SmTest::Vlans{100});
  rig.root->doVerify();
}

// A port that waits holds nothing, and the root spares it the call that
// takes a grant away; trace still shows that call, and a grant the host
// wrote apart from the port's wish still goes back.
template <class F>
class WaitingPortGrant : public ::testing::Test {
 protected:
  SmTest::Rig<F> rig_;
};
TYPED_TEST_SUITE(WaitingPortGrant, Flavours, SmTest::FlavourNames);

TYPED_TEST(WaitingPortGrant, AWaitingPortLeavesWithTheTableAsItWas) {
  auto& rig = this->rig_;
  rig.start();
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.routedPort("Ethernet2", 100);
  auto const before = rig.view();
  {
    SmTest::TraceLog log{8};
    rig.sw.portOf("Ethernet2")->switchportModeIs(Bridging::SwitchportMode(0));
    EXPECT_EQ(log.count("ConfigSm::doSetInternalVlanId( none )"), 1U);
  }
  EXPECT_EQ(rig.view(), before);
  rig.sw.portOf("Ethernet2")->switchportModeIs(Bridging::kRoutedPortMode);
  rig.sw.portOf("Ethernet2")->switchportModeIs(Bridging::SwitchportMode(0));
  EXPECT_EQ(rig.view(), before);
  EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Ethernet1"}}));
}

TYPED_TEST(WaitingPortGrant, AGrantWrittenApartGoesBackWhenThePortWaitsElsewhere) {
  auto& rig = this->rig_;
  rig.start();
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.routedPort("Ethernet2", 200);
  rig.sw.routedPort("Ethernet3", 100);
  rig.root->doSetInternalVlanId(intf("Ethernet3"), vlan(300));
  ASSERT_EQ(rig.setOf("Ethernet3"), Vlans{300});
  rig.sw.portOf("Ethernet3")->nativeVlanIs(vlan(200));
  EXPECT_EQ(rig.setOf("Ethernet3"), Vlans{});
  EXPECT_EQ(rig.vlansOf("Vlan300"), Vlans{300});
  EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));
}

#ifdef INTFVLAN_REGRESSION_TOOLS
// A number too large for a double is a clear load error, not an exception
// out of the loader that ends the command.
TEST(ScenarioLoader, NumberOutOfRangeIsALoadError) {
  auto const loaded = intfvlan::parseScenario(R"({"config": {"vlanConfig": {"2": 66666e666}}})");
  auto const* error = std::get_if<intfvlan::LoadError>(&loaded);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->pointer, "/config/vlanConfig/2");
  EXPECT_EQ(error->reason, "66666e666 is out of range");
}
#endif

}  // namespace
