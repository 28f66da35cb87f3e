// platform/ZelCollection.h - keyed collections of counted element objects.
//
// A Collection<K, E> holds one element per key. Elements are PtrInterface
// objects that carry their own hook (CollectionMember), so an entry costs one
// allocation, as a node of std::unordered_map does. The collection holds one
// reference to each element; removal hands that reference back.
//
// Order: elements are hashed into buckets, kept sorted by key inside each
// bucket. Iteration walks the buckets in order; that is the collection's own
// (unsorted, deterministic) order. The layout stamp changes whenever the
// bucket array is rebuilt.
//
// Iterators survive anything: an iterator holds a reference to its current
// element, and when that element was removed or the layout changed it finds
// the successor anew by key (successor(), the findNextG of the framework).
// An iterator that outlives its collection ends at its next step; the
// iterators that objects hand out (heldIterator) hold the object the
// collection belongs to until they end, so that a host's walk goes on after
// the host let the object go.
//
// Keys that are small numbers (DenseKey, VLAN ids) also get a direct index
// once the collection holds kDenseFrom elements: a find is then one load,
// and the buckets only keep the order. Small collections (a VLAN set) stay
// without it, since it costs a pointer per possible key.
//
//   Zel::Collection<Bridging::VlanId, Elem> c;
//   c.insert(key, new Elem);                 // no notification: plain map
//   for (auto it = c.iterator(); it; ++it) { ... it.key() ... it->value ... }
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ZelBase.h"

namespace Zel {

// What picks a key's bucket: hashMix of its hash, which a key that keeps it
// (an interned interface id) gives without computing it.
template <class K>
inline U64 mixedHashOf(K const& key) noexcept {
  if constexpr (requires { key.mixedHash(); }) {
    return key.mixedHash();
  } else {
    return hashMix(static_cast<U64>(key.hash()));
  }
}

template <class K, class E>
class Collection;

// A key type whose values map one to one onto 0..kCount-1 specialises it
// with that kCount and `static std::size_t slot(K)`.
template <class K>
struct DenseKey {
  static constexpr std::size_t kCount = 0;
};

// The hook an element carries. E is the element class (CRTP).
template <class E, class K>
class CollectionMember {
 public:
  K const& zelKey() const noexcept { return zelKey_; }

 private:
  template <class, class>
  friend class Collection;
  template <class, class>
  friend class SmallCollection;
  E* zelNext_ = nullptr;
  K zelKey_{};
  bool zelInCollection_ = false;
  // Let go by a collection that is being destroyed: nothing to find a
  // successor in.
  bool zelCollectionGone_ = false;
};

// A plain element: a key and a value. The collections of plain values use it
// (Table::ZelRoutedPortName and its kin).
template <class K, class V>
class ValueElement : public PtrInterface, public CollectionMember<ValueElement<K, V>, K> {
 public:
  explicit ValueElement(V v) : value(std::move(v)) {}
  V value;
};

template <class K, class E>
class Collection {
  using Hook = CollectionMember<E, K>;

 public:
  using Key = K;
  using Element = E;

