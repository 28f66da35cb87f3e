// tools/Diff.cpp - comparing two final states row by row.
#include "tools/Diff.h"

#include <map>
#include <ostream>

#include "tools/Columns.h"
#include "tools/Delta.h"
#include "tools/JsonDocument.h"
#include "tools/Words.h"

namespace intfvlan {

namespace {

char const* flavourName(DiffRow::Flavour f) {
  switch (f) {
    case DiffRow::Flavour::single: return "single";
    case DiffRow::Flavour::set: return "set";
    case DiffRow::Flavour::none: return "";
  }
  // Reached only by a value outside the enumerators; the switch has no default case.
  return "";
}

// What one side shows for an interface. An internal VLAN of 0 means none, and the defaulted
// comparison decides whether a row differs at all.
struct IntfRow {
  std::uint16_t internal = 0;
  std::vector<std::uint16_t> vlans;
  bool operator==(IntfRow const&) const = default;
};

// Whatever is not found keeps its default, so an interface one side has never heard of can still
// be compared with the other side's row.
IntfRow intfRow(FlavourState const& f, std::string const& intf) {
  IntfRow row;
  if (auto const s = f.vlanSets.find(intf); s != f.vlanSets.end()) row.vlans = s->second;
  if (f.internalVlanId) {
    if (auto const i = f.internalVlanId->find(intf); i != f.internalVlanId->end()) row.internal = i->second;
  }
  return row;
}

std::string intfWords(IntfRow const& r) {
  std::string out = vlanList(r.vlans);
  if (r.internal) out += " (internal " + std::to_string(r.internal) + ")";
  return out;
}

Json intfJson(IntfRow const& r, bool single) {
  Json j{{"vlans", r.vlans}};
  // The key is written for the single flavour only, with null standing for 0; in the set flavour
  // it is left out altogether.
  if (single) j["internalVlanId"] = r.internal ? Json(r.internal) : Json(nullptr);
  return j;
}

// Compares one flavour of two states and appends to the caller's result. It keeps references only,
// so both states and the result must outlive it; the flavour passed in selects which pair of mark
// sets is filled.
class Differ {
 public:
  Differ(DiffRow::Flavour flavour, FlavourState const& a, FlavourState const& b, DiffResult& out)
      : flavour_(flavour), a_(a), b_(b), out_(out) {}

  // The order of these calls is the order of the rows in both the text and the JSON output.
  void run() {
    interfaces();
    grants();
    waiting();
    secondaries();
  }

 private:
  // Puts the flavour into a fresh record together with the table's own keys, so each row's JSON
  // stands by itself when printed on its own line.
  void add(std::string key, std::string a, std::string b, Json record) {
    Json full{{"flavour", flavourName(flavour_)}};
    for (auto const& [k, v] : record.items()) full[k] = v;
    out_.rows.push_back({flavour_, std::move(key), std::move(a), std::move(b), std::move(full)});
  }
  // Marks name what the differing rows touch; the graph of a difference draws those nodes thick. A
  // table that adds a row without marking would leave its nodes thin there.
  void markIntf(std::string const& intf) {
    (flavour_ == DiffRow::Flavour::single ? out_.singleIntfs : out_.setIntfs).insert(intf);
  }
  void markVlan(std::uint16_t v) { (flavour_ == DiffRow::Flavour::single ? out_.singleVlans : out_.setVlans).insert(v); }

  void interfaces() {
    // The union of both sides, so an interface present in only one of them is still visited, and
    // visited once.
    std::set<std::string, IntfOrder> intfs;
    for (auto const& [i, s] : a_.vlanSets) intfs.insert(i);
    for (auto const& [i, s] : b_.vlanSets) intfs.insert(i);
    bool const single = a_.internalVlanId.has_value();
    for (auto const& intf : intfs) {
      IntfRow const ra = intfRow(a_, intf), rb = intfRow(b_, intf);
      if (ra == rb) continue;
      markIntf(intf);
      add(intf, intfWords(ra), intfWords(rb),
          {{"table", "interfaces"}, {"intf", intf}, {"a", intfJson(ra, single)}, {"b", intfJson(rb, single)}});
    }
  }

