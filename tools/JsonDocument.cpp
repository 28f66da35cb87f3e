// tools/JsonDocument.cpp - JSON parsing with duplicate keys refused, in time
// linear in the text, and the escaping of what messages repeat.
#include "tools/JsonDocument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace intfvlan {

namespace {

using Members = Json::object_t::Container;

// An object's members in file order, under nlohmann's ordered map.
Members& members(Json& object) { return object.get_ref<Json::object_t&>(); }

// Objects up to this size are searched for a duplicate key; larger ones
// keep an index of their keys. Most objects of a scenario hold one to
// three members.
constexpr std::size_t kScannedMembers = 16;

// Builds the document from the parser's events, in time linear in the text.
// An open container is a pointer into the tree; it stays valid, since its
// parent grows again only after it closes. An object's members wait in a
// vector of their own until it closes: the ordered map's insert searches
// every member, and its members, whose keys are const, are copied whole
// each time its vector grows.
class Builder {
 public:
  Json root;
  std::optional<LoadError> error;

  Builder() = default;
  Builder(Builder const&) = delete;
  Builder& operator=(Builder const&) = delete;
  // A parse that ran out of memory leaves a large tree here.
  ~Builder() {
    for (Frame& f : frames_) {
      for (auto& member : f.pending) dismantle(member.second);
    }
    dismantle(root);
  }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  // "-0" is zero, not a negative number: as unsigned, checks read it as 0.
  bool number_integer(std::int64_t v) { return v == 0 ? put(std::uint64_t{0}) : put(v); }
  bool number_unsigned(std::uint64_t v) { return put(v); }
  bool number_float(double v, std::string const& lexeme) {
    // The parser turns an integer beyond 64 bits into a fraction; no field
    // takes an integer that large.
    if (lexeme.find_first_of(".eE") == std::string::npos) return outOfRange(lexeme);
    // 1e2 and 100.0 are the integer 100 written otherwise: kept as one, so
    // that only a number with a fraction is refused as no integer.
    if (std::trunc(v) == v) {
      constexpr double kTwoTo63 = 9223372036854775808.0;
      if (std::fabs(v) >= kTwoTo63) return outOfRange(lexeme);
      return v < 0 ? put(static_cast<std::int64_t>(v)) : put(static_cast<std::uint64_t>(v));
    }
    return put(v);
  }
  bool string(std::string& s) { return put(std::move(s)); }
  bool binary(Json::binary_t&) { return put(nullptr); }  // not in JSON text
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() {
    Frame& f = frames_.back();
    Members& m = members(*f.value);
    m.reserve(f.pending.size());
    for (auto& member : f.pending) m.emplace_back(std::move(member.first), std::move(member.second));
    frames_.pop_back();
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    auto& pending = f.pending;
    pending.emplace_back(std::move(k), nullptr);
    bool duplicate = false;
    if (pending.size() <= kScannedMembers) {
      for (std::size_t i = 0; i + 1 < pending.size(); ++i) {
        duplicate = duplicate || pending[i].first == pending.back().first;
      }
    } else {
      if (f.keys.empty()) {
        for (std::size_t i = 0; i + 1 < pending.size(); ++i) f.keys.insert(pending, i);
      }
      duplicate = !f.keys.insert(pending, pending.size() - 1);
    }
    if (duplicate) {
      std::string reason = "key ";
      reason += quotedFragment(pending.back().first);
      reason += " is given twice";
      return fail(pointer(), std::move(reason));
    }
    return true;
  }