  Collection() = default;
  Collection(Collection const&) = delete;
  Collection& operator=(Collection const&) = delete;
  // An iterator still holding an element must not step into the freed
  // collection.
  ~Collection() { release(true); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  U32 layoutStamp() const noexcept { return stamp_; }

  // Keys compare as cheaply as their hashes (interned ids by pointer), so a
  // chain is walked on keys alone. Forced inline: every change finds several
  // entries, from units large enough that the compiler stops inlining.
  [[gnu::always_inline]] E* find(K const& key) const noexcept {
    if constexpr (kDense) {
      if (index_) return index_[Dense::slot(key)];
    }
    if (buckets_.empty()) return nullptr;
    for (E* e = buckets_[bucketOf(key)]; e; e = hook(e).zelNext_) {
      if (hook(e).zelKey_ == key) return e;
    }
    return nullptr;
  }

  // Inserts `element` under `key`, which must be absent.
  void insert(K const& key, Ptr<E> element) {
    assert(element && !find(key) && "insert of a present key");
    if (size_ + 1 > buckets_.size()) rehash(buckets_.empty() ? kFirstBuckets : buckets_.size() * 2);
    E* e = element.release();  // the collection's reference
    Hook& h = hook(e);
    h.zelKey_ = key;
    h.zelInCollection_ = true;
    h.zelCollectionGone_ = false;
    std::size_t const b = bucketOf(key);
    if (b < firstUsed_.load(std::memory_order_relaxed)) firstUsed_.store(b, std::memory_order_relaxed);
    E** link = &buckets_[b];
    while (*link && hook(*link).zelKey_ < key) link = &hook(*link).zelNext_;
    h.zelNext_ = *link;
    *link = e;
    ++size_;
    if constexpr (kDense) {
      if (index_) {
        index_[Dense::slot(key)] = e;
      } else if (size_ >= kDenseFrom) {
        buildIndex();
      }
    }
  }

  // Removes the element under `key` and returns it; null when absent.
  Ptr<E> remove(K const& key) {
    if constexpr (kDense) {
      if (index_) {
        E* const e = std::exchange(index_[Dense::slot(key)], nullptr);
        if (!e) return nullptr;
        E** link = &buckets_[bucketOf(key)];
        while (*link != e) link = &hook(*link).zelNext_;
        return unlink(link);
      }
    }
    if (buckets_.empty()) return nullptr;
    for (E** link = &buckets_[bucketOf(key)]; *link; link = &hook(*link).zelNext_) {
      if (hook(*link).zelKey_ == key) return unlink(link);
    }
    return nullptr;
  }

  // Releases every element without any per-entry work; for destructors.
  void clear() noexcept { release(false); }

  class IteratorConst {
   public:
    IteratorConst() = default;

    explicit operator bool() const noexcept { return static_cast<bool>(current_); }
    E* ptr() const noexcept { return current_.ptr(); }
    E* operator->() const noexcept { return current_.ptr(); }
    E& operator*() const noexcept { return *current_; }
    K const& key() const noexcept { return hook(current_.ptr()).zelKey_; }
    U32 layoutStamp() const noexcept { return stamp_; }
    std::ptrdiff_t bucket() const noexcept { return current_ ? static_cast<std::ptrdiff_t>(bucket_) : -1; }

    IteratorConst& operator++() {
      if (!current_) return *this;
      Hook const& h = hook(current_.ptr());
      if (h.zelCollectionGone_) [[unlikely]] {
        stepTo(IteratorConst());
      } else if (h.zelInCollection_ && stamp_ == owner_->stamp_) {
        if (E* next = h.zelNext_) {
          current_ = next;
        } else {
          stepTo(owner_->firstFrom(bucket_ + 1));
        }
      } else {
        stepTo(owner_->successor(h.zelKey_));
      }
      return *this;
    }

   private:
    friend class Collection;
    IteratorConst(Collection const* owner, E* e, std::size_t bucket)
        : owner_(owner), current_(e), bucket_(bucket), stamp_(owner->stamp_) {}

    // Keeps the holder along the walk and lets it go at the end, which may
    // be the end of the collection too: nothing here is read after it.
    void stepTo(IteratorConst next) {
      Ptr<PtrInterface const> holder = std::move(holder_);
      *this = std::move(next);
      if (current_) holder_ = std::move(holder);
    }

    Collection const* owner_ = nullptr;
    Ptr<E> current_;
    std::size_t bucket_ = 0;
    U32 stamp_ = 0;
    Ptr<PtrInterface const> holder_;  // the collection's owner, for heldIterator
  };
  using Iterator = IteratorConst;

  IteratorConst iterator() const { return firstFrom(0); }
  // iterator() for a host: it holds `owner`, the object this collection is
  // a member of, until it ends.
  IteratorConst heldIterator(PtrInterface const* owner) const {
    IteratorConst it = firstFrom(0);
    // Uncounted, the owner is being built or destroyed: nothing to hold.
    if (it && owner->references() > 0) it.holder_ = owner;
    return it;
  }
  // An iterator on `key`, or an ended one.
  IteratorConst iterator(K const& key) const {
    E* e = find(key);
    return e ? IteratorConst(this, e, bucketOf(key)) : IteratorConst();
  }
  // The first element after `key` in the current order, whether or not `key`
  // is present.
  IteratorConst successor(K const& key) const {
    if (buckets_.empty()) return IteratorConst();
    std::size_t const b = bucketOf(key);
    for (E* e = buckets_[b]; e; e = hook(e).zelNext_) {
      if (key < hook(e).zelKey_) return IteratorConst(this, e, b);
    }
    return firstFrom(b + 1);
  }

  // Range-for over elements.
  struct Sentinel {};
  struct RangeIterator {
    IteratorConst it;
    E& operator*() const { return *it; }
    RangeIterator& operator++() { ++it; return *this; }
    bool operator!=(Sentinel) const { return static_cast<bool>(it); }
  };
  RangeIterator begin() const { return RangeIterator{iterator()}; }
  Sentinel end() const { return {}; }

  // A walk in iteration order that takes no references, for readers that
  // change nothing: fn(element, bucket) sees every element in iteration
  // order with its bucket, and must neither change the collection nor run
  // anything that might (host code: callbacks, trace writers). On a large
  // collection every element is a cache miss; to let the misses overlap,
  // each bucket's first element is asked for kFar buckets before fn sees it
  // (on a large collection, the next in its chain kMid before), and kNear
  // before, ahead(element) sees the bucket's first element (on a large
  // collection, each of them) and aheadBucket(bucket) its number, to ask for
  // what fn will read (an id's record, the same bucket of a collection of
  // the same bucketCount()). The same rules hold for all three.
  template <class Fn, class Ahead, class AheadBucket>
  void forEachByBucket(Fn&& fn, Ahead&& ahead, AheadBucket&& aheadBucket) const {
    E* const* const buckets = buckets_.data();
    std::size_t const count = buckets_.size();
    bool const chains = size_ >= kChainsFrom;
    for (std::size_t b = firstUsed_.load(std::memory_order_relaxed); b < count; ++b) {
      if (b + kFar < count) prefetchOwnPart(buckets[b + kFar]);
      if (chains && b + kMid < count) {
        if (E const* const head = buckets[b + kMid]) prefetchOwnPart(static_cast<Hook const&>(*head).zelNext_);
      }
      if (b + kNear < count) {
        aheadBucket(b + kNear);
        E const* const head = buckets[b + kNear];
        for (E const* e = head; e && (e == head || chains); e = static_cast<Hook const&>(*e).zelNext_) ahead(*e);
      }
      for (E const* e = buckets[b]; e; e = static_cast<Hook const&>(*e).zelNext_) fn(*e, b);
    }
  }

  // The bucket count, which alone decides the iteration order of a key:
  // two collections of one key type and bucket count visit their common
  // keys in the same order, and a key sits in the same bucket of each.
  std::size_t bucketCount() const noexcept { return buckets_.size(); }
  // find(key) for a caller that knows key's bucket (from a walk of a
  // collection of the same bucketCount()): no hash, no direct index.
  E const* findInBucket(K const& key, std::size_t bucket) const noexcept {
    for (E const* e = buckets_[bucket]; e; e = static_cast<Hook const&>(*e).zelNext_) {
      if (static_cast<Hook const&>(*e).zelKey_ == key) return e;
    }
    return nullptr;
  }
  // Asks for the first element of a bucket, some buckets before
  // findInBucket() reads it.
  void prefetchBucket(std::size_t bucket) const noexcept {
    if (bucket < buckets_.size()) prefetchOwnPart(buckets_[bucket]);
  }

 private:
  // How far ahead forEachByBucket() asks: on a large collection the misses
  // of some thirty elements then overlap, and each of its three steps has
  // what the one before asked for. The steps along the chains read the
  // elements early, which pays only once the collection outgrows the
  // caches (measured on the audit: a gain at 100,000 elements, a loss at
  // 10,000).
  static constexpr std::size_t kChainsFrom = std::size_t{1} << 15;
  static constexpr std::size_t kFar = 40;
  static constexpr std::size_t kMid = 24;
  static constexpr std::size_t kNear = 12;

  // The hook and what follows it, the element's own members (its bases
  // come first): what walks and look-ups read. Asking for less than the
  // whole element leaves room for more elements in flight.
  static void prefetchOwnPart(E const* e) noexcept {
    if (!e) return;
    char const* const hook = reinterpret_cast<char const*>(static_cast<Hook const*>(e));
    char const* const end = reinterpret_cast<char const*>(e) + sizeof(E);
    for (char const* at = hook; at < end; at += 64) __builtin_prefetch(at);
    __builtin_prefetch(end - 1);
  }
  static constexpr std::size_t kFirstBuckets = 2;
  using Dense = DenseKey<K>;
  static constexpr bool kDense = Dense::kCount > 0;
  // Below it the chains are as short as the index is large.
  static constexpr std::size_t kDenseFrom = 32;

  void buildIndex() {
    index_ = std::make_unique<E*[]>(Dense::kCount);
    for (E* head : buckets_) {
      for (E* e = head; e; e = hook(e).zelNext_) index_[Dense::slot(hook(e).zelKey_)] = e;
    }
  }

  static Hook& hook(E* e) noexcept { return static_cast<Hook&>(*e); }

  void release(bool gone) noexcept {
    for (E*& head : buckets_) {
      while (E* e = head) {
        head = hook(e).zelNext_;
        hook(e).zelNext_ = nullptr;
        hook(e).zelInCollection_ = false;
        hook(e).zelCollectionGone_ = gone;
        e->referencesDec();
      }
    }
    size_ = 0;
    firstUsed_.store(0, std::memory_order_relaxed);
    if constexpr (kDense) index_.reset();
  }

  // Takes the element at *link out; the collection's reference goes to the
  // caller as it is, without a count change.
  Ptr<E> unlink(E** link) noexcept {
    E* const e = *link;
    *link = hook(e).zelNext_;
    hook(e).zelNext_ = nullptr;
    hook(e).zelInCollection_ = false;
    --size_;
    return Ptr<E>::adopt(e);
  }

  std::size_t bucketOf(K const& key) const noexcept {
    return static_cast<std::size_t>(mixedHashOf(key)) & (buckets_.size() - 1);
  }

  // A walk from below the first used bucket moves that mark up to where it
  // ends, so that draining by `while (auto it = c.iterator()) remove(...)`
  // costs one pass over the buckets, not one per element.
  IteratorConst firstFrom(std::size_t b) const {
    std::size_t const lowest = firstUsed_.load(std::memory_order_relaxed);
    bool const fromLowest = b <= lowest;
    if (fromLowest) b = lowest;
    for (; b < buckets_.size(); ++b) {
      if (buckets_[b]) {
        if (fromLowest) firstUsed_.store(b, std::memory_order_relaxed);
        return IteratorConst(this, buckets_[b], b);
      }
    }
    if (fromLowest) firstUsed_.store(buckets_.size(), std::memory_order_relaxed);
    return IteratorConst();
  }

  void rehash(std::size_t count) {
    std::vector<E*> old(count, nullptr);
    old.swap(buckets_);
    for (E* head : old) {
      while (E* e = head) {
        head = hook(e).zelNext_;
        E** link = &buckets_[bucketOf(hook(e).zelKey_)];
        while (*link && hook(*link).zelKey_ < hook(e).zelKey_) link = &hook(*link).zelNext_;
        hook(e).zelNext_ = *link;
        *link = e;
      }
    }
    firstUsed_.store(0, std::memory_order_relaxed);
    ++stamp_;
  }

  std::vector<E*> buckets_;
  // Element by key slot, for dense keys once the collection is large; the
  // buckets still hold the references.
  std::unique_ptr<E*[]> index_;
  std::size_t size_ = 0;
  U32 stamp_ = 0;
  // Every bucket below it is empty. Atomic because const walks move it up;
  // readers of a const collection may be on several threads.
  mutable std::atomic<std::size_t> firstUsed_{0};
};

// A SmallCollection<K, V> maps keys to plain values stored inline, a few
// in the object itself and more in one array it keeps: no allocation per
// entry, none while it stays within what it held before. For the many small
// maps kept per interface (a VLAN set), where a Collection would cost a heap
// element per entry.
//
// It keeps the order, layout stamps and iterator rules of a Collection of
// ValueElement<K, V> that saw the same insertions and removals: entries
// stand in (bucket, key) order for the bucket count that Collection would
// have, and iterators survive any change. What differs: find() gives the
// entry, valid until the next insertion or removal; an iterator carries a
// copy of its entry as it was when the iterator got there (so reading it
// never reaches the map, which may be gone), and ptr() makes a ValueElement
// of that copy for the generic interface.
//
//   Zel::SmallCollection<Bridging::VlanId, bool> s;
//   s.insert(Bridging::VlanId(10), true);    // inline, nothing allocated
//   s.find(Bridging::VlanId(10))->value;     // true
//   s.remove(Bridging::VlanId(10));          // true: the removed value
template <class K, class V>
class SmallCollection {
 public:
  using Key = K;
  using Element = ValueElement<K, V>;  // what the generic interface sees
  struct Entry {
    K key{};
    V value{};
    U32 zelMix = 0;  // the key's mixed hash, which picks its bucket
  };

