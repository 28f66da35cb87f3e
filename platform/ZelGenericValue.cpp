// platform/ZelGenericValue.cpp - the framework's own type objects: the value
// types and their wrappers, the untyped built-in, the object bases
// (Zel::PtrInterface, Zel::Entity), the argument list, and the input classes
// that generic clients pass as references. All are registered and published
// once, when libzel loads.
#include <limits>
#include <mutex>
#include <string>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/PrivateVlanLib.h"
#include "platform/ZelGeneric.h"
#include "platform/ZelGenericHelper.h"
#include "platform/ZelType.h"

namespace Zel {

// Builds one type object for each built-in, value, object base and input class handled here, and
// registers them all with the introspection service in a single pass. Values travel inside
// wrappers that hold a copy and turn it to and from text, while input classes travel as references
// to live objects. Type objects come from function-local statics, so asking for one creates it on
// demand, separately from registration. Registration runs base before derived, because a derived
// type copies the attributes its parent has at that moment. A static initializer starts the pass
// at load, and a once-flag keeps later calls from repeating it.
void zelPublishBuiltinTypes();

namespace {

// Decimal digits only; saturates at the U64 maximum, which every caller's
// range check then refuses.
U64 parseUnsigned(String8 const& text, char const* typeName) {
  // Without this test the loop would not run and empty text would read as 0.
  if (text.empty()) cannotConvert(text.begin(), text.end(), typeName);
  U64 n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') cannotConvert(text.begin(), text.end(), typeName);
    U64 const digit = static_cast<U64>(ch - '0');
    // The test comes before the multiplication, so n * 10 + digit cannot wrap. With n at
    // 1844674407370955161, digit 5 gives exactly 18446744073709551615, while digit 6 lowers the
    // limit to 1844674407370955160 and n saturates. Once saturated it stays there, but later
    // characters are still checked for being digits.
    n = n > (std::numeric_limits<U64>::max() - digit) / 10 ? std::numeric_limits<U64>::max()
                                                           : n * 10 + digit;
  }
  return n;
}

// The text form of each value type, both ways.
template <class T>
struct ValueText;

template <>
struct ValueText<bool> {
  // Prints the short form, which parse reads back; "true" and "false" are accepted as input but
  // not produced. Matching is exact, so "True" or "01" is a conversion error.
  static String8 print(bool v) { return v ? "1" : "0"; }
  static bool parse(String8 const& t) {
    if (t == "1" || t == "true") return true;
    if (t == "0" || t == "false") return false;
    cannotConvert(t.begin(), t.end(), "bool");
  }
};

template <>
struct ValueText<U32> {
  static String8 print(U32 v) { return std::to_string(v); }
  static U32 parse(String8 const& t) {
    U64 const n = parseUnsigned(t, "U32");
    // Compared while still 64 bits wide: 4294967296 is refused here, whereas narrowing first would
    // turn it into 0. Text too long even for U64 arrives saturated and fails the same test, and
    // the message quotes the text as given.
    if (n > std::numeric_limits<U32>::max()) {
      throwRangeException(format("U32 value %s > 4294967295 not allowed", t.c_str()));
    }
    return static_cast<U32>(n);
  }
};

template <>
struct ValueText<Name> {
  static String8 print(Name const& v) { return v; }
  static Name parse(String8 const& t) { return Name(t); }
};

template <>
struct ValueText<Norv::IntfId> {
  static String8 print(Norv::IntfId const& v) { return v.name(); }
  static Norv::IntfId parse(String8 const& t) { return Norv::IntfId(t); }
};

template <>
struct ValueText<Bridging::VlanId> {
  static String8 print(Bridging::VlanId v) { return std::to_string(v.value()); }
  static Bridging::VlanId parse(String8 const& t) {
    // Only the digits are checked here; the number goes to the constructor with no range test of
    // its own at this point.
    return Bridging::VlanId(parseUnsigned(t, "Bridging::VlanId"));
  }
};

template <>
struct ValueText<Bridging::VlanIdOrNone> {
  static String8 print(Bridging::VlanIdOrNone v) {
    return v.isNone() ? String8("none") : String8(std::to_string(v.raw()));
  }
  static Bridging::VlanIdOrNone parse(String8 const& t) {
    // Tested before the number is parsed, since parseUnsigned would refuse the letters. It is the
    // same word print gives for an absent VLAN, so that state survives a round trip through text.
    if (t == "none") return Bridging::VlanIdOrNone::none();
    return Bridging::VlanIdOrNone(parseUnsigned(t, "Bridging::VlanIdOrNone"));
  }
};

// A wrapper holding its own copy of a value.
template <class T>
class ValueWrapper final : public GenericIf {
 public:
  ValueWrapper(T value, bool isConst) : GenericIf(isConst), value_(std::move(value)) {}

