// tests/GenericDriveTest.cpp - the generic interface in use: a routed port
// driven through it has the typed calls' effects, iterators go on across
// changes of their collection, and a table relays its changes to generic
// clients, at once or deferred. Both flavours where they share behaviour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GenericTestSupport.h"

namespace GenericTest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------
// One scenario, run twice: on one switch through the typed calls, on a twin
// through the generic interface only (the root made by type name). After
// every step both tables, and what their watchers heard, are the same.

void expectNull(std::string const& result) { EXPECT_EQ(result, "null"); }

// Runs the same steps on two separate switches, one through typed calls and one through generic
// operations, and compares them after each. Each side has its own inputs, table, root and watcher,
// so neither run can influence the other and any difference comes from the way the call was made.
template <class F>
class GenericDriveTest : public ::testing::Test {
 protected:
  // One switch with its root and watcher. The table exists from construction, while root stays
  // null until SetUp() makes it; state() dereferences both, so it may be called only after that.
  struct Side {
    Inputs in;
    Ptr<typename F::Table> table = F::table("t");
    Ptr<typename F::ConfigSm> root;
    Ptr<GenericIf> rootW;  // the generic side's only handle on its root
    Ptr<typename F::Watcher> watcher = new typename F::Watcher;
    // The watcher is attached here, before any root exists, so it also hears what the root does to
    // the table while it is being made.
    Side() {
      watcher->notifierIs(table);
      watcher->hasNotificationActiveIs(true);
    }
    // Joins what the table and root hold now with all the watcher has heard so far. The heard list
    // is never cleared, so a notification missing or out of order in one step keeps later
    // comparisons failing too.
    std::string state() const { return F::state(*table, *root) + "| " + ::testing::PrintToString(watcher->heard); }
  };

  // Gives both sides the same two ports wanting VLAN 100, then makes one root by the typed factory
  // and the other by type name.
  void SetUp() override {
    for (Side* s : {&typed, &generic}) {
      s->in.routedPort("Ethernet1", 100);
      s->in.routedPort("Ethernet2", 100);
    }
    // Both roots start before the ports reach them: the activity defers.
    typed.root = F::root(typed.in, typed.table);
    // The type is looked up by its qualified name and built from a list of wrapped arguments, so
    // their order matters: activity, config, private VLAN state, table.
    auto type = Zel::typeNode(std::string(F::kNameSpace) + "::ConfigSm");
    generic.rootW = make(type, list({wrap(generic.in.activity, true), wrap(generic.in.config, true),
                                     wrap(generic.in.pvlan, true), wrap(generic.table, true)}));
    // The typed pointer is fetched back out of the wrapper so that state() and the checks can read
    // the root. Steps on the generic side still act on the root through rootW.
    generic.root = Ptr<typename F::ConfigSm>(static_cast<typename F::ConfigSm*>(generic.rootW->voidPtrIs(type)));
  }

  // Runs one step on both sides and compares them.
  void step(char const* what, std::function<void(Side&)> const& typedStep,
            std::function<void(Side&)> const& genericStep) {
    // Names the step in any failure below, since all steps share the one comparison.
    SCOPED_TRACE(what);
    typedStep(typed);
    genericStep(generic);
    EXPECT_EQ(generic.state(), typed.state());
  }
  Side typed;
  Side generic;
};
TYPED_TEST_SUITE(GenericDriveTest, Flavours, FlavourNames);

