// tools/InputChecks.cpp - the shared checks of outside values.
#include "tools/InputChecks.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/Zel.h"
#include "tools/JsonDocument.h"

namespace intfvlan {

namespace {

// The trace facilities of the library and the levels their lines use.
struct TraceFacilityLevels {
  char const* name;
  std::vector<int> levels;
};
// traceProblem checks a setting against the levels of the facility it names, while traceChoices
// prints those of the first row for all, so the rows need equal levels for the hint to be right.
TraceFacilityLevels const kTraceFacilities[] = {{"IntfVlanId", {1, 7, 8, 9}}, {"IntfVlanIdSet", {1, 7, 8, 9}}};

// A setting need not be UTF-8: each odd byte is shown as it came.
std::string quotedWord(std::string_view text) { return quotedFragment(text, Escape::bytes); }

std::string traceChoices() {
  std::string facilities, levels;
  for (auto const& f : kTraceFacilities) facilities += (facilities.empty() ? "" : ", ") + std::string(f.name);
  for (int level : kTraceFacilities[0].levels) levels += (levels.empty() ? "" : ", ") + std::to_string(level);
  return "facilities: " + facilities + "; levels: " + levels + ", or * for all";
}

}  // namespace

std::string byteCountRefusal(std::string_view shown) {
  return std::string(shown) + " is not a byte count from 1 to " + std::to_string(kLargestMaxInputBytes);
}

// Takes the value as text, so that one no VLAN type could hold, such as -5, is still shown as it
// was given.
std::string vlanOutside(std::string_view shown, bool allowNone) {
  return "VLAN " + std::string(shown) + " is outside " + (allowNone ? "0..4094" : "1..4094");
}

std::string namedValueRefusal(std::span<Bridging::NamedValue const> names, std::string_view what,
                              std::string_view shown) {
  std::string list;
  for (Bridging::NamedValue const& n : names) {
    list += (list.empty() ? "" : ", ") + std::string(n.name) + " or " + std::to_string(n.value);
  }
  return "must be " + std::string(what) + " (" + list + "), not " + std::string(shown);
}

// Turns the parser's exception into a returned message, then checks each setting in turn and
// reports the first problem found.
std::optional<std::string> traceProblem(std::string const& text) {
  std::vector<Zel::TraceSetting> settings;
  try {
    settings = Zel::parseTraceSpec(text);
  } catch (Zel::Exception const& e) {
    return e.what() + std::string(" (") + traceChoices() + ")";  // quotes the setting printably
  }
  for (Zel::TraceSetting const& s : settings) {
    auto const* f = std::find_if(std::begin(kTraceFacilities), std::end(kTraceFacilities),
                                 [&](TraceFacilityLevels const& k) { return s.facility == k.name; });
    std::string const quoted = quotedWord(text);
    if (f == std::end(kTraceFacilities)) {
      return "unknown trace facility " + quotedWord(s.facility) + " in " + quoted + " (" + traceChoices() + ")";
    }
    // A mask with all 32 bits set is accepted whole; the loop below would refuse it at level 0,
    // which no facility lists.
    if (s.levels == ~Zel::U32(0)) continue;
    for (int level = 0; level < 32; ++level) {
      // Bit n of the mask stands for level n. With levels 1 and 3 set, 1 is found in the list and
      // 3 is refused; the lowest unknown level is the one named.
      if (((s.levels >> level) & 1U) && std::find(f->levels.begin(), f->levels.end(), level) == f->levels.end()) {
        return "level " + std::to_string(level) + " of " + f->name + " does not exist in " + quoted + " (" +
               traceChoices() + ")";
      }
    }
  }
  return std::nullopt;
}

}  // namespace intfvlan
