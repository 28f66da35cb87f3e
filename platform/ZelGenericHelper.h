// platform/ZelGenericHelper.h - building blocks for a class's generic wrapper
// (T::GenericIf_) and type object (T::_Type), so that each stays a list of
// its attributes rather than a copy of the rules of the generic interface.
//
// What is here, and the rule each one carries:
//   genericArg / genericArgs   an argument wrapper to a C++ value or reference
//                              (null: the type error with the argument's name;
//                              a wrapper of another type: its voidPtrIs error;
//                              extra list elements: the unknown-argument error)
//   genericResult              a C++ value or reference to a result wrapper
//   valueAttributeOp           ops 0 and 128 of a single value or reference
//   collectionAttributeOp      ops 0 to 3, 128 and 129 of a collection
//   operationAttributeOp       op 0 of an operation, arguments from a list
//   valueCollectionView /      iteration over a Zel::Collection that survives
//   elementCollectionView      rehashing and removal of the current entry
//   ZelObjectType              a type object whose factories make one wrapper class
//
//   case kVlanIdToIntfIdId:
//     return Zel::operationAttributeOp<Bridging::VlanId>(
//         *this, op, "vlanIdToIntfId", index, {"vlanId"},
//         [t = obj()](Bridging::VlanId v) { return t->vlanIdToIntfId(v); });
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/ZelBase.h"
#include "platform/ZelGeneric.h"
#include "platform/ZelRef.h"
#include "platform/ZelType.h"

