// platform/Norv.h - interface ids and their kinds.
//
// An IntfId names one interface. Its kind is read from the name once, when
// the id is built, by the one parser of interface names (parseIntfName).
// Only a kind's canonical spelling is that kind: numbers in decimal without
// a leading zero, so that one interface has one name.
//   "Ethernet" + numbers joined by "/"   Ethernet        (Ethernet3, Ethernet1/2)
//   "Port-Channel" + number              port-channel
//   "Vlan" + number from 1 to 4094       VLAN interface  (Vlan10; not Vlan010,
//                                                         Vlan0 nor Vlan4095)
//   "Internal" + number                  internal
//   any other non-empty name             no particular kind
// The empty name is the null id, which tests false.
//
//   Norv::IntfId vlan10("Vlan10");
//   Norv::VlanIntfId::isVlanIntfId(vlan10);   // true
//   Norv::VlanIntfId::vlanId(vlan10);         // 10
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "platform/ZelBase.h"

namespace Norv {

enum class IntfKind : std::uint8_t { none, ethernet, portChannel, vlan, internal, other };

struct ParsedIntfName {
  IntfKind kind;
  // The VLAN number (1..4094) of a VLAN interface; 0 for the other kinds.
  std::uint32_t vlanNumber;
};

// The one reader of interface names; nullopt for the empty name.
std::optional<ParsedIntfName> parseIntfName(std::string_view name) noexcept;

// Ids are interned: every id of one name shares one record (the name, its
// hash and its kind, read once), so copying an id counts a reference and
// comparing two ids compares two pointers. A record lives while an id of its
// name does.
class IntfId {
 public:
  // The null id: nothing to hash or parse. Its hash is 0, as for the empty
  // name built the other way.
  IntfId() noexcept = default;
  explicit IntfId(Zel::String8 name);
  explicit IntfId(char const* name) : IntfId(Zel::String8(name)) {}
  IntfId(IntfId const& other) noexcept : bits_(other.bits_) {
    if (Rep const* const r = rep()) r->references.fetch_add(1, std::memory_order_relaxed);
  }
  IntfId(IntfId&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  IntfId& operator=(IntfId other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~IntfId() {
    if (Rep const* const r = rep()) release(r);
  }

  Zel::String8 const& name() const noexcept { return bits_ ? rep()->name : emptyName(); }
  // Read from the id itself: walks over a large switch test kinds far more
  // often than they read names, and the record is a cache miss away.
  IntfKind kind() const noexcept { return static_cast<IntfKind>(bits_ & kKindMask); }
  std::uint32_t vlanNumber() const noexcept { return bits_ ? rep()->vlanNumber : 0; }
  explicit operator bool() const noexcept { return bits_ != 0; }
  std::size_t hash() const noexcept { return bits_ ? rep()->hash : 0; }
  // Zel::hashMix(hash()), kept with the record: collections bucket by it.
  Zel::U64 mixedHash() const noexcept { return bits_ ? rep()->mixedHash : 0; }

  friend bool operator==(IntfId const& a, IntfId const& b) noexcept { return a.bits_ == b.bits_; }
  // Name order. Collections keep their buckets in it, so most comparisons
  // end on the words of the records' first sixteen bytes.
  friend bool operator<(IntfId const& a, IntfId const& b) noexcept {
    Rep const* const x = a.rep();
    Rep const* const y = b.rep();
    if (x == y) return false;
    if (!x || !y) return !x;  // the null id's empty name comes first
    if (x->order[0] != y->order[0]) return x->order[0] < y->order[0];
    if (x->order[1] != y->order[1]) return x->order[1] < y->order[1];
    return longNameLess(a, b);
  }
  friend std::ostream& operator<<(std::ostream& os, IntfId const& id) { return os << id.name(); }
  // An order fixed while the ids live, decided without reading their
  // records: for sorted look-ups that never show the order.
  friend bool identityLess(IntfId const& a, IntfId const& b) noexcept { return a.bits_ < b.bits_; }

 private:
  // Records are aligned to 8 bytes at least, which leaves room for the kind.
  struct alignas(8) Rep {
    mutable std::atomic<std::uint32_t> references;
    std::size_t hash;  // of the name: ids are looked up far more than built
    Zel::U64 mixedHash;
    IntfKind kind;
    std::uint32_t vlanNumber;
    // The name's first sixteen bytes as two big-endian words, zero beyond
    // its end: they order as the bytes do, a shorter name first.
    Zel::U64 order[2];
    Zel::String8 name;
  };
  static Zel::String8 const& emptyName() noexcept;
  // Names whose first sixteen bytes are equal.
  static bool longNameLess(IntfId const& a, IntfId const& b) noexcept;
  // The last reference of a record goes under the lock of the records, so
  // that nobody finds it meanwhile; any other goes without it.
  static void release(Rep const* rep) noexcept {
    std::uint32_t n = rep->references.load(std::memory_order_relaxed);
    while (n > 1) {
      if (rep->references.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        return;
      }
    }
    releaseLast(rep);
  }
  static void releaseLast(Rep const* rep) noexcept;

  static constexpr std::uintptr_t kKindMask = 7;
  static_assert(static_cast<std::uintptr_t>(IntfKind::other) <= kKindMask);
  Rep const* rep() const noexcept { return reinterpret_cast<Rep const*>(bits_ & ~kKindMask); }
  static std::uintptr_t bitsOf(Rep const* rep) noexcept {
    return reinterpret_cast<std::uintptr_t>(rep) | static_cast<std::uintptr_t>(rep->kind);
  }

  // The record's address with its kind in the low bits; 0 for the null id.
  std::uintptr_t bits_ = 0;
};

struct VlanIntfId {
  static bool isVlanIntfId(IntfId const& id) noexcept { return id.kind() == IntfKind::vlan; }
  // The VLAN number; callers take it as a Bridging::VlanId, which checks it.
  static std::uint32_t vlanId(IntfId const& id) noexcept { return id.vlanNumber(); }
};
struct InternalIntfId {
  static bool isInternalIntfId(IntfId const& id) noexcept { return id.kind() == IntfKind::internal; }
};
struct EthIntfId {
  static bool isEthIntfId(IntfId const& id) noexcept { return id.kind() == IntfKind::ethernet; }
};
struct PortChannelIntfId {
  static bool isPortChannelIntfId(IntfId const& id) noexcept {
    return id.kind() == IntfKind::portChannel;
  }
};

}  // namespace Norv
