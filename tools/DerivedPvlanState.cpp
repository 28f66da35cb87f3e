// tools/DerivedPvlanState.cpp - deriving and publishing the private-VLAN state.
#include "tools/DerivedPvlanState.h"

#include <cstdint>
#include <map>
#include <optional>

namespace intfvlan {

namespace {

// primary -> secondary -> value; ordered, so that publishing is repeatable.
using Lists = std::map<std::uint16_t, std::map<std::uint16_t, std::uint32_t>>;

// A VLAN gets in only with a non-normal type and a primary, so a primary appears here only with at
// least one secondary. With 11 and 12 both under primary 10, the result is one key, 10, whose list
// holds 11 and 12 with their types.
Lists wanted(Bridging::Config const& config) {
  Lists out;
  for (auto it = config.vlanConfigIteratorConst(); it; ++it) {
    if (it->vlanType() == Bridging::normal() || it->primaryVlan().isNone()) continue;
    out[it->primaryVlan().raw()][it.key().value()] = it->vlanType();
  }
  return out;
}

Lists published(PrivateVlanLib::LibState const& state) {
  Lists out;
  for (auto p = state.primaryVlanIteratorConst(); p; ++p) {
    // Taking the list before the inner loop creates the key even for a primary with no
    // secondaries; otherwise the last pass of the full publish would not see that entry and would
    // leave it in the state.
    auto& list = out[p.key().value()];
    for (auto s = p->secondaryVlanIteratorConst(); s; ++s) list[s.key().value()] = s->value;
  }
  return out;
}

}  // namespace

// Both maps are copies taken before the first write, so the passes below can delete from the state
// without disturbing an iteration over it.
void publishDerivedPvlanState(Bridging::Config const& config, PrivateVlanLib::LibState& state) {
  Lists const want = wanted(config);
  Lists const have = published(state);
  using Bridging::VlanId;
  for (auto const& [primary, list] : have) {
    auto const w = want.find(primary);
    for (auto const& [secondary, value] : list) {
      // A primary that is no longer wanted loses its whole list here, entry by entry, before the
      // entry itself goes in the last pass.
      if (w == want.end() || !w->second.contains(secondary)) {
        state.primaryVlan(VlanId(primary))->secondaryVlanDel(VlanId(secondary));
      }
    }
  }
  for (auto const& [primary, list] : want) {
    if (!have.contains(primary)) state.primaryVlanIs(VlanId(primary));
  }
  for (auto const& [primary, list] : want) {
    auto const entry = state.primaryVlan(VlanId(primary));
    for (auto const& [secondary, value] : list) {
      // Comparing first means that publishing an unchanged configuration a second time writes
      // nothing.
      if (entry->secondaryVlan(VlanId(secondary)) != value) entry->secondaryVlanIs(VlanId(secondary), value);
    }
  }
  for (auto const& [primary, list] : have) {
    if (!want.contains(primary)) state.primaryVlanDel(VlanId(primary));
  }
}

// Example: when VLAN 11 moves from primary 10 to 20, it leaves 10's list, 20 gets an entry if it
// has none, 11 joins it, and 10 goes if 11 was its last secondary.
void publishDerivedPvlanState(Bridging::Config const& config, PrivateVlanLib::LibState& state,
                              Bridging::VlanId changed) {
  using Bridging::VlanId;
  std::optional<std::uint16_t> wantedPrimary;
  std::uint32_t value = 0;
  if (auto const c = config.vlanConfig(changed); c && c->vlanType() != Bridging::normal() && !c->primaryVlan().isNone()) {
    wantedPrimary = c->primaryVlan().raw();
    value = c->vlanType();
  }
  // A VLAN has one primary, so at most one list holds it.
  std::optional<std::uint16_t> heldBy;
  for (auto p = state.primaryVlanIteratorConst(); p; ++p) {
    // A value of 0 is read as "not in this list".
    if (p->secondaryVlan(changed) != 0) {
      heldBy = p.key().value();
      break;
    }
  }
  // The optionals also differ when just one of them is empty, so joining a first list and leaving
  // the last one both count as a move.
  bool const moves = heldBy != wantedPrimary;
  if (heldBy && moves) state.primaryVlan(VlanId(*heldBy))->secondaryVlanDel(changed);
  if (wantedPrimary) {
    auto entry = state.primaryVlan(VlanId(*wantedPrimary));
    if (!entry) entry = state.primaryVlanIs(VlanId(*wantedPrimary));
    if (entry->secondaryVlan(changed) != value) entry->secondaryVlanIs(changed, value);
  }
  if (heldBy && moves) {
    // The old primary is looked up again after the removal, and its entry stays while other
    // secondaries remain in it.
    if (auto const old = state.primaryVlan(VlanId(*heldBy)); old && old->secondaryVlans() == 0) {
      state.primaryVlanDel(VlanId(*heldBy));
    }
  }
}

}  // namespace intfvlan
