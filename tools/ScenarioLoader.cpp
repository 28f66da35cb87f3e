// tools/ScenarioLoader.cpp - the scenario file's checks, all made before
// anything is published.
#include "tools/ScenarioLoader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "tools/Example.h"
#include "tools/InputChecks.h"
#include "tools/JsonDocument.h"

namespace intfvlan {

namespace {

// The first fault found; unwinds to parseScenario.
struct Fault {
  // A JSON pointer to the offending value, or empty for the document itself, in which case
  // loadErrorText leaves it out.
  std::string pointer;
  std::string reason;
};

// Never returns, so the code after a failed check may rely on the condition, and functions such as
// namedValue can end with this call instead of a return.
[[noreturn]] void fail(std::string pointer, std::string reason) {
  throw Fault{std::move(pointer), std::move(reason)};
}

std::string inQuotes(std::string_view s) { return quotedFragment(s); }

// The default covers the signed, unsigned and floating number types, which a reader of the file
// would not tell apart.
std::string kindOf(Json const& j) {
  switch (j.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::null: return "null";
    default: return "a number";
  }
}

// What a field's value must be.
enum class ValueKind { u32, vlanType, switchportMode, vlan, vlanOrNone, boolean, boolMap, u32Map };

// Ties a field's name in the file to the Field its writes carry and to the check its value must
// pass. One row drives parsing, path lookup and the list of expected names in error messages.
struct FieldRule {
  EntryKind kind;
  std::string_view name;
  Field field;
  ValueKind value;
};

// The name secondaryVlan appears under two kinds with different value types, so a lookup needs the
// kind as well as the name. A new writable field needs a row here, or the loader refuses it as an
// unknown key.
constexpr FieldRule kFields[] = {
    {EntryKind::vlanConfig, "vlanType", Field::vlanType, ValueKind::vlanType},
    {EntryKind::vlanConfig, "primaryVlan", Field::primaryVlan, ValueKind::vlanOrNone},
    {EntryKind::switchIntfConfig, "switchportMode", Field::switchportMode, ValueKind::switchportMode},
    {EntryKind::switchIntfConfig, "nativeVlan", Field::nativeVlan, ValueKind::vlan},
    {EntryKind::sviMapping, "defaultSviMapping", Field::defaultSviMapping, ValueKind::boolean},
    {EntryKind::sviMapping, "secondaryVlan", Field::sviSecondaryVlan, ValueKind::boolMap},
    {EntryKind::primaryVlan, "secondaryVlan", Field::pvlanSecondaryVlan, ValueKind::u32Map},
};

// The result points into the constant table, so it stays valid and can be kept in a Target. Null
// means that this kind has no such field.
FieldRule const* fieldNamed(EntryKind kind, std::string_view name) {
  for (FieldRule const& f : kFields) {
    if (f.kind == kind && f.name == name) return &f;
  }
  return nullptr;
}

std::string fieldNames(EntryKind kind) {
  std::string out;
  for (FieldRule const& f : kFields) {
    if (f.kind == kind) out += (out.empty() ? "" : ", ") + std::string(f.name);
  }
  return out;
}

void expectObject(Json const& j, std::string const& ptr) {
  if (!j.is_object()) fail(ptr, "must be an object, not " + kindOf(j));
}

// Every key of `obj` must be one of `allowed`.
void onlyKeys(Json const& obj, std::string const& ptr, std::initializer_list<std::string_view> allowed) {
  for (auto const& [key, value] : obj.items()) {
    bool known = false;
    for (std::string_view a : allowed) known = known || a == key;
    if (known) continue;
    std::string list;
    for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
    fail(ptr + pointerToken(key), "unknown key " + inQuotes(key) + " (expected " + list + ")");
  }
}

// Reads an integer from 0 to max. The parser stores an integer written without a minus sign as
// unsigned, so the second test catches the negative ones. An integer too big for 64 bits arrives
// as a floating number and already fails the first test.
std::uint64_t unsignedValue(Json const& j, std::string const& ptr, std::uint64_t max, char const* what) {
  if (!j.is_number_integer()) {
    fail(ptr, j.is_number() ? j.dump() + " is not an integer; must be " + what
                            : std::string("must be ") + what + ", not " + kindOf(j));
  }
  if (!j.is_number_unsigned()) fail(ptr, j.dump() + " is negative; must be " + what);
  auto const v = j.get<std::uint64_t>();
  if (v > max) fail(ptr, std::to_string(v) + " is out of range; must be " + what);
  return v;
}

std::uint16_t vlanValue(Json const& j, std::string const& ptr, bool allowNone) {
  char const* what = allowNone ? "a VLAN from 0 (none) to 4094" : "a VLAN from 1 to 4094";
  if (!j.is_number_integer()) {
    fail(ptr, j.is_number() ? j.dump() + " is not an integer; must be " + what
                            : std::string("must be ") + what + ", not " + kindOf(j));
  }
  bool const negative = !j.is_number_unsigned();
  // A negative number is not converted, since as unsigned it would wrap to a huge value. It
  // becomes 0 here, which may be allowed, so the next test has to look at the negative flag too:
  // -5 gives 0 and is still refused, and the message quotes the original number.
  auto const v = negative ? 0 : j.get<std::uint64_t>();
  if (negative || v > 4094 || (v == 0 && !allowNone)) {
    fail(ptr, vlanOutside(j.dump(), allowNone));
  }
  return static_cast<std::uint16_t>(v);
}

// A VLAN written as a key: decimal digits, no sign, no leading zero.
std::uint16_t vlanKey(std::string const& key, std::string const& ptr, std::string const& context = "") {
  // Nine digits always fit in unsigned long, so std::stoul below cannot throw. A longer key is
  // reported as no VLAN number, while 5000 gets the more exact range message.
  bool const digits = !key.empty() && key.size() <= 9 && key.find_first_not_of("0123456789") == std::string::npos;
  // A lone "0" passes this test and is refused by the range check; "010" stops here, so each VLAN
  // has one spelling as a key.
  if (!digits || (key.size() > 1 && key.front() == '0')) {
    fail(ptr, context + inQuotes(key) + " is not a VLAN number");
  }
  auto const v = std::stoul(key);
  if (v < 1 || v > 4094) fail(ptr, context + vlanOutside(key, false));
  return static_cast<std::uint16_t>(v);
}

// A switch interface's name. A VLAN interface cannot be one: the library
// would file its internal VLAN in the VLAN interface's own set.
std::string intfKey(std::string const& key, std::string const& ptr, std::string const& context = "") {
  if (auto const problem = intfNameProblem(key)) fail(ptr, context + *problem);
  // Dereferenced without a test because intfNameProblem has already refused every name that
  // parseIntfName cannot parse. Keep the two calls in this order.
  auto const parsed = Norv::parseIntfName(key);
  if (parsed->kind == Norv::IntfKind::vlan) {
    fail(ptr, context + escapedFragment(key) + " is a VLAN interface, which has no switchport configuration");
  }
  return key;
}

// An enumerated field: one of the values the platform defines, by name or
// by number; anything else is refused with the list.
template <std::size_t N>
std::uint32_t namedValue(Json const& j, std::string const& ptr, Bridging::NamedValue const (&names)[N],
                         char const* what) {
  // Name and number are interchangeable in the file, and both yield the platform's number. A
  // negative or fractional number matches no entry and ends in the refusal below.
  for (Bridging::NamedValue const& n : names) {
    if ((j.is_string() && j.get_ref<std::string const&>() == n.name) ||
        (j.is_number_unsigned() && j.get<std::uint64_t>() == n.value)) {
      return n.value;
    }
  }
  std::string const got = j.is_string() ? inQuotes(j.get<std::string>()) : j.is_number() ? j.dump() : kindOf(j);
  fail(ptr, namedValueRefusal(names, what, got));
}

// A note for the reader of the file: a string, or an array of lines.
void checkComment(Json const& j, std::string const& ptr) {
  // An empty array passes, since all_of holds for no elements.
  bool const lines = j.is_array() && std::all_of(j.begin(), j.end(), [](Json const& l) { return l.is_string(); });
  if (!j.is_string() && !lines) fail(ptr, "must be a string or an array of strings, not " + kindOf(j));
}

// The numbers 0 and 1 are refused here, although FieldWrite stores the accepted values as 0 and 1.
bool boolValue(Json const& j, std::string const& ptr) {
  if (!j.is_boolean()) fail(ptr, "must be true or false, not " + kindOf(j));
  return j.get<bool>();
}

// The writes of one field's value: one, or one per key of a map field.
void addFieldWrites(FieldRule const& f, Json const& value, std::string const& ptr, std::vector<FieldWrite>& out) {
  constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();
  // Each scalar kind appends exactly one write with key 0, and the change loader relies on that
  // when it fills in the key afterwards. The two map kinds append one write per key, so an empty
  // map appends none.
  switch (f.value) {
    case ValueKind::u32:
      out.push_back({f.field, 0, static_cast<std::uint32_t>(unsignedValue(value, ptr, kU32Max,
                                                                           "an integer from 0 to 4294967295"))});
      return;
    case ValueKind::vlanType:
      out.push_back({f.field, 0, namedValue(value, ptr, Bridging::kVlanTypeNames, "a VLAN type")});
      return;
    case ValueKind::switchportMode:
      out.push_back({f.field, 0, namedValue(value, ptr, Bridging::kSwitchportModeNames, "a switchport mode")});
      return;
    case ValueKind::vlan:
    case ValueKind::vlanOrNone:
      out.push_back({f.field, 0, vlanValue(value, ptr, f.value == ValueKind::vlanOrNone)});
      return;
    case ValueKind::boolean:
      out.push_back({f.field, 0, boolValue(value, ptr) ? 1U : 0U});
      return;
    case ValueKind::boolMap:
    case ValueKind::u32Map:
      expectObject(value, ptr);
      for (auto const& [key, item] : value.items()) {
        std::string const itemPtr = ptr + pointerToken(key);
        // The key is checked before its value, so a bad VLAN is reported even if the value is bad
        // as well.
        std::uint16_t const vlan = vlanKey(key, itemPtr);
        std::uint32_t const v = f.value == ValueKind::boolMap
                                    ? (boolValue(item, itemPtr) ? 1U : 0U)
                                    : static_cast<std::uint32_t>(unsignedValue(
                                          item, itemPtr, kU32Max, "an integer from 0 to 4294967295"));
        out.push_back({f.field, vlan, v});
      }
      return;
  }
}

// The writes of a whole entry's value, in the file's order.
std::vector<FieldWrite> entryWrites(EntryKind kind, Json const& value, std::string const& ptr) {
  // An empty object is valid and gives no writes; the set change made from it still creates the
  // entry.
  expectObject(value, ptr);
  std::vector<FieldWrite> writes;
  for (auto const& [name, fieldValue] : value.items()) {
    FieldRule const* f = fieldNamed(kind, name);
    if (!f) fail(ptr + pointerToken(name), "unknown key " + inQuotes(name) + " (expected " + fieldNames(kind) + ")");
    addFieldWrites(*f, fieldValue, ptr + pointerToken(name), writes);
  }
  return writes;
}

// What a change's path names.
struct Target {
  // The three members narrow step by step: the entry is set whenever target returns, a field may
  // follow, and secondary is set only together with a field that is one of the secondaryVlan maps.
  EntryRef entry;
  FieldRule const* field = nullptr;       // a field of the entry
  std::optional<std::uint16_t> secondary;  // one key of the entry's secondaryVlan
};

// Turns one parsed document into a Scenario, or throws the first Fault. load fills scenario_ in a
// fixed order because later parts depend on earlier ones, and it moves the result out at the end,
// so an instance serves for a single load.
class Loader {
 public:
  Scenario load(Json const& doc) {
    expectObject(doc, "");
    onlyKeys(doc, "", {"comment", "config", "pvlanLibState", "changes"});
    if (doc.contains("comment")) checkComment(doc["comment"], "/comment");
    // Has to be known before the changes are read: target accepts paths under pvlanLibState only
    // when the file gives that state. Presence alone counts, so an empty object also makes the
    // state explicit.
    scenario_.explicitPvlanLibState = doc.contains("pvlanLibState");
    if (doc.contains("config")) loadConfig(doc["config"], "/config");
    if (scenario_.explicitPvlanLibState) loadPvlanLibState(doc["pvlanLibState"], "/pvlanLibState");
    if (doc.contains("changes")) {
      Json const& changes = doc["changes"];
      if (!changes.is_array()) fail("/changes", "must be an array, not " + kindOf(changes));
      for (std::size_t i = 0; i < changes.size(); ++i) {
        scenario_.changes.push_back(change(changes[i], "/changes/" + std::to_string(i), 0));
      }
    }
    return std::move(scenario_);
  }

