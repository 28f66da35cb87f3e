// tests/NotifierLifetimeTest.cpp - what a host's callback may do to the
// objects that call it, in both flavours: release the table or the set it
// hears from, keep or read back the notifier while it is being destroyed,
// switch off and outlive it, call the base callback; and a change that
// arrives for a reactor whose earlier work is still queued. Each row is the
// host code that once reached freed memory or lost a change; under ASan a
// regression shows as a report, otherwise as a different outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GenericTestSupport.h"
#include "registry/StringForms.h"

namespace GenericTest {
namespace {

using Lines = std::vector<std::string>;

// A host's table watcher: logs "<name>:<interface>" for each new or removed
// set, with " (dying)" once the table reads null (it is being destroyed),
// then runs `then`.
template <class F>
class TableWatchBase : public F::Table::NotifieeConst {
 public:
  void heard(Norv::IntfId const& i) {
    log->push_back(name + ":" + i.name().str() + (this->notifier() ? "" : " (dying)"));
    if (then) then(i);
  }
  std::string name;
  Lines* log = nullptr;
  std::function<void(Norv::IntfId const&)> then;
};
template <class F>
class TableWatch;
template <>
class TableWatch<SingleFlavour> : public TableWatchBase<SingleFlavour> {
  void onInternalVlanIdSet(Norv::IntfId i) override { heard(i); }
};
template <>
class TableWatch<SetFlavour> : public TableWatchBase<SetFlavour> {
  void onIntfIdVlanIdSet(Norv::IntfId i) override { heard(i); }
};

// A VLAN set watcher whose override calls the base callback first, as a
// host's derived watcher may.
template <class F>
class SetWatch : public F::SviVlanSet::NotifieeConst {
 public:
  using Base = typename F::SviVlanSet::NotifieeConst;
  void onVlanId(Bridging::VlanId v) override {
    Base::onVlanId(v);
    log->push_back("set:" + std::to_string(v.value()));
    if (then) then();
  }
  Lines* log = nullptr;
  std::function<void()> then;
};

// The host: the only reference to a table, two watchers on it, and what
// the callbacks keep.
template <class F>
struct Host {
  Ptr<typename F::Table> table = F::table("t");
  Lines log;
  Ptr<TableWatch<F>> a = watch("A");
  Ptr<TableWatch<F>> b = watch("B");
  // Switched off: hears nothing, and its link tells whether the table lives.
  Ptr<TableWatch<F>> probe = [this] {
    Ptr<TableWatch<F>> p = watch("P");
    p->hasNotificationActiveIs(false);
    return p;
  }();
  Ptr<typename F::Table const> kept;
  Ptr<typename F::SviVlanSet> set;
  std::string read;

