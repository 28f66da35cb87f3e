// tools/ScenarioLoader.h - reads and checks a scenario file as a whole.
//
// Nothing is published from a file that fails here: the first fault found
// comes back as the JSON pointer of the offending value and a reason, which
// the command prints as "intfvlan: error: <file>: <pointer>: <reason>".
//
//   auto text = intfvlan::readSource("scenario.json");      // or "-": stdin
//   auto loaded = intfvlan::parseScenario(std::get<std::string>(text));
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "tools/Scenario.h"

namespace intfvlan {

struct LoadError {
  std::string pointer;  // "" for the document as a whole
  std::string reason;
};

// The whole text of the file at `path`, or of stdin for "-".
std::variant<std::string, LoadError> readSource(std::string const& path);

// The scenario the text describes, or the first fault in it.
std::variant<Scenario, LoadError> parseScenario(std::string_view text);

// Batches may hold batches, to this depth.
inline constexpr int kMaxBatchDepth = 16;

}  // namespace intfvlan
