// platform/ZelGeneric.h - the generic attribute interface: wrappers through
// which a client that knows only type names, attribute names and ids reads,
// writes, iterates and calls attributes.
//
// A wrapper (GenericIf) is a counted object made by a type object's factories.
// It holds its target (an object, or a copy of a value) and a const flag fixed
// at creation; a const wrapper refuses every write-class op. The framework
// bases here answer the framework's own attributes and refuse every other id;
// a class's wrapper (T::GenericIf_) handles its own ids and passes the rest
// down. Value wrappers for the framework's value types come from genericIfOf.
//
//   auto table = Zel::typeNode("IntfVlanId::Table")->genericIf(tableObject.ptr(), true);
//   auto key = Zel::genericIfOf(Norv::IntfId("Ethernet1"));
//   auto vlan = table->attributeOp(Zel::AttributeOp{table->attributeId("internalVlanId"),
//                                                   Zel::kOpRead}, key, nullptr);
//   vlan->strRep();                                         // "none", or the VLAN
//   auto args = Zel::GenericIf::List_::listFactory({key});  // arguments of an operation
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/ZelBase.h"
#include "platform/ZelNotifiee.h"
#include "platform/ZelType.h"

namespace Norv {
class IntfId;
}  // namespace Norv
namespace Bridging {
class VlanId;
class VlanIdOrNone;
class Config;
class VlanConfig;
class SviMappingState;
class SwitchIntfConfig;
}  // namespace Bridging
namespace PrivateVlanLib {
class LibState;
class PrimaryVlanState;
}  // namespace PrivateVlanLib

namespace Zel {

// The ops of attributeOp. Every op from kOpWrite up is of the write class.
inline constexpr int kOpRead = 0;  // read a value or entry, or call an operation
inline constexpr int kOpCount = 1;
inline constexpr int kOpLayoutStamp = 2;
inline constexpr int kOpContains = 3;
inline constexpr int kOpEquals = 100;
inline constexpr int kOpWrite = 128;
inline constexpr int kOpDelete = 129;
constexpr bool isWriteOp(int op) noexcept { return op >= kOpWrite; }

// The name a collection refuses a missing index with.
inline constexpr char kIndexName[] = "zel_index";

struct AttributeOp {
  AttributeId attributeId = 0;
  int op = kOpRead;
};

class AttributeIteratorConst;
class CollectionView;

// ---------------------------------------------------------------------------
// The wrapper base. It is a notifiee (a wrapper that relays its target's
// changes registers with the target) and a notifier: generic clients derive
// from GenericIf::NotifieeConst, point it at the wrapper and hear onAttribute.
class GenericIf : public PtrInterface::NotifieeConst, public Notifier {
 public:
  class NotifieeConst;
  class List_;

  explicit GenericIf(bool isConst) noexcept : isConst_(isConst) {}
  ~GenericIf() override;

  bool isConst() const noexcept { return isConst_; }

  virtual Ptr<ZelType const> type() const = 0;
  // The target as a pointer to the C++ class that `type` stands for, when
  // the wrapper can give one; otherwise the type error with the short name
  // of this wrapper's type.
  virtual void* voidPtrIs(Ptr<ZelType const> const& type) const;
  // The id of the attribute with that name; kAttributeNone when none.
  virtual AttributeId attributeId(String8 name) const;
  // Runs `op` with an optional index and value; returns a wrapper or null.
  // The base refuses write-class ops on a const wrapper with the const
  // error, then every attribute with the op-not-supported error.
  virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                                     Ptr<GenericIf> const& value);
  // The text form of what the wrapper holds.
  virtual String8 strRep() const;

