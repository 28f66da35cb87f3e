// tests/PlatformTest.cpp - the Zel framework and the input components the
// library stands on: counting, collections, notifiers, deferral, trace, value
// types, interface ids, input writers and reference texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TableTestSupport.h"
#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "single/IntfVlanId.h"

namespace {

using Bridging::VlanId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---------------------------------------------------------------------------
// Counted objects.

// Counts live instances and zero-reference hooks, so that a leak or a double
// release shows in the numbers.
struct Counted : Zel::PtrInterface {
  // Atomic because ThreadSafeSwitchKeepsCountsRightAcrossThreads lets the object die on whichever
  // thread gives up the last reference. The other tests use one thread and need only the reset in
  // SetUp.
  static inline std::atomic<int> live{0};
  static inline std::atomic<int> hooks{0};

  Counted() { ++live; }
  // A copy has to be counted as well: its destructor lowers live like any other, so an uncounted
  // copy would leave live below zero and hide one leaked object.
  Counted(Counted const& other) : Zel::PtrInterface(other) { ++live; }
  ~Counted() override {
    // Runs first in the destructor, while the Counted part and its members are still whole and
    // live still includes this object. Tests use this moment to act on an object that is already
    // dying, for instance to wrap it in a Ptr or to read its reference text.
    if (onDestroy) onDestroy(this);
    --live;
  }
  void zeroReferencesIs(bool) override {
    // The hook deletes nothing itself. It records that the count reached zero and may take a new
    // reference; the tests expect the object to be destroyed afterwards unless such a reference
    // was taken.
    ++hooks;
    // The exchange clears rescueInto before the pointer is stored, so a later drop to zero finds
    // no rescuer. Were it left set, releasing the rescued pointer would store the object again and
    // it could not be destroyed.
    if (rescueInto) *std::exchange(rescueInto, nullptr) = this;
  }

  // When set, the hook keeps the object alive in it, once.
  Zel::Ptr<Counted>* rescueInto = nullptr;
  std::function<void(Counted*)> onDestroy;
};

class CountedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::live = 0;
    Counted::hooks = 0;
  }
  // Runs after the test body has returned, so every Ptr local to a test has already let go. A
  // count other than zero here means a lost release when positive and a second destruction when
  // negative.
  void TearDown() override { EXPECT_EQ(Counted::live, 0) << "leaked counted objects"; }
};

TEST_F(CountedTest, CountFollowsCopiesAndTheLastReleaseDeletesOnce) {
  Zel::Ptr<Counted> a = new Counted;
  EXPECT_EQ(a->references(), 1);
  Zel::Ptr<Counted> b = a;
  Zel::Ptr<Zel::PtrInterface> base = b;
  // a, b and base hold one reference each, through two pointer types that share one count. The
  // move below hands b's reference over and leaves the count at 3; clearing base and then a brings
  // it down to 1, which moved holds.
  EXPECT_EQ(a->references(), 3);
  Zel::Ptr<Counted> moved = std::move(b);
  EXPECT_FALSE(b);
  EXPECT_EQ(a->references(), 3);
  base = nullptr;
  a = nullptr;
  EXPECT_EQ(moved->references(), 1);
  EXPECT_EQ(Counted::hooks, 0);

  // Copying an object starts a fresh count.
  Counted copy(*moved);
  // No Ptr refers to the stack copy, so its count stays at 0 and the hook does not run for it. It
  // is destroyed at the end of the test body, which is why live is still 1 on the last line and 0
  // in TearDown.
  EXPECT_EQ(copy.references(), 0);

  moved = nullptr;
  EXPECT_EQ(Counted::hooks, 1);
  EXPECT_EQ(Counted::live, 1);  // only the stack copy
}

TEST_F(CountedTest, HookThatTakesAReferenceKeepsTheObject) {
  Zel::Ptr<Counted> rescued;
  Zel::Ptr<Counted> p = new Counted;
  p->rescueInto = &rescued;
  // The count goes from 1 to 0, the hook stores the object in rescued and the count is 1 again.
  // The second release below runs the hook a second time, now without a rescuer, so hooks ends at
  // 2 and live at 0.
  p = nullptr;
  EXPECT_EQ(Counted::hooks, 1);
  ASSERT_TRUE(rescued);
  EXPECT_EQ(rescued->references(), 1);
  rescued = nullptr;
  EXPECT_EQ(Counted::hooks, 2);
  EXPECT_EQ(Counted::live, 0);
}

TEST_F(CountedTest, ReferenceTakenAndDroppedWhileDyingDoesNotReleaseAgain) {
  // A dying object's callees (a notifiee reading its notifier) may wrap it.
  Zel::Ptr<Counted> p = new Counted;
  // Inside the destructor the wrapper takes the count from 0 to 1 and back to 0. That second zero
  // must start no new release: it would call the hook again, making hooks 2, and delete an object
  // whose destruction is under way.
  p->onDestroy = [](Counted* self) { Zel::Ptr<Counted> again(self); };
  p = nullptr;
  EXPECT_EQ(Counted::hooks, 1);
  EXPECT_EQ(Counted::live, 0);
}

TEST_F(CountedTest, ThreadSafeSwitchKeepsCountsRightAcrossThreads) {
  struct Switch {
    // The switch is process-wide, so a scope object turns it back off however the test ends. It is
    // declared before any Ptr in the test and therefore destroyed after them, so that every count
    // change here happens with the switch on.
    Switch() { Zel::VFPtrInterface::enableThreadSafePointers = true; }
    ~Switch() { Zel::VFPtrInterface::enableThreadSafePointers = false; }
  } on;
  constexpr int kThreads = 8;
  Zel::Ptr<Counted> shared = new Counted;
  // One reference per thread, on top of the one in shared. Thread t clears slot t and no other, so
  // the threads write to different elements of the vector and need no lock for it.
  std::vector<Zel::Ptr<Counted>> lastHolders(kThreads, shared);
  // Holds the threads back until all eight have started. Without it the first thread could finish
  // its loop before the last one exists, and the counts would hardly be changed at the same time.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 20000; ++i) {
        Zel::Ptr<Counted> copy = shared;
        Zel::Ptr<Counted> again = copy;
      }
      lastHolders[static_cast<std::size_t>(t)] = nullptr;
    });
  }
  shared = nullptr;  // the threads' copies race for the last release
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Counted::hooks, 1);
  EXPECT_EQ(Counted::live, 0);
}

// ---------------------------------------------------------------------------
// Collections.

struct Item : Zel::PtrInterface, Zel::CollectionMember<Item, VlanId> {
  static inline int live = 0;
  Item() { ++live; }
  ~Item() override { --live; }
};

class CollectionTest : public ::testing::Test {
 protected:
  using Items = Zel::Collection<VlanId, Item>;

  void SetUp() override { Item::live = 0; }
  // items is a member of the fixture and is still alive during TearDown, so it is emptied here
  // first. Otherwise the elements a test left in it would be reported as leaks.
  void TearDown() override {
    items.clear();
    EXPECT_EQ(Item::live, 0) << "leaked elements";
  }

  static void insertRange(Items& into, int from, int to) {
    // Both ends are included, so the range 1 to 0 inserts nothing, which gives the empty
    // collection its turn. The new element has no owner until insert takes it, and insert also
    // gives it the key that zelKey() returns later.
    for (int k = from; k <= to; ++k) into.insert(VlanId(k), new Item);
  }
  void insertRange(int from, int to) { insertRange(items, from, to); }
  static std::vector<int> order(Items const& of) {
    std::vector<int> keys;
    // Gives the keys in the order in which iteration meets them, which follows the buckets. Tests
    // take their expected order from here before they change anything and do not assume ascending
    // keys.
    for (auto it = of.iterator(); it; ++it) keys.push_back(it.key().value());
    return keys;
  }
  std::vector<int> order() const { return order(items); }

  Items items;
};

TEST_F(CollectionTest, InsertFindRemove) {
  EXPECT_EQ(items.find(VlanId(3)), nullptr);
  EXPECT_FALSE(items.remove(VlanId(3)));
  insertRange(1, 5);
  ASSERT_NE(items.find(VlanId(3)), nullptr);
  EXPECT_EQ(items.find(VlanId(3))->zelKey(), VlanId(3));
  EXPECT_EQ(items.find(VlanId(6)), nullptr);

  Zel::Ptr<Item> removed = items.remove(VlanId(3));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->zelKey(), VlanId(3));
  EXPECT_EQ(removed->references(), 1);  // the collection gave its reference away
  EXPECT_EQ(items.find(VlanId(3)), nullptr);
  EXPECT_FALSE(items.remove(VlanId(3)));
  EXPECT_EQ(items.size(), 4U);
  removed = nullptr;
  EXPECT_EQ(Item::live, 4);
}

// Large enough for the direct index, so that removal unlinks the element it
// finds there from chains of several.
TEST_F(CollectionTest, RemovalFromALargeCollectionLeavesTheRestInOrder) {
  insertRange(1, 200);
  std::vector<int> expected = order();
  // Removes 1, 4, 7 and so on up to 199, which is 67 of the 200 keys and leaves 133. The find loop
  // further down uses the same rule: key 4 gives (4 - 1) % 3 == 0 and must be absent, while key 5
  // gives 1 and must be present.
  for (int k = 1; k <= 200; k += 3) {
    Zel::Ptr<Item> removed = items.remove(VlanId(k));
    ASSERT_TRUE(removed) << k;
    EXPECT_EQ(removed->zelKey(), VlanId(k));
    EXPECT_EQ(removed->references(), 1);
    EXPECT_FALSE(items.remove(VlanId(k)));
    // Erasing from the recorded order, and not sorting again, is what lets the final comparison
    // show that the remaining elements kept their places relative to one another.
    expected.erase(std::find(expected.begin(), expected.end(), k));
  }
  EXPECT_EQ(order(), expected);
  for (int k = 1; k <= 200; ++k) EXPECT_EQ(items.find(VlanId(k)) != nullptr, (k - 1) % 3 != 0) << k;
  EXPECT_EQ(Item::live, static_cast<int>(expected.size()));
}

TEST_F(CollectionTest, IterationVisitsEveryElementExactlyOnce) {
  for (int n : {0, 1, 2, 3, 17, 64, 100}) {
    Items some;
    insertRange(some, 1, n);
    std::map<int, int> visits;
    // Counting visits per key tells a repeated element from a skipped one: a repeat shows as a
    // count above 1, a skip as too few entries in the map.
    for (int k : order(some)) ++visits[k];
    EXPECT_EQ(visits.size(), static_cast<std::size_t>(n)) << n << " elements";
    for (auto const& [key, count] : visits) EXPECT_EQ(count, 1) << "key " << key;
  }
}

TEST_F(CollectionTest, IteratorSurvivesRemovalOfItsCurrentElement) {
  insertRange(1, 40);
  std::vector<int> const before = order();
  std::vector<int> visited;
  for (auto it = items.iterator(); it; ++it) {
    Zel::Ptr<Item> gone = items.remove(it.key());
    // With the removed reference gone, the iterator is the last holder of the element. The key
    // read on the next line, and the step to the following element, work only because the iterator
    // keeps that element alive.
    gone = nullptr;
    visited.push_back(it.key().value());  // the iterator keeps its element
  }
  EXPECT_EQ(visited, before);
  EXPECT_TRUE(items.empty());
}

TEST_F(CollectionTest, IteratorSurvivesRemovalOfOtherElements) {
  insertRange(1, 40);
  std::vector<int> const before = order();
  // At the tenth element, drop four visited and four unvisited ones, among
  // them the very next one.
  std::vector<int> const dropped = {before[0],  before[3],  before[5],  before[8],
                                    before[10], before[11], before[20], before[39]};
  // The first ten are visited before anything is removed, so they stay in the expected list even
  // though four of them are dropped later. Of the other 30, four are dropped unvisited, which
  // leaves 10 + 26 = 36 visits.
  std::vector<int> expected(before.begin(), before.begin() + 10);
  for (std::size_t i = 10; i < before.size(); ++i) {
    if (std::find(dropped.begin(), dropped.end(), before[i]) == dropped.end()) {
      expected.push_back(before[i]);
    }
  }
  std::vector<int> visited;
  for (auto it = items.iterator(); it; ++it) {
    visited.push_back(it.key().value());
    // The removal happens while the iterator stands on the tenth element. before[10] is the
    // element it would go to next, so an iterator that had looked up its next element in advance
    // would step onto a removed one.
    if (visited.size() == 10) {
      for (int k : dropped) items.remove(VlanId(k));
    }
  }
  EXPECT_EQ(visited, expected);
}

