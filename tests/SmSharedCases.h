// tests/SmSharedCases.h - the behaviour both flavours share, as suites over
// a flavour: internal VLAN assignment, the routed-port child, the SVI child
// and the root. SingleSmTest.cpp and SetSmTest.cpp each run them for their
// flavour (INSTANTIATE_TYPED_TEST_SUITE_P); include this header only there.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "SmTestSupport.h"

namespace SmTest {

// Typed suites that run a root against scripted switch inputs and compare its table, grants and
// wishes with literal expectations. A test changes inputs through rig_.sw, lets the root react and
// reads the outcome through rig_'s accessors. The fixture starts no root: inputs set before
// start() are met by the initial sweep, later ones arrive as changes, and which side of start() a
// line stands on is often the point of the test. expectConsistent() and sviChild() go through
// rig_.root, so they need a root to exist.
template <class F>
class SmSuite : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture for each test, so no table or root carries over from one
  // test to the next.
  Rig<F> rig_;

  // What holds after every step: the port sets show exactly the grants (and
  // the single flavour's internal-VLAN map agrees), and the audit passes.
  void expectConsistent() {
    // holders() is keyed by VLAN while the sets belong to ports, hence the inverse: a holder entry
    // {10, "Ethernet1"} must show up as VLAN 10 in Ethernet1's set.
    EXPECT_EQ(rig_.grantsInSets(), inverse(rig_.holders()));
    // The result tests false for a flavour that keeps no such map, and the comparison is then
    // skipped.
    if (auto recorded = F::internalVlanIds(*rig_.table)) {
      EXPECT_EQ(*recorded, inverse(rig_.holders()));
    }
    rig_.root->doVerify();
  }
  // Looks the child up anew on each call, so a test sees a child that was replaced or removed in
  // between; the result tests false when the primary has none.
  auto sviChild(int primary) const { return rig_.root->sviMappingStateSm(vlan(primary)); }
};

// A host watching one VLAN set.
template <class F>
class SetWatch : public F::Set::NotifieeConst {
 public:
  using F::Set::NotifieeConst::onVlanId;
  // Declaring this override would hide any other onVlanId overloads of the base class, which is
  // why the using-declaration above is there.
  void onVlanId(Bridging::VlanId v) override { onChange(v); }
  // The default does nothing, so a notification that comes before a test sets its own callback is
  // harmless; calling an empty std::function would throw.
  std::function<void(Bridging::VlanId)> onChange = [](Bridging::VlanId) {};
};

// ---------------------------------------------------------------------------
// Granting wanted VLANs, first come first served.

template <class F>
using InternalVlanAssignment = SmSuite<F>;
// Type-parameterised rather than typed: the suite names no flavour here, and each instantiating
// source supplies its own.
TYPED_TEST_SUITE_P(InternalVlanAssignment);

// Takes VLAN 10 through a whole life: granted to the first port, waited for by two more, passed on
// twice, and released when nobody wants it.
TYPED_TEST_P(InternalVlanAssignment, ThreePortsWantingOneVlanTakeTurns) {
  // The fixture's base depends on the type parameter, so its members are found only through
  // this->.
  auto& rig = this->rig_;
  rig.start();

  rig.sw.routedPort("Ethernet1", 10);
  EXPECT_EQ(rig.holders(), (Holders{{10, "Ethernet1"}}));
  EXPECT_EQ(rig.wishes(), (Wishes{{10, {"Ethernet1"}}}));
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{10});
  // The grant takes 10 out of its own interface's set but leaves that set in the table, empty.
  // Checking for the set as well keeps "empty" apart from "gone".
  EXPECT_TRUE(rig.hasSet("Vlan10"));
  EXPECT_EQ(rig.setOf("Vlan10"), Vlans{});
  this->expectConsistent();

  // Both ports only join the wishes: 10 stays with Ethernet1, and the two newcomers' sets remain
  // empty.
  rig.sw.routedPort("Ethernet2", 10);
  rig.sw.routedPort("Ethernet3", 10);
  EXPECT_EQ(rig.holders(), (Holders{{10, "Ethernet1"}}));
  EXPECT_EQ(rig.wishes(), (Wishes{{10, {"Ethernet1", "Ethernet2", "Ethernet3"}}}));
  EXPECT_EQ(rig.setOf("Ethernet2"), Vlans{});
  EXPECT_EQ(rig.setOf("Ethernet3"), Vlans{});
  this->expectConsistent();

  // The holder moves to a free VLAN: 10 passes to one of the waiting ports.
  rig.sw.portOf("Ethernet1")->nativeVlanIs(vlan(20));
  // With no holder for 10 the subscript yields an empty name, which the assertion below rejects.
  // Either waiting port is accepted here; the exact order is pinned down by
  // ReleasedVlanPassesToThePortThatWaitedLongest.
  std::string const next = rig.holders()[10];
  ASSERT_THAT(next, ::testing::AnyOf("Ethernet2", "Ethernet3"));
  std::string const last = next == "Ethernet2" ? "Ethernet3" : "Ethernet2";
  EXPECT_EQ(rig.holders(), (Holders{{10, next}, {20, "Ethernet1"}}));
  // Ethernet1's wish has moved along with it: its name is gone from 10 and stands alone under 20.
  EXPECT_EQ(rig.wishes(), (Wishes{{10, {"Ethernet2", "Ethernet3"}}, {20, {"Ethernet1"}}}));
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{20});
  EXPECT_EQ(rig.setOf(next), Vlans{10});
  EXPECT_EQ(rig.setOf(last), Vlans{});
  EXPECT_EQ(rig.vlansOf("Vlan10"), Vlans{});
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{});
  this->expectConsistent();

  // Leaving routed mode withdraws the wish, so the holder gives 10 up and the one port still
  // waiting takes it.
  rig.sw.portOf(next)->switchportModeIs(Bridging::SwitchportMode(kAccess));
  EXPECT_EQ(rig.holders(), (Holders{{10, last}, {20, "Ethernet1"}}));
  EXPECT_EQ(rig.wishes(), (Wishes{{10, {last}}, {20, {"Ethernet1"}}}));
  EXPECT_EQ(rig.setOf(next), Vlans{});
  EXPECT_EQ(rig.setOf(last), Vlans{10});
  this->expectConsistent();

  // No port waits behind either of these two, so each withdrawal frees its VLAN instead of passing
  // it on.
  rig.sw.portOf(last)->switchportModeIs(Bridging::SwitchportMode(kAccess));
  rig.sw.portOf("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  EXPECT_EQ(rig.holders(), Holders{});
  EXPECT_EQ(rig.wishes(), Wishes{});
  EXPECT_EQ(rig.desires(), Desires{});
  // Every VLAN back home, every port set empty.
  EXPECT_EQ(rig.view(), Sets{});
  this->expectConsistent();
}

// A move gives up the old VLAN even when the new one can't be had. Ethernet1 leaves 10 for 20,
// which Ethernet2 holds: 10 goes to the waiting Ethernet3, and Ethernet1 ends up queueing with an
// empty set.
TYPED_TEST_P(InternalVlanAssignment, HolderMovingToATakenVlanEndsWithNothingAndPassesItsVlanOn) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 10);
  rig.start();
  rig.sw.routedPort("Ethernet2", 20);
  rig.sw.routedPort("Ethernet3", 10);

  rig.sw.portOf("Ethernet1")->nativeVlanIs(vlan(20));

  EXPECT_EQ(rig.holders(), (Holders{{10, "Ethernet3"}, {20, "Ethernet2"}}));
  // The names under a VLAN say nothing about the queue: Ethernet2 wanted 20 first and holds it,
  // yet is written second.
  EXPECT_EQ(rig.wishes(), (Wishes{{10, {"Ethernet3"}}, {20, {"Ethernet1", "Ethernet2"}}}));
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{});
  this->expectConsistent();
}

