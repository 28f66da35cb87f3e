// tools/Printers.h - the two forms of a printed state.
//
// Text: per flavour, one row per interface in aligned columns (VLAN
// interfaces with an empty set only when asked for all), then the
// grants, the ports waiting for a held VLAN and where each private-VLAN
// secondary is routed; then the conflicts. JSON: one object per state on one
// line, the tables under the flavour's key ("single", "set") with the keys
// of the scenario format, the explanations under "singleNotes" and
// "setNotes", and a "conflicts" list.
#pragma once

#include <iosfwd>

#include "tools/Snapshot.h"

namespace intfvlan {

struct TextOptions {
  bool all = false;  // list VLAN interfaces with an empty set too
};

void printText(PrintedState const& state, std::ostream& out, TextOptions const& options = {});
void printJson(PrintedState const& state, std::ostream& out);

}  // namespace intfvlan
