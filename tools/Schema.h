// tools/Schema.h - `intfvlan schema`: the type registry as a listing.
//
// Without a type: every registered type, in registration order, with its
// base. With one: its constructor arguments and its attributes with id,
// kind, value and key types and flags.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace intfvlan {

// 0, or 2 for a type that is not registered (said on `err`).
int printSchema(std::optional<std::string> const& type, std::ostream& out, std::ostream& err);

}  // namespace intfvlan