TYPED_TEST_P(InternalVlanAssignment, RepeatsAndWithdrawalsOfNonHoldersWriteNothing) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 10);
  rig.start();
  rig.sw.routedPort("Ethernet2", 10);
  // Snapshots of the table and the grants, taken once both ports want 10, so that the three calls
  // below can be shown to change neither.
  Sets const sets = rig.allSets();
  Holders const holders = rig.holders();

  // Called on the root directly, with a wish it already has on record for this port.
  rig.root->doSetDesiredInternalVlanId(intf("Ethernet1"), Bridging::VlanIdOrNone(vlan(10)));
  // Ethernet9 never asked for a VLAN, so there is no wish to withdraw.
  rig.root->doSetDesiredInternalVlanId(intf("Ethernet9"), Bridging::VlanIdOrNone());
  // Ethernet2 waits for 10 without holding it: its name leaves the wishes, while the grant and the
  // sets stay as they were.
  rig.sw.portOf("Ethernet2")->switchportModeIs(Bridging::SwitchportMode(kAccess));

  EXPECT_EQ(rig.allSets(), sets);
  EXPECT_EQ(rig.holders(), holders);
  EXPECT_EQ(rig.wishes(), (Wishes{{10, {"Ethernet1"}}}));
  this->expectConsistent();
}

// Whatever the names (and so their hashes), a released VLAN passes to the
// port that has waited longest; a port that stops waiting and comes back
// queues up again at the end.
TYPED_TEST_P(InternalVlanAssignment, ReleasedVlanPassesToThePortThatWaitedLongest) {
  auto& rig = this->rig_;
  rig.start();
  // The order of arrival differs from the order of the names, so a queue sorted by name would not
  // pass. Ethernet7 comes first and gets the VLAN.
  for (char const* name : {"Ethernet7", "Ethernet3", "Port-Channel9", "Ethernet1", "Ethernet12"}) {
    rig.sw.routedPort(name, 10);
  }
  // Ethernet3 was second in line; by leaving routed mode and returning it falls back to fifth,
  // behind Ethernet12.
  rig.sw.portOf("Ethernet3")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  rig.sw.portOf("Ethernet3")->switchportModeIs(Bridging::kRoutedPortMode);
  std::vector<std::string> queue;
  // The holder is part of this list and stands at its head, so the queue and the turns taken below
  // are the same five names.
  for (auto const& port : rig.root->waitingPorts(vlan(10))) queue.push_back(port.name().str());
  EXPECT_EQ(queue, (std::vector<std::string>{"Ethernet7", "Port-Channel9", "Ethernet1", "Ethernet12", "Ethernet3"}));

  std::vector<std::string> turns;
  // Each turn sends the current holder out of routed mode, which hands 10 to the next in line.
  // After five turns the queue is used up and 10 has no holder.
  for (int turn = 0; turn < 5; ++turn) {
    std::string const holder = rig.holders()[10];
    turns.push_back(holder);
    rig.sw.portOf(holder)->switchportModeIs(Bridging::SwitchportMode(kAccess));
    this->expectConsistent();
  }
  EXPECT_EQ(turns, (std::vector<std::string>{"Ethernet7", "Port-Channel9", "Ethernet1", "Ethernet12", "Ethernet3"}));
  EXPECT_EQ(rig.holders(), Holders{});
}

// The root reaches a VLAN's wish set and SVI child by VLAN number: entries
// that callers remove and store anew through the root's own operations are
// the ones the next grant reads, and a removed child is reached no more.
TYPED_TEST_P(InternalVlanAssignment, EntriesReplacedByCallersAreTheOnesTheGrantsRead) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  rig.start();
  rig.sw.routedPort("Ethernet1", 200);
  rig.sw.routedPort("Ethernet2", 200);

  // Taken before the entry is deleted, so that the very same wishes can be stored again below.
  auto const wishes = rig.root->desiredRoutedPortName(vlan(200));
  rig.root->desiredRoutedPortNameDel(vlan(200));
  EXPECT_FALSE(rig.root->desiredRoutedPortNameMember(vlan(200), Norv::IntfId("Ethernet2")));
  rig.root->desiredRoutedPortNameIs(vlan(200), wishes);
  EXPECT_TRUE(rig.root->desiredRoutedPortNameMember(vlan(200), Norv::IntfId("Ethernet2")));
  // Ethernet1 lets go of 200. The handover must find Ethernet2 in the entry stored again just
  // above, since the one the root first filled has been removed.
  rig.sw.portOf("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  EXPECT_EQ(rig.holders(), (Holders{{200, "Ethernet2"}}));
  this->expectConsistent();

  // Released here, the child is freed before a port takes its primary.
  rig.root->sviMappingStateSmDel(vlan(10));
  // Both the grant of 10 and its release run while primary 10 has no SVI child, and neither brings
  // the child back.
  rig.sw.routedPort("Ethernet3", 10);
  rig.sw.portOf("Ethernet3")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  EXPECT_FALSE(rig.root->sviMappingStateSm(vlan(10)));
}