namespace Zel {

// Marks a reference argument that may be null or missing: genericArg gives a
// null reference for it instead of the type error.
template <class T>
struct OrNull;

namespace genericDetail {

template <class T>
struct Arg {
  using Result = T;
  static constexpr bool nullable = false;
  static T from(GenericIf const& w, String8 const& name) {
    void const* p = w.voidPtrIs(typeOf<T>());
    if (!p) throwTypeException(name);
    return *static_cast<T const*>(p);
  }
};

template <class T>
struct Arg<Ptr<T>> {
  using Result = Ptr<T>;
  static constexpr bool nullable = false;
  static Ptr<T> from(GenericIf const& w, String8 const& name) {
    auto* p = static_cast<T*>(w.voidPtrIs(typeOf<T>()));
    if (!p && !nullable) throwTypeException(name);  // a wrapper of nothing is no argument
    return Ptr<T>(p);
  }
};

template <class T>
struct Arg<OrNull<Ptr<T>>> {
  using Result = Ptr<T>;
  static constexpr bool nullable = true;
  static Ptr<T> from(GenericIf const& w, String8 const&) {
    return Ptr<T>(static_cast<T*>(w.voidPtrIs(typeOf<T>())));
  }
};

// What a write takes: a reference may be cleared, a value must be given.
template <class V>
struct WriteArg {
  using type = V;
};
template <class T>
struct WriteArg<Ptr<T>> {
  using type = OrNull<Ptr<T>>;
};

}  // namespace genericDetail

// The C++ value of an argument wrapper: T for a value type, Ptr<T> for a
// reference, OrNull<Ptr<T>> for a reference that may be absent.
template <class T>
typename genericDetail::Arg<T>::Result genericArg(GenericIf const* w, String8 const& name) {
  using A = genericDetail::Arg<T>;
  if (!w) {
    if constexpr (A::nullable) {
      return {};
    } else {
      throwTypeException(name);
    }
  }
  return A::from(*w, name);
}
template <class T>
typename genericDetail::Arg<T>::Result genericArg(Ptr<GenericIf const> const& w,
                                                  String8 const& name) {
  return genericArg<T>(w.ptr(), name);
}

namespace genericDetail {
template <class... Ts, std::size_t... I>
std::tuple<typename Arg<Ts>::Result...> argsAt(GenericIf::List_::Elements const& elements,
                                               std::array<char const*, sizeof...(Ts)> const& names,
                                               std::index_sequence<I...>) {
  // Braces evaluate left to right: the first bad argument is the one named.
  return std::tuple<typename Arg<Ts>::Result...>{
      genericArg<Ts>(I < elements.size() ? elements[I].ptr() : nullptr, names[I])...};
}
}  // namespace genericDetail

// The arguments in `args` (a GenericIf::List_), converted by position to
// Ts..., then elements beyond the last: throwUnknownArgException(opName).
//   auto [intfId, vlan] = Zel::genericArgs<Norv::IntfId, Bridging::VlanIdOrNone>(
//       index, {"intfId", "newInternalVlanId"}, "doSetInternalVlanId");
template <class... Ts>
std::tuple<typename genericDetail::Arg<Ts>::Result...> genericArgs(
    Ptr<GenericIf const> const& args, std::array<char const*, sizeof...(Ts)> const& names,
    String8 const& opName) {
  auto const& elements = GenericIf::List_::listOf(args);
  auto values = genericDetail::argsAt<Ts...>(elements, names, std::index_sequence_for<Ts...>{});
  if (elements.size() > sizeof...(Ts)) throwUnknownArgException(opName);
  return values;
}

// ---------------------------------------------------------------------------
// Results. Values go through genericIfOf, found also in the value's own
// namespace; references through their class's type object (null for null).

template <class T>
Ptr<GenericIf> genericResult(T const& value, bool isConst) {
  return genericIfOf(value, isConst);
}
template <class T>
Ptr<GenericIf> genericResult(Ptr<T> const& object, bool isConst) {
  if (!object) return nullptr;
  auto* target = const_cast<PtrInterface*>(static_cast<PtrInterface const*>(object.ptr()));
  return typeOf<T>()->genericIf(target, isConst);
}

// ---------------------------------------------------------------------------
// Attribute ops. Each first refuses a write-class op on a const wrapper,
// then follows the attribute's kind; an op the kind does not allow is
// throwOpNotSupportedException(name, op, isConst).

// A single value (V) or reference (Ptr<T>). `write` empty: read-only.
template <class V>
struct ValueAttr {
  String8 name = {};
  std::function<V()> read = {};
  std::function<void(V const&)> write = {};
};

// Any index: throwBadIndexAttrException(name). Op 128 on a value requires
// the value argument (else the type error with the name); on a reference a
// missing value clears it.
template <class V>
Ptr<GenericIf> valueAttributeOp(GenericIf const& w, AttributeOp const& op, ValueAttr<V> const& a,
                                Ptr<GenericIf const> const& index, Ptr<GenericIf> const& value) {
  w.refuseWriteIfConst(op);
  if (index) throwBadIndexAttrException(a.name);
  if (op.op == kOpRead && a.read) return genericResult(a.read(), w.isConst());
  if (op.op == kOpWrite && a.write) {
    a.write(genericArg<typename genericDetail::WriteArg<V>::type>(value.ptr(), a.name));
    return nullptr;
  }
  throwOpNotSupportedException(a.name, op.op, w.isConst());
}

// A collection of V by K. Each empty function leaves its op unsupported.
// `read` and `del` answer the value type's default for an absent key; for an
// instantiating collection V is Ptr<Element> and null stands for absent.
// `create` (instantiating collections built by op 128) takes the value
// argument and refuses any index with throwBadIndexAttrException(name).
template <class K, class V>
struct CollectionAttr {
  String8 name = {};
  String8 indexName = kIndexName;  // instantiating collections: the key attribute's name
  std::function<V(K const&)> read = {};
  std::function<std::size_t()> count = {};
  std::function<U32()> layoutStamp = {};
  std::function<bool(K const&)> contains = {};
  std::function<void(K const&, V const&)> write = {};
  std::function<V(K const&)> del = {};
  std::function<V(Ptr<GenericIf> const&)> create = {};
};

// Ops 0, 3, 128 (write) and 129 require an index: throwTypeException(indexName).
template <class K, class V>
Ptr<GenericIf> collectionAttributeOp(GenericIf const& w, AttributeOp const& op,
                                     CollectionAttr<K, V> const& a,
                                     Ptr<GenericIf const> const& index,
                                     Ptr<GenericIf> const& value) {
  w.refuseWriteIfConst(op);
  bool const c = w.isConst();
  auto key = [&] { return genericArg<K>(index, a.indexName); };
  switch (op.op) {
    case kOpRead:
      if (a.read) return genericResult(a.read(key()), c);
      break;
    case kOpCount:
      if (a.count) return genericIfOf(static_cast<U32>(a.count()), c);
      break;
    case kOpLayoutStamp:
      if (a.layoutStamp) return genericIfOf(static_cast<U32>(a.layoutStamp()), c);
      break;
    case kOpContains:
      if (a.contains) return genericIfOf(static_cast<bool>(a.contains(key())), c);
      break;
    case kOpWrite:
      if (a.create) {
        if (index) throwBadIndexAttrException(a.name);
        return genericResult(a.create(value), c);
      }
      if (a.write) {
        K const k = key();
        a.write(k, genericArg<typename genericDetail::WriteArg<V>::type>(value.ptr(), a.name));
        return nullptr;
      }
      break;
    case kOpDelete:
      if (a.del) return genericResult(a.del(key()), c);
      break;
    default:
      break;
  }
  throwOpNotSupportedException(a.name, op.op, c);
}

// An operation taking Ts... named `params`, its arguments in a List_ given as
// the index (also when it takes none); `call` gets them converted and its
// result, if any, is wrapped.
template <class... Ts, class F>
Ptr<GenericIf> operationAttributeOp(GenericIf const& w, AttributeOp const& op, String8 const& name,
                                    Ptr<GenericIf const> const& args,
                                    std::array<char const*, sizeof...(Ts)> const& params,
                                    F&& call) {
  w.refuseWriteIfConst(op);
  if (op.op != kOpRead) throwOpNotSupportedException(name, op.op, w.isConst());
  auto values = genericArgs<Ts...>(args, params, name);
  using R = decltype(std::apply(std::forward<F>(call), std::move(values)));
  if constexpr (std::is_void_v<R>) {
    std::apply(std::forward<F>(call), std::move(values));
    return nullptr;
  } else {
    return genericResult(std::apply(std::forward<F>(call), std::move(values)), w.isConst());
  }
}

// ---------------------------------------------------------------------------
// Iteration over a Zel::Collection (or anything with its iterator(),
// iterator(key), successor(key) and layoutStamp()). The state record keeps
// the layout stamp, bucket and a reference to the current element, so a
// step finds its way after any change: same layout and the element still
// there, the next in its bucket order; otherwise the successor of its key in
// the current layout. Keys come out as const wrappers.

template <class C, class WrapValue>
class CollectionViewOf final : public CollectionView {
 public:
  using Key = typename C::Key;
  using Element = typename C::Element;
  using State = AttributeIteratorConst::State;

