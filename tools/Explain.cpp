// tools/Explain.cpp - the answers, one flavour at a time.
#include "tools/Explain.h"

#include <algorithm>
#include <ostream>

#include "platform/Norv.h"
#include "tools/Delta.h"
#include "tools/Words.h"

namespace intfvlan {

// Works in two passes: the first drops each entry whose VLAN is no longer granted or has another
// holder, the second dates every granted VLAN left without an entry at this change. If VLAN 100
// goes from Ethernet1 to Ethernet2 at change 2, its entry is erased and made again as Ethernet2
// since 2, while a VLAN whose holder stayed keeps its older number. Only the grants passed in are
// compared, so a loss and regain between two calls goes unnoticed.
void HolderHistory::follow(Map& since, Grants const& grants, std::size_t change) {
  for (auto it = since.begin(); it != since.end();) {
    auto const now = grants.find(it->first);
    // The loop header has no increment because erase() already returns the next entry, and the
    // erased iterator may not be advanced.
    it = now == grants.end() || now->second != it->second.holder ? since.erase(it) : std::next(it);
  }
  for (auto const& [vlan, holder] : grants) {
    // An entry that survived the first pass names the current holder, so its presence is enough.
    // With the passes swapped, a VLAN that changed hands would be skipped here and then erased,
    // leaving it no entry.
    if (!since.count(vlan)) since[vlan] = {holder, change};
  }
}

// A null pointer leaves that flavour's map untouched, which is different from passing empty
// grants: those would erase every entry.
void HolderHistory::observe(std::size_t change, Grants const* single, Grants const* set) {
  if (single) follow(single_, *single, change);
  if (set) follow(set_, *set, change);
}

namespace {

std::string vlanText(std::uint16_t v) { return "VLAN " + std::to_string(v); }

Json nullable(std::optional<std::string> const& s) { return s ? Json(*s) : Json(nullptr); }

// Holds references only, so it must not outlive the state and history it was built from. The
// inputs and conflicts are common to both flavours; f and since must belong to the same one.
struct Context {
  FlavourState const& f;
  Inputs const& inputs;
  std::vector<Conflict> const& conflicts;
  HolderHistory::Map const& since;
};

std::optional<std::string> holderOf(FlavourState const& f, std::uint16_t v) {
  auto const it = f.routedPortName.find(v);
  return it == f.routedPortName.end() ? std::nullopt : std::optional(it->second);
}

// Comes with its own leading space and is empty for a VLAN without history, so callers append it
// to a sentence unconditionally.
std::string sinceWords(Context const& c, std::uint16_t v) {
  auto const it = c.since.find(v);
  return it == c.since.end() ? std::string() : " since " + changeWords(it->second.change);
}

Json sinceJson(Context const& c, std::uint16_t v) {
  auto const it = c.since.find(v);
  return it == c.since.end() ? Json(nullptr) : Json(it->second.change);
}

// The root names the holder the table gave it when it was made; the
// history rules out a port that let the VLAN go and got it back later.
bool keptAtStart(Context const& c, std::uint16_t v) {
  // Both tests are needed: a port that held the VLAN at the start, lost it at change 3 and
  // regained it at 5 has an entry dated 5, so the answer is false.
  auto const it = c.since.find(v);
  return c.f.keptAtStart.count(v) && it != c.since.end() && it->second.change == 0;
}

void keptLine(Context const& c, std::uint16_t v, std::string const& who, Explanation& e) {
  if (keptAtStart(c, v)) e.lines.push_back(who + " held it before the restart, so it kept it.");
}

// Keeps the order of f.waiting. explainPort relies on this when it takes the element before a port
// as the one ahead of it in line.
std::vector<Waiting> waitingFor(FlavourState const& f, std::uint16_t v) {
  std::vector<Waiting> out;
  std::copy_if(f.waiting.begin(), f.waiting.end(), std::back_inserter(out), [v](Waiting const& w) { return w.vlan == v; });
  return out;
}

std::vector<std::string> carriers(FlavourState const& f, std::uint16_t v) {
  std::vector<std::string> out;
  for (auto const& [intf, vlans] : f.vlanSets) {
    // The binary search needs each interface's VLAN list in ascending order.
    if (std::binary_search(vlans.begin(), vlans.end(), v)) out.push_back(intf);
  }
  return out;
}

std::string join(std::vector<std::string> const& items) {
  std::string out;
  for (auto const& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// The conflicts that name any of `vlans`.
void addConflicts(Context const& c, std::vector<std::uint16_t> const& vlans, Explanation& e) {
  // The array is made even when nothing matches, so the record then holds an empty list and not a
  // missing key.
  Json& list = e.record["conflicts"] = Json::array();
  for (Conflict const& k : c.conflicts) {
    if (std::find(vlans.begin(), vlans.end(), k.vlan) == vlans.end()) continue;
    e.lines.push_back("Conflicting inputs: " + k.text + ".");
    list.push_back(conflictRecord(k));
  }
}

// Tells a missing set from an empty one: the record gets null for the first and an empty array for
// the second.
void setLine(Context const& c, std::string const& intf, Explanation& e) {
  auto const it = c.f.vlanSets.find(intf);
  if (it == c.f.vlanSets.end()) {
    e.lines.push_back(intf + " has no VLAN set.");
    e.record["vlans"] = nullptr;
  } else {
    e.lines.push_back(it->second.empty() ? "Its VLAN set is empty." : "Its VLAN set: " + vlanList(it->second) + ".");
    e.record["vlans"] = it->second;
  }
}

// A switch interface: its configuration, its wish and the grant.
Explanation explainPort(Context const& c, std::string const& intf, Norv::IntfKind kind) {
  Explanation e;
  e.record["intf"] = intf;
  std::optional<std::uint16_t> wanted;
  auto const wish = c.f.wants.find(intf);
  if (wish != c.f.wants.end()) wanted = wish->second;
  // The wish is the root's; the configuration only says where it comes from.
  auto const config = c.inputs.switchIntf.find(intf);
  bool const configured = config != c.inputs.switchIntf.end();
  std::string const facts =
      configured ? " (switchport mode " + modeName(config->second.mode) + ", native VLAN " +
                       std::to_string(config->second.nativeVlan) + ")"
                 : "";
  // The order of the cases matters. A wish settles the matter whatever the configuration says, and
  // internal interfaces are caught before the test for a missing configuration, which would
  // otherwise give them the wrong reason.
  if (wanted) {
    e.lines.push_back(intf + " is a routed port" + facts + ": it wants " + vlanText(*wanted) + ".");
  } else if (kind == Norv::IntfKind::internal) {
    e.lines.push_back(intf + " is an internal interface: internal interfaces take no part in the grants.");
  } else if (!configured) {
    e.lines.push_back(intf + " has no switchport configuration, so it wants no VLAN.");
  } else if (Bridging::SwitchportMode(config->second.mode) != Bridging::kRoutedPortMode) {
    e.lines.push_back(intf + " is not a routed port" + facts + ", so it wants no VLAN.");
  } else {
    // Reached when the configuration says routed but this state has no wish for the port, so the
    // line gives the fact without a reason.
    e.lines.push_back(intf + facts + " wants no VLAN.");
  }
  e.record["wants"] = wanted ? Json(*wanted) : Json(nullptr);
  // These defaults stand when the port wants nothing, and also when it wants a VLAN that nobody
  // holds, except that inLine is then still the length of the queue.
  Json holder = nullptr, since = nullptr, place = nullptr, inLine = 0;
  bool holds = false;
  if (wanted) {
    auto const held = holderOf(c.f, *wanted);
    auto const queue = waitingFor(c.f, *wanted);
    // Counts every waiting port, this one included if it waits; a holder is counted only if the
    // state also lists it as waiting.
    inLine = queue.size();
    if (held && *held == intf) {
      holds = true;
      since = sinceJson(c, *wanted);
      e.lines.push_back("It holds " + vlanText(*wanted) + sinceWords(c, *wanted) + ".");
      keptLine(c, *wanted, "It", e);
      if (!queue.empty()) {
        std::vector<std::string> names;
        for (auto const& w : queue) names.push_back(w.intf);
        e.lines.push_back("Waiting for it, in the order the VLAN would pass on: " + join(names) + ".");
      }
    } else if (held) {
      // Set only when another port is the holder. A port that holds its VLAN itself is recorded as
      // holds true with heldBy null, and heldSince then dates its own grant.
      holder = *held;
      since = sinceJson(c, *wanted);
      e.lines.push_back("It does not hold it: " + vlanText(*wanted) + " is held by " + *held + sinceWords(c, *wanted) + ".");
      keptLine(c, *wanted, *held, e);
      auto const me = std::find_if(queue.begin(), queue.end(), [&](Waiting const& w) { return w.intf == intf; });
      if (me != queue.end()) {
        place = me->place;
        std::string line = "It waits, place " + std::to_string(me->place) + " of " + std::to_string(queue.size());
        if (me->place == 1) {
          line += ": the VLAN passes to it when " + *held + " lets it go.";
        } else {
          // Stepping back one element is valid because a place above 1 means an earlier port in
          // the queue: for place 2 of 3 this names the port at place 1. It depends on the queue
          // being in order of place, starting at 1.
          line += ", behind " + (me - 1)->intf + ".";
        }
        e.lines.push_back(line);
      }
    }
  }
  e.record["holds"] = holds;
  e.record["heldBy"] = holder;
  e.record["heldSince"] = since;
  // Speaks of the holder of the wanted VLAN, whoever that is, so it can be true for a port that is
  // itself waiting.
  e.record["keptAtStart"] = wanted && holderOf(c.f, *wanted) && keptAtStart(c, *wanted);
  e.record["place"] = place;
  e.record["inLine"] = inLine;
  // The key is left out altogether for a flavour without this map; within the map, a missing entry
  // or a zero both become null.
  if (c.f.internalVlanId) {
    auto const internal = c.f.internalVlanId->find(intf);
    bool const has = internal != c.f.internalVlanId->end() && internal->second;
    e.record["internalVlanId"] = has ? Json(internal->second) : Json(nullptr);
  }
  setLine(c, intf, e);
  // Conflicts are matched by VLAN, not by interface name, so a port that wants nothing gets an
  // empty list.
  std::vector<std::uint16_t> named;
  if (wanted) named.push_back(*wanted);
  addConflicts(c, named, e);
  return e;
}

Json secondaryRecord(SecondaryRoute const& r) {
  return Json{{"primary", r.primary},
              {"type", r.type},
              {"mapping", r.defaultMapping ? "default" : r.listed ? "listed" : "notListed"},
              {"routed", whereName(r.where)},
              {"intf", r.intf.empty() ? Json(nullptr) : Json(r.intf)}};
}

// The private-VLAN lines about v: as a secondary, and as a primary.
void privateVlanLines(Context const& c, std::uint16_t v, Explanation& e, std::vector<std::uint16_t>& named) {
  Json& secondaryOf = e.record["secondaryOf"] = Json::array();
  Json& primaryOf = e.record["primaryOf"] = Json::array();
  for (SecondaryRoute const& r : c.f.secondaries) {
    if (r.vlan == v) {
      e.lines.push_back(vlanText(v) + " is a private-VLAN secondary of " + std::to_string(r.primary) + " (type " +
                        typeName(r.type) + "): " + routeText(r) + ", because " + routeWhy(r) + ".");
      secondaryOf.push_back(secondaryRecord(r));
      // Hands the primary back to the caller, so that conflicts naming the primary are reported
      // along with those naming v. A VLAN can match several rows and then gets a line for each.
      named.push_back(r.primary);
    }
    if (r.primary == v) primaryOf.push_back(r.vlan);
  }
  if (!primaryOf.empty()) {
    std::vector<std::uint16_t> secondaries = primaryOf.get<std::vector<std::uint16_t>>();
    std::string line = vlanText(v) + " is a private-VLAN primary of " + vlanWords(secondaries);
    // The first secondary routed at home supplies the reason given for the whole line.
    auto const home = std::find_if(c.f.secondaries.begin(), c.f.secondaries.end(), [v](SecondaryRoute const& r) {
      return r.primary == v && r.where == SecondaryRoute::Where::home;
    });
    if (home != c.f.secondaries.end()) line += ", but " + routeWhy(*home) + ": they stay on their own interfaces";
    e.lines.push_back(line + ".");
  }
}

Explanation explainVlan(Context const& c, std::uint16_t v) {
  Explanation e;
  e.record["vlan"] = v;
  auto const held = holderOf(c.f, v);
  auto const carriedBy = carriers(c.f, v);
  // Built to match the interface name, for example Vlan100 for VLAN 100, so it can be compared
  // with the carriers directly.
  std::string const own = "Vlan" + std::to_string(v);
  if (held) {
    e.lines.push_back(vlanText(v) + " is held by routed port " + *held + sinceWords(c, v) + ".");
    keptLine(c, v, *held, e);
  } else if (std::find(carriedBy.begin(), carriedBy.end(), own) != carriedBy.end()) {
    e.lines.push_back(vlanText(v) + " is on its VLAN interface " + own + ": no routed port holds it.");
  } else {
    e.lines.push_back("No routed port holds " + vlanText(v) + ".");
  }
  e.record["heldBy"] = nullable(held);
  e.record["heldSince"] = held ? sinceJson(c, v) : Json(nullptr);
  e.record["keptAtStart"] = held && keptAtStart(c, v);
  if (carriedBy.empty()) {
    e.lines.push_back("No interface's VLAN set holds it.");
  } else if (carriedBy.size() > 1 || (carriedBy.front() != own && (!held || carriedBy.front() != *held))) {
    // Skipped when the sole carrier is the VLAN's own interface or its holder: VLAN 100 held by
    // Ethernet1 and carried by Ethernet1 alone needs no second line.
    e.lines.push_back("It is in the VLAN set of " + join(carriedBy) + ".");
  }
  e.record["carriedBy"] = carriedBy;
  std::vector<std::string> wantedBy;
  if (held) wantedBy.push_back(*held + " (holds it)");
  // Runs parallel to wantedBy: the text list carries remarks such as "(next in line)", while this
  // one keeps bare names for the record and for the duplicate check below.
  Json order = Json::array();
  if (held) order.push_back(*held);
  for (Waiting const& w : waitingFor(c.f, v)) {
    wantedBy.push_back(w.intf + (w.place == 1 ? " (next in line)" : ""));
    order.push_back(w.intf);
  }
  // A port may want a VLAN nobody holds only inside a burst; the wishes say so.
  for (auto const& [intf, vlan] : c.f.wants) {
    // The holder and the waiting ports have wishes too, so without the lookup they would be listed
    // twice.
    if (vlan == v && std::find(order.begin(), order.end(), Json(intf)) == order.end()) {
      wantedBy.push_back(intf);
      order.push_back(intf);
    }
  }
  e.lines.push_back(wantedBy.empty() ? "No routed port wants it."
                                     : "Ports that want it, in order: " + join(wantedBy) + ".");
  e.record["wantedBy"] = std::move(order);
  std::vector<std::uint16_t> named{v};
  // Must come before addConflicts, because it adds the primaries of v to named.
  privateVlanLines(c, v, e, named);
  addConflicts(c, named, e);
  return e;
}

// A VLAN interface: what its set holds, and where its own VLAN is.
Explanation explainVlanInterface(Context const& c, std::string const& intf, std::uint32_t number) {
  Explanation e;
  e.record["intf"] = intf;
  // The range is tested on the 32-bit number, before the narrowing below: 65546 would otherwise
  // turn into VLAN 10. The early return still fills in vlans and conflicts.
  if (number < 1 || number > 4094) {
    e.lines.push_back(intf + " is named after no VLAN in 1..4094.");
    setLine(c, intf, e);
    e.record["conflicts"] = Json::array();
    return e;
  }
  auto const v = static_cast<std::uint16_t>(number);
  e.lines.push_back(intf + " is the VLAN interface of " + vlanText(v) + ".");
  setLine(c, intf, e);
  auto const set = c.f.vlanSets.find(intf);
  bool const hasOwn = set != c.f.vlanSets.end() && std::binary_search(set->second.begin(), set->second.end(), v);
  // A routed port is mentioned only when the interface lacks its own VLAN, as the explanation of
  // where it went.
  if (!hasOwn) {
    if (auto const held = holderOf(c.f, v)) {
      e.lines.push_back("Its own VLAN is held by routed port " + *held + sinceWords(c, v) + ".");
      keptLine(c, v, *held, e);
    }
  }
  std::vector<std::uint16_t> named{v};
  for (SecondaryRoute const& r : c.f.secondaries) {
    if (r.vlan == v) {
      e.lines.push_back("Its own VLAN is a secondary of " + std::to_string(r.primary) + ": " + routeText(r) + ", because " +
                        routeWhy(r) + ".");
      named.push_back(r.primary);
    } else if (r.primary == v && r.where == SecondaryRoute::Where::primaryInterface && r.intf == intf) {
      // The interface name is compared as well, so a secondary folded into some other interface
      // falls through to the next case, which says where it is.
      e.lines.push_back(vlanText(r.vlan) + " is folded here: " + routeWhy(r) + ".");
    } else if (r.primary == v) {
      e.lines.push_back(vlanText(r.vlan) + ", a secondary of it, is " + routeShort(r) + ": " + routeWhy(r) + ".");
    }
  }
  addConflicts(c, named, e);
  return e;
}

// A VLAN in the query wins over an interface, and one of the two must be set, since the interface
// is dereferenced without a test. A name that does not parse is not refused here: it goes to
// explainPort with kind none and is judged by its wish and configuration.
Explanation explainOne(Context const& c, ExplainQuery const& q) {
  if (q.vlan) return explainVlan(c, *q.vlan);
  auto const parsed = Norv::parseIntfName(*q.intf);
  if (parsed && parsed->kind == Norv::IntfKind::vlan) return explainVlanInterface(c, *q.intf, parsed->vlanNumber);
  return explainPort(c, *q.intf, parsed ? parsed->kind : Norv::IntfKind::none);
}

// Builds a fresh record from flavour and change, then copies the answer's fields over it, so an
// answer must not use those two names itself. The lines are added last, and the text and JSON
// forms thus carry the same sentences.
Explanation finish(Explanation e, char const* flavour, std::size_t change) {
  Json record{{"flavour", flavour}, {"change", change}};
  for (auto const& [k, v] : e.record.items()) record[k] = v;
  record["lines"] = e.lines;
  e.record = std::move(record);
  return e;
}

}  // namespace

// Each state is paired with the history of its own flavour; crossing them would date grants by the
// other flavour's changes. A flavour absent from the state stays empty in the result.
Explanations explain(PrintedState const& at, HolderHistory const& history, ExplainQuery const& query) {
  Explanations out;
  out.change = at.change;
  if (at.single) {
    out.single = finish(explainOne({*at.single, at.inputs, at.conflicts, history.single()}, query), "single", at.change);
  }
  if (at.set) {
    out.set = finish(explainOne({*at.set, at.inputs, at.conflicts, history.set()}, query), "set", at.change);
  }
  return out;
}

// Needs the same query that produced the answers, as the heading is taken from it. A flavour that
// was not run is passed on as nullopt, not as an empty list.
void printExplainText(Explanations const& e, ExplainQuery const& query, std::size_t changes, std::ostream& out) {
  std::string const subject = query.vlan ? vlanText(*query.vlan) : *query.intf;
  out << "== " << subject << " after change " << e.change << " of " << changes << " ==\n";
  std::optional<std::vector<std::string>> single, set;
  if (e.single) single = e.single->lines;
  if (e.set) set = e.set->lines;
  printPerFlavour(single, set, "", out);
}

// dump() without an indent writes no line breaks, which keeps each record on one line.
void printExplainJson(Explanations const& e, std::ostream& out) {
  if (e.single) out << e.single->record.dump() << '\n';
  if (e.set) out << e.set->record.dump() << '\n';
}

}  // namespace intfvlan
