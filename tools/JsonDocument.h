// tools/JsonDocument.h - JSON text to a document that keeps the file's key
// order, refusing what a plain parse would let through silently: a key given
// twice in one object (the later value would win unseen).
//
// JSON pointers (RFC 6901) name values in error messages and in the paths of
// scenario changes; pointerToken/splitPointer convert between a key and its
// escaped form ("Ethernet1/2" is the token "Ethernet1~12").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/ScenarioLoader.h"

namespace intfvlan {

using Json = nlohmann::ordered_json;

std::variant<Json, LoadError> parseJson(std::string_view text);

// "/" followed by the key, with "~" and "/" escaped.
std::string pointerToken(std::string_view key);
// The unescaped tokens of a pointer; nullopt when it is not one (it must be
// empty or start with "/", and "~" must be followed by 0 or 1).
std::optional<std::vector<std::string>> splitPointer(std::string_view pointer);

}  // namespace intfvlan
