// single/IntfVlanId.cpp - the single-VLAN flavour's table.
#include "single/IntfVlanId.h"

namespace IntfVlanId {

namespace {
// Stores which routed port holds a VLAN, which internal VLAN an interface has, and a VLAN set per
// interface, and answers lookups in both directions. The maps are written separately: nothing here
// updates one from another, so a caller that grants a VLAN must write both directions. Changes to
// internal VLANs and to sets reach the notifiees, while holder changes at most raise the change
// count. Lookups prefer a stored entry and otherwise fall back on the VLAN interface named after
// the VLAN.
constexpr char kUnit[] = "IntfVlanId";
}  // namespace

Table::Table(Zel::Name name) : Zel::Entity(std::move(name)) {}

// The two maps are emptied silently by their own destructors, which leave
// an iterator a host still holds over them at its end.
Table::~Table() {
  // The sets go first, while the notifiees are still attached; detaching earlier would leave their
  // removal unheard.
  internalVlanIdSetDelAll();
  zelNotifiers().detachAll();
}

Norv::IntfId Table::routedPortName(Bridging::VlanId v) const { return routedPortName_.holder(v); }

// Counts a change even when the same port is stored again, unlike internalVlanIdIs.
void Table::routedPortNameIs(Bridging::VlanId v, Norv::IntfId const& port) {
  routedPortName_.holderIs(v, port);
  changeCountInc();
}

// Neither looks for an existing entry nor counts a change; the caller must know that the VLAN is
// absent.
void Table::newRoutedPortName(Bridging::VlanId v, Norv::IntfId const& port) { routedPortName_.insert(v, port); }

Norv::IntfId Table::routedPortNameDel(Bridging::VlanId v) {
  std::optional<Norv::IntfId> removed = routedPortName_.remove(v);
  // Nothing was stored, so nothing is counted; a stored empty id passes this test and does count.
  if (!removed) return Norv::IntfId();
  changeCountInc();
  return std::move(*removed);
}

Norv::IntfId Table::routedPortNameDel(RoutedPortNameIteratorConst const& it) {
  return it ? routedPortNameDel(it.key()) : Norv::IntfId();
}

// Each entry goes through routedPortNameDel, so the change count rises once per entry.
void Table::routedPortNameDelAll() {
  while (auto it = routedPortName_.iterator()) routedPortNameDel(it.key());
}

// Storing none keeps the entry, while internalVlanIdDel removes it. For an absent interface, none
// is still inserted, counted and notified; repeating the call then does nothing.
void Table::internalVlanIdIs(Norv::IntfId const& intf, Bridging::VlanIdOrNone v) {
  if (auto* e = internalVlanId_.find(intf)) {
    if (e->value == v) return;
    e->value = v;
  } else {
    newInternalVlanId(intf, v);
  }
  // Value and count are in place before anyone is told, so a notifiee that reads back sees the new
  // state.
  changeCountInc();
  notifyInternalVlanId(intf);
}

// Only stores: internalVlanIdIs does the counting and notifying after it.
void Table::newInternalVlanId(Norv::IntfId const& intf, Bridging::VlanIdOrNone v) {
  internalVlanId_.insert(intf, spareInternalVlanId_.take(v));
}

Bridging::VlanIdOrNone Table::internalVlanIdDel(Norv::IntfId const& intf) {
  Zel::Ptr<ZelInternalVlanId> removed = internalVlanId_.remove(intf);
  if (!removed) return Bridging::VlanIdOrNone();
  // Copied out before the element is handed to the spares, since the caller is answered after the
  // notification.
  Bridging::VlanIdOrNone const was = removed->value;
  spareInternalVlanId_.keep(std::move(removed));
  changeCountInc();
  notifyInternalVlanId(intf);
  return was;
}

Bridging::VlanIdOrNone Table::internalVlanIdDel(InternalVlanIdIteratorConst const& it) {
  // The id is copied because internalVlanIdDel still uses it to notify, after the element the
  // iterator stands on has left the map.
  return it ? internalVlanIdDel(Norv::IntfId(it.key())) : Bridging::VlanIdOrNone();
}

void Table::internalVlanIdDelAll() {
  // Every removal notifies, and a notifiee may drop the last outside reference; the hold keeps the
  // table alive until the loop ends.
  Zel::SpanHold const keep(this, Zel::VFPtrInterface::enableThreadSafePointers.load(std::memory_order_relaxed));
  while (auto it = internalVlanId_.iterator()) internalVlanIdDel(Norv::IntfId(it.key()));
}

void Table::internalVlanIdNotify(Norv::IntfId const& intf) const { notifyInternalVlanId(intf); }

void Table::notifyInternalVlanId(Norv::IntfId const& intf) const {
  zelNotifiers().deliver<NotifieeConst>(kInternalVlanIdId,
                                        [&intf](NotifieeConst& n) { n.onInternalVlanId(intf); });
}

void Table::notifyInternalVlanIdSet(Norv::IntfId const& intf) const {
  zelNotifiers().deliver<NotifieeConst>(kInternalVlanIdSetId,
                                        [&intf](NotifieeConst& n) { n.onInternalVlanIdSet(intf); });
}

Zel::Ptr<SviVlanSet> Table::internalVlanIdSet(Norv::IntfId const& intf) const {
  return internalVlanIdSet_.find(intf);
}

Zel::Ptr<SviVlanSet> Table::internalVlanIdSetCreate(Norv::IntfId const& intf) const {
  return internalVlanIdSet_.findOrCreate(
      *this, intf, [this](Norv::IntfId const& i) { notifyInternalVlanIdSet(i); });
}

// Hands over no callback, so unlike internalVlanIdSetCreate it gives the set table no means to
// notify.
Zel::Ptr<SviVlanSet> Table::newInternalVlanIdSet(Norv::IntfId const& intf) const {
  return internalVlanIdSet_.insertNew(intf);
}

Zel::Ptr<SviVlanSet> Table::internalVlanIdSetDel(Norv::IntfId const& intf) const {
  return internalVlanIdSet_.remove(
      *this, intf, [this](Norv::IntfId const& i) { notifyInternalVlanIdSet(i); });
}

Zel::Ptr<SviVlanSet> Table::internalVlanIdSetDel(InternalVlanIdSetIteratorConst const& it) const {
  return it ? internalVlanIdSetDel(Norv::IntfId(it.key())) : Zel::Ptr<SviVlanSet>();
}

void Table::internalVlanIdSetDelAll() const {
  internalVlanIdSet_.removeAll(*this,
                               [this](Norv::IntfId const& i) { notifyInternalVlanIdSet(i); });
}

void Table::internalVlanIdSetNotify(Norv::IntfId const& intf) const {
  notifyInternalVlanIdSet(intf);
}

// A traced lookup holds the table across its trace line: the writer is host
// code, and it may let go of the reference the lookup was called through.
Norv::IntfId Table::vlanIdToIntfId(Bridging::VlanId v) const {
  if (zelTrace.active(7)) [[unlikely]] {
    Zel::SpanHold const keep(this, Zel::VFPtrInterface::enableThreadSafePointers.load(std::memory_order_relaxed));
    ZEL_TRACE(zelTrace, 7, kUnit, "vlanIdToIntfId( " << v << " )");
    // The answer is built before `keep` is released, so the table is still there while its map is
    // read.
    return holderOrVlanInterface(v);
  }
  return holderOrVlanInterface(v);
}

// With 1006 held by Ethernet1, 1006 gives Ethernet1; 10 without a holder gives Vlan10.
Norv::IntfId Table::holderOrVlanInterface(Bridging::VlanId v) const {
  if (auto const* holder = routedPortName_.storedHolder(v)) return *holder;
  return IntfVlanIdCore::vlanInterfaceOf(v);
}

Bridging::VlanIdOrNone Table::intfIdToVlanId(Norv::IntfId const& intf) const {
  if (zelTrace.active(7)) [[unlikely]] {
    Zel::SpanHold const keep(this, Zel::VFPtrInterface::enableThreadSafePointers.load(std::memory_order_relaxed));
    ZEL_TRACE(zelTrace, 7, kUnit, "intfIdToVlanId( " << intf << " )");
    return storedOrOwnVlan(intf);
  }
  return storedOrOwnVlan(intf);
}

// A stored none counts as no entry. Ethernet1 stored with 1006 gives 1006, Ethernet2 without an
// entry gives none, and Vlan10 without one gives 10.
Bridging::VlanIdOrNone Table::storedOrOwnVlan(Norv::IntfId const& intf) const {
  if (auto const* e = internalVlanId_.find(intf); e && e->value) return e->value;
  if (!Norv::VlanIntfId::isVlanIntfId(intf)) return Bridging::VlanIdOrNone();
  Bridging::VlanId const n(Norv::VlanIntfId::vlanId(intf));
  // Once a routed port holds VLAN 10, vlanIdToIntfId(10) names that port, so Vlan10 must not claim
  // it as well.
  if (routedPortName(n)) return Bridging::VlanIdOrNone();
  return n;
}

Zel::String8 Table::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case kRoutedPortNameId: return "routedPortName";
    case kInternalVlanIdId: return "internalVlanId";
    case kVlanIdToIntfIdId: return "vlanIdToIntfId";
    case kIntfIdToVlanIdId: return "intfIdToVlanId";
    case kIntfIdToVlanIdSetId: return "intfIdToVlanIdSet";
    case kInternalVlanIdSetId: return "internalVlanIdSet";
    default: return Zel::Entity::attributeString(id);
  }
}

// Passes the news to the notifiees whatever the argument; it removes no entries itself.
void Table::zeroReferencesIs(bool) {
  zelNotifiers().deliverZeroReferences();
}

Zel::Ptr<Table> tableFactory(Zel::Name name) { return new Table(std::move(name)); }

}  // namespace IntfVlanId