 private:
  void loadConfig(Json const& config, std::string const& ptr) {
    expectObject(config, ptr);
    onlyKeys(config, ptr, {"vlanConfig", "switchIntfConfig", "sviMapping"});
    for (auto const& [name, entries] : config.items()) {
      // onlyKeys has left just three possible names, so the last branch can only be sviMapping. A
      // fourth collection needs a case here and in target.
      EntryKind const kind = name == "vlanConfig"         ? EntryKind::vlanConfig
                             : name == "switchIntfConfig" ? EntryKind::switchIntfConfig
                                                          : EntryKind::sviMapping;
      loadEntries(kind, entries, ptr + pointerToken(name));
    }
  }

  void loadPvlanLibState(Json const& state, std::string const& ptr) {
    expectObject(state, ptr);
    onlyKeys(state, ptr, {"primaryVlan"});
    if (state.contains("primaryVlan")) loadEntries(EntryKind::primaryVlan, state["primaryVlan"], ptr + "/primaryVlan");
  }

  void loadEntries(EntryKind kind, Json const& entries, std::string const& ptr) {
    expectObject(entries, ptr);
    for (auto const& [key, value] : entries.items()) {
      std::string const entryPtr = ptr + pointerToken(key);
      // Initial entries take the same form as set changes, so the runner can apply both in the
      // same way.
      Change c;
      c.op = Change::Op::set;
      c.entry = entryRef(kind, key, entryPtr);
      c.writes = entryWrites(kind, value, entryPtr);
      scenario_.initial.push_back(std::move(c));
    }
  }

