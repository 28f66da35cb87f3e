// tools/Runner.h - runs a scenario as a host of the library would.
//
// The runner publishes the initial configuration and private-VLAN state,
// then creates a table and a root per flavour over them (so they arrive
// through the roots' initial sweep), applies the changes through the input
// components on one activity, prints where asked, audits where asked (never
// while the inputs conflict), and tears the roots down.
//
// Deferral: an entry that a set creates is published whole while the
// activity defers, so no root sees it half-written; a batch defers while its
// changes are applied, so that they coalesce. Either then runs the pending
// deliveries.
//
//   intfvlan::RunOptions options;
//   auto result = intfvlan::runScenario(scenario, options, printState, std::cerr);
//   return result.auditsSkipped ? 3 : 0;
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>

#include "tools/SavedState.h"
#include "tools/Scenario.h"
#include "tools/Snapshot.h"

namespace intfvlan {

enum class Flavours : std::uint8_t { single, set, both };

struct RunOptions {
  Flavours flavours = Flavours::both;
  bool verifyEachStep = false;  // audit after the initial sweep and after every change
  bool teardown = false;        // end with doPrepareToDie() and print once more
  // When set, sees the state after the initial sweep (change 0) and after
  // every change that writes inputs; what moved in between is the change's
  // effect. Costs a reading of the whole state per change.
  std::function<void(PrintedState const&)> observe;
  // When set, observe sees only the state after this many changes: the
  // whole state is then read once, not once per change.
  std::optional<std::size_t> observeOnlyAt;
  // When set, sees each flavour's grants (VLAN -> holder; null for a flavour
  // not run) at the moments observe would, at the cost of the grants alone.
  std::function<void(std::size_t change, Grants const* single, Grants const* set)> observeGrants;
  // A restart: each flavour's table starts holding the saved one (a flavour
  // the state leaves out starts empty), so the roots adopt it. observe then
  // first sees the saved tables (PrintedState::restored), with the notes of
  // the state after the initial sweep: what moved between is the restart's.
  std::optional<SavedState> restore;
};

struct RunResult {
  std::size_t auditsRun = 0;
  std::size_t auditsSkipped = 0;  // asked for while the inputs conflicted
};

using PrintState = std::function<void(PrintedState const&)>;

// Prints at every show step, after the last change (unless a show printed
// that state already), and after teardown.
// Says each skipped audit on `diagnostics`. A library failure raises
// Zel::Exception; a failed audit ends the process.
RunResult runScenario(Scenario const& scenario, RunOptions const& options, PrintState const& print,
                      std::ostream& diagnostics);

}  // namespace intfvlan
