// platform/ZelType.cpp - type objects, attribute descriptions and the
// introspection service.
#include "platform/ZelType.h"

#include <algorithm>
#include <mutex>
#include <sstream>

#include "platform/ZelGeneric.h"

namespace Zel {

// Defined with the framework's own type objects; publishes them once.
void zelPublishBuiltinTypes();

namespace {

// Holds the process's type objects, the attributes that describe them, and the service through
// which types are announced. Types are found in two separate ways: typeNodeIs publishes one under
// its full name for typeNode to look up, and handleType adds one to the list that registeredTypes
// returns. Announcing is a nested sequence: namespace and type scopes open and close like a stack,
// and an attribute context opens and closes inside the scope of its own type. Checks enforce that
// order.
constexpr char kUnit[] = "ZelType";

struct TypeRegistry {
  std::mutex mutex;
  // Counted references, so a published type stays alive as long as its entry.
  std::map<std::string, Ptr<ZelType const>> byName;
};

TypeRegistry& typeRegistry() {
  static auto* r = new TypeRegistry;  // never destroyed: types outlive statics
  return *r;
}

// Lists the set bits in rising order: 10 (binary 1010) gives "1,3", and zero writes nothing.
void appendBits(std::ostringstream& os, U32 word) {
  bool first = true;
  for (unsigned b = 0; b < 32; ++b) {
    if (!((word >> b) & 1U)) continue;
    if (!first) os << ',';
    os << b;
    first = false;
  }
}

}  // namespace

// Both words number their bits from 0, so word0 = 5 with word1 = 0 gives "0,2 / ".
String8 AttrFlags::text() const {
  std::ostringstream os;
  appendBits(os, word0);
  os << " / ";
  appendBits(os, word1);
  return os.str();
}

// typed_ counts the entries that already have a type name. With two entries and typed_ at 1, the
// type goes to the second entry; the next call finds typed_ equal to the size and appends an entry
// without a name.
void ZelParamList::typeQEnq(Name typeName) {
  if (typed_ == entries_.size()) entries_.push_back(ZelParam{Name(), Name()});
  entries_[typed_++].typeName = std::move(typeName);
}

// ---------------------------------------------------------------------------

ZelAttr::ZelAttr(Name name, ZelType const* ownerType, Ptr<ZelType const> valueType,
                 Ptr<ZelAttr const> keyAttr, Ptr<GenericIf const> const& defaultValue,
                 AttrFlags flags, AttributeId id)
    : name_(std::move(name)),
      ownerType_(ownerType),
      valueType_(std::move(valueType)),
      keyAttr_(std::move(keyAttr)),
      defaultValue_(defaultValue),
      flags_(flags),
      id_(id) {
  // Attributes, and the default values they hand out, are read by every
  // switch of the process.
  processWideIs();
  // An attribute may have no default value.
  if (defaultValue_) defaultValue_->processWideIs();
}

ZelAttr::~ZelAttr() = default;

void ZelAttr::keyTypeIs(Ptr<ZelType const> const& type) { keyType_ = type; }

// Creates the copy in the target's scope, then carries over the fields the constructor does not
// take; a new field of that sort must be added here too. Attributes nested in this one's own
// scope_ are not copied, and the copy is not appended to the target's attribute list.
Ptr<ZelAttr> ZelAttr::copyFor(ZelType& type) const {
  Ptr<ZelAttr> copy =
      type.attrScope().attrIs(name_, valueType_, keyAttr_, defaultValue_, flags_, id_);
  copy->keyType_ = keyType_;
  copy->kind_ = kind_;
  copy->params_ = params_;
  copy->elementParams_ = elementParams_;
  copy->elementKeyAttrName_ = elementKeyAttrName_;
  copy->furtherSetting_ = furtherSetting_;
  copy->hasFurtherSetting_ = hasFurtherSetting_;
  return copy;
}

Ptr<ZelAttr> ZelAttr::attr(Name const& name) const {
  auto it = scope_.find(name.str());
  return it == scope_.end() ? nullptr : it->second;
}

Ptr<ZelAttr> ZelAttr::attrDel(Name const& name) {
  auto it = scope_.find(name.str());
  if (it == scope_.end()) return nullptr;
  // Moved out before the erase, so the attribute outlives its map entry and passes to the caller.
  Ptr<ZelAttr> removed = std::move(it->second);
  scope_.erase(it);
  return removed;
}

// The new attribute inherits this one's owner type. An existing entry of the same name is
// replaced.
Ptr<ZelAttr> ZelAttr::attrIs(Name const& name, Ptr<ZelType const> const& valueType,
                             Ptr<ZelAttr const> const& keyAttr,
                             Ptr<GenericIf const> const& defaultValue, AttrFlags const& flags,
                             AttributeId id) {
  Ptr<ZelAttr> created = new ZelAttr(name, ownerType_, valueType, keyAttr, defaultValue, flags, id);
  scope_[name.str()] = created;
  return created;
}

// ---------------------------------------------------------------------------

ZelType::ZelType(Name shortName, Ptr<ZelType const> typeArg, Ptr<ZelType const> baseType,
                 ZelTypeFlags flags)
    : name_(std::move(shortName)),
      typeArg_(std::move(typeArg)),
      baseType_(std::move(baseType)),
      typeFlags_(flags) {
  processWideIs();  // one per process, read by every switch
  // The root under which the type's attributes are made; attrIs hands its owner, this type, on to
  // them. It reads name_ because shortName has been moved from.
  scope_ = new ZelAttr(name_, this, nullptr, nullptr, nullptr, AttrFlags{}, 0);
}

ZelType::~ZelType() = default;

// Like the next three genericIf forms, raises a type error instead of returning null, so a missing
// factory cannot pass for an empty result.
Ptr<Entity> ZelType::newEntity(Name const&, Dir*) const {
  throwTypeException(format("%s has no entity factory", fullName().c_str()));
}

Ptr<GenericIf> ZelType::genericIf(void const*, bool) const {
  throwTypeException(format("%s has no value factory", fullName().c_str()));
}

Ptr<GenericIf> ZelType::genericIf(GenericIf const*, bool) const {
  throwTypeException(format("%s has no argument-list factory", fullName().c_str()));
}

Ptr<GenericIf> ZelType::genericIf(String8 const&, bool) const {
  throwTypeException(format("%s has no text factory", fullName().c_str()));
}

// A null object gives a null result here, so genericIf_ is not called with null from this path.
Ptr<GenericIf> ZelType::genericIf(PtrInterface* object, bool isConst) const {
  if (!object) return nullptr;
  return genericIf_(object, isConst);
}

// Compares type objects by identity, not by name. A type counts as its own kind, and a null
// argument gives false.
bool ZelType::isA(ZelType const* other) const noexcept {
  for (ZelType const* t = this; t; t = t->baseType_.ptr()) {
    if (t == other) return true;
  }
  return false;
}

// Refreshes isValueType_ from the flags. The constructor does not do this, so it is a separate
// step.
void ZelType::typeFlagsDoEmbeddedWriteConstraints() noexcept {
  isValueType_ = (typeFlags_ & kZelTypeFlagValue) != 0;
}

// Searches in list order, so the first of several equal names wins. The result is a plain pointer
// to an attribute the list owns.
ZelAttr const* ZelType::attribute(Name const& name) const noexcept {
  auto it = std::find_if(attributes_.begin(), attributes_.end(),
                         [&](Ptr<ZelAttr> const& a) { return a->name() == name; });
  return it == attributes_.end() ? nullptr : it->ptr();
}

ZelAttr const* ZelType::attribute(AttributeId id) const noexcept {
  auto it = std::find_if(attributes_.begin(), attributes_.end(),
                         [&](Ptr<ZelAttr> const& a) { return a->id() == id; });
  return it == attributes_.end() ? nullptr : it->ptr();
}

// The first non-empty name sticks and later ones are ignored without an error. handleType and
// typeNodeIs both come through here, so whichever runs first names the type.
void ZelType::fullNameIs(Name const& fullName) const {
  if (fullName_.empty()) fullName_ = fullName;
}

void ZelType::typeNodeIs(ZelType const* type, Name const& fullName) {
  ZEL_CHECK(kUnit, type != nullptr, "only a type object can be published");
  auto& r = typeRegistry();
  std::lock_guard lock(r.mutex);
  // Repeating a name with the same type is harmless; with another type it raises an error and
  // leaves the first in place. One type may be entered under a second name, but its own full name
  // stays the first.
  auto [it, inserted] = r.byName.try_emplace(fullName.str(), type);
  if (!inserted && it->second.ptr() != type) {
    throwNameInUseException(format("type %s is already published", fullName.c_str()));
  }
  // Once published, the type is read by every thread: publishing it again
  // writes nothing. The first publication names it under the lock, which
  // every lookup takes before it hands the type out.
  if (type->published_.load(std::memory_order_relaxed)) return;
  type->fullNameIs(fullName);
  // Stored last and with release order, so a thread that sees it through an acquire load sees the
  // name as well.
  type->published_.store(true, std::memory_order_release);
}

Ptr<ZelType const> typeNode(String8 fullName) {
  // Runs before the lock is taken, because typeNodeIs locks the same non-recursive mutex.
  zelPublishBuiltinTypes();
  auto& r = typeRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(fullName.str());
  return it == r.byName.end() ? nullptr : it->second;
}

std::vector<Ptr<ZelType const>> registeredTypes() {
  zelPublishBuiltinTypes();
  // Comes from the announced types, not from the map behind typeNode, so being published is not
  // enough to appear here.
  return IntrospectionReactor::global()->types();
}

// ---------------------------------------------------------------------------

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
  // The lambda makes all the setup part of the static's one-time initialization: threads that
  // arrive together wait until the service is complete.
  static IntrospectionReactor* service = [] {
    auto* s = new IntrospectionReactor;
    s->processWideIs();
    s->referencesInc();  // the process keeps it for good
    return s;
  }();
  return service;
}

