// tools/TextPrinter.cpp - the tables as a network engineer reads them.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tools/Columns.h"
#include "tools/Printers.h"

namespace intfvlan {

namespace {

std::string vlanList(std::vector<std::uint16_t> const& vlans) {
  if (vlans.empty()) return "-";
  std::string out;
  for (auto v : vlans) out += (out.empty() ? "" : ", ") + std::to_string(v);
  return out;
}


std::string routeText(SecondaryRoute const& r) {
  switch (r.where) {
    case SecondaryRoute::Where::primaryInterface: return "routed through " + r.intf;
    case SecondaryRoute::Where::layer2Only: return "layer 2 only";
    case SecondaryRoute::Where::home:
      return "at home on " + r.intf + " (VLAN " + std::to_string(r.primary) + " cannot have secondaries)";
  }
  return "";
}

void printFlavour(char const* title, FlavourState const& f, std::ostream& out) {
  out << '\n' << title << '\n';
  bool const single = f.internalVlanId.has_value();
  std::vector<Row> rows;
  rows.push_back(single ? Row{"Interface", "Internal VLAN", "VLANs"} : Row{"Interface", "VLANs"});
  for (auto const& [intf, vlans] : f.vlanSets) {
    if (single) {
      auto const internal = f.internalVlanId->find(intf);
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
      lines.push_back({"VLAN " + std::to_string(r.vlan) + ", " + (type.empty() ? "" : type + " ") + "secondary of " +
                           std::to_string(r.primary) + ":",
                       routeText(r)});
    }
    printColumns(lines, "    ", out);
  }
}

}  // namespace

void printText(PrintedState const& state, std::ostream& out) {
  if (state.teardown) {
    out << "== after teardown ==\n";
  } else if (state.change == 0) {
    out << "== initial configuration ==\n";
  } else {
    out << "== after change " << state.change << " of " << state.changes << " ==\n";
  }
  if (state.single) printFlavour("Single-VLAN flavour (IntfVlanId)", *state.single, out);
  if (state.set) printFlavour("Set flavour (IntfVlanIdSet)", *state.set, out);
  if (!state.conflicts.empty()) {
    out << "\nConflicts (no audit runs while one stands):\n";
    for (Conflict const& c : state.conflicts) out << "  " << c.text << '\n';
  }
  out << '\n';
}

}  // namespace intfvlan
