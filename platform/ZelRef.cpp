// platform/ZelRef.cpp - text forms of references to live objects.
#include "platform/ZelRef.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Zel {

namespace {

// Turns references to live objects into short text and reads that text back into counted pointers.
// Printing gets a serial for the object from a process-wide registry and records the type name it
// was printed under; reading parses the text first, then looks the serial up and checks type and
// name against the object found. The registry's two maps mirror each other and change together
// under one mutex. It stores plain pointers that keep nothing alive, so an object must be
// forgotten before its memory goes.
struct Printed {
  PtrInterface const* object;
  std::vector<std::string> typeNames;  // as printed, unescaped; usually one
};

struct RefRegistry {
  std::mutex mutex;
  // Grows by one per new object and is not wound back when one is forgotten, so old text cannot
  // come to name a later object at the same address.
  U64 nextSerial = 1;
  std::unordered_map<PtrInterface const*, U64> serialOf;
  std::unordered_map<U64, Printed> printed;
};

RefRegistry& registry() {
  static auto* r = new RefRegistry;  // never destroyed: objects may outlive statics
  return *r;
}

// Built while the library loads, on the loading thread: the first print may
// come from several switch threads at once, and none of them should be the
// one that builds it.
[[maybe_unused]] RefRegistry const& registryAtLoad = registry();

constexpr char kHex[] = "0123456789ABCDEF";

bool isPlain(unsigned char c) noexcept {
  return std::isalnum(c) || std::string_view("-_.:/@+,=").find(static_cast<char>(c)) !=
                                std::string_view::npos;
}

// What a reference's type or name may hold before it is unescaped.
bool isRefChar(unsigned char c) noexcept { return isPlain(c) || c == '%'; }

// Lower case is accepted as well, though the writers here emit upper case. -1 marks a byte that is
// no hex digit.
int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes refTextEscaped: in "a%20b" the digits 2 and 0 give 2 * 16 + 0 = 32, a blank. An empty
// optional means a broken escape, as distinct from an empty text.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2 and fails at 0 + 2 >= 2, while "%41"
    // passes.
    if (i + 2 >= text.size()) return std::nullopt;
    int const hi = hexValue(text[i + 1]);
    int const lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Outside text in an error message: control and non-ASCII bytes as %XX.
std::string printable(String8::IteratorConst begin, String8::IteratorConst end) {
  std::string out;
  for (auto it = begin; it != end; ++it) {
    auto const c = static_cast<unsigned char>(*it);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

[[noreturn]] void notAReference(String8::IteratorConst begin, String8::IteratorConst end) {
  throwRangeException(format("no object reference in \"%s\"", printable(begin, end).c_str()));
}

// The reference is a view with no terminating zero, hence the explicit length. The type arrives
// unescaped and may hold any byte, so it is escaped again for the message.
[[noreturn]] void cannotRead(std::string_view reference, std::string const& type, char const* why) {
  throw ConversionException(format("cannot convert \"%.*s\" to %s: %s",
                                   static_cast<int>(reference.size()), reference.data(),
                                   refTextEscaped(type).c_str(), why));
}

}  // namespace

String8 refTextEscaped(String8 const& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because a negative char would make c >> 4 a negative index into kHex.
    auto const c = static_cast<unsigned char>(ch);
    // '%' is not plain and becomes "%25", which is what keeps the escaping reversible.
    if (isPlain(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return String8(std::move(out));
}

U64 refRegistrySerial(PtrInterface const* object, String8 const& typeName) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Looks up and inserts in one step; the serial counter moves on only if the object was new.
  auto [it, inserted] = r.serialOf.try_emplace(object, r.nextSerial);
  if (inserted) {
    r.printed.emplace(r.nextSerial, Printed{object, {}});
    ++r.nextSerial;
  }
  if (!typeName.empty()) {
    auto& names = r.printed.at(it->second).typeNames;
    if (std::find(names.begin(), names.end(), typeName.str()) == names.end()) {
      names.push_back(typeName.str());
    }
  }
  return it->second;
}

// The caller owns the returned lock. The mutex is not recursive, so while holding it call
// refRegistryForgetLocked, not refRegistryForget or refRegistrySerial.
std::unique_lock<std::mutex> refRegistryLock() { return std::unique_lock(registry().mutex); }

void refRegistryForgetLocked(PtrInterface const* object) noexcept {
  auto& r = registry();
  auto it = r.serialOf.find(object);
  if (it == r.serialOf.end()) return;
  // Erased first, since the serial is read from the entry that the next line destroys.
  r.printed.erase(it->second);
  r.serialOf.erase(it);
}

void refRegistryForget(PtrInterface const* object) noexcept {
  auto lock = refRegistryLock();
  refRegistryForgetLocked(object);
}

String8 valueToStrepOfRawPtr(PtrInterface const* object, String8 const& typeName) {
  if (!object) return "null";
  return format("%s#%llu", refTextEscaped(typeName).c_str(),
                static_cast<unsigned long long>(object->zelRefSerial(typeName)));
}

String8 valueToStrepOfRawPtr(Entity const* object, String8 const& typeName) {
  if (!object) return "null";
  // Type "T", name "a b" and serial 7 print as "T(a%20b)#7".
  return format("%s(%s)#%llu", refTextEscaped(typeName).c_str(),
                refTextEscaped(object->name()).c_str(),
                static_cast<unsigned long long>(object->zelRefSerial(typeName)));
}

// begin moves only on success; when an error is raised the caller's position is unchanged.
Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& begin,
                                       String8::IteratorConst const& end) {
  static constexpr std::string_view kNull = "null";
  auto const start = begin;
  auto const rest = static_cast<std::size_t>(end - begin);
  // "null" must not run on into a letter or digit: "nullable#3" is parsed as a type name, while
  // "null," reads as null and leaves the comma. The size tests come first so that neither the view
  // nor begin[4] reads past the end.
  if (rest >= kNull.size() && std::string_view(&*begin, kNull.size()) == kNull &&
      (rest == kNull.size() || !std::isalnum(static_cast<unsigned char>(begin[4])))) {
    begin += static_cast<std::ptrdiff_t>(kNull.size());
    return nullptr;
  }
  // <type>[(<name>)]#<digits>, type and name escaped.
  auto it = begin;
  auto refChars = [&] {
    auto const from = it;
    while (it != end && isRefChar(static_cast<unsigned char>(*it))) ++it;
    return std::string_view(&*from, static_cast<std::size_t>(it - from));
  };
  // refChars dereferences its starting position, so it may not be called at the end of the text.
  std::string_view const typeText = it == end ? std::string_view() : refChars();
  if (typeText.empty()) notAReference(start, end);
  std::optional<std::string_view> nameText;
  if (it != end && *it == '(') {
    ++it;
    // "T()#3" sets an empty name, which is still compared with the entity's; "T#3" leaves the name
    // unset and skips that check.
    nameText = it == end ? std::string_view() : refChars();
    if (it == end || *it != ')') notAReference(start, end);
    ++it;
  }
  if (it == end || *it != '#' || it + 1 == end || !std::isdigit(static_cast<unsigned char>(it[1]))) {
    notAReference(start, end);
  }
  ++it;
  U64 serial = 0;
  for (; it != end && std::isdigit(static_cast<unsigned char>(*it)); ++it) {
    // The limit is 1844674407370955160; times ten plus a last digit of 9 gives
    // 18446744073709551609, which still fits in 64 bits.
    if (serial > (~U64(0) - 9) / 10) throwRangeException("object reference out of range");
    serial = serial * 10 + static_cast<U64>(*it - '0');
  }
  std::string_view const reference(&*start, static_cast<std::size_t>(it - start));
  // Unescaping waits until the delimiters are found, so an escaped '(' or '#' cannot act as one.
  std::optional<std::string> const type = unescaped(typeText);
  std::optional<std::string> const name =
      nameText ? unescaped(*nameText) : std::optional<std::string>(std::string());
  if (!type || !name) {
    throwRangeException(format("bad escape in object reference \"%.*s\"",
                               static_cast<int>(reference.size()), reference.data()));
  }

  auto& r = registry();
  // Held until the new reference is taken: forgetting needs the same mutex, so the entry cannot
  // vanish between the checks and the increment.
  std::lock_guard lock(r.mutex);
  auto found = r.printed.find(serial);
  if (found == r.printed.end()) cannotRead(reference, *type, "no live object has that serial");
  Printed const& p = found->second;
  if (p.object->references() <= 0 || p.object->zelDying()) {
    cannotRead(reference, *type, "no live object has that serial");
  }
  // The match is exact against the names used in printing; a base type's name fails unless the
  // object was printed under it too.
  if (std::find(p.typeNames.begin(), p.typeNames.end(), *type) == p.typeNames.end()) {
    cannotRead(reference, *type, "the serial names an object of another type");
  }
  if (nameText) {
    auto const* entity = dynamic_cast<Entity const*>(p.object);
    if (!entity || entity->name().str() != *name) {
      cannotRead(reference, *type, "the serial names an object of another name");
    }
  }
  // The count may have dropped since the test above, so the increment itself can still fail and is
  // reported as a dead object.
  if (!p.object->zelReferencesTryInc()) {
    cannotRead(reference, *type, "no live object has that serial");
  }
  // Built before the decrement below, so the object is not left without a reference in between.
  Ptr<PtrInterface> out(const_cast<PtrInterface*>(p.object));
  p.object->referencesDec();  // the reference zelReferencesTryInc took now lives in `out`
  begin = it;
  return out;
}

}  // namespace Zel