  // Iteration over collection attributes. The base implements every step
  // through attributeCollection(); a class need only supply that.
  virtual AttributeIteratorConst attributeIteratorConst(AttributeId id) const;
  // On the entry with that key, or ended; a null key is the type error
  // naming the collection's index.
  virtual AttributeIteratorConst attributeIteratorKeyConst(AttributeId id,
                                                           Ptr<GenericIf const> const& key) const;
  virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& it);
  virtual Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& it) const;
  virtual void attributeIterator_iterInc(AttributeIteratorConst const& it) const;
  // A const wrapper of the current key; null when ended.
  virtual Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& it) const;
  virtual AttributeIteratorConst attributeIterator_iterClone(
      AttributeIteratorConst const& it) const;
  virtual bool attributeIterator_nonNull(AttributeIteratorConst const& it) const;
  // Releases the iterator's state and its reference to the current entry.
  virtual void attributeIterator_iterDel(AttributeIteratorConst const& it) const;

  // A new wrapper of the same target with the same const flag.
  virtual Ptr<GenericIf> clone() const = 0;

  // Reports a change of attribute `id` to the generic clients, in
  // registration order: un-keyed (several entries, or a whole value) or
  // for one key.
  virtual void onAttribute(AttributeId id);
  virtual void onAttribute(AttributeId id, Ptr<GenericIf const> const& key);

  // The collection attribute `id` as a view the iterator steps work on;
  // null when this wrapper owns no such collection (the base owns none).
  virtual std::unique_ptr<CollectionView const> attributeCollection(AttributeId id) const;

  // The const error for a write-class op on a const wrapper; first step of
  // every attributeOp.
  void refuseWriteIfConst(AttributeOp const& op) const;
  // The registered name of attribute `id` of this wrapper's type, else the
  // number: for error texts.
  String8 attributeName(AttributeId id) const;

 private:
  bool const isConst_;
};

// A generic client: hears the changes a wrapper reports. It keeps its
// wrapper alive, since wrappers are usually nobody else's.
class GenericIf::NotifieeConst : public NotifieeOf<GenericIf, PtrInterface::NotifieeConst> {
 public:
  NotifieeConst() { holdsNotifierIs(true); }
  virtual void onAttribute(AttributeId) {}
  virtual void onAttribute(AttributeId, Ptr<GenericIf const> const&) {}
};

// An argument list: the arguments of an operation or a constructor, by
// position. A null element stands for a missing argument.
class GenericIf::List_ : public GenericIf {
 public:
  using Elements = std::vector<Ptr<GenericIf const>>;

  static Ptr<List_> listFactory(Elements elements);
  // A list wrapper holding no list (a generic client's half-built one).
  explicit List_(std::optional<Elements> elements) noexcept
      : GenericIf(true), elements_(std::move(elements)) {}

  // The elements; null when the wrapper holds no list.
  Elements const* list() const noexcept { return elements_ ? &*elements_ : nullptr; }
  // The elements of an argument wrapper: the type error "Zel::GenericIf::List_"
  // when it is null or no list wrapper, "List" when it holds no list.
  static Elements const& listOf(Ptr<GenericIf const> const& args);

  Ptr<ZelType const> type() const override;
  void* voidPtrIs(Ptr<ZelType const> const& type) const override;
  // "[a, b, null]".
  String8 strRep() const override;
  Ptr<GenericIf> clone() const override;

 private:
  std::optional<Elements> elements_;
};

// ---------------------------------------------------------------------------
// An iterator over one collection attribute of one wrapper. Each step goes
// through the wrapper's attributeIterator_* operations. The state record
// lives from the wrapper's attributeIteratorConst (or a clone) until
// attributeIterator_iterDel or the handle's end, whichever comes first.
class AttributeIteratorConst {
 public:
  struct State {
    U32 layoutStamp = 0;           // of the collection when `current` was found
    std::ptrdiff_t position = -1;  // bucket of `current`; -1 when ended
    void const* collection = nullptr;
    Ptr<PtrInterface const> current;  // the entry; null when ended
  };

