// tools/Delta.cpp - comparing two states of a flavour, entry by entry.
#include "tools/Delta.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <tuple>

#include "platform/Norv.h"
#include "tools/Words.h"

namespace intfvlan {

namespace {

// Why a port gave up a VLAN, in two forms: `code` becomes the "reason" key of the JSON record,
// `words` ends the sentence of the text form. `code` points at string literals and owns nothing.
struct LetGo {
  char const* code;
  std::string words;
};

// Why `port` no longer wants `vlan`, from the inputs after the change.
LetGo whyLetGo(std::string const& port, std::uint16_t vlan, Inputs const& inputs) {
  // The tests run from the broadest cause to the narrowest and the first match wins: a port that
  // left routed mode and changed its native VLAN in the same change is reported as leftRoutedMode.
  // The lookup has to come first, since the later tests read the entry it found.
  auto const it = inputs.switchIntf.find(port);
  if (it == inputs.switchIntf.end()) return {"deleted", port + " was deleted"};
  if (Bridging::SwitchportMode(it->second.mode) != Bridging::kRoutedPortMode) {
    return {"leftRoutedMode", port + " left routed mode (now mode " + modeName(it->second.mode) + ")"};
  }
  if (it->second.nativeVlan != vlan) {
    return {"changedNativeVlan", port + " changed its native VLAN to " + std::to_string(it->second.nativeVlan)};
  }
  // Reached when the port is still routed and still has `vlan` as its native VLAN, so its own
  // configuration does not account for the loss.
  return {"other", port + " let it go"};
}

// Builds the final record from a caller's keys by adding the sentence under "text", so the text
// and JSON forms carry the same words. Callers must supply "kind". `text` is copied into the
// record first and only then moved into the event; the other way round the record would hold a
// moved-from string.
DeltaEvent event(std::string text, Json record) {
  Json full{{"kind", record["kind"]}, {"text", text}};
  for (auto const& [k, v] : record.items()) {
    if (k != "kind") full[k] = v;
  }
  return {std::move(text), std::move(full)};
}

// An empty name means "no interface" in these states; the JSON says so with null rather than "".
Json nameOrNull(std::string const& s) { return s.empty() ? Json(nullptr) : Json(s); }

// Turns each change of holder into one event. An empty `from` means that no routed port held the
// VLAN before, an empty `to` that none holds it after, which gives the three cases: granted,
// handed over, released. The reason is looked up for the old holder, because its letting go is
// what freed the VLAN.
void grantEvents(FlavourState const& before, FlavourState const& after, Inputs const& inputs,
                 std::vector<DeltaEvent>& out) {
  for (auto const& [v, from, to] : holderChanges(before, after)) {
    std::string const vlan = "VLAN " + std::to_string(v);
    if (from.empty()) {
      out.push_back(event(vlan + " granted to " + to, {{"kind", "granted"}, {"vlan", v}, {"to", to}}));
    } else if (!to.empty()) {
      // Example: VLAN 100 goes from Ethernet1 to Ethernet2 and Ethernet1 now has native VLAN 200,
      // so the text ends "Ethernet1 changed its native VLAN to 200" and the reason is
      // changedNativeVlan.
      auto const why = whyLetGo(from, v, inputs);
      out.push_back(event(vlan + " handed over from " + from + " to " + to + ": " + why.words,
                          {{"kind", "handedOver"}, {"vlan", v}, {"from", from}, {"to", to}, {"reason", why.code}}));
    } else {
      auto const why = whyLetGo(from, v, inputs);
      // Where it went: its VLAN interface, or (a secondary) where its SVI child routes it.
      std::string const home = "Vlan" + std::to_string(v);
      // Finds who carries the VLAN now. The first interface whose set has it is kept, but the
      // VLAN's own interface replaces it if it turns up later, so the answer does not depend on
      // which of the two is visited first. The binary search relies on the VLAN sets being sorted.
      std::string now;
      for (auto const& [intf, set] : after.vlanSets) {
        if (std::binary_search(set.begin(), set.end(), v) && (now.empty() || intf == home)) now = intf;
      }
      // Three outcomes: back on its own interface, carried by nobody, or carried by another
      // interface. With VLAN 30, `now` is "Vlan30", empty, or for instance "Vlan10"; the empty one
      // becomes null under "intf".
      std::string const where = now == home ? " went back to its VLAN interface " + home
                                : now.empty() ? " was released by " + from + "; no interface carries it now"
                                              : " was released by " + from + " and is now carried by " + now;
      out.push_back(event(vlan + where + ": " + why.words, {{"kind", "released"},
                                                            {"vlan", v},
                                                            {"from", from},
                                                            {"intf", nameOrNull(now)},
                                                            {"reason", why.code}}));
    }
  }
}

// Compares the waiting lines by (VLAN, port). The first pass reports ports that joined a line or
// whose holder or place changed, the second those that left a line. It runs after grantEvents,
// which already tells of a port that left the line by getting the VLAN.
void waitingEvents(FlavourState const& before, FlavourState const& after, Inputs const& inputs,
                   std::vector<DeltaEvent>& out) {
  using Key = std::pair<std::uint16_t, std::string>;
  // The maps point into the waiting lists of `before` and `after`, which must stay unchanged while
  // the maps are in use.
  std::map<Key, Waiting const*> was, now;
  // Length of each VLAN's line after the change, counted in full before any event is written,
  // because "place 1 of 3" needs the total.
  std::map<std::uint16_t, std::size_t> inLine;
  for (Waiting const& w : before.waiting) was[{w.vlan, w.intf}] = &w;
  for (Waiting const& w : after.waiting) {
    now[{w.vlan, w.intf}] = &w;
    ++inLine[w.vlan];
  }
  for (Waiting const& w : after.waiting) {
    auto const old = was.find({w.vlan, w.intf});
    // Only the holder and the place count. A line that merely grows behind a port, from place 1 of
    // 2 to place 1 of 3, gives that port no event.
    if (old != was.end() && old->second->holder == w.holder && old->second->place == w.place) continue;
    std::string const vlan = "VLAN " + std::to_string(w.vlan);
    std::string const place = "place " + std::to_string(w.place) + " of " + std::to_string(inLine[w.vlan]);
    std::string text;
    if (old == was.end()) {
      text = w.intf + " now waits for " + vlan + ", held by " + w.holder + " (" + place + ")";
    } else if (old->second->holder != w.holder) {
      text = w.intf + " still waits for " + vlan + ", now held by " + w.holder + " (" + place + ")";
    } else {
      text = w.intf + " moved up in line for " + vlan + " (" + place + ")";
    }
    out.push_back(event(text, {{"kind", "waits"},
                               {"intf", w.intf},
                               {"vlan", w.vlan},
                               {"heldBy", w.holder},
                               {"place", w.place},
                               {"inLine", inLine[w.vlan]}}));
  }
  // Ports that left a line are found only in the old list. Each either became the holder, which is
  // skipped here, or stopped asking, which is explained from the inputs after the change.
  for (Waiting const& w : before.waiting) {
    if (now.count({w.vlan, w.intf})) continue;
    auto const held = after.routedPortName.find(w.vlan);
    if (held != after.routedPortName.end() && held->second == w.intf) continue;  // a hand-over says it
    auto const why = whyLetGo(w.intf, w.vlan, inputs);
    out.push_back(event(w.intf + " no longer waits for VLAN " + std::to_string(w.vlan) + ": " + why.words,
                        {{"kind", "stopsWaiting"}, {"intf", w.intf}, {"vlan", w.vlan}, {"reason", why.code}}));
  }
}

Json routeRecord(SecondaryRoute const& r) {
  Json j{{"routed", whereName(r.where)}};
  j["intf"] = nameOrNull(r.intf);
  return j;
}

// Compares secondary routes by (VLAN, primary), not by VLAN alone, since one secondary can be
// listed under several primaries. Moving VLAN 30 from primary 10 to primary 20 therefore gives two
// events: no longer a secondary of 10, and new as a secondary of 20.
void secondaryEvents(FlavourState const& before, FlavourState const& after, std::vector<DeltaEvent>& out) {
  using Key = std::pair<std::uint16_t, std::uint16_t>;
  std::map<Key, SecondaryRoute const*> was, now;
  for (SecondaryRoute const& r : before.secondaries) was[{r.vlan, r.primary}] = &r;
  for (SecondaryRoute const& r : after.secondaries) now[{r.vlan, r.primary}] = &r;
  // The union of both sides' keys, in order of VLAN and then primary, so each pair is visited once
  // and the events come out in a stable order.
  std::set<Key> keys;
  for (auto const& [k, r] : was) keys.insert(k);
  for (auto const& [k, r] : now) keys.insert(k);
  for (Key const& k : keys) {
    auto const b = was.find(k);
    auto const a = now.find(k);
    std::string const head = "VLAN " + std::to_string(k.first) + ", secondary of " + std::to_string(k.second);
    Json record{{"kind", "secondary"}, {"vlan", k.first}, {"primary", k.second}};
    // A key missing from `now` must have come from `was`, which is why `b` can be dereferenced
    // here without a test.
    if (a == now.end()) {
      record["before"] = routeRecord(*b->second);
      record["after"] = nullptr;
      out.push_back(event("VLAN " + std::to_string(k.first) + " is no longer a secondary of " +
                              std::to_string(k.second) + " (was " + routeShort(*b->second) + ")",
                          std::move(record)));
      continue;
    }
    SecondaryRoute const& r = *a->second;
    // A route counts as changed only when its place or its interface differs; a pair that is new
    // has no old route to compare and always passes.
    if (b != was.end() && b->second->where == r.where && b->second->intf == r.intf) continue;
    record["before"] = b == was.end() ? Json(nullptr) : routeRecord(*b->second);
    record["after"] = routeRecord(r);
    std::string text = b == was.end() ? head + ", new: " + routeShort(r) : head + ": now " + routeShort(r);
    // The old route goes in before the reason is appended, so that the reason, which explains the
    // new route, closes the sentence.
    if (b != was.end()) text += " (was " + routeShort(*b->second) + ")";
    out.push_back(event(text + ": " + routeWhy(r), std::move(record)));
  }
}

// A VLAN interface that gains its own VLAN puzzles a reader when the VLAN
// was just deleted: the table knows no VLAN configuration, and a VLAN
// interface carries its own VLAN whenever no routed port holds it and no
// primary folds it onto its own interface.
std::string ownVlanNote(std::string const& intf, std::vector<std::uint16_t> const& gained,
                        std::vector<std::uint16_t> const& lost) {
  // Names that are not VLAN interfaces, or do not parse at all, get no note. The result starts
  // with a space and is appended to the sentence as it is.
  auto const parsed = Norv::parseIntfName(intf);
  if (!parsed || parsed->kind != Norv::IntfKind::vlan) return "";
  auto const own = static_cast<std::uint16_t>(parsed->vlanNumber);
  std::string const vlan = "VLAN " + std::to_string(own);
  // At most one of the two notes can apply, since a VLAN is never both gained and lost. For
  // Vlan30, gaining 30 gives the first note, losing 30 the second, and gaining only 31 gives none.
  if (std::find(gained.begin(), gained.end(), own) != gained.end()) {
    return " (" + vlan + " is its own: it carries it while no routed port holds it and no primary folds it elsewhere)";
  }
  if (std::find(lost.begin(), lost.end(), own) != lost.end()) {
    return " (" + vlan + " is its own: now a routed port holds it or its primary's interface carries it)";
  }
  return "";
}

// Reports, per interface, the VLANs its set gained and lost. An interface absent from one side
// counts as having an empty set, so one that appears or disappears with no VLANs gives no event.
void setEvents(FlavourState const& before, FlavourState const& after, std::vector<DeltaEvent>& out) {
  std::set<std::string, IntfOrder> intfs;
  for (auto const& [i, s] : before.vlanSets) intfs.insert(i);
  for (auto const& [i, s] : after.vlanSets) intfs.insert(i);
  // A named object rather than a temporary: both arms of the conditionals below are then lvalues
  // of one type, and `was` and `now` refer to the sets without copying them.
  static std::vector<std::uint16_t> const none;
  for (auto const& intf : intfs) {
    auto const b = before.vlanSets.find(intf);
    auto const a = after.vlanSets.find(intf);
    auto const& was = b == before.vlanSets.end() ? none : b->second;
    auto const& now = a == after.vlanSets.end() ? none : a->second;
    std::vector<std::uint16_t> gained, lost;
    // set_difference needs both ranges sorted. Example: from {10, 20} to {20, 30}, `gained` is
    // {30} and `lost` is {10}.
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(gained));
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(lost));
    if (gained.empty() && lost.empty()) continue;
    std::string text = intf;
    if (!gained.empty()) text += " gained " + vlanWords(gained);
    if (!lost.empty()) text += std::string(gained.empty() ? "" : " and") + " lost " + vlanWords(lost);
    text += ownVlanNote(intf, gained, lost);
    out.push_back(event(text, {{"kind", "vlans"}, {"intf", intf}, {"gained", gained}, {"lost", lost}}));
  }
}

