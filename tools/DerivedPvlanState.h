// tools/DerivedPvlanState.h - the private-VLAN state as a switch's
// private-VLAN component derives it from the VLAN configuration.
//
// Every VLAN of a non-normal type with a primary P is a secondary of P (its
// value: its vlanType), and P is a primary while it has a secondary. The
// state is brought there in the order such a component publishes, so that
// the library never sees an impossible moment:
//   1. secondaries leave the lists they no longer belong to;
//   2. new primaries get their (empty) entries;
//   3. secondaries join their new lists, or change value;
//   4. primaries whose lists are now empty go.
//
//   intfvlan::publishDerivedPvlanState(*config, *pvlanLibState);      // the whole state
//   intfvlan::publishDerivedPvlanState(*config, *pvlanLibState, v);   // after VLAN v changed
#pragma once

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"

namespace intfvlan {

void publishDerivedPvlanState(Bridging::Config const& config, PrivateVlanLib::LibState& state);

// The same after a change to one VLAN's configuration, when `state` was
// derived before it: only that VLAN's place can have moved, so the cost
// does not grow with the rest of the configuration.
void publishDerivedPvlanState(Bridging::Config const& config, PrivateVlanLib::LibState& state,
                              Bridging::VlanId changed);

}  // namespace intfvlan