  AttributeIteratorConst() = default;
  AttributeIteratorConst(Ptr<GenericIf const> wrapper, AttributeId id,
                         std::unique_ptr<State> state) noexcept
      : wrapper_(std::move(wrapper)), attributeId_(id), state_(std::move(state)) {}
  AttributeIteratorConst(AttributeIteratorConst&&) noexcept = default;
  AttributeIteratorConst& operator=(AttributeIteratorConst&&) noexcept = default;

  GenericIf const* wrapper() const noexcept { return wrapper_.ptr(); }
  AttributeId attributeId() const noexcept { return attributeId_; }
  State* state() const noexcept { return state_.get(); }
  void stateDel() const noexcept { state_.reset(); }

  // The client's steps, through the wrapper.
  bool nonNull() const { return wrapper_ && wrapper_->attributeIterator_nonNull(*this); }
  explicit operator bool() const { return nonNull(); }
  Ptr<GenericIf const> key() const {
    return wrapper_ ? wrapper_->attributeIterator_iterKey(*this) : nullptr;
  }
  Ptr<GenericIf const> obj() const {
    return wrapper_ ? wrapper_->attributeIterator_iterObj(*this) : nullptr;
  }
  void inc() const {
    if (wrapper_) wrapper_->attributeIterator_iterInc(*this);
  }
  AttributeIteratorConst clone() const {
    return wrapper_ ? wrapper_->attributeIterator_iterClone(*this) : AttributeIteratorConst();
  }
  void del() const {
    if (wrapper_) wrapper_->attributeIterator_iterDel(*this);
  }

 private:
  Ptr<GenericIf const> wrapper_;
  AttributeId attributeId_ = kAttributeNone;
  mutable std::unique_ptr<State> state_;
};

// One collection attribute of one target, as the iterator steps see it
// (ZelGenericHelper.h makes them for Zel::Collection).
class CollectionView {
 public:
  virtual ~CollectionView() = default;
  // The name a null key is refused with.
  virtual String8 indexName() const = 0;
  virtual AttributeIteratorConst iterator(GenericIf const& wrapper, AttributeId id) const = 0;
  virtual AttributeIteratorConst iterator(GenericIf const& wrapper, AttributeId id,
                                          GenericIf const& key) const = 0;
  virtual void inc(AttributeIteratorConst const& it) const = 0;
  virtual Ptr<GenericIf> key(AttributeIteratorConst const& it) const = 0;
  virtual Ptr<GenericIf> value(AttributeIteratorConst const& it, bool isConst) const = 0;
};

// ---------------------------------------------------------------------------
// Wrappers of objects. The framework attributes: `references` (id 1, the
// reference count, U32) on every object; `name` (id 130, Zel::Name) on
// entities. Both are read-only.
class GenericIfPtrInterface : public GenericIf {
 public:
  static constexpr AttributeId kReferencesId = 1;

  using GenericIf::GenericIf;

  // The target; null for a wrapper of nothing.
  virtual PtrInterface* ptrInterface() const noexcept = 0;

  Ptr<ZelType const> type() const override;
  void* voidPtrIs(Ptr<ZelType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                             Ptr<GenericIf> const& value) override;
  // The reference form with the type's full name ("null" for nothing).
  String8 strRep() const override;
  // The type's factory again, on the same target.
  Ptr<GenericIf> clone() const override;
};

class GenericIfEntity : public GenericIfPtrInterface {
 public:
  static constexpr AttributeId kNameId = 130;

  using GenericIfPtrInterface::GenericIfPtrInterface;

  Entity* entity() const noexcept { return dynamic_cast<Entity*>(ptrInterface()); }

  Ptr<ZelType const> type() const override;
  void* voidPtrIs(Ptr<ZelType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                             Ptr<GenericIf> const& value) override;
  // The entity reference form, which carries the name.
  String8 strRep() const override;
};

// ---------------------------------------------------------------------------
// Type objects of C++ classes. A class T of the library has T::_fwkType();
// the framework's own classes and value types have a ZelTypeOf
// specialisation. typeOf<T>() finds either.