// The names are those of the configuration file. Two fields share "secondaryVlan", since each is a
// map of that name under a different entry; the path printed before them tells them apart. There
// is no default case, so a compiler that warns about unhandled enumerators will point here when
// Field grows.
char const* fieldName(Field f) {
  switch (f) {
    case Field::vlanType: return "vlanType";
    case Field::primaryVlan: return "primaryVlan";
    case Field::switchportMode: return "switchportMode";
    case Field::nativeVlan: return "nativeVlan";
    case Field::defaultSviMapping: return "defaultSviMapping";
    case Field::sviSecondaryVlan:
    case Field::pvlanSecondaryVlan: return "secondaryVlan";
  }
  return "";
}

// A written value as the file writes it: modes and types by name, the two
// flags as booleans, VLANs and the private-VLAN state's values as numbers.
std::string fieldValue(FieldWrite const& w) {
  switch (w.field) {
    case Field::vlanType: return typeName(w.value);
    case Field::switchportMode: return modeName(w.value);
    case Field::defaultSviMapping:
    // These are stored as numbers: zero prints as false, anything else as true.
    case Field::sviSecondaryVlan: return w.value ? "true" : "false";
    case Field::primaryVlan:
    case Field::nativeVlan:
    case Field::pvlanSecondaryVlan: return std::to_string(w.value);
  }
  return std::to_string(w.value);
}