TEST_F(CollectionTest, IteratorContinuesFromTheSuccessorAfterARehash) {
  insertRange(1, 4);
  for (bool removeCurrent : {false, true}) {
    auto it = items.iterator();
    ASSERT_TRUE(it);
    VlanId const key = it.key();
    // The stamp is how the test knows that a rehash took place. The assertion after the insertions
    // stops the test if the 71 new keys did not change the layout, since the rest would then check
    // nothing of interest.
    Zel::U32 const stamp = items.layoutStamp();
    if (removeCurrent) items.remove(key);
    // The two rounds share one collection, so they need separate key ranges: 100 to 170 in the
    // first round and 200 to 270 in the second. Using the same range again would insert keys that
    // are already present.
    int const first = removeCurrent ? 200 : 100;
    insertRange(first, first + 70);
    ASSERT_NE(items.layoutStamp(), stamp);
    // What follows the key in the new layout (successor() has its own test
    // for a key that is gone).
    Item* expected = items.successor(key).ptr();
    // While the key is still present, the expected element is worked out from a full walk, without
    // using successor(). That makes the check independent of the code under test. After the last
    // key in the walk the iterator must be at its end, hence the null.
    if (!removeCurrent) {
      std::vector<int> const now = order();
      auto at = std::find(now.begin(), now.end(), key.value());
      ASSERT_NE(at, now.end());
      expected = at + 1 == now.end() ? nullptr : items.find(VlanId(*(at + 1)));
    }
    ++it;
    EXPECT_EQ(it.ptr(), expected) << "removeCurrent " << removeCurrent;
  }
}

TEST_F(CollectionTest, SuccessorOfAnAbsentKeyIsWhatFollowedIt) {
  EXPECT_FALSE(items.successor(VlanId(7)));
  insertRange(1, 30);
  std::vector<int> const before = order();
  Zel::U32 const stamp = items.layoutStamp();
  for (std::size_t i = 0; i < before.size(); ++i) {
    VlanId const key(before[i]);
    // Each round takes one key out, asks what comes after it, and puts it back before the next
    // round. The question is therefore put for a key that is absent, with 29 others present.
    items.remove(key);
    auto next = items.successor(key);
    if (i + 1 < before.size()) {
      ASSERT_TRUE(next) << "after " << before[i];
      EXPECT_EQ(next.key().value(), before[i + 1]) << "after " << before[i];
    } else {
      EXPECT_FALSE(next) << "after the last";
    }
    // Restores the collection to thirty elements so that before[i + 1] can serve the next round.
    // The stamp comparison after the loop confirms that no rehash moved the elements to other
    // buckets along the way.
    items.insert(key, new Item);
  }
  EXPECT_EQ(items.layoutStamp(), stamp);
}

// ---------------------------------------------------------------------------
// The inline collection against the one it stands in for: the same history
// of insertions, overwrites, removals, clears and copies must give the same
// order, layout stamps and iterator walks.

template <class K>
struct KeysOf;
template <>
struct KeysOf<VlanId> {
  // n must lie in 1 to 4094, because the VlanId constructor raises RangeException for anything
  // else. That is why the tests draw their keys as 1 + roll(pool) and start their loops at 1.
  static VlanId make(int n) { return VlanId(n); }
  static std::string text(VlanId v) { return std::to_string(v.value()); }
};
template <>
struct KeysOf<Norv::IntfId> {
  static Norv::IntfId make(int n) { return Norv::IntfId("Ethernet" + std::to_string(n)); }
  static std::string text(Norv::IntfId const& i) { return i.name().str(); }
};

// The walk by bucket sees what iteration sees, in its order and with its
// buckets, and a collection of the same bucket count finds its own keys in
// the walk's bucket: for an empty collection, small ones, and one large
// enough for the look-ahead along the chains.
TEST(CollectionByBucketTest, WalkFollowsIterationAndFindsAlongside) {
  using Ids = Zel::Collection<Norv::IntfId, Zel::ValueElement<Norv::IntfId, int>>;
  // The value stored with each key is its number i, so comparing (value, bucket) pairs below
  // identifies the elements without comparing names.
  for (int const size : {0, 1, 100, 5000, 40000}) {
    SCOPED_TRACE(size);
    Ids walked;
    Ids alongside;  // every third key, in as many buckets
    for (int i = 0; i < size; ++i) {
      Norv::IntfId const id("Ethernet" + std::to_string(i));
      walked.insert(id, new Zel::ValueElement<Norv::IntfId, int>(i));
      if (i % 3 == 0) alongside.insert(id, new Zel::ValueElement<Norv::IntfId, int>(i));
    }
    // alongside holds about a third of the keys and may have grown fewer buckets. Filler names
    // from another family are added until it catches up; they carry the value -1 and cannot match
    // a key of walked.
    for (int i = 0; alongside.bucketCount() < walked.bucketCount(); ++i) {
      alongside.insert(Norv::IntfId("Port-Channel" + std::to_string(i)), new Zel::ValueElement<Norv::IntfId, int>(-1));
    }
    // findInBucket is given a bucket number that comes from the other collection. The number means
    // the same place in both only when the bucket counts are equal, so the test stops here if the
    // filler went past the target.
    ASSERT_EQ(alongside.bucketCount(), walked.bucketCount());
    std::vector<std::pair<int, std::ptrdiff_t>> expected;
    for (auto it = walked.iterator(); it; ++it) expected.emplace_back(it->value, it.bucket());
    std::vector<std::pair<int, std::ptrdiff_t>> seen;
    std::size_t aheadOf = 0;
    walked.forEachByBucket(
        [&](auto const& e, std::size_t bucket) {
          seen.emplace_back(e.value, static_cast<std::ptrdiff_t>(bucket));
          // Asked for every key of the walk, including the two out of three that alongside does
          // not hold. For those both lookups must give null, so the comparison covers misses as
          // well as hits.
          auto const* const found = alongside.findInBucket(e.zelKey(), bucket);
          EXPECT_EQ(found, alongside.find(e.zelKey())) << e.zelKey();
          alongside.prefetchBucket(bucket + 1);
        },
        [&](auto const&) noexcept { ++aheadOf; },
        [&](std::size_t bucket) noexcept { alongside.prefetchBucket(bucket); });
    EXPECT_EQ(seen, expected);
    // The look-ahead callback is a hint and may be left out, as for a small collection, so the
    // test only sets an upper bound: it is called at most as often as there are elements.
    EXPECT_LE(aheadOf, walked.size());
  }
}

template <class K>
class SmallCollectionTest : public ::testing::Test {
 protected:
  using Reference = Zel::Collection<K, Zel::ValueElement<K, bool>>;
  using Small = Zel::SmallCollection<K, bool>;

  template <class C>
  static std::vector<std::string> walk(C const& c) {
    // Each entry becomes its key text plus + for true or - for false, for example 20+ or
    // Ethernet3-. One comparison of two such lists checks keys, values and order together.
    std::vector<std::string> out;
    for (auto it = c.iterator(); it; ++it) out.push_back(KeysOf<K>::text(it.key()) + (it->value ? "+" : "-"));
    return out;
  }
  // A Collection has no copy: what copying a Small does is inserting in
  // order, into a fresh map or into one cleared.
  static void refill(Reference& into, Reference const& from) {
    // The entries are read out before into is cleared, so the insertions work from plain copies of
    // keys and values and share no elements with the source.
    std::vector<std::pair<K, bool>> entries;
    for (auto it = from.iterator(); it; ++it) entries.emplace_back(it.key(), it->value);
    into.clear();
    for (auto const& [k, v] : entries) into.insert(k, new Zel::ValueElement<K, bool>(v));
  }
};

using SmallCollectionKeys = ::testing::Types<VlanId, Norv::IntfId>;
TYPED_TEST_SUITE(SmallCollectionTest, SmallCollectionKeys);

TYPED_TEST(SmallCollectionTest, FollowsTheCollectionThroughARandomHistory) {
  using K = TypeParam;
  using Keys = KeysOf<K>;
  // Key pools that keep the maps within the inline room, around the scan
  // limit, and well past it (and past the direct index of VLAN keys).
  for (int const pool : {3, 12, 40, 300}) {
    SCOPED_TRACE("pool " + std::to_string(pool));
    // Seeding with the pool size makes each history repeatable, so a failure reported with its
    // step number happens at the same step on the next run.
    std::mt19937 random(static_cast<unsigned>(pool));
    auto roll = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    typename TestFixture::Reference ref;
    typename TestFixture::Small small;
    auto refIt = ref.iterator();
    auto smallIt = small.iterator();
    for (int step = 0; step < 4000; ++step) {
      K const key = Keys::make(1 + roll(pool));
      bool const value = roll(4) != 0;
      // Out of a hundred draws, 40 write, 35 remove, 1 clears, 2 copy by assignment, 1 copies by
      // construction, 16 move the iterators and 5 ask for a successor. Writes slightly outnumber
      // removals, so the maps grow, shrink and grow again within their pool.
      int const op = roll(100);
      if (op < 40) {
        // A key that is present is overwritten in place in both maps, and only a new key goes
        // through insert. Overwriting must leave order and layout stamp alone, which the checks at
        // the end of the step confirm.
        if (auto* e = ref.find(key)) {
          e->value = value;
          small.find(key)->value = value;
        } else {
          ref.insert(key, new Zel::ValueElement<K, bool>(value));
          small.insert(key, value);
        }
      } else if (op < 75) {
        // The two report a removal differently: one hands back the element, the other an optional
        // holding its value. An absent key gives null and an empty optional, and the comparison
        // requires both maps to agree on that.
        auto removed = ref.remove(key);
        auto const was = small.remove(key);
        ASSERT_EQ(static_cast<bool>(removed), was.has_value());
        if (removed) {
          EXPECT_EQ(removed->value, *was);
        }
      } else if (op < 76) {
        ref.clear();
        small.clear();
      } else if (op < 78) {
        // Copy-assigned: the target keeps its buckets.
        typename TestFixture::Small copy;
        copy = small;
        typename TestFixture::Reference other;
        this->refill(other, ref);
        ASSERT_EQ(this->walk(copy), this->walk(other));
        // Both originals are now rebuilt from their copies, which clears and refills them in the
        // same order. refIt and smallIt stay where they were, so later steps also test iterators
        // whose map was rebuilt beneath them.
        this->refill(ref, other);
        small = copy;
      } else if (op < 79) {
        // Copy-constructed: fresh buckets, so perhaps another order.
        typename TestFixture::Reference fresh;
        this->refill(fresh, ref);
        typename TestFixture::Small const copy(small);
        ASSERT_EQ(this->walk(copy), this->walk(fresh));
        // Both copies start from a new map and receive the same keys in the same order, so they
        // must grow at the same moments and end with equal stamps.
        ASSERT_EQ(copy.layoutStamp(), fresh.layoutStamp());
      } else if (op < 95) {
        // The iterators are created on empty maps and so begin at their end. Moving such an ended
        // iterator is part of the test, as is moving one whose element was removed or whose map
        // was rehashed since the last move.
        ++refIt;
        ++smallIt;
        ASSERT_EQ(static_cast<bool>(refIt), static_cast<bool>(smallIt)) << "step " << step;
        // When the walk is over, both start again from the front. If the maps are empty the new
        // iterators are ended as well, and the next block is then skipped.
        if (!refIt) {
          refIt = ref.iterator();
          smallIt = small.iterator();
        }
        if (refIt) {
          ASSERT_EQ(Keys::text(refIt.key()), Keys::text(smallIt.key())) << "step " << step;
          // The values are compared only if the element under the iterator is the one the map
          // holds for that key now. One side points at a shared element and the other carries its
          // own copy, so they need not agree about an entry that has been replaced.
          if (ref.find(refIt.key()) == refIt.ptr()) {
            EXPECT_EQ(refIt->value, smallIt->value);
          }
        }
      } else {
        auto const r = ref.successor(key);
        auto const m = small.successor(key);
        ASSERT_EQ(static_cast<bool>(r), static_cast<bool>(m));
        if (r) {
          ASSERT_EQ(Keys::text(r.key()), Keys::text(m.key()));
        }
      }
      ASSERT_EQ(ref.size(), small.size());
      // Equal stamps after every step mean that both maps rehashed at the same operations. A
      // difference in growth is thus reported at the step where it starts, before it shows as a
      // difference in order.
      ASSERT_EQ(ref.layoutStamp(), small.layoutStamp()) << "step " << step;
      ASSERT_EQ(static_cast<bool>(ref.find(key)), small.find(key) != nullptr);
      // Walking both maps costs time in proportion to their size, so it is done on every sixteenth
      // step, 250 times in a history of 4000. The cheaper checks above it run on each step.
      if (step % 16 == 0) {
        ASSERT_EQ(this->walk(ref), this->walk(small)) << "step " << step;
      }
    }
  }
}