  CollectionViewOf(C const& collection, WrapValue wrap, String8 indexName)
      : c_(collection), wrap_(std::move(wrap)), indexName_(std::move(indexName)) {}

  String8 indexName() const override { return indexName_; }

  AttributeIteratorConst iterator(GenericIf const& w, AttributeId id) const override {
    return make(w, id, c_.iterator());
  }
  AttributeIteratorConst iterator(GenericIf const& w, AttributeId id,
                                  GenericIf const& key) const override {
    return make(w, id, c_.iterator(genericArg<Key>(&key, indexName_)));
  }

  void inc(AttributeIteratorConst const& it) const override {
    State* s = it.state();
    if (!s || !s->current) return;
    if (s->collection != &c_) {  // the wrapper's target was replaced
      *s = State{};
      return;
    }
    auto const* here = static_cast<Element const*>(s->current.ptr());
    Key const key = here->zelKey();
    typename C::IteratorConst next;
    if (s->layoutStamp == c_.layoutStamp()) {
      next = c_.iterator(key);
      if (next.ptr() == here) {
        ++next;
      } else {
        next = c_.successor(key);  // removed (perhaps replaced) since
      }
    } else {
      next = c_.successor(key);
    }
    store(*s, next);
  }

  Ptr<GenericIf> key(AttributeIteratorConst const& it) const override {
    Element const* e = current(it);
    return e ? genericResult(e->zelKey(), true) : nullptr;
  }
  Ptr<GenericIf> value(AttributeIteratorConst const& it, bool isConst) const override {
    Element const* e = current(it);
    return e ? wrap_(*e, isConst) : nullptr;
  }