// A port's grants reach its VLAN set without a lookup once they found it; a
// set that a host removed is never written again, whether the port moves,
// waits, takes a VLAN handed over or comes back to routed mode.
TYPED_TEST_P(InternalVlanAssignment, PortSetRemovedByAHostIsNeverWrittenAgain) {
  auto& rig = this->rig_;
  rig.start();
  rig.sw.routedPort("Ethernet1", 200);
  rig.sw.routedPort("Ethernet2", 300);
  using Step = std::function<void()>;
  // Looks the port up by name at each use, so the steps below always act on its current entry.
  auto port = [&rig](char const* name) { return rig.sw.portOf(name); };
  struct Case {
    char const* what;
    // Run by the loop only after the port's set has been taken out of the table.
    Step change;
    Holders holders;
    Vlans portSet;  // Ethernet1's set after the change
    bool bothFlavours = true;
  };
  // The cases run in order on one rig, each starting from the holders the one before left.
  // Ethernet1 goes from 200 to 210, gives that up to wait for 300, gets 300 once Ethernet2 moves
  // to 310, drops it, and takes it again.
  std::vector<Case> const cases = {
      {"moves to a free VLAN", [&] { port("Ethernet1")->nativeVlanIs(vlan(210)); },
       {{210, "Ethernet1"}, {300, "Ethernet2"}}, Vlans{210}},
      {"waits for a held VLAN", [&] { port("Ethernet1")->nativeVlanIs(vlan(300)); }, {{300, "Ethernet2"}}, Vlans{}},
      {"takes the VLAN handed over", [&] { port("Ethernet2")->nativeVlanIs(vlan(310)); },
       {{300, "Ethernet1"}, {310, "Ethernet2"}}, Vlans{300}},
      {"leaves routed mode", [&] { port("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kAccess)); },
       {{310, "Ethernet2"}}, Vlans{}, false},
      {"comes back", [&] { port("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kRouted)); },
       {{300, "Ethernet1"}, {310, "Ethernet2"}}, Vlans{300}, false},
  };
  // The set flavour reads a port's grant from the port's set, so a removed
  // set takes the record with it (the audit fails, and a port that comes
  // back to a VLAN it is recorded to hold is refused): there only the
  // removed set is checked, while the port moves.
  constexpr bool kSingle = std::is_same_v<TypeParam, SingleFlavour>;
  for (Case const& c : cases) {
    // Leaving the loop rather than skipping a case works because the cases not meant for both
    // flavours stand at the end of the list.
    if (!kSingle && !c.bothFlavours) break;
    // The pointer keeps the removed set alive, so a stray write to it after the change would still
    // be seen.
    Zel::Ptr<typename TypeParam::Set> const removed = TypeParam::dropSet(*rig.table, intf("Ethernet1"));
    ASSERT_TRUE(removed) << c.what;
    // Contents at the moment of removal, to be compared with what the same set holds after the
    // change.
    Vlans before;
    for (auto v = removed->vlanIdIteratorConst(); v; ++v) before.insert(static_cast<int>(v.key().value()));
    c.change();
    Vlans after;
    for (auto v = removed->vlanIdIteratorConst(); v; ++v) after.insert(static_cast<int>(v.key().value()));
    EXPECT_EQ(after, before) << c.what;
    // The next case begins by removing this set and asserts that there was one, so a set is put
    // back if the change has not already stored a new one.
    if (!rig.hasSet("Ethernet1")) rig.table->intfIdToVlanIdSet(intf("Ethernet1"));  // for the next case
    if (!kSingle) continue;
    EXPECT_EQ(rig.holders(), c.holders) << c.what;
    EXPECT_EQ(rig.setOf("Ethernet1"), c.portSet) << c.what;
    this->expectConsistent();
  }
}

// Wish sets are reused as ports come and go (a port that leaves routed mode,
// one that moves alone to a VLAN nobody wanted): each set shown still holds
// exactly the ports that want its VLAN, whichever port it last served.
TYPED_TEST_P(InternalVlanAssignment, WishSetsHoldTheWantingPortsAsPortsComeAndGo) {
  auto& rig = this->rig_;
  rig.start();
  // One input change to a single port, together with the complete wishes expected afterwards, not
  // just those of the port that changed.
  struct Step {
    char const* port;
    std::uint32_t mode;
    int nativeVlan;
    Wishes wishes;
  };
  std::vector<Step> const steps = {
      {"Ethernet1", kRouted, 200, {{200, {"Ethernet1"}}}},
      {"Ethernet1", kAccess, 200, {}},
      {"Ethernet1", kRouted, 200, {{200, {"Ethernet1"}}}},  // back to its VLAN
      {"Ethernet1", kAccess, 200, {}},
      {"Ethernet2", kRouted, 300, {{300, {"Ethernet2"}}}},  // another port, another VLAN
      {"Ethernet2", kAccess, 300, {}},
      {"Ethernet2", kRouted, 400, {{400, {"Ethernet2"}}}},  // back, to another VLAN
      {"Ethernet2", kRouted, 500, {{500, {"Ethernet2"}}}},  // alone to a VLAN nobody wants
      {"Ethernet3", kRouted, 500, {{500, {"Ethernet2", "Ethernet3"}}}},
      {"Ethernet2", kRouted, 600, {{500, {"Ethernet3"}}, {600, {"Ethernet2"}}}},
      {"Ethernet3", kAccess, 500, {{600, {"Ethernet2"}}}},
      {"Ethernet1", kRouted, 600, {{600, {"Ethernet1", "Ethernet2"}}}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Sets mode and native VLAN of the same entry in one call, so a row may change either or both.
    rig.sw.port(steps[i].port, steps[i].mode, steps[i].nativeVlan);
    EXPECT_EQ(rig.wishes(), steps[i].wishes) << "step " << i;
    this->expectConsistent();
  }
  // Ethernet2 moved to 600 two rows before Ethernet1 asked for it, so Ethernet1 is a wisher at the
  // end but not the holder.
  EXPECT_EQ(rig.holders(), (Holders{{600, "Ethernet2"}}));
}

// A wish set that a host wrote itself, naming a port as no member, is the
// one that port joins when it wants the VLAN: it is not entered twice.
TYPED_TEST_P(InternalVlanAssignment, PortJoinsTheWishSetAHostWroteWithIt) {
  auto& rig = this->rig_;
  rig.start();
  // The set type is a member of the root's class, which differs by flavour. Dereferencing the
  // pointer gives a reference type, and that has to be stripped before ::IntfSet can be named.
  typename std::remove_reference_t<decltype(*rig.root)>::IntfSet written;
  // An entry with the value false: the port is named in the set but does not count as a member.
  written.memberIs(intf("Ethernet1"), false);
  rig.root->desiredRoutedPortNameIs(vlan(200), written);
  rig.sw.routedPort("Ethernet1", 200);
  EXPECT_TRUE(rig.root->desiredRoutedPortNameMember(vlan(200), intf("Ethernet1")));
  // Still one entry: the wish turned the existing false entry into a true one.
  EXPECT_EQ(rig.root->desiredRoutedPortName(vlan(200)).members(), 1U);
  EXPECT_EQ(rig.holders(), (Holders{{200, "Ethernet1"}}));
  rig.sw.portOf("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  EXPECT_EQ(rig.wishes(), Wishes{});
  this->expectConsistent();
}

// GoogleTest checks this list against the tests defined for the suite, so a new TYPED_TEST_P must
// be added here as well, and a renamed one renamed.
REGISTER_TYPED_TEST_SUITE_P(InternalVlanAssignment, ThreePortsWantingOneVlanTakeTurns,
                            HolderMovingToATakenVlanEndsWithNothingAndPassesItsVlanOn,
                            RepeatsAndWithdrawalsOfNonHoldersWriteNothing,
                            ReleasedVlanPassesToThePortThatWaitedLongest,
                            EntriesReplacedByCallersAreTheOnesTheGrantsRead,
                            WishSetsHoldTheWantingPortsAsPortsComeAndGo,
                            PortJoinsTheWishSetAHostWroteWithIt, PortSetRemovedByAHostIsNeverWrittenAgain);

// ---------------------------------------------------------------------------
// The per-interface child: mode 5 wants the native VLAN.

template <class F>
using RoutedPortSm = SmSuite<F>;
TYPED_TEST_SUITE_P(RoutedPortSm);

// One port goes through the table row by row, so each row also tests the way out of the row before
// it.
TYPED_TEST_P(RoutedPortSm, WantsItsNativeVlanInRoutedModeOnly) {
  struct Step {
    std::uint32_t mode;
    int nativeVlan;
    int wanted;  // 0: none
  };
  // The rows cover leaving and re-entering routed mode with the same VLAN, changing the VLAN while
  // routed (100 to 101), and changing it while not routed (101 to 102), where 102 is wanted only
  // once the port is routed again.
  std::vector<Step> const steps = {
      {kRouted, 100, 100}, {3, 100, 0}, {kRouted, 100, 100}, {kRouted, 101, 101},
      {kAccess, 101, 0},   {kAccess, 102, 0}, {kRouted, 102, 102},
  };
  auto& rig = this->rig_;
  rig.start();
  auto const port = rig.sw.config->switchIntfConfigIs(intf("Ethernet1"));
  for (auto const& step : steps) {
    SCOPED_TRACE(testing::Message() << "mode " << step.mode << ", native VLAN " << step.nativeVlan);
    // The VLAN is written before the mode, so a port entering routed mode already has its new
    // VLAN. The rows that leave routed mode repeat the previous VLAN, so this first write asks for
    // nothing new in them.
    port->nativeVlanIs(vlan(step.nativeVlan));
    port->switchportModeIs(Bridging::SwitchportMode(step.mode));
    // 0 stands for "no wish", in which case the wishes and the grants must be empty too.
    if (step.wanted) {
      EXPECT_EQ(rig.desires(), (Desires{{"Ethernet1", step.wanted}}));
      EXPECT_EQ(rig.wishes(), (Wishes{{step.wanted, {"Ethernet1"}}}));
      EXPECT_EQ(rig.holders(), (Holders{{step.wanted, "Ethernet1"}}));
    } else {
      EXPECT_EQ(rig.desires(), Desires{});
      EXPECT_EQ(rig.wishes(), Wishes{});
      EXPECT_EQ(rig.holders(), Holders{});
    }
    this->expectConsistent();
  }
}

// Tries three ways to raise a wish: an interface present at the start, one added later, and a
// change of native VLAN on the first.
TYPED_TEST_P(RoutedPortSm, InternalInterfaceNeverWishes) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Internal1", 100);
  rig.start();
  rig.sw.routedPort("Internal2", 200);
  rig.sw.portOf("Internal1")->nativeVlanIs(vlan(101));

  // The children do exist. What sets these interfaces apart is that their children raise no wish,
  // not that the root passes them over.
  EXPECT_TRUE(rig.root->switchIntfConfigSm(intf("Internal1")));
  EXPECT_TRUE(rig.root->switchIntfConfigSm(intf("Internal2")));
  EXPECT_EQ(rig.desires(), Desires{});
  EXPECT_EQ(rig.holders(), Holders{});
  // Stronger than an empty set: the table holds no set at all, neither for these interfaces nor
  // for the VLANs they name.
  EXPECT_EQ(rig.allSets(), Sets{});
  this->expectConsistent();
}

// Checks the order from two sides: a watcher on the port's set sees whether the child is still
// there when 100 leaves it, and the trace shows which step came first.
TYPED_TEST_P(RoutedPortSm, RemovalWithdrawsTheWishBeforeTheChildGoes) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.start();
  auto watch = Zel::Ptr<SetWatch<TypeParam>>(new SetWatch<TypeParam>);
  // The set exists by now because start() granted 100 to Ethernet1. Watching from here on leaves
  // that grant out of the recorded events.
  watch->notifierIs(TypeParam::findSet(*rig.table, intf("Ethernet1")));
  watch->hasNotificationActiveIs(true);
  std::vector<bool> childPresent;
  watch->onChange = [&](Bridging::VlanId) {
    // Runs inside portDel(), at the very moment the set changes, so it records the child's
    // presence then and not after the removal is over.
    childPresent.push_back(static_cast<bool>(rig.root->switchIntfConfigSm(intf("Ethernet1"))));
  };
  TraceLog log{8};

  rig.sw.portDel("Ethernet1");

  // One element, and true: the set changed once, and the child had not yet been removed.
  EXPECT_EQ(childPresent, std::vector<bool>{true});
  long const dies = log.indexOf("SwitchIntfConfigSm( Ethernet1 )::doPrepareToDie()");
  // Without this check a negative position for a line that was never traced would let the
  // comparison below pass.
  EXPECT_GE(dies, 0);
  EXPECT_GT(log.indexOf("ConfigSm::doSetDesiredInternalVlanId( none )"), dies);
  EXPECT_FALSE(rig.root->switchIntfConfigSm(intf("Ethernet1")));
  EXPECT_EQ(rig.desires(), Desires{});
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{});
  // Withdrawing the wish released the grant as well, so 100 is back at its own interface.
  EXPECT_EQ(rig.vlansOf("Vlan100"), Vlans{100});
  this->expectConsistent();
}

REGISTER_TYPED_TEST_SUITE_P(RoutedPortSm, WantsItsNativeVlanInRoutedModeOnly, InternalInterfaceNeverWishes,
                            RemovalWithdrawsTheWishBeforeTheChildGoes);

// ---------------------------------------------------------------------------
// The SVI child of primary 10 with secondaries 20 and 30.

struct SviCase {
  // Shown by SCOPED_TRACE, so a failure inside the loop names its row.
  char const* name;
  // A plain function pointer, so the lambdas in the rows can't capture anything and act only on
  // the switch they are given.
  void (*inputs)(Switch&);  // on top of private VLAN 10 {20, 30}
  // The VLANs expected at each interface. A secondary can be folded onto Vlan10, be home at its
  // own interface, or be in none of the three: with only 20 mapped, the sets are {10, 20}, {} and
  // {}, and 30 is kept at layer 2 only.
  Vlans vlan10, vlan20, vlan30;
};

// Built on the first call and shared afterwards; inline because a header defines it.
inline std::vector<SviCase> const& sviCases() {
  static std::vector<SviCase> const rows = {
      {"NoSviMappingState", [](Switch&) {}, {10, 20, 30}, {}, {}},
      {"DefaultSviMappingState", [](Switch& sw) { sw.config->sviMappingIs(vlan(10)); }, {10, 20, 30}, {}, {}},
      {"ExplicitMappingOf20", [](Switch& sw) { sw.explicitMapping(10, {20}); }, {10, 20}, {}, {}},
      {"ExplicitMappingOfBoth", [](Switch& sw) { sw.explicitMapping(10, {20, 30}); }, {10, 20, 30}, {}, {}},
      {"ExplicitMappingOfNone", [](Switch& sw) { sw.explicitMapping(10, {}); }, {10}, {}, {}},
      {"EntryOf30Cleared",
       [](Switch& sw) { sw.explicitMapping(10, {20, 30})->secondaryVlanDel(vlan(30)); },
       {10, 20},
       {},
       {}},
      {"DefaultMappingOverridesTheList",
       [](Switch& sw) {
         // The default flag wins over the list. 20 ends up listed as false and 30 is not listed at
         // all, yet both fold onto Vlan10.
         auto m = sw.explicitMapping(10, {20});
         m->defaultSviMappingIs(true);
         m->secondaryVlanIs(vlan(20), false);
       },
       {10, 20, 30},
       {},
       {}},
      {"SecondaryDropped", [](Switch& sw) { sw.primaryOf(10)->secondaryVlanDel(vlan(30)); }, {10, 20}, {}, {30}},
      {"PrimaryTurnedSecondary",
       [](Switch& sw) {
         // VLAN 10 becomes an isolated VLAN under primary 99. Its own list of secondaries is
         // untouched, but it can no longer have any, so 20 and 30 go home.
         auto vc = sw.config->vlanConfig(vlan(10));
         vc->vlanTypeIs(kIsolated);
         vc->primaryVlanIs(Bridging::VlanIdOrNone(vlan(99)));
       },
       {10},
       {20},
       {30}},
      {"PrimaryVlanConfigRemoved", [](Switch& sw) { sw.config->vlanConfigDel(vlan(10)); }, {10}, {20}, {30}},
      {"PrimaryListsItself", [](Switch& sw) { sw.primaryOf(10)->secondaryVlanIs(vlan(10), 1); }, {10, 20, 30}, {}, {}},
  };
  return rows;
}

template <class F>
using SviMappingSm = SmSuite<F>;
TYPED_TEST_SUITE_P(SviMappingSm);

// Each row twice: inputs in place when the root is built, and changed under
// a running root. Both give the row's sets, and the audit passes.
TYPED_TEST_P(SviMappingSm, InputsGiveTheirSetsAtStartAndAfterChanges) {
  for (auto const& row : sviCases()) {
    SCOPED_TRACE(row.name);
    // Two rigs of its own for each row instead of rig_, so that nothing a row sets up reaches the
    // next.
    Rig<TypeParam> atStart;
    atStart.sw.privateVlan(10, {20, 30});
    row.inputs(atStart.sw);
    atStart.start();

    Rig<TypeParam> changed;
    changed.sw.privateVlan(10, {20, 30});
    changed.start();
    row.inputs(changed.sw);

    // Pointers, because the loop has to reach the two rigs themselves and not copies of them.
    for (auto* rig : {&atStart, &changed}) {
      EXPECT_EQ(rig->vlansOf("Vlan10"), row.vlan10);
      EXPECT_EQ(rig->vlansOf("Vlan20"), row.vlan20);
      EXPECT_EQ(rig->vlansOf("Vlan30"), row.vlan30);
      rig->root->doVerify();
    }
    // Compares the tables beyond the three interfaces checked above, so a difference elsewhere
    // shows up as well.
    EXPECT_EQ(changed.view(), atStart.view());
  }
}

TYPED_TEST_P(SviMappingSm, WithoutMappingStateBothSecondariesMoveToThePrimary) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  // Has to exist before start(), since the moves it is to record happen during the initial sweep.
  TraceLog log{1};
  rig.start();

  // Matched in any order, as the order in which the secondaries are walked is not part of the
  // contract.
  EXPECT_THAT(log.texts(1), ::testing::UnorderedElementsAre("SviMappingStateSm(10) moving 20 from Vlan20 to Vlan10",
                                                            "SviMappingStateSm(10) moving 30 from Vlan30 to Vlan10"));
  EXPECT_EQ(rig.setOf("Vlan10"), (Vlans{10, 20, 30}));
  // Folding empties a secondary's own set but does not remove it from the table.
  EXPECT_TRUE(rig.hasSet("Vlan20"));
  EXPECT_TRUE(rig.hasSet("Vlan30"));
  EXPECT_EQ(rig.setOf("Vlan20"), Vlans{});
  EXPECT_EQ(rig.setOf("Vlan30"), Vlans{});
  EXPECT_TRUE(this->sviChild(10)->defaultSviMapping());
  EXPECT_TRUE(this->sviChild(10)->canHaveSecondaryVlans());
}

TYPED_TEST_P(SviMappingSm, ExplicitMappingFollowsItsList) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  auto const mapping = rig.sw.explicitMapping(10, {20});
  TraceLog log{1};
  rig.start();
  // 30 is a secondary of 10 but not on the mapping's list, so it is taken out of its home set and
  // put into no other. Contains() leaves room for the line that moves 20.
  EXPECT_THAT(log.texts(1), ::testing::Contains("SviMappingStateSm(10) removing 30 from all tables"));
  EXPECT_EQ(rig.allSets(), (Sets{{"Vlan10", {10, 20}}, {"Vlan20", {}}, {"Vlan30", {}}}));

  // Cleared before each change, so that the exact comparison after it sees that change's lines
  // alone.
  log.clear();
  mapping->secondaryVlanIs(vlan(30), true);
  EXPECT_EQ(log.texts(1), std::vector<std::string>{"SviMappingStateSm(10) moving 30 from Vlan30 to Vlan10"});
  EXPECT_EQ(rig.setOf("Vlan10"), (Vlans{10, 20, 30}));

  log.clear();
  // Deleting the entry has the same result as never having listed 30: it leaves Vlan10 but does
  // not go back to Vlan30.
  mapping->secondaryVlanDel(vlan(30));
  EXPECT_EQ(log.texts(1), std::vector<std::string>{"SviMappingStateSm(10) removing 30 from all tables"});
  EXPECT_EQ(rig.allSets(), (Sets{{"Vlan10", {10, 20}}, {"Vlan20", {}}, {"Vlan30", {}}}));
  this->expectConsistent();

  // Under the default mapping the list no longer matters.
  mapping->defaultSviMappingIs(true);
  EXPECT_EQ(rig.setOf("Vlan10"), (Vlans{10, 20, 30}));
  log.clear();
  // Under the default mapping neither edit may move anything: 20 stays folded although its entry
  // turns false, and 40, which is no secondary of 10, is not pulled in.
  mapping->secondaryVlanIs(vlan(20), false);
  mapping->secondaryVlanIs(vlan(40), true);
  EXPECT_EQ(log.texts(1), std::vector<std::string>{});
  EXPECT_EQ(rig.setOf("Vlan10"), (Vlans{10, 20, 30}));
  this->expectConsistent();
}

// Ending the secondary relation sends 30 home to Vlan30. That differs from taking it off an
// explicit mapping, which leaves it in no set.
TYPED_TEST_P(SviMappingSm, DroppedSecondaryMovesBackHome) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  rig.start();
  TraceLog log{1};

  rig.sw.primaryOf(10)->secondaryVlanDel(vlan(30));

  EXPECT_EQ(log.texts(1), std::vector<std::string>{"SviMappingStateSm(10) moving 30 from Vlan10 to Vlan30"});
  EXPECT_EQ(rig.setOf("Vlan10"), (Vlans{10, 20}));
  EXPECT_EQ(rig.setOf("Vlan30"), Vlans{30});
  this->expectConsistent();
}