TYPED_TEST(SmallCollectionTest, SnapshotElementOfAnIteratorOutlivesItsEntry) {
  using K = TypeParam;
  typename TestFixture::Small small;
  for (int n = 1; n <= 5; ++n) small.insert(KeysOf<K>::make(n), n % 2 == 0);
  auto it = small.iterator();
  // Takes a reference to the element the iterator exposes. It must remain readable after the entry
  // is removed, and must not change when the same key is inserted with the opposite value.
  Zel::Ptr<typename TestFixture::Small::Element> held(it.ptr());
  K const key = it.key();
  bool const value = it->value;
  small.remove(key);
  EXPECT_EQ(held->zelKey(), key);
  EXPECT_EQ(held->value, value);
  EXPECT_EQ(it->value, value);  // the iterator's own copy
  small.insert(key, !value);
  EXPECT_EQ(it->value, value);  // as it was when the iterator got there
  // The iterator stands on a key that was removed and inserted again. Its next step has to lead to
  // the same place as successor() for that key, or to the end if nothing follows.
  ++it;
  auto const next = small.successor(key);
  ASSERT_EQ(static_cast<bool>(it), static_cast<bool>(next));
  if (it) {
    EXPECT_EQ(it.key(), next.key());
  }
}

TYPED_TEST(SmallCollectionTest, IteratorReadsNothingOfAMapThatIsGone) {
  using K = TypeParam;
  auto small = std::make_unique<typename TestFixture::Small>();
  for (int n = 1; n <= 9; ++n) small->insert(KeysOf<K>::make(n), true);  // past the inline room
  auto it = small->iterator();
  ++it;
  K const key = it.key();
  small.reset();  // ASan reports a read of the freed entries
  // Only the current key and value are read once the map is gone, and both come from what the
  // iterator holds. The test does not move the iterator after this point, because finding the next
  // entry needs the map.
  EXPECT_EQ(it.key(), key);
  EXPECT_TRUE(it->value);
  EXPECT_TRUE(it.ptr()->value);
}

TYPED_TEST(SmallCollectionTest, AssignIsAFindThenAnInsertOrOverwrite) {
  using K = TypeParam;
  using Keys = KeysOf<K>;
  for (int const pool : {3, 12, 40, 300}) {
    SCOPED_TRACE("pool " + std::to_string(pool));
    std::mt19937 random(static_cast<unsigned>(pool) + 7);
    auto roll = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    typename TestFixture::Small byFind;
    typename TestFixture::Small byAssign;
    for (int step = 0; step < 3000; ++step) {
      K const key = Keys::make(1 + roll(pool));
      bool const value = roll(3) != 0;
      if (roll(100) < 60) {
        // assign must return true for a new key and for a changed value, and false for an equal
        // one. Writing true to a new key gives true, writing true again gives false, and writing
        // false then gives true.
        bool changed = true;
        if (auto* e = byFind.find(key)) {
          changed = e->value != value;
          e->value = value;
        } else {
          byFind.insert(key, value);
        }
        ASSERT_EQ(byAssign.assign(key, value), changed) << "step " << step;
      } else {
        ASSERT_EQ(byFind.remove(key), byAssign.remove(key));
      }
      // assign combines the search with the insertion, so it could easily grow the map at another
      // moment than find followed by insert. Equal stamps rule that out, and equal walks then
      // confirm the order.
      ASSERT_EQ(byFind.layoutStamp(), byAssign.layoutStamp());
      if (step % 8 == 0) {
        ASSERT_EQ(this->walk(byFind), this->walk(byAssign)) << "step " << step;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Notifier lists.

// A minimal notifier with two attributes.
class Bell : public Zel::Entity, public Zel::Notifier {
 public:
  static constexpr Zel::AttributeId kRingId = 300;
  static constexpr Zel::AttributeId kKnockId = 301;
  class NotifieeConst : public Zel::NotifieeOf<Bell> {
   public:
    virtual void onRing(int) {}
    virtual void onKnock() {}
  };
  Bell() : Zel::Entity("bell") {}
  void ring(int n) const {
    // The id passed along is what a notifiee receives in onNotificationException when its onRing
    // throws, so a failed ring is logged with 300. The delivery is const, which lets a test ring
    // through a pointer to a const Bell.
    zelNotifiers().deliver<NotifieeConst>(kRingId, [n](NotifieeConst& x) { x.onRing(n); });
  }
  void knock() const {
    zelNotifiers().deliver<NotifieeConst>(kKnockId, [](NotifieeConst& x) { x.onKnock(); });
  }
};

class Listener : public Bell::NotifieeConst {
 public:
  static inline int live = 0;
  Listener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {
    ++live;
  }
  ~Listener() override { --live; }

  void onRing(int n) override {
    log_->push_back(name_ + ":" + std::to_string(n));
    // The line is logged before the action runs, so it is there even if the action throws. The
    // action may also release this very listener, so nothing of the object is used after the call.
    if (action) action(n);
  }
  void onNotificationException(Zel::AttributeId id) override {
    log_->push_back(name_ + ":exception " + std::to_string(id));
  }

  std::function<void(int)> action;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { Listener::live = 0; }
  void TearDown() override {
    // These are fixture members and would otherwise live until after the count is checked.
    // Assigning null is harmless for those a test has already released or never used.
    a = b = c = d = nullptr;
    EXPECT_EQ(Listener::live, 0) << "leaked notifiees";
  }
  Zel::Ptr<Listener> listen(std::string name, Zel::Ptr<Bell> const& to) {
    Zel::Ptr<Listener> l = new Listener(std::move(name), &log);
    l->notifierIs(to);
    // A listener hears something only when it has a notifier, is registered and is switched on.
    // The switch is set last, so the place in the bell's list follows the order of the calls to
    // listen().
    l->hasNotificationActiveIs(true);
    return l;
  }
  // Returns the lines and leaves the log empty, so each expectation covers just what happened
  // since the previous one.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  Zel::Ptr<Bell> bell = new Bell;
  std::vector<std::string> log;
  Zel::Ptr<Listener> a, b, c, d;
};

TEST_F(NotifierTest, DeliversInRegistrationOrder) {
  a = listen("A", bell);
  b = listen("B", bell);
  c = listen("C", bell);
  bell->ring(1);
  EXPECT_THAT(take(), ElementsAre("A:1", "B:1", "C:1"));

  b->notifierIs(bell);  // the same notifier again keeps the place
  bell->ring(2);
  EXPECT_THAT(take(), ElementsAre("A:2", "B:2", "C:2"));

  b->hasNotificationActiveIs(false);
  bell->ring(3);
  EXPECT_THAT(take(), ElementsAre("A:3", "C:3"));
  b->hasNotificationActiveIs(true);  // rejoins at the end
  bell->ring(4);
  EXPECT_THAT(take(), ElementsAre("A:4", "C:4", "B:4"));

  Zel::Ptr<Bell> other = new Bell;
  a->notifierIs(other);  // a registered notifiee moves over
  bell->ring(5);
  other->ring(6);
  EXPECT_THAT(take(), ElementsAre("C:5", "B:5", "A:6"));
}

TEST_F(NotifierTest, ThrowingNotifieeGetsItsExceptionAndOthersStillHear) {
  a = listen("A", bell);
  b = listen("B", bell);
  c = listen("C", bell);
  // B logs B:1 and then throws. The exception ends that one callback: B is told through
  // onNotificationException with the id of the ring, the delivery goes on to C, and ring() itself
  // returns normally.
  b->action = [](int) { throw std::runtime_error("refused"); };
  EXPECT_NO_THROW(bell->ring(1));
  EXPECT_THAT(take(), ElementsAre("A:1", "B:1", "B:exception 300", "C:1"));
}

TEST_F(NotifierTest, NotifieeRegisteredDuringDeliveryWaitsForTheNextOne) {
  a = listen("A", bell);
  b = listen("B", bell);
  // D is put on the list while the delivery is going through it. It must not hear ring 1, although
  // it stands at the end where the delivery has yet to arrive. The guard keeps A from adding
  // another listener at ring 2.
  a->action = [this](int) {
    if (!d) d = listen("D", bell);
  };
  bell->ring(1);
  EXPECT_THAT(take(), ElementsAre("A:1", "B:1"));
  bell->ring(2);
  EXPECT_THAT(take(), ElementsAre("A:2", "B:2", "D:2"));
}

TEST_F(NotifierTest, NotifieeUnregisteredDuringDeliveryIsSkipped) {
  a = listen("A", bell);
  b = listen("B", bell);
  c = listen("C", bell);
  a->action = [this](int) { b->isRegisteredNotifieeIs(false); };
  bell->ring(1);
  EXPECT_THAT(take(), ElementsAre("A:1", "C:1"));
}

TEST_F(NotifierTest, NotifieeReleasedDuringDeliveryIsSkippedAndDestroyed) {
  a = listen("A", bell);
  b = listen("B", bell);
  c = listen("C", bell);
  a->action = [this](int) { b = nullptr; };
  bell->ring(1);
  EXPECT_THAT(take(), ElementsAre("A:1", "C:1"));
  // Besides being skipped, B has to be destroyed by the time the ring returns. A delivery that
  // kept a reference to it for too long would leave three listeners here.
  EXPECT_EQ(Listener::live, 2);
}

TEST_F(NotifierTest, NotifieeReleasedDuringDeliveryMissesNestedDeliveriesToo) {
  a = listen("A", bell);
  b = listen("B", bell);
  c = listen("C", bell);
  a->action = [this](int) { b = nullptr; };
  // The guard on n stops the recursion, since the nested ring reaches C again. The order is A:1,
  // where B is released, then C:1, and within C's callback A:2 and C:2. B appears in neither
  // delivery.
  c->action = [this](int n) {
    if (n == 1) bell->ring(2);
  };
  bell->ring(1);
  EXPECT_THAT(take(), ElementsAre("A:1", "C:1", "A:2", "C:2"));
  EXPECT_EQ(Listener::live, 2);
}

TEST_F(NotifierTest, NotifierGoingFirstDetachesItsNotifiees) {
  a = listen("A", bell);
  EXPECT_EQ(a->name(), "bell");
  bell = nullptr;  // watchers of outputs do not keep their notifier
  EXPECT_EQ(a->notifierBase(), nullptr);
  EXPECT_FALSE(a->isRegisteredNotifiee());

  // An object of another class counts as no notifier.
  Zel::Ptr<Counted> stranger = new Counted;
  a->notifierIs(stranger);
  EXPECT_EQ(a->notifierBase(), nullptr);
}

// The notifier stays alive through its own delivery, whoever drops it, and
// goes when the delivery returns; its destructor's writes still reach the
// notifiees, whose links then read null.
TEST_F(NotifierTest, NotifierReleasedInsideItsDeliveryGoesWhenTheDeliveryReturns) {
  struct Noisy : Bell {
    explicit Noisy(std::vector<std::string>* log) : log_(log) {}
    ~Noisy() override {
      log_->push_back("destroyed");
      // This is the body of the derived destructor, so the Bell base and its list of notifiees
      // still exist and the delivery works. The notifiees are called although their link to the
      // bell already reads null.
      ring(0);  // what a table does when it removes its sets
    }
    std::vector<std::string>* log_;
  };
  Zel::Ptr<Bell> noisy = new Noisy(&log);
  a = listen("A", noisy);
  b = listen("B", noisy);
  std::vector<bool> linked;
  a->action = [&](int n) {
    // Called twice: during ring(1) the link is present even though the bell is dropped in that
    // same callback, and during ring(0), from the destructor, it is null. That gives the expected
    // true, false.
    linked.push_back(a->notifier() != nullptr);
    if (n == 1) noisy = nullptr;
  };
  // A raw pointer leaves noisy as the only reference, and A's callback clears it. From then on the
  // bell is kept alive by its delivery alone, so destroyed is logged after B:1 and not before it.
  Bell const* raw = noisy.ptr();
  raw->ring(1);
  EXPECT_THAT(take(), ElementsAre("A:1", "B:1", "destroyed", "A:0", "B:0"));
  EXPECT_THAT(linked, ElementsAre(true, false));
  EXPECT_EQ(a->notifierBase(), nullptr);
  EXPECT_EQ(b->notifierBase(), nullptr);
}

// Weak links stay weak whatever the notifiee's state: a switched-off or
// unregistered notifiee is left without a notifier too.
TEST_F(NotifierTest, NotifierGoingFirstClearsTheLinksOfIdleNotifiees) {
  a = listen("A", bell);
  b = listen("B", bell);
  c = listen("C", bell);
  a->hasNotificationActiveIs(false);
  b->isRegisteredNotifieeIs(false);
  bell = nullptr;
  for (auto const& n : {a, b, c}) EXPECT_EQ(n->notifierBase(), nullptr);
  // Switching on or registering without a notifier has to be accepted and has no effect yet. A and
  // B join the list when they are given the new bell below. C gets that bell too, but it is no
  // longer registered.
  a->hasNotificationActiveIs(true);
  b->isRegisteredNotifieeIs(true);
  Zel::Ptr<Bell> fresh = new Bell;
  for (auto const& n : {a, b, c}) n->notifierIs(fresh);
  fresh->ring(1);
  EXPECT_THAT(take(), ElementsAre("A:1", "B:1"));  // C was detached unregistered
}

// A delivery that changes the list at every step still calls each notifiee
// present throughout once, in order, and none that joined.
TEST_F(NotifierTest, ListChangedAtEveryStepStillCallsEachPresentNotifieeOnce) {
  std::vector<Zel::Ptr<Listener>> all;
  for (int i = 0; i < 8; ++i) all.push_back(listen("L" + std::to_string(i), bell));
  std::vector<Zel::Ptr<Listener>> joined;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop variable is gone when the bell rings. all and joined
    // are captured by reference, and both outlive the ring.
    all[static_cast<std::size_t>(i)]->action = [&, i](int) {
      joined.push_back(listen("J" + std::to_string(i), bell));
      if (i == 2) all[5] = nullptr;  // released before its turn
      if (i == 3) all[1]->hasNotificationActiveIs(false);  // already heard
    };
  }
  bell->ring(1);
  EXPECT_THAT(take(), ElementsAre("L0:1", "L1:1", "L2:1", "L3:1", "L4:1", "L6:1", "L7:1"));
  // Seven of the eight callbacks run, since L5 is released during L2's turn, and each of them adds
  // one listener. L1 is switched off only after it was heard, so it still appears in the log. None
  // of the joined listeners does.
  EXPECT_EQ(joined.size(), 7U);
  for (auto& l : all) {
    if (l) l->action = nullptr;
  }
  all.clear();
  joined.clear();
}

// A notifier with one notifiee delivers the short way; every rule of the
// long way holds there too, whichever way counts change (the parameter is
// enableThreadSafePointers).
class SoleNotifieeTest : public NotifierTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    NotifierTest::SetUp();
    Zel::VFPtrInterface::enableThreadSafePointers = GetParam();
  }
  void TearDown() override {
    // The base fixture releases its listeners first, while counting still works the way the test
    // used. Only then is the process-wide switch restored, so that later tests start with it off.
    NotifierTest::TearDown();
    Zel::VFPtrInterface::enableThreadSafePointers = false;
  }
};

TEST_P(SoleNotifieeTest, KeepsTheRulesOfEveryDelivery) {
  struct Case {
    char const* what;
    // Run by the sole notifiee A in its callback for ring(1).
    std::function<void()> action;
    // What ring(1) and then ring(2) log.
    std::vector<std::string> heard;
    int live;  // notifiees left
  };
  Case const cases[] = {
      {"nothing", [] {}, {"A:1", "A:2"}, 1},
      {"releases itself", [this] { a = nullptr; }, {"A:1"}, 0},
      {"leaves the list", [this] { a->isRegisteredNotifieeIs(false); }, {"A:1"}, 1},
      {"adds a notifiee", [this] { d = listen("D", bell); }, {"A:1", "A:2", "D:2"}, 2},
      {"adds one and leaves",
       [this] {
         d = listen("D", bell);
         a = nullptr;
       },
       {"A:1", "D:2"}, 1},
      {"throws", [] { throw std::runtime_error("refused"); },
       {"A:1", "A:exception 300", "A:2"}, 1},
      {"rings again", [this] { bell->ring(3); }, {"A:1", "A:3", "A:2"}, 1},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.what);
    bell = new Bell;
    a = listen("A", bell);
    a->action = [&row](int n) {
      // The action belongs to the first ring alone. The guard also stops the row that rings again
      // with 3 from calling itself without end.
      if (n == 1) row.action();
    };
    bell->ring(1);
    bell->ring(2);
    EXPECT_EQ(take(), row.heard);
    EXPECT_EQ(Listener::live, row.live);
    // Some rows make A release itself, so a may be null here. Where it is still there, its action
    // is dropped because it refers to the row of this round.
    if (a) a->action = nullptr;
    a = d = nullptr;
  }
}