  Ptr<TableWatch<F>> watch(char const* name) {
    Ptr<TableWatch<F>> w = new TableWatch<F>;
    w->name = name;
    w->log = &log;
    w->notifierIs(table);
    w->hasNotificationActiveIs(true);
    return w;
  }
  // What the watchers heard, and whether the table is still there.
  std::string outcome() {
    std::string out;
    for (auto const& line : log) out += line + " ";
    return out + (probe->notifierBase() ? "| table lives" : "| table gone");
  }
};

template <class F>
class NotifierLifetimeTest : public ::testing::Test {};
TYPED_TEST_SUITE(NotifierLifetimeTest, Flavours, FlavourNames);

TYPED_TEST(NotifierLifetimeTest, CallbacksMayReleaseKeepOrReadTheirNotifier) {
  using F = TypeParam;
  using H = Host<F>;
  struct Case {
    char const* name;
    std::function<void(H&)> script;
    std::string outcome;
  };
  std::vector<Case> const cases = {
      {"a watcher drops the last reference to the table inside its delivery",
       [](H& h) {
         h.a->then = [&h](Norv::IntfId const&) { h.table = nullptr; };
         Ptr<typename F::Table>(h.table)->intfIdToVlanIdSet(intf("Vlan10"));
       },
       // B still hears the change; the table goes when the delivery returns.
       "A:Vlan10 B:Vlan10 A:Vlan10 (dying) B:Vlan10 (dying) | table gone"},
      {"the same, with the host calling through its only reference",
       [](H& h) {
         h.a->then = [&h](Norv::IntfId const&) { h.table = nullptr; };
         h.table->intfIdToVlanIdSet(intf("Vlan10"));
       },
       "A:Vlan10 B:Vlan10 A:Vlan10 (dying) B:Vlan10 (dying) | table gone"},
      {"a watcher drops the table, itself and the other watcher",
       [](H& h) {
         h.a->then = [&h](Norv::IntfId const&) {
           h.table = nullptr;
           h.b = nullptr;
           h.a = nullptr;
         };
         h.table->intfIdToVlanIdSet(intf("Vlan10"));
       },
       "A:Vlan10 | table gone"},
      {"a watcher keeps notifier() while the table is destroyed",
       [](H& h) {
         h.table->intfIdToVlanIdSet(intf("Vlan10"));
         h.log.clear();
         h.a->then = [&h](Norv::IntfId const&) {
           if (!h.kept) h.kept = h.a->notifier();
         };
         h.table = nullptr;
         if (h.kept) h.log.push_back("kept a dying table");
       },
       "A:Vlan10 (dying) B:Vlan10 (dying) | table gone"},
      {"a watcher reads the table's reference text while it is destroyed",
       [](H& h) {
         h.table->intfIdToVlanIdSet(intf("Vlan10"));
         h.log.clear();
         std::string const text =
             Zel::valueToStrepOfRawPtr(h.table.ptr(), std::string(F::kNameSpace) + "::Table").str();
         h.a->then = [&h, text](Norv::IntfId const&) {
           std::string const o = outcome([&] { h.kept = Zel::strepToValue<Ptr<typename F::Table>>(text); });
           h.log.push_back(o.substr(0, o.find(':')));
         };
         h.table = nullptr;
         if (h.kept) h.log.push_back("kept a dying table");
       },
       "A:Vlan10 (dying) conversion B:Vlan10 (dying) | table gone"},
      {"a switched-off watcher outlives the table, then switches on",
       [](H& h) {
         h.table->intfIdToVlanIdSet(intf("Vlan10"));
         h.log.clear();
         h.a->hasNotificationActiveIs(false);
         h.table = nullptr;
         h.a->hasNotificationActiveIs(true);
         h.a->notifierIs(nullptr);
       },
       "B:Vlan10 (dying) | table gone"},
      {"a switched-off watcher moves to another table after its own went",
       [](H& h) {
         h.a->hasNotificationActiveIs(false);
         h.table = nullptr;
         h.table = F::table("u");
         h.a->notifierIs(h.table);
         h.a->hasNotificationActiveIs(true);
         h.probe->notifierIs(h.table);
         h.table->intfIdToVlanIdSet(intf("Vlan20"));
       },
       "A:Vlan20 | table lives"},
      {"a set watcher drops the only reference to its set inside the set's delivery",
       [](H& h) {
         h.set = h.table->intfIdToVlanIdSet(intf("Vlan10"));
         h.table = nullptr;  // the set outlives the table: only the host holds it
         h.log.clear();
         Ptr<SetWatch<F>> const w = new SetWatch<F>;
         w->log = &h.log;
         w->then = [&h] { h.set = nullptr; };
         w->notifierIs(h.set);
         w->hasNotificationActiveIs(true);
         h.set->vlanIdIs(Bridging::VlanId(30), true);
         if (w->notifierBase()) h.log.push_back("set lives");
       },
       "set:30 | table gone"},
  };
  for (auto const& row : cases) {
    SCOPED_TRACE(row.name);
    H host;
    row.script(host);
    EXPECT_EQ(host.outcome(), row.outcome);
  }
}

// A watcher that calls the base onVlanId hears every change, for as long
// as it is registered.
TYPED_TEST(NotifierLifetimeTest, ASetWatcherCallingTheBaseCallbackHearsEveryChange) {
  using F = TypeParam;
  Ptr<typename F::Table> const table = F::table("t");
  Ptr<typename F::SviVlanSet> const set = table->intfIdToVlanIdSet(intf("Vlan10"));
  Lines log;
  Ptr<SetWatch<F>> const w = new SetWatch<F>;
  w->log = &log;
  w->notifierIs(set);
  w->hasNotificationActiveIs(true);
  set->vlanIdIs(Bridging::VlanId(20), true);
  set->vlanIdIs(Bridging::VlanId(30), true);
  set->vlanIdDel(Bridging::VlanId(20));
  EXPECT_THAT(log, ::testing::ElementsAre("set:20", "set:30", "set:20"));
}

// A primaryVlan change queued on the deferring activity, then, with
// deferral off, a change for another VLAN: the second joins the queued work
// instead of taking its place, so both VLANs get their SVI child once.
TYPED_TEST(NotifierLifetimeTest, AChangeForAReactorWithQueuedWorkJoinsThatWork) {
  using F = TypeParam;
  Inputs in;  // deferring
  in.config->vlanConfigIs(vlan(20));
  in.config->vlanConfigIs(vlan(30));
  Ptr<typename F::Table> const table = F::table("t");
  Ptr<typename F::ConfigSm> const root = F::root(in, table);
  in.activity->doRunPending();

  in.pvlan->primaryVlanIs(vlan(30));
  in.activity->deferIs(false);
  in.pvlan->primaryVlanIs(vlan(20));
  EXPECT_TRUE(in.activity->pending());
  in.activity->doRunPending();
  EXPECT_TRUE(root->sviMappingStateSm(vlan(20)));
  EXPECT_TRUE(root->sviMappingStateSm(vlan(30)));
  EXPECT_EQ(root->sviMappingStateSms(), 2U);
  root->doVerify();
  root->doPrepareToDie();
}

}  // namespace
}  // namespace GenericTest
