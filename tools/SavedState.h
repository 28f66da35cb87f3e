// tools/SavedState.h - the tables a run left behind, kept across a restart,
// and how they go into fresh tables before the new roots are made.
//
// A SavedState holds, per flavour, the tables `intfvlan run --format json`
// prints: routedPortName (VLAN -> holder), the single flavour's
// internalVlanId (port -> VLAN), and every interface's VLAN set. It knows no
// JSON: a host that keeps the tables elsewhere (a state store) fills the
// struct itself, checks it with savedTableProblem and writes it with fill;
// parseSavedState reads the command's own line.
//
//   auto saved = intfvlan::parseSavedState(lastLine);        // or built by hand
//   auto table = IntfVlanId::tableFactory("intfVlanId");
//   intfvlan::fill(*table, *std::get<intfvlan::SavedState>(saved).single);
//   auto root = IntfVlanId::configSmFactory(activity, config, pvlan, table);  // adopts it
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "set/IntfVlanIdSet.h"
#include "single/IntfVlanId.h"
#include "tools/ScenarioLoader.h"

namespace intfvlan {

struct SavedTable {
  std::map<std::uint16_t, std::string> routedPortName;                // VLAN -> the port holding it
  std::optional<std::map<std::string, std::uint16_t>> internalVlanId;  // single flavour only
  std::map<std::string, std::vector<std::uint16_t>> vlanSets;         // interface -> its VLANs
};

struct SavedState {
  std::optional<SavedTable> single;
  std::optional<SavedTable> set;
};

// Why the grants of `saved` contradict each other, or nullopt: a port named
// for two VLANs, a VLAN whose routedPortName and internalVlanId name
// different ports, or a granted VLAN that another port's set holds too. The
// text starts with the JSON pointer of the offending entry under `where`
// ("/single").
std::optional<LoadError> savedTableProblem(SavedTable const& saved, std::string const& where);

// One line of `intfvlan run --format json` output, checked as a whole: the
// tables of each flavour it holds, or the first fault (not that form, a
// value out of range, contradicting grants).
std::variant<SavedState, LoadError> parseSavedState(std::string_view text);

// The saved state in `path` ("-": stdin), read and parsed as loadScenario
// reads a scenario: nullopt once its badInputLine is written to `err`.
std::optional<SavedState> loadSavedState(std::string const& path, std::size_t maxBytes, std::ostream& err);

// Writes `saved` into a table no root writes yet, through the table's own
// writers: each set is made to hold exactly its VLANs, then the single
// flavour's grants. Each write notifies the table's notifiees.
void fill(IntfVlanId::Table& table, SavedTable const& saved);
void fill(IntfVlanIdSet::Table const& table, SavedTable const& saved);

}  // namespace intfvlan