  SmallCollection() = default;
  // A copy is built the way a Collection copy is, by inserting the other's
  // entries in its order, so both orders follow from the same history.
  SmallCollection(SmallCollection const& other) { copyFrom(other); }
  SmallCollection& operator=(SmallCollection const& other) {
    if (this != &other) {
      clear();
      copyFrom(other);
    }
    return *this;
  }
  ~SmallCollection() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  U32 layoutStamp() const noexcept { return stamp_; }

  Entry* find(K const& key) noexcept { return const_cast<Entry*>(std::as_const(*this).find(key)); }
  // Forced inline, as Collection::find.
  [[gnu::always_inline]] Entry const* find(K const& key) const noexcept {
    Entry const* const d = data();
    if (size_ <= kScanUpTo) {
      for (std::size_t i = 0; i < size_; ++i) {
        if (d[i].key == key) return &d[i];
      }
      return nullptr;
    }
    std::size_t const b = bucketOf(key);
    for (std::size_t i = firstOfBucket(b); i < size_ && (d[i].zelMix & (buckets_ - 1)) == b; ++i) {
      if (d[i].key == key) return &d[i];
    }
    return nullptr;
  }

  // Inserts `key`, which must be absent.
  void insert(K const& key, V value) {
    assert(!find(key) && "insert of a present key");
    if (size_ + 1 > buckets_) growBuckets();
    if (size_ == capacity_) growStorage();
    U32 const mix = mixOf(key);
    std::size_t const b = mix & (buckets_ - 1);
    Entry* const d = data();
    std::size_t at = size_;
    if (size_ <= kScanUpTo) {
      for (; at > 0 && before(b, key, d[at - 1]); --at) d[at] = std::move(d[at - 1]);
    } else {
      at = lowerBound(b, key);
      std::move_backward(d + at, d + size_, d + size_ + 1);
    }
    d[at].key = key;
    d[at].value = std::move(value);
    d[at].zelMix = mix;
    ++size_;
    ++version_;
  }

