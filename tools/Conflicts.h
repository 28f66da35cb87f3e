// tools/Conflicts.h - inputs that are valid one by one but contradict each
// other. No switch should run them; the library still holds them, and its
// audits fail on them, so the command names them and runs no audit while one
// stands.
//
//   auto conflicts = intfvlan::findConflicts(*config, *pvlanLibState, explicitState);
//   if (conflicts.empty()) root->doVerify();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"

namespace intfvlan {

struct Conflict {
  enum class Kind : std::uint8_t {
    // A routed port's native VLAN is a primary or secondary of the
    // private-VLAN state as published.
    routedPortPrivateVlan,
    // A VLAN of a non-normal type whose primary is none or itself.
    secondaryWithoutPrimary,
    // An explicit private-VLAN state lists, under P, a secondary whose VLAN
    // configuration is normal or names another primary.
    secondaryContradicted,
    // An explicit private-VLAN state lists one secondary under two or more
    // primaries: no VLAN interface can route it for both.
    secondaryOfSeveralPrimaries,
  };
  Kind kind;
  std::uint16_t vlan;
  std::string text;
};

// The JSON name of a kind.
char const* kindName(Conflict::Kind kind);

// Every conflict standing now, by VLAN. `explicitState`: the private-VLAN
// state is the file's own, not derived (only then can it contradict the
// VLAN configuration).
std::vector<Conflict> findConflicts(Bridging::Config const& config, PrivateVlanLib::LibState const& state,
                                    bool explicitState);

}  // namespace intfvlan