  void grants() {
    // Each change carries the VLAN and its holder in A and in B, with an empty name for no holder.
    // If Ethernet1 holds VLAN 100 only in A, the row reads "holder of VLAN 100", "Ethernet1", "-",
    // and Ethernet1 and VLAN 100 are marked.
    for (auto const& [v, pa, pb] : holderChanges(a_, b_)) {
      markVlan(v);
      if (!pa.empty()) markIntf(pa);
      if (!pb.empty()) markIntf(pb);
      add("holder of VLAN " + std::to_string(v), pa.empty() ? "-" : pa, pb.empty() ? "-" : pb,
          {{"table", "grants"},
           {"vlan", v},
           {"a", pa.empty() ? Json(nullptr) : Json(pa)},
           {"b", pb.empty() ? Json(nullptr) : Json(pb)}});
    }
  }

  void waiting() {
    using Key = std::pair<std::uint16_t, std::string>;
    // The maps point into the two states' own vectors, which nothing here modifies. The VLAN comes
    // first in the key, so the rows of one queue stay together.
    std::map<Key, Waiting const*> wa, wb;
    for (Waiting const& w : a_.waiting) wa[{w.vlan, w.intf}] = &w;
    for (Waiting const& w : b_.waiting) wb[{w.vlan, w.intf}] = &w;
    std::set<Key> keys;
    for (auto const& [k, w] : wa) keys.insert(k);
    for (auto const& [k, w] : wb) keys.insert(k);
    auto const words = [](Waiting const* w) {
      return w ? "held by " + w->holder + ", place " + std::to_string(w->place) : std::string("-");
    };
    auto const json = [](Waiting const* w) {
      return w ? Json{{"heldBy", w->holder}, {"place", w->place}} : Json(nullptr);
    };
    for (Key const& k : keys) {
      auto const ia = wa.find(k);
      auto const ib = wb.find(k);
      Waiting const* x = ia == wa.end() ? nullptr : ia->second;
      Waiting const* y = ib == wb.end() ? nullptr : ib->second;
      // A port that waits on both sides still makes a row when its holder or place changed: "held
      // by Ethernet1, place 2" against "held by Ethernet1, place 1" after a port ahead of it has
      // gone.
      if (x && y && x->holder == y->holder && x->place == y->place) continue;
      markIntf(k.second);
      markVlan(k.first);
      add(k.second + " waits for VLAN " + std::to_string(k.first), words(x), words(y),
          {{"table", "waiting"}, {"intf", k.second}, {"vlan", k.first}, {"a", json(x)}, {"b", json(y)}});
    }
  }

  void secondaries() {
    using Key = std::pair<std::uint16_t, std::uint16_t>;
    // The primary is part of the key, so a secondary that moves makes two rows. For VLAN 11 going
    // from primary 10 to 20, (11, 10) has "-" in B and (11, 20) has "-" in A.
    std::map<Key, SecondaryRoute const*> ra, rb;
    for (SecondaryRoute const& r : a_.secondaries) ra[{r.vlan, r.primary}] = &r;
    for (SecondaryRoute const& r : b_.secondaries) rb[{r.vlan, r.primary}] = &r;
    std::set<Key> keys;
    for (auto const& [k, r] : ra) keys.insert(k);
    for (auto const& [k, r] : rb) keys.insert(k);
    auto const json = [](SecondaryRoute const* r) {
      return r ? Json{{"routed", whereName(r->where)}, {"intf", r->intf.empty() ? Json(nullptr) : Json(r->intf)}}
               : Json(nullptr);
    };
    for (Key const& k : keys) {
      auto const ia = ra.find(k);
      auto const ib = rb.find(k);
      SecondaryRoute const* x = ia == ra.end() ? nullptr : ia->second;
      SecondaryRoute const* y = ib == rb.end() ? nullptr : ib->second;
      // Only the place and the interface count; a change of type or mapping that leaves the route
      // the same makes no row.
      if (x && y && x->where == y->where && x->intf == y->intf) continue;
      markVlan(k.first);
      markVlan(k.second);
      add("VLAN " + std::to_string(k.first) + ", secondary of " + std::to_string(k.second),
          x ? routeText(*x) : "-", y ? routeText(*y) : "-",
          {{"table", "secondaries"}, {"vlan", k.first}, {"primary", k.second}, {"a", json(x)}, {"b", json(y)}});
    }
  }

