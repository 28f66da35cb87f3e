// registry/StringForms.cpp - the reference readers of the library's classes.
#include "registry/StringForms.h"

#include <type_traits>

#include "registry/SetTypes.h"
#include "registry/SingleTypes.h"

namespace Zel {

namespace {

// Turns text back into object references and interface sets, and fixes the list of types these
// readers exist for. strepToValue runs one iterator over the text, passes it to sequenceToValue
// for a Ptr type or to the value's own constructor otherwise, and then insists that the iterator
// reached the end. sequenceToValue lets the framework resolve the object first and checks its
// class afterwards.
template <class V>
struct IsPtr : std::false_type {};
template <class T>
struct IsPtr<Ptr<T>> : std::true_type {};

}  // namespace

template <class T>
Ptr<T> sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end, Ptr<T>*) {
  // The read moves begin, so the old position is kept to let the conversion error cover the whole
  // reference, [start, begin).
  auto const start = begin;
  Ptr<PtrInterface> const object = sequenceToValueOfPtr(begin, end);
  if (!object) return nullptr;
  if (T* typed = dynamic_cast<T*>(object.ptr())) return Ptr<T>(typed);
  // The reference read names the object of the wrong class.
  cannotConvert(start, begin, typeOf<T>()->fullName());
}

template <class V>
V strepToValue(String8 const& text, V*) {
  auto begin = text.begin();
  auto const end = text.end();
  // Both branches advance the same begin, captured by reference, which the check for leftover text
  // relies on.
  V value = [&] {
    if constexpr (IsPtr<V>::value) {
      return sequenceToValue<typename V::element_type>(begin, end);
    } else {
      return V(begin, end);
    }
  }();
  // The column is the zero-based offset where reading stopped: if "null" is read and more text
  // follows, it is 4.
  if (begin != end) {
    throwRangeException(format("junk at column %lld deserializing %s",
                               static_cast<long long>(begin - text.begin()), text.c_str()));
  }
  return value;
}

#define INTFVLAN_STRING_FORMS_OF(T)                                                             \
  template Ptr<T> sequenceToValue<T>(String8::IteratorConst&, String8::IteratorConst const&,   \
                                     Ptr<T>*);                                                  \
  template Ptr<T> strepToValue<Ptr<T>>(String8 const&, Ptr<T>*)
INTFVLAN_STRING_FORMS_OF(IntfVlanId::Table);
INTFVLAN_STRING_FORMS_OF(IntfVlanId::SviVlanSet);
INTFVLAN_STRING_FORMS_OF(IntfVlanId::ConfigSm);
INTFVLAN_STRING_FORMS_OF(IntfVlanId::SwitchIntfConfigSm);
INTFVLAN_STRING_FORMS_OF(IntfVlanId::SviMappingStateSm);
INTFVLAN_STRING_FORMS_OF(IntfVlanIdSet::Table);
INTFVLAN_STRING_FORMS_OF(IntfVlanIdSet::SviVlanSet);
INTFVLAN_STRING_FORMS_OF(IntfVlanIdSet::ConfigSm);
INTFVLAN_STRING_FORMS_OF(IntfVlanIdSet::SwitchIntfConfigSm);
INTFVLAN_STRING_FORMS_OF(IntfVlanIdSet::SviMappingStateSm);
#undef INTFVLAN_STRING_FORMS_OF
// These take the V(begin, end) branch, so they need no sequenceToValue instance.
template IntfVlanId::ConfigSm::IntfSet strepToValue<IntfVlanId::ConfigSm::IntfSet>(
    String8 const&, IntfVlanId::ConfigSm::IntfSet*);
template IntfVlanIdSet::ConfigSm::IntfSet strepToValue<IntfVlanIdSet::ConfigSm::IntfSet>(
    String8 const&, IntfVlanIdSet::ConfigSm::IntfSet*);

}  // namespace Zel