// The notifier and the notifiee outlive the callback that drops them both.
TEST_P(SoleNotifieeTest, CallbackDroppingNotifierAndItselfFindsBothAlive) {
  a = listen("A", bell);
  std::vector<bool> alive;
  a->action = [&](int) {
    // The raw pointer is taken first, because a is cleared two lines further down. This lambda is
    // stored inside the listener too, so reading its own captures after that also depends on the
    // delivery keeping the listener alive.
    Listener* self = a.ptr();
    bell = nullptr;
    a = nullptr;
    // A notifier that is being destroyed clears the links of its notifiees, so a link that is not
    // null shows that the bell's destruction has not begun. After the ring both must be gone.
    alive.push_back(self->notifierBase() != nullptr);
    alive.push_back(Listener::live == 1);
  };
  Bell const* raw = bell.ptr();
  raw->ring(1);
  EXPECT_THAT(alive, ElementsAre(true, true));
  EXPECT_EQ(Listener::live, 0);
}

// However the list came down to one notifiee, or from one to none, a ring
// reaches exactly those registered.
TEST_P(SoleNotifieeTest, ReachesTheOneLeftWhateverChangedTheList) {
  struct Case {
    char const* what;
    std::function<void()> change;  // on A, B and C, all listening
    std::vector<std::string> heard;
  };
  Case const cases[] = {
      {"the first and the last leave", [this] {
         a->isRegisteredNotifieeIs(false);
         c->isRegisteredNotifieeIs(false);
       },
       {"B:1"}},
      {"the last two leave", [this] { b = c = nullptr; }, {"A:1"}},
      {"the first two go to another bell", [this] {
         // This bell lives only until the lambda returns. A and B are then left without a
         // notifier, and the list of the first bell has come down from three to C by two moves.
         Zel::Ptr<Bell> const other = new Bell;
         a->notifierIs(other);
         b->notifierIs(other);
       },
       {"C:1"}},
      {"all leave, one comes back", [this] {
         a = b = nullptr;
         c->hasNotificationActiveIs(false);
         c->hasNotificationActiveIs(true);
       },
       {"C:1"}},
      {"all leave", [this] { a = b = c = nullptr; }, {}},
      {"one of three is left, and another joins", [this] {
         a = c = nullptr;
         d = listen("D", bell);
       },
       {"B:1", "D:1"}},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.what);
    bell = new Bell;
    a = listen("A", bell);
    b = listen("B", bell);
    c = listen("C", bell);
    row.change();
    bell->ring(1);
    EXPECT_EQ(take(), row.heard);
    a = b = c = d = nullptr;
  }
}

// Only counted objects are held, each in the way it counts: a notifiee that
// is not on the heap is never released, a process-wide object is held like
// any other. ASan reports a release of the wrong object.
TEST_P(SoleNotifieeTest, HoldsEachObjectAsItCounts) {
  struct Case {
    char const* what;
    bool heapListener;
    bool processWideBell;
    bool processWideListener;
  };
  Case const cases[] = {
      {"a listener on the heap", true, false, false},
      {"a listener on the stack", false, false, false},
      {"a process-wide bell", true, true, false},
      {"a process-wide listener", true, false, true},
      {"both process-wide", true, true, true},
      {"a process-wide bell, a listener on the stack", false, true, false},
  };
  for (Case const& row : cases) {
    SCOPED_TRACE(row.what);
    bell = new Bell;
    // The callback clears bell, so the ring and the comparison of the link go through this
    // pointer. The comparison needs only the address, and the bell is held by its own delivery
    // while that is read.
    Bell const* const ringing = bell.ptr();
    if (row.processWideBell) ringing->processWideIs();
    // Built in every row, including those in which the heap listener does the hearing. It
    // therefore adds one to Listener::live throughout: 2 during the callback with a heap listener,
    // 1 without.
    Listener onStack("S", &log);
    Zel::Ptr<Listener> onHeap = row.heapListener ? new Listener("H", &log) : nullptr;
    Listener& hearing = row.heapListener ? *onHeap : onStack;
    if (row.processWideListener) hearing.processWideIs();
    hearing.notifierIs(bell);
    hearing.hasNotificationActiveIs(true);
    std::vector<bool> alive;
    hearing.action = [&](int n) {
      if (n != 1) return;
      bell = nullptr;
      // Releases the heap listener in the middle of its own callback; for the stack listener this
      // pointer is null and nothing happens. hearing stays usable in both cases, through the
      // delivery in the first and through its scope in the second.
      onHeap = nullptr;
      alive.push_back(hearing.notifierBase() == ringing);
      alive.push_back(Listener::live == (row.heapListener ? 2 : 1));
    };
    ringing->ring(1);
    EXPECT_THAT(alive, ElementsAre(true, true));
    EXPECT_EQ(take(), std::vector<std::string>{row.heapListener ? "H:1" : "S:1"});
    EXPECT_EQ(Listener::live, 1);  // the one on the stack
    EXPECT_EQ(onStack.notifierBase(), nullptr);
    // A count of zero shows that no reference to the stack listener was left behind. Had the
    // delivery treated it like a heap object, reaching zero would have deleted memory that was not
    // allocated.
    EXPECT_EQ(onStack.references(), 0);
  }
}

// A caller's own function object is the one called, on either way: what
// it counts is there after the delivery.
TEST_P(SoleNotifieeTest, ACallersFunctionObjectIsCalledInPlace) {
  struct Tally {
    int calls = 0;
    void operator()(Bell::NotifieeConst&) { ++calls; }
  };
  for (int notifiees : {1, 3}) {
    SCOPED_TRACE(notifiees);
    // Declared inside the loop so that the listeners of one round are gone before the next. The
    // fixture's bell is shared by both rounds, and the second must find exactly 3 notifiees on it,
    // not 4.
    std::vector<Zel::Ptr<Listener>> all;
    for (int i = 0; i < notifiees; ++i) all.push_back(listen("L", bell));
    Tally tally;
    // tally is passed by name, not as a temporary, and read again afterwards. If the delivery
    // worked on a copy, the calls would be counted there and this one would stay at 0.
    bell->zelNotifiers().deliver<Bell::NotifieeConst>(Bell::kKnockId, tally);
    EXPECT_EQ(tally.calls, notifiees);
  }
}

