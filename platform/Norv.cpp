// platform/Norv.cpp - interface ids and their kinds.
#include "platform/Norv.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Norv {

namespace {

// A number as it is canonically written: decimal digits, no leading zero
// ("0" itself is one). Its value saturates at UINT32_MAX.
std::optional<std::uint32_t> canonicalNumber(std::string_view s) noexcept {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  if (s.size() > 1 && s.front() == '0') return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'),
                                std::numeric_limits<std::uint32_t>::max());
  }
  return static_cast<std::uint32_t>(n);
}

// Canonical numbers joined by single slashes ("1/2/3").
bool canonicalNumberPath(std::string_view s) noexcept {
  for (;;) {
    std::size_t const slash = s.find('/');
    if (!canonicalNumber(s.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    s.remove_prefix(slash + 1);
  }
}

// A name shorter than the prefix is safe here: substr clamps, and the comparison then fails. The
// result is a view into the caller's name.
std::optional<std::string_view> after(std::string_view name, std::string_view prefix) noexcept {
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  return name.substr(prefix.size());
}

}  // namespace

// One spelling per interface: "Vlan010" and "Vlan10" are two ids, so only
// the canonical one may be VLAN 10's interface; every other spelling is an
// ordinary name.
std::optional<ParsedIntfName> parseIntfName(std::string_view name) noexcept {
  if (name.empty()) return std::nullopt;
  if (auto const vlan = after(name, "Vlan")) {
    if (auto n = canonicalNumber(*vlan); n && *n >= 1 && *n <= 4094) return ParsedIntfName{IntfKind::vlan, *n};
  } else if (auto const ethernet = after(name, "Ethernet")) {
    if (canonicalNumberPath(*ethernet)) return ParsedIntfName{IntfKind::ethernet, 0};
  } else if (auto const portChannel = after(name, "Port-Channel")) {
    if (canonicalNumber(*portChannel)) return ParsedIntfName{IntfKind::portChannel, 0};
  } else if (auto const internal = after(name, "Internal")) {
    if (canonicalNumber(*internal)) return ParsedIntfName{IntfKind::internal, 0};
  }
  return ParsedIntfName{IntfKind::other, 0};
}

namespace {

// The records of every name in use. Never destroyed: ids in static objects
// may outlive any other static.
struct Records {
  std::mutex lock;
  // An entry must be erased before its record is deleted, or its key would dangle.
  std::unordered_map<std::string_view, void*> byName;  // the view is of the record's name
};
Records& records() {
  static auto* const all = new Records;
  return *all;
}

}  // namespace

// Never destroyed: a host's static objects may read the null id's name
// while the process exits.
Zel::String8 const& IntfId::emptyName() noexcept {
  static auto const* const empty = new Zel::String8;
  return *empty;
}

IntfId::IntfId(Zel::String8 name) {
  if (name.empty()) return;
  Records& all = records();
  std::lock_guard<std::mutex> const held(all.lock);
  // Whatever is found here has at least one reference, since the count only falls to zero in
  // releaseLast, under this same lock.
  if (auto const found = all.byName.find(name.str()); found != all.byName.end()) {
    auto const* rep = static_cast<Rep const*>(found->second);
    rep->references.fetch_add(1, std::memory_order_relaxed);
    bits_ = bitsOf(rep);
    return;
  }
  std::size_t const hash = std::hash<std::string>()(name.str());
  auto* rep = new Rep{{1}, hash, Zel::hashMix(hash), IntfKind::none, 0, {0, 0}, std::move(name)};
  std::string const& text = rep->name.str();
  for (std::size_t i = 0; i < 16 && i < text.size(); ++i) {
    // The first byte lands in the top bits, so "Vlan10" gives order[0] = 0x566C616E31300000. The
    // unsigned char cast keeps bytes above 127 from sign-extending over their neighbours.
    rep->order[i / 8] |= Zel::U64{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
  }
  if (auto parsed = parseIntfName(rep->name.str())) {
    rep->kind = parsed->kind;
    rep->vlanNumber = parsed->vlanNumber;
  }
  try {
    all.byName.emplace(std::string_view(rep->name.str()), rep);
  } catch (...) {
    delete rep;
    throw;
  }
  // Comes after the kind is set, because bitsOf copies the kind into the pointer's low bits.
  bits_ = bitsOf(rep);
}

// Decides pairs such as "Port-Channel10001" and "Port-Channel10002", which differ only at the
// seventeenth byte.
bool IntfId::longNameLess(IntfId const& a, IntfId const& b) noexcept { return a.name() < b.name(); }

void IntfId::releaseLast(Rep const* rep) noexcept {
  Records& all = records();
  std::lock_guard<std::mutex> const held(all.lock);
  // release saw a count of 1 before the lock was taken. If the constructor has since raised it to
  // 2, this drops it back to 1 and the record stays.
  if (rep->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;  // found again meanwhile
  all.byName.erase(std::string_view(rep->name.str()));
  delete rep;
}

}  // namespace Norv
