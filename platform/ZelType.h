// platform/ZelType.h - type objects, attribute descriptions and the
// introspection service of the Zel framework.
//
// Every class that takes part in generic access has one type object (a
// ZelType, never destroyed) that carries its schema: short and full name,
// base type, size, type flags, constructor arguments and an ordered list of
// attribute descriptions (ZelAttr). A type is found by its full name once it
// is published (ZelType::typeNodeIs, Zel::typeNode). The introspection
// service (IntrospectionReactor::global()) receives the registration calls,
// names types after the scopes they are registered in, and keeps the order in
// which types were registered for tools (Zel::registeredTypes()).
//
//   auto service = Zel::IntrospectionReactor::global();
//   service->handleNameSpace("Demo");
//   service->handleType(type, nullptr);               // type->fullName(): "Demo::Thing"
//   service->defNoninstantiatingAttr(type, "count", Zel::typeOf<Zel::U32>(), nullptr,
//                                    Zel::AttrFlags::of({0, 17}, {10}),
//                                    Zel::ZelAttrIntrospectionFlags::attribute, 130);
//   service->handleScopeExit();                       // closes the type
//   service->handleScopeExit();                       // closes the namespace
//   Zel::ZelType::typeNodeIs(type.ptr(), "Demo::Thing");
//   Zel::typeNode("Demo::Thing");                     // the same object
//
// Threads: type objects, their attributes and the service are process-wide
// (PtrInterface::processWideIs): any thread may hold and read them. Their
// schema is written by registration alone, while the library loads.
#pragma once

#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ZelBase.h"

namespace Zel {

class Dir;  // where new entities would be filed; no framework directory exists
class GenericIf;
class ZelAttr;
class ZelType;

// ---------------------------------------------------------------------------
// Flags.

// The two 32-bit flag words of an attribute. The framework gives a few bits
// of word 0 a meaning (the accessors below); every other bit is carried
// unchanged for whoever registered it.
struct AttrFlags {
  U32 word0 = 0;
  U32 word1 = 0;

  // The flags with the given bits set, bit 0 the lowest.
  static constexpr AttrFlags of(std::initializer_list<unsigned> bits0,
                                std::initializer_list<unsigned> bits1 = {}) {
    AttrFlags f;
    for (unsigned b : bits0) f.word0 |= bit(b);
    for (unsigned b : bits1) f.word1 |= bit(b);
    return f;
  }
  constexpr bool bit0(unsigned b) const noexcept { return (word0 >> b) & 1U; }
  constexpr bool bit1(unsigned b) const noexcept { return (word1 >> b) & 1U; }

  constexpr bool writable() const noexcept { return bit0(1); }
  constexpr bool constructorArgument() const noexcept { return bit0(3); }
  constexpr bool notifying() const noexcept { return bit0(6); }
  constexpr bool collection() const noexcept { return bit0(24); }
  constexpr bool reference() const noexcept { return bit0(27); }
  constexpr bool backReference() const noexcept { return bit0(28); }

  // "0,3,8 / 10,30": the set bits of each word, lowest first.
  String8 text() const;

  friend constexpr bool operator==(AttrFlags, AttrFlags) noexcept = default;

