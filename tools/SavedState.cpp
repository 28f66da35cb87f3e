// tools/SavedState.cpp - reading, checking and writing saved tables.
#include "tools/SavedState.h"

#include <ostream>
#include <set>

#include "core/SviVlanSetT.h"
#include "platform/Norv.h"
#include "tools/JsonDocument.h"

namespace intfvlan {

namespace {

// Carries the first fault out of the nested checks to parseSavedState, which catches it.
// savedTableProblem returns its LoadError instead, so that hosts can call it without handling this
// type.
struct Fault {
  LoadError error;
};

// Never returns, so a caller may use a value right after the check that guards it. The pointer is
// empty when the fault concerns the whole document.
[[noreturn]] void fail(std::string pointer, std::string reason) { throw Fault{{std::move(pointer), std::move(reason)}}; }

// The range is tested on the 64-bit value, before the narrowing cast: 65537 cast first would
// become 1 and pass as a VLAN.
std::uint16_t vlanNumber(Json const& value, std::string const& pointer) {
  if (!value.is_number_integer()) fail(pointer, "a VLAN must be an integer from 1 to 4094");
  auto const n = value.get<std::int64_t>();
  if (n < 1 || n > 4094) fail(pointer, "VLAN " + std::to_string(n) + " is outside 1..4094");
  return static_cast<std::uint16_t>(n);
}

// At most four digits and no leading zero mean that std::stoi cannot overflow and yields at least
// 1, so only the upper bound is left to test: "0" and "07" fail here, "4095" fails below. One
// spelling per VLAN also keeps two different keys from landing on the same map entry.
std::uint16_t vlanKey(std::string const& key, std::string const& pointer) {
  if (key.empty() || key.size() > 4 || key.find_first_not_of("0123456789") != std::string::npos || key[0] == '0') {
    fail(pointer, "a VLAN key must be a decimal number from 1 to 4094");
  }
  int const n = std::stoi(key);
  if (n > 4094) fail(pointer, "VLAN " + key + " is outside 1..4094");
  return static_cast<std::uint16_t>(n);
}

std::string intfName(std::string const& name, std::string const& pointer) {
  if (auto const problem = intfNameProblem(name)) fail(pointer, *problem);
  return name;
}

// Returns a reference into the object, not a copy, so callers can iterate over its items() while
// the document lives. A missing table is refused rather than read as empty.
Json const& member(Json const& object, char const* key, std::string const& pointer) {
  auto const it = object.find(key);
  if (it == object.end()) fail(pointer, std::string("missing \"") + key + "\"");
  if (!it->is_object()) fail(pointer + "/" + key, "must be an object");
  return *it;
}

// Refuses unknown keys first, then copies each table with its keys and values checked one by one,
// and tests only the finished result for contradictions between tables. The flag decides both the
// name of the set table and whether internalVlanId is required or refused.
SavedTable table(Json const& doc, std::string const& pointer, bool single) {
  if (!doc.is_object()) fail(pointer, "must be an object");
  char const* const setsKey = single ? "internalVlanIdSet" : "intfIdVlanIdSet";
  for (auto const& [key, value] : doc.items()) {
    if (key != "routedPortName" && key != setsKey && !(single && key == "internalVlanId")) {
      fail(pointer + pointerToken(key), "unknown key");
    }
  }
  SavedTable out;
  std::string const routed = pointer + "/routedPortName";
  for (auto const& [key, value] : member(doc, "routedPortName", pointer).items()) {
    std::string const at = routed + pointerToken(key);
    std::uint16_t const v = vlanKey(key, at);
    if (!value.is_string()) fail(at, "a holder must be an interface name");
    out.routedPortName[v] = intfName(value.get<std::string>(), at);
  }
  if (single) {
    // Engaged even when the JSON object is empty, since savedTableProblem takes the presence of
    // this map as the sign of the single flavour.
    auto& internal = out.internalVlanId.emplace();
    std::string const base = pointer + "/internalVlanId";
    for (auto const& [key, value] : member(doc, "internalVlanId", pointer).items()) {
      std::string const at = base + pointerToken(key);
      internal[intfName(key, at)] = vlanNumber(value, at);
    }
  }
  std::string const sets = pointer + "/" + setsKey;
  for (auto const& [key, value] : member(doc, setsKey, pointer).items()) {
    std::string const at = sets + pointerToken(key);
    std::string const name = intfName(key, at);
    if (Norv::VlanIntfId::isVlanIntfId(Norv::IntfId(Zel::String8(name)))) {
      auto const n = Norv::VlanIntfId::vlanId(Norv::IntfId(Zel::String8(name)));
      if (n < 1 || n > 4094) fail(at, "a VLAN interface must name a VLAN from 1 to 4094");
    }
    if (!value.is_array()) fail(at, "a VLAN set must be an array of VLANs");
    // Creates the entry before any VLAN is read, so an interface with an empty array is kept and
    // its set is restored as empty.
    auto& vlans = out.vlanSets[name];
    std::set<std::uint16_t> seen;
    for (std::size_t i = 0; i < value.size(); ++i) {
      std::uint16_t const v = vlanNumber(value[i], at + "/" + std::to_string(i));
      // Repeats are dropped and the first occurrence keeps its place: [20, 10, 20] becomes [20,
      // 10].
      if (seen.insert(v).second) vlans.push_back(v);
    }
  }
  if (auto problem = savedTableProblem(out, pointer)) throw Fault{std::move(*problem)};
  return out;
}

}  // namespace

// The checks build on each other: first no port holds two VLANs, then internalVlanId mirrors
// routedPortName, and last the port sets agree with the grants. Only the first contradiction is
// returned.
std::optional<LoadError> savedTableProblem(SavedTable const& saved, std::string const& where) {
  std::map<std::string, std::uint16_t> held;  // port -> the VLAN routedPortName gives it
  for (auto const& [v, port] : saved.routedPortName) {
    // emplace leaves an existing entry alone, so on a repeat the iterator still gives the earlier
    // VLAN. When one port holds VLANs 100 and 200, the fault points at 200 and names both.
    auto const [it, fresh] = held.emplace(port, v);
    if (!fresh) {
      return LoadError{where + "/routedPortName/" + std::to_string(v),
                       quotedFragment(port) + " is named for VLAN " + std::to_string(it->second) + " and VLAN " +
                           std::to_string(v)};
    }
  }
  if (saved.internalVlanId) {
    for (auto const& [port, v] : *saved.internalVlanId) {
      auto const holder = saved.routedPortName.find(v);
      if (holder == saved.routedPortName.end() || holder->second != port) {
        return LoadError{where + "/internalVlanId" + pointerToken(port),
                         "VLAN " + std::to_string(v) + " is named for " + quotedFragment(port) +
                             (holder == saved.routedPortName.end() ? std::string(", but routedPortName names no holder")
                                                                   : " and for " + quotedFragment(holder->second))};
      }
    }
    // By now every internalVlanId entry matches a grant and no port holds two, so equal sizes mean
    // equal contents. With three grants and two entries, the loop finds the port that was left
    // out.
    if (saved.internalVlanId->size() != saved.routedPortName.size()) {
      for (auto const& [v, port] : saved.routedPortName) {
        if (!saved.internalVlanId->count(port)) {
          return LoadError{where + "/routedPortName/" + std::to_string(v),
                           quotedFragment(port) + " holds VLAN " + std::to_string(v) + " but has no internalVlanId"};
        }
      }
    }
  }
  for (auto const& [intf, vlans] : saved.vlanSets) {
    // VLAN interfaces are exempt: their sets may hold a VLAN that is granted to a port.
    if (Norv::VlanIntfId::isVlanIntfId(Norv::IntfId(Zel::String8(intf)))) continue;
    for (std::uint16_t const v : vlans) {
      auto const holder = saved.routedPortName.find(v);
      if (holder != saved.routedPortName.end() && holder->second != intf) {
        return LoadError{where + (saved.internalVlanId ? "/internalVlanIdSet" : "/intfIdVlanIdSet") + pointerToken(intf),
                         "VLAN " + std::to_string(v) + " is granted to " + quotedFragment(holder->second) +
                             " and also in the set of " + quotedFragment(intf)};
      }
    }
  }
  return std::nullopt;
}

std::variant<SavedState, LoadError> parseSavedState(std::string_view text) {
  auto parsed = parseJson(text);
  if (auto const* error = std::get_if<LoadError>(&parsed)) {
    // Most likely the whole output of a run, one state per line.
    std::size_t const end = text.find_last_not_of(" \t\r\n");
    // Two objects on adjacent lines explain the parse error better than the parser's own message
    // does. Trailing blanks are cut first, so a single broken line that ends in a newline still
    // gets the parser's error.
    if (end != std::string_view::npos && text.substr(0, end).find("}\n{") != std::string_view::npos) {
      return LoadError{"", "holds more than one line; give one line of `run --format json` output (tail -n 1)"};
    }
    return *error;
  }
  Json& doc = std::get<Json>(parsed);
  try {
    if (!doc.is_object()) fail("", "not a line of `run --format json` output: expected an object");
    for (auto const& [key, value] : doc.items()) {
      // The step, teardown, notes and conflicts keys are accepted so that a printed line can be
      // used as it stands, but nothing below reads their values.
      if (key != "step" && key != "teardown" && key != "single" && key != "singleNotes" && key != "set" &&
          key != "setNotes" && key != "conflicts") {
        fail(pointerToken(key), "unknown key: not a line of `run --format json` output");
      }
    }
    SavedState out;
    if (auto const it = doc.find("single"); it != doc.end()) out.single = table(*it, "/single", true);
    if (auto const it = doc.find("set"); it != doc.end()) out.set = table(*it, "/set", false);
    // One flavour is enough; the other then stays nullopt, which is different from a flavour with
    // empty tables.
    if (!out.single && !out.set) fail("", "not a line of `run --format json` output: no \"single\" or \"set\" tables");
    dismantle(doc);
    return out;
  } catch (Fault const& f) {
    dismantle(doc);
    return f.error;
  }
}

std::optional<SavedState> loadSavedState(std::string const& path, std::size_t maxBytes, std::ostream& err) {
  std::string const source = path == "-" ? "<stdin>" : path;
  auto read = readSource(path, maxBytes);
  if (auto const* e = std::get_if<LoadError>(&read)) {
    err << badInputLine(source, *e) << '\n';
    return std::nullopt;
  }
  auto parsed = parseSavedState(std::get<std::string>(read));
  if (auto const* e = std::get_if<LoadError>(&parsed)) {
    err << badInputLine(source, *e) << '\n';
    return std::nullopt;
  }
  return std::get<SavedState>(std::move(parsed));
}

namespace {

template <class Table>
void fillSets(Table const& table, SavedTable const& saved) {
  // Interfaces without an entry in vlanSets are not touched, which is why the target has to be a
  // fresh table.
  for (auto const& [intf, vlans] : saved.vlanSets) {
    std::vector<Bridging::VlanId> ids;
    ids.reserve(vlans.size());
    for (std::uint16_t const v : vlans) ids.emplace_back(v);
    IntfVlanIdCore::vlanSetRestore(table, Norv::IntfId(Zel::String8(intf)), ids);
  }
}

}  // namespace

void fill(IntfVlanId::Table& table, SavedTable const& saved) {
  fillSets(table, saved);
  for (auto const& [v, port] : saved.routedPortName) {
    table.routedPortNameIs(Bridging::VlanId(v), Norv::IntfId(Zel::String8(port)));
    // The grant is written in both directions from routedPortName alone. saved.internalVlanId is
    // not read, because savedTableProblem has established that it mirrors these pairs; a host that
    // fills the struct itself must run that check first.
    table.internalVlanIdIs(Norv::IntfId(Zel::String8(port)), Bridging::VlanId(v));
  }
}

// Only the sets are written for this flavour; its routedPortName serves the consistency check and
// is not stored here.
void fill(IntfVlanIdSet::Table const& table, SavedTable const& saved) { fillSets(table, saved); }

}  // namespace intfvlan