  Ptr<ZelType const> type() const override { return typeOf<T>(); }
  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    // The pointer leads into this wrapper, so it is good only while the wrapper lives; genericArg
    // copies a value out at once. The cast drops const even for a const wrapper, so a caller must
    // not write through the result without checking isConst(). The match relies on each T having a
    // single type object, and any other type is left to the base class.
    if (type == typeOf<T>()) return const_cast<T*>(&value_);
    return GenericIf::voidPtrIs(type);
  }
  String8 strRep() const override { return ValueText<T>::print(value_); }
  // The copy has its own value and keeps the constness of this wrapper.
  Ptr<GenericIf> clone() const override { return new ValueWrapper(value_, isConst()); }

 private:
  T value_;
};

template <class T>
class ValueType final : public ZelType {
 public:
  explicit ValueType(Name shortName) : ZelType(std::move(shortName), nullptr, nullptr, 0) {}
  using ZelType::genericIf;

  Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
    // The pointer is untyped and the cast unchecked, so the caller must pass the address of a T.
    // Null gives a wrapper of a default-constructed T, which is why each value type needs a
    // default constructor.
    return new ValueWrapper<T>(value ? *static_cast<T const*>(value) : T(), isConst);
  }
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    // A parse error leaves as an exception, so bad text yields no wrapper rather than one with a
    // default value.
    return new ValueWrapper<T>(ValueText<T>::parse(text), isConst);
  }
};

// The argument list's type object makes a list from a vector of elements.
class ListType final : public ZelType {
 public:
  using ZelType::genericIf;
  using ZelType::ZelType;

  // The constness argument is ignored. A non-null value must point to a List_::Elements, and null
  // makes an empty list.
  Ptr<GenericIf> genericIf(void const* value, bool) const override {
    using Elements = GenericIf::List_::Elements;
    return GenericIf::List_::listFactory(value ? *static_cast<Elements const*>(value) : Elements());
  }
};

template <class T, class Base>
using InputType = ZelObjectType<T, GenericIfObject<T, Base>>;

// Type objects live for the whole process.
ZelType* keep(ZelType* type) {
  // Takes a reference that is not given back here, so Ptr holders coming and going cannot bring
  // the count to zero and delete an object that a static still points to.
  type->referencesInc();
  return type;
}

ZelType* untypedType() {
  // Built on first use, so static initializers in other units may ask for a type in any order. The
  // object then exists but has no size, attributes or published name until publishAll has handled
  // it.
  static ZelType* const t = keep(new ZelType("void", nullptr, nullptr, 0));
  return t;
}
ZelType* ptrInterfaceType() {
  static ZelType* const t = keep(new ZelType("PtrInterface", nullptr, nullptr, 0));
  return t;
}
ZelType* entityType() {
  // Calling ptrInterfaceType() here makes sure the base object exists before the derived one
  // refers to it.
  static ZelType* const t = keep(new ZelType("Entity", nullptr, ptrInterfaceType(), 0));
  return t;
}
ZelType* genericIfType() {
  static ZelType* const t = keep(new ZelType("GenericIf", nullptr, nullptr, 0));
  return t;
}
ZelType* listType() {
  static ZelType* const t = keep(new ListType("List_", nullptr, genericIfType(), 0));
  return t;
}
template <class T>
ZelType* valueType(char const* shortName) {
  // There is one static per T, so the name counts only on the first call for that T; a second name
  // for the same T would be silently ignored.
  static ZelType* const t = keep(new ValueType<T>(shortName));
  return t;
}
template <class T, class Base = GenericIfEntity>
ZelType* inputType(char const* shortName, ZelType* base) {
  // One static per pair of T and Base. The name and base type are fixed by the first call, so each
  // pair needs a single accessor such as the ones below.
  static ZelType* const t = keep(new InputType<T, Base>(shortName, nullptr, base, 0));
  return t;
}

