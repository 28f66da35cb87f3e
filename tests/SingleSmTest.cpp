// tests/SingleSmTest.cpp - the single-VLAN flavour's state machines: the
// shared suites over this flavour, coalesced delivery of scripted changes,
// and what only this flavour does (its table's lookups and maps, a root
// without private-VLAN state).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "SmSharedCases.h"
#include "SmTestSupport.h"

namespace SmTest {

// Compares what the root writes into the single-VLAN table with exact expected results, including
// the order of the writes. TableLog listens to the table and hangs a SetLog on its sets; both
// append to one list, so a write to a set and a write to the map can be ordered against each
// other. SingleRoot supplies a rig that is not yet started, and whether a test fills the
// configuration before or after `start()` decides if the root meets it in its first sweep or as a
// change.
INSTANTIATE_TYPED_TEST_SUITE_P(Single, InternalVlanAssignment, SingleFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Single, RoutedPortSm, SingleFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Single, SviMappingSm, SingleFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Single, SviMappingSmDeathTest, SingleFlavour, FlavourNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Single, RootSm, SingleFlavour, FlavourNames);

// Takes one script per test, so a failing script is reported under its own name and the others
// still run.
class SingleCoalescing : public ::testing::TestWithParam<Script> {};
TEST_P(SingleCoalescing, GivesTheTableOfOneByOneDelivery) {
  expectCoalescedLikeOneByOne<SingleFlavour>(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Scripts, SingleCoalescing, ::testing::ValuesIn(scripts()), ScriptName());

namespace {

using IntfVlanId::Table;

// Formats through the type's own stream operator, so expected lines must use its spelling: an
// interface prints as "Ethernet5", an absent VLAN as "none".
template <class T>
std::string text(T const& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A host watching the table and every set it creates meanwhile. Each line
// shows what the table reads at that moment.
class TableLog : public Table::NotifieeConst {
 public:
  using Table::NotifieeConst::onInternalVlanId;
  using Table::NotifieeConst::onInternalVlanIdSet;

  // Writes through a raw pointer into the owner's list, so the TableLog must stay in place and
  // outlive its set watchers.
  class SetLog : public IntfVlanId::SviVlanSet::NotifieeConst {
   public:
    using IntfVlanId::SviVlanSet::NotifieeConst::onVlanId;
    explicit SetLog(std::vector<std::string>* log) : log_(log) {}
    void onVlanId(Bridging::VlanId v) override {
      // The callback carries only the VLAN number, so the sign comes from asking the set: still a
      // member gives "Vlan100 +100", no longer one gives "Vlan100 -100".
      log_->push_back(text(notifier()->vlanIntf()) + (notifier()->vlanId(v) ? " +" : " -") + text(v));
    }

   private:
    std::vector<std::string>* log_;
  };

  void watch(Zel::Ptr<Table> const& table) {
    notifierIs(table);
    hasNotificationActiveIs(true);
    // Sets that exist already are picked up here; those made later arrive through
    // onInternalVlanIdSet.
    for (auto it = table->internalVlanIdSetIteratorConst(); it; ++it) watchSet(it.ptr());
  }
  void onInternalVlanId(Norv::IntfId i) override {
    // Reads the value back at the moment of the callback, so a withdrawn entry shows as
    // "internalVlanId Ethernet5 = none".
    lines.push_back("internalVlanId " + text(i) + " = " + text(notifier()->internalVlanId(i)));
  }
  void onInternalVlanIdSet(Norv::IntfId i) override {
    // A key with no set behind it adds no line and no watcher.
    if (auto set = notifier()->internalVlanIdSet(i)) {
      lines.push_back("new set " + text(i));
      watchSet(set.ptr());
    }
  }

  // One list for table and sets together; tests clear it between steps to see the writes of a
  // single change.
  std::vector<std::string> lines;

 private:
  void watchSet(IntfVlanId::SviVlanSet* set) {
    Zel::Ptr<SetLog> log = new SetLog(&lines);
    log->notifierIs(Zel::Ptr<IntfVlanId::SviVlanSet>(set));
    log->hasNotificationActiveIs(true);
    // Keeps a reference, so the watcher lives on after this function returns.
    sets_.push_back(log);
  }
  // Declared after `lines`, so it is destroyed first, while the list the watchers point into still
  // exists.
  std::vector<Zel::Ptr<SetLog>> sets_;
};

// `wanted` appear in `lines` in this order, others between them allowed.
void expectInOrder(std::vector<std::string> const& lines, std::vector<std::string> const& wanted) {
  // One pass forward: each search starts just after the previous match, so a text wanted twice
  // needs two separate lines.
  auto at = lines.begin();
  for (auto const& w : wanted) {
    at = std::find(at, lines.end(), w);
    // The assertion leaves this helper before `++at` could step past the end; the calling test
    // itself goes on.
    ASSERT_NE(at, lines.end()) << "missing, or out of order: " << w;
    ++at;
  }
}

class SingleRoot : public ::testing::Test {
 protected:
  Rig<SingleFlavour> rig;
};

// A switch interface becomes a routed port on VLAN 100, from the child's
// handler to the table's lookups, and hands VLAN 100 on when it lets go.
TEST_F(SingleRoot, RoadOfOneChange) {
  rig.start();
  Zel::Ptr<TableLog> table = new TableLog;
  // Watching begins after the start, so `lines` holds just the writes caused by the changes below.
  table->watch(rig.table);
  TraceLog log{8};

  rig.sw.routedPort("Ethernet5", 100);

  // Follows the call path: the child's handler reports a wish, the root records it, then grants it
  // because VLAN 100 is free.
  expectInOrder(log.texts(8), {"SwitchIntfConfigSm( Ethernet5 )::handleSwitchportModeAndNativeVlan()",
                               "ConfigSm::doSetDesiredInternalVlanId( 100 )", "ConfigSm::doSetInternalVlanId( 100 )"});
  // The order matters: Vlan100 gives up 100 before Ethernet5 gets it, so a listener does not see
  // the VLAN in both sets, and the map entry comes last, when the sets already agree with it.
  EXPECT_EQ(table->lines, (std::vector<std::string>{"new set Ethernet5", "new set Vlan100", "Vlan100 -100",
                                                    "Ethernet5 +100", "internalVlanId Ethernet5 = 100"}));
  EXPECT_EQ(rig.table->vlanIdToIntfId(vlan(100)), intf("Ethernet5"));
  EXPECT_EQ(rig.table->intfIdToVlanId(intf("Ethernet5")), Bridging::VlanIdOrNone(vlan(100)));
  // While a port holds 100, the VLAN interface reads as having no VLAN at all.
  EXPECT_EQ(rig.table->intfIdToVlanId(intf("Vlan100")), Bridging::VlanIdOrNone());

  // A second port only joins the wish set.
  table->lines.clear();
  rig.sw.routedPort("Ethernet6", 100);
  // Ethernet5 still holds 100, so the table is untouched; the new wish is kept in the root alone.
  EXPECT_EQ(table->lines, std::vector<std::string>{});
  EXPECT_EQ(rig.wishes(), (Wishes{{100, {"Ethernet5", "Ethernet6"}}}));

  rig.sw.portOf("Ethernet5")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  // The handover is two full moves. VLAN 100 first returns to Vlan100 and Ethernet5's entry reads
  // none; then Ethernet6 gets a set and takes 100 from Vlan100 as a first holder would.
  EXPECT_EQ(table->lines,
            (std::vector<std::string>{"Ethernet5 -100", "Vlan100 +100", "internalVlanId Ethernet5 = none",
                                      "new set Ethernet6", "Vlan100 -100", "Ethernet6 +100",
                                      "internalVlanId Ethernet6 = 100"}));
  EXPECT_EQ(rig.table->vlanIdToIntfId(vlan(100)), intf("Ethernet6"));

  // Nobody waits: back to the VLAN interface.
  table->lines.clear();
  rig.sw.portOf("Ethernet6")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  EXPECT_EQ(table->lines, (std::vector<std::string>{"Ethernet6 -100", "Vlan100 +100",
                                                    "internalVlanId Ethernet6 = none"}));
  EXPECT_EQ(rig.table->vlanIdToIntfId(vlan(100)), intf("Vlan100"));
  EXPECT_EQ(rig.table->intfIdToVlanId(intf("Vlan100")), Bridging::VlanIdOrNone(vlan(100)));
  rig.root->doVerify();
}

// Grants to routed ports do not depend on private-VLAN state: Ethernet1 gets 100 although this
// root starts without any.
TEST_F(SingleRoot, WithoutPrivateVlanStateNoSviChildUntilAPrimaryVlanNotification) {
  rig.sw.privateVlan(10, {20});
  rig.sw.routedPort("Ethernet1", 100);
  rig.start(/*withPvlan=*/false);
  EXPECT_EQ(rig.root->sviMappingStateSms(), 0U);
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}}));
  // Both the sweep and the keyed handler must cope with absent state: they return having built no
  // child.
  rig.root->handlePrimaryVlanState();
  rig.root->handlePrimaryVlanState(vlan(10));
  EXPECT_EQ(rig.root->sviMappingStateSms(), 0U);