  // Inserts `key` with `value`, or overwrites a different value; whether
  // either happened. One search for both: a present key's entry stands just
  // where it would be inserted.
  bool assign(K const& key, V const& value) {
    U32 const mix = mixOf(key);
    std::size_t const b = mix & (buckets_ - 1);
    Entry* d = data();
    std::size_t at;
    if (size_ <= kScanUpTo) {
      for (at = size_; at > 0 && before(b, key, d[at - 1]); --at) {
      }
      if (at > 0 && d[at - 1].key == key) return overwrite(d[at - 1], value);
    } else {
      at = lowerBound(b, key);
      if (at < size_ && d[at].key == key) return overwrite(d[at], value);
    }
    if (size_ + 1 > buckets_) {
      insert(key, value);  // a new bucket count reorders the entries
      return true;
    }
    if (size_ == capacity_) {
      growStorage();
      d = data();
    }
    for (std::size_t i = size_; i > at; --i) d[i] = std::move(d[i - 1]);
    d[at].key = key;
    d[at].value = value;
    d[at].zelMix = mix;
    ++size_;
    ++version_;
    return true;
  }

  // Removes `key`; its value, or nothing when absent.
  std::optional<V> remove(K const& key) {
    Entry* const e = find(key);
    if (!e) return std::nullopt;
    std::optional<V> out(std::move(e->value));
    Entry* const d = data();
    std::move(e + 1, d + size_, e);
    d[--size_] = Entry{};  // drops what the key holds (an interface id)
    ++version_;
    return out;
  }

