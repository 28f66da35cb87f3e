// tools/Commands.cpp - explain, diff and the per-change deltas.
#include "tools/Commands.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tools/Delta.h"
#include "tools/Diff.h"
#include "tools/DotPrinter.h"
#include "tools/Explain.h"
#include "tools/IntfOrder.h"
#include "tools/JsonDocument.h"
#include "tools/NearestNames.h"
#include "tools/ScenarioLoader.h"

namespace intfvlan {

namespace {

// The final state of a run, printing nothing.
PrintedState finalState(Scenario const& scenario, Flavours flavours, std::ostream& err) {
  PrintedState last;
  RunOptions options;
  options.flavours = flavours;
  // Observing only at the last change makes the callback below store the final state alone, not a
  // copy per change. It writes to the local through a reference, which holds because the run ends
  // before this function returns.
  options.observeOnlyAt = configurationChanges(scenario);
  options.observe = [&last](PrintedState const& s) { last = s; };
  PrintState const quiet = [](PrintedState const&) {};
  runScenario(scenario, options, quiet, err);
  return last;
}

// The range is 1..4094. The length limit is tested before std::stoi, so a long run of digits is
// refused instead of throwing. "4095" and "0" pass the digit test and fail the range, while "0010"
// is read as 10.
std::optional<std::uint16_t> vlanArgument(std::string const& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int const v = std::stoi(text);
  if (v < 1 || v > 4094) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// A count of changes: decimal digits only, so that "-1" or "" is refused
// rather than read as a huge number or as none.
std::optional<std::size_t> countArgument(std::string const& text) {
  // Nine digits give at most 999999999, which fits even a 32-bit unsigned long, so std::stoul
  // cannot throw here.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<std::size_t>(std::stoul(text));
}

// Every interface the scenario's entries name, at any change.
void addScenarioNames(std::vector<Change> const& changes, std::set<std::string>& names) {
  for (Change const& c : changes) {
    // A batch carries its own changes, which may be batches too, so the walk recurses to reach
    // names at any depth.
    if (c.op == Change::Op::batch) addScenarioNames(c.changes, names);
    if (c.entry.kind == EntryKind::switchIntfConfig && !c.entry.intf.empty()) names.insert(c.entry.intf);
  }
}

// In the first two tables the interface is the key; in routedPortName the key is the VLAN and the
// interface is the value.
void addStateNames(FlavourState const& f, std::set<std::string>& names) {
  for (auto const& [intf, vlans] : f.vlanSets) names.insert(intf);
  for (auto const& [intf, vlan] : f.wants) names.insert(intf);
  for (auto const& [vlan, holder] : f.routedPortName) names.insert(holder);
}

// The interfaces explain can speak of: those the scenario names and those
// the tables hold at the change asked for, in interface order.
std::vector<std::string> knownInterfaces(Scenario const& scenario, PrintedState const& state) {
  // The set drops duplicates but sorts by plain string order, so the names are sorted again by
  // intfBefore. explainCommand does a binary search with that same comparison; the two must stay
  // in step.
  std::set<std::string> names;
  addScenarioNames(scenario.initial, names);
  addScenarioNames(scenario.changes, names);
  if (state.single) addStateNames(*state.single, names);
  if (state.set) addStateNames(*state.set, names);
  std::vector<std::string> ordered(names.begin(), names.end());
  std::sort(ordered.begin(), ordered.end(), intfBefore);
  return ordered;
}

}  // namespace

// Any name other than "single" or "set" selects both flavours; nothing is reported here for an
// unknown one.
Flavours flavoursNamed(std::string const& name) {
  return name == "single" ? Flavours::single : name == "set" ? Flavours::set : Flavours::both;
}

// Returns 0 with an answer, 2 when an argument or input is refused, and 1 when the run throws.
// Arguments that can be judged alone are checked before any input is loaded.
int explainCommand(ExplainArgs const& args, std::ostream& out, std::ostream& err) {
  ExplainQuery query;
  // With both options given, --vlan wins and --intf is not looked at.
  if (args.vlan) {
    query.vlan = vlanArgument(*args.vlan);
    if (!query.vlan) {
      err << "intfvlan: error: --vlan: \"" << printable(*args.vlan, Escape::json) << "\" is not a VLAN in 1..4094\n";
      return 2;
    }
  } else if (args.intf) {
    if (auto const problem = intfNameProblem(*args.intf)) {
      err << "intfvlan: error: --intf: " << quotedFragment(*args.intf) << " is not an interface name (" << *problem
          << ")\n";
      return 2;
    }
    query.intf = args.intf;
  } else {
    err << "intfvlan: error: explain needs --intf NAME or --vlan N\n";
    return 2;
  }
  // Only the form of --at can be checked now; whether it is in range depends on the scenario
  // loaded below.
  std::optional<std::size_t> atArgument;
  if (args.at) {
    atArgument = countArgument(*args.at);
    if (!atArgument) {
      err << "intfvlan: error: --at: " << quotedFragment(*args.at) << " is not a number of changes\n";
      return 2;
    }
  }
  std::optional<SavedState> restore;
  if (!args.restore.empty()) {
    if (args.restore == "-" && args.file == "-") {
      err << "intfvlan: error: --restore - and FILE - cannot both read stdin\n";
      return 2;
    }
    restore = loadSavedState(args.restore, args.maxInputBytes, err);
    if (!restore) return 2;
  }
  auto const scenario = loadScenario(args.file, args.maxInputBytes, err);
  if (!scenario) return 2;
  std::size_t const changes = configurationChanges(*scenario);
  // Without --at the answer is for the state after the last change. With 5 changes, 0 to 5 are
  // accepted and 6 is refused.
  std::size_t const at = atArgument.value_or(changes);
  if (at > changes) {
    err << "intfvlan: error: --at: " << at << " is past the last change (" << changes << ")\n";
    return 2;
  }
  HolderHistory history;
  std::optional<PrintedState> kept;
  RunOptions options;
  options.flavours = flavoursNamed(args.flavour);
  options.restore = std::move(restore);
  // The history needs the grants at every change, the answer the whole
  // state at one: reading the whole state at every change would cost the
  // product of the two.
  options.observeGrants = [&](std::size_t change, Grants const* single, Grants const* set) {
    // The run goes on past the change asked for, so later grants are kept out of the history;
    // otherwise the answer would cite events that come after its state.
    if (change <= at) history.observe(change, single, set);
  };
  options.observeOnlyAt = at;
  // The code after the run dereferences kept without a test, so it relies on this callback having
  // run for the change in observeOnlyAt.
  options.observe = [&](PrintedState const& s) { kept = s; };
  try {
    runScenario(*scenario, options, [](PrintedState const&) {}, err);
  } catch (std::exception const& e) {
    err << printableLine(std::string("intfvlan: internal error: ") + e.what()) << '\n';
    return 1;
  }
  if (query.intf) {
    // A name that nothing holds would get an answer of defaults, as if it
    // existed: a typo ("ethernet9") would pass unseen.
    auto const known = knownInterfaces(*scenario, *kept);
    if (!std::binary_search(known.begin(), known.end(), *query.intf, intfBefore)) {
      err << "intfvlan: error: --intf: unknown interface " << quotedFragment(*query.intf)
          << ": the scenario names it nowhere and no table holds it" << suggestion(nearestNames(*query.intf, known))
          << '\n';
      return 2;
    }
  }
  auto const answers = explain(*kept, history, query);
  if (args.format == "json") {
    printExplainJson(answers, out);
  } else {
    printExplainText(answers, query, changes, out);
  }
  return 0;
}

// Returns 0 when the final states agree, 1 when they differ and 2 on failure. An exception
// therefore gives 2 here, not the 1 of explainCommand, which would read as a difference.
int diffCommand(DiffArgs const& args, std::ostream& out, std::ostream& err) {
  if (args.a == "-" && args.b == "-") {
    err << "intfvlan: error: only one of A and B can be stdin\n";
    return 2;
  }
  auto const a = loadScenario(args.a, args.maxInputBytes, err);
  if (!a) return 2;
  auto const b = loadScenario(args.b, args.maxInputBytes, err);
  if (!b) return 2;
  try {
    Flavours const flavours = flavoursNamed(args.flavour);
    PrintedState const finalA = finalState(*a, flavours, err);
    PrintedState const finalB = finalState(*b, flavours, err);
    DiffResult const d = diffStates(finalA, finalB);
    if (args.format == "json") {
      printDiffJson(d, out);
    } else if (args.format == "dot") {
      printDiffDot(finalA, finalB, d, TextOptions{args.all}, out);
    } else {
      printDiffText(d, args.a, args.b, out);
    }
    return d.rows.empty() ? 0 : 1;
  } catch (std::exception const& e) {
    err << printableLine(std::string("intfvlan: internal error: ") + e.what()) << '\n';
    return 2;
  }
}

// The returned function holds the scenario and the stream by reference, so both must outlive it.
// It expects states in run order, as each is compared with the one passed before.
std::function<void(PrintedState const&)> deltaObserver(Scenario const& scenario, bool json, std::ostream& out) {
  // std::function may be copied; shared ownership lets all copies see the same previous state.
  auto previous = std::make_shared<std::optional<PrintedState>>();
  std::size_t const changes = configurationChanges(scenario);
  return [previous, changes, json, &scenario, &out](PrintedState const& s) {
    // The first state has nothing to be compared with and is only remembered.
    if (*previous) {
      // Steps count from 1 and the vector from 0, so the state of step 3 is described by
      // changes[2]. After a restored state no entry of the scenario is looked up, and a fixed text
      // stands for the step.
      std::string description = (*previous)->restored ? std::string("restart over the saved state")
                                                      : describeChange(scenario.changes[s.step - 1]);
      Delta const d = computeDelta(**previous, s, std::move(description));
      if (json) {
        printDeltaJson(d, out);
      } else {
        printDeltaText(d, changes, out);
      }
    }
    *previous = s;
  };
}

}  // namespace intfvlan