 private:
  // A bit past the word fails to compile in a constant, and stops the process
  // otherwise.
  static constexpr U32 bit(unsigned b) {
    if (b >= 32)
      internalCheckFailed("an attribute flag bit is below 32", "ZelType", __LINE__,
                          "AttrFlags::of");
    return U32{1} << b;
  }
};

// What an attribute is, for tools that list a schema.
enum class ZelAttrIntrospectionFlags : U32 {
  framework = 0,  // a framework attribute, or a key attribute
  attribute = 2,
  operation = 8,
  instantiatingCollection = 34,
};

using ZelTypeFlags = U64;
constexpr ZelTypeFlags zelTypeFlagBit(unsigned bit) noexcept { return ZelTypeFlags{1} << bit; }
// Bit 0 marks a value type: its instances are copied, not referenced.
inline constexpr ZelTypeFlags kZelTypeFlagValue = zelTypeFlagBit(0);

// ---------------------------------------------------------------------------
// An ordered list of (name, type name text) pairs, filled the way
// registration hands them over: a name, then its type's name.

struct ZelParam {
  Name name;
  Name typeName;
  friend bool operator==(ZelParam const&, ZelParam const&) = default;
};

class ZelParamList {
 public:
  // Starts a new entry.
  void nameQEnq(Name name) { entries_.push_back(ZelParam{std::move(name), Name()}); }
  // Gives the oldest entry without a type its type; with none waiting, starts
  // an entry without a name.
  void typeQEnq(Name typeName);
  std::vector<ZelParam> const& entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<ZelParam> entries_;
  std::size_t typed_ = 0;  // entries before this index have their type
};

// ---------------------------------------------------------------------------
// The description of one attribute: a value, a collection, an operation, or
// an instantiating collection (whose elements it creates from constructor
// parameters). An attribute is also a scope of attributes by name; each type
// object owns one such scope, in which its attributes are created.
//
// Lifetime: attributes belong to type objects, which are never destroyed, so
// an attribute keeps only a plain pointer back to the type it describes.
class ZelAttr : public PtrInterface {
 public:
  ZelAttr(Name name, ZelType const* ownerType, Ptr<ZelType const> valueType,
          Ptr<ZelAttr const> keyAttr, Ptr<GenericIf const> const& defaultValue, AttrFlags flags,
          AttributeId id);
  ~ZelAttr() override;

  Name const& name() const noexcept { return name_; }
  AttributeId id() const noexcept { return id_; }
  ZelType const* ownerType() const noexcept { return ownerType_; }
  Ptr<ZelType const> const& valueType() const noexcept { return valueType_; }
  AttrFlags flags() const noexcept { return flags_; }

  // Collections: the key's type. Instantiating collections also name the
  // attribute of the owner that holds the key (keyAttr).
  Ptr<ZelType const> const& keyType() const noexcept { return keyType_; }
  void keyTypeIs(Ptr<ZelType const> const& type);
  Ptr<ZelAttr const> const& keyAttr() const noexcept { return keyAttr_; }
  // The value given at creation for readers of an absent entry; often null.
  Ptr<GenericIf const> const& defaultValue() const noexcept { return defaultValue_; }

  ZelAttrIntrospectionFlags introspectionFlags() const noexcept { return kind_; }
  void introspectionFlagsIs(ZelAttrIntrospectionFlags kind) noexcept { kind_ = kind; }

  // Operations: the parameters, in call order.
  ZelParamList const& params() const noexcept { return params_; }
  void paramNameQEnq(Name name) { params_.nameQEnq(std::move(name)); }
  void paramTypeQEnq(Name typeName) { params_.typeQEnq(std::move(typeName)); }

  // Instantiating collections: the element's constructor parameters, the
  // element attribute that takes the key, and one further setting that the
  // framework carries unchanged (absent unless set).
  ZelParamList const& elementParams() const noexcept { return elementParams_; }
  void elementParamNameQEnq(Name name) { elementParams_.nameQEnq(std::move(name)); }
  void elementParamTypeQEnq(Name typeName) { elementParams_.typeQEnq(std::move(typeName)); }
  Name const& elementKeyAttrName() const noexcept { return elementKeyAttrName_; }
  void elementKeyAttrNameIs(Name name) { elementKeyAttrName_ = std::move(name); }
  bool hasFurtherSetting() const noexcept { return hasFurtherSetting_; }
  U32 furtherSetting() const noexcept { return furtherSetting_; }
  void furtherSettingIs(U32 value) noexcept {
    furtherSetting_ = value;
    hasFurtherSetting_ = true;
  }

  // The same description for `type`, a type derived from the owner: created
  // in type's scope (replacing an attribute of that name there) and returned;
  // the caller appends it to type's list.
  Ptr<ZelAttr> copyFor(ZelType& type) const;

  // The attributes of this scope, by name.
  Ptr<ZelAttr> attr(Name const& name) const;
  // Removes the attribute of that name from the scope and returns it (null
  // when there was none); it stays on any type's list it was appended to.
  Ptr<ZelAttr> attrDel(Name const& name);
  // Creates an attribute in this scope, replacing one of the same name, and
  // returns it. It is not yet on the type's list (ZelType::attributeQEnq).
  Ptr<ZelAttr> attrIs(Name const& name, Ptr<ZelType const> const& valueType,
                      Ptr<ZelAttr const> const& keyAttr, Ptr<GenericIf const> const& defaultValue,
                      AttrFlags const& flags, AttributeId id);
  std::size_t attrs() const noexcept { return scope_.size(); }