std::string entryPath(EntryRef const& e) {
  switch (e.kind) {
    case EntryKind::vlanConfig: return "/config/vlanConfig/" + std::to_string(e.vlan);
    // No slash is written before the token because pointerToken brings its own; the result reads
    // /config/switchIntfConfig/Ethernet2.
    case EntryKind::switchIntfConfig: return "/config/switchIntfConfig" + pointerToken(e.intf);
    case EntryKind::sviMapping: return "/config/sviMapping/" + std::to_string(e.vlan);
    case EntryKind::primaryVlan: return "/pvlanLibState/primaryVlan/" + std::to_string(e.vlan);
  }
  return "";
}

// The text is part of the identity: a conflict on the same VLAN whose wording changes counts as
// one that ended and another that began.
bool sameConflict(Conflict const& a, Conflict const& b) {
  return a.kind == b.kind && a.vlan == b.vlan && a.text == b.text;
}

// Keeps the order of `from`. Called with the two lists swapped, it yields the conflicts that began
// and those that ended.
std::vector<Conflict> missingFrom(std::vector<Conflict> const& from, std::vector<Conflict> const& in) {
  std::vector<Conflict> out;
  for (Conflict const& c : from) {
    if (std::none_of(in.begin(), in.end(), [&](Conflict const& o) { return sameConflict(c, o); })) out.push_back(c);
  }
  return out;
}