  DiffRow::Flavour flavour_;
  FlavourState const& a_;
  FlavourState const& b_;
  DiffResult& out_;
};

// Two conflicts are the same only if kind, VLAN and text all agree, so a changed text makes one
// conflict end and another begin.
bool hasConflict(std::vector<Conflict> const& list, Conflict const& c) {
  for (Conflict const& o : list) {
    if (o.kind == c.kind && o.vlan == c.vlan && o.text == c.text) return true;
  }
  return false;
}

// Conflicts come from the whole state, not from a flavour, so their flavour is null and they mark
// no interface or VLAN. Only those found on one side make rows; "a" and "b" are plain booleans.
void conflicts(PrintedState const& a, PrintedState const& b, DiffResult& out) {
  auto const one = [&](Conflict const& c, bool inA, bool inB) {
    Json record{{"flavour", nullptr}, {"table", "conflicts"}};
    Json const conflict = conflictRecord(c);
    for (auto const& [k, v] : conflict.items()) record[k] = v;
    record["a"] = inA;
    record["b"] = inB;
    out.rows.push_back({DiffRow::Flavour::none, c.text, inA ? "yes" : "-", inB ? "yes" : "-", std::move(record)});
  };
  for (Conflict const& c : a.conflicts) {
    if (!hasConflict(b.conflicts, c)) one(c, true, false);
  }
  for (Conflict const& c : b.conflicts) {
    if (!hasConflict(a.conflicts, c)) one(c, false, true);
  }
}

}  // namespace

// A flavour is compared only when both states have it; one that is present on a single side gives
// no rows. Conflicts are compared either way.
DiffResult diffStates(PrintedState const& a, PrintedState const& b) {
  DiffResult out;
  if (a.single && b.single) Differ(DiffRow::Flavour::single, *a.single, *b.single, out).run();
  if (a.set && b.set) Differ(DiffRow::Flavour::set, *a.set, *b.set, out).run();
  conflicts(a, b, out);
  return out;
}

void printDiffText(DiffResult const& d, std::string const& nameA, std::string const& nameB, std::ostream& out) {
  out << "A: " << printable(nameA, Escape::json) << "\nB: " << printable(nameB, Escape::json) << '\n';
  if (d.rows.empty()) {
    out << "\nno difference\n";
    return;
  }
  for (auto const flavour : {DiffRow::Flavour::single, DiffRow::Flavour::set, DiffRow::Flavour::none}) {
    // The heading row goes in first, so a size of 1 further down means that this flavour has no
    // rows and its title is left out.
    std::vector<Row> rows{{"", "A", "B"}};
    for (DiffRow const& r : d.rows) {
      if (r.flavour == flavour) rows.push_back({r.key, r.a, r.b});
    }
    if (rows.size() == 1) continue;
    out << '\n'
        << (flavour == DiffRow::Flavour::single ? kSingleTitle
            : flavour == DiffRow::Flavour::set  ? kSetTitle
                                                : "Conflicts")
        << '\n';
    printColumns(rows, "  ", out);
  }
}

// The records were completed when the rows were built, so this prints them in row order with no
// grouping.
void printDiffJson(DiffResult const& d, std::ostream& out) {
  for (DiffRow const& r : d.rows) out << r.record.dump() << '\n';
}

}  // namespace intfvlan
