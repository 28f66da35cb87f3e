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
//
//   Zel::Collection<Bridging::VlanId, Elem> c;
//   c.insert(key, new Elem);                 // no notification: plain map
//   for (auto it = c.iterator(); it; ++it) { ... it.key() ... it->value ... }
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/ZelBase.h"

namespace Zel {

// 64-bit finaliser: spreads any hash over all bits before bucket selection.
inline U64 hashMix(U64 h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

template <class K, class E>
class Collection;

// The hook an element carries. E is the element class (CRTP).
template <class E, class K>
class CollectionMember {
 public:
  K const& zelKey() const noexcept { return zelKey_; }

 private:
  template <class, class>
  friend class Collection;
  E* zelNext_ = nullptr;
  K zelKey_{};
  bool zelInCollection_ = false;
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
  ~Collection() { clear(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  U32 layoutStamp() const noexcept { return stamp_; }

  // Compares the keys' hashes first: for interface ids a key comparison is a
  // string comparison, and chains are short enough to walk to their end.
  E* find(K const& key) const noexcept {
    if (buckets_.empty()) return nullptr;
    std::size_t const h = key.hash();
    for (E* e = buckets_[bucketOf(key)]; e; e = hook(e).zelNext_) {
      if (hook(e).zelKey_.hash() == h && hook(e).zelKey_ == key) return e;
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
    std::size_t const b = bucketOf(key);
    if (b < firstUsed_.load(std::memory_order_relaxed)) firstUsed_.store(b, std::memory_order_relaxed);
    E** link = &buckets_[b];
    while (*link && hook(*link).zelKey_ < key) link = &hook(*link).zelNext_;
    h.zelNext_ = *link;
    *link = e;
    ++size_;
  }

  // Removes the element under `key` and returns it; null when absent.
  Ptr<E> remove(K const& key) {
    if (buckets_.empty()) return nullptr;
    std::size_t const h = key.hash();
    for (E** link = &buckets_[bucketOf(key)]; *link; link = &hook(*link).zelNext_) {
      E* e = *link;
      if (hook(e).zelKey_.hash() == h && hook(e).zelKey_ == key) {
        *link = hook(e).zelNext_;
        hook(e).zelNext_ = nullptr;
        hook(e).zelInCollection_ = false;
        --size_;
        Ptr<E> out(e);
        e->referencesDec();  // the collection's reference now lives in `out`
        return out;
      }
    }
    return nullptr;
  }

  // Releases every element without any per-entry work; for destructors.
  void clear() noexcept {
    for (E*& head : buckets_) {
      while (E* e = head) {
        head = hook(e).zelNext_;
        hook(e).zelNext_ = nullptr;
        hook(e).zelInCollection_ = false;
        e->referencesDec();
      }
    }
    size_ = 0;
    firstUsed_.store(0, std::memory_order_relaxed);
  }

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
      if (h.zelInCollection_ && stamp_ == owner_->stamp_) {
        if (E* next = h.zelNext_) {
          current_ = next;
        } else {
          *this = owner_->firstFrom(bucket_ + 1);
        }
      } else {
        *this = owner_->successor(h.zelKey_);
      }
      return *this;
    }

   private:
    friend class Collection;
    IteratorConst(Collection const* owner, E* e, std::size_t bucket)
        : owner_(owner), current_(e), bucket_(bucket), stamp_(owner->stamp_) {}

    Collection const* owner_ = nullptr;
    Ptr<E> current_;
    std::size_t bucket_ = 0;
    U32 stamp_ = 0;
  };
  using Iterator = IteratorConst;

  IteratorConst iterator() const { return firstFrom(0); }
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

 private:
  static constexpr std::size_t kFirstBuckets = 2;

  static Hook& hook(E* e) noexcept { return static_cast<Hook&>(*e); }

  std::size_t bucketOf(K const& key) const noexcept {
    return static_cast<std::size_t>(hashMix(static_cast<U64>(key.hash()))) & (buckets_.size() - 1);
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
  std::size_t size_ = 0;
  U32 stamp_ = 0;
  // Every bucket below it is empty. Atomic because const walks move it up;
  // readers of a const collection may be on several threads.
  mutable std::atomic<std::size_t> firstUsed_{0};
};

// One removed element kept for the next insertion, for a collection whose
// keys come and go (a VLAN leaving a set and coming back, a grant moving from
// one VLAN to another): then a steady stream of changes allocates nothing.
// Only an element nobody else holds is kept (an iterator may hold it, and a
// reused element would change under it). E has a public `value`.
//
//   Zel::Ptr<Elem> removed = c.remove(key);
//   spare.keep(std::move(removed));
//   c.insert(other, spare.take(value));      // the same object, new value
template <class E>
class SpareElement {
 public:
  // A copy of its owner starts without a spare: one element, one owner.
  SpareElement() = default;
  SpareElement(SpareElement const&) noexcept {}
  SpareElement& operator=(SpareElement const&) noexcept { return *this; }

  template <class V>
  Ptr<E> take(V&& value) {
    if (!spare_) return new E(std::forward<V>(value));
    Ptr<E> e = std::move(spare_);
    e->value = std::forward<V>(value);
    return e;
  }
  void keep(Ptr<E> removed) noexcept {
    if (removed && removed->references() == 1) spare_ = std::move(removed);
  }

 private:
  Ptr<E> spare_;
};

}  // namespace Zel
