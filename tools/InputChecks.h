// tools/InputChecks.h - the checks of outside values that the intfvlan
// command and the Python module share, with the words they refuse in, so
// that both refuse the same values alike.
//
//   intfvlan::traceProblem("IntfVlanId/3");         // "level 3 of IntfVlanId does not exist ..."
//   intfvlan::vlanOutside("-5", true);              // "VLAN -5 is outside 0..4094"
//   intfvlan::namedValueRefusal(Bridging::kSwitchportModeNames, "a switchport mode", "2");
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Bridging.h"

namespace intfvlan {

// The largest input size limit taken (--max-input-size, max_input_size): far
// beyond any memory, and still a size the reading can count to.
inline constexpr std::size_t kLargestMaxInputBytes = std::size_t{1} << 62;
// "<shown> is not a byte count from 1 to 4611686018427387904".
std::string byteCountRefusal(std::string_view shown);

// A file word given empty names no file.
inline constexpr char kEmptyFileName[] = "the file name is empty";

// "VLAN <shown> is outside 1..4094", or 0..4094 where 0 means none.
std::string vlanOutside(std::string_view shown, bool allowNone);

// "must be <what> (access or 0, trunk or 1, routed or 5), not <shown>".
std::string namedValueRefusal(std::span<Bridging::NamedValue const> names, std::string_view what,
                              std::string_view shown);

// Why a trace setting (ZEL_TRACE's syntax) is refused: malformed, or naming
// a facility or a level the library does not trace; nullopt when it is good.
std::optional<std::string> traceProblem(std::string const& text);

}  // namespace intfvlan
