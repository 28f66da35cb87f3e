// tools/IntfOrder.h - interfaces in the order a switch's CLI lists them.
//
// Ethernet first, then port-channels, internal and other interfaces, VLAN
// interfaces last; within a kind, numbers compare as numbers, so Ethernet2
// comes before Ethernet10 and Ethernet1/2 before Ethernet1/10. The kind comes
// from the one parser of interface names (Norv::parseIntfName).
//
//   std::map<std::string, Row, intfvlan::IntfOrder> rows;   // Vlan20 before Vlan100
#pragma once

#include <string_view>

namespace intfvlan {

// Whether interface a is listed before interface b. Two distinct names are
// never equivalent: "Loopback01" and "Loopback1" fall back to plain order.
bool intfBefore(std::string_view a, std::string_view b) noexcept;

struct IntfOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return intfBefore(a, b); }
};

}  // namespace intfvlan