TYPED_TEST(GenericDriveTest, ARoutedPortDrivenGenericallyChangesTheTableAsTheTypedCallsDo) {
  this->step(
      "the root handles Ethernet1: a child wishes VLAN 100 and gets it",
      [](auto& s) { s.root->handleSwitchIntfConfig(intf("Ethernet1")); },
      [](auto& s) { expectNull(call(*s.rootW, "handleSwitchIntfConfig", Zel::kOpRead, list({arg("Ethernet1")}))); });
  EXPECT_THAT(this->typed.state(), ::testing::HasSubstr("100->Ethernet1"));

  this->step(
      "a child made for Ethernet2 waits for VLAN 100",
      [](auto& s) { s.root->switchIntfConfigSmIs(s.in.config->switchIntfConfig(intf("Ethernet2"))); },
      [](auto& s) {
        auto made = s.rootW->attributeOp({s.rootW->attributeId("switchIntfConfigSm"), Zel::kOpWrite}, nullptr,
                                         list({wrap(s.in.config->switchIntfConfig(intf("Ethernet2")), true)}));
        EXPECT_TRUE(made);
      });
  EXPECT_EQ(this->typed.root->desiredRoutedPortName(vlan(100)).members(), 2U);

  // The children react at once to their own input, on both sides alike.
  this->step(
      "Ethernet1 moves to VLAN 200: VLAN 100 passes to Ethernet2",
      [](auto& s) { s.in.config->switchIntfConfig(intf("Ethernet1"))->nativeVlanIs(vlan(200)); },
      [](auto& s) { s.in.config->switchIntfConfig(intf("Ethernet1"))->nativeVlanIs(vlan(200)); });
  EXPECT_THAT(this->typed.state(), ::testing::HasSubstr("100->Ethernet2 200->Ethernet1"));

  this->step(
      "a child asked again reports the same wish",
      [](auto& s) { s.root->switchIntfConfigSm(intf("Ethernet1"))->handleSwitchportModeAndNativeVlan(); },
      [](auto& s) {
        auto child = s.rootW->attributeOp({s.rootW->attributeId("switchIntfConfigSm"), Zel::kOpRead},
                                          arg("Ethernet1"), nullptr);
        expectNull(call(*child, "handleSwitchportModeAndNativeVlan", Zel::kOpRead, list({})));
      });

  this->step(
      "a wish without a child",
      [](auto& s) { s.root->doSetDesiredInternalVlanId(intf("Ethernet3"), Bridging::VlanIdOrNone(300)); },
      [](auto& s) {
        expectNull(call(*s.rootW, "doSetDesiredInternalVlanId", Zel::kOpRead,
                      list({arg("Ethernet3"), Zel::genericIfOf(Bridging::VlanIdOrNone(300))})));
      });

  this->step(
      "a child's removal is the root's own while it lives: refused",
      [](auto& s) { EXPECT_THROW(s.root->switchIntfConfigSmDel(intf("Ethernet2")), Zel::ConstException); },
      [](auto& s) {
        EXPECT_THROW(s.rootW->attributeOp({s.rootW->attributeId("switchIntfConfigSm"), Zel::kOpDelete},
                                          arg("Ethernet2"), nullptr),
                     Zel::ConstException);
      });

  this->step(
      "prepare to die withdraws what the children wished",
      [](auto& s) { s.root->doPrepareToDie(); },
      [](auto& s) { expectNull(call(*s.rootW, "doPrepareToDie", Zel::kOpRead, list({}))); });
  EXPECT_THAT(this->typed.state(), ::testing::Not(::testing::HasSubstr("200->")));
}

// ---------------------------------------------------------------------------
// Iterators over the library's collections.

// The keys an iterator walks from where it stands, as text.
std::vector<std::string> rest(Zel::AttributeIteratorConst const& it) {
  // Steps the caller's own iterator, taken by reference, until it ends. Afterwards that iterator
  // is used up; a caller that needs its position must read it first.
  std::vector<std::string> keys;
  for (; it.nonNull(); it.inc()) keys.push_back(it.key()->strRep().str());
  return keys;
}

// The keys of a collection in its own order, as it stands now.
template <class C>
std::vector<std::string> order(C const& collection) {
  // Turns keys into text through the same generic form as rest(), so that the two lists can be
  // compared directly.
  std::vector<std::string> keys;
  for (auto it = collection.iterator(); it; ++it) keys.push_back(Zel::genericIfOf(it.key())->strRep().str());
  return keys;
}

