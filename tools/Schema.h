// tools/Schema.h - `intfvlan schema`: the scenario's inputs and the type
// registry as listings.
//
// Without a type: the inputs a scenario file writes (each entry's path, its
// keys with their values and defaults), then every registered type in name
// order with its base. With one: its constructor arguments and its
// attributes with id, kind, value and key types and flags, and a legend of
// the flags.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace intfvlan {

// 0, or 2 for a type that is not registered (said on `err`).
int printSchema(std::optional<std::string> const& type, std::ostream& out, std::ostream& err);

}  // namespace intfvlan