  bool parse_error(std::size_t, std::string const& token, nlohmann::detail::exception const& e) {
    // A number beyond a double's range (1e309, 400 digits) is valid JSON.
    constexpr int kNumberOverflow = 406;
    if (e.id == kNumberOverflow) return outOfRange(token);
    // nlohmann's messages start with "[json.exception.parse_error.101] " and
    // end with the token last read, which may be the rest of the file.
    std::string_view what = e.what();
    if (auto const close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    constexpr std::size_t kMaxMessage = 4 * kMaxEchoBytes;
    std::string reason = "not JSON: " + printableLine(what.substr(0, kMaxMessage));
    if (what.size() > kMaxMessage) reason += "...";
    return fail("", std::move(reason));
  }

 private:
  using Pending = std::vector<std::pair<std::string, Json>>;

  // The keys of a large object's pending members, by index: an open
  // addressing table of (hash, index + 1), kept at most half full, so that
  // a lookup touches one or two slots and growing reads no key.
  class KeyIndex {
   public:
    bool empty() const noexcept { return used_ == 0; }
    // False when the key of pending[i] is already there.
    bool insert(Pending const& pending, std::size_t i) {
      if (2 * (used_ + 1) > slots_.size()) grow();
      std::size_t const h = std::hash<std::string>()(pending[i].first);
      for (std::size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
        Slot& slot = slots_[at];
        if (slot.index == 0) {
          slot = Slot{h, i + 1};
          ++used_;
          return true;
        }
        if (slot.hash == h && pending[slot.index - 1].first == pending[i].first) return false;
      }
    }

   private:
    struct Slot {
      std::size_t hash = 0;
      std::size_t index = 0;  // 0: empty
    };
    void grow() {
      std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
      old.swap(slots_);
      for (Slot const& slot : old) {
        if (slot.index == 0) continue;
        std::size_t at = slot.hash & (slots_.size() - 1);
        while (slots_[at].index != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
      }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
  };

  struct Frame {
    explicit Frame(Json* v) : value(v) {}
    Json* value;
    Pending pending;  // objects: the members read so far
    KeyIndex keys;    // objects past kScannedMembers
  };

  // Makes room for the next value: the root, the member whose key came
  // last, or a new element of the open array.
  Json* place() {
    if (frames_.empty()) return &root;
    Frame& f = frames_.back();
    if (f.value->is_object()) return &f.pending.back().second;
    auto& elements = f.value->get_ref<Json::array_t&>();
    elements.emplace_back();
    return &elements.back();
  }

  template <class V>
  bool put(V&& v) {
    *place() = std::forward<V>(v);
    return true;
  }

  bool open(Json empty) {
    Json* at = place();
    *at = std::move(empty);
    if (frames_.size() >= kMaxJsonNesting) {
      return fail(pointer(), "nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    }
    frames_.emplace_back(at);
    return true;
  }

  // The pointer of the value placed last.
  std::string pointer() const {
    std::string out;
    for (Frame const& f : frames_) {
      if (f.value->is_object()) {
        out += pointerToken(f.pending.back().first);
      } else {
        // Appended in two steps: "/" + to_string() trips GCC 12's -Wrestrict at -O3.
        out += '/';
        out += std::to_string(f.value->size() - 1);
      }
    }
    return out;
  }

  bool outOfRange(std::string const& lexeme) {
    place();
    return fail(pointer(), escapedFragment(lexeme) + " is out of range");
  }

  bool fail(std::string pointer, std::string reason) {
    if (!error) error = LoadError{std::move(pointer), std::move(reason)};
    return false;
  }

  std::vector<Frame> frames_;
};

// The length of the UTF-8 sequence at the start of `s`, 0 when there is
// none; its code point in `cp`.
std::size_t utf8Sequence(std::string_view s, std::uint32_t& cp) {
  auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char const lead = byte(0);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    len = 2;
    cp = lead & 0x1fU;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    len = 3;
    cp = lead & 0x0fU;
    if (lead == 0xe0) lo = 0xa0;
    if (lead == 0xed) hi = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    len = 4;
    cp = lead & 0x07U;
    if (lead == 0xf0) lo = 0x90;
    if (lead == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < len || byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xc0U) != 0x80U) return 0;
    cp = (cp << 6) | (byte(i) & 0x3fU);
  }
  return len;
}

void appendEscaped(std::string& out, std::string_view text, bool jsonSpecials) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto const u = [&](std::uint32_t cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xfU];
  };
  for (std::size_t i = 0; i < text.size();) {
    auto const c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      if (jsonSpecials && (c == '"' || c == '\\')) out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: u(c); break;
      }
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t const len = utf8Sequence(text.substr(i), cp);
    if (len == 0) {
      u(0xfffd);
      ++i;
    } else if (cp > 0xffff) {
      cp -= 0x10000;
      u(0xd800 + (cp >> 10));
      u(0xdc00 + (cp & 0x3ffU));
      i += len;
    } else {
      u(cp);
      i += len;
    }
  }
}

// The first kMaxEchoBytes of `text`, not splitting a UTF-8 sequence.
std::string_view cut(std::string_view text) {
  if (text.size() <= kMaxEchoBytes) return text;
  std::size_t end = kMaxEchoBytes;
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xc0U) == 0x80U; ++back) --end;
  return text.substr(0, end);
}

}  // namespace

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t const len = utf8Sequence(text.substr(i), cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::variant<Json, LoadError> parseJson(std::string_view text) {
  // The parser would end the document at a NUL and ignore the rest.
  if (auto const at = text.find('\0'); at != std::string_view::npos) {
    return LoadError{"", "NUL byte at offset " + std::to_string(at)};
  }
  Builder builder;
  bool const done = Json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.error) return *builder.error;
  if (!done) return LoadError{"", "not JSON"};
  return std::move(builder.root);
}

void dismantle(Json& doc) noexcept {
  // The open containers from the root down; a parsed document nests no
  // deeper than this.
  std::array<Json*, kMaxJsonNesting + 1> path{};
  std::size_t depth = 0;
  path[depth++] = &doc;
  auto const lastChild = [](Json& j) -> Json* {
    if (j.is_array()) {
      auto& elements = j.get_ref<Json::array_t&>();
      return elements.empty() ? nullptr : &elements.back();
    }
    if (j.is_object()) {
      auto& m = members(j);
      return m.empty() ? nullptr : &m.back().second;
    }
    return nullptr;
  };
  auto const dropLastChild = [](Json& j) {
    if (j.is_array()) {
      j.get_ref<Json::array_t&>().pop_back();
    } else {
      members(j).pop_back();
    }
  };
  while (depth > 0) {
    Json& open = *path[depth - 1];
    Json* child = lastChild(open);
    if (!child) {
      --depth;
      if (depth > 0) dropLastChild(*path[depth - 1]);
    } else if (lastChild(*child) && depth < path.size()) {
      path[depth++] = child;
    } else {
      // A scalar or an empty container goes without a stack of its own.
      dropLastChild(open);
    }
  }
  doc = nullptr;
}

std::string escapedFragment(std::string_view text) {
  std::string_view const head = cut(text);
  std::string out;
  appendEscaped(out, head, true);
  if (head.size() < text.size()) out += "...";
  return out;
}

std::string quotedFragment(std::string_view text, Escape how) {
  std::string_view const head = cut(text);
  return "\"" + printable(head, how) + "\"" + (head.size() < text.size() ? "..." : "");
}

std::string printableLine(std::string_view line) {
  std::string out;
  appendEscaped(out, line, false);
  return out;
}

std::string printable(std::string_view text, Escape how) {
  std::string out;
  if (how == Escape::json) {
    appendEscaped(out, text, true);
    return out;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xfU];
    }
  }
  return out;
}

std::string pointerToken(std::string_view key) {
  std::string_view const head = cut(key);
  std::string token;
  for (char c : head) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  std::string out = "/";
  appendEscaped(out, token, true);
  if (head.size() < key.size()) out += "...";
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
