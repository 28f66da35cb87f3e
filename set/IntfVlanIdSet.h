// set/IntfVlanIdSet.h - the set flavour's table: only the VLAN set of every
// interface. The set flavour's root keeps its routed-port bookkeeping to
// itself, so this table has no routed-port or internal-VLAN map and no
// VLAN <-> interface lookups.
//
//   auto table = IntfVlanIdSet::tableFactory("intfVlanIdSet");
//   auto s = table->intfIdToVlanIdSet(Norv::IntfId("Vlan10"));   // {10}, notifies
//   table->intfIdToVlanIdSet(Norv::IntfId("Vlan10"));            // same set, silent
#pragma once

#include "core/SviVlanSetT.h"
#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/Zel.h"

namespace IntfVlanIdSet {

// The flavour's trace facility, "IntfVlanIdSet".
inline Zel::TraceHandle const zelTrace("IntfVlanIdSet", false);

struct SetFlavourTag {};
using SviVlanSet = IntfVlanIdCore::SviVlanSetT<SetFlavourTag>;

class Table : public Zel::Entity, public Zel::Notifier {
 public:
  class NotifieeConst;
  class Notifiee;
  using IntfIdVlanIdSetIteratorConst = IntfVlanIdCore::SviVlanSetTable<SviVlanSet>::IteratorConst;
  static constexpr Zel::AttributeId kIntfIdToVlanIdSetId = 258;
  static constexpr Zel::AttributeId kIntfIdVlanIdSetId = 259;

  // The type object and generic wrapper (registry/SetTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;

  explicit Table(Zel::Name name);
  // Removes every set with notifications, then detaches the notifiees.
  ~Table() override;

  // intfIdVlanIdSet: interface -> its VLAN set, owned by the table. Const
  // operations, like the single flavour's internalVlanIdSet.
  Zel::Ptr<SviVlanSet> intfIdVlanIdSet(Norv::IntfId const& intf) const;
  // The stored set, else a new one (then onIntfIdVlanIdSet(intf)); counts a
  // change either way. Raises the VLAN range error for a VLAN interface out
  // of range, storing and notifying nothing.
  [[gnu::always_inline]] Zel::Ptr<SviVlanSet> intfIdVlanIdSetIs(Norv::IntfId const& intf) const {
    // Several times per change, nearly always for a set that exists.
    if (SviVlanSet* set = intfIdVlanIdSet_.stored(intf)) {
      changeCountInc();
      return set;
    }
    return intfIdVlanIdSetCreate(intf);
  }
  Zel::Ptr<SviVlanSet> newIntfIdVlanIdSet(Norv::IntfId const& intf) const;
  // Returns the removed set (then onIntfIdVlanIdSet(intf)), or null.
  Zel::Ptr<SviVlanSet> intfIdVlanIdSetDel(Norv::IntfId const& intf) const;
  Zel::Ptr<SviVlanSet> intfIdVlanIdSetDel(IntfIdVlanIdSetIteratorConst const& it) const;
  void intfIdVlanIdSetDelAll() const;
  void intfIdVlanIdSetNotify(Norv::IntfId const& intf) const;
  std::size_t intfIdVlanIdSets() const noexcept { return intfIdVlanIdSet_.size(); }
  IntfIdVlanIdSetIteratorConst intfIdVlanIdSetIteratorConst() const { return intfIdVlanIdSet_.heldIterator(this); }
  Zel::U32 intfIdVlanIdSetLayoutStamp() const noexcept { return intfIdVlanIdSet_.layoutStamp(); }

  // intfIdVlanIdSetIs(intf): the set, created when absent.
  [[gnu::always_inline]] Zel::Ptr<SviVlanSet> intfIdToVlanIdSet(Norv::IntfId const& intf) const {
    return intfIdVlanIdSetIs(intf);
  }
  // The same, found through the caller's slot (IntfVlanIdCore::SviVlanSetSlot).
  [[gnu::always_inline]] Zel::Ptr<SviVlanSet> intfIdToVlanIdSet(
      Norv::IntfId const& intf, IntfVlanIdCore::SviVlanSetSlot<SviVlanSet>& slot) const {
    if (SviVlanSet* set = intfIdVlanIdSet_.stored(intf, slot)) {
      changeCountInc();
      return set;
    }
    std::uint64_t const removals = intfIdVlanIdSet_.removals();
    Zel::Ptr<SviVlanSet> made = intfIdVlanIdSetCreate(intf);
    slot = {made.ptr(), removals};
    return made;
  }

  Zel::String8 attributeString(Zel::AttributeId id) const override;
  void zeroReferencesIs(bool) override;


  // For the generic interface's iterators.
  Zel::Collection<Norv::IntfId, SviVlanSet> const& intfIdVlanIdSetCollection() const noexcept {
    return intfIdVlanIdSet_.collection();
  }

 private:
  void notifyIntfIdVlanIdSet(Norv::IntfId const& intf) const;
  Zel::Ptr<SviVlanSet> intfIdVlanIdSetCreate(Norv::IntfId const& intf) const;
  mutable IntfVlanIdCore::SviVlanSetTable<SviVlanSet> intfIdVlanIdSet_;
};

class Table::NotifieeConst : public Zel::NotifieeOf<Table> {
 public:
  virtual void onIntfIdVlanIdSet(Norv::IntfId) {}
  virtual void onIntfIdVlanIdSetzelImmediate() {}
  virtual void onIntfIdVlanIdSet() {}
};

class Table::Notifiee : public Table::NotifieeConst {};

Zel::Ptr<Table> tableFactory(Zel::Name name);

}  // namespace IntfVlanIdSet
