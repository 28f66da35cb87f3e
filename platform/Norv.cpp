// platform/Norv.cpp - interface ids and their kinds.
#include "platform/Norv.h"

#include <limits>

namespace Norv {

namespace {

bool allOf(std::string_view s, std::string_view allowed) noexcept {
  return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

std::optional<std::string_view> after(std::string_view name, std::string_view prefix) noexcept {
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  return name.substr(prefix.size());
}

}  // namespace

std::optional<ParsedIntfName> parseIntfName(std::string_view name) noexcept {
  if (name.empty()) return std::nullopt;
  constexpr std::string_view digits = "0123456789";
  if (auto rest = after(name, "Vlan"); rest && allOf(*rest, digits)) {
    std::uint64_t n = 0;
    for (char c : *rest) {
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > std::numeric_limits<std::uint32_t>::max()) {
        n = std::numeric_limits<std::uint32_t>::max();
        break;
      }
    }
    return ParsedIntfName{IntfKind::vlan, static_cast<std::uint32_t>(n)};
  }
  if (auto rest = after(name, "Ethernet"); rest && allOf(*rest, "0123456789/") &&
                                           digits.find(rest->front()) != std::string_view::npos) {
    return ParsedIntfName{IntfKind::ethernet, 0};
  }
  if (auto rest = after(name, "Port-Channel"); rest && allOf(*rest, digits)) {
    return ParsedIntfName{IntfKind::portChannel, 0};
  }
  if (auto rest = after(name, "Internal"); rest && allOf(*rest, digits)) {
    return ParsedIntfName{IntfKind::internal, 0};
  }
  return ParsedIntfName{IntfKind::other, 0};
}

IntfId::IntfId(Zel::String8 name) : name_(std::move(name)) {
  hash_ = name_.empty() ? 0 : std::hash<std::string>()(name_.str());
  if (auto parsed = parseIntfName(name_.str())) {
    kind_ = parsed->kind;
    vlanNumber_ = parsed->vlanNumber;
  }
}

}  // namespace Norv
