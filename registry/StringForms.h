// registry/StringForms.h - reading references to the library's objects from
// their text form, and the interface set from its (missing) text form.
//
// A reference prints with Zel::valueToStrepOfRawPtr (the entity form for the
// tables); these read it back. The stream forms of the state machines that
// start every trace line are declared with their classes
// (single/IntfVlanIdSm.h, set/IntfVlanIdSetSm.h).
//
//   auto text = Zel::valueToStrepOfRawPtr(table.ptr(), "IntfVlanId::Table");
//   auto same = Zel::strepToValue<Zel::Ptr<IntfVlanId::Table>>(text);  // table
//   Zel::strepToValue<Zel::Ptr<IntfVlanId::SviVlanSet>>(text);  // conversion error
#pragma once

#include "platform/Zel.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"

namespace Zel {

// Reads one reference from [begin, end) and moves begin past it. "null"
// gives null; an object of another class than T (or one derived from it) is
// the conversion error; the framework reader's own errors pass through. The
// last argument only selects T.
template <class T>
Ptr<T> sequenceToValue(String8::IteratorConst& begin, String8::IteratorConst const& end,
                       Ptr<T>* = nullptr);

// Reads a V from the whole of `text`: a reference (V = Ptr<T>) as above, or an
// interface set (which has no text form to read, so always fails). Text left
// after the value is the range error "junk at column %lld deserializing %s".
template <class V>
V strepToValue(String8 const& text, V* = nullptr);

// The readers exist for the library's classes (registry/StringForms.cpp).
#define INTFVLAN_STRING_FORMS_OF(T)                                                          \
  extern template Ptr<T> sequenceToValue<T>(String8::IteratorConst&,                        \
                                            String8::IteratorConst const&, Ptr<T>*);        \
  extern template Ptr<T> strepToValue<Ptr<T>>(String8 const&, Ptr<T>*)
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
extern template IntfVlanId::ConfigSm::IntfSet strepToValue<IntfVlanId::ConfigSm::IntfSet>(
    String8 const&, IntfVlanId::ConfigSm::IntfSet*);
extern template IntfVlanIdSet::ConfigSm::IntfSet strepToValue<IntfVlanIdSet::ConfigSm::IntfSet>(
    String8 const&, IntfVlanIdSet::ConfigSm::IntfSet*);

}  // namespace Zel
