// registry/SingleTypes.cpp - the single-VLAN flavour's two registration
// units: IntfVlanId (SviVlanSet, Table) and IntfVlanIdSm (SwitchIntfConfigSm,
// SviMappingStateSm, ConfigSm with its IntfSet), their type objects, the
// table's wrapper, and what runs when the library loads.
#include "registry/SingleTypes.h"

#include "registry/CoreTypeObjects.h"
#include "registry/Registration.h"
#include "registry/Schema.h"

namespace {
// The registration functions of the two units.
void zelInitIntfVlanId();
void zelInitIntfVlanIdSm();
}  // namespace

// The class templates' instances reach their unit through these.
template <>
struct IntfVlanIdRegistry::UnitOf<IntfVlanId::SingleFlavourTag> {
  // This function has only been declared so far and is defined further down. The specialisation
  // must be seen before anything instantiates UnitOf for this tag, so it has to stay above the
  // explicit instantiations.
  static void registration() { zelInitIntfVlanId(); }
};
template <>
struct IntfVlanIdRegistry::UnitOf<IntfVlanId::Flavour> {
  // Keyed by Flavour, not by the tag: IntfSetT is instantiated over Flavour and so leads to the
  // state machines' unit, while SviVlanSetT is instantiated over SingleFlavourTag and leads to the
  // table's.
  static void registration() { zelInitIntfVlanIdSm(); }
};

namespace {

using IntfVlanIdRegistry::TypeSpec;
using IntfVlanIdRegistry::Unit;

// A function-local static is built on the first call, so the unit is ready even if another file's
// static initialiser asks for a type first. Registration and the load-time code below share this
// one object.
Unit& tableUnit() {
  static Unit unit{"IntfVlanId", "IntfVlanId"};
  return unit;
}
Unit& stateMachineUnit() {
  static Unit unit{"IntfVlanIdSm", "IntfVlanId"};
  return unit;
}

// Handed on as a function, so the list is built anew on each call. Table's entry refers to
// SviVlanSet twice: as the result of intfIdToVlanIdSet and as the child type of internalVlanIdSet.
std::vector<TypeSpec> describeTableUnit() {
  using namespace IntfVlanIdRegistry::schema;
  using IntfVlanId::SviVlanSet;
  using IntfVlanId::Table;
  auto const vlan = typeOf<Bridging::VlanId>();
  auto const intf = typeOf<Norv::IntfId>();
  auto const vlanOrNone = typeOf<Bridging::VlanIdOrNone>();
  std::vector<TypeSpec> types;
  types.push_back(sviVlanSet<SviVlanSet>());
  // collection() takes the value type before the index type: routedPortName leads from a VLAN to
  // an interface, internalVlanId from an interface to a VLAN or none. Names, ids and types must
  // agree with the cases in attributeOp below. internalVlanId carries kNotifyingCollection and is
  // relayed by the adapter; routedPortName has neither.
  types.push_back(
      {.type = Table::_fwkType(),
       .size = sizeof(Table),
       .flags = Zel::zelTypeFlagBit(59),
       .constructorArgs = {{"name", "Zel::Name"}},
       .attrs = {
           collection("routedPortName", Table::kRoutedPortNameId, intf, vlan),
           collection("internalVlanId", Table::kInternalVlanIdId, vlanOrNone, intf, kNotifyingCollection),
           operation("vlanIdToIntfId", Table::kVlanIdToIntfIdId, {{"vlanId", "Bridging::VlanId"}}, intf),
           operation("intfIdToVlanId", Table::kIntfIdToVlanIdId, {{"intfId", "Norv::IntfId"}}, vlanOrNone),
           operation("intfIdToVlanIdSet", Table::kIntfIdToVlanIdSetId, {{"vlanIntf", "Norv::IntfId"}},
                     typeOf<SviVlanSet>(), kLookupOfReference),
           children("internalVlanIdSet", Table::kInternalVlanIdSetId, typeOf<SviVlanSet>(), "vlanIntf", intf,
                    {{"vlanIntf", "Norv::IntfId"}}, kTableSets, true),
       }});
  return types;
}

// tableAttr names the reference to the table. The wrappers take that name from
// Flavour::kTableArgument, so a rename has to touch both.
std::vector<TypeSpec> describeStateMachineUnit() {
  return IntfVlanIdRegistry::schema::stateMachineUnit<IntfVlanId::Flavour>(
      {.configSm = "IntfVlanId::ConfigSm", .table = "IntfVlanId::Table", .tableAttr = "intfVlanIdTable"});
}

void zelInitIntfVlanId() { IntfVlanIdRegistry::runRegistration(tableUnit(), describeTableUnit); }
void zelInitIntfVlanIdSm() {
  IntfVlanIdRegistry::runRegistration(stateMachineUnit(), describeStateMachineUnit);
}

}  // namespace