Json eventsJson(std::vector<DeltaEvent> const& events) {
  // Starts as an array, so a flavour in which nothing moved prints as [] and not as null.
  Json out = Json::array();
  for (auto const& e : events) out.push_back(e.record);
  return out;
}

std::vector<std::string> eventLines(std::vector<DeltaEvent> const& events) {
  std::vector<std::string> lines;
  for (auto const& e : events) lines.push_back(e.text);
  // Only the text form needs this line, which tells a flavour that was compared and did not move
  // from one that was not compared.
  if (lines.empty()) lines.emplace_back("nothing moved");
  return lines;
}

}  // namespace

// The order of the calls is the order of the printed events: first who holds a VLAN, then who
// waits, then where secondaries are routed, and last the VLAN sets that result.
std::vector<DeltaEvent> flavourDelta(FlavourState const& before, FlavourState const& after, Inputs const& inputs) {
  std::vector<DeltaEvent> out;
  grantEvents(before, after, inputs, out);
  waitingEvents(before, after, inputs, out);
  secondaryEvents(before, after, out);
  setEvents(before, after, out);
  return out;
}

// Step, change number and missed deletes are taken from `after`, the state the change produced. A
// flavour is compared only when both states have it; otherwise its member stays empty and the
// printers leave it out.
Delta computeDelta(PrintedState const& before, PrintedState const& after, std::string description) {
  Delta d;
  d.step = after.step;
  d.change = after.change;
  d.description = std::move(description);
  if (before.single && after.single) d.single = flavourDelta(*before.single, *after.single, after.inputs);
  if (before.set && after.set) d.set = flavourDelta(*before.set, *after.set, after.inputs);
  d.conflictsBegan = missingFrom(after.conflicts, before.conflicts);
  d.conflictsEnded = missingFrom(before.conflicts, after.conflicts);
  d.missedDeletes = after.missedDeletes;
  return d;
}

