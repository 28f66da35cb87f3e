// single/IntfVlanId.h - the single-VLAN flavour's table: which routed port
// holds each internal VLAN, the internal VLAN of each routed port, and the
// VLAN set of every interface, with the lookups other components use.
//
// The root state machine (single/IntfVlanIdSm.h) is the only writer. Every
// write notifies the table's notifiees synchronously, after the change and
// after the change counter moved; an equal write notifies nobody.
//
//   auto table = IntfVlanId::tableFactory("intfVlanId");
//   table->vlanIdToIntfId(Bridging::VlanId(10));        // Vlan10: nothing routed
//   table->routedPortNameIs(Bridging::VlanId(10), Norv::IntfId("Ethernet1"));
//   table->vlanIdToIntfId(Bridging::VlanId(10));        // Ethernet1
#pragma once

#include "core/HolderMap.h"
#include "core/SviVlanSetT.h"
#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/Zel.h"

namespace IntfVlanId {

// The flavour's trace facility, "IntfVlanId".
inline Zel::TraceHandle const zelTrace("IntfVlanId", false);

struct SingleFlavourTag {};
using SviVlanSet = IntfVlanIdCore::SviVlanSetT<SingleFlavourTag>;

class Table : public Zel::Entity, public Zel::Notifier {
 public:
  class NotifieeConst;
  class Notifiee;
  using ZelRoutedPortName = IntfVlanIdCore::HolderMap::Element;
  using ZelInternalVlanId = Zel::ValueElement<Norv::IntfId, Bridging::VlanIdOrNone>;
  using RoutedPortNameIteratorConst = IntfVlanIdCore::HolderMap::IteratorConst;
  using InternalVlanIdIteratorConst =
      Zel::Collection<Norv::IntfId, ZelInternalVlanId>::IteratorConst;
  using InternalVlanIdSetIteratorConst = IntfVlanIdCore::SviVlanSetTable<SviVlanSet>::IteratorConst;

  static constexpr Zel::AttributeId kRoutedPortNameId = 258;
  static constexpr Zel::AttributeId kInternalVlanIdId = 259;
  static constexpr Zel::AttributeId kVlanIdToIntfIdId = 260;
  static constexpr Zel::AttributeId kIntfIdToVlanIdId = 261;
  static constexpr Zel::AttributeId kIntfIdToVlanIdSetId = 262;
  static constexpr Zel::AttributeId kInternalVlanIdSetId = 263;

  // The type object and generic wrapper (registry/SingleTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;

  explicit Table(Zel::Name name);
  // Removes every set with notifications (notifiees still registered hear
  // onInternalVlanIdSet per set), detaches the notifiees, then empties the
  // two maps silently.
  ~Table() override;

  // routedPortName: VLAN -> the routed port holding it. Never notifies.
  Norv::IntfId routedPortName(Bridging::VlanId v) const;
  // Inserts or overwrites without comparing; always counts a change.
  void routedPortNameIs(Bridging::VlanId v, Norv::IntfId const& port);
  void newRoutedPortName(Bridging::VlanId v, Norv::IntfId const& port);
  // Returns the removed port, or the null id.
  Norv::IntfId routedPortNameDel(Bridging::VlanId v);
  Norv::IntfId routedPortNameDel(RoutedPortNameIteratorConst const& it);
  void routedPortNameDelAll();
  void routedPortNameNotify(Bridging::VlanId) const {}
  std::size_t routedPortNames() const noexcept { return routedPortName_.size(); }
  RoutedPortNameIteratorConst routedPortNameIteratorConst() const { return routedPortName_.heldIterator(this); }
  Zel::U32 routedPortNameLayoutStamp() const noexcept { return routedPortName_.layoutStamp(); }

  // internalVlanId: routed port -> its internal VLAN. Notifies
  // onInternalVlanId(intf) on insertion, change and removal.
  Bridging::VlanIdOrNone internalVlanId(Norv::IntfId const& intf) const {
    auto const* e = internalVlanId_.find(intf);  // inline: the root asks on every change
    return e ? e->value : Bridging::VlanIdOrNone();
  }
  void internalVlanIdIs(Norv::IntfId const& intf, Bridging::VlanIdOrNone v);
  void newInternalVlanId(Norv::IntfId const& intf, Bridging::VlanIdOrNone v);
  Bridging::VlanIdOrNone internalVlanIdDel(Norv::IntfId const& intf);
  Bridging::VlanIdOrNone internalVlanIdDel(InternalVlanIdIteratorConst const& it);
  void internalVlanIdDelAll();
  void internalVlanIdNotify(Norv::IntfId const& intf) const;
  std::size_t internalVlanIds() const noexcept { return internalVlanId_.size(); }
  InternalVlanIdIteratorConst internalVlanIdIteratorConst() const { return internalVlanId_.heldIterator(this); }
  Zel::U32 internalVlanIdLayoutStamp() const noexcept { return internalVlanId_.layoutStamp(); }

