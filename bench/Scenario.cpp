// bench/Scenario.cpp - the benchmarks' switch and its changes.
#include "bench/Scenario.h"

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>

namespace Bench {

namespace {

// Native VLANs of routed ports: from the first VLAN of the layout up to the
// free range. The stride is prime to both ranges' widths, so the first ports
// already spread over all of it and every VLAN has several claimants once
// there are more ports than VLANs.
constexpr std::uint32_t kFirstPrivateVlan = 2;
// One past the last private VLAN: each primary takes a block of five (itself and four
// secondaries), so 2 + 500 * 5 = 2502.
constexpr std::uint32_t kPastPrivateVlans = kFirstPrivateVlan + kPrimaries * (kSecondariesPerPrimary + 1);
// Two halves of 32 follow 4031: 4031..4062 for moves over all ports, 4063..4094 for the hot ones.
static_assert(kFirstFreeVlan + 2 * kFreeVlans - 1 == 4094, "the free VLANs end the range");
constexpr std::uint32_t kRoutedVlanStride = 1000;
static_assert(std::gcd(kRoutedVlanStride, kFirstFreeVlan - kFirstPrivateVlan) == 1 &&
                  std::gcd(kRoutedVlanStride, kFirstFreeVlan - kPastPrivateVlans) == 1,
              "the stride visits every VLAN of the range");

// A permutation of 0..count-1. The fixed seed repeats the same order on every run, so figures stay
// comparable.
std::vector<std::uint32_t> shuffled(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> v(count);
  std::iota(v.begin(), v.end(), 0U);
  std::mt19937 rng(seed);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

std::unique_ptr<Scenario> build(std::size_t n, Layout layout) {
  auto s = std::make_unique<Scenario>();
  s->n = n;
  s->layout = layout;
  // The realistic layout starts past the private blocks, leaving 1529 VLANs (2502..4030); the
  // other starts at 2 and has 4029.
  std::uint32_t const first = layout == Layout::realistic ? kPastPrivateVlans : kFirstPrivateVlan;
  std::uint32_t const range = kFirstFreeVlan - first;
  s->intfs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) s->intfs.emplace_back("Ethernet" + std::to_string(i + 1));
  // Every fourth interface is routed, starting with the first, so any nonzero n gives at least
  // one.
  for (std::uint32_t i = 0; i < n; i += 4) {
    auto const k = static_cast<std::uint32_t>(s->routed.size());
    s->routed.push_back(i);
    // In the realistic layout k = 0, 1, 2 gives 2502, 3502, 2973. The cycle closes at k = 1529,
    // which claims 2502 again.
    s->home.push_back(static_cast<std::uint16_t>(first + (k * kRoutedVlanStride) % range));
  }
  for (std::uint32_t j = 0; j < kPrimaries; ++j) {
    Primary p{};
    // Primary 0 is VLAN 2 with secondaries 3..6, primary 1 is VLAN 7 with 8..11, and the last
    // block ends at 2501.
    p.vlan = static_cast<std::uint16_t>(kFirstPrivateVlan + j * (kSecondariesPerPrimary + 1));
    for (std::uint32_t m = 0; m < kSecondariesPerPrimary; ++m) {
      p.secondaries[m] = static_cast<std::uint16_t>(p.vlan + 1 + m);
    }
    // Odd primaries get an explicit list, which puts 250 * 4 = 1000 entries in listed whatever n
    // is.
    p.explicitList = j % 2 == 1;
    if (p.explicitList) {
      for (std::uint32_t m = 0; m < kSecondariesPerPrimary; ++m) s->listed.emplace_back(j, m);
    }
    s->primaries.push_back(p);
  }
  s->portOrder = shuffled(s->routed.size(), 1);
  s->secondaryOrder = shuffled(s->listed.size(), 2);
  return s;
}

}  // namespace

char const* layoutName(Layout l) noexcept { return l == Layout::realistic ? "realistic" : "overlapping"; }

Scenario const& scenario(std::size_t n, Layout layout) {
  static std::map<std::pair<std::size_t, Layout>, std::unique_ptr<Scenario>> built;
  // The map holds pointers, so a returned reference stays valid when later calls add other
  // scenarios.
  auto& slot = built[{n, layout}];
  if (!slot) slot = build(n, layout);
  return *slot;
}

namespace {

// Change 2p moves pair p's subject away, change 2p+1 brings it back, so at
// most one free VLAN of each half is in use at any time.
NativeMove move(Scenario const& s, std::uint64_t k, std::size_t ports, std::uint16_t firstFree) {
  // Changes 6 and 7 are both pair 3: portOrder[3] goes to firstFree + 3, then home. Pair 32 reuses
  // firstFree. ports must not be zero.
  std::uint64_t const pair = k / 2;
  std::uint32_t const r = s.portOrder[pair % ports];
  std::uint16_t const away = static_cast<std::uint16_t>(firstFree + pair % kFreeVlans);
  return NativeMove{r, (k & 1) != 0 ? s.home[r] : away};
}

// The hot ports are the first 250 of portOrder, or all of them when fewer are routed.
std::size_t hotPorts(Scenario const& s) { return std::min(kHotPorts, s.portOrder.size()); }

}  // namespace

NativeMove nativeMove(Scenario const& s, std::uint64_t k) {
  return move(s, k, s.portOrder.size(), kFirstFreeVlan);
}

NativeMove hotNativeMove(Scenario const& s, std::uint64_t k) {
  return move(s, k, hotPorts(s), kFirstFreeVlan + kFreeVlans);
}

ModeChange modeChange(Scenario const& s, std::uint64_t k) {
  std::uint64_t const pair = k / 2;
  // Even k takes the port out of routed mode and odd k restores it, so a stream must apply both
  // halves in order.
  return ModeChange{s.portOrder[pair % s.portOrder.size()], (k & 1) != 0};
}

ModeChange hotModeChange(Scenario const& s, std::uint64_t k) {
  std::uint64_t const pair = k / 2;
  return ModeChange{s.portOrder[pair % hotPorts(s)], (k & 1) != 0};
}

ListToggle listToggle(Scenario const& s, std::uint64_t k) {
  std::uint64_t const pair = k / 2;
  // Even k unlists the secondary, odd k lists it again; 2000 changes visit each listed entry once.
  return ListToggle{s.secondaryOrder[pair % s.secondaryOrder.size()], (k & 1) != 0};
}

Inputs publish(Scenario const& s) {
  Inputs in;
  in.config = Bridging::configFactory("bridging");
  in.pvlan = PrivateVlanLib::libStateFactory("pvlan");
  std::size_t r = 0;
  for (std::size_t i = 0; i < s.n; ++i) {
    auto intf = in.config->switchIntfConfigIs(s.intfs[i]);
    // s.routed ascends, so one cursor is enough. The bound is tested first because r reaches the
    // end after the last routed port.
    if (r < s.routed.size() && s.routed[r] == i) {
      intf->switchportModeIs(Bridging::kRoutedPortMode);
      intf->nativeVlanIs(Bridging::VlanId(s.home[r]));
      // Appended in step with r, so in.routed[r] is the port whose native VLAN is s.home[r].
      in.routed.push_back(intf);
      ++r;
    }
  }
  for (Primary const& p : s.primaries) {
    Bridging::VlanId const primary(p.vlan);
    in.config->vlanConfigIs(primary);  // normal: it may have secondaries
    auto state = in.pvlan->primaryVlanIs(primary);
    auto mapping = in.config->sviMappingIs(primary);
    mapping->defaultSviMappingIs(!p.explicitList);
    for (std::uint16_t v : p.secondaries) {
      Bridging::VlanId const secondary(v);
      auto config = in.config->vlanConfigIs(secondary);
      config->vlanTypeIs(Bridging::VlanType(1));  // any type but normal: a secondary
      config->primaryVlanIs(primary);
      state->secondaryVlanIs(secondary, 1);
      // Only explicit lists are filled here, matching the all-listed start that listToggle
      // assumes.
      if (p.explicitList) mapping->secondaryVlanIs(secondary, true);
    }
    // Pushed once per primary in order, so the first half of a listed pair also indexes mappings.
    in.mappings.push_back(mapping);
  }
  return in;
}

std::vector<std::uint32_t> sweepOrder(Scenario const& s, Inputs const& in) {
  // The configuration iterates in its own order, so interfaces are matched back to routed indexes
  // by name.
  std::unordered_map<std::string, std::uint32_t> routedIndex;
  for (std::uint32_t r = 0; r < s.routed.size(); ++r) routedIndex.emplace(s.intfs[s.routed[r]].name().str(), r);
  std::vector<std::uint32_t> order;
  order.reserve(s.routed.size());
  for (auto it = in.config->switchIntfConfigIteratorConst(); it; ++it) {
    // Interfaces that are not routed ports are skipped.
    if (auto const r = routedIndex.find(it.key().name().str()); r != routedIndex.end()) order.push_back(r->second);
  }
  return order;
}

}  // namespace Bench
