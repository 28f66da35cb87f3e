// python/Generic.cpp - generic reads and the type registry.
#include "python/Generic.h"

#include <climits>
#include <cstdint>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "python/Errors.h"
#include "tools/JsonDocument.h"

namespace intfvlanpy {

namespace {

// Lets Python read library objects through their generic wrappers and list the registered types. A
// read resolves the attribute with attributeId, converts any key with key, runs the operation
// through op and hands the result to fromGeneric. That yields a plain Python value for a few known
// types and otherwise another Generic, which shares the owner and root status, so whole object
// trees can be walked. A Generic refuses reads once its root or switch is closed, whereas
// typeNames and typeInfo work on the registry alone and need neither.
std::string typeName(Zel::Ptr<Zel::ZelType const> const& t) {
  return t ? t->fullName().str() : std::string();
}

// None tells Python that there is no type, where typeName's empty string is meant for building
// messages.
py::object typeNameOrNone(Zel::Ptr<Zel::ZelType const> const& t) {
  return t ? py::object(py::str(t->fullName().str())) : py::object(py::none());
}

py::list params(Zel::ZelParamList const& list) {
  py::list out;
  for (auto const& p : list.entries()) out.append(py::make_tuple(p.name.str(), p.typeName.str()));
  return out;
}

char const* kindName(Zel::ZelAttrIntrospectionFlags kind) {
  switch (kind) {
    case Zel::ZelAttrIntrospectionFlags::framework:
      return "framework";
    case Zel::ZelAttrIntrospectionFlags::attribute:
      return "attribute";
    case Zel::ZelAttrIntrospectionFlags::operation:
      return "operation";
    case Zel::ZelAttrIntrospectionFlags::instantiatingCollection:
      return "instantiating collection";
  }
  return "?";
}

// The cast is unchecked: T must be the C++ type that `type` describes, or the memory is misread.
// The result is a reference, so the wrapper has to stay alive while it is used.
template <class T>
T const& valueOf(Zel::GenericIf const& w, Zel::Ptr<Zel::ZelType const> const& type) {
  return *static_cast<T const*>(w.voidPtrIs(type));
}

}  // namespace

// The const is cast away to store the wrapper, yet the operations requested below are only read,
// count and contains.
Generic::Generic(Zel::Ptr<Zel::GenericIf const> const& wrapper, std::shared_ptr<Switch> owner,
                 std::shared_ptr<RootStatus const> root)
    : wrapper_(const_cast<Zel::GenericIf*>(wrapper.ptr())), owner_(std::move(owner)), root_(std::move(root)) {}

std::string Generic::type() const {
  requireOpen();
  return typeName(wrapper_->type());
}

std::string Generic::text() const {
  requireOpen();
  return wrapper_->strRep().str();
}

// The root is asked first, so when both are closed the caller hears about the root.
void Generic::requireOpen() const {
  root_->requireOpen();
  owner_->requireOpen();
}

// Does not call requireOpen, so printing a Generic of a closed root gives a text instead of an
// exception. In that case wrapper_ is left untouched and only the root's status is read.
std::string Generic::repr() const {
  if (root_->closed) return "<intfvlanid.Generic of the closed root \"" + root_->name + "\">";
  return "<intfvlanid.Generic " + wrapper_->strRep().str() + ">";
}

py::list Generic::attributes() const {
  requireOpen();
  py::list out;
  if (auto const t = wrapper_->type()) {
    for (auto const& a : t->attributes()) out.append(a->name().str());
  }
  return out;
}

// Accepts an int id or a str name and checks that the object is open before either. A Python bool
// is an int too, so it is excluded by hand; otherwise True would be read as id 1. It falls through
// to the badType refusal instead.
Zel::AttributeId Generic::attributeId(py::handle attribute) const {
  requireOpen();
  if (PyLong_Check(attribute.ptr()) && !PyBool_Check(attribute.ptr())) {
    int overflow = 0;
    // On overflow this returns -1 and sets the flag without raising, so the flag must be tested as
    // well as n. The range test comes before the casts: 4294967301 is refused as not found and
    // never narrowed to 32 bits.
    long long const n = PyLong_AsLongLongAndOverflow(attribute.ptr(), &overflow);
    auto const t = wrapper_->type();
    // An id the type does not register is no attribute, as one past 32 bits is not.
    if (overflow != 0 || n < INT32_MIN || n > INT32_MAX || !t || !t->attribute(static_cast<Zel::AttributeId>(n))) {
      throw ModuleError{ErrorKind::notFound, type() + " has no attribute with id " + py::str(attribute).cast<std::string>()};
    }
    return static_cast<Zel::AttributeId>(n);
  }
  if (!PyUnicode_Check(attribute.ptr())) {
    throw ModuleError{ErrorKind::badType, "an attribute is named by a str or an int id, not " +
                                              py::str(attribute.get_type().attr("__name__")).cast<std::string>()};
  }
  std::string const name = textArg(attribute, "attribute");
  Zel::AttributeId const id = wrapper_->attributeId(Zel::String8(name));
  if (id == Zel::kAttributeNone) {
    throw ModuleError{ErrorKind::notFound,
                      type() + " has no attribute named " + intfvlan::quotedFragment(name)};
  }
  return id;
}

// Three ways to a key: None gives a null pointer, meaning no key; a Generic gives its own wrapper,
// with no type comparison here; an int or str becomes text that the attribute's key type parses.
// The int 20 and the str "20" thus both reach genericIf as "20".
Zel::Ptr<Zel::GenericIf const> Generic::key(Zel::AttributeId id, py::handle key) const {
  if (key.is_none()) return nullptr;
  if (py::isinstance<Generic>(key)) return key.cast<Generic const&>().wrapper_;
  auto const t = wrapper_->type();
  Zel::ZelAttr const* attribute = t ? t->attribute(id) : nullptr;
  // Null when the object has no type, the type lacks the id, or the attribute is unkeyed; one
  // refusal covers all three.
  Zel::Ptr<Zel::ZelType const> const keyType = attribute ? attribute->keyType() : nullptr;
  if (!keyType)
    throw ModuleError{ErrorKind::badType, type() + ": attribute " + std::to_string(id) + " takes no key"};
  // A bool is refused before the int test can accept it; its text would be "True", not a number.
  if (PyBool_Check(key.ptr()) || !(PyLong_Check(key.ptr()) || PyUnicode_Check(key.ptr()))) {
    throw ModuleError{ErrorKind::badType, "a key is an int, a str or a Generic, not " +
                                              py::str(key.get_type().attr("__name__")).cast<std::string>()};
  }
  // The key type's own reader checks the text: ranges and names.
  std::string const text = PyUnicode_Check(key.ptr()) ? textArg(key, "key") : py::str(key).cast<std::string>();
  return keyType->genericIf(Zel::String8(text), true);
}

// The null last argument means no value is passed along. The result may be null, and each caller
// settles what that means: None for read, 0 for count, False for contains.
Zel::Ptr<Zel::GenericIf> Generic::op(Zel::AttributeId id, int op,
                                     Zel::Ptr<Zel::GenericIf const> const& index) const {
  return wrapper_->attributeOp(Zel::AttributeOp{id, op}, index, nullptr);
}

// The key conversion, the operation and the conversion of its result all run while `call` is in
// scope.
py::object Generic::read(py::handle attribute, py::handle k) const {
  Zel::AttributeId const id = attributeId(attribute);
  LibraryCall call(*owner_);
  return fromGeneric(op(id, Zel::kOpRead, key(id, k)));
}

std::uint32_t Generic::count(py::handle attribute) const {
  LibraryCall call(*owner_);
  auto const n = op(attributeId(attribute), Zel::kOpCount, nullptr);
  // The wrapper's own type is not compared first: the count operation is relied on to answer with
  // a U32. The number is copied out before n goes away.
  return n ? valueOf<Zel::U32>(*n, Zel::typeOf<Zel::U32>()) : 0;
}

bool Generic::contains(py::handle attribute, py::handle k) const {
  Zel::AttributeId const id = attributeId(attribute);
  LibraryCall call(*owner_);
  auto const found = op(id, Zel::kOpContains, key(id, k));
  return found && valueOf<bool>(*found, Zel::typeOf<bool>());
}

// Gives (key, value) pairs in the iterator's order. Each half goes through fromGeneric, so a null
// key or value shows up as None.
py::list Generic::items(py::handle attribute) const {
  Zel::AttributeId const id = attributeId(attribute);
  LibraryCall call(*owner_);
  py::list out;
  Zel::AttributeIteratorConst it = wrapper_->attributeIteratorConst(id);
  for (; it; it.inc()) out.append(py::make_tuple(fromGeneric(it.key()), fromGeneric(it.obj())));
  it.del();
  return out;
}

// Each branch compares the type before valueOf reads the memory as that same type, so a new branch
// must keep the two in step. A type without a branch is wrapped, not refused.
py::object Generic::fromGeneric(Zel::Ptr<Zel::GenericIf const> const& w) const {
  if (!w) return py::none();
  auto const t = w->type();
  if (t == Zel::typeOf<bool>()) return py::bool_(valueOf<bool>(*w, t));
  if (t == Zel::typeOf<Zel::U32>()) return py::int_(valueOf<Zel::U32>(*w, t));
  if (t == Zel::typeOf<Zel::Name>()) return py::str(valueOf<Zel::Name>(*w, t).str());
  if (t == Zel::typeOf<Bridging::VlanId>())
    return py::int_(valueOf<Bridging::VlanId>(*w, t).value());
  if (t == Zel::typeOf<Bridging::VlanIdOrNone>()) {
    auto const v = valueOf<Bridging::VlanIdOrNone>(*w, t);
    // An unset value becomes None, and raw() is read only when one is set: VLAN 10 gives 10.
    return v ? py::object(py::int_(v.raw())) : py::object(py::none());
  }
  if (t == Zel::typeOf<Norv::IntfId>()) {
    auto const& i = valueOf<Norv::IntfId>(*w, t);
    return i ? py::object(py::str(i.name().str())) : py::object(py::none());
  }
  // Sharing owner_ and root_ keeps both alive as long as the new object and makes it refuse reads
  // as soon as this one does.
  return py::cast(Generic(w, owner_, root_));
}

// These are full names, the form typeInfo looks up.
py::list typeNames() {
  py::list out;
  for (auto const& t : Zel::registeredTypes()) out.append(t->fullName().str());
  return out;
}

// Builds a fresh dict from the registry on each call, so changing it in Python does not affect the
// library.
py::dict typeInfo(py::handle name) {
  std::string const fullName = textArg(name, "name");
  auto const t = Zel::typeNode(Zel::String8(fullName));
  if (!t) throw ModuleError{ErrorKind::notFound, "no type named " + intfvlan::quotedFragment(fullName) + " is registered"};
  py::dict out;
  out["name"] = t->fullName().str();
  out["base"] = typeNameOrNone(t->baseType());
  out["constructor"] = params(t->constructorArgs());
  py::list attributes;
  for (auto const& a : t->attributes()) {
    py::dict d;
    // This id can be given to a Generic's reads in place of the name.
    d["id"] = a->id();
    d["name"] = a->name().str();
    d["kind"] = kindName(a->introspectionFlags());
    d["value_type"] = typeNameOrNone(a->valueType());
    // None here marks an attribute for which Generic::key refuses an int or str key.
    d["key_type"] = typeNameOrNone(a->keyType());
    d["params"] = params(a->params());
    d["writable"] = a->flags().writable();
    d["flags"] = a->flags().text().str();
    attributes.append(d);
  }
  out["attributes"] = attributes;
  return out;
}

}  // namespace intfvlanpy
