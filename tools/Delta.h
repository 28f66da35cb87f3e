// tools/Delta.h - what one change moved, read off the states before and
// after it: grants made, handed over (from, to, and why the holder let go)
// or returned to the VLAN interface, ports that now wait or stopped waiting,
// secondaries routed elsewhere, VLAN sets that gained or lost VLANs, and
// conflicts that began or ended.
//
//   auto d = intfvlan::computeDelta(before, after, intfvlan::describeChange(change));
//   intfvlan::printDeltaText(d, intfvlan::configurationChanges(scenario), std::cout);
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/JsonDocument.h"
#include "tools/Scenario.h"
#include "tools/Snapshot.h"

namespace intfvlan {

// One thing that moved. `record` is its JSON form: "kind", "text", and the
// kind's own keys (see docs/command.md, Explaining changes).
struct DeltaEvent {
  std::string text;
  Json record;
};

struct Delta {
  std::size_t step = 0;    // entries of the scenario's changes processed
  std::size_t change = 0;  // configuration changes applied, this one included
  std::string description;
  std::optional<std::vector<DeltaEvent>> single;
  std::optional<std::vector<DeltaEvent>> set;
  std::vector<Conflict> conflictsBegan;
  std::vector<Conflict> conflictsEnded;
  std::vector<std::string> missedDeletes;  // deletes of entries that did not exist
};

Delta computeDelta(PrintedState const& before, PrintedState const& after, std::string description);

// The events of one flavour between two of its states; `inputs` are the
// inputs after, which say why a holder let go.
std::vector<DeltaEvent> flavourDelta(FlavourState const& before, FlavourState const& after, Inputs const& inputs);

// "set /config/switchIntfConfig/Ethernet2 {switchportMode 5, nativeVlan 100}",
// "delete /config/vlanConfig/30", "batch of 2 changes".
std::string describeChange(Change const& c);

// The changes of a scenario that write inputs (not show, not verify).
std::size_t configurationChanges(Scenario const& scenario);

// "-- change 2 of 3: <description>" and the events, or "nothing moved".
void printDeltaText(Delta const& delta, std::size_t changes, std::ostream& out);
// {"step", "change", "delta": {"description", "single", "set", "conflictsBegan", "conflictsEnded"}},
// and "missedDeletes" in the delta when the change deleted entries that did not exist.
void printDeltaJson(Delta const& delta, std::ostream& out);

// The JSON form of a conflict: {"kind", "vlan", "text"}.
Json conflictRecord(Conflict const& c);

}  // namespace intfvlan