void IntrospectionReactor::handleNameSpace(char const* name) {
  ZEL_CHECK(kUnit, name && *name, "a namespace scope needs a name");
  // The null type marks a namespace, and handleAttr therefore refuses an attribute placed directly
  // in one.
  scopes_.push_back(Scope{Name(name), nullptr});
}

// Builds the full name from the open scopes, outermost first: scopes A and B with type T give
// "A::B::T". Enclosing types contribute their names just as namespaces do. The second argument is
// ignored.
void IntrospectionReactor::handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const&) {
  ZEL_CHECK(kUnit, type, "only a type object opens a type scope");
  ZEL_CHECK(kUnit, !attrContextOpen_, "a type scope opens only outside an attribute context");
  std::string fullName;
  for (Scope const& s : scopes_) {
    fullName += s.name.str();
    fullName += "::";
  }
  fullName += type->name().str();
  type->fullNameIs(Name(fullName));
  {
    // Guards the list alone, which types() may read from other threads. scopes_ and
    // attrContextOpen_ are used without it, so announcements must not run concurrently.
    std::lock_guard lock(typesMutex_);
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) types_.push_back(type);
  }
  // Opened even if the type was already listed, so each handleType needs its own handleScopeExit.
  scopes_.push_back(Scope{type->name(), type.ptr()});
}

