// platform/ZelRef.cpp - text forms of references to live objects.
#include "platform/ZelRef.h"

#include <cctype>
#include <mutex>
#include <unordered_map>

namespace Zel {

namespace {

struct RefRegistry {
  std::mutex mutex;
  U64 nextSerial = 1;
  std::unordered_map<PtrInterface const*, U64> serialOf;
  std::unordered_map<U64, PtrInterface const*> objectOf;
};

RefRegistry& registry() {
  static auto* r = new RefRegistry;  // never destroyed: objects may outlive statics
  return *r;
}

}  // namespace

U64 refRegistrySerial(PtrInterface const* object) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto [it, inserted] = r.serialOf.try_emplace(object, r.nextSerial);
  if (inserted) {
    r.objectOf.emplace(r.nextSerial, object);
    ++r.nextSerial;
  }
  return it->second;
}

void refRegistryForget(PtrInterface const* object) noexcept {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.serialOf.find(object);
  if (it == r.serialOf.end()) return;
  r.objectOf.erase(it->second);
  r.serialOf.erase(it);
}

String8 valueToStrepOfRawPtr(PtrInterface const* object, String8 const& typeName) {
  if (!object) return "null";
  return format("%s#%llu", typeName.c_str(),
                static_cast<unsigned long long>(object->zelRefSerial()));
}

String8 valueToStrepOfRawPtr(Entity const* object, String8 const& typeName) {
  if (!object) return "null";
  return format("%s(%s)#%llu", typeName.c_str(), object->name().c_str(),
                static_cast<unsigned long long>(object->zelRefSerial()));
}

Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& begin,
                                       String8::IteratorConst const& end) {
  static constexpr std::string_view kNull = "null";
  auto const start = begin;
  auto const rest = static_cast<std::size_t>(end - begin);
  if (rest >= kNull.size() && std::string_view(&*begin, kNull.size()) == kNull &&
      (rest == kNull.size() || !std::isalnum(static_cast<unsigned char>(begin[4])))) {
    begin += static_cast<std::ptrdiff_t>(kNull.size());
    return nullptr;
  }
  // The serial follows the last '#' before the first blank; the type and
  // name before it are for people.
  auto it = begin;
  auto hash = end;
  while (it != end && !std::isspace(static_cast<unsigned char>(*it))) {
    if (*it == '#') hash = it;
    ++it;
  }
  if (hash == end || hash + 1 == end || !std::isdigit(static_cast<unsigned char>(hash[1]))) {
    throwRangeException(format("no object reference in \"%s\"", std::string(start, end).c_str()));
  }
  U64 serial = 0;
  auto digit = hash + 1;
  for (; digit != end && std::isdigit(static_cast<unsigned char>(*digit)); ++digit) {
    if (serial > (~U64(0) - 9) / 10) throwRangeException("object reference out of range");
    serial = serial * 10 + static_cast<U64>(*digit - '0');
  }
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.objectOf.find(serial);
  if (found == r.objectOf.end() || found->second->references() <= 0) {
    throwRangeException(format("no live object #%llu", static_cast<unsigned long long>(serial)));
  }
  begin = digit;
  return Ptr<PtrInterface>(const_cast<PtrInterface*>(found->second));
}

}  // namespace Zel