  // Keeps the bucket count and stamp, as Collection::clear() does.
  void clear() noexcept {
    Entry* const d = data();
    for (std::size_t i = 0; i < size_; ++i) d[i] = Entry{};
    size_ = 0;
    ++version_;
  }

  class IteratorConst {
   public:
    IteratorConst() = default;

    explicit operator bool() const noexcept { return owner_ != nullptr; }
    K const& key() const noexcept { return entry_.key; }
    Entry const* operator->() const noexcept { return &entry_; }
    Entry const& operator*() const noexcept { return entry_; }
    U32 layoutStamp() const noexcept { return stamp_; }
    std::ptrdiff_t bucket() const noexcept {
      return owner_ ? static_cast<std::ptrdiff_t>(entry_.zelMix & (owner_->buckets_ - 1)) : -1;
    }
    // A snapshot element for the generic interface's walks; null when ended.
    Element* ptr() const {
      if (!owner_) return nullptr;
      if (!element_) {
        element_ = new Element(entry_.value);
        SmallCollection::keyIs(*element_, entry_.key);
      }
      return element_.ptr();
    }

    IteratorConst& operator++() {
      if (!owner_) return *this;
      std::size_t const next =
          version_ == owner_->version_ ? at_ + 1 : owner_->upperBound(entry_.zelMix & (owner_->buckets_ - 1), entry_.key);
      // As Collection's: the holder goes along, and goes at the end.
      Ptr<PtrInterface const> holder = std::move(holder_);
      *this = owner_->at(next);
      if (owner_) holder_ = std::move(holder);
      return *this;
    }

