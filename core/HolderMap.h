// core/HolderMap.h - which routed port holds each granted VLAN: the map
// both flavours keep, the single flavour in its table (routedPortName), the
// set flavour in its root.
//
// A plain keyed map without notifications. A grant moves from VLAN to VLAN
// on every change of a routed port, so the entries removals free are kept
// for the next insertions.
//
//   IntfVlanIdCore::HolderMap holders;
//   holders.holderIs(Bridging::VlanId(10), Norv::IntfId("Ethernet1"));
//   holders.storedHolder(Bridging::VlanId(10));   // points at Ethernet1
//   holders.remove(Bridging::VlanId(10));         // Ethernet1
//
// No flavour policy: one map type for both.
#pragma once

#include <optional>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/Zel.h"

namespace IntfVlanIdCore {

class HolderMap {
 public:
  using Element = Zel::ValueElement<Bridging::VlanId, Norv::IntfId>;
  using IteratorConst = Zel::Collection<Bridging::VlanId, Element>::IteratorConst;

  // The holder, or the null id.
  Norv::IntfId holder(Bridging::VlanId v) const;
  // The holder as stored, or null when none (or a null id) is: no copy of the
  // id. Valid until the map next changes. Forced inline: a grant asks it
  // several times, from units too large for the compiler to inline it.
  [[gnu::always_inline]] Norv::IntfId const* storedHolder(Bridging::VlanId v) const noexcept {
    auto const* e = holders_.find(v);
    return e && e->value ? &e->value : nullptr;
  }
  // The writes are inline: every grant makes two, from the tables' and the
  // roots' units.
  // Inserts or overwrites without comparing.
  void holderIs(Bridging::VlanId v, Norv::IntfId const& port) {
    if (auto* e = holders_.find(v)) {
      e->value = port;
    } else {
      insert(v, port);
    }
  }
  // Inserts; v must be absent.
  void insert(Bridging::VlanId v, Norv::IntfId const& port) { holders_.insert(v, spare_.take(port)); }
  // The removed holder; nothing when v had no entry.
  std::optional<Norv::IntfId> remove(Bridging::VlanId v) {
    Zel::Ptr<Element> removed = holders_.remove(v);
    if (!removed) return std::nullopt;
    // An element nobody else holds gives its id away; an iterator's keeps it.
    if (removed->references() > 1) return removed->value;
    std::optional<Norv::IntfId> port(std::move(removed->value));
    spare_.keep(std::move(removed));
    return port;
  }
  // remove() for a caller that has no use for the holder: the entry goes to
  // spare with its id, which the next insertion overwrites. False when v
  // had no entry.
  bool erase(Bridging::VlanId v) {
    Zel::Ptr<Element> removed = holders_.remove(v);
    if (!removed) return false;
    spare_.keep(std::move(removed));
    return true;
  }
  // Without any per-entry work; for destructors.
  void clear() noexcept { holders_.clear(); }

  std::size_t size() const noexcept { return holders_.size(); }
  IteratorConst iterator() const { return holders_.iterator(); }
  IteratorConst heldIterator(Zel::PtrInterface const* owner) const { return holders_.heldIterator(owner); }
  Zel::U32 layoutStamp() const noexcept { return holders_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Bridging::VlanId, Element> const& collection() const noexcept { return holders_; }

 private:
  Zel::Collection<Bridging::VlanId, Element> holders_;
  // A move of a port's grant at a busy switch inserts two holders (the
  // VLAN it left passes to a waiting port) and a later one removes two.
  Zel::SpareElement<Element, 4> spare_;
};

}  // namespace IntfVlanIdCore