  // Fills only the key that belongs to the kind and leaves the other at its default, so that two
  // references to the same entry compare equal.
  static EntryRef entryRef(EntryKind kind, std::string const& key, std::string const& ptr,
                           std::string const& context = "") {
    EntryRef ref;
    ref.kind = kind;
    if (kind == EntryKind::switchIntfConfig) {
      ref.intf = intfKey(key, ptr, context);
    } else {
      ref.vlan = vlanKey(key, ptr, context);
    }
    return ref;
  }

  // Checks one change and, for a batch, calls itself for the inner ones. The op is read first
  // because it decides which other keys are allowed; a delete that carries a value is refused, for
  // example.
  Change change(Json const& j, std::string const& ptr, int depth) {
    expectObject(j, ptr);
    if (!j.contains("op")) fail(ptr, "missing key \"op\" (set, delete, batch, show or verify)");
    Json const& opJson = j["op"];
    std::string const opPtr = ptr + "/op";
    if (!opJson.is_string()) fail(opPtr, "must be a string, not " + kindOf(opJson));
    std::string const op = opJson.get<std::string>();
    if (j.contains("comment")) checkComment(j["comment"], ptr + "/comment");
    Change c;
    if (op == "set" || op == "delete") {
      bool const set = op == "set";
      if (set) {
        onlyKeys(j, ptr, {"op", "path", "value", "comment"});
      } else {
        onlyKeys(j, ptr, {"op", "path", "comment"});
      }
      if (!j.contains("path")) fail(ptr, "missing key \"path\"");
      if (set && !j.contains("value")) fail(ptr, "missing key \"value\"");
      // The path is resolved before the value is looked at, because its target decides which rule
      // the value must meet.
      Target const t = target(j["path"], ptr + "/path");
      c.op = set ? Change::Op::set : Change::Op::remove;
      c.entry = t.entry;
      if (set) {
        std::string const valuePtr = ptr + "/value";
        if (t.secondary) {
          // Not null: target sets secondary only after it has found a map field, and secondaryVlan
          // is the only map field of either kind that has one.
          FieldRule const& f = *fieldNamed(t.entry.kind, "secondaryVlan");
          // The path already names the key, so the value is a single item rather than a map. The
          // rule is narrowed to match: boolMap becomes boolean and u32Map becomes u32.
          FieldRule const item{f.kind, f.name, f.field,
                               f.value == ValueKind::boolMap ? ValueKind::boolean : ValueKind::u32};
          addFieldWrites(item, j["value"], valuePtr, c.writes);
          // The scalar rule appended one write with key 0, so back() exists and only needs its
          // key. For /config/sviMapping/100/secondaryVlan/101 with the value true, the write ends
          // up as sviSecondaryVlan, key 101, value 1.
          c.writes.back().key = *t.secondary;
        } else if (t.field) {
          addFieldWrites(*t.field, j["value"], valuePtr, c.writes);
        } else {
          c.writes = entryWrites(t.entry.kind, j["value"], valuePtr);
        }
      } else {
        // A key of a secondaryVlan map also has its field set, so secondary is what separates a
        // removable key from a plain field or a whole map.
        if (t.field && !t.secondary) {
          fail(ptr + "/path", inQuotes(j["path"].get<std::string>()) + " names a field; delete removes entries");
        }
        c.secondary = t.secondary;
      }
    } else if (op == "batch") {
      onlyKeys(j, ptr, {"op", "changes", "comment"});
      // Bounds the recursion. The outermost batch has depth 0, so exactly kMaxBatchDepth levels
      // are accepted: with a limit of 2, a batch within a batch passes and a third level is
      // refused.
      if (depth >= kMaxBatchDepth) fail(ptr, "batches nest deeper than " + std::to_string(kMaxBatchDepth));
      if (!j.contains("changes")) fail(ptr, "missing key \"changes\"");
      Json const& inner = j["changes"];
      if (!inner.is_array()) fail(ptr + "/changes", "must be an array, not " + kindOf(inner));
      c.op = Change::Op::batch;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        c.changes.push_back(change(inner[i], ptr + "/changes/" + std::to_string(i), depth + 1));
      }
    } else if (op == "show" || op == "verify") {
      onlyKeys(j, ptr, {"op", "comment"});
      // Inside a batch the roots have not seen the changes yet.
      if (depth > 0) fail(opPtr, inQuotes(op) + " cannot be inside a batch, whose changes are still pending");
      c.op = op == "show" ? Change::Op::show : Change::Op::verify;
    } else {
      fail(opPtr, "unknown op " + inQuotes(op) + " (expected set, delete, batch, show or verify)");
    }
    return c;
  }

