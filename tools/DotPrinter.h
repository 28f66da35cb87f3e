// tools/DotPrinter.h - a state, or the difference of two, as a Graphviz graph.
//
// One cluster per flavour. Interfaces are boxes, VLANs ellipses; an edge
// from an interface to a VLAN says its set carries it (bold: a routed
// port's grant; dashed: a port waiting for a VLAN another holds, with its
// place in line). A secondary sits beside its primary, with a dotted edge to
// it. In a difference, what only A has is red, what only B has is blue, and
// the interfaces and VLANs of rows that differ are drawn thick.
//
//   intfvlan::printDot(state, options, std::cout);   // dot -Tsvg renders it
#pragma once

#include <iosfwd>
#include <string>

#include "tools/Diff.h"
#include "tools/Printers.h"
#include "tools/Snapshot.h"

namespace intfvlan {

void printDot(PrintedState const& state, TextOptions const& options, std::ostream& out);
void printDiffDot(PrintedState const& a, PrintedState const& b, DiffResult const& diff, TextOptions const& options,
                  std::ostream& out);

}  // namespace intfvlan
