// tools/JsonDocument.cpp - JSON parsing with duplicate keys refused.
#include "tools/JsonDocument.h"

#include <set>

namespace intfvlan {

namespace {

// Where the parser is: one frame per open object or array, so that a
// duplicate key can be reported by its pointer.
struct Frame {
  bool array = false;
  std::size_t index = 0;  // arrays: the element being read
  std::string key;        // objects: the member being read
  std::set<std::string> keys;
};

std::string pointerOf(std::vector<Frame> const& frames) {
  std::string out;
  for (Frame const& f : frames) {
    // Appended in two steps: GCC 12 at -O3 sees a false overlap (-Wrestrict)
    // in "/" + std::to_string(...).
    if (f.array) {
      out += '/';
      out += std::to_string(f.index);
    } else {
      out += pointerToken(f.key);
    }
  }
  return out;
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string withoutExceptionTag(std::string const& what) {
  auto const close = what.find("] ");
  return close == std::string::npos ? what : what.substr(close + 2);
}

}  // namespace

std::variant<Json, LoadError> parseJson(std::string_view text) {
  std::vector<Frame> frames;
  std::optional<LoadError> duplicate;
  auto const elementDone = [&] {
    if (!frames.empty() && frames.back().array) ++frames.back().index;
  };
  Json::parser_callback_t const watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        frames.push_back(Frame{});
        break;
      case Json::parse_event_t::array_start:
        frames.push_back(Frame{true, 0, {}, {}});
        break;
      case Json::parse_event_t::key: {
        Frame& f = frames.back();
        f.key = parsed.get<std::string>();
        if (!f.keys.insert(f.key).second && !duplicate) {
          duplicate = LoadError{pointerOf(frames), "key \"" + f.key + "\" is given twice"};
        }
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames.pop_back();
        elementDone();
        break;
      case Json::parse_event_t::value:
        elementDone();
        break;
    }
    return true;
  };
  try {
    Json doc = Json::parse(text.begin(), text.end(), watch);
    if (duplicate) return *duplicate;
    return doc;
  } catch (Json::exception const& e) {
    // parse_error, and out_of_range for a number too large for a double.
    return LoadError{"", "not JSON: " + withoutExceptionTag(e.what())};
  }
}

std::string pointerToken(std::string_view key) {
  std::string out = "/";
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> splitPointer(std::string_view pointer) {
  std::vector<std::string> tokens;
  if (pointer.empty()) return tokens;
  if (pointer.front() != '/') return std::nullopt;
  for (std::size_t i = 0; i < pointer.size(); ++i) {
    char const c = pointer[i];
    if (c == '/') {
      tokens.emplace_back();
    } else if (c == '~') {
      if (i + 1 == pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1')) return std::nullopt;
      tokens.back() += pointer[++i] == '0' ? '~' : '/';
    } else {
      tokens.back() += c;
    }
  }
  return tokens;
}

}  // namespace intfvlan