// These explicit instantiations emit the template members in this file, where the UnitOf
// specialisations are visible. The tag or flavour in the argument decides which unit the type
// belongs to.
template Zel::Ptr<IntfVlanId::SviVlanSet::_Type>
IntfVlanIdCore::SviVlanSetT<IntfVlanId::SingleFlavourTag>::_fwkType();
template Zel::Ptr<Zel::ZelType const> IntfVlanIdCore::SviVlanSetT<IntfVlanId::SingleFlavourTag>::fwkType() const;
template Zel::Ptr<IntfVlanId::ConfigSm::IntfSet::_Type> IntfVlanIdCore::IntfSetT<IntfVlanId::Flavour>::_fwkType();
template Zel::Ptr<Zel::ZelType const> IntfVlanIdCore::IntfSetT<IntfVlanId::Flavour>::fwkType() const;

namespace IntfVlanId {

// ---------------------------------------------------------------------------
// Type objects.

Table::_Type::_Type() : ConstructibleTypeT("Table", nullptr, Zel::typeOf<Zel::Entity>(), 0) {}

// Uses the same factory as genericIfListConstructor, so a table made by name and one made from
// generic arguments are built alike.
Zel::Ptr<Zel::Entity> Table::_Type::newEntity(Zel::Name const& name, Zel::Dir*) const {
  return tableFactory(name);
}

// The two child state machines use ObjectTypeT, without a generic constructor; generic callers
// create them through ConfigSm's collections. ConfigSm and Table use ConstructibleTypeT and also
// name a base type.
SwitchIntfConfigSm::_Type::_Type() : ObjectTypeT("SwitchIntfConfigSm", nullptr, nullptr, 0) {}
SviMappingStateSm::_Type::_Type() : ObjectTypeT("SviMappingStateSm", nullptr, nullptr, 0) {}
ConfigSm::_Type::_Type() : ConstructibleTypeT("ConfigSm", nullptr, Zel::typeOf<Zel::PtrInterface>(), 0) {}

// The slot starts as null before any dynamic initialisation runs, so the function can be called
// early during loading. Each class has its own slot, but classes of one unit pass the same
// registration function.
Zel::Ptr<Table::_Type> Table::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanId);
}
Zel::Ptr<SwitchIntfConfigSm::_Type> SwitchIntfConfigSm::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanIdSm);
}
Zel::Ptr<SviMappingStateSm::_Type> SviMappingStateSm::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanIdSm);
}
Zel::Ptr<ConfigSm::_Type> ConfigSm::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanIdSm);
}

Zel::Ptr<Zel::ZelType const> Table::fwkType() const { return _fwkType(); }
Zel::Ptr<Zel::ZelType const> SwitchIntfConfigSm::fwkType() const { return _fwkType(); }
Zel::Ptr<Zel::ZelType const> SviMappingStateSm::fwkType() const { return _fwkType(); }
Zel::Ptr<Zel::ZelType const> ConfigSm::fwkType() const { return _fwkType(); }

// ---------------------------------------------------------------------------
// The table's wrapper.

Table::GenericIf_::GenericIf_(Zel::Ptr<Table> table, bool isConst)
    : TableGenericIfT(std::move(table), isConst, new GenericIf_Adapter_) {}

// The position in this list is the number the handlers below pass on: 0 stands for internalVlanId,
// 1 for internalVlanIdSet. Reordering the list without changing the handlers would relay changes
// under the wrong attribute.
Table::GenericIf_::GenericIf_Adapter_::GenericIf_Adapter_()
    : Adapter({kInternalVlanIdId, kInternalVlanIdSetId}) {}
void Table::GenericIf_::GenericIf_Adapter_::onInternalVlanId(Norv::IntfId intf) { relay(0, intf); }
// No interface is given, so there is no key to relay and the change is reported for the whole
// collection.
void Table::GenericIf_::GenericIf_Adapter_::onInternalVlanId() { relayWhole(0); }
void Table::GenericIf_::GenericIf_Adapter_::onInternalVlanIdSet(Norv::IntfId intf) { relay(1, intf); }

Zel::Ptr<Zel::GenericIf> Table::GenericIf_::genericIfListConstructor(Zel::Ptr<Zel::GenericIf const> const& args) {
  auto const [name] = Zel::genericArgs<Zel::Name>(args, {"name"}, "Table");
  return Zel::genericResult(tableFactory(name), false);
}