   private:
    friend class SmallCollection;
    IteratorConst(SmallCollection const* owner, std::size_t at)
        : owner_(owner), at_(at), version_(owner->version_), stamp_(owner->stamp_), entry_(owner->data()[at]) {}

    SmallCollection const* owner_ = nullptr;
    std::size_t at_ = 0;
    U64 version_ = 0;
    U32 stamp_ = 0;
    Entry entry_{};
    mutable Ptr<Element> element_;
    Ptr<PtrInterface const> holder_;  // the map's owner, for heldIterator
  };
  using Iterator = IteratorConst;

  IteratorConst iterator() const { return at(0); }
  // As Collection::heldIterator: the iterator holds `owner` until it ends.
  IteratorConst heldIterator(PtrInterface const* owner) const {
    IteratorConst it = at(0);
    if (it && owner->references() > 0) it.holder_ = owner;
    return it;
  }
  IteratorConst iterator(K const& key) const {
    Entry const* e = find(key);
    return e ? IteratorConst(this, static_cast<std::size_t>(e - data())) : IteratorConst();
  }
  // The first entry after `key` in the current order, whether or not `key`
  // is present.
  IteratorConst successor(K const& key) const { return at(upperBound(bucketOf(key), key)); }

  // Range-for over entries.
  struct Sentinel {};
  struct RangeIterator {
    IteratorConst it;
    Entry const& operator*() const { return *it; }
    RangeIterator& operator++() { ++it; return *this; }
    bool operator!=(Sentinel) const { return static_cast<bool>(it); }
  };
  RangeIterator begin() const { return RangeIterator{iterator()}; }
  Sentinel end() const { return {}; }

 private:
  // Entries held in the object itself: about three words' worth.
  static constexpr std::size_t kInline = sizeof(Entry) >= 24 ? 1 : 24 / sizeof(Entry);
  // Up to this many entries a find compares keys in turn (an interface id
  // compares as one pointer), beyond it searches by bucket.
  static constexpr std::size_t kScanUpTo = 16;

  static void keyIs(Element& e, K const& key) { e.zelKey_ = key; }
  static bool overwrite(Entry& e, V const& value) {
    if (e.value == value) return false;
    e.value = value;
    return true;
  }
  Entry* data() noexcept { return heap_ ? heap_.get() : inline_.data(); }
  Entry const* data() const noexcept { return heap_ ? heap_.get() : inline_.data(); }
  IteratorConst at(std::size_t i) const { return i < size_ ? IteratorConst(this, i) : IteratorConst(); }

