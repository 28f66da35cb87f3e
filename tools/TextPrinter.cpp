// tools/TextPrinter.cpp - the tables as a network engineer reads them.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tools/Columns.h"
#include "tools/Printers.h"
#include "tools/Words.h"

namespace intfvlan {

namespace {

// Writes a PrintedState as text: printText prints the title, a block for each flavour present, any
// conflicts and a closing blank line. printFlavour prints one flavour's interfaces, grants,
// waiting ports and secondaries. Table rows are collected before printColumns gets them, header
// included.
void printFlavour(char const* title, FlavourState const& f, TextOptions const& options, std::ostream& out) {
  out << '\n' << title << '\n';
  bool const single = f.internalVlanId.has_value();
  std::vector<Row> rows;
  // The row width is chosen here and must match the rows pushed below: three cells for the single
  // flavour, two for the set flavour.
  rows.push_back(single ? Row{"Interface", "Internal VLAN", "VLANs"} : Row{"Interface", "VLANs"});
  for (auto const& [intf, vlans] : f.vlanSets) {
    if (!options.all && isQuietVlanInterface(intf, vlans)) continue;
    if (single) {
      auto const internal = f.internalVlanId->find(intf);
      // A stored internal VLAN of 0 prints as "-", just like a missing entry.
      bool const has = internal != f.internalVlanId->end() && internal->second;
      rows.push_back({intf, has ? std::to_string(internal->second) : "-", vlanList(vlans)});
    } else {
      rows.push_back({intf, vlanList(vlans)});
    }
  }
  printColumns(rows, "  ", out);
  if (f.routedPortName.empty()) {
    out << "  Grants: none\n";
  } else {
    out << "  Grants:\n";
    for (auto const& [vlan, holder] : f.routedPortName) out << "    VLAN " << vlan << " held by " << holder << '\n';
  }
  for (Waiting const& w : f.waiting) {
    out << "    " << w.intf << " waits for VLAN " << w.vlan << ", held by " << w.holder << '\n';
  }
  if (!f.secondaries.empty()) {
    out << "  Private-VLAN secondaries:\n";
    std::vector<Row> lines;
    for (SecondaryRoute const& r : f.secondaries) {
      std::string const type(Bridging::nameOf(Bridging::kVlanTypeNames, r.type));
      // A type without a name is dropped rather than printed as a number, giving "VLAN 30,
      // secondary of 10:".
      lines.push_back({"VLAN " + std::to_string(r.vlan) + ", " + (type.empty() ? "" : type + " ") + "secondary of " +
                           std::to_string(r.primary) + ":",
                       routeText(r)});
    }
    printColumns(lines, "    ", out);
  }
}

}  // namespace

void printText(PrintedState const& state, std::ostream& out, TextOptions const& options) {
  out << "== " << stateTitle(state) << " ==\n";
  if (state.single) printFlavour(kSingleTitle, *state.single, options, out);
  if (state.set) printFlavour(kSetTitle, *state.set, options, out);
  // The section is left out entirely when there are no conflicts, heading included.
  if (!state.conflicts.empty()) {
    out << "\nConflicts (no audit runs while one stands):\n";
    for (Conflict const& c : state.conflicts) out << "  " << c.text << '\n';
  }
  out << '\n';
}

}  // namespace intfvlan
