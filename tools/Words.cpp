// tools/Words.cpp - shared phrases of the text output.
#include "tools/Words.h"

#include <cstddef>
#include <ostream>
#include <string_view>

#include "platform/Bridging.h"

namespace intfvlan {

namespace {

// Turns snapshot values into the phrases the text output shares. A type or mode without a name
// falls back to its number. The route functions word one SecondaryRoute at three lengths:
// routeText in full, routeShort without the reason for a home route, and routeWhy as the reason
// alone. printPerFlavour lays out lines already worded for one or both flavours.
template <std::size_t N>
std::string nameOrNumber(Bridging::NamedValue const (&names)[N], std::uint32_t value) {
  std::string_view const name = Bridging::nameOf(names, value);
  return name.empty() ? std::to_string(value) : std::string(name);
}

}  // namespace

std::string modeName(std::uint32_t mode) { return nameOrNumber(Bridging::kSwitchportModeNames, mode); }
std::string typeName(std::uint32_t type) { return nameOrNumber(Bridging::kVlanTypeNames, type); }

std::string stateTitle(PrintedState const& state) {
  // Teardown is tested first, so it wins over whatever change count the state carries.
  if (state.teardown) return "after teardown";
  if (state.change == 0) return "initial configuration";
  return "after change " + std::to_string(state.change) + " of " + std::to_string(state.changes);
}

std::string vlanList(std::vector<std::uint16_t> const& vlans) {
  if (vlans.empty()) return "-";
  std::string out;
  for (auto v : vlans) out += (out.empty() ? "" : ", ") + std::to_string(v);
  return out;
}

// An empty list takes the plural and gives "VLANs -", since only a size of exactly 1 selects the
// singular.
std::string vlanWords(std::vector<std::uint16_t> const& vlans) {
  return (vlans.size() == 1 ? "VLAN " : "VLANs ") + vlanList(vlans);
}

std::string routeText(SecondaryRoute const& r) {
  switch (r.where) {
    case SecondaryRoute::Where::primaryInterface: return "routed through " + r.intf;
    case SecondaryRoute::Where::layer2Only: return "layer 2 only";
    case SecondaryRoute::Where::home:
      return "at home on " + r.intf + " (VLAN " + std::to_string(r.primary) + " cannot have secondaries)";
  }
  // Reached only if `where` holds a value outside the enum, since each enumerator returns above.
  return "";
}

std::string routeShort(SecondaryRoute const& r) {
  return r.where == SecondaryRoute::Where::home ? "at home on " + r.intf : routeText(r);
}

std::string routeWhy(SecondaryRoute const& r) {
  std::string const primary = "VLAN " + std::to_string(r.primary);
  switch (r.where) {
    case SecondaryRoute::Where::primaryInterface:
      // The default mapping is named first, so it is the reason given even when the mapping also
      // lists the secondary.
      return r.defaultMapping ? primary + " has the default SVI mapping, which routes every secondary"
                              : primary + "'s SVI mapping lists it";
    case SecondaryRoute::Where::layer2Only:
      return primary + "'s SVI mapping is not the default and does not list it";
    case SecondaryRoute::Where::home:
      // An unset primaryType means the primary had no VLAN configuration when read, which is
      // worded differently from a configured type that rules secondaries out.
      return r.primaryType ? primary + " is of type " + typeName(*r.primaryType) +
                                 ", not normal, so it cannot have secondaries"
                           : primary + " has no VLAN configuration, so it cannot have secondaries";
  }
  return "";
}

char const* whereName(SecondaryRoute::Where where) {
  switch (where) {
    case SecondaryRoute::Where::primaryInterface: return "primaryInterface";
    case SecondaryRoute::Where::layer2Only: return "layer2Only";
    case SecondaryRoute::Where::home: return "home";
  }
  return "";
}

std::string changeWords(std::size_t change) {
  return change == 0 ? "the start" : "change " + std::to_string(change);
}

// When both flavours are given and their lines match in content and order, they print once under a
// joint heading; otherwise each gets its own. A lone flavour prints without a heading, and with
// neither given nothing is written.
void printPerFlavour(std::optional<std::vector<std::string>> const& single,
                     std::optional<std::vector<std::string>> const& set, std::string const& indent,
                     std::ostream& out) {
  auto const block = [&](char const* title, std::vector<std::string> const& lines) {
    if (title) out << indent << title << ":\n";
    // Lines move in two more spaces only under a heading; a null title leaves them at `indent`.
    for (auto const& line : lines) out << indent << (title ? "  " : "") << line << '\n';
  };
  if (single && set && *single == *set) {
    block("Both flavours", *single);
  } else if (single && set) {
    block(kSingleTitle, *single);
    block(kSetTitle, *set);
  } else if (single) {
    block(nullptr, *single);
  } else if (set) {
    block(nullptr, *set);
  }
}

}  // namespace intfvlan
