// tests/TableTest.cpp - the single-VLAN table and its VLAN sets, watched the
// way a host watches them: lookups and their defaults, notifications per real
// change, delivery under throwing or changing notifiees, lifetimes and trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TableTestSupport.h"
#include "single/IntfVlanId.h"

namespace {

using Bridging::VlanId;
using Bridging::VlanIdOrNone;
using IntfVlanId::SviVlanSet;
using IntfVlanId::Table;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

// These names are shared by the whole file. Vlan10 has a VLAN of its own, VLAN 10, while the two
// Ethernet ports have none, and many expectations below rest on that difference.
Norv::IntfId const eth1("Ethernet1");
Norv::IntfId const eth2("Ethernet2");
Norv::IntfId const vlan10("Vlan10");

// Goes through the type's own stream operator, so expected lines use the streamed form: an absent
// VLAN reads "none" and a set membership reads 0 or 1.
template <class T>
std::string text(T const& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Shared by both watchers: a name prefix, the log, and a switch to throw.
struct WatchBase {
  std::string prefix;
  // Points at the fixture's log without owning it. It has to be filled in before the watcher can
  // be notified, because say() dereferences it unchecked.
  Lines* log = nullptr;
  bool throws = false;
  void say(std::string const& line) {
    // The line is logged before the throw, so even a watcher that refuses leaves proof that it was
    // reached.
    log->push_back(prefix + line);
    if (throws) throw std::runtime_error("watcher refused");
  }
};

// A host's table watcher. Each line carries what the table reads at that
// moment, so the log also shows the order of change and notification.
class TableWatch : public Table::NotifieeConst, public WatchBase {
 public:
  using Table::NotifieeConst::onInternalVlanId;
  using Table::NotifieeConst::onInternalVlanIdSet;
  // Counts live table watchers across the process. The fixture uses it to detect leaks, and one
  // test uses it to see a watcher die in the middle of a delivery.
  static inline int live = 0;

  TableWatch() { ++live; }
  ~TableWatch() override { --live; }

  void onInternalVlanId(Norv::IntfId i) override {
    say("internalVlanId " + text(i) + " = " + text(notifier()->internalVlanId(i)));
    // Runs after the line is logged, so whatever the hook triggers appears later in the log. A
    // watcher set to throw never gets this far.
    if (then) then(i);
  }
  void onInternalVlanIdSet(Norv::IntfId i) override {
    // The notifier reads null while the table is being destroyed.
    auto const table = notifier();
    // "gone" covers two situations: the table no longer has the set, or the table itself is
    // already out of reach.
    say("internalVlanIdSet " + text(i) + (table && table->internalVlanIdSet(i) ? " stored" : " gone"));
    if (then) then(i);
  }
  void onZeroReferences() override { say("zeroReferences"); }
  void onNotificationException(Zel::AttributeId id) override {
    // Writes to the log directly and not through say(), which would throw again from inside the
    // exception handler.
    log->push_back(prefix + "exception " + std::to_string(id));
  }

  // Optional hook for tests that act from inside a callback. It is empty by default and receives
  // the interface that was notified.
  std::function<void(Norv::IntfId)> then;
};

class SetWatch : public SviVlanSet::NotifieeConst, public WatchBase {
 public:
  using SviVlanSet::NotifieeConst::onVlanId;
  void onVlanId(VlanId v) override {
    say("vlanId " + text(v) + " = " + text(notifier()->vlanId(v)));
  }
  void onZeroReferences() override { say("zeroReferences"); }
  void onNotificationException(Zel::AttributeId id) override {
    log->push_back(prefix + "exception " + std::to_string(id));
  }
};

// Lists the VLANs whose stored value is true. An entry can exist with the value false, and such an
// entry is left out: 20 true, 10 true and 30 false give {10, 20}. Sorting makes the result
// independent of the collection's iteration order.
std::vector<int> members(Zel::Ptr<SviVlanSet> const& set) {
  std::vector<int> out;
  for (auto it = set->vlanIdIteratorConst(); it; ++it) {
    if (it->value) out.push_back(it.key().value());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Holds one table, one log and the watchers of each test. The log is declared after the table and
// so is destroyed before it; no watcher may still be attached by then, which is why TearDown
// clears them first.
class TableTest : public ::testing::Test {
 public:  // the tables of cases write through the fixture
  // The counter is static and outlives the fixture, so without this reset a leak in one test would
  // also fail the tests after it.
  void SetUp() override { TableWatch::live = 0; }
  void TearDown() override {
    // The fixture's references must go before the count is checked. The test body's own pointers
    // are already gone at this point, so a remaining watcher is held by something else.
    watchers.clear();
    EXPECT_EQ(TableWatch::live, 0) << "leaked watchers";
  }

  // Attaches a new watcher to the current table. The fixture keeps a reference too, so callers may
  // ignore the result and the watcher still lives until the list is cleared.
  Zel::Ptr<TableWatch> watch(std::string prefix = "") {
    Zel::Ptr<TableWatch> w = new TableWatch;
    w->prefix = std::move(prefix);
    // Set before the watcher is attached, so that no notification can find a null log.
    w->log = &log;
    w->notifierIs(table);
    w->hasNotificationActiveIs(true);
    watchers.push_back(w);
    return w;
  }
  Zel::Ptr<SetWatch> watchSet(Zel::Ptr<SviVlanSet> const& set, std::string prefix = "") {
    Zel::Ptr<SetWatch> w = new SetWatch;
    w->prefix = std::move(prefix);
    w->log = &log;
    w->notifierIs(set);
    w->hasNotificationActiveIs(true);
    watchers.push_back(w);
    return w;
  }
  // Returns the lines so far and leaves the log empty, so each call sees only what happened since
  // the one before. Calls that ignore the result just discard setup noise.
  Lines take() { return std::exchange(log, {}); }
  // A new table with nobody watching, for the next row of a table of cases.
  void freshTable() {
    // Watchers go before the table is replaced, so the old table's destruction is not reported to
    // them. Clearing the log last removes anything they wrote on the way.
    watchers.clear();
    table = IntfVlanId::tableFactory("fresh");
    log.clear();
  }

  Zel::Ptr<Table> table = IntfVlanId::tableFactory("intfVlanId");
  Lines log;
  std::vector<Zel::Ptr<Zel::PtrInterface::NotifieeConst>> watchers;
};

// ---------------------------------------------------------------------------
// Derived lookups.

TEST_F(TableTest, VlanIdToIntfIdIsTheRoutedPortElseTheVlanInterface) {
  // Present only for the final check: an empty log shows that neither these lookups nor the routed
  // port writes notify.
  watch();
  EXPECT_EQ(table->vlanIdToIntfId(VlanId(10)), vlan10);
  EXPECT_EQ(table->vlanIdToIntfId(VlanId(4094)), Norv::IntfId("Vlan4094"));
  table->routedPortNameIs(VlanId(10), eth1);
  EXPECT_EQ(table->vlanIdToIntfId(VlanId(10)), eth1);
  table->routedPortNameIs(VlanId(10), Norv::IntfId());  // a null port routes nothing
  EXPECT_EQ(table->vlanIdToIntfId(VlanId(10)), vlan10);
  table->routedPortNameIs(VlanId(10), eth2);
  EXPECT_EQ(table->routedPortNameDel(VlanId(10)), eth2);
  EXPECT_EQ(table->vlanIdToIntfId(VlanId(10)), vlan10);
  EXPECT_THAT(take(), IsEmpty());
}

// The order of choice is the stored internal VLAN, then the interface's own VLAN if no real port
// holds it, then none. With VLAN 10 routed to Ethernet1, Vlan10 yields none, but once it also has
// internal VLAN 20 it yields 20. A stored none does not count as a choice and falls through to the
// own VLAN.
TEST_F(TableTest, IntfIdToVlanIdFollowsInternalVlanThenTheOwnVlanOfAFreeVlanInterface) {
  struct Case {
    char const* name;
    std::vector<std::pair<int, Norv::IntfId>> routed;
    std::vector<std::pair<Norv::IntfId, int>> internal;
    Norv::IntfId query;
    int expected;  // 0: none
  };
  Case const cases[] = {
      {"free vlan interface", {}, {}, vlan10, 10},
      {"vlan held by a routed port", {{10, eth1}}, {}, vlan10, 0},
      {"another vlan held", {{11, eth1}}, {}, vlan10, 10},
      {"held by the null port", {{10, Norv::IntfId()}}, {}, vlan10, 10},
      {"internal vlan wins over the hold", {{10, eth1}}, {{vlan10, 20}}, vlan10, 20},
      {"internal vlan entry of none", {}, {{vlan10, 0}}, vlan10, 10},
      {"routed port", {{100, eth1}}, {{eth1, 100}}, eth1, 100},
      {"plain interface", {}, {}, eth1, 0},
      {"plain interface with none", {}, {{eth1, 0}}, eth1, 0},
  };
  for (Case const& row : cases) {
    // Each row gets its own table, so no routed port or internal VLAN carries over from the row
    // before.
    auto t = IntfVlanId::tableFactory("lookup");
    for (auto const& [v, port] : row.routed) t->routedPortNameIs(VlanId(v), port);
    for (auto const& [intf, v] : row.internal) t->internalVlanIdIs(intf, VlanIdOrNone(v));
    EXPECT_EQ(t->intfIdToVlanId(row.query), VlanIdOrNone(row.expected)) << row.name;
  }
}

// Only "Vlan" and a number from 1 to 4094 written without a leading zero
// names a VLAN interface; the other spellings are ordinary interfaces, with
// no VLAN of their own.
TEST_F(TableTest, SpellingsOutsideTheVlanRangeAreOrdinaryInterfaces) {
  watch();
  for (char const* name : {"Vlan4095", "Vlan0", "Vlan99999999999", "Vlan010"}) {
    Norv::IntfId const intf(name);
    EXPECT_EQ(table->intfIdToVlanId(intf), VlanIdOrNone()) << name;
    // The set lookup creates a set for these names as well. It stays empty because there is no own
    // VLAN to put in.
    Zel::Ptr<SviVlanSet> const set = table->intfIdToVlanIdSet(intf);
    ASSERT_TRUE(set) << name;
    EXPECT_EQ(set->vlanIds(), 0U) << name;
    EXPECT_THAT(take(), ElementsAre(std::string("internalVlanIdSet ") + name + " stored"));
  }
  // Each spelling is a key of its own, so four names leave four sets.
  EXPECT_EQ(table->internalVlanIdSets(), 4U);
}

TEST_F(TableTest, FirstSetLookupCreatesAndNotifiesTheSecondFinds) {
  watch();
  // The plain getter only looks. It has to run before intfIdToVlanIdSet, which would create the
  // set.
  EXPECT_FALSE(table->internalVlanIdSet(vlan10));
  Zel::U64 const changes = table->changeCount();
  Zel::Ptr<SviVlanSet> const set = table->intfIdToVlanIdSet(vlan10);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->vlanIntf(), vlan10);
  EXPECT_THAT(members(set), ElementsAre(10));
  EXPECT_THAT(take(), ElementsAre("internalVlanIdSet Vlan10 stored"));

  EXPECT_EQ(table->intfIdToVlanIdSet(vlan10), set);
  EXPECT_EQ(table->internalVlanIdSetIs(vlan10), set);
  EXPECT_THAT(take(), IsEmpty());
  // The three are the creating lookup, the lookup that found the set, and internalVlanIdSetIs,
  // which found it as well. Only the first of them notified.
  EXPECT_EQ(table->changeCount(), changes + 3);  // found counts too

  Zel::Ptr<SviVlanSet> const ethSet = table->intfIdToVlanIdSet(eth1);
  EXPECT_THAT(members(ethSet), IsEmpty());
  EXPECT_THAT(take(), ElementsAre("internalVlanIdSet Ethernet1 stored"));
}

// ---------------------------------------------------------------------------
// Writes: what they notify and count.

TEST_F(TableTest, WritesNotifyOncePerRealChangeAfterTheChange) {
  struct Case {
    char const* name;
    std::function<void(TableTest&)> write;
    Lines expected;
    Zel::U64 changes;
  };
  std::vector<Case> const cases = {
      {"internal vlan written twice",
       [](TableTest& t) {
         t.table->internalVlanIdIs(eth1, VlanIdOrNone(100));
         t.table->internalVlanIdIs(eth1, VlanIdOrNone(100));
       },
       {"internalVlanId Ethernet1 = 100"},
       1},
      {"internal vlan changed",
       [](TableTest& t) {
         t.table->internalVlanIdIs(eth1, VlanIdOrNone(100));
         t.table->internalVlanIdIs(eth1, VlanIdOrNone(200));
       },
       {"internalVlanId Ethernet1 = 100", "internalVlanId Ethernet1 = 200"},
       2},
      {"internal vlan removed, then absent",
       [](TableTest& t) {
         t.table->internalVlanIdIs(eth1, VlanIdOrNone(100));
         EXPECT_EQ(t.table->internalVlanIdDel(eth1), VlanIdOrNone(100));
         // Removing an entry that is not there returns none, notifies nobody and is not counted.
         // The row's two changes are the write and the first removal.
         EXPECT_EQ(t.table->internalVlanIdDel(eth1), VlanIdOrNone());
         EXPECT_EQ(t.table->internalVlanIdDel(eth2), VlanIdOrNone());
       },
       {"internalVlanId Ethernet1 = 100", "internalVlanId Ethernet1 = none"},
       2},
      {"internal vlans removed all",
       [](TableTest& t) {
         t.table->newInternalVlanId(eth1, VlanIdOrNone(100));  // the silent insertion step
         t.table->newInternalVlanId(eth2, VlanIdOrNone(200));
         // Two insertions and two removals add up to two counted changes, not four, and only the
         // removals are heard.
         t.table->internalVlanIdDelAll();
       },
       {"internalVlanId Ethernet1 = none", "internalVlanId Ethernet2 = none"},
       2},
      {"routed port names never notify",
       [](TableTest& t) {
         t.table->routedPortNameIs(VlanId(10), eth1);
         t.table->routedPortNameIs(VlanId(10), eth1);  // counted: no comparison
         t.table->routedPortNameIs(VlanId(11), eth2);
         EXPECT_EQ(t.table->routedPortNameDel(VlanId(10)), eth1);
         EXPECT_EQ(t.table->routedPortNameDel(VlanId(10)), Norv::IntfId());
         // Takes the one port left, on VLAN 11. The total of five is three writes, one removal
         // that found an entry, and this one.
         t.table->routedPortNameDelAll();
       },
       {},
       5},
      {"set removed, then absent",
       [](TableTest& t) {
         auto set = t.table->intfIdToVlanIdSet(vlan10);
         EXPECT_EQ(t.table->internalVlanIdSetDel(vlan10), set);
         EXPECT_FALSE(t.table->internalVlanIdSetDel(vlan10));
       },
       {"internalVlanIdSet Vlan10 stored", "internalVlanIdSet Vlan10 gone"},
       2},
      {"sets removed all",
       [](TableTest& t) {
         t.table->newInternalVlanIdSet(vlan10);
         t.table->newInternalVlanIdSet(eth1);
         t.table->internalVlanIdSetDelAll();
       },
       {"internalVlanIdSet Ethernet1 gone", "internalVlanIdSet Vlan10 gone"},
       2},
      {"set members",
       [](TableTest& t) {
         auto set = t.table->intfIdToVlanIdSet(vlan10);
         // The watcher joins after the set was created with VLAN 10, so that first member is never
         // reported; only its removal is.
         t.watchSet(set);
         set->vlanIdIs(VlanId(20), true);
         set->vlanIdIs(VlanId(20), true);
         set->vlanIdIs(VlanId(20), false);
         // The entry still exists with the value false, so removing it returns false and yet
         // notifies, which gives the second "vlanId 20 = 0". VLAN 30 on the next line has no entry
         // and stays silent.
         EXPECT_FALSE(set->vlanIdDel(VlanId(20)));
         EXPECT_FALSE(set->vlanIdDel(VlanId(30)));
         set->vlanIdIs(VlanId(30), true);
         // Reports VLAN 10 and VLAN 30 as 0. None of the member writes count on the table, whose
         // single change is the creation of the set.
         set->vlanIdDelAll();
         EXPECT_EQ(set->vlanIds(), 0U);
       },
       {"internalVlanIdSet Vlan10 stored", "vlanId 10 = 0", "vlanId 20 = 0", "vlanId 20 = 0",
        "vlanId 20 = 1", "vlanId 30 = 0", "vlanId 30 = 1"},
       1},
  };
  for (Case const& row : cases) {
    freshTable();
    watch();
    // Rows are compared by difference, so they do not depend on where a new table's counter
    // starts.
    Zel::U64 const before = table->changeCount();
    row.write(*this);
    Lines lines = take();
    std::sort(lines.begin(), lines.end());  // DelAll runs in the collection's order
    Lines expected = row.expected;
    // Both sides are sorted, so a row checks which lines came and how often. The value inside each
    // line still ties it to the state after the change.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << row.name;
    EXPECT_EQ(table->changeCount() - before, row.changes) << row.name;
  }
}

TEST_F(TableTest, HandleInitializedPutsBackTheOwnVlanOnly) {
  auto const set = table->intfIdToVlanIdSet(vlan10);
  watchSet(set);
  // The own VLAN is already a member, so this changes nothing and notifies nobody.
  set->handleInitialized();
  EXPECT_THAT(take(), IsEmpty());
  set->vlanIdDel(VlanId(10));
  take();
  set->handleInitialized();
  EXPECT_THAT(members(set), ElementsAre(10));
  EXPECT_THAT(take(), ElementsAre("vlanId 10 = 1"));
  // Here the entry stays but reads false, unlike the removal above. handleInitialized has to
  // restore both cases to true.
  set->vlanIdIs(VlanId(10), false);
  take();
  set->handleInitialized();
  EXPECT_THAT(take(), ElementsAre("vlanId 10 = 1"));

  auto const ethSet = table->intfIdToVlanIdSet(eth1);
  watchSet(ethSet);
  // Ethernet1 has no VLAN of its own, so there is nothing to put back.
  ethSet->handleInitialized();
  EXPECT_THAT(members(ethSet), IsEmpty());
  EXPECT_THAT(take(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Delivery.

TEST_F(TableTest, ThrowingNotifieeGetsItsExceptionAndDeliveryGoesOn) {
  struct Case {
    char const* name;
    bool onSet;  // the watchers sit on the set of Vlan10, not on the table
    std::function<void(TableTest&)> write;
    Zel::AttributeId id;
    char const* heard;
  };
  std::vector<Case> const cases = {
      {"internal vlan", false,
       [](TableTest& t) { t.table->internalVlanIdIs(eth1, VlanIdOrNone(100)); }, 259,
       "internalVlanId Ethernet1 = 100"},
      {"new set", false, [](TableTest& t) { t.table->intfIdToVlanIdSet(eth1); }, 263,
       "internalVlanIdSet Ethernet1 stored"},
      {"set member", true,
       [](TableTest& t) { t.table->intfIdToVlanIdSet(vlan10)->vlanIdIs(VlanId(20), true); }, 131,
       "vlanId 20 = 1"},
  };
  for (Case const& row : cases) {
    freshTable();
    // Created before the watchers join, so its creation is not in the log. This is also why the
    // "new set" row uses Ethernet1: Vlan10 would only be found.
    auto const set = table->intfIdToVlanIdSet(vlan10);
    // Returning a plain reference works because the fixture's list keeps the watcher alive after
    // the temporary pointer is gone.
    auto const addWatch = [&](char const* prefix) -> WatchBase& {
      if (row.onSet) return *watchSet(set, prefix);
      return *watch(prefix);
    };
    addWatch("A ");
    // The thrower sits between two others: A shows the order of delivery, and C shows that it
    // continues past the exception.
    addWatch("B ").throws = true;
    addWatch("C ");
    EXPECT_NO_THROW(row.write(*this)) << row.name;
    std::string const heard = row.heard;
    // B logs before it throws, so its own line comes first, then its exception callback, and only
    // then does C hear the change.
    EXPECT_EQ(take(), (Lines{"A " + heard, "B " + heard, "B exception " + std::to_string(row.id),
                             "C " + heard}))
        << row.name;
  }
}

TEST_F(TableTest, NotifieesJoiningOrLeavingDuringADelivery) {
  Zel::Ptr<TableWatch> const a = watch("A ");
  Zel::Ptr<TableWatch> b = watch("B ");
  Zel::Ptr<TableWatch> d = watch("D ");
  // Leaves only A in the fixture's list. Without this, clearing the local pointer to D would not
  // destroy it.
  watchers.resize(1);  // B and D live by the locals alone
  bool done = false;
  a->then = [&](Norv::IntfId) {
    // Acts on the first notification only; the second write would otherwise add yet another
    // watcher.
    if (std::exchange(done, true)) return;
    // C joins a delivery already under way and is not told of that change, only of the next one.
    watch("C ");
    // B stays alive but is no longer registered, whereas D below is destroyed outright. Both leave
    // before their turn, and neither hears even the current change.
    b->isRegisteredNotifieeIs(false);
    d = nullptr;
  };
  table->internalVlanIdIs(eth1, VlanIdOrNone(100));
  EXPECT_THAT(take(), ElementsAre("A internalVlanId Ethernet1 = 100"));
  // Four watchers were made: A, B and C remain. B is counted although it is deregistered.
  EXPECT_EQ(TableWatch::live, 3);  // D went with its last reference
  table->internalVlanIdIs(eth1, VlanIdOrNone(200));
  EXPECT_THAT(take(),
              ElementsAre("A internalVlanId Ethernet1 = 200", "C internalVlanId Ethernet1 = 200"));
}

TEST_F(TableTest, NotifieeMayWriteTheTableFromItsCallback) {
  Zel::Ptr<TableWatch> const a = watch("A ");
  watch("B ");
  a->then = [this](Norv::IntfId i) {
    // The check on the interface ends the recursion, since the nested write calls this same hook
    // again with Ethernet2.
    if (i == eth1) table->internalVlanIdIs(eth2, VlanIdOrNone(200));
  };
  table->internalVlanIdIs(eth1, VlanIdOrNone(100));
  // The nested write is delivered to both watchers before the outer delivery resumes, so B hears
  // Ethernet2 before Ethernet1. Code that depends on the order of writes can't take it from the
  // order of callbacks.
  EXPECT_THAT(take(),
              ElementsAre("A internalVlanId Ethernet1 = 100", "A internalVlanId Ethernet2 = 200",
                          "B internalVlanId Ethernet2 = 200", "B internalVlanId Ethernet1 = 100"));
}

// ---------------------------------------------------------------------------
// Lifetimes.

TEST_F(TableTest, SetKeptByACallerOutlivesItsRemoval) {
  Zel::Ptr<SviVlanSet> held = table->intfIdToVlanIdSet(vlan10);
  watchSet(held);
  EXPECT_EQ(table->internalVlanIdSetDel(vlan10), held);
  EXPECT_FALSE(table->internalVlanIdSet(vlan10));
  // The set is out of the table but still works by itself: it takes members and notifies its
  // watcher.
  held->vlanIdIs(VlanId(20), true);
  EXPECT_THAT(members(held), ElementsAre(10, 20));
  EXPECT_THAT(take(), ElementsAre("vlanId 20 = 1"));

  Zel::Ptr<SviVlanSet> const fresh = table->intfIdToVlanIdSet(vlan10);
  // The table does not pick the removed set up again. The new one starts with the own VLAN only,
  // without the VLAN 20 added to the old one.
  EXPECT_NE(fresh, held);
  EXPECT_THAT(members(fresh), ElementsAre(10));

  // This is the last reference. The watcher is still attached, so its link to the set does not
  // keep the set alive.
  held = nullptr;
  EXPECT_THAT(take(), ElementsAre("zeroReferences"));
}

TEST_F(TableTest, DestroyedTableRemovesEverySetWithNotificationsThenLetsGo) {
  Zel::Ptr<TableWatch> const a = watch("A ");
  Zel::Ptr<TableWatch> const b = watch("B ");
  table->internalVlanIdIs(eth1, VlanIdOrNone(100));
  table->routedPortNameIs(VlanId(100), eth1);
  table->intfIdToVlanIdSet(vlan10);
  Zel::Ptr<SviVlanSet> const held = table->intfIdToVlanIdSet(eth1);
  // Drops the setup lines, so that what follows comes from the destruction alone.
  take();

  table = nullptr;
  Lines lines = take();
  // Stops the test here if lines are missing, because the ranges below reach two lines into the
  // log.
  ASSERT_GE(lines.size(), 2U);
  // The last reference goes first; the sets are removed while the maps
  // still read as they were.
  EXPECT_THAT(Lines(lines.begin(), lines.begin() + 2),
              ElementsAre("A zeroReferences", "B zeroReferences"));
  Lines rest(lines.begin() + 2, lines.end());
  // The order in which the sets go is not fixed, so only the two leading lines are checked in
  // sequence.
  std::sort(rest.begin(), rest.end());
  // Two sets times two watchers make four lines. The internal VLAN and the routed port stored
  // above vanish without a line.
  EXPECT_THAT(rest,
              ElementsAre("A internalVlanIdSet Ethernet1 gone", "A internalVlanIdSet Vlan10 gone",
                          "B internalVlanIdSet Ethernet1 gone", "B internalVlanIdSet Vlan10 gone"));
  EXPECT_EQ(a->notifierBase(), nullptr);
  EXPECT_FALSE(b->isRegisteredNotifiee());
  // A set held by a caller stays usable after its table is gone.
  EXPECT_EQ(held->vlanIntf(), eth1);
}

// ---------------------------------------------------------------------------
// Trace.

TEST_F(TableTest, LookupsTraceAtLevel7) {
  // Its destructor turns the facility's levels off again, so those switched on here do not reach
  // other tests.
  TableTestSupport::TraceCapture capture{"IntfVlanId"};
  Zel::traceLevelIs("IntfVlanId", 8, true);  // a neighbour level does not count
  table->vlanIdToIntfId(VlanId(10));
  EXPECT_TRUE(capture.lines.empty());

  Zel::traceLevelIs("IntfVlanId", 7, true);
  table->vlanIdToIntfId(VlanId(10));
  table->intfIdToVlanId(vlan10);
  // Must stop the test on a mismatch, since the loop below indexes both lines.
  ASSERT_EQ(capture.lines.size(), 2U);
  struct Expected {
    char const* function;
    char const* text;
  };
  Expected const expected[] = {{"vlanIdToIntfId", "vlanIdToIntfId( 10 )"},
                               {"intfIdToVlanId", "intfIdToVlanId( Vlan10 )"}};
  for (std::size_t i = 0; i < 2; ++i) {
    Zel::TraceLine const& line = capture.lines[i];
    EXPECT_EQ(line.text, expected[i].text);
    EXPECT_EQ(line.function, expected[i].function);
    EXPECT_EQ(line.facility, "IntfVlanId");
    EXPECT_EQ(line.unit, "IntfVlanId");
    EXPECT_EQ(line.context, "<unknown>");
    EXPECT_EQ(line.level, 7);
  }
}

}  // namespace
