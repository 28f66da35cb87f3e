// tools/JsonPrinter.cpp - one JSON object per printed state, one per line.
#include <ostream>

#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/Words.h"

namespace intfvlan {

namespace {

// Writes a printed state as one JSON line. For each flavour present, printJson adds the tables
// built here, then the explanations built by notes, and last the conflicts. The caller passes the
// key for the VLAN sets, as it differs between the flavours.
Json tables(FlavourState const& f, char const* setsKey) {
  Json out = Json::object();
  // ordered_json keeps members in a vector, so adding a key can move the earlier ones; this
  // reference is filled before the next key is added.
  Json& routed = out["routedPortName"] = Json::object();
  for (auto const& [vlan, holder] : f.routedPortName) routed[std::to_string(vlan)] = holder;
  // A flavour without this table omits the key; an empty table is written as {}.
  if (f.internalVlanId) {
    Json& internal = out["internalVlanId"] = Json::object();
    for (auto const& [intf, vlan] : *f.internalVlanId) internal[intf] = vlan;
  }
  Json& sets = out[setsKey] = Json::object();
  for (auto const& [intf, vlans] : f.vlanSets) sets[intf] = vlans;
  return out;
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
  Json doc = Json::object();
  doc["step"] = state.step;
  if (state.teardown) doc["teardown"] = true;
  if (state.single) {
    doc["single"] = tables(*state.single, "internalVlanIdSet");
    doc["singleNotes"] = notes(*state.single);
  }
  if (state.set) {
    doc["set"] = tables(*state.set, "intfIdVlanIdSet");
    doc["setNotes"] = notes(*state.set);
  }
  Json& conflicts = doc["conflicts"] = Json::array();
  for (Conflict const& c : state.conflicts) {
    conflicts.push_back(Json{{"kind", kindName(c.kind)}, {"vlan", c.vlan}, {"text", c.text}});
  }
  // dump() without an indent escapes line breaks inside strings, so the state stays on one line.
  out << doc.dump() << '\n';
}

}  // namespace intfvlan
