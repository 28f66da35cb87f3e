// core/SviVlanSetT.h - the VLAN set of one interface, shared by both flavours.
//
// A SviVlanSet holds the VLANs that its interface (vlanIntf) carries at layer
// 3. A new set of a VLAN interface starts with that interface's own VLAN;
// any other new set starts empty. Each flavour names its own instance
// (IntfVlanId::SviVlanSet, IntfVlanIdSet::SviVlanSet); the behaviour is one.
//
// The tables own their sets (SviVlanSetTable below keeps them and delivers
// the table's notifications); callers may keep a Ptr to a set, which keeps it
// alive after the table removed it.
//
//   Zel::Ptr<IntfVlanId::SviVlanSet> s = table->intfIdToVlanIdSet(Norv::IntfId("Vlan10"));
//   s->vlanId(Bridging::VlanId(10));          // true: its own VLAN
//   s->vlanIdDel(Bridging::VlanId(10));       // onVlanId(10) to its notifiees
//
// Flavour policy: the flavour tag alone, which makes each flavour's set a
// type of its own (its own type object and registered name); nothing else
// is read from it.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/Zel.h"

namespace IntfVlanIdCore {

// The VLAN interface of VLAN v: "Vlan<v>". Every grant and every secondary
// move names one, so the ids are built once, not formatted and parsed anew.
// Never destroyed: a root torn down by a static destructor still names them.
[[gnu::cold, gnu::noinline]] inline std::vector<Norv::IntfId> const* buildVlanInterfaceIds() {
  auto* all = new std::vector<Norv::IntfId>(4095);
  for (unsigned n = 1; n < all->size(); ++n) (*all)[n] = Norv::IntfId(Zel::format("Vlan%u", n));
  return all;
}
// Small enough to inline: a guard test and a load.
inline Norv::IntfId const& vlanInterfaceOf(Bridging::VlanId v) {
  static auto const* const ids = buildVlanInterfaceIds();
  return (*ids)[v.value()];
}

template <class Flavour>
class SviVlanSetT : public Zel::PtrInterface,
                    public Zel::Notifier,
                    public Zel::CollectionMember<SviVlanSetT<Flavour>, Norv::IntfId> {
 public:
  using VlanIdCollection = Zel::SmallCollection<Bridging::VlanId, bool>;
  using ZelVlanId = VlanIdCollection::Element;
  using VlanIdIteratorConst = VlanIdCollection::IteratorConst;
  static constexpr Zel::AttributeId kVlanIntfId = 130;
  static constexpr Zel::AttributeId kVlanIdId = 131;
  static constexpr Zel::AttributeId kHandleInitializedId = 132;

  // The type object and generic wrapper (registry/).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;

  class NotifieeConst : public Zel::NotifieeOf<SviVlanSetT, Zel::PtrInterface::NotifieeConst> {
   public:
    virtual void onVlanId(Bridging::VlanId) {}
    virtual void onVlanIdzelImmediate() {}
    virtual void onVlanId() {}
  };

  // Runs handleInitialized(): a VLAN interface's set starts with its VLAN.
  // Raises "VlanId::value < 1 or > 4094 not allowed" for a VLAN interface
  // whose number is out of range.
  explicit SviVlanSetT(Norv::IntfId vlanIntf) : vlanIntf_(std::move(vlanIntf)) { handleInitialized(); }
  // Detaches the notifiees and empties the set without notifications.
  ~SviVlanSetT() override {
    zelNotifiers().detachAll();
    vlanId_.clear();
  }

  Norv::IntfId const& vlanIntf() const noexcept { return vlanIntf_; }
  Norv::IntfId const& fwkKey() const noexcept { return vlanIntf_; }

  bool vlanId(Bridging::VlanId v) const noexcept {
    auto const* e = vlanId_.find(v);
    return e && e->value;
  }
  std::size_t vlanIds() const noexcept { return vlanId_.size(); }
  VlanIdIteratorConst vlanIdIteratorConst() const { return vlanId_.heldIterator(this); }
  Zel::U32 vlanIdLayoutStamp() const noexcept { return vlanId_.layoutStamp(); }
  // For the generic interface's iterators.
  VlanIdCollection const& vlanIdCollection() const noexcept { return vlanId_; }

  // Inserts, or overwrites a different flag; then onVlanId(v). An equal flag
  // changes nothing and notifies nobody.
  void vlanIdIs(Bridging::VlanId v, bool value) {
    if (vlanId_.assign(v, value)) vlanIdNotify(v);
  }
  // The insertion step: inserts without notifying.
  void newVlanId(Bridging::VlanId v, bool value) { vlanId_.insert(v, value); }
  // Removes v (then onVlanId(v)); returns the removed flag, false when absent.
  bool vlanIdDel(Bridging::VlanId v) {
    std::optional<bool> const removed = vlanId_.remove(v);
    if (!removed) return false;
    vlanIdNotify(v);
    return *removed;
  }
  bool vlanIdDel(VlanIdIteratorConst const& it) { return it ? vlanIdDel(it.key()) : false; }
  void vlanIdDelAll() {
    while (auto it = vlanId_.iterator()) vlanIdDel(it.key());
  }
  void vlanIdNotify(Bridging::VlanId v) {
    zelNotifiers().template deliver<NotifieeConst>(kVlanIdId,
                                                   [v](NotifieeConst& n) { n.onVlanId(v); });
  }

  // Adds the interface's own VLAN when vlanIntf is a VLAN interface.
  void handleInitialized() {
    if (!Norv::VlanIntfId::isVlanIntfId(vlanIntf_)) return;
    vlanIdIs(Bridging::VlanId(Norv::VlanIntfId::vlanId(vlanIntf_)), true);
  }

  // The last reference went: every notifiee hears onZeroReferences().
  void zeroReferencesIs(bool) override { zelNotifiers().deliverZeroReferences(); }

 private:
  Norv::IntfId vlanIntf_;
  VlanIdCollection vlanId_;  // inline: most sets hold a handful of VLANs
};

// Where a caller that comes back to one interface keeps that interface's set
// (a routed port's wish keeps its port's): one load instead of a hash lookup.
// Good while its table removed no set since it was filled, for the interface
// the set names; the table's collection holds the set meanwhile.
template <class Set>
struct SviVlanSetSlot {
  Set* set = nullptr;
  std::uint64_t removals = 0;
};

// A table's instantiating collection of VLAN sets: get-or-create, removal and
// their notifications, the same in both flavours' tables. `notify(intf)`
// delivers the owning table's per-key callback.
template <class Set>
class SviVlanSetTable {
 public:
  using IteratorConst = typename Zel::Collection<Norv::IntfId, Set>::IteratorConst;

