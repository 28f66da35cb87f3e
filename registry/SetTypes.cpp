// registry/SetTypes.cpp - the set flavour's two registration units:
// IntfVlanIdSet (SviVlanSet, Table) and IntfVlanIdSetSm (SwitchIntfConfigSm,
// SviMappingStateSm, ConfigSm with its IntfSet), their type objects, the
// table's wrapper, and what runs when the library loads.
#include "registry/SetTypes.h"

#include "registry/CoreTypeObjects.h"
#include "registry/Registration.h"
#include "registry/Schema.h"

namespace {
// The registration functions of the two units.
void zelInitIntfVlanIdSet();
// Declared ahead because the UnitOf bodies below call both functions, while their definitions need
// the units and descriptions that come later.
void zelInitIntfVlanIdSetSm();
}  // namespace

// The class templates' instances reach their unit through these.
template <>
struct IntfVlanIdRegistry::UnitOf<IntfVlanIdSet::SetFlavourTag> {
  // Ties SviVlanSet to the table unit. Both specialisations must stand before the explicit
  // instantiations further down, whose bodies use UnitOf.
  static void registration() { zelInitIntfVlanIdSet(); }
};
template <>
struct IntfVlanIdRegistry::UnitOf<IntfVlanIdSet::Flavour> {
  // Keyed by the flavour itself rather than its tag, so the interface set registers with the state
  // machines.
  static void registration() { zelInitIntfVlanIdSetSm(); }
};

namespace {

using IntfVlanIdRegistry::TypeSpec;
using IntfVlanIdRegistry::Unit;

// A function-local static, so the unit is ready even if another source file's initialiser asks for
// a type before this file's own has run.
Unit& tableUnit() {
  static Unit unit{"IntfVlanIdSet", "IntfVlanIdSet"};
  return unit;
}
Unit& stateMachineUnit() {
  // Has its own name for unitNamed but shares the table unit's namespace, so both units open the
  // same namespace when they register.
  static Unit unit{"IntfVlanIdSetSm", "IntfVlanIdSet"};
  return unit;
}

std::vector<TypeSpec> describeTableUnit() {
  using namespace IntfVlanIdRegistry::schema;
  using IntfVlanIdSet::SviVlanSet;
  using IntfVlanIdSet::Table;
  // SviVlanSet goes first: the table's collection takes its key attribute "vlanIntf" from that
  // type's scope, which has to be filled by then.
  std::vector<TypeSpec> types;
  types.push_back(sviVlanSet<SviVlanSet>());
  // The last argument of children is true, so registerAttr also calls furtherSettingIs(0) for this
  // collection; ConfigSm's collections pass false and skip that call.
  types.push_back({.type = Table::_fwkType(),
                   .size = sizeof(Table),
                   .flags = Zel::zelTypeFlagBit(59),
                   .constructorArgs = {{"name", "Zel::Name"}},
                   .attrs = {
                       operation("intfIdToVlanIdSet", Table::kIntfIdToVlanIdSetId, {{"vlanIntf", "Norv::IntfId"}},
                                 typeOf<SviVlanSet>(), kLookupOfReference),
                       children("intfIdVlanIdSet", Table::kIntfIdVlanIdSetId, typeOf<SviVlanSet>(), "vlanIntf",
                                typeOf<Norv::IntfId>(), {{"vlanIntf", "Norv::IntfId"}}, kTableSets, true),
                   }});
  return types;
}

std::vector<TypeSpec> describeStateMachineUnit() {
  return IntfVlanIdRegistry::schema::stateMachineUnit<IntfVlanIdSet::Flavour>(
      {.configSm = "IntfVlanIdSet::ConfigSm", .table = "IntfVlanIdSet::Table", .tableAttr = "intfVlanIdSetTable"});
}

void zelInitIntfVlanIdSet() { IntfVlanIdRegistry::runRegistration(tableUnit(), describeTableUnit); }
void zelInitIntfVlanIdSetSm() {
  IntfVlanIdRegistry::runRegistration(stateMachineUnit(), describeStateMachineUnit);
}

}  // namespace

// These four instantiations produce the template members for this flavour, each _fwkType with its
// single slot.
template Zel::Ptr<IntfVlanIdSet::SviVlanSet::_Type>
IntfVlanIdCore::SviVlanSetT<IntfVlanIdSet::SetFlavourTag>::_fwkType();
template Zel::Ptr<Zel::ZelType const> IntfVlanIdCore::SviVlanSetT<IntfVlanIdSet::SetFlavourTag>::fwkType() const;
template Zel::Ptr<IntfVlanIdSet::ConfigSm::IntfSet::_Type>
IntfVlanIdCore::IntfSetT<IntfVlanIdSet::Flavour>::_fwkType();
template Zel::Ptr<Zel::ZelType const> IntfVlanIdCore::IntfSetT<IntfVlanIdSet::Flavour>::fwkType() const;

