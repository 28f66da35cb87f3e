// tools/Conflicts.cpp - finding the contradictions among the inputs.
#include "tools/Conflicts.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "platform/Norv.h"

namespace intfvlan {

namespace {

// Gathers the contradictions between the bridging configuration and the private-VLAN state into
// one sorted list, each with a kind, a VLAN and a sentence. findConflicts first inverts the state
// into a map from secondary to primaries, then walks the interface configurations, the VLAN
// configurations and, for an explicit state only, the private-VLAN state itself. The inverted map
// serves both the routed-port check and the check for several primaries. Nothing is kept between
// calls, and one VLAN can appear in several conflicts.
std::string vlanText(Bridging::VlanIdOrNone v) { return std::to_string(v.raw()); }

// A type without a name is shown as its number, so the sentence still says which type was found.
std::string typeText(Bridging::VlanType type) {
  std::string_view const name = Bridging::nameOf(Bridging::kVlanTypeNames, type);
  return name.empty() ? std::to_string(type) : std::string(name);
}

// For each VLAN listed as a secondary, the primaries that list it, in
// ascending order. Built once per check, so that the check walks each
// collection a fixed number of times however many routed ports there are.
using ListedBy = std::unordered_map<std::uint16_t, std::vector<std::uint16_t>>;

// Entries whose value is false do not count as listed. If 20 and 10 both list 30, the result for
// 30 is {10, 20}, whatever order the state is walked in. A primary that lists itself is kept here;
// the several-primaries check filters it out.
ListedBy secondariesListed(PrivateVlanLib::LibState const& state) {
  ListedBy out;
  for (auto p = state.primaryVlanIteratorConst(); p; ++p) {
    for (auto s = p->secondaryVlanIteratorConst(); s; ++s) {
      if (s->value) out[s.key().value()].push_back(p.key().value());
    }
  }
  for (auto& [secondary, primaries] : out) std::sort(primaries.begin(), primaries.end());
  return out;
}

// What VLAN v is in the private-VLAN state: "a primary", "a secondary of 10".
std::vector<std::string> privateVlanRoles(PrivateVlanLib::LibState const& state, ListedBy const& listed,
                                          Bridging::VlanId v) {
  // An empty result means that the VLAN plays no part in private VLANs. Roles add up: a primary 10
  // that is also listed under 20 gets two entries, the primary role first.
  std::vector<std::string> roles;
  if (state.primaryVlan(v)) roles.emplace_back("a private-VLAN primary");
  if (auto const it = listed.find(v.value()); it != listed.end()) {
    for (auto p : it->second) roles.push_back("a secondary of private VLAN " + std::to_string(p));
  }
  return roles;
}

}  // namespace

char const* kindName(Conflict::Kind kind) {
  // There is no default label, so a compiler can warn when a new Kind has no name here.
  switch (kind) {
    case Conflict::Kind::routedPortPrivateVlan: return "routedPortPrivateVlan";
    case Conflict::Kind::secondaryWithoutPrimary: return "secondaryWithoutPrimary";
    case Conflict::Kind::secondaryContradicted: return "secondaryContradicted";
    case Conflict::Kind::secondaryOfSeveralPrimaries: return "secondaryOfSeveralPrimaries";
  }
  return "";
}

std::vector<Conflict> findConflicts(Bridging::Config const& config, PrivateVlanLib::LibState const& state,
                                    bool explicitState) {
  std::vector<Conflict> out;
  ListedBy const listedBy = secondariesListed(state);
  // Reads only the inputs and writes only `out`: no references needed.
  config.switchIntfConfigCollection().forEachByBucket(
      [&](Bridging::SwitchIntfConfig const& c, std::size_t) {
        if (c.switchportMode() != Bridging::kRoutedPortMode) return;
        auto const roles = privateVlanRoles(state, listedBy, c.nativeVlan());
        // Internal interfaces are passed over even when their native VLAN has a private-VLAN role.
        if (roles.empty() || Norv::InternalIntfId::isInternalIntfId(c.intfId())) return;
        std::string text = "VLAN " + vlanText(c.nativeVlan()) + " is the native VLAN of routed port " +
                           c.intfId().name().str() + " and " + roles.front();
        for (std::size_t i = 1; i < roles.size(); ++i) text += " and " + roles[i];
        out.push_back({Conflict::Kind::routedPortPrivateVlan, c.nativeVlan().value(), text});
      },
      [](Bridging::SwitchIntfConfig const&) noexcept {}, [](std::size_t) noexcept {});
  for (auto it = config.vlanConfigIteratorConst(); it; ++it) {
    // A non-normal VLAN passes only if it names another VLAN as primary: VLAN 20 with primary 10
    // passes, while primary 20 or none is reported.
    if (it->vlanType() == Bridging::normal()) continue;
    Bridging::VlanIdOrNone const primary = it->primaryVlan();
    if (!primary.isNone() && primary != Bridging::VlanIdOrNone(it.key())) continue;
    out.push_back({Conflict::Kind::secondaryWithoutPrimary, it.key().value(),
                   "VLAN " + vlanText(it.key()) + " has private-VLAN type " + typeText(it->vlanType()) +
                       (primary.isNone() ? " but no primary VLAN" : " but is its own primary VLAN")});
  }
  if (explicitState) {
    for (auto const& [secondary, listers] : listedBy) {
      // A primary that lists itself is no second primary of its own VLAN.
      std::vector<std::uint16_t> primaries;
      for (auto p : listers) {
        if (p != secondary) primaries.push_back(p);
      }
      // Two primaries must remain after the VLAN itself is dropped. VLAN 30 listed by {10, 20} is
      // reported; VLAN 10 listed by {10, 20} leaves only {20} and is not.
      if (primaries.size() < 2) continue;
      std::string text = "the private-VLAN state lists VLAN " + std::to_string(secondary) +
                         " as a secondary of " + std::to_string(primaries[0]);
      for (std::size_t i = 1; i < primaries.size(); ++i) text += " and of " + std::to_string(primaries[i]);
      out.push_back({Conflict::Kind::secondaryOfSeveralPrimaries, secondary, text});
    }
    for (auto p = state.primaryVlanIteratorConst(); p; ++p) {
      for (auto s = p->secondaryVlanIteratorConst(); s; ++s) {
        // Each listed pair is judged by itself. If 30 is listed under 10 and 20 and its
        // configuration names 10, the pair with 10 passes and the pair with 20 yields "has primary
        // VLAN 10".
        if (!s->value || s.key() == p.key()) continue;
        auto const vc = config.vlanConfig(s.key());
        // A VLAN without a configuration has nothing that could contradict the listing.
        if (!vc) continue;
        std::string const listed = "the private-VLAN state lists VLAN " + vlanText(s.key()) +
                                   " as a secondary of " + vlanText(p.key()) + ", but VLAN " + vlanText(s.key());
        // The type is tested first, so a normal VLAN is reported as normal whatever primary it
        // names, and a pair yields at most one conflict.
        if (vc->vlanType() == Bridging::normal()) {
          out.push_back({Conflict::Kind::secondaryContradicted, s.key().value(), listed + " is a normal VLAN"});
        } else if (vc->primaryVlan() != Bridging::VlanIdOrNone(p.key())) {
          out.push_back({Conflict::Kind::secondaryContradicted, s.key().value(),
                         listed + (vc->primaryVlan().isNone() ? " has no primary VLAN"
                                                              : " has primary VLAN " + vlanText(vc->primaryVlan()))});
        }
      }
    }
  }
  // listedBy is a hash map with no fixed order, so the sort is what makes the output repeatable.
  // Within a VLAN, conflicts follow the declaration order of Kind, then the text.
  std::sort(out.begin(), out.end(), [](Conflict const& a, Conflict const& b) {
    return std::tie(a.vlan, a.kind, a.text) < std::tie(b.vlan, b.kind, b.text);
  });
  return out;
}

}  // namespace intfvlan
