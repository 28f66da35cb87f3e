// platform/ZelRef.h - text forms of references to live objects.
//
// A reference prints as "<type>#<serial>" ("<type>(<name>)#<serial>" for an
// entity) and "null" for no object. The type and the name are escaped: a
// byte outside letters, digits and "-_.:/@+,=" is written %XX, so no blank,
// parenthesis or '#' of a name can end or fake a reference, and every name
// reads back as it was. The serial names the object only while it lives, so
// text from outside can reach nothing but live objects that were printed
// before: a reader never turns text into an address.
//
//   auto text = Zel::valueToStrepOfRawPtr(table.ptr(), "IntfVlanId::Table");
//   auto it = text.begin();
//   Zel::Ptr<Zel::PtrInterface> same = Zel::sequenceToValueOfPtr(it, text.end());
//
// A reader checks the text against the object its serial names: the type
// must be one the object was printed as, and the name, when the text carries
// one, the entity's name. An object whose last reference went leaves the
// registry before its destruction begins. A mismatch, or a serial that names
// no live object, is the conversion error; text that is no reference at all
// is the range error.
//
// Threads: the registry is process-wide and locked; a reader on one thread
// may take a reference to an object another thread releases only while
// thread-safe pointers are on (the object then survives or is not found).
#pragma once

#include <mutex>

#include "platform/ZelBase.h"

namespace Zel {

// The plain form of a reference to `object` of type `typeName`.
String8 valueToStrepOfRawPtr(PtrInterface const* object, String8 const& typeName);
// The entity form, which also carries the entity's name.
String8 valueToStrepOfRawPtr(Entity const* object, String8 const& typeName);

// Reads one reference from [begin, end) and moves begin past it. "null"
// reads as null; see the header comment for the errors.
Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& begin,
                                       String8::IteratorConst const& end);

// The escaped form of a name or type in a reference.
String8 refTextEscaped(String8 const& text);

// Registry behind the serials (used by PtrInterface). The serial of
// `object`, made on first request; a non-empty `typeName` is recorded as a
// type it was printed as.
U64 refRegistrySerial(PtrInterface const* object, String8 const& typeName);
void refRegistryForget(PtrInterface const* object) noexcept;
// For the last release: the registry's lock, and forgetting under it.
std::unique_lock<std::mutex> refRegistryLock();
void refRegistryForgetLocked(PtrInterface const* object) noexcept;

}  // namespace Zel