template <class T>
struct ZelTypeOf;  // no definition: a class without a type object does not compile

#define ZEL_DECLARE_TYPE_OF(T)    \
  template <>                     \
  struct ZelTypeOf<T> {           \
    static ZelType const* type(); \
  }
ZEL_DECLARE_TYPE_OF(void);  // the untyped built-in: results of operations without one
ZEL_DECLARE_TYPE_OF(bool);
ZEL_DECLARE_TYPE_OF(U32);
ZEL_DECLARE_TYPE_OF(Name);
ZEL_DECLARE_TYPE_OF(Norv::IntfId);
ZEL_DECLARE_TYPE_OF(Bridging::VlanId);
ZEL_DECLARE_TYPE_OF(Bridging::VlanIdOrNone);
ZEL_DECLARE_TYPE_OF(PtrInterface);
ZEL_DECLARE_TYPE_OF(Entity);
ZEL_DECLARE_TYPE_OF(ActivityConfig);
ZEL_DECLARE_TYPE_OF(GenericIf);
ZEL_DECLARE_TYPE_OF(GenericIf::List_);
ZEL_DECLARE_TYPE_OF(Bridging::Config);
ZEL_DECLARE_TYPE_OF(Bridging::VlanConfig);
ZEL_DECLARE_TYPE_OF(Bridging::SviMappingState);
ZEL_DECLARE_TYPE_OF(Bridging::SwitchIntfConfig);
ZEL_DECLARE_TYPE_OF(PrivateVlanLib::LibState);
ZEL_DECLARE_TYPE_OF(PrivateVlanLib::PrimaryVlanState);
#undef ZEL_DECLARE_TYPE_OF

template <class T>
Ptr<ZelType const> typeOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (requires { U::_fwkType(); }) {
    return Ptr<ZelType const>(U::_fwkType());
  } else {
    return Ptr<ZelType const>(ZelTypeOf<U>::type());
  }
}

// ---------------------------------------------------------------------------
// Value wrappers: a copy of the value, const unless asked otherwise. Each
// value type's type object also reads the value from text
// (typeOf<T>()->genericIf(String8(text), isConst)), raising the value's
// range error or the conversion error.
Ptr<GenericIf> genericIfOf(Norv::IntfId const& value, bool isConst = true);
Ptr<GenericIf> genericIfOf(Bridging::VlanId const& value, bool isConst = true);
Ptr<GenericIf> genericIfOf(Bridging::VlanIdOrNone const& value, bool isConst = true);
Ptr<GenericIf> genericIfOf(bool value, bool isConst = true);
Ptr<GenericIf> genericIfOf(U32 value, bool isConst = true);
Ptr<GenericIf> genericIfOf(Name const& value, bool isConst = true);
// Anything else (an int, a String8, a C string) has no wrapper: say which
// value type is meant.
template <class T>
Ptr<GenericIf> genericIfOf(T const&, bool = true) = delete;

// ---------------------------------------------------------------------------
// A wrapper of an object of class T, holding a counted reference to it. Its
// voidPtrIs gives the object for T's type and for the bases' types.
template <class T, class Base = GenericIfPtrInterface>
class GenericIfObject : public Base {
 public:
  GenericIfObject(Ptr<T> object, bool isConst) : Base(isConst), obj_(std::move(object)) {}

  T* obj() const noexcept { return obj_.ptr(); }
  void objIs(T* object) { obj_ = object; }

  PtrInterface* ptrInterface() const noexcept override { return obj_.ptr(); }
  Ptr<ZelType const> type() const override { return typeOf<T>(); }
  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    if (type == typeOf<T>()) return static_cast<void*>(obj_.ptr());
    return Base::voidPtrIs(type);
  }

 private:
  Ptr<T> obj_;
};

}  // namespace Zel
