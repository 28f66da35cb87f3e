// tools/JsonDocument.h - JSON text to a document that keeps the file's key
// order, refusing what a plain parse would let through silently: a key given
// twice in one object (the later value would win unseen), a NUL byte (a
// parser would take it for the end of the text), an integer too large for
// 64 bits (it would become a fraction), nesting no scenario needs. The cost
// is linear in the text.
//
// JSON pointers (RFC 6901) name values in error messages and in the paths of
// scenario changes; pointerToken/splitPointer convert between a key and its
// escaped form ("Ethernet1/2" is the token "Ethernet1~12").
//
// Every fragment of the input that a message repeats goes through
// quotedFragment/escapedFragment (pointerToken does it for keys), so that a
// message is one line of printable text, whatever bytes the input held.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/ScenarioLoader.h"

namespace intfvlan {

using Json = nlohmann::ordered_json;

// Containers nest no deeper than this; a scenario needs about 40 levels at
// its deepest batch.
inline constexpr std::size_t kMaxJsonNesting = 64;
// A message repeats at most this many bytes of one fragment of the input.
inline constexpr std::size_t kMaxEchoBytes = 128;

std::variant<Json, LoadError> parseJson(std::string_view text);

// Empties `doc` leaf by leaf, allocating nothing, so that a large document
// can go when memory has run out: nlohmann's destructor allocates a stack as
// wide as the widest container. Documents from parseJson are not too deep.
void dismantle(Json& doc) noexcept;

// How printable() writes what is not printable ASCII.
enum class Escape {
  json,   // as escapedFragment, uncut: names and values quoted in messages
  bytes,  // each byte as \xNN, backslash too: command-line words, any bytes
};

// `text` as the inside of a JSON string in ASCII: quotes, backslashes,
// control characters and every non-ASCII character escaped, bytes that are
// not UTF-8 as \ufffd. Cut after kMaxEchoBytes of `text`, marked by "...".
std::string escapedFragment(std::string_view text);
// The same in double quotes: "Eth\nernet1", or "Ethernet111"... when cut;
// with Escape::bytes, each odd byte as printable() shows it.
std::string quotedFragment(std::string_view text, Escape how = Escape::json);
// `line` with every byte that is not printable ASCII escaped as above and
// the rest left alone: a no-op on text made of escaped fragments.
std::string printableLine(std::string_view line);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view text);

// Outside text made safe for a terminal: no control sequence gets through.
std::string printable(std::string_view text, Escape how);

// "/" followed by the key, with "~" and "/" escaped, then escaped and cut
// as a fragment: a pointer is for messages.
std::string pointerToken(std::string_view key);
// The unescaped tokens of a pointer; nullopt when it is not one (it must be
// empty or start with "/", and "~" must be followed by 0 or 1).
std::optional<std::vector<std::string>> splitPointer(std::string_view pointer);

}  // namespace intfvlan