 private:
  Name name_;
  ZelType const* ownerType_;
  Ptr<ZelType const> valueType_;
  Ptr<ZelType const> keyType_;
  Ptr<ZelAttr const> keyAttr_;
  Ptr<GenericIf const> defaultValue_;
  AttrFlags flags_;
  AttributeId id_;
  ZelAttrIntrospectionFlags kind_ = ZelAttrIntrospectionFlags::framework;
  ZelParamList params_;
  ZelParamList elementParams_;
  Name elementKeyAttrName_;
  U32 furtherSetting_ = 0;
  bool hasFurtherSetting_ = false;
  std::map<std::string, Ptr<ZelAttr>> scope_;
};

// ---------------------------------------------------------------------------
// A type object. Classes derive their own (T::_Type) to supply the factories;
// the schema setters are called by registration, on the loading thread,
// before any other use.
class ZelType : public PtrInterface {
 public:
  // `typeArg`: the type this one is an instance of, for types made from a
  // template; null for plain classes. `baseType`: the registered base, or null.
  ZelType(Name shortName, Ptr<ZelType const> typeArg, Ptr<ZelType const> baseType,
          ZelTypeFlags flags);
  ~ZelType() override;

  // Factories; each default raises the type error naming what is missing.
  // A new entity of this type named `name`; the directory is not used.
  virtual Ptr<Entity> newEntity(Name const& name, Dir* dir) const;
  // A wrapper of a copy of the value at `value` (the type's default when null).
  virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
  // A new object built from an argument list (a GenericIf::List_).
  virtual Ptr<GenericIf> genericIf(GenericIf const* args, bool isConst) const;
  // The value, or the object reference, that `text` spells.
  virtual Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const;
  // A new wrapper of `object`, even a null one; an object of another class
  // gives a wrapper of nothing. The default wraps it as a plain PtrInterface.
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;

  // A wrapper of `object`, null for null. The wrapper's notifications are on.
  Ptr<GenericIf> genericIf(PtrInterface* object, bool isConst) const;
  // Text is never an untyped pointer.
  Ptr<GenericIf> genericIf(char const* text, bool isConst) const {
    return genericIf(String8(text), isConst);
  }

  Name const& name() const noexcept { return name_; }
  // The name it was registered or published under; the short name before.
  Name const& fullName() const noexcept { return fullName_.empty() ? name_ : fullName_; }
  Ptr<ZelType const> const& typeArg() const noexcept { return typeArg_; }
  Ptr<ZelType const> const& baseType() const noexcept { return baseType_; }
  // This type, or one of its bases, is `other`.
  bool isA(ZelType const* other) const noexcept;

  std::vector<Ptr<ZelType>> const& derivedTypes() const noexcept { return derivedTypes_; }
  void derivedTypeQEnq(Ptr<ZelType> const& type) { derivedTypes_.push_back(type); }

  unsigned size() const noexcept { return size_; }
  void sizeIs(unsigned size) noexcept { size_ = size; }

  ZelTypeFlags typeFlags() const noexcept { return typeFlags_; }
  // Records the flags only; typeFlagsDoEmbeddedWriteConstraints() applies them.
  void typeFlagsIs(ZelTypeFlags flags) noexcept { typeFlags_ = flags; }
  // Applies what the flags imply: bit 0 makes the type a value type. Other
  // bits are carried unchanged.
  void typeFlagsDoEmbeddedWriteConstraints() noexcept;
  bool isValueType() const noexcept { return isValueType_; }

  bool hasGenericIfSupport() const noexcept { return hasGenericIfSupport_; }
  void hasGenericIfSupportIs(bool support) noexcept { hasGenericIfSupport_ = support; }

  ZelParamList const& constructorArgs() const noexcept { return constructorArgs_; }
  void constructorArgNameQEnq(Name name) { constructorArgs_.nameQEnq(std::move(name)); }
  void constructorArgTypeQEnq(Name typeName) { constructorArgs_.typeQEnq(std::move(typeName)); }