ZelType* boolType() { return valueType<bool>("bool"); }
ZelType* u32Type() { return valueType<U32>("U32"); }
ZelType* nameType() { return valueType<Name>("Name"); }
ZelType* intfIdType() { return valueType<Norv::IntfId>("IntfId"); }
ZelType* vlanIdType() { return valueType<Bridging::VlanId>("VlanId"); }
ZelType* vlanIdOrNoneType() { return valueType<Bridging::VlanIdOrNone>("VlanIdOrNone"); }
ZelType* activityConfigType() {
  // Based on PtrInterface rather than Entity, in both the wrapper and the type object. It
  // therefore inherits "references" but no "name" attribute, although its constructor argument is
  // a name.
  return inputType<ActivityConfig, GenericIfPtrInterface>("ActivityConfig", ptrInterfaceType());
}
ZelType* configType() { return inputType<Bridging::Config>("Config", entityType()); }
ZelType* vlanConfigType() { return inputType<Bridging::VlanConfig>("VlanConfig", entityType()); }
ZelType* sviMappingStateType() {
  return inputType<Bridging::SviMappingState>("SviMappingState", entityType());
}
ZelType* switchIntfConfigType() {
  return inputType<Bridging::SwitchIntfConfig>("SwitchIntfConfig", entityType());
}
ZelType* libStateType() { return inputType<PrivateVlanLib::LibState>("LibState", entityType()); }
ZelType* primaryVlanStateType() {
  return inputType<PrivateVlanLib::PrimaryVlanState>("PrimaryVlanState", entityType());
}

// Registers the framework's types the way every registration unit does: the
// type's scope, its facts, the parent's attributes, its own, then publication.
class Registration {
 public:
  // Keeps a plain reference, so the caller must hold the service for as long as this object is
  // used; publishAll does so with a local Ptr.
  explicit Registration(IntrospectionReactor& service) : service_(service) {}

  Registration& nameSpace(char const* name) {
    // Types opened from here on fall in this namespace until the matching scopeExit(), so the two
    // calls must balance.
    service_.handleNameSpace(name);
    return *this;
  }
  Registration& scopeExit() {
    service_.handleScopeExit();
    return *this;
  }

  // Opens the type's scope and leaves it open for attributes and nesting.
  Registration& open(ZelType* type, unsigned size, ZelTypeFlags flags = 0,
                     std::initializer_list<ZelParam> constructorArgs = {}) {
    // The parent must have been opened with its own attributes added before this runs. Each type
    // may pass through here once only, since another pass would enqueue its arguments and
    // attributes again.
    ZelType const* parent = type->baseType().ptr();
    service_.handleType(type, parent);
    type->sizeIs(size);
    // Flags are added to those already set, and the write constraints are redone only when
    // something changes. With flags of 0 the test is false and the block is skipped.
    if ((type->typeFlags() & flags) != flags) {
      type->typeFlagsIs(type->typeFlags() | flags);
      type->typeFlagsDoEmbeddedWriteConstraints();
    }
    type->hasGenericIfSupportIs(true);
    for (ZelParam const& arg : constructorArgs) {
      type->constructorArgNameQEnq(arg.name);
      type->constructorArgTypeQEnq(arg.typeName);
    }
    if (parent) {
      // Each type gets its own copies, so attributes pass down level by level: Entity copies
      // "references" and adds "name", then Config copies both. An attribute added to a parent
      // after this loop would not reach the derived type.
      for (Ptr<ZelAttr> const& attr : parent->attributes()) {
        Ptr<ZelAttr> copy = attr->copyFor(*type);
        type->attributeQEnq(copy);
        service_.handleAttr(copy);
        // Closes the context of this attribute before the next one is reported.
        service_.handleAttrContextExit();
      }
      // baseType() gives a const view, but the parent has to record its new derived type.
      const_cast<ZelType*>(parent)->derivedTypeQEnq(type);
    }
    return *this;
  }
  Registration& attr(ZelType* type, char const* name, ZelType* valueTypeOfAttr, AttrFlags flags,
                     AttributeId id) {
    // Must be called between open() and close() of the same type, while its scope is the current
    // one.
    service_.defNoninstantiatingAttr(type, name, valueTypeOfAttr, nullptr, flags,
                                     ZelAttrIntrospectionFlags::framework, id);
    return *this;
  }
  // Closes the type's scope and publishes it under its full name.
  Registration& close(ZelType* type) {
    service_.handleScopeExit();
    // Published last, once the facts and attributes are complete, so a lookup by name does not
    // find a half-described type.
    ZelType::typeNodeIs(type, type->fullName());
    return *this;
  }
  Registration& simple(ZelType* type, unsigned size, ZelTypeFlags flags = 0,
                       std::initializer_list<ZelParam> constructorArgs = {}) {
    return open(type, size, flags, constructorArgs).close(type);
  }