std::string describeChange(Change const& c) {
  switch (c.op) {
    case Change::Op::set: {
      std::string fields;
      for (FieldWrite const& w : c.writes) {
        fields += fields.empty() ? "" : ", ";
        fields += fieldName(w.field);
        // These fields have one value per secondary, so the key is needed to say which one:
        // "secondaryVlan/30 true".
        if (w.field == Field::sviSecondaryVlan || w.field == Field::pvlanSecondaryVlan) {
          fields += "/" + std::to_string(w.key);
        }
        fields += " " + fieldValue(w);
      }
      // A set without field writes prints its path alone, with no empty braces.
      return "set " + entryPath(c.entry) + (fields.empty() ? "" : " {" + fields + "}");
    }
    case Change::Op::remove:
      // When `secondary` is present, only that one is deleted and not the whole entry, as in
      // "delete /config/sviMapping/10/secondaryVlan/30".
      return "delete " + entryPath(c.entry) +
             (c.secondary ? "/secondaryVlan/" + std::to_string(*c.secondary) : std::string());
    case Change::Op::batch:
      return "batch of " + std::to_string(c.changes.size()) + (c.changes.size() == 1 ? " change" : " changes");
    case Change::Op::show: return "show";
    case Change::Op::verify: return "verify";
  }
  return "";
}

std::size_t configurationChanges(Scenario const& scenario) {
  // Only top-level entries are counted, so a batch is one change whatever it contains: set, show,
  // batch of 3, verify gives 2.
  return static_cast<std::size_t>(std::count_if(scenario.changes.begin(), scenario.changes.end(), [](Change const& c) {
    return c.op != Change::Op::show && c.op != Change::Op::verify;
  }));
}

Json conflictRecord(Conflict const& c) { return Json{{"kind", kindName(c.kind)}, {"vlan", c.vlan}, {"text", c.text}}; }

void printDeltaText(Delta const& delta, std::size_t changes, std::ostream& out) {
  out << "-- change " << delta.change << " of " << changes << ": " << delta.description << '\n';
  for (std::string const& missed : delta.missedDeletes) out << "  " << missed << '\n';
  // An absent flavour must stay an empty optional here: turning it into a list of lines would
  // print "nothing moved" for a flavour that was never compared.
  std::optional<std::vector<std::string>> single, set;
  if (delta.single) single = eventLines(*delta.single);
  if (delta.set) set = eventLines(*delta.set);
  printPerFlavour(single, set, "  ", out);
  for (Conflict const& c : delta.conflictsBegan) out << "  conflict begins: " << c.text << '\n';
  for (Conflict const& c : delta.conflictsEnded) out << "  conflict ends: " << c.text << '\n';
  out << '\n';
}

void printDeltaJson(Delta const& delta, std::ostream& out) {
  Json body{{"description", delta.description}};
  if (delta.single) body["single"] = eventsJson(*delta.single);
  if (delta.set) body["set"] = eventsJson(*delta.set);
  // This array is filled before the next key is added to `body`, and the order matters: an object
  // that keeps its keys in a vector, as ordered_json does, may move its values when it grows, and
  // `began` would then dangle. Both conflict arrays are written even when empty, while
  // "missedDeletes" appears only when there are some.
  Json& began = body["conflictsBegan"] = Json::array();
  for (Conflict const& c : delta.conflictsBegan) began.push_back(conflictRecord(c));
  Json& ended = body["conflictsEnded"] = Json::array();
  for (Conflict const& c : delta.conflictsEnded) ended.push_back(conflictRecord(c));
  if (!delta.missedDeletes.empty()) body["missedDeletes"] = delta.missedDeletes;
  Json const doc{{"step", delta.step}, {"change", delta.change}, {"delta", std::move(body)}};
  // dump() without an indent writes no line breaks, so each change is one record on one line.
  out << doc.dump() << '\n';
}

}  // namespace intfvlan