  Zel::Ptr<Set> find(Norv::IntfId const& intf) const { return stored(intf); }
  // The same without a count: for the tables' inline find-or-create, which
  // large units would otherwise call out of line.
  [[gnu::always_inline]] Set* stored(Norv::IntfId const& intf) const {
    if (Set** slot = vlanIntfSlot(intf); slot && *slot && (*slot)->vlanIntf() == intf) return *slot;
    return sets_.find(intf);
  }
  // stored(intf) through `slot`, refilled when it does not hold intf's set.
  [[gnu::always_inline]] Set* stored(Norv::IntfId const& intf, SviVlanSetSlot<Set>& slot) const {
    if (slot.set && slot.removals == removals_ && slot.set->vlanIntf() == intf) return slot.set;
    Set* const set = stored(intf);
    slot = {set, removals_};
    return set;
  }
  // How many sets were removed so far: a slot filled with a set made after
  // this count was read is stale should a notifiee have removed any since.
  std::uint64_t removals() const noexcept { return removals_; }
  std::size_t size() const noexcept { return sets_.size(); }
  IteratorConst iterator() const { return sets_.iterator(); }
  IteratorConst heldIterator(Zel::PtrInterface const* owner) const { return sets_.heldIterator(owner); }
  Zel::U32 layoutStamp() const noexcept { return sets_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Norv::IntfId, Set> const& collection() const noexcept { return sets_; }

  // The insertion step: builds the set (which may raise the VLAN range
  // error, storing nothing) and stores it without notifying.
  Zel::Ptr<Set> insertNew(Norv::IntfId const& intf) {
    Zel::Ptr<Set> set = new Set(intf);
    sets_.insert(intf, set);
    if (Set** slot = vlanIntfSlot(intf); slot && !*slot) *slot = set.ptr();
    return set;
  }

  template <class Owner, class Notify>
  Zel::Ptr<Set> findOrCreate(Owner const& owner, Norv::IntfId const& intf, Notify&& notify) {
    Zel::Ptr<Set> set = stored(intf);
    bool const created = !set;
    if (created) set = insertNew(intf);
    owner.changeCountInc();
    if (created) notify(intf);
    return set;
  }

  template <class Owner, class Notify>
  Zel::Ptr<Set> remove(Owner const& owner, Norv::IntfId const& intf, Notify&& notify) {
    Zel::Ptr<Set> removed = sets_.remove(intf);
    if (!removed) return removed;
    if (Set** slot = vlanIntfSlot(intf); slot && *slot == removed.ptr()) *slot = nullptr;
    ++removals_;  // before any notification: every SviVlanSetSlot is stale now
    owner.changeCountInc();
    notify(intf);
    return removed;
  }

  // Removes the sets present now, once each: a notifiee that makes a set
  // anew from its callback cannot keep this going.
  template <class Owner, class Notify>
  void removeAll(Owner const& owner, Notify&& notify) {
    std::vector<Norv::IntfId> keys;
    keys.reserve(sets_.size());
    for (auto it = sets_.iterator(); it; ++it) keys.push_back(it.key());
    for (auto const& key : keys) remove(owner, key, notify);
  }

 private:
  // Every grant reaches the sets of two VLAN interfaces, found by VLAN
  // number: a slot holds the first stored set of a VLAN interface of that
  // number. A set stored while the slot was taken, and every port, go
  // through the collection.
  Set** vlanIntfSlot(Norv::IntfId const& intf) const noexcept {
    std::uint32_t const n = intf.vlanNumber();
    if (intf.kind() != Norv::IntfKind::vlan || n - 1 > 4093) return nullptr;
    return &(*vlanIntfSets_)[n];
  }

  Zel::Collection<Norv::IntfId, Set> sets_;
  std::uint64_t removals_ = 0;  // never wraps: a stale slot stays stale
  // Beside sets_, which holds the references; one per table.
  std::unique_ptr<std::array<Set*, 4095>> vlanIntfSets_ = std::make_unique<std::array<Set*, 4095>>();
};

// A restart from sets kept elsewhere (a file, a state store): makes the set
// of `intf` in `table` (either flavour's) hold exactly `vlans`, through the
// table's own writers, before a root is made over the table. The set is
// created when absent (a VLAN interface's new set starts with its own VLAN,
// which leaves again when `vlans` lacks it); each write notifies as any
// write does. The single flavour's grants are written beside it with
// routedPortNameIs and internalVlanIdIs; the root then adopts the table.
//
//   IntfVlanIdCore::vlanSetRestore(*table, Norv::IntfId("Ethernet1"), {Bridging::VlanId(100)});
template <class Table>
void vlanSetRestore(Table const& table, Norv::IntfId const& intf, std::vector<Bridging::VlanId> const& vlans) {
  auto const set = table.intfIdToVlanIdSet(intf);
  std::vector<Bridging::VlanId> extra;
  for (auto it = set->vlanIdIteratorConst(); it; ++it) {
    if (std::find(vlans.begin(), vlans.end(), it.key()) == vlans.end()) extra.push_back(it.key());
  }
  for (Bridging::VlanId const v : extra) set->vlanIdDel(v);
  for (Bridging::VlanId const v : vlans) set->vlanIdIs(v, true);
}

}  // namespace IntfVlanIdCore
