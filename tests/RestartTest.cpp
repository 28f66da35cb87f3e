// tests/RestartTest.cpp - a root made over a table that already holds
// entries: the table a root released without doPrepareToDie() left, or one a
// host filled from grants it kept. The new root keeps each grant the inputs
// still justify, withdraws everything else, and over unchanged inputs
// writes nothing. Each row builds a state, lets its root go, changes the
// inputs while no root runs, and starts a new root over the same table; the
// result must pass the audit and read as a fresh root's table over the same
// inputs (contested VLANs aside, which stay with their holder).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SmTestSupport.h"
#include "core/SviVlanSetT.h"

namespace {

using namespace SmTest;

template <class F>
class Restart : public ::testing::Test {};

using Flavours = ::testing::Types<SingleFlavour, SetFlavour>;
TYPED_TEST_SUITE(Restart, Flavours, FlavourNames);

// Counts every notification of a table and of each of its sets.
template <class F>
struct NotificationCount {
  Hook<F> hook;
  std::vector<Event> events;
  explicit NotificationCount(Zel::Ptr<typename F::Table> const& table) {
    hook.watch(table);
    hook.arm(
        [this](Event const& e) {
          events.push_back(e);
          return false;
        },
        [] {});
  }
};

struct Row {
  char const* name;
  std::function<void(Switch&)> before;  // published before the first root
  std::function<void(Switch&)> whileDown;  // while no root runs
  Holders holders;                          // after the restart
};

std::vector<Row> const& rows() {
  // VLAN 20 stops being primary 10's secondary while no root runs.
  auto const secondaryBecomesNormal = [](Switch& sw) {
    sw.primaryOf(10)->secondaryVlanDel(vlan(20));
    sw.pvlan->primaryVlanDel(vlan(10));
    sw.config->vlanConfig(vlan(20))->vlanTypeIs(Bridging::normal());
    sw.config->vlanConfig(vlan(20))->primaryVlanIs(Bridging::VlanIdOrNone());
  };
  static std::vector<Row> const table = {
      {"Unchanged",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Ethernet2", 100);
         sw.routedPort("Ethernet3", 200);
         sw.privateVlan(10, {20, 30});
         sw.explicitMapping(10, {20});
       },
       [](Switch&) {}, Holders{{100, "Ethernet1"}, {200, "Ethernet3"}}},
      {"HolderNoLongerRouted",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Ethernet2", 100);
       },
       [](Switch& sw) { sw.portOf("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kAccess)); },
       Holders{{100, "Ethernet2"}}},
      {"HolderWantsAnotherVlan",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Ethernet2", 100);
       },
       [](Switch& sw) { sw.portOf("Ethernet1")->nativeVlanIs(vlan(300)); },
       Holders{{100, "Ethernet2"}, {300, "Ethernet1"}}},
      {"HolderDeleted",
       [](Switch& sw) { sw.routedPort("Ethernet1", 100); },
       [](Switch& sw) { sw.portDel("Ethernet1"); }, Holders{}},
      {"HolderComesLastInTheSweep",
       // Ethernet9 sorts after Ethernet10..: whatever the order, it keeps 100.
       [](Switch& sw) { sw.routedPort("Ethernet9", 100); },
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Ethernet10", 100);
       },
       Holders{{100, "Ethernet9"}}},
      {"FoldedSecondaryWhoseMappingChanged",
       [](Switch& sw) {
         sw.privateVlan(10, {20, 30});
         sw.explicitMapping(10, {20, 30});
       },
       [](Switch& sw) { sw.config->sviMapping(vlan(10))->secondaryVlanIs(vlan(30), false); }, Holders{}},
      {"FoldedSecondaryNoLongerASecondary",
       [](Switch& sw) { sw.privateVlan(10, {20}); },
       secondaryBecomesNormal,
       Holders{}},
      {"LayerTwoSecondaryBecomesNormal",
       [](Switch& sw) {
         sw.privateVlan(10, {20});
         sw.explicitMapping(10, {});
       },
       secondaryBecomesNormal,
       Holders{}},
  };
  return table;
}

// The table as readers see it, without the sets of ports that want a VLAN
// other ports want too: which of them holds it is the restart's choice.
template <class F>
Sets contestedAside(Rig<F> const& rig) {
  Sets view = rig.view();
  for (auto const& [v, ports] : rig.wishes()) {
    if (ports.size() < 2) continue;
    for (auto const& port : ports) view.erase(port);
  }
  return view;
}

