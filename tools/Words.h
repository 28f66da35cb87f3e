// tools/Words.h - the phrases the command's text output shares: VLAN lists,
// where a secondary is routed and why, and one block of lines per flavour
// (printed once when both flavours say the same).
//
//   intfvlan::vlanList({10, 11});                      // "10, 11"
//   intfvlan::printPerFlavour(single, set, "  ", out); // "Both flavours:" when equal
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/Snapshot.h"

namespace intfvlan {

inline constexpr char kSingleTitle[] = "Single-VLAN flavour (IntfVlanId)";
inline constexpr char kSetTitle[] = "Set flavour (IntfVlanIdSet)";

// A switchport mode or VLAN type by its name, as the input and the schema
// write it ("routed", "isolated"); the number for a value without one.
std::string modeName(std::uint32_t mode);
std::string typeName(std::uint32_t type);

// "10, 11, 12"; "-" when empty.
std::string vlanList(std::vector<std::uint16_t> const& vlans);
// "VLAN 10" or "VLANs 10, 11".
std::string vlanWords(std::vector<std::uint16_t> const& vlans);
// "routed through Vlan10", "layer 2 only", "at home on Vlan22 (...)".
std::string routeText(SecondaryRoute const& r);
// routeText without the reason: "at home on Vlan22".
std::string routeShort(SecondaryRoute const& r);
// Why the SVI child put the secondary where it is.
std::string routeWhy(SecondaryRoute const& r);
// The JSON name of a route.
char const* whereName(SecondaryRoute::Where where);
// What a printed state is: "initial configuration", "after change 2 of 3"
// or "after teardown"; the heading of the text and the title of a graph.
std::string stateTitle(PrintedState const& state);

// "the start" for change 0, else "change N".
std::string changeWords(std::size_t change);

// Lines per flavour under `indent`: once, headed "Both flavours:" when both
// are given and equal, else under each flavour's title. A flavour not run is
// nullopt.
void printPerFlavour(std::optional<std::vector<std::string>> const& single,
                     std::optional<std::vector<std::string>> const& set, std::string const& indent,
                     std::ostream& out);

}  // namespace intfvlan