void IntrospectionReactor::handleAttr(Ptr<ZelAttr> const& attr) {
  ZEL_CHECK(kUnit, attr, "only an attribute can be announced");
  // Only the innermost scope counts: after a nested type opens, the outer type's attributes must
  // wait until it is closed.
  ZEL_CHECK(kUnit, !scopes_.empty() && scopes_.back().type == attr->ownerType(),
            "an attribute is announced inside the scope of its own type");
  ZEL_CHECK(kUnit, !attrContextOpen_, "the previous attribute's context is closed first");
  attrContextOpen_ = true;
}

void IntrospectionReactor::handleAttrContextExit() {
  ZEL_CHECK(kUnit, attrContextOpen_, "an attribute context is open to be closed");
  attrContextOpen_ = false;
}

void IntrospectionReactor::handleScopeExit() {
  ZEL_CHECK(kUnit, !scopes_.empty(), "a scope is open to be closed");
  ZEL_CHECK(kUnit, !attrContextOpen_, "the attribute context is closed before its scope");
  scopes_.pop_back();
}

// Defines an attribute with neither key attribute nor default value and announces it in one call.
// The type's scope must already be the innermost one, with no attribute context open, or
// handleAttr's checks fail after the attribute has been added to the type.
Ptr<ZelAttr> IntrospectionReactor::defNoninstantiatingAttr(
    Ptr<ZelType> const& type, Name const& name, Ptr<ZelType const> const& valueType,
    Ptr<ZelType const> const& keyType, AttrFlags const& flags, ZelAttrIntrospectionFlags kind,
    AttributeId id) {
  ZEL_CHECK(kUnit, type, "an attribute is defined on a type object");
  Ptr<ZelAttr> attr = type->attrScope().attrIs(name, valueType, nullptr, nullptr, flags, id);
  attr->keyTypeIs(keyType);
  attr->introspectionFlagsIs(kind);
  type->attributeQEnq(attr);
  handleAttr(attr);
  handleAttrContextExit();
  return attr;
}

std::vector<Ptr<ZelType const>> IntrospectionReactor::types() const {
  std::lock_guard lock(typesMutex_);
  // Returns a copy made under the lock, so the caller can walk it while other types are announced.
  return types_;
}

// Works on the global service, so the type's scope must have been opened there.
Ptr<ZelAttr> defNoninstantiatingAttr(Ptr<ZelType> const& type, Name const& name,
                                     Ptr<ZelType const> const& valueType,
                                     Ptr<ZelType const> const& keyType, AttrFlags const& flags,
                                     ZelAttrIntrospectionFlags kind, AttributeId id) {
  return IntrospectionReactor::global()->defNoninstantiatingAttr(type, name, valueType, keyType,
                                                                 flags, kind, id);
}

}  // namespace Zel