namespace IntfVlanIdSet {

// ---------------------------------------------------------------------------
// Type objects.

Table::_Type::_Type() : ConstructibleTypeT("Table", nullptr, Zel::typeOf<Zel::Entity>(), 0) {}

Zel::Ptr<Zel::Entity> Table::_Type::newEntity(Zel::Name const& name, Zel::Dir*) const {
  return tableFactory(name);
}

// The two child machines use ObjectTypeT, so they add no construction from a generic argument
// list; Table and ConfigSm use ConstructibleTypeT, which calls their wrapper's
// genericIfListConstructor.
SwitchIntfConfigSm::_Type::_Type() : ObjectTypeT("SwitchIntfConfigSm", nullptr, nullptr, 0) {}
SviMappingStateSm::_Type::_Type() : ObjectTypeT("SviMappingStateSm", nullptr, nullptr, 0) {}
ConfigSm::_Type::_Type() : ConstructibleTypeT("ConfigSm", nullptr, Zel::typeOf<Zel::PtrInterface>(), 0) {}

Zel::Ptr<Table::_Type> Table::_fwkType() {
  // Starts as a constant null and is filled by typeSingleton. Initialising it with the type object
  // directly would re-enter this initialiser, because the registration asks for the same type
  // again while it describes the unit.
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanIdSet);
}
// With the service active, the first request for any type of this unit makes all of them through
// the description. With it inactive, typeSingleton makes just the one asked for.
Zel::Ptr<SwitchIntfConfigSm::_Type> SwitchIntfConfigSm::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanIdSetSm);
}
Zel::Ptr<SviMappingStateSm::_Type> SviMappingStateSm::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanIdSetSm);
}
Zel::Ptr<ConfigSm::_Type> ConfigSm::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, zelInitIntfVlanIdSetSm);
}

Zel::Ptr<Zel::ZelType const> Table::fwkType() const { return _fwkType(); }
Zel::Ptr<Zel::ZelType const> SwitchIntfConfigSm::fwkType() const { return _fwkType(); }
Zel::Ptr<Zel::ZelType const> SviMappingStateSm::fwkType() const { return _fwkType(); }
Zel::Ptr<Zel::ZelType const> ConfigSm::fwkType() const { return _fwkType(); }

// ---------------------------------------------------------------------------
// The table's wrapper.

Table::GenericIf_::GenericIf_(Zel::Ptr<Table> table, bool isConst)
    : TableGenericIfT(std::move(table), isConst, new GenericIf_Adapter_) {}

Table::GenericIf_::GenericIf_Adapter_::GenericIf_Adapter_() : Adapter({kIntfIdVlanIdSetId}) {}
void Table::GenericIf_::GenericIf_Adapter_::onIntfIdVlanIdSet(Norv::IntfId intf) { relay(0, intf); }

Zel::Ptr<Zel::GenericIf> Table::GenericIf_::genericIfListConstructor(Zel::Ptr<Zel::GenericIf const> const& args) {
  // The argument name must match the constructorArgs entry in describeTableUnit.
  auto const [name] = Zel::genericArgs<Zel::Name>(args, {"name"}, "Table");
  return Zel::genericResult(tableFactory(name), false);
}

Zel::Ptr<Zel::GenericIf> Table::GenericIf_::attributeOp(Zel::AttributeOp const& op,
                                                        Zel::Ptr<Zel::GenericIf const> const& index,
                                                        Zel::Ptr<Zel::GenericIf> const& value) {
  // Stands before any dispatch, so a const wrapper's writes are refused for ids handled by the
  // base as well.
  refuseWriteIfConst(op);
  Table* t = obj();
  // The null test protects the use of t in the switch; an unregistered id goes to the base even if
  // it equals one of the constants below.
  if (!t || !IntfVlanIdRegistry::isRegistered(*this, op.attributeId)) {
    return TableGenericIfT::attributeOp(op, index, value);
  }
  switch (op.attributeId) {
    case kIntfIdToVlanIdSetId: return intfIdToVlanIdSetOp(op, index);
    case kIntfIdVlanIdSetId: return vlanSetsOp("intfIdVlanIdSet", t->intfIdVlanIdSetCollection(), op, index, value);
    // Reached by ids that are registered on the type but not handled here, such as those copied
    // from its base type.
    default: return TableGenericIfT::attributeOp(op, index, value);
  }
}

std::unique_ptr<Zel::CollectionView const> Table::GenericIf_::attributeCollection(Zel::AttributeId id) const {
  Table const* t = obj();
  // Uses the same conditions as attributeOp, so the collection is viewable here exactly when its
  // id is dispatched there.
  if (t && id == kIntfIdVlanIdSetId && IntfVlanIdRegistry::isRegistered(*this, id)) {
    return vlanSetsView(t->intfIdVlanIdSetCollection());
  }
  return TableGenericIfT::attributeCollection(id);
}

}  // namespace IntfVlanIdSet

// ---------------------------------------------------------------------------
// At load: publish the six types, keep the attribute handles.

namespace {

using IntfVlanIdRegistry::typeObject;

// Nothing reads the value; the variable exists so that the lambda runs during static
// initialisation.
[[maybe_unused]] bool const unitsInitialised = [] {
  IntfVlanIdRegistry::initialiseUnit(tableUnit(),
                                     {{&typeObject<IntfVlanIdSet::SviVlanSet>, "IntfVlanIdSet::SviVlanSet"},
                                      {&typeObject<IntfVlanIdSet::Table>, "IntfVlanIdSet::Table"}},
                                     describeTableUnit, zelInitIntfVlanIdSet);
  // Fetching IntfSet first already runs the unit's registration, through UnitOf. It is a nested
  // type and adds no handles, so the unit's handles begin with those of SwitchIntfConfigSm and end
  // with those of ConfigSm.
  IntfVlanIdRegistry::initialiseUnit(
      stateMachineUnit(),
      {{&typeObject<IntfVlanIdSet::ConfigSm::IntfSet>, "IntfVlanIdSet::ConfigSm::IntfSet"},
       {&typeObject<IntfVlanIdSet::SwitchIntfConfigSm>, "IntfVlanIdSet::SwitchIntfConfigSm"},
       {&typeObject<IntfVlanIdSet::SviMappingStateSm>, "IntfVlanIdSet::SviMappingStateSm"},
       {&typeObject<IntfVlanIdSet::ConfigSm>, "IntfVlanIdSet::ConfigSm"}},
      describeStateMachineUnit, zelInitIntfVlanIdSetSm);
  return true;
}();

}  // namespace
