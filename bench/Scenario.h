// bench/Scenario.h - the switch the benchmarks run on, and the changes they
// stream at it.
//
// A Scenario is plain data, shared by the library's benchmarks (which
// publish it through the input components) and by the hand-written floor
// model (which reads it directly), so both see the same switch and the same
// sequence of changes. Change k of a kind is a pure function of k: even k
// moves something away, odd k puts it back, so any run of changes leaves a
// state the next run can continue from.
//
//   Scenario const& s = scenario(10000, Layout::realistic);
//   NativeMove m = nativeMove(s, 0);     // a routed port to a free VLAN
//   NativeMove back = nativeMove(s, 1);  // and back to its own
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"

namespace Bench {

inline constexpr std::size_t kPrimaries = 500;
inline constexpr std::size_t kSecondariesPerPrimary = 4;
// VLANs no routed port wants at start: the targets of native-VLAN moves,
// half for the moves over all ports, half for the moves over the hot ones.
inline constexpr std::uint16_t kFirstFreeVlan = 4031;
inline constexpr std::size_t kFreeVlans = 32;
// The hot ports: a fixed few that the hot changes cycle over at every N, so
// that their state stays in cache whatever the switch's size.
inline constexpr std::size_t kHotPorts = 250;

// Where the routed ports' native VLANs lie.
//   realistic    above the private VLANs (2502..4030): no VLAN is both a
//                routed port's and a private VLAN, so the input conflicts
//                nowhere; ports start contending for VLANs from 10k on
//                (about 16 claimants per VLAN at 100k). The headline figures.
//   overlapping  over 2..4030, across the private VLANs: ports hold primaries
//                and secondaries, which moves secondaries with a primary's
//                holder and maps released secondaries again. A stress figure;
//                such an input is conflicting for the audit.
enum class Layout { realistic, overlapping };
char const* layoutName(Layout l) noexcept;

struct Primary {
  std::uint16_t vlan;
  std::array<std::uint16_t, kSecondariesPerPrimary> secondaries;
  bool explicitList;  // else the default mapping
};

struct Scenario {
  std::size_t n = 0;
  Layout layout = Layout::realistic;
  std::vector<Norv::IntfId> intfs;       // Ethernet1..EthernetN
  std::vector<std::uint32_t> routed;     // indexes into intfs
  std::vector<std::uint16_t> home;       // native VLAN of each routed port
  std::vector<Primary> primaries;
  // (index into primaries, index into its secondaries) of every secondary
  // of an explicit list; all start listed.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> listed;
  // Deterministic shuffles, so that consecutive changes touch unrelated
  // parts of the structures, as a switch's changes do.
  std::vector<std::uint32_t> portOrder;       // over routed
  std::vector<std::uint32_t> secondaryOrder;  // over listed
};

// Built once per n and layout and kept for the process.
Scenario const& scenario(std::size_t n, Layout layout);

struct NativeMove {
  std::uint32_t routedIndex;
  std::uint16_t vlan;
};
struct ModeChange {
  std::uint32_t routedIndex;
  bool routed;
};
struct ListToggle {
  std::uint32_t listedIndex;
  bool listed;
};
NativeMove nativeMove(Scenario const& s, std::uint64_t k);
ModeChange modeChange(Scenario const& s, std::uint64_t k);
ListToggle listToggle(Scenario const& s, std::uint64_t k);
// The same over the hot ports only.
NativeMove hotNativeMove(Scenario const& s, std::uint64_t k);
ModeChange hotModeChange(Scenario const& s, std::uint64_t k);

// The scenario published through the input components, with the handles a
// publisher keeps to the entities it writes.
struct Inputs {
  Zel::Ptr<Bridging::Config> config;
  Zel::Ptr<PrivateVlanLib::LibState> pvlan;
  std::vector<Zel::Ptr<Bridging::SwitchIntfConfig>> routed;  // by routed index
  std::vector<Zel::Ptr<Bridging::SviMappingState>> mappings;  // by primary index
};
Inputs publish(Scenario const& s);
// The routed indexes in the order the published configuration lists their
// interfaces: the order of the library's initial sweep, which decides who is
// first to want a VLAN.
std::vector<std::uint32_t> sweepOrder(Scenario const& s, Inputs const& in);

}  // namespace Bench
