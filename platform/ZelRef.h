// platform/ZelRef.h - text forms of references to live objects.
//
// A reference prints as "<type>#<serial>" ("<type>(<name>)#<serial>" for an
// entity) and "null" for no object. The serial names the object only while it
// lives, so text from outside can reach nothing but live objects that were
// printed before: a reader never turns text into an address.
//
//   auto text = Zel::valueToStrepOfRawPtr(table.ptr(), "IntfVlanId::Table");
//   auto it = text.begin();
//   Zel::Ptr<Zel::PtrInterface> same = Zel::sequenceToValueOfPtr(it, text.end());
#pragma once

#include "platform/ZelBase.h"

namespace Zel {

// The plain form of a reference to `object` of type `typeName`.
String8 valueToStrepOfRawPtr(PtrInterface const* object, String8 const& typeName);
// The entity form, which also carries the entity's name.
String8 valueToStrepOfRawPtr(Entity const* object, String8 const& typeName);

// Reads one reference from [begin, end) and moves begin past it. "null"
// reads as null; a serial that names no live object raises a range error.
Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& begin,
                                       String8::IteratorConst const& end);

// Registry behind the serials (used by PtrInterface).
U64 refRegistrySerial(PtrInterface const* object);
void refRegistryForget(PtrInterface const* object) noexcept;

}  // namespace Zel