 private:
  Element const* current(AttributeIteratorConst const& it) const {
    State const* s = it.state();
    if (!s || !s->current || s->collection != &c_) return nullptr;
    return static_cast<Element const*>(s->current.ptr());
  }
  void store(State& s, typename C::IteratorConst const& at) const {
    s.layoutStamp = c_.layoutStamp();
    s.position = at.bucket();
    s.collection = &c_;
    s.current = at.ptr();
  }
  AttributeIteratorConst make(GenericIf const& w, AttributeId id,
                              typename C::IteratorConst const& at) const {
    auto s = std::make_unique<State>();
    store(*s, at);
    return AttributeIteratorConst(Ptr<GenericIf const>(&w), id, std::move(s));
  }

  C const& c_;  // the target's collection; the view lives for one call
  WrapValue wrap_;
  String8 indexName_;
};

// `wrap(element, isConst)` makes the value wrapper of an entry.
template <class C, class WrapValue>
std::unique_ptr<CollectionView const> collectionView(C const& collection, WrapValue wrap,
                                                     String8 indexName = kIndexName) {
  return std::make_unique<CollectionViewOf<C, WrapValue>>(collection, std::move(wrap),
                                                          std::move(indexName));
}

// A collection of plain values (Zel::ValueElement): entries wrap their value.
template <class C>
std::unique_ptr<CollectionView const> valueCollectionView(C const& collection) {
  return collectionView(collection, [](typename C::Element const& e, bool isConst) {
    return genericResult(e.value, isConst);
  });
}

// A collection of objects (an instantiating collection): entries wrap the
// element through its type object; a null key is refused with the name of
// the attribute that holds the key.
template <class C>
std::unique_ptr<CollectionView const> elementCollectionView(C const& collection,
                                                            String8 keyAttrName) {
  using Element = typename C::Element;
  return collectionView(
      collection,
      [](Element const& e, bool isConst) {
        return genericResult(Ptr<Element>(const_cast<Element*>(&e)), isConst);
      },
      std::move(keyAttrName));
}

// ---------------------------------------------------------------------------
// Reading a reference to a live T from its whole text form: "null" gives
// null; an object of another class the conversion error; text after the
// reference the range error "junk at column %lld deserializing %s".
template <class T>
Ptr<T> objectFromStrep(String8 const& text, String8 const& typeName) {
  auto begin = text.begin();
  auto const start = begin;
  Ptr<PtrInterface> object = sequenceToValueOfPtr(begin, text.end());
  T* typed = dynamic_cast<T*>(object.ptr());
  if (object && !typed) cannotConvert(start, begin, typeName);
  if (begin != text.end()) {
    throwRangeException(format("junk at column %lld deserializing %s",
                               static_cast<long long>(begin - text.begin()), text.c_str()));
  }
  return Ptr<T>(typed);
}

// A type object for class T whose wrappers are Wrapper (constructible from
// (Ptr<T>, bool isConst)): wraps objects, and reads references from text.
template <class T, class Wrapper>
class ZelObjectType : public ZelType {
 public:
  using ZelType::genericIf;
  using ZelType::ZelType;

  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return genericIf_(objectFromStrep<T>(text, fullName()).ptr(), isConst);
  }
  Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const override {
    Ptr<GenericIf> wrapper = new Wrapper(Ptr<T>(dynamic_cast<T*>(object)), isConst);
    wrapper->hasNotificationActiveIs(true);
    return wrapper;
  }
};

}  // namespace Zel
