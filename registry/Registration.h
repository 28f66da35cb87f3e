// registry/Registration.h - how the library's four registration units hand
// their schema to the framework's introspection service, and how each class
// gets its one type object.
//
// A unit describes its types as data (TypeSpec, AttrSpec); runRegistration
// walks that description in the order the service expects, once per process
// and only while the service is active. initialiseUnit is what runs when the
// library loads: it publishes every type under its full name and keeps a
// handle on every attribute the unit registered.
//
//   Zel::Ptr<Table::_Type> Table::_fwkType() {
//     static _Type* type = nullptr;                // made on first request
//     return IntfVlanIdRegistry::typeSingleton(type, zelInitIntfVlanId);
//   }
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/Zel.h"

namespace IntfVlanIdRegistry {

// An (argument or parameter name, type name text) pair.
struct Param {
  char const* name;
  char const* typeName;
};

// One registered attribute, with the values the schema gives it.
struct AttrSpec {
  char const* name;
  Zel::AttributeId id;
  Zel::ZelAttrIntrospectionFlags kind;
  Zel::Ptr<Zel::ZelType const> valueType;
  Zel::Ptr<Zel::ZelType const> keyType = {};  // collections only
  Zel::AttrFlags flags = {};
  std::vector<Param> params = {};  // operations
  // Instantiating collections: the element's attribute that holds the key,
  // the element's constructor parameters, and whether the further setting
  // (0) is passed.
  char const* keyAttr = nullptr;
  std::vector<Param> elementParams = {};
  bool furtherSetting = false;
};

// One registered type. `nested` types are registered inside its scope,
// right after attrs[nestedAfter].
struct TypeSpec {
  Zel::Ptr<Zel::ZelType> type;
  unsigned size = 0;
  Zel::ZelTypeFlags flags = 0;
  std::vector<Param> constructorArgs = {};
  std::vector<AttrSpec> attrs = {};
  std::vector<TypeSpec> nested = {};
  std::size_t nestedAfter = 0;
};

// A registration unit's state. Both flags are set once and never cleared.
struct Unit {
  char const* name;
  char const* nameSpace;
  bool registered = false;
  bool initialised = false;
  // One per attribute the unit registered, in registration order per type
  // and in publication order of the types; empty when nothing registered.
  std::vector<Zel::Ptr<Zel::ZelAttr const>> handles = {};
};

// The unit of that name ("IntfVlanId", "IntfVlanIdSm", "IntfVlanIdSet",
// "IntfVlanIdSetSm") once it has been initialised; null before or for any
// other name.
Unit const* unitNamed(std::string_view name);

// The registration procedure of a unit: nothing when already registered or
// while the service is inactive (then the flag stays clear). `describe`
// makes the unit's type objects (a nested registration call returns at
// once) before any scope is opened.
void runRegistration(Unit& unit, std::vector<TypeSpec> (*describe)());

// A type to publish at load: its type object and full name.
struct Publication {
  Zel::Ptr<Zel::ZelType> (*type)();
  char const* fullName;
};

// Static initialisation of a unit: each type in `order` is fetched (the first
// fetch runs the registration) and published, then the handles of its
// registered attributes are kept; finally the registration runs once more.
void initialiseUnit(Unit& unit, std::vector<Publication> const& order,
                    std::vector<TypeSpec> (*describe)(), void (*registration)());

template <class T>
Zel::Ptr<Zel::ZelType> typeObject() {
  return T::_fwkType();
}

// The class's type object. The unit's registration may make it first (it
// asks for every type of its unit); otherwise it is made here, kept for the
// life of the process and listed among its base's derived types.
template <class TypeClass>
Zel::Ptr<TypeClass> typeSingleton(TypeClass*& slot, void (*registration)()) {
  if (slot) return slot;
  registration();
  if (slot) return slot;
  auto* type = new TypeClass;
  type->referencesInc();  // never released: type objects outlive everything
  slot = type;
  if (Zel::Ptr<Zel::ZelType const> const& base = type->baseType()) {
    const_cast<Zel::ZelType*>(base.ptr())->derivedTypeQEnq(type);
  }
  return slot;
}

// The registration function of the unit a class template's instance belongs
// to, keyed by the template's flavour argument; each flavour's unit source
// defines its specialisations (static void registration()).
template <class Key>
struct UnitOf;

}  // namespace IntfVlanIdRegistry
