// tests/HostLetsGoTest.cpp - host code that lets go of the object the host
// is calling, from inside that call: a trace writer during a table lookup,
// a notifiee during a multi-entry removal, a table notifiee while a root
// moves to no activity; and a root prepared to die in one callback and
// released in another. Under ASan a regression shows as a report on freed
// memory, otherwise as a check that ends the process or a table that
// differs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "SmTestSupport.h"
#include "registry/SetTypes.h"
#include "registry/SingleTypes.h"

namespace {

using SmTest::intf;
using SmTest::vlan;

template <class F>
constexpr bool kSingle = std::is_same_v<F, SmTest::SingleFlavour>;

// Host code run from a notifiee's callbacks: at the first one only, or at
// every one.
class Act {
 public:
  Act(std::function<void()> act, bool everyTime) : act_(std::move(act)), everyTime_(everyTime) {}
  void operator()() {
    if (!act_) return;
    if (everyTime_) {
      act_();
    } else {
      std::exchange(act_, nullptr)();
    }
  }

 private:
  std::function<void()> act_;
  bool everyTime_;
};

class SingleTableWatcher : public IntfVlanId::Table::NotifieeConst {
 public:
  using IntfVlanId::Table::NotifieeConst::onInternalVlanId;
  using IntfVlanId::Table::NotifieeConst::onInternalVlanIdSet;
  explicit SingleTableWatcher(Act act) : act_(std::move(act)) {}
  void onInternalVlanId(Norv::IntfId) override { act_(); }
  void onInternalVlanIdSet(Norv::IntfId) override { act_(); }

 private:
  Act act_;
};

class SetTableWatcher : public IntfVlanIdSet::Table::NotifieeConst {
 public:
  using IntfVlanIdSet::Table::NotifieeConst::onIntfIdVlanIdSet;
  explicit SetTableWatcher(Act act) : act_(std::move(act)) {}
  void onIntfIdVlanIdSet(Norv::IntfId) override { act_(); }

 private:
  Act act_;
};

template <class Set>
class SetWatcher : public Set::NotifieeConst {
 public:
  using Set::NotifieeConst::onVlanId;
  explicit SetWatcher(Act act) : act_(std::move(act)) {}
  void onVlanId(Bridging::VlanId) override { act_(); }

 private:
  Act act_;
};

template <class F>
using TableWatcher = std::conditional_t<kSingle<F>, SingleTableWatcher, SetTableWatcher>;

// Watches `notifier`, running `act` at the first callback (or at every one);
// the watcher holds no reference to what it watches.
template <class W, class N>
Zel::Ptr<W> watch(Zel::Ptr<N> const& notifier, std::function<void()> act, bool everyTime = false) {
  Zel::Ptr<W> w = new W(Act(std::move(act), everyTime));
  w->notifierIs(notifier);
  w->isRegisteredNotifieeIs(true);
  return w;
}

// Trace on the single table's lookup level, with a writer that runs `act`
// at its first line.
class LookupTrace {
 public:
  explicit LookupTrace(std::function<void()> act) {
    Zel::traceWriterIs([this, act = std::move(act)](Zel::TraceLine const&) {
      if (!fired_) {
        fired_ = true;
        act();
      }
    });
    Zel::traceLevelIs("IntfVlanId", 7, true);
  }
  ~LookupTrace() {
    Zel::traceLevelIs("IntfVlanId", 7, false);
    Zel::traceWriterIs({});
  }
  LookupTrace(LookupTrace const&) = delete;
  LookupTrace& operator=(LookupTrace const&) = delete;