template <class F>
void runRow(Row const& row, bool refill) {
  SCOPED_TRACE(row.name);
  Switch sw;
  row.before(sw);
  Rig<F> rig(sw);
  rig.start();
  Holders const before = rig.holders();
  rig.root = nullptr;  // no doPrepareToDie(): the table keeps what it holds
  if (refill) {
    // What a host that kept the sets elsewhere writes into a fresh table.
    Sets const saved = rig.allSets();
    auto fresh = F::newTable();
    for (auto const& [name, vlans] : saved) {
      std::vector<Bridging::VlanId> ids;
      for (int v : vlans) ids.push_back(vlan(v));
      IntfVlanIdCore::vlanSetRestore(*fresh, intf(name), ids);
    }
    if constexpr (std::is_same_v<F, SingleFlavour>) {
      for (auto const& [v, port] : before) {
        fresh->routedPortNameIs(vlan(v), intf(port));
        fresh->internalVlanIdIs(intf(port), vlan(v));
      }
    }
    rig.table = fresh;
  }
  row.whileDown(sw);
  NotificationCount<F> count(rig.table);
  rig.start();
  rig.root->doVerify();
  EXPECT_EQ(rig.holders(), row.holders);
  Rig<F> fresh(sw);
  fresh.start();
  EXPECT_EQ(contestedAside(rig), contestedAside(fresh));
  EXPECT_EQ(rig.wishes(), fresh.wishes());
  if (std::string(row.name) == "Unchanged") {
    EXPECT_TRUE(count.events.empty()) << count.events.size();
  }
  // And the adopted root tears down like any other.
  rig.root->doPrepareToDie();
  EXPECT_TRUE(rig.holders().empty());
}

TYPED_TEST(Restart, KeepsWhatTheInputsJustifyAndWithdrawsTheRest) {
  for (Row const& row : rows()) runRow<TypeParam>(row, false);
}

TYPED_TEST(Restart, AFreshTableFilledFromSavedGrantsIsAdoptedAlike) {
  for (Row const& row : rows()) runRow<TypeParam>(row, true);
}

// The kept holder heads the wait list: when it lets go, the port that has
// waited longest takes over, as if the holder had come first.
TYPED_TEST(Restart, TheKeptHolderGoesFirstAmongTheWishers) {
  Switch sw;
  sw.routedPort("Ethernet9", 100);
  Rig<TypeParam> rig(sw);
  rig.start();
  rig.root = nullptr;
  sw.routedPort("Ethernet1", 100);
  sw.routedPort("Ethernet2", 100);
  rig.start();
  EXPECT_TRUE(rig.root->keptAtStart(vlan(100)));
  EXPECT_EQ(rig.root->waitingPorts(vlan(100)),
            (std::vector<Norv::IntfId>{intf("Ethernet9"), intf("Ethernet1"), intf("Ethernet2")}));
  sw.portDel("Ethernet9");
  EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}}));
  EXPECT_FALSE(rig.root->keptAtStart(vlan(100)));
  rig.root->doVerify();
}

// Tables whose entries contradict each other: nothing is kept that another
// entry denies, and the root still builds what a fresh one would.
TEST(RestartContradictions, SingleTableWithInverseMapsThatDisagree) {
  Switch sw;
  sw.routedPort("Ethernet1", 100);
  sw.routedPort("Ethernet2", 100);
  Rig<SingleFlavour> rig(sw);
  rig.table->routedPortNameIs(vlan(100), intf("Ethernet2"));  // two ports named for one VLAN
  rig.table->internalVlanIdIs(intf("Ethernet1"), vlan(100));
  rig.table->internalVlanIdIs(intf("Ethernet2"), vlan(200));  // and one port with two
  rig.table->intfIdToVlanIdSet(intf("Ethernet2"))->vlanIdIs(vlan(100), true);
  rig.table->intfIdToVlanIdSet(intf("Ethernet2"))->vlanIdIs(vlan(200), true);
  rig.start();
  rig.root->doVerify();
  Rig<SingleFlavour> fresh(sw);
  fresh.start();
  EXPECT_EQ(rig.holders(), fresh.holders());
  EXPECT_EQ(rig.view(), fresh.view());
}

TEST(RestartContradictions, SetTableWithOneVlanInTwoPortSets) {
  Switch sw;
  sw.routedPort("Ethernet1", 100);
  sw.routedPort("Ethernet2", 100);
  sw.routedPort("Ethernet3", 300);
  Rig<SetFlavour> rig(sw);
  rig.table->intfIdToVlanIdSet(intf("Ethernet1"))->vlanIdIs(vlan(100), true);
  rig.table->intfIdToVlanIdSet(intf("Ethernet2"))->vlanIdIs(vlan(100), true);
  rig.table->intfIdToVlanIdSet(intf("Ethernet3"))->vlanIdIs(vlan(300), true);
  rig.table->intfIdToVlanIdSet(intf("Ethernet3"))->vlanIdIs(vlan(301), true);  // two VLANs: no grant
  rig.table->intfIdToVlanIdSet(intf("Vlan300"))->vlanIdIs(vlan(300), true);
  rig.start();
  rig.root->doVerify();
  Rig<SetFlavour> fresh(sw);
  fresh.start();
  EXPECT_EQ(rig.holders(), fresh.holders());
  EXPECT_EQ(rig.view(), fresh.view());
}

}  // namespace