// Starts an iterator on a table of two entries, adds forty more, and checks that the walk resumes
// behind its current key in the order the collection has by then.
TEST(GenericIteratorTest, AfterTheLayoutChangedTheWalkGoesOnFromTheSuccessorInTheNewLayout) {
  auto table = IntfVlanId::tableFactory("t");
  auto w = wrap(table, false);
  Zel::AttributeId const id = w->attributeId("routedPortName");
  for (unsigned v : {3U, 5U}) call(*w, id, Zel::kOpWrite, arg(v), arg("Ethernet1"));
  auto it = w->attributeIteratorConst(id);
  ASSERT_TRUE(it.nonNull());
  std::string const current = it.key()->strRep().str();

  // The stamp is taken before the additions and must differ after them; otherwise the collection
  // kept its layout and the test would not reach the case it is about.
  std::string const stampBefore = call(*w, id, Zel::kOpLayoutStamp);
  for (unsigned v = 100; v < 140; ++v) call(*w, id, Zel::kOpWrite, arg(v), arg("Ethernet2"));
  ASSERT_NE(call(*w, id, Zel::kOpLayoutStamp), stampBefore);
  auto const now = order(table->routedPortNameCollection());
  auto const at = std::find(now.begin(), now.end(), current);
  ASSERT_NE(at, now.end());
  // With the current key last, the expected remainder would be empty and a walk that simply
  // stopped would pass.
  ASSERT_NE(at + 1, now.end()) << "the current entry must not be the last in the new layout";

  it.inc();
  // The expected keys are all those behind the current one in the new order, entries added since
  // included. Keys that now lie before it are not visited, even if the walk had not reached them
  // earlier.
  EXPECT_EQ(rest(it), std::vector<std::string>(at + 1, now.end()));
  it.inc();  // an ended iterator stays ended
  EXPECT_FALSE(it.nonNull());
  EXPECT_FALSE(it.key());
}

TEST(GenericIteratorTest, KeysAreConstValuesCarryTheWrappersFlagAndElementsAreWrapped) {
  auto table = IntfVlanId::tableFactory("t");
  for (char const* i : {"Vlan10", "Ethernet1", "Vlan20"}) table->intfIdToVlanIdSet(intf(i));
  table->internalVlanIdIs(intf("Ethernet1"), Bridging::VlanIdOrNone(7));
  auto w = wrap(table, false);

  // The wrapper was made writable, which shows in the values; the keys are const all the same.
  auto grants = w->attributeIteratorConst(w->attributeId("internalVlanId"));
  ASSERT_TRUE(grants.nonNull());
  EXPECT_TRUE(grants.key()->isConst());
  EXPECT_FALSE(grants.obj()->isConst());
  EXPECT_EQ(grants.obj()->strRep(), "7");

  // The sets iterate as the sets' own wrappers, each under its vlanIntf.
  auto sets = w->attributeIteratorConst(w->attributeId("internalVlanIdSet"));
  std::vector<std::string> keys;
  for (; sets.nonNull(); sets.inc()) {
    auto set = sets.obj();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->type(), Zel::typeOf<IntfVlanId::SviVlanSet>());
    // obj() hands out a const wrapper while call() wants a mutable one, hence the cast; the
    // operation itself is only a read.
    EXPECT_EQ(call(*const_cast<GenericIf*>(set.ptr()), "vlanIntf", Zel::kOpRead), sets.key()->strRep().str());
    keys.push_back(sets.key()->strRep().str());
  }
  EXPECT_EQ(keys, order(table->internalVlanIdSetCollection()));

  // An iterator can start at a given key. An absent key such as Vlan30 gives an iterator that has
  // already ended, whereas a null key is a type error naming the key's attribute.
  auto at = w->attributeIteratorKeyConst(w->attributeId("internalVlanIdSet"), arg("Vlan20"));
  ASSERT_TRUE(at.nonNull());
  EXPECT_EQ(at.key()->strRep(), "Vlan20");
  EXPECT_FALSE(w->attributeIteratorKeyConst(w->attributeId("internalVlanIdSet"), arg("Vlan30")).nonNull());
  EXPECT_EQ(outcome([&] { w->attributeIteratorKeyConst(w->attributeId("internalVlanIdSet"), nullptr); }),
            "type: vlanIntf");
  EXPECT_EQ(outcome([&] { w->attributeIteratorKeyConst(w->attributeId("routedPortName"), nullptr); }),
            "type: zel_index");
  EXPECT_EQ(outcome([&] { w->attributeIteratorConst(w->attributeId("vlanIdToIntfId")); }),
            "op-not-supported: vlanIdToIntfId 0");
  // The clone has a position of its own: del() ends the first iterator and the copy still stands
  // at Vlan20.
  auto copy = at.clone();
  at.del();
  EXPECT_FALSE(at.nonNull());
  EXPECT_EQ(copy.key()->strRep(), "Vlan20");
}

