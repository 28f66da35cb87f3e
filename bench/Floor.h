// bench/Floor.h - the floor: the same logical state and writes as the
// library's single-VLAN root and table, hand-written on std::unordered_map,
// with no notifications, no counted objects and no framework.
//
// It holds the switchport inputs, the wish sets (ports per wanted VLAN), the
// wishes, the grants both ways and the VLAN set of every interface, and
// settles a change the way the library does: first come first served, the
// first waiting port takes a released VLAN. Every map is reserved for the
// switch's size up front. The benchmarks compare the library's cost per
// change with this model's on the same scenario, in the same run.
//
//   Bench::Floor floor(Bench::scenario(1000));
//   floor.apply(Bench::nativeMove(s, 0));
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/Scenario.h"

namespace Bench {

class Floor {
 public:
  explicit Floor(Scenario const& s);

  void apply(NativeMove m);
  void apply(ModeChange m);
  void apply(ListToggle t);

  std::size_t grants() const noexcept { return routedPort_.size(); }

 private:
  struct IdHash {
    std::size_t operator()(Norv::IntfId const& i) const noexcept { return i.hash(); }
  };
  struct PortInput {
    bool routed = false;
    std::uint16_t native = 1;
  };
  using VlanSet = std::unordered_set<std::uint16_t>;
  using PortSet = std::unordered_set<Norv::IntfId, IdHash>;

  void setDesired(Norv::IntfId const& intf, std::uint16_t wanted);
  void setGranted(Norv::IntfId const& intf, std::uint16_t vlan);
  VlanSet& setOf(Norv::IntfId const& intf) { return sets_[intf]; }
  Norv::IntfId const& home(std::uint16_t vlan) const;
  void map(Primary const& p, std::uint16_t secondary, bool l3);

  Scenario const& s_;
  std::array<Norv::IntfId, 4095> vlanIntf_;  // "Vlan<n>", built once
  // Inputs, with the handles a publisher would keep.
  std::unordered_map<Norv::IntfId, PortInput, IdHash> ports_;
  std::vector<PortInput*> routedInputs_;
  std::unordered_map<std::uint16_t, std::unordered_set<std::uint16_t>> mappingList_;
  // State.
  std::unordered_map<std::uint16_t, PortSet> wishers_;
  std::unordered_map<Norv::IntfId, std::uint16_t, IdHash> wish_;
  std::unordered_map<std::uint16_t, Norv::IntfId> routedPort_;
  std::unordered_map<Norv::IntfId, std::uint16_t, IdHash> internalVlan_;
  std::unordered_map<Norv::IntfId, VlanSet, IdHash> sets_;
};

}  // namespace Bench