  // The registered attributes, in registration order (inherited ones first).
  std::vector<Ptr<ZelAttr>> const& attributes() const noexcept { return attributes_; }
  void attributeQEnq(Ptr<ZelAttr> const& attr) { attributes_.push_back(attr); }
  // The first registered attribute with that name or id; null when none.
  ZelAttr const* attribute(Name const& name) const noexcept;
  ZelAttr const* attribute(AttributeId id) const noexcept;

  // The scope in which this type's attributes are created and found by name.
  ZelAttr& attrScope() noexcept { return *scope_; }
  ZelAttr const& attrScope() const noexcept { return *scope_; }

  bool published() const noexcept { return published_.load(std::memory_order_acquire); }
  // Publishes `type` under `fullName` (also naming it, when not yet named).
  // Publishing it again is harmless; another type under a taken name raises
  // the name-in-use error.
  static void typeNodeIs(ZelType const* type, Name const& fullName);

 private:
  friend class IntrospectionReactor;
  void fullNameIs(Name const& fullName) const;

  Name name_;
  mutable Name fullName_;  // set once, by registration or publication
  Ptr<ZelType const> typeArg_;
  Ptr<ZelType const> baseType_;
  std::vector<Ptr<ZelType>> derivedTypes_;
  unsigned size_ = 0;
  ZelTypeFlags typeFlags_;
  bool isValueType_ = false;
  bool hasGenericIfSupport_ = false;
  mutable std::atomic<bool> published_{false};  // written under the type registry's lock
  ZelParamList constructorArgs_;
  std::vector<Ptr<ZelAttr>> attributes_;
  Ptr<ZelAttr> scope_;
};

// The published type object of that full name, or null.
Ptr<ZelType const> typeNode(String8 fullName);

// Every type announced to the introspection service, in announcement order.
std::vector<Ptr<ZelType const>> registeredTypes();

// ---------------------------------------------------------------------------
// The process-wide introspection service. Registration opens scopes
// (namespaces, then types, which may nest), announces attributes inside the
// innermost type, and closes each scope. While inactive, registration
// functions are expected to register nothing (they ask active()); the
// service itself still records what it is handed.
class IntrospectionReactor : public PtrInterface {
 public:
  static Ptr<IntrospectionReactor> global();

  bool active() const noexcept { return active_.load(std::memory_order_relaxed); }
  void activeIs(bool active) noexcept { active_.store(active, std::memory_order_relaxed); }

  void handleNameSpace(char const* name);
  // Opens the type's scope and names the type after the open scopes
  // ("Ns::Outer::Inner") unless it already has a full name.
  void handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& parent);
  // Announces an attribute just appended to the innermost open type.
  void handleAttr(Ptr<ZelAttr> const& attr);
  void handleAttrContextExit();
  // Closes the innermost open type or namespace.
  void handleScopeExit();

  // Creates the attribute in type's scope (replacing one of that name),
  // appends it to type's list, announces it and closes its context.
  Ptr<ZelAttr> defNoninstantiatingAttr(Ptr<ZelType> const& type, Name const& name,
                                       Ptr<ZelType const> const& valueType,
                                       Ptr<ZelType const> const& keyType, AttrFlags const& flags,
                                       ZelAttrIntrospectionFlags kind, AttributeId id);

  std::vector<Ptr<ZelType const>> types() const;
  std::size_t openScopes() const noexcept { return scopes_.size(); }

 private:
  struct Scope {
    Name name;
    ZelType const* type;  // null for a namespace
  };

  // Any thread may ask whether registration is on and list the types.
  std::atomic<bool> active_{true};
  bool attrContextOpen_ = false;
  std::vector<Scope> scopes_;
  mutable std::mutex typesMutex_;
  std::vector<Ptr<ZelType const>> types_;
};

// IntrospectionReactor::global()->defNoninstantiatingAttr(...).
Ptr<ZelAttr> defNoninstantiatingAttr(Ptr<ZelType> const& type, Name const& name,
                                     Ptr<ZelType const> const& valueType,
                                     Ptr<ZelType const> const& keyType, AttrFlags const& flags,
                                     ZelAttrIntrospectionFlags kind, AttributeId id);

}  // namespace Zel
