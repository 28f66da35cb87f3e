// tools/JsonPrinter.cpp - one JSON object per printed state, one per line.
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/Words.h"

namespace intfvlan {

namespace {

// An ordered JSON object finds each new key by a linear search, so the
// tables, one key per interface, are written key by key instead: their
// maps give each key once and in order already.
template <class Map, class KeyText>
void writeObject(std::ostream& out, Map const& map, KeyText keyText) {
  out << '{';
  bool first = true;
  for (auto const& [key, value] : map) {
    if (!first) out << ',';
    first = false;
    out << Json(keyText(key)).dump() << ':' << Json(value).dump();
  }
  out << '}';
}

void writeTables(std::ostream& out, FlavourState const& f, char const* setsKey) {
  auto const asIs = [](std::string const& intf) -> std::string const& { return intf; };
  out << R"({"routedPortName":)";
  writeObject(out, f.routedPortName, [](std::uint16_t vlan) { return std::to_string(vlan); });
  if (f.internalVlanId) {
    out << R"(,"internalVlanId":)";
    writeObject(out, *f.internalVlanId, asIs);
  }
  out << ',' << Json(setsKey).dump() << ':';
  writeObject(out, f.vlanSets, asIs);
  out << '}';
}

Json notes(FlavourState const& f) {
  Json out = Json::object();
  Json& waiting = out["waiting"] = Json::array();
  for (Waiting const& w : f.waiting) waiting.push_back(Json{{"intf", w.intf}, {"vlan", w.vlan}, {"heldBy", w.holder}});
  Json& secondaries = out["secondaries"] = Json::array();
  for (SecondaryRoute const& r : f.secondaries) {
    Json s{{"vlan", r.vlan}, {"primary", r.primary}, {"routed", whereName(r.where)}};
    if (!r.intf.empty()) s["intf"] = r.intf;
    secondaries.push_back(std::move(s));
  }
  return out;
}

}  // namespace

void printJson(PrintedState const& state, std::ostream& out) {
  // Built whole before the first byte goes out, so that a name the JSON
  // writer refuses leaves no half line behind.
  std::ostringstream line;
  line << R"({"step":)" << state.step;
  if (state.teardown) line << R"(,"teardown":true)";
  if (state.single) {
    line << R"(,"single":)";
    writeTables(line, *state.single, "internalVlanIdSet");
    line << R"(,"singleNotes":)" << notes(*state.single).dump();
  }
  if (state.set) {
    line << R"(,"set":)";
    writeTables(line, *state.set, "intfIdVlanIdSet");
    line << R"(,"setNotes":)" << notes(*state.set).dump();
  }
  Json conflicts = Json::array();
  for (Conflict const& c : state.conflicts) {
    conflicts.push_back(Json{{"kind", kindName(c.kind)}, {"vlan", c.vlan}, {"text", c.text}});
  }
  line << R"(,"conflicts":)" << conflicts.dump() << "}\n";
  out << line.str();
}

}  // namespace intfvlan
