// registry/Registration.cpp - walks a unit's schema description through the
// introspection service.
#include "registry/Registration.h"

#include <algorithm>

namespace IntfVlanIdRegistry {

namespace {

using Kind = Zel::ZelAttrIntrospectionFlags;

// A function-local static, so the list exists when the first unit's load-time initialiser asks for
// it, whichever source file is initialised first.
std::vector<Unit const*>& initialisedUnits() {
  static auto* units = new std::vector<Unit const*>;  // never destroyed: read at any time
  return *units;
}

void append(Zel::IntrospectionReactor& service, Zel::ZelType& type,
            Zel::Ptr<Zel::ZelAttr> const& attr) {
  type.attributeQEnq(attr);
  service.handleAttr(attr);
  service.handleAttrContextExit();
}

// Takes one of three routes: an instantiating collection and an operation with parameters are
// built field by field here, and everything else, including an operation without parameters, goes
// through the service's own definer.
void registerAttr(Zel::IntrospectionReactor& service, Zel::Ptr<Zel::ZelType> const& type,
                  AttrSpec const& a) {
  Zel::ZelAttr& scope = type->attrScope();
  if (a.kind == Kind::instantiatingCollection) {
    scope.attrDel(a.name);
    // The key is an attribute of the element: the element's type was
    // registered before the collection's owner.
    Zel::Ptr<Zel::ZelAttr const> keyAttr = a.valueType->attrScope().attr(a.keyAttr);
    Zel::Ptr<Zel::ZelAttr> attr = scope.attrIs(a.name, a.valueType, keyAttr, nullptr, a.flags, a.id);
    attr->keyTypeIs(a.keyType);
    for (Param const& p : a.elementParams) {
      attr->elementParamNameQEnq(p.name);
      attr->elementParamTypeQEnq(p.typeName);
    }
    attr->elementKeyAttrNameIs(a.keyAttr);
    if (a.furtherSetting) attr->furtherSettingIs(0);
    attr->introspectionFlagsIs(a.kind);
    // Comes after every setting, because append reports the attribute to the service and closes
    // its context at once.
    append(service, *type, attr);
  } else if (!a.params.empty()) {
    scope.attrDel(a.name);
    Zel::Ptr<Zel::ZelAttr> attr = scope.attrIs(a.name, a.valueType, nullptr, nullptr, a.flags, a.id);
    for (Param const& p : a.params) {
      attr->paramNameQEnq(p.name);
      attr->paramTypeQEnq(p.typeName);
    }
    attr->introspectionFlagsIs(a.kind);
    append(service, *type, attr);
  } else {
    service.defNoninstantiatingAttr(type, a.name, a.valueType, a.keyType, a.flags, a.kind, a.id);
  }
}

void registerType(Zel::IntrospectionReactor& service, TypeSpec const& description) {
  Zel::Ptr<Zel::ZelType> const& type = description.type;
  Zel::Ptr<Zel::ZelType const> const parent = type->baseType();
  service.handleType(type, parent);
  type->sizeIs(description.size);
  // Touches the flags only when a wanted bit is missing: with description.flags 0 the test is 0 !=
  // 0, so the type keeps its flags and the constraint step is skipped.
  if ((type->typeFlags() & description.flags) != description.flags) {
    type->typeFlagsIs(type->typeFlags() | description.flags);
    type->typeFlagsDoEmbeddedWriteConstraints();
  }
  type->hasGenericIfSupportIs(true);
  for (Param const& arg : description.constructorArgs) {
    type->constructorArgNameQEnq(arg.name);
    type->constructorArgTypeQEnq(arg.typeName);
  }
  // The parent's attributes come before the type's own, each as a copy made for this type rather
  // than the parent's object.
  if (parent) {
    for (Zel::Ptr<Zel::ZelAttr> const& attr : parent->attributes()) {
      append(service, *type, attr->copyFor(*type));
    }
  }
  // Nested types hang on an index of this loop, so their owner needs at least one attribute. For
  // ConfigSm nestedAfter is 3, the index of its table attribute.
  for (std::size_t i = 0; i < description.attrs.size(); ++i) {
    registerAttr(service, type, description.attrs[i]);
    if (i == description.nestedAfter) {
      for (TypeSpec const& nested : description.nested) registerType(service, nested);
    }
  }
  service.handleScopeExit();
}

}  // namespace

Unit const* unitNamed(std::string_view name) {
  auto const& units = initialisedUnits();
  auto it = std::find_if(units.begin(), units.end(),
                         [name](Unit const* u) { return name == u->name; });
  return it == units.end() ? nullptr : *it;
}

void runRegistration(Unit& unit, std::vector<TypeSpec> (*describe)()) {
  if (unit.registered) return;
  Zel::Ptr<Zel::IntrospectionReactor> service = Zel::IntrospectionReactor::global();
  if (!service->active()) return;
  // Set before describe runs: describe asks for the unit's type objects, each request calls the
  // registration again through typeSingleton, and a clear flag would make that recurse without
  // end.
  unit.registered = true;
  std::vector<TypeSpec> const types = describe();
  service->handleNameSpace(unit.nameSpace);
  for (TypeSpec const& description : types) registerType(*service, description);
  service->handleScopeExit();
}

void initialiseUnit(Unit& unit, std::vector<Publication> const& order,
                    std::vector<TypeSpec> (*describe)(), void (*registration)()) {
  std::vector<TypeSpec> specs;
  for (Publication const& p : order) {
    Zel::Ptr<Zel::ZelType> const type = p.type();
    Zel::ZelType::typeNodeIs(type.ptr(), p.fullName);
    // Filled after the first fetch, which may already have run the registration, and then reused
    // for the remaining publications.
    if (specs.empty()) specs = describe();
    auto description = std::find_if(specs.begin(), specs.end(),
                             [&](TypeSpec const& s) { return s.type == type; });
    if (description == specs.end()) continue;  // a nested type: no handles of its own
    for (AttrSpec const& a : description->attrs) {
      // Null when the service was inactive and nothing got registered; then no handle is kept.
      // Attributes copied from a parent get none either, since the loop follows the description.
      if (Zel::Ptr<Zel::ZelAttr const> handle = type->attrScope().attr(a.name)) {
        unit.handles.push_back(handle);
      }
    }
  }
  registration();
  unit.initialised = true;
  initialisedUnits().push_back(&unit);
}

}  // namespace IntfVlanIdRegistry