  // Resolves a path token by token: the first two name the collection, the third the entry, the
  // fourth a field and the fifth a key of a map field. It does not check that the entry exists in
  // the configuration, so a change may address one that does not.
  Target target(Json const& path, std::string const& ptr) const {
    if (!path.is_string()) fail(ptr, "must be a string, not " + kindOf(path));
    std::string const text = path.get<std::string>();
    auto const tokens = splitPointer(text);
    if (!tokens) fail(ptr, inQuotes(text) + " is not a JSON pointer");
    // Faults in a path all point at the path string itself, so the text has to say which path the
    // bad key came from.
    std::string const context = "in " + inQuotes(text) + ": ";
    // fail never returns; the declared Target result only lets the callers write a return
    // statement.
    auto const nothing = [&]() -> Target {
      std::string reason = inQuotes(text) + " names nothing";
      if (!tokens->empty() && (*tokens)[0] == "pvlanLibState") {
        reason += ": the scenario has no pvlanLibState, so the private-VLAN state is derived";
      }
      fail(ptr, reason);
    };
    auto const& t = *tokens;
    EntryKind kind = EntryKind::vlanConfig;
    std::size_t const entryAt = 2;  // index of the entry's key
    // The size is tested first, so that t[1] is not read from a path with a single token.
    if (t.size() >= 2 && t[0] == "config" &&
        (t[1] == "vlanConfig" || t[1] == "switchIntfConfig" || t[1] == "sviMapping")) {
      kind = t[1] == "vlanConfig" ? EntryKind::vlanConfig
             : t[1] == "switchIntfConfig" ? EntryKind::switchIntfConfig
                                          : EntryKind::sviMapping;
    } else if (scenario_.explicitPvlanLibState && t.size() >= 2 && t[0] == "pvlanLibState" &&
               t[1] == "primaryVlan") {
      kind = EntryKind::primaryVlan;
    } else {
      return nothing();
    }
    if (t.size() == entryAt) fail(ptr, inQuotes(text) + " names a collection; a change names one of its entries");
    Target out;
    out.entry = entryRef(kind, t[entryAt], ptr, context);
    // Three tokens name the whole entry, as in /config/vlanConfig/100; the field stays null and
    // the value must then be an object of fields.
    if (t.size() == entryAt + 1) return out;
    out.field = fieldNamed(kind, t[entryAt + 1]);
    if (!out.field) return nothing();
    if (t.size() == entryAt + 2) return out;
    // Only a map field can be followed by a key, so a path that goes on below nativeVlan names
    // nothing, and neither does one with six tokens.
    bool const collection = out.field->value == ValueKind::boolMap || out.field->value == ValueKind::u32Map;
    if (!collection || t.size() > entryAt + 3) return nothing();
    out.secondary = vlanKey(t[entryAt + 2], ptr, context);
    return out;
  }

