// tools/ScenarioLoader.h - reads and checks a scenario file as a whole.
//
// Nothing is published from a file that fails here: the first fault found
// comes back as the JSON pointer of the offending value and a reason, which
// the command prints as "intfvlan: error: <file>: <pointer>: <reason>".
// The whole input is the document: a NUL byte anywhere is bad input.
//
//   auto text = intfvlan::readSource("scenario.json");      // or "-": stdin
//   auto loaded = intfvlan::parseScenario(std::get<std::string>(text));
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "tools/Scenario.h"

namespace intfvlan {

using Json = nlohmann::ordered_json;  // as JsonDocument.h names it

// Both fields are printable: every fragment of the input in them is escaped.
struct LoadError {
  std::string pointer;  // "" for the document as a whole, or no position
  std::string reason;
};

// The largest input read by default: 64 MiB, many times a large switch's
// whole configuration (100,000 interfaces take about 6 MB).
inline constexpr std::size_t kDefaultMaxInputBytes = std::size_t{64} << 20;
// The longest interface name taken, in bytes; real names stay far below.
inline constexpr std::size_t kMaxIntfNameLength = 64;

// Why `name` cannot name a switch interface, or nullopt: longer than
// `maxLength`, empty, a control character (C0 or C1) or bytes that are not
// UTF-8. The names of a file, of --intf and of the Python bindings all pass
// this one check.
std::optional<std::string> intfNameProblem(std::string_view name, std::size_t maxLength = kMaxIntfNameLength);

// `e` in the input named `source`: "<source>: <pointer>: <reason>", the
// pointer left out when there is none.
std::string loadErrorText(std::string const& source, LoadError const& e);
// The line the command prints for it: "intfvlan: error: " and that text, one
// line of printable text, whatever `source` holds.
std::string badInputLine(std::string const& source, LoadError const& e);

// The whole text of the file at `path`, or of stdin for "-". A source longer
// than `maxBytes` is refused as soon as the reading passes the limit, with a
// reason that names `raisedBy`, the caller's way to raise it.
std::variant<std::string, LoadError> readSource(std::string const& path,
                                                std::size_t maxBytes = kDefaultMaxInputBytes,
                                                char const* raisedBy = "--max-input-size");

// The scenario the text describes, or the first fault in it.
std::variant<Scenario, LoadError> parseScenario(std::string_view text);

// One entry given as its key and its JSON value, checked as a scenario's
// entry under `pointer` (such as "/config/switchIntfConfig/Ethernet1") is:
// the set change that publishes it whole, or the first fault. The service
// reads its keys through this, so that both refuse the same values alike.
std::variant<Change, LoadError> parseEntry(EntryKind kind, std::string const& key, Json const& value,
                                           std::string const& pointer);

// The scenario in `file` ("" the built-in example, "-" stdin), or nullopt
// once its badInputLine is written to `err`.
std::optional<Scenario> loadScenario(std::string const& file, std::size_t maxBytes, std::ostream& err);

// Batches may hold batches, to this depth.
inline constexpr int kMaxBatchDepth = 16;

}  // namespace intfvlan