 private:
  bool fired_ = false;
};

// ---------------------------------------------------------------------------
// A trace writer lets go of the table whose lookup it traces: the lookup
// answers from the table as it was.

TEST(TracedLookup, WriterReleasingTheTableGetsTheLookupsAnswer) {
  struct Case {
    char const* name;
    std::function<std::string(Zel::Ptr<IntfVlanId::Table>&)> lookup;
    std::string expected;
  };
  std::vector<Case> const cases = {
      {"vlanIdToIntfId of a held VLAN",
       [](Zel::Ptr<IntfVlanId::Table>& t) { return t->vlanIdToIntfId(vlan(100)).name().str(); }, "Ethernet1"},
      {"vlanIdToIntfId of a free VLAN",
       [](Zel::Ptr<IntfVlanId::Table>& t) { return t->vlanIdToIntfId(vlan(200)).name().str(); }, "Vlan200"},
      {"intfIdToVlanId of a port",
       [](Zel::Ptr<IntfVlanId::Table>& t) { return std::to_string(t->intfIdToVlanId(intf("Ethernet1")).raw()); },
       "100"},
      {"intfIdToVlanId of a VLAN interface",
       [](Zel::Ptr<IntfVlanId::Table>& t) { return std::to_string(t->intfIdToVlanId(intf("Vlan300")).raw()); },
       "300"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Zel::Ptr<IntfVlanId::Table> table = IntfVlanId::tableFactory("intfVlanId");
    table->routedPortNameIs(vlan(100), intf("Ethernet1"));
    table->internalVlanIdIs(intf("Ethernet1"), Bridging::VlanIdOrNone(vlan(100)));
    // The host's only reference, let go by the writer.
    LookupTrace const trace([&table] { table = nullptr; });
    EXPECT_EQ(c.lookup(table), c.expected);
    EXPECT_FALSE(table);
  }
}

// ---------------------------------------------------------------------------
// Every multi-entry removal, called through the only reference, where a
// notifiee lets that reference go at the first removal: the removal goes on
// over every entry, and the object goes once it is done.

template <class F>
class MultiEntryRemoval : public ::testing::Test {};
using Flavours = ::testing::Types<SmTest::SingleFlavour, SmTest::SetFlavour>;
TYPED_TEST_SUITE(MultiEntryRemoval, Flavours, SmTest::FlavourNames);

TYPED_TEST(MultiEntryRemoval, NotifieeReleasingTheOwnerAtTheFirstRemoval) {
  using F = TypeParam;
  using Table = typename F::Table;
  using Set = typename F::Set;
  struct Case {
    char const* name;
    std::function<void()> run;
  };
  std::vector<Case> cases;
  // The table's sets, removed all at once.
  cases.push_back({"table's VLAN sets", [] {
                     Zel::Ptr<Table> table = F::newTable();
                     (void)table->intfIdToVlanIdSet(intf("Vlan10"));
                     (void)table->intfIdToVlanIdSet(intf("Vlan20"));
                     (void)table->intfIdToVlanIdSet(intf("Ethernet1"));
                     auto const w = watch<TableWatcher<F>>(table, [&table] { table = nullptr; });
                     if constexpr (kSingle<F>) {
                       table->internalVlanIdSetDelAll();
                     } else {
                       table->intfIdVlanIdSetDelAll();
                     }
                     EXPECT_FALSE(table);
                     EXPECT_FALSE(w->notifier());
                   }});
  // A VLAN set's VLANs.
  cases.push_back({"a VLAN set's VLANs", [] {
                     Zel::Ptr<Table> const table = F::newTable();
                     Zel::Ptr<Set> set = table->intfIdToVlanIdSet(intf("Ethernet1"));
                     set->vlanIdIs(vlan(10), true);
                     set->vlanIdIs(vlan(20), true);
                     set->vlanIdIs(vlan(30), true);
                     Set* const raw = set.ptr();
                     auto const w = watch<SetWatcher<Set>>(set, [&set] { set = nullptr; });
                     // The table keeps its own reference: drop it first.
                     if constexpr (kSingle<F>) {
                       table->internalVlanIdSetDel(intf("Ethernet1"));
                     } else {
                       table->intfIdVlanIdSetDel(intf("Ethernet1"));
                     }
                     raw->vlanIdDelAll();
                     EXPECT_FALSE(set);
                     EXPECT_FALSE(w->notifier());
                   }});
  if constexpr (kSingle<F>) {
    cases.push_back({"the table's internal VLANs", [] {
                       Zel::Ptr<Table> table = F::newTable();
                       table->internalVlanIdIs(intf("Ethernet1"), Bridging::VlanIdOrNone(vlan(100)));
                       table->internalVlanIdIs(intf("Ethernet2"), Bridging::VlanIdOrNone(vlan(200)));
                       table->internalVlanIdIs(intf("Ethernet3"), Bridging::VlanIdOrNone(vlan(300)));
                       auto const w = watch<TableWatcher<F>>(table, [&table] { table = nullptr; });
                       table->internalVlanIdDelAll();
                       EXPECT_FALSE(table);
                       EXPECT_FALSE(w->notifier());
                     }});
  }
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// ---------------------------------------------------------------------------
// A root moved to no activity through the host's only reference while a
// change waits for it: the waiting work runs at once, and a table notifiee
// of that work lets the root go. The move finishes on the root it began on.

template <class F>
class RootLetGoInsideItsCall : public ::testing::Test {
 protected:
  SmTest::Rig<F> rig_;
};
TYPED_TEST_SUITE(RootLetGoInsideItsCall, Flavours, SmTest::FlavourNames);

TYPED_TEST(RootLetGoInsideItsCall, MovedToNoActivityWithAChangeWaiting) {
  using F = TypeParam;
  auto& rig = this->rig_;
  rig.sw.privateVlan(10, {20});
  rig.start();
  rig.sw.activity->deferIs(true);
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.pvlan->primaryVlanIs(vlan(30));
  auto const w = watch<TableWatcher<F>>(rig.table, [&rig] { rig.root = nullptr; });
  rig.root->zelFwkActivityIs(nullptr);
  EXPECT_FALSE(rig.root);
  rig.sw.activity->deferIs(false);
  rig.sw.activity->doRunPending();
  // The grant the moved work made stays: the root went without preparing.
  EXPECT_EQ(rig.grantsInSets(), (SmTest::Grants{{"Ethernet1", 100}}));
}

// A root prepared to die in one callback of a delivery and released in a
// later one hears nothing in between: the work still queued for it does
// not grant again, so the table is left as preparing left it, and a new
// root over it assigns from scratch.
TYPED_TEST(RootLetGoInsideItsCall, PreparedInOneCallbackReleasedInAnother) {
  using F = TypeParam;
  auto& rig = this->rig_;
  rig.start();
  rig.sw.routedPort("Ethernet1", 100);
  auto secondary = rig.sw.config->vlanConfigIs(vlan(40));
  secondary->vlanTypeIs(SmTest::kIsolated);
  secondary->primaryVlanIs(Bridging::VlanIdOrNone(vlan(30)));
  rig.sw.activity->deferIs(true);
  // Both reactors of the root get work queued, the private-VLAN state's
  // first: its new SVI child maps the secondary (a table write), then the
  // configuration's new routed port would be granted.
  rig.sw.pvlan->primaryVlanIs(vlan(30))->secondaryVlanIs(vlan(40), 1);
  rig.sw.routedPort("Ethernet2", 200);
  rig.sw.activity->deferIs(false);
  // The first callback prepares the root; one that sees Ethernet2 wished
  // for (which only a root still hearing can record) releases it.
  int calls = 0;
  auto const w = watch<TableWatcher<F>>(
      rig.table,
      [&] {
        if (!rig.root) return;
        if (++calls == 1) {
          rig.root->doPrepareToDie();
        } else if (rig.root->desiredInternalVlanId(intf("Ethernet2"))) {
          rig.root = nullptr;
        }
      },
      true);
  rig.sw.activity->doRunPending();
  EXPECT_TRUE(rig.root);
  rig.root = nullptr;
  EXPECT_EQ(rig.grantsInSets(), (SmTest::Grants{}));
  auto fresh = F::newRoot(rig.sw, rig.table);
  EXPECT_EQ(F::holders(*fresh), (SmTest::Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));
  fresh->doVerify();
  fresh->doPrepareToDie();
}

// ---------------------------------------------------------------------------
// A root audited from a callback of a sibling root's work on the same
// inputs, while the change that work handles is still on its way to the
// audited root: the audit reports the root not settled (it never fails on
// a half-delivered change), and passes once the change has reached it.

struct AuditFailed {
  std::string text;
};

template <class First, class Second>
void auditSiblingFromCallback() {
  SmTest::Switch sw;
  SmTest::Rig<First> first(sw);
  SmTest::Rig<Second> second(sw);
  sw.privateVlan(10, {20});
  auto const port = sw.port("Ethernet1", SmTest::kAccess, 100);
  first.start();
  second.start();
  // Turns a failed audit check into an exception this test sees.
  auto const previous = Zel::auditCheckHandlerIs([](Zel::CheckFailure const& f) { throw AuditFailed{f.text}; });
  std::vector<std::string> outcomes;
  auto const w = watch<TableWatcher<First>>(first.table, [&] {
    try {
      second.root->doVerify();
      outcomes.push_back("audited");
    } catch (AuditFailed const& f) {
      outcomes.push_back("failed: " + f.text);
    } catch (Zel::Exception const& e) {
      outcomes.push_back(std::string("refused: ") + e.what());
    }
  });
  // The first root's child hears the change first and grants at once.
  port->switchportModeIs(Bridging::SwitchportMode(SmTest::kRouted));
  Zel::auditCheckHandlerIs(previous);
  ASSERT_EQ(outcomes.size(), 1U);
  EXPECT_NE(outcomes[0].find("refused: "), std::string::npos) << outcomes[0];
  EXPECT_NE(outcomes[0].find("not settled"), std::string::npos) << outcomes[0];
  second.root->doVerify();
  EXPECT_EQ(second.holders(), (SmTest::Holders{{100, "Ethernet1"}}));
}

TEST(SiblingAudit, SetRootAuditedFromTheSingleRootsWork) {
  auditSiblingFromCallback<SmTest::SingleFlavour, SmTest::SetFlavour>();
}
TEST(SiblingAudit, SingleRootAuditedFromTheSetRootsWork) {
  auditSiblingFromCallback<SmTest::SetFlavour, SmTest::SingleFlavour>();
}

// A prepared root withdrew its wishes and hears no input since: its audit
// checks it against that, not against the routed ports its inputs name
// (as when a callback of the release of the root it replaced prepared it).
TYPED_TEST(RootLetGoInsideItsCall, PreparedRootPassesItsAudit) {
  auto& rig = this->rig_;
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.privateVlan(10, {20});
  rig.sw.explicitMapping(10, {20});
  rig.start();
  rig.root->doPrepareToDie();
  rig.sw.routedPort("Ethernet2", 200);
  auto const previous = Zel::auditCheckHandlerIs([](Zel::CheckFailure const& f) { throw AuditFailed{f.text}; });
  try {
    rig.root->doVerify();
  } catch (AuditFailed const& f) {
    ADD_FAILURE() << "the audit failed: " << f.text;
  }
  Zel::auditCheckHandlerIs(previous);
  EXPECT_EQ(rig.grantsInSets(), (SmTest::Grants{}));
}

// ---------------------------------------------------------------------------
// A host rewiring a live root: each operation that would leave a state no
// input explains is refused with the framework's const error, and the next
// audit passes.

template <class F>
class HostRewiresALiveRoot : public ::testing::Test {};
TYPED_TEST_SUITE(HostRewiresALiveRoot, Flavours, SmTest::FlavourNames);

TYPED_TEST(HostRewiresALiveRoot, IsRefusedAndTheAuditPasses) {
  using F = TypeParam;
  using Root = typename F::Root;
  struct Case {
    char const* name;
    std::function<void(SmTest::Rig<F>&)> rewire;
  };
  std::vector<Case> const cases = {
      {"a child's doPrepareToDie", [](auto& rig) { rig.root->switchIntfConfigSm(intf("Ethernet1"))->doPrepareToDie(); }},
      {"an SVI child's doPrepareToDie", [](auto& rig) { rig.root->sviMappingStateSm(vlan(10))->doPrepareToDie(); }},
      {"an SVI child's vlanConfigIs", [](auto& rig) { rig.root->sviMappingStateSm(vlan(10))->vlanConfigIs(nullptr); }},
      {"an SVI child's sviMappingIs",
       [](auto& rig) {
         auto other = Bridging::configFactory("other")->sviMappingIs(vlan(10));
         rig.root->sviMappingStateSm(vlan(10))->sviMappingIs(other);
       }},
      {"switchIntfConfigSmDel", [](auto& rig) { rig.root->switchIntfConfigSmDel(intf("Ethernet1")); }},
      {"switchIntfConfigSmDelAll", [](auto& rig) { rig.root->switchIntfConfigSmDelAll(); }},
      {"sviMappingStateSmDel", [](auto& rig) { rig.root->sviMappingStateSmDel(vlan(10)); }},
      {"switchIntfConfigSmIs with another configuration's entry",
       [](auto& rig) {
         auto other = Bridging::configFactory("other");
         auto entry = other->switchIntfConfigIs(intf("Ethernet9"));
         entry->nativeVlanIs(vlan(300));
         entry->switchportModeIs(Bridging::SwitchportMode(SmTest::kRouted));
         rig.root->switchIntfConfigSmIs(entry);
       }},
      {"desiredInternalVlanIdDelAll", [](auto& rig) { rig.root->desiredInternalVlanIdDelAll(); }},
      {"desiredRoutedPortNameDelAll", [](auto& rig) { rig.root->desiredRoutedPortNameDelAll(); }},
      {"the generic removal of a child",
       [](auto& rig) {
         auto const w = Zel::typeOf<Root>()->genericIf(rig.root.ptr(), false);
         w->attributeOp({w->attributeId("switchIntfConfigSm"), Zel::kOpDelete},
                        Zel::genericIfOf(intf("Ethernet1")), nullptr);
       }},
      {"the generic removal of a wish",
       [](auto& rig) {
         auto const w = Zel::typeOf<Root>()->genericIf(rig.root.ptr(), false);
         w->attributeOp({w->attributeId("desiredInternalVlanId"), Zel::kOpDelete},
                        Zel::genericIfOf(intf("Ethernet1")), nullptr);
       }},
  };
  auto const previous = Zel::auditCheckHandlerIs([](Zel::CheckFailure const& f) { throw AuditFailed{f.text}; });
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    SmTest::Rig<F> rig;
    rig.sw.routedPort("Ethernet1", 100);
    rig.sw.privateVlan(10, {20});
    rig.sw.explicitMapping(10, {20});
    rig.start();
    EXPECT_THROW(c.rewire(rig), Zel::ConstException);
    try {
      rig.root->doVerify();
    } catch (AuditFailed const& f) {
      ADD_FAILURE() << "the audit failed: " << f.text;
    }
    EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Ethernet1"}}));
    rig.root->doPrepareToDie();
  }
  Zel::auditCheckHandlerIs(previous);
}

}  // namespace