  // Shared by the load steps: the entry loaders append to it, and target reads
  // explicitPvlanLibState from it.
  Scenario scenario_;
};

}  // namespace

namespace {

// Reads past the limit by at most one chunk, never to the end of an endless
// source such as /dev/zero.
std::variant<std::string, LoadError> readAll(int fd, std::size_t maxBytes, char const* what, char const* raisedBy) {
  std::string text;
  std::vector<char> chunk(std::size_t{1} << 16);
  // The bound is inclusive, so that an input of exactly maxBytes goes round once more, reads zero
  // bytes and is returned. One byte more ends the loop and gives the size error.
  while (text.size() <= maxBytes) {
    ssize_t const got = ::read(fd, chunk.data(), chunk.size());
    // A signal interrupted the read before any data arrived; nothing is lost by trying again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LoadError{"", std::string(what) + std::strerror(errno)};
    if (got == 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return LoadError{"", "larger than the maximum input size of " + std::to_string(maxBytes) + " bytes (" +
                           raisedBy + " raises it)"};
}

}  // namespace

// An empty file name selects the built-in example, which passes through the same parser as a file.
// On failure a single line goes to err and the caller gets nullopt, so it need not report the
// error again.
std::optional<Scenario> loadScenario(std::string const& file, std::size_t maxBytes, std::ostream& err) {
  std::string source = "<example>";
  std::string text(exampleScenario());
  if (!file.empty()) {
    source = file == "-" ? "<stdin>" : file;  // badInputLine makes it printable
    auto read = readSource(file, maxBytes);
    if (auto const* e = std::get_if<LoadError>(&read)) {
      err << badInputLine(source, *e) << '\n';
      return std::nullopt;
    }
    text = std::move(std::get<std::string>(read));
  }
  auto loaded = parseScenario(text);
  if (auto const* e = std::get_if<LoadError>(&loaded)) {
    err << badInputLine(source, *e) << '\n';
    return std::nullopt;
  }
  return std::move(std::get<Scenario>(loaded));
}

// Returns the reason as text without a location, so that each caller can add its own. The length
// is tested first, which bounds the work of the later checks.
std::optional<std::string> intfNameProblem(std::string_view name, std::size_t maxLength) {
  if (name.size() > maxLength) {
    return "interface name is " + std::to_string(name.size()) + " bytes long; at most " + std::to_string(maxLength);
  }
  if (!Norv::parseIntfName(name)) return "interface name is empty";
  // A name is printed in tables and trace lines. A C1 control (U+0080 to
  // U+009F) is 0xc2 and 0x80 to 0x9f in UTF-8.
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative, and
    // the test against 0x20 would refuse every non-ASCII name.
    auto const c = static_cast<unsigned char>(name[i]);
    // The index is tested before the next byte is read. The bytes 0xc2 0x85 are refused as a
    // control, while 0xc2 0xa0, a no-break space, passes.
    bool const c1 = c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f;
    if (c < 0x20 || c == 0x7f || c1) return "interface name holds a control character";
  }
  if (!validUtf8(name)) return "interface name is not UTF-8 text";
  return std::nullopt;
}

std::string loadErrorText(std::string const& source, LoadError const& e) {
  return source + ": " + (e.pointer.empty() ? "" : e.pointer + ": ") + e.reason;
}

// The whole line is made printable at once, since the source name and the reason can both carry
// text from outside.
std::string badInputLine(std::string const& source, LoadError const& e) {
  return printableLine("intfvlan: error: " + loadErrorText(source, e));
}

std::variant<std::string, LoadError> readSource(std::string const& path, std::size_t maxBytes, char const* raisedBy) {
  if (path == "-") return readAll(STDIN_FILENO, maxBytes, "cannot read standard input: ", raisedBy);
  std::error_code ec;
  // Opening a directory for reading can succeed and fail only at the first read, so it is refused
  // here with a clear reason. If the path cannot be examined, the call returns false without
  // throwing, and open reports the cause.
  if (std::filesystem::is_directory(path, ec)) return LoadError{"", "cannot read: is a directory"};
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LoadError{"", std::string("cannot read: ") + std::strerror(errno)};
  // Read errors come back as a value, so the descriptor is closed on success and on failure alike
  // before the result is returned.
  auto text = readAll(fd, maxBytes, "cannot read: ", raisedBy);
  ::close(fd);
  return text;
}

std::variant<Scenario, LoadError> parseScenario(std::string_view text) {
  auto parsed = parseJson(text);
  if (auto const* error = std::get_if<LoadError>(&parsed)) return *error;
  // The document goes whatever happens, even when memory has run out.
  struct Dismantled {
    // Refers to the document inside parsed, which is declared earlier and so outlives the guard:
    // dismantle runs while the document still exists.
    Json& doc;
    ~Dismantled() { dismantle(doc); }
  } const guard{std::get<Json>(parsed)};
  try {
    // The Scenario holds copies of the strings and numbers it needs, so it stays valid after the
    // document is gone.
    return Loader().load(guard.doc);
  } catch (Fault const& f) {
    // Only Fault becomes a LoadError. Other exceptions, such as a failed allocation, pass on to
    // the caller, and the guard still runs.
    return LoadError{f.pointer, f.reason};
  }
}

}  // namespace intfvlan