// The primary can no longer have secondaries: each listed secondary goes
// home, and each of those mappings says why.
TYPED_TEST_P(SviMappingSm, PrimaryThatCannotHaveSecondariesSendsThemHome) {
  // Two ways to lose the ability to have secondaries, which must come to the same result.
  std::vector<std::pair<char const*, void (*)(Switch&)>> const changes = {
      {"type changed", [](Switch& sw) { sw.config->vlanConfig(vlan(10))->vlanTypeIs(kIsolated); }},
      {"VLAN configuration removed", [](Switch& sw) { sw.config->vlanConfigDel(vlan(10)); }},
  };
  for (auto const& [name, change] : changes) {
    SCOPED_TRACE(name);
    Rig<TypeParam> each;
    each.sw.privateVlan(10, {20, 30});
    each.start();
    TraceLog log{1};

    change(each.sw);

    auto const lines = log.texts(1);
    // One line for each secondary sent home, 20 and 30, hence two.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "10 can't have secondary vlans!"), 2);
    // A superset match, because the log also holds the two lines counted above.
    EXPECT_THAT(lines, ::testing::IsSupersetOf({"SviMappingStateSm(10) moving 20 from Vlan10 to Vlan20",
                                                "SviMappingStateSm(10) moving 30 from Vlan10 to Vlan30"}));
    EXPECT_EQ(each.allSets(), (Sets{{"Vlan10", {10}}, {"Vlan20", {20}}, {"Vlan30", {30}}}));
    EXPECT_FALSE(each.root->sviMappingStateSm(vlan(10))->canHaveSecondaryVlans());
  }
}