TEST(GenericIteratorTest, AChildRemovedUnderTheIteratorIsSteppedOver) {
  Inputs in;
  for (char const* p : {"Ethernet1", "Ethernet2", "Ethernet3", "Ethernet4"}) in.routedPort(p, 100);
  auto table = IntfVlanId::tableFactory("t");
  auto root = IntfVlanId::configSmFactory(in.activity, in.config, in.pvlan, table);
  auto w = wrap(root, true);
  Zel::AttributeId const id = w->attributeId("switchIntfConfigSm");
  auto const before = order(root->switchIntfConfigSmCollection());
  ASSERT_EQ(before.size(), 4U);

  auto it = w->attributeIteratorConst(id);
  it.inc();
  std::string const current = it.key()->strRep().str();
  EXPECT_EQ(current, before[1]);
  EXPECT_EQ(call(*it.obj()->clone(), "intfId", Zel::kOpRead), current);
  // The root removes the child of an interface its configuration lost.
  in.config->switchIntfConfigDel(intf(current.c_str()));
  it.inc();
  EXPECT_EQ(rest(it), std::vector<std::string>(before.begin() + 2, before.end()));
  root->doPrepareToDie();
}

// ---------------------------------------------------------------------------
// The relay of a table's changes to generic clients.

struct Client : GenericIf::NotifieeConst {
  // The overload without a key reports a whole attribute as changed, the keyed one a single entry.
  // They are recorded as "263" and "263:Ethernet1", so a test can tell which was called.
  void onAttribute(Zel::AttributeId id) override { heard.push_back(std::to_string(id)); }
  void onAttribute(Zel::AttributeId id, Ptr<GenericIf const> const& key) override {
    heard.push_back(std::to_string(id) + ":" + key->strRep().str() + (key->isConst() ? "" : " (writable)"));
  }
  std::vector<std::string> heard;
};

// What changes each relayed attribute of a flavour's table, and what the
// relay leaves alone.
template <class F>
struct Relayed;
template <>
struct Relayed<SingleFlavour> {
  static constexpr bool kTwo = true;  // internalVlanId (259) and the sets (263)
  static constexpr char kSets[] = "263";
  static void grant(IntfVlanId::Table& t, char const* i, unsigned v) {
    t.internalVlanIdIs(intf(i), Bridging::VlanIdOrNone(v));
  }
  static void dropSet(IntfVlanId::Table& t, char const* i) { t.internalVlanIdSetDel(intf(i)); }
  // Changes the relay must not pass on: a port name entry, and a VLAN put into an existing set.
  // SetUp() has already made the set of Vlan10; were it made here, the relay would report a new
  // set.
  static void quiet(IntfVlanId::Table& t) {
    t.routedPortNameIs(vlan(9), intf("Ethernet9"));
    t.intfIdToVlanIdSet(intf("Vlan10"))->vlanIdIs(vlan(11), true);
  }
};
template <>
struct Relayed<SetFlavour> {
  static constexpr bool kTwo = false;  // the sets (259) only
  static constexpr char kSets[] = "259";
  // Does nothing, as this flavour relays no grants; the tests call it only where kTwo is true.
  static void grant(IntfVlanIdSet::Table&, char const*, unsigned) {}
  static void dropSet(IntfVlanIdSet::Table& t, char const* i) { t.intfIdVlanIdSetDel(intf(i)); }
  static void quiet(IntfVlanIdSet::Table& t) { t.intfIdToVlanIdSet(intf("Vlan10"))->vlanIdIs(vlan(11), true); }
};

template <class F>
class GenericRelayTest : public ::testing::Test {
 protected:
  using R = Relayed<F>;
  // Makes the set of Vlan10 before any client listens, so its creation is never among the changes
  // heard.
  void SetUp() override { table->intfIdToVlanIdSet(intf("Vlan10")); }
  void watch(bool isConst) {
    w = wrap(table, isConst);
    client->notifierIs(w);
    client->hasNotificationActiveIs(true);
  }
  std::string sets(char const* key = nullptr) const {
    return std::string(R::kSets) + (key ? std::string(":") + key : "");
  }
  void newSet(char const* i) { table->intfIdToVlanIdSet(intf(i)); }
  // Hands over what was heard and leaves the list empty, so each expectation covers only the
  // changes since the previous one.
  std::vector<std::string> heard() { return std::exchange(client->heard, {}); }

