// tests/tool/DerivedPvlanStateTest.cpp - the private-VLAN state kept up to
// date one VLAN at a time agrees with the state derived afresh.
#include "tools/DerivedPvlanState.h"

#include <cstdint>
#include <map>
#include <random>

#include <gtest/gtest.h>

namespace {

using Bridging::VlanId;

// primary -> secondary -> value, whatever order the collections keep.
using Lists = std::map<std::uint16_t, std::map<std::uint16_t, std::uint32_t>>;

Lists dump(PrivateVlanLib::LibState const& state) {
  Lists out;
  for (auto p = state.primaryVlanIteratorConst(); p; ++p) {
    auto& list = out[p.key().value()];
    for (auto s = p->secondaryVlanIteratorConst(); s; ++s) list[s.key().value()] = s->value;
  }
  return out;
}

Lists derivedAfresh(Bridging::Config const& config) {
  auto const fresh = PrivateVlanLib::libStateFactory("fresh");
  intfvlan::publishDerivedPvlanState(config, *fresh);
  return dump(*fresh);
}

// Random writes over a few VLANs, so that secondaries move between
// primaries, change type, become primaries and go; a fixed seed.
TEST(DerivedPvlanState, OneVlanAtATimeAgreesWithAFreshDerivation) {
  auto const config = Bridging::configFactory("bridging");
  auto const kept = PrivateVlanLib::libStateFactory("kept");
  std::mt19937 random(12);
  auto const pick = [&](int n) { return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, n)(random)); };
  for (int step = 0; step < 3000; ++step) {
    VlanId const v(1 + pick(7));
    switch (pick(3)) {
      case 0: config->vlanConfigDel(v); break;
      case 1: config->vlanConfigIs(v)->vlanTypeIs(Bridging::VlanType(pick(2))); break;
      default: config->vlanConfigIs(v)->primaryVlanIs(Bridging::VlanIdOrNone(pick(8))); break;
    }
    intfvlan::publishDerivedPvlanState(*config, *kept, v);
    ASSERT_EQ(dump(*kept), derivedAfresh(*config)) << "step " << step;
  }
}

}  // namespace