  rig.root->pvlanLibStateIs(rig.sw.pvlan);
  // Attaching the state does not sweep it, so primary 10, which was there before, still has no
  // child.
  EXPECT_EQ(rig.root->sviMappingStateSms(), 0U);

  rig.sw.privateVlan(40, {41});
  // A primary that appears after the state is attached is notified and gets its child at once.
  ASSERT_TRUE(rig.root->sviMappingStateSm(vlan(40)));
  EXPECT_EQ(rig.vlansOf("Vlan40"), (Vlans{40, 41}));
  rig.root->doVerify();

  // Dropped again: primary VLANs are no longer heard.
  rig.root->pvlanLibStateDel();
  rig.sw.privateVlan(50, {51});
  EXPECT_FALSE(rig.root->sviMappingStateSm(vlan(50)));
}

// Destroying the root is not the same as withdrawing its grants: the table belongs to the rig and
// keeps what was written.
TEST_F(SingleRoot, ReleasedRootKeepsItsGrantsInTheTable) {
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.routedPort("Ethernet2", 200);
  rig.start();

  rig.root = nullptr;
  // With a live root this deletion would withdraw Ethernet1's wish and free 100; now nobody
  // listens, so the entry below must survive.
  rig.sw.portDel("Ethernet1");

  EXPECT_EQ(rig.table->routedPortName(vlan(100)), intf("Ethernet1"));
  EXPECT_EQ(rig.table->internalVlanId(intf("Ethernet2")), Bridging::VlanIdOrNone(vlan(200)));
  // Both directions of the mapping are counted, so a leftover or lost entry in either one shows
  // up.
  EXPECT_EQ(rig.table->routedPortNames(), 2U);
  EXPECT_EQ(rig.table->internalVlanIds(), 2U);
}

}  // namespace
}  // namespace SmTest