  Ptr<typename F::Table> table = F::table("t");
  Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("relay");
  Ptr<Client> client = new Client;
  Ptr<GenericIf> w;
};
TYPED_TEST_SUITE(GenericRelayTest, Flavours, FlavourNames);

TYPED_TEST(GenericRelayTest, ChangesReachGenericClientsAtOnceKeyedAndWithTheWrappersConstFlag) {
  using Changes = typename TestFixture::R;
  this->watch(true);
  this->newSet("Ethernet1");
  this->newSet("Ethernet1");  // present already: no change
  Changes::quiet(*this->table);
  Changes::dropSet(*this->table, "Ethernet1");
  // One entry for the creation and one for the removal. They look alike: the client learns which
  // key changed, not how.
  EXPECT_THAT(this->heard(), ElementsAre(this->sets("Ethernet1"), this->sets("Ethernet1")));
  if constexpr (Changes::kTwo) {
    Changes::grant(*this->table, "Ethernet2", 7);
    Changes::grant(*this->table, "Ethernet2", 7);  // equal: the table notifies nobody
    EXPECT_THAT(this->heard(), ElementsAre("259:Ethernet2"));
  }

  // A writable wrapper's keys are writable too.
  Ptr<Client> other = new Client;
  auto writable = wrap(this->table, false);
  other->notifierIs(writable);
  other->hasNotificationActiveIs(true);
  this->newSet("Ethernet3");
  EXPECT_THAT(other->heard, ElementsAre(this->sets("Ethernet3") + " (writable)"));
  EXPECT_THAT(this->heard(), ElementsAre(this->sets("Ethernet3")));

  // The wrapper's own notifier is its table, as a table notifiee's is.
  EXPECT_EQ(this->w->name(), "t");
  typename TypeParam::Watcher watcher;
  EXPECT_EQ(watcher.name(), "");
  watcher.notifierIs(this->table);
  EXPECT_EQ(watcher.name(), "t");

  // A zombie wrapper relays nothing until revived.
  this->w->zelDoZombieReactors(true);
  // This change is lost, not held back: after the revival only Ethernet5 is heard.
  this->newSet("Ethernet4");
  EXPECT_THAT(this->heard(), IsEmpty());
  this->w->zelDoZombieReactors(false);
  this->newSet("Ethernet5");
  EXPECT_THAT(this->heard(), ElementsAre(this->sets("Ethernet5")));
}

TYPED_TEST(GenericRelayTest, DeferredChangesArriveOnTheActivityOneKeyOrTheWholeAttribute) {
  using Changes = typename TestFixture::R;
  this->watch(true);
  // The wrapper gets the activity its relay defers on. While that activity defers, changes wait
  // for doRunPending(), which the test calls itself.
  this->w->zelFwkActivityIs(this->activity);
  this->activity->deferIs(true);

  this->newSet("Ethernet1");
  EXPECT_THAT(this->heard(), IsEmpty());
  this->activity->doRunPending();
  EXPECT_THAT(this->heard(), ElementsAre(this->sets("Ethernet1")));  // one change: its key

  this->newSet("Ethernet2");
  // Two different keys of one attribute are now pending, so a single call without a key stands for
  // both.
  Changes::dropSet(*this->table, "Ethernet1");
  this->activity->doRunPending();
  EXPECT_THAT(this->heard(), ElementsAre(this->sets()));  // several: the whole attribute

  this->activity->doRunPending();
  EXPECT_THAT(this->heard(), IsEmpty());

  if constexpr (Changes::kTwo) {
    // Two attributes pending: each delivered in id order, as its own count says.
    Changes::grant(*this->table, "Ethernet3", 30);
    this->newSet("Ethernet3");
    this->newSet("Ethernet4");
    this->activity->doRunPending();
    // The one grant keeps its key, while the two new sets merge into a call for the whole
    // attribute: the merging is counted per attribute, not over all that is pending.
    EXPECT_THAT(this->heard(), ElementsAre("259:Ethernet3", "263"));
  }

  // Not deferring any more: at once again.
  this->activity->deferIs(false);
  this->newSet("Ethernet6");
  EXPECT_THAT(this->heard(), ElementsAre(this->sets("Ethernet6")));
}

}  // namespace
}  // namespace GenericTest
