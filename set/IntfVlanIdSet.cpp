// set/IntfVlanIdSet.cpp - the set flavour's table.
#include "set/IntfVlanIdSet.h"

namespace IntfVlanIdSet {

// Keeps one VLAN set per interface and tells the table's notifiees when a set is created or
// removed. Those changes go through intfIdVlanIdSet_, which receives the table and a callback
// leading to notifyIntfIdVlanIdSet. The operations can be const because that member is mutable.
Table::Table(Zel::Name name) : Zel::Entity(std::move(name)) {}

// The order matters: notifiees must still be attached to hear the removals.
Table::~Table() {
  intfIdVlanIdSetDelAll();
  zelNotifiers().detachAll();
}

void Table::notifyIntfIdVlanIdSet(Norv::IntfId const& intf) const {
  zelNotifiers().deliver<NotifieeConst>(kIntfIdVlanIdSetId,
                                        [&intf](NotifieeConst& n) { n.onIntfIdVlanIdSet(intf); });
}

Zel::Ptr<SviVlanSet> Table::intfIdVlanIdSet(Norv::IntfId const& intf) const {
  return intfIdVlanIdSet_.find(intf);
}

Zel::Ptr<SviVlanSet> Table::intfIdVlanIdSetCreate(Norv::IntfId const& intf) const {
  return intfIdVlanIdSet_.findOrCreate(*this, intf,
                                       [this](Norv::IntfId const& i) { notifyIntfIdVlanIdSet(i); });
}

// Unlike intfIdVlanIdSetCreate, this hands over no callback, so no notification is requested here.
Zel::Ptr<SviVlanSet> Table::newIntfIdVlanIdSet(Norv::IntfId const& intf) const {
  return intfIdVlanIdSet_.insertNew(intf);
}

Zel::Ptr<SviVlanSet> Table::intfIdVlanIdSetDel(Norv::IntfId const& intf) const {
  return intfIdVlanIdSet_.remove(*this, intf,
                                 [this](Norv::IntfId const& i) { notifyIntfIdVlanIdSet(i); });
}

// An iterator at its end gives null. The key is copied first, so removal and notification work on
// an id of their own.
Zel::Ptr<SviVlanSet> Table::intfIdVlanIdSetDel(IntfIdVlanIdSetIteratorConst const& it) const {
  return it ? intfIdVlanIdSetDel(Norv::IntfId(it.key())) : Zel::Ptr<SviVlanSet>();
}

void Table::intfIdVlanIdSetDelAll() const {
  intfIdVlanIdSet_.removeAll(*this, [this](Norv::IntfId const& i) { notifyIntfIdVlanIdSet(i); });
}

void Table::intfIdVlanIdSetNotify(Norv::IntfId const& intf) const { notifyIntfIdVlanIdSet(intf); }

Zel::String8 Table::attributeString(Zel::AttributeId id) const {
  switch (id) {
    case kIntfIdToVlanIdSetId: return "intfIdToVlanIdSet";
    case kIntfIdVlanIdSetId: return "intfIdVlanIdSet";
    default: return Zel::Entity::attributeString(id);
  }
}

// The flag is ignored: notifiees are told whichever value arrives.
void Table::zeroReferencesIs(bool) {
  zelNotifiers().deliverZeroReferences();
}

Zel::Ptr<Table> tableFactory(Zel::Name name) { return new Table(std::move(name)); }

}  // namespace IntfVlanIdSet