 private:
  IntrospectionReactor& service_;
};

void publishAll() {
  Ptr<IntrospectionReactor> service = IntrospectionReactor::global();
  Registration r(*service);
  AttrFlags const readOnly = AttrFlags::of({0}, {10});
  AttrFlags const constructorArg = AttrFlags::of({0, 3}, {10});
  ZelParam const byName{"name", "Zel::Name"};
  ZelParam const byVlan{"vlanId", "Bridging::VlanId"};

  r.nameSpace("Zel");
  // The attribute's value type, U32, is registered only at the end of this function. That works
  // because u32Type() creates the object on demand.
  r.open(ptrInterfaceType(), sizeof(PtrInterface))
      .attr(ptrInterfaceType(), "references", u32Type(), readOnly,
            GenericIfPtrInterface::kReferencesId)
      .close(ptrInterfaceType());
  // Has to follow PtrInterface and precede the Entity-based classes below, which copy their
  // attributes from here.
  r.open(entityType(), sizeof(Entity), 0, {byName})
      .attr(entityType(), "name", nameType(), constructorArg, GenericIfEntity::kNameId)
      .close(entityType());
  r.simple(activityConfigType(), sizeof(ActivityConfig), 0, {byName});
  r.simple(nameType(), sizeof(Name), kZelTypeFlagValue);
  // Left open so that List_ is registered nested inside it. GenericIf is also the base type of
  // List_, so it has to come first for that reason too.
  r.open(genericIfType(), sizeof(GenericIf));
  r.simple(listType(), sizeof(GenericIf::List_));
  r.close(genericIfType());
  r.scopeExit();

  r.nameSpace("Norv").simple(intfIdType(), sizeof(Norv::IntfId), kZelTypeFlagValue).scopeExit();

  r.nameSpace("Bridging")
      .simple(vlanIdType(), sizeof(Bridging::VlanId), kZelTypeFlagValue)
      .simple(vlanIdOrNoneType(), sizeof(Bridging::VlanIdOrNone), kZelTypeFlagValue)
      .simple(configType(), sizeof(Bridging::Config), 0, {byName})
      .simple(vlanConfigType(), sizeof(Bridging::VlanConfig), 0, {byVlan})
      .simple(sviMappingStateType(), sizeof(Bridging::SviMappingState), 0, {byVlan})
      .simple(switchIntfConfigType(), sizeof(Bridging::SwitchIntfConfig), 0,
              {ZelParam{"intfId", "Norv::IntfId"}})
      .scopeExit();

  r.nameSpace("PrivateVlanLib")
      .simple(libStateType(), sizeof(PrivateVlanLib::LibState), 0, {byName})
      .simple(primaryVlanStateType(), sizeof(PrivateVlanLib::PrimaryVlanState), 0, {byVlan})
      .scopeExit();

  // Registered after the last scopeExit(), so these names belong to no namespace. The untyped
  // entry passes size 0 because void has no size.
  r.simple(boolType(), sizeof(bool), kZelTypeFlagValue)
      .simple(u32Type(), sizeof(U32), kZelTypeFlagValue)
      .simple(untypedType(), 0);
}