Zel::Ptr<Zel::GenericIf> Table::GenericIf_::attributeOp(Zel::AttributeOp const& op,
                                                        Zel::Ptr<Zel::GenericIf const> const& index,
                                                        Zel::Ptr<Zel::GenericIf> const& value) {
  // Comes before the checks below, so a const wrapper refuses a write even when the attribute
  // would have gone to the base class.
  refuseWriteIfConst(op);
  Table* t = obj();
  // An id with a case below still goes to the base class until it is registered on this type. Past
  // this point t is not null; the callbacks capture it raw and must not outlive the table.
  if (!t || !IntfVlanIdRegistry::isRegistered(*this, op.attributeId)) {
    return TableGenericIfT::attributeOp(op, index, value);
  }
  switch (op.attributeId) {
    // Presence is tested with find() on the collection itself, so it does not depend on what
    // routedPortName(v) returns for a VLAN without an entry.
    case kRoutedPortNameId:
      return Zel::collectionAttributeOp<Bridging::VlanId, Norv::IntfId>(
          *this, op,
          {.name = "routedPortName",
           .read = [t](Bridging::VlanId v) { return t->routedPortName(v); },
           .count = [t] { return t->routedPortNames(); },
           .layoutStamp = [t] { return t->routedPortNameLayoutStamp(); },
           .contains = [t](Bridging::VlanId v) { return t->routedPortNameCollection().find(v) != nullptr; },
           .write = [t](Bridging::VlanId v, Norv::IntfId const& port) { t->routedPortNameIs(v, port); },
           .del = [t](Bridging::VlanId v) { return t->routedPortNameDel(v); }},
          index, value);
    // The opposite direction, interface to VLAN. Since the value may itself be none, .contains is
    // what tells an entry holding none from a missing entry.
    case kInternalVlanIdId:
      return Zel::collectionAttributeOp<Norv::IntfId, Bridging::VlanIdOrNone>(
          *this, op,
          {.name = "internalVlanId",
           .read = [t](Norv::IntfId const& i) { return t->internalVlanId(i); },
           .count = [t] { return t->internalVlanIds(); },
           .layoutStamp = [t] { return t->internalVlanIdLayoutStamp(); },
           .contains = [t](Norv::IntfId const& i) { return t->internalVlanIdCollection().find(i) != nullptr; },
           .write = [t](Norv::IntfId const& i, Bridging::VlanIdOrNone v) { t->internalVlanIdIs(i, v); },
           .del = [t](Norv::IntfId const& i) { return t->internalVlanIdDel(i); }},
          index, value);
    // A lookup, not a stored attribute: index carries the argument, matched by the name vlanId. It
    // uses the reading form of operation, as do the other lookups here.
    case kVlanIdToIntfIdId:
      return Zel::operationAttributeOp<Bridging::VlanId>(*this, op, "vlanIdToIntfId", index, {"vlanId"},
                                                         [t](Bridging::VlanId v) { return t->vlanIdToIntfId(v); });
    case kIntfIdToVlanIdId:
      return Zel::operationAttributeOp<Norv::IntfId>(
          *this, op, "intfIdToVlanId", index, {"intfId"},
          [t](Norv::IntfId const& i) { return t->intfIdToVlanId(i); });
    case kIntfIdToVlanIdSetId:
      return intfIdToVlanIdSetOp(op, index);
    case kInternalVlanIdSetId:
      return vlanSetsOp("internalVlanIdSet", t->internalVlanIdSetCollection(), op, index, value);
    default:
      return TableGenericIfT::attributeOp(op, index, value);
  }
}

std::unique_ptr<Zel::CollectionView const> Table::GenericIf_::attributeCollection(Zel::AttributeId id) const {
  Table const* t = obj();
  // The same guard as in attributeOp, so both agree on which attributes this class handles.
  // Lookups such as vlanIdToIntfId have no collection and reach the default.
  if (!t || !IntfVlanIdRegistry::isRegistered(*this, id)) return TableGenericIfT::attributeCollection(id);
  switch (id) {
    case kRoutedPortNameId: return Zel::valueCollectionView(t->routedPortNameCollection());
    case kInternalVlanIdId: return Zel::valueCollectionView(t->internalVlanIdCollection());
    case kInternalVlanIdSetId: return vlanSetsView(t->internalVlanIdSetCollection());
    default: return TableGenericIfT::attributeCollection(id);
  }
}

}  // namespace IntfVlanId

// ---------------------------------------------------------------------------
// At load: publish the six types, keep the attribute handles.

namespace {

using IntfVlanIdRegistry::typeObject;

// Initialising this constant runs the lambda while the library loads; nothing reads the value,
// hence maybe_unused. The table's unit goes first, and the state machines' description then refers
// to IntfVlanId::Table by name.
[[maybe_unused]] bool const unitsInitialised = [] {
  IntfVlanIdRegistry::initialiseUnit(tableUnit(),
                                     {{&typeObject<IntfVlanId::SviVlanSet>, "IntfVlanId::SviVlanSet"},
                                      {&typeObject<IntfVlanId::Table>, "IntfVlanId::Table"}},
                                     describeTableUnit, zelInitIntfVlanId);
  // Pairs each type's accessor with the full name it is published under. A type added to this unit
  // needs an entry here as well as in its description.
  IntfVlanIdRegistry::initialiseUnit(
      stateMachineUnit(),
      {{&typeObject<IntfVlanId::ConfigSm::IntfSet>, "IntfVlanId::ConfigSm::IntfSet"},
       {&typeObject<IntfVlanId::SwitchIntfConfigSm>, "IntfVlanId::SwitchIntfConfigSm"},
       {&typeObject<IntfVlanId::SviMappingStateSm>, "IntfVlanId::SviMappingStateSm"},
       {&typeObject<IntfVlanId::ConfigSm>, "IntfVlanId::ConfigSm"}},
      describeStateMachineUnit, zelInitIntfVlanIdSm);
  return true;
}();

}  // namespace