  // The bits of Collection's bucket choice; bucket counts stay far below 2^32.
  static U32 mixOf(K const& key) noexcept { return static_cast<U32>(mixedHashOf(key)); }
  std::size_t bucketOf(K const& key) const noexcept { return mixOf(key) & (buckets_ - 1); }
  // Whether (b, key) comes before entry e in the order.
  bool before(std::size_t b, K const& key, Entry const& e) const noexcept {
    std::size_t const be = e.zelMix & (buckets_ - 1);
    return b < be || (b == be && key < e.key);
  }
  bool before(Entry const& a, Entry const& b) const noexcept { return before(a.zelMix & (buckets_ - 1), a.key, b); }
  // The first entry of bucket b or of a later one: a search on bucket
  // numbers alone, since keys (interface names) cost more to compare.
  std::size_t firstOfBucket(std::size_t b) const noexcept {
    Entry const* const d = data();
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
      std::size_t const mid = lo + (hi - lo) / 2;
      if ((d[mid].zelMix & (buckets_ - 1)) < b) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  // The first entry not before (b, key), and the first after it; a bucket
  // holds about one entry.
  std::size_t lowerBound(std::size_t b, K const& key) const noexcept {
    Entry const* const d = data();
    std::size_t i = firstOfBucket(b);
    while (i < size_ && (d[i].zelMix & (buckets_ - 1)) == b && d[i].key < key) ++i;
    return i;
  }
  std::size_t upperBound(std::size_t b, K const& key) const noexcept {
    Entry const* const d = data();
    std::size_t i = firstOfBucket(b);
    while (i < size_ && (d[i].zelMix & (buckets_ - 1)) == b && !(key < d[i].key)) ++i;
    return i;
  }

  // Where a Collection rebuilds its buckets: the order and the stamp change.
  void growBuckets() {
    buckets_ = buckets_ ? buckets_ * 2 : 2;
    ++stamp_;
    Entry* const d = data();
    std::sort(d, d + size_, [this](Entry const& a, Entry const& b) { return before(a, b); });
  }
  void growStorage() {
    std::size_t const capacity = capacity_ * 2;
    auto grown = std::make_unique<Entry[]>(capacity);
    std::move(data(), data() + size_, grown.get());
    for (auto& e : inline_) e = Entry{};
    heap_ = std::move(grown);
    capacity_ = capacity;
  }
  // What inserting other's entries one by one into this empty map gives:
  // the buckets grow as they would, and the order is that of the final count.
  void copyFrom(SmallCollection const& other) {
    while (buckets_ < other.size_) {
      buckets_ = buckets_ ? buckets_ * 2 : 2;
      ++stamp_;
    }
    while (capacity_ < other.size_) growStorage();
    Entry* const d = data();
    std::copy(other.data(), other.data() + other.size_, d);
    size_ = other.size_;
    ++version_;
    if (buckets_ != other.buckets_) std::sort(d, d + size_, [this](Entry const& a, Entry const& b) { return before(a, b); });
  }

  std::array<Entry, kInline> inline_{};
  std::unique_ptr<Entry[]> heap_;  // once more than kInline were held
  std::size_t capacity_ = kInline;
  std::size_t size_ = 0;
  std::size_t buckets_ = 0;  // the bucket count a Collection would have
  U64 version_ = 0;          // moves on every insertion and removal
  U32 stamp_ = 0;
};

// Removed elements kept for the next insertions, for a collection whose
// keys come and go (a VLAN leaving a set and coming back, a grant moving from
// one VLAN to another): then a steady stream of changes allocates nothing.
// Only an element nobody else holds is kept (an iterator may hold it, and a
// reused element would change under it). E has a public `value`. It keeps
// up to N: a change that inserts twice and removes once, and a later one
// the other way round, still find an element each time.
//
//   Zel::Ptr<Elem> removed = c.remove(key);
//   spare.keep(std::move(removed));
//   c.insert(other, spare.take(value));      // the same object, new value
template <class E, std::size_t N = 1>
class SpareElement {
 public:
  // A copy of its owner starts without spares: one element, one owner.
  SpareElement() = default;
  SpareElement(SpareElement const&) noexcept {}
  SpareElement& operator=(SpareElement const&) noexcept { return *this; }

  template <class V>
  Ptr<E> take(V&& value) {
    if (count_ == 0) return new E(std::forward<V>(value));
    Ptr<E> e = std::move(spares_[--count_]);
    e->value = std::forward<V>(value);
    return e;
  }
  void keep(Ptr<E> removed) noexcept {
    if (removed && removed->references() == 1 && count_ < N) spares_[count_++] = std::move(removed);
  }

 private:
  std::array<Ptr<E>, N> spares_;
  std::size_t count_ = 0;
};

}  // namespace Zel