// A notifiee whose destruction began hears nothing more, alone on its
// list or not.
TEST_P(SoleNotifieeTest, ADyingNotifieeHearsNothingMore) {
  struct Ringing : Listener {
    Ringing(std::vector<std::string>* log, Zel::Ptr<Bell> bell)
        : Listener("R", log), bell_(std::move(bell)) {}
    // The Listener base is still complete at this point, so a callback would succeed and log R:9.
    // The test passes only because the delivery leaves out a notifiee whose count has already run
    // out.
    ~Ringing() override { bell_->ring(9); }  // still on the list here
    // A counted reference, because the link from a notifiee to its notifier is weak. It makes sure
    // that there is a bell to ring in the destructor.
    Zel::Ptr<Bell> bell_;
  };
  for (bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "alone" : "with another");
    bell = new Bell;
    Zel::Ptr<Ringing> r = new Ringing(&log, bell);
    r->notifierIs(bell);
    r->hasNotificationActiveIs(true);
    if (!alone) b = listen("B", bell);
    r = nullptr;
    EXPECT_EQ(take(), alone ? std::vector<std::string>{} : std::vector<std::string>{"B:9"});
    b = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(Counting, SoleNotifieeTest, ::testing::Bool(),
                         [](auto const& param) { return param.param ? "threadSafe" : "plain"; });

// A callback runs one Expect scope deeper than its writer, a nested delivery
// one deeper again; a failed callback's handler runs outside the scope.
TEST_F(NotifierTest, CallbacksSeeTheExpectDepthOfTheirDelivery) {
  for (int notifiees : {1, 3}) {
    SCOPED_TRACE(notifiees);
    std::vector<int> depths;
    struct Depths : Listener {
      using Listener::Listener;
      // The depth is stored with its sign turned, so that a call of the handler can be told from
      // an ordinary callback at the same depth.
      void onNotificationException(Zel::AttributeId) override { seen->push_back(-Zel::Expect::depth()); }
      std::vector<int>* seen = nullptr;
    };
    std::vector<Zel::Ptr<Depths>> all;
    for (int i = 0; i < notifiees; ++i) {
      Zel::Ptr<Depths> l = new Depths("L", &log);
      l->seen = &depths;
      l->notifierIs(bell);
      l->hasNotificationActiveIs(true);
      l->action = [&, i](int n) {
        depths.push_back(Zel::Expect::depth());
        if (n == 1 && i == 0) bell->ring(2);
        if (n == 2 && i == 0) throw std::runtime_error("refused");
      };
      all.push_back(l);
    }
    EXPECT_EQ(Zel::Expect::depth(), 0);
    bell->ring(1);
    EXPECT_EQ(Zel::Expect::depth(), 0);
    // L0 at 1 rings again: its callbacks at 2, its failure handled at -1.
    std::vector<int> expected = {1, 2, -1};
    // The nested ring finishes first, then the outer one goes on. With three notifiees the list is
    // 1, 2, -1 for L0 and its failure, 2, 2 for the others in the nested ring, and 1, 1 for them
    // in the outer one.
    for (int i = 1; i < notifiees; ++i) expected.push_back(2);
    for (int i = 1; i < notifiees; ++i) expected.push_back(1);
    EXPECT_EQ(depths, expected);
    for (auto& l : all) l->action = nullptr;
    take();
  }
}

// ---------------------------------------------------------------------------
// Activities and deferral.

class Reactor : public Bell::NotifieeConst {
 public:
  void onRing(int) override {
    // With deferral on, or with work already queued, zelOnAttribute takes the change, adds one to
    // pending and returns true, and the reaction is left to handleNotification. When it returns
    // false the reactor has to react itself.
    if (zelOnAttribute(Bell::kRingId, pending)) return;
    react();
  }
  void onKnock() override {
    if (zelOnAttribute(Bell::kKnockId, pending)) return;
    react();
  }
  void handleNotification(Zel::ActivityConfig*) override {
    // Notes which attribute the queued work stands for: a single id when one attribute changed,
    // kAttributeSeveral when different ones did, and kAttributeEverything after the notifier was
    // replaced.
    handled.push_back(zelPendingAttributeTake());
    // then is emptied before it is called, so it runs for one piece of work. Otherwise follow-up
    // work queued by it would call it again and queue more, and doRunPending would not come to an
    // end.
    if (then) std::exchange(then, nullptr)();
    if (throws) throw std::runtime_error("handler refused");
  }
  void onNotificationException(Zel::AttributeId id) override { exceptions.push_back(id); }

  // Counts the changes that were put off. Nothing in this class lowers it, so a test that runs
  // several cases sets it back to zero itself.
  Zel::U32 pending = 0;
  int immediate = 0;
  bool throws = false;
  std::vector<Zel::AttributeId> handled;
  std::vector<Zel::AttributeId> exceptions;
  std::function<void()> then;

 private:
  void react() {
    ++immediate;
    if (throws) throw std::runtime_error("reaction refused");
  }
};

class ActivityTest : public ::testing::Test {
 public:  // the table of cases writes through the fixture
  ActivityTest() {
    reactor->zelFwkActivityIs(activity);
    reactor->notifierIs(bell);
    reactor->hasNotificationActiveIs(true);
  }
  Zel::Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("main");
  Zel::Ptr<Bell> bell = new Bell;
  Zel::Ptr<Reactor> reactor = new Reactor;
};

TEST_F(ActivityTest, WithoutDeferralReactorsReactAtOnce) {
  bell->ring(1);
  bell->knock();
  EXPECT_EQ(reactor->immediate, 2);
  EXPECT_EQ(reactor->pending, 0U);
  EXPECT_FALSE(activity->pending());
}

TEST_F(ActivityTest, DeferralCountsQueuesAndDeliversThePendingAttribute) {
  struct Case {
    char const* name;
    std::function<void(ActivityTest&)> writes;
    Zel::U32 pending;
    Zel::AttributeId attribute;
  };
  std::vector<Case> const cases = {
      {"one ring", [](ActivityTest& t) { t.bell->ring(1); }, 1, Bell::kRingId},
      {"two rings",
       [](ActivityTest& t) {
         t.bell->ring(1);
         t.bell->ring(2);
       },
       2, Bell::kRingId},
      {"ring and knock",
       [](ActivityTest& t) {
         t.bell->ring(1);
         t.bell->knock();
       },
       2, Zel::kAttributeSeveral},
      {"notifier replaced",
       [](ActivityTest& t) {
         t.bell->ring(1);
         Zel::Ptr<Bell> fresh = new Bell;
         t.reactor->notifierIs(fresh);
         // The reactor's link does not keep its notifier alive. Without this assignment the new
         // bell would be destroyed at the end of the lambda and the reactor would be left with
         // none.
         t.bell = fresh;
       },
       1, Zel::kAttributeEverything},
  };
  for (auto const& row : cases) {
    SCOPED_TRACE(row.name);
    // One reactor serves all the rows, so its count and its list are cleared before each one. The
    // queue needs no clearing, because every row ends by running it and checking that it is empty.
    reactor->pending = 0;
    reactor->handled.clear();
    activity->deferIs(true);
    row.writes(*this);
    EXPECT_EQ(reactor->immediate, 0);
    EXPECT_EQ(reactor->pending, row.pending);
    EXPECT_TRUE(reactor->handled.empty());
    EXPECT_TRUE(activity->pending());
    // Turning deferral off does not run the queue. The work stays until doRunPending, which
    // delivers it once however many changes it stands for: two rings give pending 2 but a single
    // entry in handled.
    activity->deferIs(false);
    activity->doRunPending();
    EXPECT_THAT(reactor->handled, ElementsAre(row.attribute));
    EXPECT_FALSE(activity->pending());
  }
}

TEST_F(ActivityTest, WorkQueuedWhileRunningRunsInTheSameCall) {
  activity->deferIs(true);
  bell->ring(1);
  reactor->then = [this] { bell->knock(); };  // still deferring: queued again
  activity->doRunPending();
  // The knock arrives while the handler for the ring is running and its attribute has already been
  // taken. It therefore counts as new work with its own id and is not merged into
  // kAttributeSeveral.
  EXPECT_THAT(reactor->handled, ElementsAre(Bell::kRingId, Bell::kKnockId));
}

// A reactor that throws hears its own exception, deferred as immediate,
// and the failure reaches neither the writer nor doRunPending's caller.
TEST_F(ActivityTest, AThrowingReactorGetsItsExceptionOnBothPathsAndTheQueueGoesOn) {
  Zel::Ptr<Reactor> const other = new Reactor;
  other->zelFwkActivityIs(activity);
  other->notifierIs(bell);
  other->hasNotificationActiveIs(true);
  reactor->throws = true;
  for (bool const defer : {false, true}) {
    SCOPED_TRACE(defer ? "deferred" : "immediate");
    reactor->exceptions.clear();
    other->handled.clear();
    other->immediate = 0;
    activity->deferIs(defer);
    EXPECT_NO_THROW(bell->knock());
    activity->deferIs(false);
    // In the immediate round the queue is empty and this does nothing. In the deferred round it is
    // where the reactor throws, and the call has to go on to the other reactor's work.
    EXPECT_NO_THROW(activity->doRunPending());
    EXPECT_THAT(reactor->exceptions, ElementsAre(Bell::kKnockId));
    // The other reactor must hear the knock once in either round: through immediate in the first
    // and through handled in the second. Adding both also catches a change that is handled twice.
    EXPECT_EQ(other->immediate + static_cast<int>(other->handled.size()), 1);
    EXPECT_FALSE(activity->pending());
  }
}

// Work still queued takes a later change even once the activity stopped
// deferring: reacting at once would overwrite what the reactor keeps for
// the queued work (a lost change, another handled twice).
TEST_F(ActivityTest, AChangeForAReactorWithQueuedWorkJoinsThatWork) {
  activity->deferIs(true);
  bell->ring(1);
  activity->deferIs(false);
  bell->knock();
  EXPECT_EQ(reactor->immediate, 0);
  EXPECT_EQ(reactor->pending, 2U);
  activity->doRunPending();
  EXPECT_THAT(reactor->handled, ElementsAre(Zel::kAttributeSeveral));
  bell->ring(2);  // nothing queued now: at once
  EXPECT_EQ(reactor->immediate, 1);
}

TEST_F(ActivityTest, ReactorDestroyedWhileQueuedIsNotRun) {
  activity->deferIs(true);
  bell->ring(1);
  reactor = nullptr;
  // Destroying the reactor takes its entry off the queue, so the activity reports nothing pending.
  // doRunPending is still called, to show that no stale entry is reached.
  EXPECT_FALSE(activity->pending());
  activity->doRunPending();
}

// ---------------------------------------------------------------------------
// Trace.

Zel::TraceHandle const platformTrace("PlatformTest", false);

class TraceTest : public ::testing::Test {
 protected:
  static std::vector<int> levelsOn(char const* facility) {
    // Asks through a new handle each time. The levels belong to the facility's name, so a handle
    // made after the switch sees the same setting as one made before it.
    Zel::TraceHandle const handle(facility, false);
    std::vector<int> on;
    for (int level = 0; level < 32; ++level) {
      if (handle.enabled(level)) on.push_back(level);
    }
    return on;
  }
  TableTestSupport::TraceCapture capture{"PlatformTest", "IntfVlanId", "IntfVlanIdSet"};
};

TEST_F(TraceTest, TraceLevelIsSwitchesOneLevelOfOneFacility) {
  Zel::traceLevelIs("PlatformTest", 3, true);
  EXPECT_THAT(levelsOn("PlatformTest"), ElementsAre(3));
  EXPECT_THAT(levelsOn("IntfVlanId"), IsEmpty());
  Zel::traceLevelIs("PlatformTest", 3, false);
  EXPECT_THAT(levelsOn("PlatformTest"), IsEmpty());
  // Levels run from 0 to 31, one for each bit of a 32-bit mask, so 32 is the first one that is
  // refused.
  EXPECT_THROW(Zel::traceLevelIs("PlatformTest", 32, true), Zel::RangeException);
}

TEST_F(TraceTest, TraceTextSwitchesTheLevelsItNames) {
  // Parts are separated by semicolons; in each, the levels follow the slash, separated by commas,
  // and a star stands for all 32.
  Zel::traceSpecIs("IntfVlanId/1,8;IntfVlanIdSet/*");
  EXPECT_THAT(levelsOn("IntfVlanId"), ElementsAre(1, 8));
  EXPECT_EQ(levelsOn("IntfVlanIdSet").size(), 32U);
}

TEST_F(TraceTest, MalformedTraceTextRaisesAndSwitchesNothing) {
  for (char const* text : {"IntfVlanId/1,x", "IntfVlanId/", "IntfVlanId/1,,8", "/3",
                           "IntfVlanId/32", "IntfVlanId/-1", "IntfVlanIdSet/*;IntfVlanId/1;x/9z"}) {
    // The last text puts two well-formed parts before a bad one. Neither facility may be switched
    // on by it, so the whole text has to be read before any level is changed.
    EXPECT_THROW(Zel::traceSpecIs(text), Zel::RangeException) << text;
    EXPECT_THAT(levelsOn("IntfVlanId"), IsEmpty()) << text;
    EXPECT_THAT(levelsOn("IntfVlanIdSet"), IsEmpty()) << text;
  }
}

// The parsed form names each facility once per part, a bare one with every level.
TEST_F(TraceTest, ParsedSettingSwitchesNothing) {
  auto const parsed = Zel::parseTraceSpec("IntfVlanId/1,8;;IntfVlanIdSet");
  ASSERT_EQ(parsed.size(), 2U);
  EXPECT_EQ(parsed[0].facility, "IntfVlanId");
  // Levels 1 and 8 set bits 1 and 8, which is 2 + 256 = 258. The empty part between the two
  // semicolons adds no entry, and the bare facility name gets all 32 bits.
  EXPECT_EQ(parsed[0].levels, (Zel::U32(1) << 1) | (Zel::U32(1) << 8));
  EXPECT_EQ(parsed[1].facility, "IntfVlanIdSet");
  EXPECT_EQ(parsed[1].levels, ~Zel::U32(0));
  EXPECT_THAT(levelsOn("IntfVlanId"), IsEmpty());
  EXPECT_THROW(Zel::parseTraceSpec("IntfVlanId/1,"), Zel::RangeException);
}

// Notes the line of the trace point it expands to; one expansion, one line.
#define TRACE_NOTING_LINE(noted, ...) \
  do {                                \
    noted = __LINE__;                 \
    ZEL_TRACE(__VA_ARGS__);           \
  } while (0)

int traceHelperLine = 0;
// The function's name is part of what the test expects in the trace line, so renaming it breaks
// the test. A bool is written as a number by default, which is why the expected text ends in 1.
void traceFromHelper(int value) {
  TRACE_NOTING_LINE(traceHelperLine, platformTrace, 3, "PlatformUnit",
                    "value( " << value << " ) " << true);
}

TEST_F(TraceTest, WriterReceivesEveryFieldOfTheLine) {
  Zel::traceLevelIs("PlatformTest", 3, true);
  traceFromHelper(42);
  ASSERT_NE(traceHelperLine, 0);
  ASSERT_EQ(capture.lines.size(), 1U);
  Zel::TraceLine const& line = capture.lines[0];
  EXPECT_EQ(line.facility, "PlatformTest");
  EXPECT_EQ(line.context, "<unknown>");
  EXPECT_EQ(line.level, 3);
  EXPECT_EQ(line.unit, "PlatformUnit");
  EXPECT_EQ(line.line, traceHelperLine);
  EXPECT_EQ(line.function, "traceFromHelper");
  EXPECT_EQ(line.text, "value( 42 ) 1");
}

TEST_F(TraceTest, ExpressionIsBuiltOnlyWhenItsLevelIsOnOrCoverageRuns) {
  int built = 0;
  // Counts how often the traced expression is evaluated, which is what the test is about: a
  // switched-off trace point must not pay for building its text or have its side effects.
  auto text = [&built] { return ++built; };
  Zel::traceLevelIs("PlatformTest", 4, true);  // a neighbour level does not count
  ZEL_TRACE(platformTrace, 3, "PlatformUnit", text());
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(capture.lines.empty());

  std::ostringstream coverage;
  Zel::coverageStreamIs(&coverage);
  ZEL_TRACE(platformTrace, 3, "PlatformUnit", text());
  // The stream is local to the test while the setting is global, so it is withdrawn as soon as the
  // one trace point has run. Later trace points then have no stream to write to.
  Zel::coverageStreamIs(nullptr);
  EXPECT_EQ(built, 1);
  EXPECT_THAT(coverage.str(), ::testing::HasSubstr(": 1"));
  EXPECT_TRUE(capture.lines.empty()) << "coverage alone writes no trace line";

  Zel::traceLevelIs("PlatformTest", 3, true);
  ZEL_TRACE(platformTrace, 3, "PlatformUnit", text());
  EXPECT_EQ(built, 2);
  EXPECT_EQ(capture.lines.size(), 1U);
}

// ---------------------------------------------------------------------------
// Value types and interface ids.

std::string rangeError(std::function<void()> const& f) {
  try {
    f();
  } catch (Zel::RangeException const& e) {
    // Only RangeException is turned into text. An exception of another type leaves the function
    // and fails the test, so a wrong kind cannot pass for a wrong message.
    return e.what();
  }
  return "no error";
}

TEST(ValueTypeTest, VlanIdAcceptsOneTo4094) {
  char const* const bad = "VlanId::value < 1 or > 4094 not allowed";
  // 65537 is 65536 + 1. Cut to 16 bits it would become 1, a valid VLAN, so this value shows that
  // the range is checked before the number is narrowed.
  for (std::uint64_t v : {std::uint64_t(0), std::uint64_t(4095), std::uint64_t(65537)}) {
    EXPECT_EQ(rangeError([v] { (void)VlanId(v); }), bad) << v;
  }
  EXPECT_EQ(VlanId(1).value(), 1);
  EXPECT_EQ(VlanId(4094).value(), 4094);
  EXPECT_EQ(VlanId().value(), 1);
}

TEST(ValueTypeTest, VlanIdOrNoneIsNoneOrAVlan) {
  EXPECT_TRUE(Bridging::VlanIdOrNone(0).isNone());
  EXPECT_EQ(Bridging::VlanIdOrNone(4094).value(), VlanId(4094));
  // 65536 cut to 16 bits would be 0 and read as none, so it has to be refused at full width. 4095
  // is the first value above the range.
  for (std::uint64_t v : {std::uint64_t(4095), std::uint64_t(65536)}) {
    EXPECT_EQ(rangeError([v] { (void)Bridging::VlanIdOrNone(v); }),
              "VlanIdOrNone::value > 4094 not allowed")
        << v;
  }
  // Asking none for its VLAN raises the error text of VlanId, not that of VlanIdOrNone, since 0 is
  // no valid VlanId.
  EXPECT_EQ(rangeError([] { (void)Bridging::VlanIdOrNone().value(); }),
            "VlanId::value < 1 or > 4094 not allowed");
}

TEST(IntfIdTest, KindFollowsTheName) {
  using Norv::IntfKind;
  struct Case {
    char const* name;
    IntfKind kind;
    std::uint32_t vlan;
  };
  Case const cases[] = {
      {"Ethernet3", IntfKind::ethernet, 0},
      {"Ethernet1/2", IntfKind::ethernet, 0},
      {"Ethernet1/2/3", IntfKind::ethernet, 0},
      {"Ethernet", IntfKind::other, 0},
      {"Ethernet/1", IntfKind::other, 0},
      {"Ethernet1a", IntfKind::other, 0},
      {"Ethernet0", IntfKind::ethernet, 0},
      {"Ethernet10/20", IntfKind::ethernet, 0},
      {"Ethernet01", IntfKind::other, 0},
      {"Ethernet1/02", IntfKind::other, 0},
      {"Ethernet1//2", IntfKind::other, 0},
      {"Ethernet1/", IntfKind::other, 0},
      {"Port-Channel07", IntfKind::other, 0},
      {"Port-Channel0", IntfKind::portChannel, 0},
      {"Internal05", IntfKind::other, 0},
      {"Internal0", IntfKind::internal, 0},
      {"Port-Channel7", IntfKind::portChannel, 0},
      {"Port-Channel", IntfKind::other, 0},
      {"Port-Channel1/1", IntfKind::other, 0},
      {"Vlan1", IntfKind::vlan, 1},
      {"Vlan4094", IntfKind::vlan, 4094},
      // One spelling per kind: a leading zero, or a VLAN outside 1..4094,
      // makes an ordinary name.
      {"Vlan4095", IntfKind::other, 0},
      {"Vlan0", IntfKind::other, 0},
      {"Vlan010", IntfKind::other, 0},
      {"Vlan0010", IntfKind::other, 0},
      {"Vlan01", IntfKind::other, 0},
      {"Vlan99999999999", IntfKind::other, 0},
      {"Vlan+10", IntfKind::other, 0},
      {"Vlan 10", IntfKind::other, 0},
      {"Vlan", IntfKind::other, 0},
      {"Vlan10a", IntfKind::other, 0},
      {"vlan10", IntfKind::other, 0},
      {"Internal5", IntfKind::internal, 0},
      {"Internal", IntfKind::other, 0},
      {"Loopback0", IntfKind::other, 0},
      {"", IntfKind::none, 0},
  };
  for (Case const& row : cases) {
    Norv::IntfId const id(row.name);
    SCOPED_TRACE(row.name);
    // An id counts as false only when its name is empty. A name of no known form, such as
    // Loopback0, is still a proper id, of kind other.
    EXPECT_EQ(static_cast<bool>(id), row.kind != IntfKind::none);
    EXPECT_EQ(Norv::EthIntfId::isEthIntfId(id), row.kind == IntfKind::ethernet);
    EXPECT_EQ(Norv::PortChannelIntfId::isPortChannelIntfId(id), row.kind == IntfKind::portChannel);
    EXPECT_EQ(Norv::VlanIntfId::isVlanIntfId(id), row.kind == IntfKind::vlan);
    EXPECT_EQ(Norv::InternalIntfId::isInternalIntfId(id), row.kind == IntfKind::internal);
    // vlanId() is asked only of ids whose kind is vlan, and must return the number in the name:
    // 4094 for Vlan4094.
    if (row.kind == IntfKind::vlan) {
      EXPECT_EQ(Norv::VlanIntfId::vlanId(id), row.vlan);
    }
    // The kind travels with the id: a name found again, a copy, a move and
    // an assignment each carry it, and name and hash still reach the record.
    Norv::IntfId const again(row.name);
    Norv::IntfId copy = again;
    // copy is used again at the end of the round on purpose: an id that was moved from must be
    // empty and of kind none, while the target carries name, kind and hash.
    Norv::IntfId moved = std::move(copy);
    Norv::IntfId assigned;
    assigned = moved;
    Norv::IntfId const* const others[] = {&again, &moved, &assigned};
    for (Norv::IntfId const* other : others) {
      EXPECT_EQ(*other, id);
      EXPECT_EQ(other->kind(), row.kind);
      EXPECT_EQ(other->name().str(), row.name);
      EXPECT_EQ(other->hash(), id.hash());
    }
    EXPECT_FALSE(copy);
    EXPECT_EQ(copy.kind(), IntfKind::none);
  }
  EXPECT_FALSE(Norv::IntfId());
  EXPECT_EQ(Norv::IntfId(), Norv::IntfId(""));
}

TEST(IntfIdTest, VlanInterfaceNameGivesBackItsVlan) {
  for (int v : {1, 10, 4094}) {
    Norv::IntfId const id(Zel::format("Vlan%d", v));
    EXPECT_TRUE(Norv::VlanIntfId::isVlanIntfId(id)) << v;
    EXPECT_EQ(Norv::VlanIntfId::vlanId(id), static_cast<std::uint32_t>(v));
    EXPECT_EQ(id, Norv::IntfId(std::string("Vlan") + std::to_string(v)));
  }
  EXPECT_NE(Norv::IntfId("Ethernet1"), Norv::IntfId("Ethernet2"));
}

TEST(IntfIdTest, NamesOrderAsTheirBytes) {
  // Short and long names, sixteen-byte prefixes alike and not, bytes above
  // 0x7f, and NUL bytes, which a short name's padding must not equal.
  std::string const names[] = {"",
                               "A",
                               "Ethernet",
                               "Ethernet1",
                               "Ethernet10",
                               "Ethernet1/1",
                               "Ethernet2",
                               "Ethernet12345678",
                               "Ethernet12345679",
                               "Ethernet1234567",
                               "Ethernet12345678/1",
                               "Ethernet12345678/2",
                               "Ethernet12345678/10",
                               "Vlan10",
                               "Vlan9",
                               "\x7f",
                               "\xc3\xa9t\xc3\xa9",
                               "\xff\xff",
                               "Port-Channel7",
                               std::string("ab\0", 3),
                               std::string("ab\0\0", 4),
                               "ab",
                               std::string("Ethernet1234567\0", 16),
                               std::string("Ethernet1234567\0\0x", 18)};
  for (std::string const& a : names) {
    for (std::string const& b : names) {
      // std::string compares bytes as unsigned values, and that is the required order: Vlan10
      // comes before Vlan9, and names starting with 0xff come last. All 576 pairs are tried, among
      // them each name with itself, which must give false.
      EXPECT_EQ(Norv::IntfId(a) < Norv::IntfId(b), a < b) << testing::PrintToString(a) << " < "
                                                           << testing::PrintToString(b);
    }
  }
}

// ---------------------------------------------------------------------------
// Input writers: one notification per real change, none for an equal write.

class InputLog {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// The using-declarations matter because overriding one overload hides the base class's other
// functions of that name. They bring those back into view beside the overrides.
class ConfigWatch : public Bridging::Config::NotifieeConst {
 public:
  using Bridging::Config::NotifieeConst::onSviMapping;
  using Bridging::Config::NotifieeConst::onSwitchIntfConfig;
  using Bridging::Config::NotifieeConst::onVlanConfig;
  explicit ConfigWatch(InputLog* log) : log_(log) {}
  void onVlanConfig(VlanId v) override { say("vlanConfig", v); }
  void onSwitchIntfConfig(Norv::IntfId i) override {
    log_->lines.push_back("switchIntfConfig " + i.name().str());
  }
  void onSviMapping(VlanId v) override { say("sviMapping", v); }

 private:
  void say(char const* what, VlanId v) {
    log_->lines.push_back(std::string(what) + " " + std::to_string(v.value()));
  }
  InputLog* log_;
};
class VlanConfigWatch : public Bridging::VlanConfig::NotifieeConst {
 public:
  explicit VlanConfigWatch(InputLog* log) : log_(log) {}
  // Type and primary VLAN share this callback, so the log cannot tell which of them changed. The
  // test relies on the number of lines for that.
  void onVlanTypeAndPrimaryVlan() override { log_->lines.push_back("vlanTypeAndPrimaryVlan"); }
  InputLog* log_;
};
class SwitchIntfWatch : public Bridging::SwitchIntfConfig::NotifieeConst {
 public:
  explicit SwitchIntfWatch(InputLog* log) : log_(log) {}
  void onSwitchportModeAndNativeVlan() override {
    log_->lines.push_back("switchportModeAndNativeVlan");
  }
  InputLog* log_;
};
class SviMappingWatch : public Bridging::SviMappingState::NotifieeConst {
 public:
  using Bridging::SviMappingState::NotifieeConst::onSecondaryVlan;
  explicit SviMappingWatch(InputLog* log) : log_(log) {}
  void onDefaultSviMapping() override { log_->lines.push_back("defaultSviMapping"); }
  void onSecondaryVlan(VlanId v) override {
    log_->lines.push_back("secondaryVlan " + std::to_string(v.value()));
  }
  InputLog* log_;
};
class LibStateWatch : public PrivateVlanLib::LibState::NotifieeConst {
 public:
  using PrivateVlanLib::LibState::NotifieeConst::onPrimaryVlan;
  explicit LibStateWatch(InputLog* log) : log_(log) {}
  void onPrimaryVlan(VlanId v) override {
    log_->lines.push_back("primaryVlan " + std::to_string(v.value()));
  }
  InputLog* log_;
};
class PrimaryVlanWatch : public PrivateVlanLib::PrimaryVlanState::NotifieeConst {
 public:
  using PrivateVlanLib::PrimaryVlanState::NotifieeConst::onSecondaryVlan;
  explicit PrimaryVlanWatch(InputLog* log) : log_(log) {}
  void onSecondaryVlan(VlanId v) override {
    log_->lines.push_back("pvlanSecondary " + std::to_string(v.value()));
  }
  InputLog* log_;
};

// The inputs with a watcher on each entity, as the library's reactors watch them.
struct Inputs {
  Inputs() {
    watch<ConfigWatch>(config);
    watch<LibStateWatch>(libState);
  }
  template <class W, class N>
  void watch(Zel::Ptr<N> const& notifier) {
    Zel::Ptr<W> w = new W(&log);
    w->notifierIs(notifier);
    w->hasNotificationActiveIs(true);
    // A notifier does not keep its notifiees alive, so without this list the watcher would be
    // destroyed when watch() returns and nothing would be logged.
    watchers.push_back(w);
  }
  Zel::Ptr<Bridging::VlanConfig> vlan10() {
    // Creating the entry already notifies the config watcher, so the log holds one line when this
    // returns. Rows that are about the entry's own attributes clear the log first.
    auto v = config->vlanConfigIs(VlanId(10));
    watch<VlanConfigWatch>(v);
    return v;
  }
  Zel::Ptr<Bridging::SwitchIntfConfig> eth1() {
    auto s = config->switchIntfConfigIs(Norv::IntfId("Ethernet1"));
    watch<SwitchIntfWatch>(s);
    return s;
  }
  Zel::Ptr<Bridging::SviMappingState> svi10() {
    auto s = config->sviMappingIs(VlanId(10));
    watch<SviMappingWatch>(s);
    return s;
  }
  Zel::Ptr<PrivateVlanLib::PrimaryVlanState> primary10() {
    auto p = libState->primaryVlanIs(VlanId(10));
    watch<PrimaryVlanWatch>(p);
    return p;
  }

  // The watchers hold the address of this log. As the first member it is destroyed last, and
  // watchers, the last member, is destroyed first, so tearing down the inputs writes no line to a
  // log that is gone.
  InputLog log;
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> libState = PrivateVlanLib::libStateFactory("pvlan");
  std::vector<Zel::Ptr<Zel::PtrInterface::NotifieeConst>> watchers;
};

TEST(InputWriterTest, NotifiesOncePerRealChangeAndNeverForAnEqualWrite) {
  using Lines = std::vector<std::string>;
  struct Case {
    char const* name;
    std::function<void(Inputs&)> write;
    Lines expected;
  };
  auto const eth1 = Norv::IntfId("Ethernet1");
  std::vector<Case> const cases = {
      {"new vlan config",
       [](Inputs& in) { in.config->vlanConfigIs(VlanId(10)); },
       {"vlanConfig 10"}},
      {"present vlan config",
       [](Inputs& in) {
         in.config->vlanConfigIs(VlanId(10));
         in.config->vlanConfigIs(VlanId(10));
       },
       {"vlanConfig 10"}},
      {"vlan config removed twice",
       [](Inputs& in) {
         in.config->vlanConfigIs(VlanId(10));
         // A removal is announced through the same callback and with the same key as a creation,
         // hence two equal lines. The second removal finds nothing and stays silent.
         in.config->vlanConfigDel(VlanId(10));
         in.config->vlanConfigDel(VlanId(10));
       },
       {"vlanConfig 10", "vlanConfig 10"}},
      {"switch interface created, found, removed, absent",
       [eth1](Inputs& in) {
         in.config->switchIntfConfigIs(eth1);
         in.config->switchIntfConfigIs(eth1);
         in.config->switchIntfConfigDel(eth1);
         in.config->switchIntfConfigDel(eth1);
       },
       {"switchIntfConfig Ethernet1", "switchIntfConfig Ethernet1"}},
      {"svi mapping created, found, removed, absent",
       [](Inputs& in) {
         in.config->sviMappingIs(VlanId(10));
         in.config->sviMappingIs(VlanId(10));
         in.config->sviMappingDel(VlanId(10));
         in.config->sviMappingDel(VlanId(10));
       },
       {"sviMapping 10", "sviMapping 10"}},
      {"vlan type and primary",
       [](Inputs& in) {
         auto v = in.vlan10();
         in.log.lines.clear();
         // The first two writes repeat what a new entry already holds, type normal and primary
         // none, and must not notify. Of the six writes only the first 2 and the first 20 change
         // anything, which gives two lines.
         v->vlanTypeIs(Bridging::normal());
         v->primaryVlanIs(Bridging::VlanIdOrNone::none());
         v->vlanTypeIs(Bridging::VlanType(2));
         v->vlanTypeIs(Bridging::VlanType(2));
         v->primaryVlanIs(Bridging::VlanIdOrNone(20));
         v->primaryVlanIs(Bridging::VlanIdOrNone(20));
       },
       {"vlanTypeAndPrimaryVlan", "vlanTypeAndPrimaryVlan"}},
      {"switchport mode and native vlan",
       [](Inputs& in) {
         auto s = in.eth1();
         in.log.lines.clear();
         s->switchportModeIs(Bridging::SwitchportMode(0));
         s->nativeVlanIs(VlanId(1));
         s->switchportModeIs(Bridging::kRoutedPortMode);
         s->switchportModeIs(Bridging::kRoutedPortMode);
         s->nativeVlanIs(VlanId(100));
         s->nativeVlanIs(VlanId(100));
       },
       {"switchportModeAndNativeVlan", "switchportModeAndNativeVlan"}},
      {"default svi mapping",
       [](Inputs& in) {
         auto s = in.svi10();
         in.log.lines.clear();
         // A new mapping already has this flag set, so writing true is an equal write. Only the
         // first false is a change.
         s->defaultSviMappingIs(true);
         s->defaultSviMappingIs(false);
         s->defaultSviMappingIs(false);
       },
       {"defaultSviMapping"}},
      {"svi secondary vlan",
       [](Inputs& in) {
         auto s = in.svi10();
         in.log.lines.clear();
         s->secondaryVlanIs(VlanId(20), true);
         s->secondaryVlanIs(VlanId(20), true);
         // Setting false keeps the VLAN listed, with another value. The removal after it is
         // therefore a change of its own, and the five writes give three lines: added, changed and
         // removed.
         s->secondaryVlanIs(VlanId(20), false);
         s->secondaryVlanDel(VlanId(20));
         s->secondaryVlanDel(VlanId(20));
       },
       {"secondaryVlan 20", "secondaryVlan 20", "secondaryVlan 20"}},
      {"primary vlan created, found, removed, absent",
       [](Inputs& in) {
         in.libState->primaryVlanIs(VlanId(10));
         in.libState->primaryVlanIs(VlanId(10));
         in.libState->primaryVlanDel(VlanId(10));
         in.libState->primaryVlanDel(VlanId(10));
       },
       {"primaryVlan 10", "primaryVlan 10"}},
      {"private vlan secondary",
       [](Inputs& in) {
         auto p = in.primary10();
         in.log.lines.clear();
         p->secondaryVlanIs(VlanId(20), 1);
         p->secondaryVlanIs(VlanId(20), 1);
         p->secondaryVlanIs(VlanId(20), 2);
         p->secondaryVlanDel(VlanId(20));
         p->secondaryVlanDel(VlanId(20));
       },
       {"pvlanSecondary 20", "pvlanSecondary 20", "pvlanSecondary 20"}},
  };
  for (Case const& row : cases) {
    // New inputs for every row, so that no entry or log line carries over and each row starts with
    // the two top-level watchers alone.
    Inputs in;
    row.write(in);
    EXPECT_EQ(in.log.take(), row.expected) << row.name;
  }
}

// A removed secondary's entry is reused when one is listed again, but never
// while an iterator still stands on it.
TEST(InputWriterTest, SecondaryListedAgainHasItsNewValueAndIteratorsKeepTheirs) {
  Inputs in;
  auto const mapping = in.svi10();
  auto const primary = in.primary10();
  mapping->secondaryVlanIs(VlanId(20), true);
  primary->secondaryVlanIs(VlanId(20), 3);
  // These iterators stay on VLAN 20 while it is removed and another VLAN is listed. Were the entry
  // reused for VLAN 21 now, they would read false and 4 in place of true and 3.
  auto const mappingAt = mapping->secondaryVlanIteratorConst();
  auto const primaryAt = primary->secondaryVlanIteratorConst();
  mapping->secondaryVlanDel(VlanId(20));
  primary->secondaryVlanDel(VlanId(20));
  mapping->secondaryVlanIs(VlanId(21), false);
  primary->secondaryVlanIs(VlanId(21), 4);
  EXPECT_TRUE(mappingAt->value);
  EXPECT_EQ(primaryAt->value, 3U);
  EXPECT_EQ(mappingAt.key(), VlanId(20));

  mapping->secondaryVlanDel(VlanId(21));
  primary->secondaryVlanDel(VlanId(21));
  in.log.lines.clear();
  mapping->secondaryVlanIs(VlanId(22), true);
  primary->secondaryVlanIs(VlanId(22), 5);
  // No iterator stands on VLAN 21 when it is removed, so its entry may serve VLAN 22. The reads
  // check that neither the old key nor the old value shows through.
  EXPECT_TRUE(mapping->secondaryVlan(VlanId(22)));
  EXPECT_FALSE(mapping->secondaryVlan(VlanId(21)));
  EXPECT_EQ(primary->secondaryVlan(VlanId(22)), 5U);
  EXPECT_EQ(primary->secondaryVlan(VlanId(21)), 0U);
  EXPECT_EQ(mapping->secondaryVlans(), 1U);
  EXPECT_EQ(primary->secondaryVlans(), 1U);
  EXPECT_EQ(in.log.take(), (std::vector<std::string>{"secondaryVlan 22", "pvlanSecondary 22"}));
}

// A primary's secondaries are read through a short scan while they are few
// and through the keyed collection beyond: every read agrees with a plain
// map through growth past the scan, removals from the middle, and the way
// back, in both inputs that list secondaries.
TEST(InputWriterTest, SecondariesReadBackThroughGrowthAndShrinking) {
  Inputs in;
  auto const mapping = in.svi10();
  auto const primary = in.primary10();
  std::map<unsigned, unsigned> model;
  auto write = [&](unsigned v, unsigned value) {
    // One number feeds both inputs: the mapping takes whether it is odd, the other the number
    // itself. VLAN 21 written with 24 therefore reads false in one and 24 in the other.
    mapping->secondaryVlanIs(VlanId(v), value % 2 == 1);
    primary->secondaryVlanIs(VlanId(v), value);
    model[v] = value;
  };
  auto remove = [&](unsigned v) {
    mapping->secondaryVlanDel(VlanId(v));
    primary->secondaryVlanDel(VlanId(v));
    model.erase(v);
  };
  auto agree = [&](std::string const& step) {
    // Covers every VLAN the steps use and also those not listed at the moment. Written values are
    // v + round and so at least 2, which means that 0 can only stand for an absent VLAN.
    for (unsigned v = 1; v <= 40; ++v) {
      auto const it = model.find(v);
      unsigned const want = it == model.end() ? 0U : it->second;
      EXPECT_EQ(primary->secondaryVlan(VlanId(v)), want) << step << ", VLAN " << v;
      EXPECT_EQ(mapping->secondaryVlan(VlanId(v)), want % 2 == 1) << step << ", VLAN " << v;
    }
    EXPECT_EQ(primary->secondaryVlans(), model.size()) << step;
    EXPECT_EQ(mapping->secondaryVlans(), model.size()) << step;
  };
  struct Step {
    char const* name;
    std::vector<unsigned> writes;   // VLAN v written with value v + round
    std::vector<unsigned> removes;
  };
  std::vector<Step> const steps = {
      {"a few", {20, 21, 22, 23}, {}},
      {"one from the middle", {}, {21}},
      {"up to the scan's size", {21, 24, 25, 26, 27}, {}},
      {"past it", {28, 29, 30, 31, 32, 33}, {}},
      {"down, still past it", {}, {20, 33, 25}},
      {"back within it", {}, {26, 27, 28, 29}},
      {"rewritten within it", {22, 23, 24}, {}},
      {"past it again and empty", {1, 2, 3, 4, 5, 6, 7}, {}},
      {"all gone", {}, {1, 2, 3, 4, 5, 6, 7, 21, 22, 23, 24, 30, 31, 32}},
      {"new after all gone", {40, 39}, {}},
  };
  // After the ten steps the number of listed VLANs is 4, 3, 8, 14, 11, 7, 7, 14, 0 and 2. The
  // round is part of each written value, so the step that rewrites VLANs 22 to 24 gives them
  // different values.
  unsigned round = 0;
  for (Step const& step : steps) {
    ++round;
    for (unsigned v : step.writes) write(v, v + round);
    for (unsigned v : step.removes) remove(v);
    agree(step.name);
  }
}

TEST(InputWriterTest, NewEntriesStartWithTheirDefaults) {
  Inputs in;
  auto v = in.config->vlanConfigIs(VlanId(10));
  EXPECT_EQ(v->vlanType(), Bridging::normal());
  EXPECT_TRUE(v->primaryVlan().isNone());
  auto s = in.config->switchIntfConfigIs(Norv::IntfId("Ethernet1"));
  EXPECT_EQ(s->switchportMode(), Bridging::SwitchportMode(0));
  EXPECT_EQ(s->nativeVlan(), VlanId(1));
  EXPECT_TRUE(in.config->sviMappingIs(VlanId(10))->defaultSviMapping());
  // Looking up an entry that does not exist gives null and creates nothing, unlike the calls
  // ending in Is, which make the entry when it is absent.
  EXPECT_FALSE(in.config->sviMapping(VlanId(11)));
  EXPECT_FALSE(in.libState->primaryVlan(VlanId(11)));
  EXPECT_EQ(in.libState->primaryVlanIs(VlanId(10))->secondaryVlan(VlanId(20)), 0U);
}

// ---------------------------------------------------------------------------
// Text forms of references.

Zel::Ptr<Zel::PtrInterface> readRef(Zel::String8 const& text, std::string* rest = nullptr) {
  // The reader moves the iterator past what it consumed. What is left is copied into rest, so a
  // test can check that the reading stopped right after the reference. If the reader raises, rest
  // keeps its old content.
  auto it = text.begin();
  Zel::Ptr<Zel::PtrInterface> out = Zel::sequenceToValueOfPtr(it, text.end());
  if (rest) *rest = std::string(it, text.end());
  return out;
}

TEST(RefTextTest, PrintedReferenceReadsBackAsTheSameObject) {
  auto table = IntfVlanId::tableFactory("intfVlanId");
  auto set = table->intfIdToVlanIdSet(Norv::IntfId("Vlan10"));
  Zel::String8 const tableText = Zel::valueToStrepOfRawPtr(table.ptr(), "IntfVlanId::Table");
  Zel::String8 const setText = Zel::valueToStrepOfRawPtr(
      static_cast<Zel::PtrInterface const*>(set.ptr()), "IntfVlanId::SviVlanSet");
  EXPECT_THAT(tableText.str(), ::testing::HasSubstr("intfVlanId"));

  std::string rest;
  // Both sides are compared as pointers to the common base, because the address of a base part may
  // differ from the address of the object as a whole.
  EXPECT_EQ(readRef(tableText, &rest).ptr(), static_cast<Zel::PtrInterface*>(table.ptr()));
  EXPECT_EQ(rest, "");
  EXPECT_EQ(readRef(setText.str() + " tail", &rest).ptr(),
            static_cast<Zel::PtrInterface*>(set.ptr()));
  EXPECT_EQ(rest, " tail");
  // Printing again names the object with the same serial.
  EXPECT_EQ(Zel::valueToStrepOfRawPtr(table.ptr(), "IntfVlanId::Table"), tableText);
}

TEST(RefTextTest, NullReadsAsNull) {
  EXPECT_EQ(Zel::valueToStrepOfRawPtr(static_cast<Zel::PtrInterface const*>(nullptr), "T"), "null");
  std::string rest;
  EXPECT_FALSE(readRef("null,x", &rest));
  // null is read as a word that ends at the comma, so a reference can stand inside a longer text.
  EXPECT_EQ(rest, ",x");
}

TEST(RefTextTest, DeadOrUnknownObjectIsAConversionErrorAndJunkARangeError) {
  Zel::Ptr<Counted> object = new Counted;
  Zel::String8 const text = Zel::valueToStrepOfRawPtr(object.ptr(), "Counted");
  EXPECT_TRUE(readRef(text));
  object = nullptr;
  // A well-formed text whose object is gone raises ConversionException, while text that is no
  // reference at all raises RangeException. The junk list below covers the second kind: missing or
  // unreadable serials, empty or unclosed names, bad escapes and blanks.
  EXPECT_THROW(readRef(text), Zel::ConversionException);
  Zel::Ptr<Counted> next = new Counted;  // may reuse the address, never the serial
  EXPECT_THROW(readRef(text), Zel::ConversionException);
  for (char const* junk : {"", "Counted", "Counted#", "Counted#x", "#5", "Counted(x#5", "Counted()",
                           "Counted(a b)#5", "Counted%2#5", "Counted%zz#5", "Count ed#5"}) {
    EXPECT_THROW(readRef(junk), Zel::RangeException) << junk;
  }
}

// Any name, blanks, parentheses, '#' and control bytes included, prints as
// one word and reads back as its own table; a text whose type or name is not
// the object's is refused.
TEST(RefTextTest, EveryNameRoundTripsAndTheReaderChecksTypeAndName) {
  // One name in the list below is x)#1 (, which printed as it stands would look like a reference
  // to a table called x. A table of that name exists throughout, and each round checks that its
  // own text still leads to it.
  auto decoy = IntfVlanId::tableFactory("x");
  Zel::String8 const decoyText = Zel::valueToStrepOfRawPtr(decoy.ptr(), "IntfVlanId::Table");
  for (std::string const name : {"intfVlanId", "my table", "x)#1 (", "x", "", "(", ")", "#", "%41",
                                 "tab\tand\nnewline", "null", "\x1b[2J", "Ethernet1/2:3"}) {
    SCOPED_TRACE(name);
    auto table = IntfVlanId::tableFactory(Zel::Name(name));
    Zel::String8 const text = Zel::valueToStrepOfRawPtr(table.ptr(), "IntfVlanId::Table");
    // The cast is needed because isgraph is undefined for negative values other than EOF, and char
    // may be signed.
    for (char c : text) EXPECT_TRUE(std::isgraph(static_cast<unsigned char>(c))) << text;
    std::string rest;
    EXPECT_EQ(readRef(text.str() + " tail", &rest).ptr(), static_cast<Zel::PtrInterface*>(table.ptr()));
    EXPECT_EQ(rest, " tail");
    EXPECT_EQ(readRef(decoyText).ptr(), static_cast<Zel::PtrInterface*>(decoy.ptr()));
  }

  auto table = IntfVlanId::tableFactory("t");
  // Takes everything from the first # onwards. That is the serial, because neither the type nor
  // the name t contains this sign. Joined with other types and names below, it makes texts that
  // name a live object wrongly.
  std::string const serial = [&] {
    std::string const text = Zel::valueToStrepOfRawPtr(table.ptr(), "IntfVlanId::Table").str();
    return text.substr(text.find('#'));
  }();
  Zel::Ptr<Counted> plain = new Counted;
  std::string const plainText = Zel::valueToStrepOfRawPtr(plain.ptr(), "Counted").str();
  struct Case {
    std::string text;
    bool reads;
  };
  std::vector<Case> const cases = {
      {"IntfVlanId::Table(t)" + serial, true},
      {"IntfVlanId::Table" + serial, true},  // the plain form names no name to check
      {"IntfVlanId::Table(u)" + serial, false},
      {"IntfVlanId::Table()" + serial, false},
      {"IntfVlanIdSet::Table(t)" + serial, false},
      {"Zel::Entity(t)" + serial, false},  // never printed as that type
      {plainText, true},
      {"Counted(c)" + plainText.substr(plainText.find('#')), false},  // no entity, no name
  };
  for (auto const& row : cases) {
    SCOPED_TRACE(row.text);
    // A false row has to fail with ConversionException: its text is well formed and its serial
    // belongs to a live object, so what is refused is the type or the name.
    if (row.reads) {
      EXPECT_TRUE(readRef(row.text));
    } else {
      EXPECT_THROW(readRef(row.text), Zel::ConversionException);
    }
  }
  // Once printed as another type, the object reads back as that type too.
  Zel::valueToStrepOfRawPtr(static_cast<Zel::Entity const*>(table.ptr()), "Zel::Entity");
  // This text was refused in the table above and is accepted now, with nothing printed in between
  // but the same object as a Zel::Entity. The check therefore has to come after the loop.
  EXPECT_TRUE(readRef("Zel::Entity(t)" + serial));
}

// An object leaves the registry before its destruction begins: text read
// from inside its destructor names nothing, so no Ptr can outlive it.
TEST(RefTextTest, AnObjectBeingDestroyedNamesNothing) {
  Zel::Ptr<Counted> object = new Counted;
  Zel::String8 const text = Zel::valueToStrepOfRawPtr(object.ptr(), "Counted");
  std::string error;
  Zel::Ptr<Zel::PtrInterface> kept;
  object->onDestroy = [&](Counted*) {
    // This runs inside a destructor, and an exception leaving it would end the process. It is
    // caught here and its text kept for the check after the release.
    try {
      kept = readRef(text);
    } catch (Zel::ConversionException const& e) {
      error = e.what();
    }
  };
  object = nullptr;
  // Had the reading succeeded, kept would hold a reference to an object that is destroyed all the
  // same, and would point at freed memory from here on.
  EXPECT_FALSE(kept);
  EXPECT_THAT(error, ::testing::HasSubstr("no live object"));
}

// ---------------------------------------------------------------------------
// Internal checks.

// The same for a check: the line is known before the child process dies.
#define CHECK_NOTING_LINE(noted, holds) \
  (noted = __LINE__, ZEL_CHECK("PlatformCheckUnit", holds, "widgets must balance"))

int checkLine = 0;
// The function's name is expected in the failure report, so it must stay as the death test spells
// it. The line is noted before the check is made, so a passing call records it too.
void failingCheck(bool holds) { CHECK_NOTING_LINE(checkLine, holds); }

TEST(ZelCheckDeathTest, ReportsTextUnitLineAndFunctionThenEnds) {
  // In this style the child process starts the test program anew and runs the test up to the
  // failing statement. The passing call above that statement is repeated there, which does no
  // harm.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  failingCheck(true);  // passes, and notes the line
  ASSERT_NE(checkLine, 0);
  // The expected text contains the noted line number, so moving the check in the file does not
  // break the test. The pattern asks for message, unit with line, and function, in this order.
  EXPECT_DEATH(failingCheck(false), "widgets must balance.*PlatformCheckUnit:" +
                                        std::to_string(checkLine) + ".*failingCheck");
}

}  // namespace