TYPED_TEST_P(SviMappingSm, PrimaryListingItselfChangesNothing) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  rig.start();
  Sets const before = rig.allSets();
  // Records both levels: the level 8 line proves that the mapping was reached, and the absence of
  // level 1 lines that it moved nothing.
  TraceLog log{1, 8};

  rig.sw.primaryOf(10)->secondaryVlanIs(vlan(10), 1);

  EXPECT_EQ(log.count("SviMappingStateSm(10)::mapVlan(10, 1, 1)"), 1U);
  EXPECT_EQ(log.texts(1), std::vector<std::string>{});
  EXPECT_EQ(rig.allSets(), before);
  this->expectConsistent();
}

TYPED_TEST_P(SviMappingSm, PrepareToDieReturnsEverySecondaryHome) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  // Puts 30 in no set at all, so teardown has to bring home a folded secondary (20) as well as one
  // that no interface holds.
  rig.sw.explicitMapping(10, {20});  // 30 at layer 2 only: in no set
  rig.start();

  rig.root->doPrepareToDie();

  EXPECT_EQ(rig.allSets(), (Sets{{"Vlan10", {10}}, {"Vlan20", {20}}, {"Vlan30", {30}}}));
  EXPECT_FALSE(this->sviChild(10));
}

REGISTER_TYPED_TEST_SUITE_P(SviMappingSm, InputsGiveTheirSetsAtStartAndAfterChanges,
                            WithoutMappingStateBothSecondariesMoveToThePrimary, ExplicitMappingFollowsItsList,
                            DroppedSecondaryMovesBackHome, PrimaryThatCannotHaveSecondariesSendsThemHome,
                            PrimaryListingItselfChangesNothing, PrepareToDieReturnsEverySecondaryHome);

template <class F>
using SviMappingSmDeathTest = SmSuite<F>;
// A separate suite, because GoogleTest runs suites whose names end in DeathTest ahead of the
// others.
TYPED_TEST_SUITE_P(SviMappingSmDeathTest);

// A check inside the shared mechanism names the flavour's own operation.
TYPED_TEST_P(SviMappingSmDeathTest, LayerThreeWithoutLayerTwoIsRefused) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20});
  rig.start();
  // Layer 3 without layer 2 is the one combination the check refuses. EXPECT_DEATH runs the call
  // in a child process, so the rig here is left as it was. The pattern takes the unit and
  // namespace from the flavour, and the operators and parentheses in it are escaped because it is
  // a regular expression.
  EXPECT_DEATH(this->sviChild(10)->mapVlan(vlan(20), false, true),
               std::string("l2Mapped \\|\\| !l3Mapped \\(") + TypeParam::kUnit + ":[0-9]+, void " +
                   TypeParam::kNamespace + "::SviMappingStateSm::mapVlan\\(Bridging::VlanId, bool, bool\\)\\)");
}