// Publishes at load, so the framework's types come first in the registry and
// can be found before anyone asks for one of them.
[[maybe_unused]] bool const builtinTypesPublished = (zelPublishBuiltinTypes(), true);

}  // namespace

void zelPublishBuiltinTypes() {
  static std::once_flag once;
  // The load-time initializer and any explicit call can both come here; concurrent callers wait
  // until the first has finished. Nothing reached from publishAll may call this function, as a
  // nested call on the same flag would deadlock.
  std::call_once(once, publishAll);
}

// These specializations return the same objects that publishAll registers, which is what lets
// voidPtrIs match a wrapper's type against typeOf<T>(). They do not trigger publication
// themselves.
ZelType const* ZelTypeOf<void>::type() { return untypedType(); }
ZelType const* ZelTypeOf<bool>::type() { return boolType(); }
ZelType const* ZelTypeOf<U32>::type() { return u32Type(); }
ZelType const* ZelTypeOf<Name>::type() { return nameType(); }
ZelType const* ZelTypeOf<Norv::IntfId>::type() { return intfIdType(); }
ZelType const* ZelTypeOf<Bridging::VlanId>::type() { return vlanIdType(); }
ZelType const* ZelTypeOf<Bridging::VlanIdOrNone>::type() { return vlanIdOrNoneType(); }
ZelType const* ZelTypeOf<PtrInterface>::type() { return ptrInterfaceType(); }
ZelType const* ZelTypeOf<Entity>::type() { return entityType(); }
ZelType const* ZelTypeOf<ActivityConfig>::type() { return activityConfigType(); }
ZelType const* ZelTypeOf<GenericIf>::type() { return genericIfType(); }
ZelType const* ZelTypeOf<GenericIf::List_>::type() { return listType(); }
ZelType const* ZelTypeOf<Bridging::Config>::type() { return configType(); }
ZelType const* ZelTypeOf<Bridging::VlanConfig>::type() { return vlanConfigType(); }
ZelType const* ZelTypeOf<Bridging::SviMappingState>::type() { return sviMappingStateType(); }
ZelType const* ZelTypeOf<Bridging::SwitchIntfConfig>::type() { return switchIntfConfigType(); }
ZelType const* ZelTypeOf<PrivateVlanLib::LibState>::type() { return libStateType(); }
ZelType const* ZelTypeOf<PrivateVlanLib::PrimaryVlanState>::type() {
  return primaryVlanStateType();
}

// The wrapper holds a copy, so the caller's value may change or go away afterwards.
Ptr<GenericIf> genericIfOf(Norv::IntfId const& value, bool isConst) {
  return new ValueWrapper<Norv::IntfId>(value, isConst);
}
Ptr<GenericIf> genericIfOf(Bridging::VlanId const& value, bool isConst) {
  return new ValueWrapper<Bridging::VlanId>(value, isConst);
}
Ptr<GenericIf> genericIfOf(Bridging::VlanIdOrNone const& value, bool isConst) {
  return new ValueWrapper<Bridging::VlanIdOrNone>(value, isConst);
}
// An int or std::size_t converts equally well to bool and to U32, so neither overload wins.
// Callers need an exact type, as collectionAttributeOp has after casting its count and layout
// stamp to U32.
Ptr<GenericIf> genericIfOf(bool value, bool isConst) {
  return new ValueWrapper<bool>(value, isConst);
}
Ptr<GenericIf> genericIfOf(U32 value, bool isConst) {
  return new ValueWrapper<U32>(value, isConst);
}
Ptr<GenericIf> genericIfOf(Name const& value, bool isConst) {
  return new ValueWrapper<Name>(value, isConst);
}

}  // namespace Zel
