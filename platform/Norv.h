// platform/Norv.h - interface ids and their kinds.
//
// An IntfId names one interface. Its kind is read from the name once, when
// the id is built, by the one parser of interface names (parseIntfName):
//   "Ethernet" + digits and slashes   Ethernet        (Ethernet3, Ethernet1/2)
//   "Port-Channel" + digits           port-channel
//   "Vlan" + decimal number           VLAN interface  (any number: Vlan4095 is
//                                                      one, out of range)
//   "Internal" + digits               internal
//   any other non-empty name          no particular kind
// The empty name is the null id, which tests false.
//
//   Norv::IntfId vlan10("Vlan10");
//   Norv::VlanIntfId::isVlanIntfId(vlan10);   // true
//   Norv::VlanIntfId::vlanId(vlan10);         // 10
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

#include "platform/ZelBase.h"

namespace Norv {

enum class IntfKind : std::uint8_t { none, ethernet, portChannel, vlan, internal, other };

struct ParsedIntfName {
  IntfKind kind;
  // The VLAN number of a VLAN interface, saturated at UINT32_MAX.
  std::uint32_t vlanNumber;
};

// The one reader of interface names; nullopt for the empty name.
std::optional<ParsedIntfName> parseIntfName(std::string_view name) noexcept;

class IntfId {
 public:
  // The null id: nothing to hash or parse. Its hash is 0, as for the empty
  // name built the other way.
  IntfId() noexcept = default;
  explicit IntfId(Zel::String8 name);
  explicit IntfId(char const* name) : IntfId(Zel::String8(name)) {}

  Zel::String8 const& name() const noexcept { return name_; }
  IntfKind kind() const noexcept { return kind_; }
  std::uint32_t vlanNumber() const noexcept { return vlanNumber_; }
  explicit operator bool() const noexcept { return kind_ != IntfKind::none; }
  std::size_t hash() const noexcept { return hash_; }

  friend bool operator==(IntfId const& a, IntfId const& b) noexcept {
    return a.hash_ == b.hash_ && a.name_ == b.name_;
  }
  friend bool operator<(IntfId const& a, IntfId const& b) noexcept { return a.name_ < b.name_; }
  friend std::ostream& operator<<(std::ostream& os, IntfId const& id) { return os << id.name_; }

 private:
  // The hash leads, so that a collection's chain walk, which reads an
  // element's link and then its key's hash, touches one cache line.
  std::size_t hash_ = 0;  // of the name, computed once: ids are looked up far more than built
  IntfKind kind_ = IntfKind::none;
  std::uint32_t vlanNumber_ = 0;
  Zel::String8 name_;
};

struct VlanIntfId {
  static bool isVlanIntfId(IntfId const& id) noexcept { return id.kind() == IntfKind::vlan; }
  // The VLAN number; callers take it as a Bridging::VlanId, which checks it.
  static std::uint32_t vlanId(IntfId const& id) noexcept { return id.vlanNumber(); }
};
struct InternalIntfId {
  static bool isInternalIntfId(IntfId const& id) noexcept { return id.kind() == IntfKind::internal; }
};
struct EthIntfId {
  static bool isEthIntfId(IntfId const& id) noexcept { return id.kind() == IntfKind::ethernet; }
};
struct PortChannelIntfId {
  static bool isPortChannelIntfId(IntfId const& id) noexcept {
    return id.kind() == IntfKind::portChannel;
  }
};

}  // namespace Norv
