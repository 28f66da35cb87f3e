// tests/HostSequenceTest.cpp - host sequences against the public API of
// both flavours that the callbacks-inside-the-work cases (RegressionTest's
// HostInsideTheWork, NotifierLifetimeTest) leave out: walks that outlive what
// they walk, host code that throws where the library cannot catch it for the
// host (a trace writer, a notifiee's own exception handler). Each row is the
// host code that reached freed memory or left the root's books wrong; under
// ASan a regression shows as a report, otherwise as an audit that ends the
// process or a table that differs.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "SmTestSupport.h"

namespace {

using SmTest::Vlans;

template <class F>
constexpr bool kSingle = std::is_same_v<F, SmTest::SingleFlavour>;

// A switch with something in every collection a host can walk: two routed
// ports (one waiting), a private VLAN with two secondaries, an explicit SVI
// mapping.
template <class F>
void populate(SmTest::Rig<F>& rig) {
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.routedPort("Ethernet2", 100);
  rig.sw.routedPort("Ethernet3", 300);
  rig.sw.privateVlan(10, {20, 30});
  rig.sw.explicitMapping(10, {20});
}

template <class It>
int stepsLeft(It& it) {
  int n = 0;
  for (; it; ++it) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// An iterator a host took from a table, a root, a VLAN set or an input, held
// while the host lets go of everything else: the walk goes on over what the
// collection held, and ends.

template <class F>
class WalkOutlivesItsOwner : public ::testing::Test {};
using Flavours = ::testing::Types<SmTest::SingleFlavour, SmTest::SetFlavour>;
TYPED_TEST_SUITE(WalkOutlivesItsOwner, Flavours, SmTest::FlavourNames);

TYPED_TEST(WalkOutlivesItsOwner, EveryCollectionAHostWalks) {
  using Rig = SmTest::Rig<TypeParam>;
  // Takes the iterator and counts the entries; the host then lets go of
  // everything but the iterator.
  struct Walk {
    char const* name;
    std::function<int(Rig&)> walk;
  };
  auto walkOf = [](auto make) {
    return [make](Rig& rig) {
      auto it = make(rig);
      auto count = it;
      int const entries = stepsLeft(count);
      rig.root = nullptr;
      rig.table = nullptr;
      rig.sw.config = nullptr;
      rig.sw.pvlan = nullptr;
      // The host's other references went with its switch; only `it` holds.
      EXPECT_EQ(stepsLeft(it), entries);
      return entries;
    };
  };
  std::vector<Walk> walks = {
      {"table's VLAN sets", walkOf([](Rig& rig) {
         if constexpr (kSingle<TypeParam>) {
           return rig.table->internalVlanIdSetIteratorConst();
         } else {
           return rig.table->intfIdVlanIdSetIteratorConst();
         }
       })},
      {"a VLAN set's VLANs", walkOf([](Rig& rig) { return TypeParam::findSet(*rig.table, SmTest::intf("Vlan10"))->vlanIdIteratorConst(); })},
      {"root's switch children", walkOf([](Rig& rig) { return rig.root->switchIntfConfigSmIteratorConst(); })},
      {"root's SVI children", walkOf([](Rig& rig) { return rig.root->sviMappingStateSmIteratorConst(); })},
      {"root's wish sets", walkOf([](Rig& rig) { return rig.root->desiredRoutedPortNameIteratorConst(); })},
      {"root's wishes", walkOf([](Rig& rig) { return rig.root->desiredInternalVlanIdIteratorConst(); })},
      {"holders", walkOf([](Rig& rig) {
         if constexpr (kSingle<TypeParam>) {
           return rig.table->routedPortNameIteratorConst();
         } else {
           return rig.root->routedPortNameIteratorConst();
         }
       })},
      {"an SVI child's secondaries", walkOf([](Rig& rig) {
         // No handler writes it; a generic client may.
         auto const child = rig.root->sviMappingStateSm(SmTest::vlan(10));
         child->secondaryVlanIs(SmTest::vlan(20), true);
         child->secondaryVlanIs(SmTest::vlan(30), false);
         return child->secondaryVlanIteratorConst();
       })},
      {"switch interface configurations", walkOf([](Rig& rig) { return rig.sw.config->switchIntfConfigIteratorConst(); })},
      {"VLAN configurations", walkOf([](Rig& rig) { return rig.sw.config->vlanConfigIteratorConst(); })},
      {"SVI mappings", walkOf([](Rig& rig) { return rig.sw.config->sviMappingIteratorConst(); })},
      {"an SVI mapping's secondaries", walkOf([](Rig& rig) {
         return rig.sw.config->sviMapping(SmTest::vlan(10))->secondaryVlanIteratorConst();
       })},
      {"primary VLANs", walkOf([](Rig& rig) { return rig.sw.pvlan->primaryVlanIteratorConst(); })},
      {"a primary's secondaries", walkOf([](Rig& rig) { return rig.sw.primaryOf(10)->secondaryVlanIteratorConst(); })},
  };
  if constexpr (kSingle<TypeParam>) {
    walks.push_back({"grants", walkOf([](Rig& rig) { return rig.table->internalVlanIdIteratorConst(); })});
  }
  for (auto const& w : walks) {
    SCOPED_TRACE(w.name);
    Rig rig;
    populate(rig);
    rig.start();
    EXPECT_GT(w.walk(rig), 0);
  }
}

// A walk over a wish set the root handed out by value, kept past the copy:
// it keeps the member it stands on and ends at the next step, instead of
// stepping into the copy's freed collection.
TYPED_TEST(WalkOutlivesItsOwner, WalkOverAWishSetCopyThatWent) {
  SmTest::Rig<TypeParam> rig;
  for (int i = 1; i <= 5; ++i) rig.sw.routedPort("Ethernet" + std::to_string(i), 100);
  rig.start();
  auto it = rig.root->desiredRoutedPortName(SmTest::vlan(100)).memberIteratorConst();
  ASSERT_TRUE(it);
  EXPECT_EQ(it.key().name().str().rfind("Ethernet", 0), 0U);
  EXPECT_EQ(stepsLeft(it), 1);
}

// ---------------------------------------------------------------------------
// Host code that throws where no notifiee's handler takes it for the host.
// Whatever it throws, the library's work completes: the table ends as the
// same changes leave it without that host code, and the audit passes.

template <class F>
void changes(SmTest::Rig<F>& rig) {
  rig.sw.routedPort("Ethernet2", 100);  // waits for Ethernet1
  rig.sw.privateVlan(30, {40});
  rig.sw.portDel("Ethernet1");          // 100 passes to Ethernet2
  rig.sw.pvlan->primaryVlanDel(SmTest::vlan(10));
  rig.sw.routedPort("Ethernet3", 300);
}
template <class F>
void before(SmTest::Rig<F>& rig) {
  rig.sw.routedPort("Ethernet1", 100);
  rig.sw.privateVlan(10, {20});
}

template <class F>
class HostCodeThrows : public ::testing::Test {
 protected:
  ~HostCodeThrows() override {
    for (int level : {1, 8}) Zel::traceLevelIs(F::kFacility, level, false);
    Zel::traceWriterIs({});
  }
  // The table and holders the changes give with nobody throwing.
  void expectAsWithoutIt(SmTest::Rig<F>& rig) {
    SmTest::Rig<F> plain;
    before(plain);
    plain.start();
    changes(plain);
    EXPECT_EQ(rig.view(), plain.view());
    EXPECT_EQ(rig.holders(), plain.holders());
    rig.root->doVerify();
  }
};
TYPED_TEST_SUITE(HostCodeThrows, Flavours, SmTest::FlavourNames);

// A trace writer that throws at its k-th line, for every line the changes
// write (handlers' first lines, grants, SVI decisions): each once cut the
// work short, and the audit then ended the process.
TYPED_TEST(HostCodeThrows, TraceWriterAtAnyLine) {
  int lines = 0;
  {
    SmTest::Rig<TypeParam> rig;
    before(rig);
    rig.start();
    Zel::traceWriterIs([&](Zel::TraceLine const&) { ++lines; });
    for (int level : {1, 8}) Zel::traceLevelIs(TypeParam::kFacility, level, true);
    changes(rig);
    for (int level : {1, 8}) Zel::traceLevelIs(TypeParam::kFacility, level, false);
  }
  ASSERT_GT(lines, 20);
  for (int k = 1; k <= lines; ++k) {
    SCOPED_TRACE("throws at line " + std::to_string(k));
    SmTest::Rig<TypeParam> rig;
    before(rig);
    rig.start();
    int line = 0;
    bool threw = false;
    Zel::traceWriterIs([&](Zel::TraceLine const&) {
      if (++line == k) {
        threw = true;
        throw std::runtime_error("trace writer failed");
      }
    });
    for (int level : {1, 8}) Zel::traceLevelIs(TypeParam::kFacility, level, true);
    EXPECT_NO_THROW(changes(rig));
    for (int level : {1, 8}) Zel::traceLevelIs(TypeParam::kFacility, level, false);
    Zel::traceWriterIs({});
    EXPECT_TRUE(threw);
    this->expectAsWithoutIt(rig);
  }
}

// A notifiee whose callback throws and whose exception handler throws in
// turn, on a VLAN set a grant and a secondary move write, or on the table:
// the second exception once escaped the delivery into the root's write.
template <class Base>
class Rethrows : public Base {
 public:
  void onNotificationException(Zel::AttributeId) override {
    ++handled;
    throw std::runtime_error("handler failed");
  }
  int handled = 0;
};
template <class Set>
class SetRethrows : public Rethrows<typename Set::NotifieeConst> {
 public:
  using Set::NotifieeConst::onVlanId;
  void onVlanId(Bridging::VlanId) override { throw std::runtime_error("callback failed"); }
};
class SingleTableRethrows : public Rethrows<IntfVlanId::Table::NotifieeConst> {
 public:
  using IntfVlanId::Table::NotifieeConst::onInternalVlanId;
  using IntfVlanId::Table::NotifieeConst::onInternalVlanIdSet;
  void onInternalVlanId(Norv::IntfId) override { throw std::runtime_error("callback failed"); }
  void onInternalVlanIdSet(Norv::IntfId) override { throw std::runtime_error("callback failed"); }
};
class SetTableRethrows : public Rethrows<IntfVlanIdSet::Table::NotifieeConst> {
 public:
  using IntfVlanIdSet::Table::NotifieeConst::onIntfIdVlanIdSet;
  void onIntfIdVlanIdSet(Norv::IntfId) override { throw std::runtime_error("callback failed"); }
};

TYPED_TEST(HostCodeThrows, NotifieesExceptionHandler) {
  using Table = typename TypeParam::Table;
  using TableRethrows = std::conditional_t<kSingle<TypeParam>, SingleTableRethrows, SetTableRethrows>;
  for (char const* watched : {"Vlan100", "Ethernet2", "Vlan30", "table"}) {
    SCOPED_TRACE(watched);
    SmTest::Rig<TypeParam> rig;
    before(rig);
    rig.start();
    Zel::Ptr<Rethrows<typename TypeParam::Set::NotifieeConst>> onSet;
    Zel::Ptr<TableRethrows> onTable;
    if (std::string(watched) == "table") {
      onTable = new TableRethrows;
      onTable->notifierIs(Zel::Ptr<Table const>(rig.table));
      onTable->isRegisteredNotifieeIs(true);
    } else {
      onSet = new SetRethrows<typename TypeParam::Set>;
      onSet->notifierIs(rig.table->intfIdToVlanIdSet(SmTest::intf(watched)));
      onSet->isRegisteredNotifieeIs(true);
    }
    EXPECT_NO_THROW(changes(rig));
    EXPECT_GT(onSet ? onSet->handled : onTable->handled, 0);
    this->expectAsWithoutIt(rig);
  }
}

// The same notifiee on a table the host lets go: the table's destructor
// tells it of every set it removes, and the second exception once left
// that destructor (the process ended).
TYPED_TEST(HostCodeThrows, NotifieesExceptionHandlerWhileTheTableGoes) {
  using Table = typename TypeParam::Table;
  using TableRethrows = std::conditional_t<kSingle<TypeParam>, SingleTableRethrows, SetTableRethrows>;
  SmTest::Rig<TypeParam> rig;
  before(rig);
  rig.start();
  Zel::Ptr<TableRethrows> const onTable = new TableRethrows;
  onTable->notifierIs(Zel::Ptr<Table const>(rig.table));
  onTable->isRegisteredNotifieeIs(true);
  rig.root = nullptr;
  rig.table = nullptr;
  EXPECT_GT(onTable->handled, 0);
  EXPECT_EQ(onTable->notifier(), nullptr);
}

// The default trace writer (stderr) with a host's interface name that
// carries control bytes: each trace point stays one line, and no control
// sequence reaches the terminal.
TYPED_TEST(HostCodeThrows, DefaultTraceWriterKeepsControlBytesOffTheTerminal) {
  SmTest::Rig<TypeParam> rig;
  rig.start();
  Zel::traceWriterIs({});
  Zel::traceLevelIs(TypeParam::kFacility, 8, true);
  ::testing::internal::CaptureStderr();
  rig.sw.routedPort("Ether\x1b[2J\nnet1\x9b", 100);
  Zel::traceLevelIs(TypeParam::kFacility, 8, false);
  std::string const out = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x9b'), std::string::npos) << out;
  EXPECT_NE(out.find("Ether\\x1b[2J\\x0anet1\\x9b"), std::string::npos) << out;
  std::string const start = std::string(TypeParam::kFacility) + "/8 ";
  for (std::size_t at = 0, next; at < out.size(); at = next + 1) {
    next = out.find('\n', at);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(out.compare(at, start.size(), start), 0) << out.substr(at, next - at);
  }
}

// ---------------------------------------------------------------------------
// Audits and hand-overs a host may run at any time.

template <class F>
class HostAudits : public ::testing::Test {
 protected:
  ~HostAudits() override {
    Zel::traceLevelIs(F::kFacility, 8, false);
    Zel::traceWriterIs({});
  }
};
TYPED_TEST_SUITE(HostAudits, Flavours, SmTest::FlavourNames);

// doVerify() from a trace writer at every handler's and operation's first
// line, and from table and VLAN-set notifiees in the middle of grants and
// secondary moves: each audit waits for the work in progress, and passes.
TYPED_TEST(HostAudits, FromInsideTheWork) {
  SmTest::Rig<TypeParam> rig;
  before(rig);
  rig.start();
  int audits = 0;
  bool inAudit = false;
  auto audit = [&] {
    if (inAudit || !rig.root) return;
    inAudit = true;
    ++audits;
    rig.root->doVerify();
    inAudit = false;
  };
  Zel::traceWriterIs([&](Zel::TraceLine const& line) {
    if (line.level == 8) audit();
  });
  Zel::traceLevelIs(TypeParam::kFacility, 8, true);
  changes(rig);
  Zel::traceLevelIs(TypeParam::kFacility, 8, false);
  Zel::traceWriterIs({});
  EXPECT_GT(audits, 20);

  SmTest::Hook<TypeParam> hook;
  hook.watch(rig.table);
  using SmTest::Event;
  hook.arm([](Event const&) { return true; }, audit);
  rig.sw.routedPort("Ethernet4", 400);
  EXPECT_TRUE(hook.fired());
  hook.arm([](Event const& e) { return e.kind == Event::vlanAdded && e.vlan == 51; }, audit);
  rig.sw.privateVlan(50, {51});
  EXPECT_TRUE(hook.fired());
  rig.root->doVerify();
}

// A table whose root was torn down (doPrepareToDie) and released serves a
// new root over changed inputs: the new root starts from what the inputs
// say, and later changes keep its audit passing.
TYPED_TEST(HostAudits, TableHandedToANewRootAfterTeardown) {
  SmTest::Rig<TypeParam> rig;
  before(rig);
  rig.start();
  rig.root->doPrepareToDie();
  rig.root = nullptr;
  changes(rig);
  rig.start();
  rig.root->doVerify();
  SmTest::Rig<TypeParam> fresh;
  before(fresh);
  changes(fresh);
  fresh.start();
  EXPECT_EQ(rig.view(), fresh.view());
  EXPECT_EQ(rig.holders(), fresh.holders());
  rig.sw.portDel("Ethernet2");
  rig.sw.privateVlan(60, {61});
  rig.root->doVerify();
}

// A root without a table could grant nothing: the factory refuses it with
// the framework's type error naming the argument, before anything is built,
// rather than the first grant failing inside a host's change.
TYPED_TEST(HostAudits, RootWithoutATableIsRefused) {
  SmTest::Rig<TypeParam> rig;
  populate(rig);
  try {
    rig.root = TypeParam::newRoot(rig.sw, nullptr);
    FAIL() << "a root was made without a table";
  } catch (Zel::Exception const& e) {
    EXPECT_NE(std::string(e.what()).find(kSingle<TypeParam> ? "intfVlanIdTable" : "intfVlanIdSetTable"),
              std::string::npos)
        << e.what();
  }
  // The inputs are as they were: a root with a table runs over them.
  rig.start();
  rig.root->doVerify();
  EXPECT_EQ(rig.holders().size(), 2U);
}

// doPrepareToDie() twice from one callback, in the middle of a grant and of
// a secondary move, and the inputs written afterwards: the teardown waits
// for the work, the second finds nothing left, the prepared root hears none
// of the later changes, and a new root over the table builds it as a root
// that saw only the changes would.
TYPED_TEST(HostAudits, TeardownTwiceFromACallbackThenWrites) {
  using SmTest::Event;
  struct Site {
    std::function<bool(Event const&)> when;
    char const* name;  // in a grant, the private VLAN comes after it: not heard
  };
  Site const sites[] = {{SmTest::removed("Vlan100", 100), "in a grant"},
                        {SmTest::added("Vlan10", 20), "in a secondary move"}};
  for (auto const& [site, name] : sites) {
    SCOPED_TRACE(name);
    SmTest::Rig<TypeParam> rig;
    rig.start();
    SmTest::Hook<TypeParam> hook;
    hook.watch(rig.table);
    hook.arm(site, [&] {
      rig.root->doPrepareToDie();
      rig.root->doPrepareToDie();
    });
    before(rig);
    EXPECT_TRUE(hook.fired());
    EXPECT_EQ(rig.root->switchIntfConfigSms(), 0U);
    EXPECT_EQ(rig.root->sviMappingStateSms(), 0U);
    EXPECT_TRUE(rig.holders().empty());
    changes(rig);
    EXPECT_TRUE(rig.holders().empty());
    rig.root = nullptr;
    rig.start();
    SmTest::Rig<TypeParam> plain;
    plain.start();
    changes(plain);
    EXPECT_EQ(rig.holders(), plain.holders());
    EXPECT_EQ(rig.vlanInterfaceView(), plain.vlanInterfaceView());
  }
}

// A root moved to another activity, or to none, while changes wait on its
// first one: the waiting work goes along (or, with no activity to wait on,
// runs at once) and nothing is lost. Moved to none, it was dropped, and the
// audit ended the process.
TYPED_TEST(HostAudits, RootMovedOffAnActivityWithWorkWaiting) {
  enum class To { another, anotherDeferring, none };
  for (To const to : {To::another, To::anotherDeferring, To::none}) {
    SCOPED_TRACE(static_cast<int>(to));
    SmTest::Rig<TypeParam> rig;
    rig.start();
    auto const other = Zel::activityConfigFactory("other");
    other->deferIs(to == To::anotherDeferring);
    rig.sw.activity->deferIs(true);
    rig.sw.routedPort("Ethernet1", 100);
    rig.sw.privateVlan(10, {20});
    rig.root->zelFwkActivityIs(to == To::none ? nullptr : other);
    rig.sw.activity->deferIs(false);
    rig.sw.activity->doRunPending();
    rig.sw.routedPort("Ethernet2", 200);
    other->deferIs(false);
    other->doRunPending();
    EXPECT_EQ(rig.holders(), (SmTest::Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));
    EXPECT_EQ(rig.vlansOf("Vlan10"), (Vlans{10, 20}));
    rig.root->doVerify();
  }
}

}  // namespace
