// tools/NearestNames.h - the known names closest to one that names nothing,
// for the "did you mean" of an error: a typo's letter case, a letter or two
// left out, added or changed.
//
//   intfvlan::nearestNames("ethernet9", {"Ethernet1", "Ethernet9"});  // {"Ethernet9"}
//   intfvlan::suggestion({"Ethernet9"});                              // " (nearest: Ethernet9)"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace intfvlan {

// The known names at the smallest distance from `name`, in the order given,
// at most three; none when none is within two edits. Letter case counts no
// edit. Time linear in the known names' length.
std::vector<std::string> nearestNames(std::string_view name, std::vector<std::string> const& known);

// " (nearest: A, B)", or "" without names; each name escaped for a message.
std::string suggestion(std::vector<std::string> const& names);

}  // namespace intfvlan