REGISTER_TYPED_TEST_SUITE_P(SviMappingSmDeathTest, LayerThreeWithoutLayerTwoIsRefused);

// ---------------------------------------------------------------------------
// The root: sweeps, coalesced delivery, inputs, switches and teardown.

template <class F>
using RootSm = SmSuite<F>;
TYPED_TEST_SUITE_P(RootSm);

TYPED_TEST_P(RootSm, InitialSweepBuildsEverySwitchChildBeforeAnySviChild) {
  auto& rig = this->rig_;
  // Private VLANs and ports are entered alternately, so the order found in the trace comes from
  // the sweep and not from the order of entry.
  rig.sw.privateVlan(10, {20});
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.privateVlan(40, {41});
  rig.sw.routedPort("Ethernet2", 200);
  rig.sw.port("Ethernet3", kAccess, 300);
  TraceLog log{8};

  rig.start();

  auto const switchLines = log.positionsOf("SwitchIntfConfigSm( ");
  auto const grantLines = log.positionsOf("ConfigSm::doSetInternalVlanId(");
  auto const sviLines = log.positionsOf("SviMappingStateSm(");
  // Three children but two grants: Ethernet3 gets a child like the others, and being in access
  // mode it wants nothing.
  ASSERT_EQ(switchLines.size(), 3U);
  ASSERT_EQ(grantLines.size(), 2U);
  // The comparisons below read the first SVI line, so there has to be one.
  ASSERT_FALSE(sviLines.empty());
  // The last line of one kind against the first of the other: this shows that the two groups do
  // not overlap at all.
  EXPECT_LT(switchLines.back(), sviLines.front());
  EXPECT_LT(grantLines.back(), sviLines.front());
  // Filled before the factory returned.
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));
  // Folded secondaries and VLANs taken by ports leave their own interface's set empty, while
  // Ethernet3 and its VLAN 300 do not appear.
  EXPECT_EQ(rig.view(), (Sets{{"Ethernet1", {100}},
                              {"Ethernet2", {200}},
                              {"Vlan10", {10, 20}},
                              {"Vlan20", {}},
                              {"Vlan40", {40, 41}},
                              {"Vlan41", {}},
                              {"Vlan100", {}},
                              {"Vlan200", {}}}));
  EXPECT_EQ(rig.root->switchIntfConfigSms(), 3U);
  EXPECT_EQ(rig.root->sviMappingStateSms(), 2U);
  this->expectConsistent();
}

TYPED_TEST_P(RootSm, BurstOfSwitchChangesRunsOneSweepAndASingleChangeItsKey) {
  auto& rig = this->rig_;
  rig.start();
  TraceLog log{8};

  // Two interfaces change in one burst, so the root runs the handler without a key once instead of
  // one keyed call per interface.
  rig.sw.burst([&] {
    rig.sw.routedPort("Ethernet1", 100);
    rig.sw.routedPort("Ethernet2", 200);
  });
  EXPECT_EQ(log.count("ConfigSm::handleSwitchIntfConfig()"), 1U);
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));

  log.clear();
  // A burst that touches one interface only keeps its key, and no full sweep is run.
  rig.sw.burst([&] { rig.sw.routedPort("Ethernet3", 300); });
  EXPECT_EQ(log.count("ConfigSm::handleSwitchIntfConfig()"), 0U);
  EXPECT_EQ(log.count("ConfigSm::handleSwitchIntfConfig( Ethernet3 )"), 1U);
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}, {200, "Ethernet2"}, {300, "Ethernet3"}}));
  this->expectConsistent();
}

TYPED_TEST_P(RootSm, InterfaceDeletedInABurstLosesItsWishAndGrant) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.routedPort("Ethernet2", 200);
  rig.start();

  // Two keys change, so the sweep that follows is not told which interface went. Ethernet1's child
  // has to go because its entry is no longer in the configuration.
  rig.sw.burst([&] {
    rig.sw.portDel("Ethernet1");
    rig.sw.routedPort("Ethernet3", 300);
  });

  EXPECT_FALSE(rig.root->switchIntfConfigSm(intf("Ethernet1")));
  EXPECT_EQ(rig.desires(), (Desires{{"Ethernet2", 200}, {"Ethernet3", 300}}));
  EXPECT_EQ(rig.holders(), (Holders{{200, "Ethernet2"}, {300, "Ethernet3"}}));
  EXPECT_EQ(rig.setOf("Ethernet1"), Vlans{});
  EXPECT_EQ(rig.vlansOf("Vlan100"), Vlans{100});
  this->expectConsistent();
}

// After the burst the names are the same as before but the objects behind them are new. Children
// tied to the old entries would miss later changes, so they have to be replaced.
TYPED_TEST_P(RootSm, EntryMadeAnewInABurstGetsANewChild) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.privateVlan(10, {20});
  rig.start();
  Zel::Ptr<Bridging::SwitchIntfConfig> port;
  Zel::Ptr<PrivateVlanLib::PrimaryVlanState> primary;

  // Offering a new entry under a name whose child still refers to the old one throws
  // NameInUseException, as DirectCallersStillGetNameInUse shows, so the old child must go first.
  EXPECT_NO_THROW(rig.sw.burst([&] {
    rig.sw.portDel("Ethernet1");
    port = rig.sw.routedPort("Ethernet1", 200);
    rig.sw.pvlan->primaryVlanDel(vlan(10));
    primary = rig.sw.privateVlan(10, {30});
  }));

  auto const child = rig.root->switchIntfConfigSm(intf("Ethernet1"));
  ASSERT_TRUE(child);
  // Compares object identity: an old child would carry the same name but point to the deleted
  // entry.
  EXPECT_EQ(child->switchIntfConfig(), port);
  EXPECT_EQ(rig.holders(), (Holders{{200, "Ethernet1"}}));
  EXPECT_EQ(rig.vlansOf("Vlan100"), Vlans{100});
  ASSERT_TRUE(this->sviChild(10));
  EXPECT_EQ(this->sviChild(10)->primaryVlanState(), primary);
  EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 30}));
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{20});
  this->expectConsistent();

  // The new children follow the new entries.
  port->nativeVlanIs(vlan(201));
  // Made through the pointers returned inside the burst, so the change reaches a child only if
  // that child listens to the new entry.
  primary->secondaryVlanDel(vlan(30));
  EXPECT_EQ(rig.holders(), (Holders{{201, "Ethernet1"}}));
  EXPECT_EQ(rig.vlansOf("Vlan10"), Vlans{10});
  this->expectConsistent();
}