  // internalVlanIdSet: interface -> its VLAN set, owned by the table. Const
  // operations: a const table still creates and removes its sets.
  Zel::Ptr<SviVlanSet> internalVlanIdSet(Norv::IntfId const& intf) const;
  // The stored set, else a new one (then onInternalVlanIdSet(intf)); counts a
  // change either way. Raises the VLAN range error for a VLAN interface out of
  // range, storing and notifying nothing.
  [[gnu::always_inline]] Zel::Ptr<SviVlanSet> internalVlanIdSetIs(Norv::IntfId const& intf) const {
    // Several times per change, nearly always for a set that exists.
    if (SviVlanSet* set = internalVlanIdSet_.stored(intf)) {
      changeCountInc();
      return set;
    }
    return internalVlanIdSetCreate(intf);
  }
  Zel::Ptr<SviVlanSet> newInternalVlanIdSet(Norv::IntfId const& intf) const;
  // Returns the removed set (then onInternalVlanIdSet(intf)), or null.
  Zel::Ptr<SviVlanSet> internalVlanIdSetDel(Norv::IntfId const& intf) const;
  Zel::Ptr<SviVlanSet> internalVlanIdSetDel(InternalVlanIdSetIteratorConst const& it) const;
  void internalVlanIdSetDelAll() const;
  void internalVlanIdSetNotify(Norv::IntfId const& intf) const;
  std::size_t internalVlanIdSets() const noexcept { return internalVlanIdSet_.size(); }
  InternalVlanIdSetIteratorConst internalVlanIdSetIteratorConst() const {
    return internalVlanIdSet_.heldIterator(this);
  }
  Zel::U32 internalVlanIdSetLayoutStamp() const noexcept { return internalVlanIdSet_.layoutStamp(); }

  // The interface that routes VLAN v: its routed port, else "Vlan<v>".
  Norv::IntfId vlanIdToIntfId(Bridging::VlanId v) const;
  // The VLAN that interface i stands for: its internal VLAN; for a VLAN
  // interface its own VLAN unless a routed port holds that VLAN; else none.
  // Raises the VLAN range error for a VLAN interface out of range.
  Bridging::VlanIdOrNone intfIdToVlanId(Norv::IntfId const& intf) const;
  // internalVlanIdSetIs(intf).
  [[gnu::always_inline]] Zel::Ptr<SviVlanSet> intfIdToVlanIdSet(Norv::IntfId const& intf) const {
    return internalVlanIdSetIs(intf);
  }
  // The same, found through the caller's slot (IntfVlanIdCore::SviVlanSetSlot).
  [[gnu::always_inline]] Zel::Ptr<SviVlanSet> intfIdToVlanIdSet(
      Norv::IntfId const& intf, IntfVlanIdCore::SviVlanSetSlot<SviVlanSet>& slot) const {
    if (SviVlanSet* set = internalVlanIdSet_.stored(intf, slot)) {
      changeCountInc();
      return set;
    }
    std::uint64_t const removals = internalVlanIdSet_.removals();
    Zel::Ptr<SviVlanSet> made = internalVlanIdSetCreate(intf);
    slot = {made.ptr(), removals};
    return made;
  }

  Zel::String8 attributeString(Zel::AttributeId id) const override;
  void zeroReferencesIs(bool) override;


  // For the generic interface's iterators.
  Zel::Collection<Bridging::VlanId, ZelRoutedPortName> const& routedPortNameCollection() const noexcept {
    return routedPortName_.collection();
  }
  // The holder as stored, or null; valid until the next grant.
  Norv::IntfId const* storedRoutedPortName(Bridging::VlanId v) const noexcept {
    return routedPortName_.storedHolder(v);
  }
  Zel::Collection<Norv::IntfId, ZelInternalVlanId> const& internalVlanIdCollection() const noexcept {
    return internalVlanId_;
  }
  Zel::Collection<Norv::IntfId, SviVlanSet> const& internalVlanIdSetCollection() const noexcept {
    return internalVlanIdSet_.collection();
  }

 private:
  void notifyInternalVlanId(Norv::IntfId const& intf) const;
  void notifyInternalVlanIdSet(Norv::IntfId const& intf) const;
  Zel::Ptr<SviVlanSet> internalVlanIdSetCreate(Norv::IntfId const& intf) const;

  IntfVlanIdCore::HolderMap routedPortName_;
  Zel::Collection<Norv::IntfId, ZelInternalVlanId> internalVlanId_;
  // Grants come and go on every change of a routed port.
  Zel::SpareElement<ZelInternalVlanId> spareInternalVlanId_;
  mutable IntfVlanIdCore::SviVlanSetTable<SviVlanSet> internalVlanIdSet_;
};

class Table::NotifieeConst : public Zel::NotifieeOf<Table> {
 public:
  virtual void onInternalVlanId(Norv::IntfId) {}
  virtual void onInternalVlanIdzelImmediate() {}
  virtual void onInternalVlanId() {}
  virtual void onInternalVlanIdSet(Norv::IntfId) {}
  virtual void onInternalVlanIdSetzelImmediate() {}
  virtual void onInternalVlanIdSet() {}
};

// The form whose notifier is a writable table.
class Table::Notifiee : public Table::NotifieeConst {};

Zel::Ptr<Table> tableFactory(Zel::Name name);

}  // namespace IntfVlanId
