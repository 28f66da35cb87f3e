// tools/Diff.h - the rows in which the final states of two configurations
// differ, per flavour: interface rows (internal VLAN and VLAN set), grants,
// waiting ports, secondary routes; and the conflicts of either.
//
// An interface without a VLAN set and one with an empty set (and no
// internal VLAN) show alike and are no difference.
//
//   auto d = intfvlan::diffStates(finalA, finalB);
//   return d.rows.empty() ? 0 : 1;
#pragma once

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/JsonDocument.h"
#include "tools/Snapshot.h"

namespace intfvlan {

struct DiffRow {
  enum class Flavour : std::uint8_t { single, set, none };  // none: the conflicts, shared by both
  Flavour flavour = Flavour::none;
  std::string key;  // the row, in words: "Ethernet1", "holder of VLAN 100", ...
  std::string a;    // each side, in words; "-" for nothing
  std::string b;
  Json record;      // {"flavour", "table", key fields..., "a", "b"}
};

struct DiffResult {
  std::vector<DiffRow> rows;
  // What the rows name, so that a picture can mark it: interfaces, VLANs.
  std::set<std::string> singleIntfs, setIntfs;
  std::set<std::uint16_t> singleVlans, setVlans;
};

DiffResult diffStates(PrintedState const& a, PrintedState const& b);

// "A: <nameA>", "B: <nameB>", then per flavour the rows side by side;
// "no difference" when there is none.
void printDiffText(DiffResult const& d, std::string const& nameA, std::string const& nameB, std::ostream& out);
// One record per row, one per line; nothing when nothing differs.
void printDiffJson(DiffResult const& d, std::ostream& out);

}  // namespace intfvlan