TYPED_TEST_P(RootSm, CoalescedBurstsRefreshTheSviChildren) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  rig.sw.privateVlan(40, {41});
  rig.start();

  rig.sw.burst([&] {
    // Deleted and made again within the burst: by the time the root runs, the key is present as
    // before but with another object behind it.
    rig.sw.config->vlanConfigDel(vlan(10));
    rig.sw.config->vlanConfigIs(vlan(10));
    // Made and changed, then deleted in the next line, so what the root finds afterwards for VLAN
    // 40 is no entry.
    rig.sw.config->vlanConfigIs(vlan(40))->vlanTypeIs(kIsolated);
    rig.sw.config->vlanConfigDel(vlan(40));
    rig.sw.explicitMapping(10, {20});
    rig.sw.explicitMapping(40, {41});
  });

  auto const& config = *rig.sw.config;
  EXPECT_EQ(this->sviChild(10)->vlanConfig(), config.vlanConfig(vlan(10)));
  EXPECT_EQ(this->sviChild(10)->sviMapping(), config.sviMapping(vlan(10)));
  EXPECT_EQ(this->sviChild(40)->vlanConfig(), nullptr);
  EXPECT_EQ(this->sviChild(40)->sviMapping(), config.sviMapping(vlan(40)));
  EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 20}));
  // 41 is on the explicit mapping, but without a VLAN configuration 40 can't have secondaries, so
  // 41 stays at home.
  EXPECT_EQ(rig.vlansOf("Vlan41"), Vlans{41});
  this->expectConsistent();

  // Later changes of the new entries reach the children.
  rig.sw.config->vlanConfig(vlan(10))->vlanTypeIs(kIsolated);
  rig.sw.config->vlanConfig(vlan(10))->primaryVlanIs(Bridging::VlanIdOrNone(vlan(99)));
  EXPECT_EQ(rig.vlansOf("Vlan10"), Vlans{10});
  EXPECT_EQ(rig.vlansOf("Vlan20"), Vlans{20});

  // One primary goes and another comes in a single burst, so the sweep has to remove a child and
  // build one.
  rig.sw.burst([&] {
    rig.sw.pvlan->primaryVlanDel(vlan(40));
    rig.sw.privateVlan(50, {51});
  });
  EXPECT_FALSE(this->sviChild(40));
  ASSERT_TRUE(this->sviChild(50));
  EXPECT_EQ(this->sviChild(50)->vlanConfig(), config.vlanConfig(vlan(50)));
  EXPECT_EQ(rig.vlansOf("Vlan50"), (Vlans{50, 51}));
  this->expectConsistent();
}

TYPED_TEST_P(RootSm, AnotherConfigurationReplacesTheChildrenOfMissingInterfaces) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.routedPort("Ethernet2", 200);
  rig.sw.privateVlan(10, {20, 30});
  rig.sw.explicitMapping(10, {20});
  rig.start();

  // Differs in each respect that matters: Ethernet1 is missing, Ethernet2 wants another VLAN,
  // Ethernet3 is new, and VLAN 10 has a configuration but no SVI mapping.
  Switch other;
  other.routedPort("Ethernet2", 300);
  other.routedPort("Ethernet3", 400);
  other.config->vlanConfigIs(vlan(10));
  TraceLog log{8};

  rig.root->configIs(other.config);

  EXPECT_EQ(log.count("ConfigSm::handleSwitchIntfConfig()"), 1U);
  EXPECT_EQ(log.count("SwitchIntfConfigSm( Ethernet1 )::doPrepareToDie()"), 1U);
  EXPECT_FALSE(rig.root->switchIntfConfigSm(intf("Ethernet1")));
  // Same name, other configuration: the child has to be tied to the new entry, not kept on the old
  // one.
  EXPECT_EQ(rig.root->switchIntfConfigSm(intf("Ethernet2"))->switchIntfConfig(), other.portOf("Ethernet2"));
  EXPECT_EQ(rig.holders(), (Holders{{300, "Ethernet2"}, {400, "Ethernet3"}}));
  EXPECT_EQ(rig.vlansOf("Vlan100"), Vlans{100});
  EXPECT_EQ(rig.vlansOf("Vlan200"), Vlans{200});
  // The SVI child reads its inputs from the new configuration too.
  EXPECT_EQ(this->sviChild(10)->sviMapping(), nullptr);
  EXPECT_EQ(this->sviChild(10)->vlanConfig(), other.config->vlanConfig(vlan(10)));
  // With no mapping state the default applies, so 30, which the old explicit mapping left out, is
  // folded again.
  EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 20, 30}));
  this->expectConsistent();

  // The old configuration is no longer heard.
  rig.sw.routedPort("Ethernet5", 500);
  EXPECT_FALSE(rig.root->switchIntfConfigSm(intf("Ethernet5")));
}

TYPED_TEST_P(RootSm, MissingConfigurationReadsAsEmpty) {
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20, 30});
  rig.sw.routedPort("Ethernet1", 100);
  // Calls the factory directly instead of start(), in order to pass no configuration.
  rig.root = TypeParam::factory(rig.sw.activity, nullptr, rig.sw.pvlan, rig.table);

  EXPECT_EQ(rig.root->switchIntfConfigSms(), 0U);
  ASSERT_TRUE(this->sviChild(10));
  // With no VLAN configuration to read, primary 10 can't have secondaries, so each VLAN stays home
  // and the view is empty.
  EXPECT_FALSE(this->sviChild(10)->canHaveSecondaryVlans());
  EXPECT_EQ(rig.view(), Sets{});
  rig.sw.burst([&] {
    rig.sw.pvlan->primaryVlanDel(vlan(10));
    rig.sw.privateVlan(50, {51});
  });
  EXPECT_FALSE(this->sviChild(10));
  ASSERT_TRUE(this->sviChild(50));
  this->expectConsistent();

  // Given later, the configuration is heard from then on.
  rig.root->configIs(rig.sw.config);
  rig.sw.routedPort("Ethernet2", 200);
  // Ethernet1 was already in the configuration when it was handed over, and it has no wish here;
  // the port added afterwards has one.
  EXPECT_EQ(rig.desires(), (Desires{{"Ethernet2", 200}}));

  // Dropped again: handlers read it as empty.
  rig.root->configDel();
  rig.sw.burst([&] {
    rig.sw.pvlan->primaryVlanDel(vlan(50));
    rig.sw.privateVlan(60, {61});
  });
  // The handlers are called directly, since there is no configuration left to notify them. The
  // sweep finds no interfaces and so removes Ethernet2's child together with its grant.
  rig.root->handleSwitchIntfConfig();
  rig.root->handleVlanConfig(vlan(60));
  rig.root->handleSviMappingState(vlan(60));
  EXPECT_EQ(rig.root->switchIntfConfigSms(), 0U);
  EXPECT_EQ(rig.holders(), Holders{});
  ASSERT_TRUE(this->sviChild(60));
  EXPECT_EQ(this->sviChild(60)->vlanConfig(), nullptr);
  this->expectConsistent();
}

TYPED_TEST_P(RootSm, NotificationSwitchTwiceIsOnce) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.start();
  // The root is already listening after start(), so this second true must not add anything that a
  // single false would fail to undo.
  rig.root->hasNotificationActiveIs(true);

  rig.root->hasNotificationActiveIs(false);
  rig.sw.portOf("Ethernet1")->nativeVlanIs(vlan(101));
  rig.sw.routedPort("Ethernet2", 200);
  // Both changes went unheard: Ethernet1 still wants 100, and Ethernet2 has no child.
  EXPECT_EQ(rig.desires(), (Desires{{"Ethernet1", 100}}));
  EXPECT_FALSE(rig.root->switchIntfConfigSm(intf("Ethernet2")));

  rig.root->hasNotificationActiveIs(true);
  rig.sw.portOf("Ethernet1")->nativeVlanIs(vlan(102));
  rig.sw.routedPort("Ethernet3", 300);
  // Switching back on does not make up for what was missed: Ethernet2's 200 is absent, and only
  // changes made from then on count.
  EXPECT_EQ(rig.holders(), (Holders{{102, "Ethernet1"}, {300, "Ethernet3"}}));
}

TYPED_TEST_P(RootSm, ReleasingTheRootLeavesTheTable) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.privateVlan(10, {20, 30});
  rig.start();
  Sets const before = rig.allSets();

  // Drops the root without doPrepareToDie(), so nothing is withdrawn.
  rig.root = nullptr;
  EXPECT_EQ(rig.allSets(), before);

  // Input changes after the release, both single and in a burst, must not reach handlers of the
  // root that is gone.
  rig.sw.portDel("Ethernet1");
  rig.sw.primaryOf(10)->secondaryVlanDel(vlan(20));
  rig.sw.burst([&] { rig.sw.privateVlan(40, {41}); });
  EXPECT_EQ(rig.allSets(), before);
}

TYPED_TEST_P(RootSm, PrepareToDieWithdrawsEverything) {
  // The inputs cover each kind of state to be undone: a contested VLAN, a second type of port, an
  // internal interface, an explicit mapping and a default one.
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.routedPort("Ethernet2", 100);
  rig.sw.routedPort("Port-Channel1", 200);
  rig.sw.routedPort("Internal1", 300);
  rig.sw.privateVlan(10, {20, 30});
  rig.sw.explicitMapping(10, {20});
  rig.sw.privateVlan(40, {41});
  rig.start();

  rig.root->doPrepareToDie();

  EXPECT_EQ(rig.holders(), Holders{});
  if (auto recorded = TypeParam::internalVlanIds(*rig.table)) {
    EXPECT_EQ(*recorded, Grants{});
  }
  EXPECT_EQ(rig.wishes(), Wishes{});
  EXPECT_EQ(rig.desires(), Desires{});
  EXPECT_EQ(rig.root->switchIntfConfigSms(), 0U);
  EXPECT_EQ(rig.root->sviMappingStateSms(), 0U);
  EXPECT_EQ(rig.view(), Sets{});
  // 30 was kept at layer 2 only and 41 was folded onto Vlan40, so the two come home from different
  // places.
  EXPECT_EQ(rig.setOf("Vlan30"), Vlans{30});
  EXPECT_EQ(rig.setOf("Vlan41"), Vlans{41});

  // The reactors stay: new input is heard again.
  rig.sw.routedPort("Ethernet3", 300);
  EXPECT_EQ(rig.holders(), (Holders{{300, "Ethernet3"}}));
}

TYPED_TEST_P(RootSm, DirectCallersStillGetNameInUse) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.privateVlan(10, {20});
  rig.start();
  auto const child = rig.root->switchIntfConfigSm(intf("Ethernet1"));
  auto const sviChild = this->sviChild(10);
  // A second switch supplies entries with the same names but other objects behind them, which is
  // what the two calls below are to refuse.
  Switch other;
  auto const otherPort = other.routedPort("Ethernet1", 200);
  auto const otherPrimary = other.privateVlan(10, {30});

  // Caught by hand so that the message can be checked too; ADD_FAILURE() is reached only if
  // nothing was thrown.
  try {
    rig.root->switchIntfConfigSmIs(otherPort);
    ADD_FAILURE() << "no name-in-use";
  } catch (Zel::NameInUseException const& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Reinstantiating the pointer interface where constructor parameter "
                                                "attribute _switchIntfConfig has a different value of "));
    EXPECT_THAT(e.what(), ::testing::EndsWith(" not allowed"));
  }
  try {
    rig.root->sviMappingStateSmIs(otherPrimary, nullptr, nullptr);
    ADD_FAILURE() << "no name-in-use";
  } catch (Zel::NameInUseException const& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Reinstantiating the pointer interface where constructor parameter "
                                                "attribute _primaryVlanState has a different value of "));
  }
  // A refused call leaves things as they were: the same children, the same grant and the same
  // sets.
  EXPECT_EQ(rig.root->switchIntfConfigSm(intf("Ethernet1")), child);
  EXPECT_EQ(this->sviChild(10), sviChild);
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}}));
  EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 20}));
}

// Deferred work outlives neither the root nor the root's choice of activity.
TYPED_TEST_P(RootSm, PendingWorkFollowsTheRootsActivityAndDiesWithTheRoot) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.privateVlan(10, {20});
  rig.start();

  // Holds back the work for the new port and for the deleted primary, so that it is still pending
  // when the root changes activity.
  rig.sw.activity->deferIs(true);
  rig.sw.routedPort("Ethernet2", 200);
  rig.sw.pvlan->primaryVlanDel(vlan(10));
  auto const other = Zel::activityConfigFactory("other");
  rig.root->zelFwkActivityIs(other);
  rig.sw.activity->deferIs(false);
  // The old activity now runs, but the work has left it along with the root, so Ethernet2 still
  // has no child.
  rig.sw.activity->doRunPending();
  EXPECT_FALSE(rig.root->switchIntfConfigSm(intf("Ethernet2")));
  // Running the new activity delivers the work: Ethernet2 gets its VLAN, and the SVI child of 10
  // is gone.
  other->doRunPending();
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));
  EXPECT_FALSE(this->sviChild(10));
  this->expectConsistent();

  other->deferIs(true);
  rig.sw.routedPort("Ethernet3", 300);
  rig.sw.privateVlan(40, {41});
  Sets const before = rig.allSets();
  // The root goes while work for it is pending on the other activity. Running that activity
  // afterwards must neither call into the released root nor change the table.
  rig.root = nullptr;
  other->deferIs(false);
  other->doRunPending();
  EXPECT_EQ(rig.allSets(), before);
}

TYPED_TEST_P(RootSm, ConfigurationReplacedInsideABurst) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.start();
  Switch other;
  other.routedPort("Ethernet7", 700);

  // The burst mixes changes to the old configuration, the replacement itself, and changes to the
  // new one. Work noted for the old configuration must end up reading the new.
  rig.sw.burst([&] {
    rig.sw.routedPort("Ethernet2", 200);
    rig.sw.portDel("Ethernet1");
    rig.root->configIs(other.config);
    other.routedPort("Ethernet8", 800);
    other.routedPort("Ethernet9", 900);
  });

  // Ethernet2's 200 never appears, since its entry is in the old configuration only; Ethernet7 was
  // in the new one before the switch and is picked up with the rest.
  EXPECT_EQ(rig.holders(), (Holders{{700, "Ethernet7"}, {800, "Ethernet8"}, {900, "Ethernet9"}}));
  EXPECT_EQ(rig.root->switchIntfConfigSms(), 3U);
  this->expectConsistent();
}

TYPED_TEST_P(RootSm, MarkedRootHearsNothingUntilUnmarked) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.start();

  // While the root is marked, it misses single changes and bursts alike.
  rig.root->zelDoZombieReactors(true);
  rig.sw.routedPort("Ethernet2", 200);
  rig.sw.burst([&] { rig.sw.privateVlan(10, {20}); });
  EXPECT_FALSE(rig.root->switchIntfConfigSm(intf("Ethernet2")));
  EXPECT_FALSE(this->sviChild(10));

  rig.root->zelDoZombieReactors(false);
  rig.sw.routedPort("Ethernet3", 300);
  // Unmarking replays nothing: Ethernet3 is heard, while Ethernet2's 200 is still missing.
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}, {300, "Ethernet3"}}));
}

TYPED_TEST_P(RootSm, WithoutActivityEveryChangeIsDeliveredAtOnce) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.root = TypeParam::factory(nullptr, rig.sw.config, rig.sw.pvlan, rig.table);
  // Deferring the switch's activity has no hold on a root that was given none: the grants below
  // are checked before the deferral ends.
  rig.sw.activity->deferIs(true);
  rig.sw.routedPort("Ethernet2", 200);
  rig.sw.privateVlan(10, {20});
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));
  EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 20}));
  rig.sw.activity->deferIs(false);
  this->expectConsistent();
}

REGISTER_TYPED_TEST_SUITE_P(RootSm, InitialSweepBuildsEverySwitchChildBeforeAnySviChild,
                            PendingWorkFollowsTheRootsActivityAndDiesWithTheRoot,
                            ConfigurationReplacedInsideABurst, MarkedRootHearsNothingUntilUnmarked,
                            WithoutActivityEveryChangeIsDeliveredAtOnce,
                            BurstOfSwitchChangesRunsOneSweepAndASingleChangeItsKey,
                            InterfaceDeletedInABurstLosesItsWishAndGrant, EntryMadeAnewInABurstGetsANewChild,
                            CoalescedBurstsRefreshTheSviChildren,
                            AnotherConfigurationReplacesTheChildrenOfMissingInterfaces,
                            MissingConfigurationReadsAsEmpty, NotificationSwitchTwiceIsOnce,
                            ReleasingTheRootLeavesTheTable, PrepareToDieWithdrawsEverything,
                            DirectCallersStillGetNameInUse);

}  // namespace SmTest
