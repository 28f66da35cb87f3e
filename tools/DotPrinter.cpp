// tools/DotPrinter.cpp - building the graph of a flavour, then writing it.
#include "tools/DotPrinter.h"

#include <map>
#include <ostream>
#include <set>

#include "tools/JsonDocument.h"
#include "tools/Words.h"

namespace intfvlan {

namespace {

// A DOT string. JSON's escapes are DOT's for quotes and backslashes, and
// keep control characters and invalid bytes of a name from the input out of
// the output.
std::string dotString(std::string const& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

// What is drawn for a node or an edge. A node has its label inside `attributes` and leaves `label`
// empty; an edge keeps it apart, so that colored() can add the side to it before it is written.
struct Element {
  std::string attributes;  // without color: "shape=box, label=..."
  std::string label;       // the edge's label, if any
  // An edge between nodes of one rank takes its label outside the layout:
  // dot 2.42 corrupts its memory on labelled flat edges in multi-graph input.
  bool flat = false;
};

// A flavour's graph: nodes by id, edges by (from, to), secondaries by primary.
struct Graph {
  std::map<std::string, Element> nodes;
  // One edge per ordered pair: writing the same pair again replaces the earlier edge.
  std::map<std::pair<std::string, std::string>, Element> edges;
  std::map<std::string, std::set<std::string>> beside;  // primary node -> secondary nodes
};

// The "i:" and "v:" prefixes keep interfaces and VLANs apart, so an interface whose name is a
// number cannot merge with the VLAN of that number.
std::string intfNode(std::string const& intf) { return "i:" + intf; }
std::string vlanNode(std::uint16_t v) { return "v:" + std::to_string(v); }

void addIntf(Graph& g, std::string const& intf) {
  g.nodes[intfNode(intf)] = {"shape=box, label=" + dotString(intf), "", false};
}
void addVlan(Graph& g, std::uint16_t v) {
  g.nodes[vlanNode(v)] = {"shape=ellipse, label=" + dotString(std::to_string(v)), "", false};
}

// Collects nodes and edges in three passes: carried VLANs, waiting ports, secondaries. Adding a
// node twice is harmless because its id fixes its attributes, so each pass adds the nodes it needs
// without looking at what the others did.
Graph graphOf(FlavourState const& f, TextOptions const& options) {
  Graph g;
  std::map<std::uint16_t, std::string> grants(f.routedPortName.begin(), f.routedPortName.end());
  for (auto const& [intf, vlans] : f.vlanSets) {
    // Skipping the interface skips its VLANs too; they still appear if another interface, a
    // waiting port or a secondary route names them.
    if (!options.all && isQuietVlanInterface(intf, vlans)) continue;
    addIntf(g, intf);
    for (auto v : vlans) {
      addVlan(g, v);
      auto const held = grants.find(v);
      // Carrying a VLAN is not the same as holding it. The edge is bold and says "holds" only when
      // the grant names this very interface; otherwise it is plain.
      bool const grant = held != grants.end() && held->second == intf;
      g.edges[{intfNode(intf), vlanNode(v)}] = grant ? Element{"style=bold", "holds", false} : Element{"", "", false};
    }
  }
  for (Waiting const& w : f.waiting) {
    addIntf(g, w.intf);
    addVlan(g, w.vlan);
    g.edges[{intfNode(w.intf), vlanNode(w.vlan)}] = {"style=dashed", "waits #" + std::to_string(w.place), false};
  }
  for (SecondaryRoute const& r : f.secondaries) {
    addVlan(g, r.vlan);
    addVlan(g, r.primary);
    std::string const how = r.where == SecondaryRoute::Where::layer2Only ? "secondary, layer 2 only"
                            : r.where == SecondaryRoute::Where::home     ? "secondary, at home"
                                                                         : "secondary";
    // constraint=false keeps this edge from pushing its ends into different ranks, which would
    // work against the rank=same group that `beside` produces for them. Both ends share a rank,
    // hence flat.
    g.edges[{vlanNode(r.vlan), vlanNode(r.primary)}] = {"style=dotted, constraint=false", how, true};
    g.beside[vlanNode(r.primary)].insert(vlanNode(r.vlan));
  }
  return g;
}

enum class Side : std::uint8_t { both, onlyA, onlyB };

// Completes an element's attribute list for its side of the comparison. Side::both adds no color,
// so a plain state and the common part of a difference look alike. An edge labelled "holds" that
// only A has turns red and reads "holds (A only)".
std::string colored(Element const& e, Side side, bool marked) {
  std::string a = e.attributes;
  auto const add = [&a](std::string const& more) { a += (a.empty() ? "" : ", ") + more; };
  std::string label = e.label;
  if (side == Side::onlyA) {
    add("color=red, fontcolor=red");
    label = label.empty() ? "A only" : label + " (A only)";
  } else if (side == Side::onlyB) {
    add("color=blue, fontcolor=blue");
    label = label.empty() ? "B only" : label + " (B only)";
  }
  if (marked) add("penwidth=3");
  // Nodes already have their label in `attributes`, so one that is on a single side shows it by
  // color alone and does not get a second label that would replace its name.
  if (!label.empty() && e.attributes.find("label=") == std::string::npos) {
    add(std::string(e.flat ? "xlabel=" : "label=") + dotString(label));
  }
  return a;
}

// Writes one cluster: the union of `a` and `b` (equal when not a difference).
void writeCluster(char const* id, char const* title, Graph const& a, Graph const& b, std::set<std::string> const& marked,
                  std::ostream& out) {
  // Node names are global in a DOT file, even across clusters. Without the prefix, Ethernet1 of
  // both flavours would be one node; with it they are "single:i:Ethernet1" and "set:i:Ethernet1".
  std::string const prefix = std::string(id) + ":";
  out << "  subgraph cluster_" << id << " {\n    label=" << dotString(title) << ";\n";
  // Expects an element that is on at least one side, which holds because both loops walk the union
  // of the two graphs.
  auto const side = [](bool inA, bool inB) { return inA && inB ? Side::both : inA ? Side::onlyA : Side::onlyB; };
  std::map<std::string, Element> nodes = a.nodes;
  // insert keeps the entry of `a` where both have the id. Nothing is lost for nodes; edges that
  // differ between the sides are looked up again below.
  nodes.insert(b.nodes.begin(), b.nodes.end());
  for (auto const& [node, e] : nodes) {
    out << "    " << dotString(prefix + node) << " ["
        << colored(e, side(a.nodes.count(node) > 0, b.nodes.count(node) > 0), marked.count(node) > 0) << "];\n";
  }
  auto edges = a.edges;
  edges.insert(b.edges.begin(), b.edges.end());
  for (auto const& [ends, e] : edges) {
    auto const ia = a.edges.find(ends);
    auto const ib = b.edges.find(ends);
    bool const inA = ia != a.edges.end(), inB = ib != b.edges.end();
    // The same two ends with another meaning on each side: both drawn.
    if (inA && inB && (ia->second.attributes != ib->second.attributes || ia->second.label != ib->second.label)) {
      out << "    " << dotString(prefix + ends.first) << " -> " << dotString(prefix + ends.second) << " ["
          << colored(ia->second, Side::onlyA, false) << "];\n";
      out << "    " << dotString(prefix + ends.first) << " -> " << dotString(prefix + ends.second) << " ["
          << colored(ib->second, Side::onlyB, false) << "];\n";
      continue;
    }
    out << "    " << dotString(prefix + ends.first) << " -> " << dotString(prefix + ends.second) << " ["
        << colored(e, side(inA, inB), false) << "];\n";
  }
  auto beside = a.beside;
  for (auto const& [p, s] : b.beside) beside[p].insert(s.begin(), s.end());
  for (auto const& [primary, secondaries] : beside) {
    // Puts a primary and its secondaries in one rank, which is a column since the graph runs from
    // left to right.
    out << "    { rank=same; " << dotString(prefix + primary) << ";";
    for (auto const& s : secondaries) out << ' ' << dotString(prefix + s) << ';';
    out << " }\n";
  }
  out << "  }\n";
}

// Builds ids as graphOf does, without the cluster prefix, because writeCluster looks them up
// before adding it. An id that is not in the graph marks nothing.
std::set<std::string> markedNodes(std::set<std::string> const& intfs, std::set<std::uint16_t> const& vlans) {
  std::set<std::string> out;
  for (auto const& i : intfs) out.insert(intfNode(i));
  for (auto v : vlans) out.insert(vlanNode(v));
  return out;
}

// Opens the digraph and leaves its brace open; both callers write the closing one after their
// clusters.
void header(std::string const& title, std::ostream& out) {
  out << "digraph intfvlan {\n  rankdir=LR;\n  label=" << dotString(title) << ";\n  labelloc=t;\n"
      << "  node [fontname=\"Helvetica\"];\n  edge [fontname=\"Helvetica\", fontsize=10];\n";
}

}  // namespace

void printDot(PrintedState const& state, TextOptions const& options, std::ostream& out) {
  header(stateTitle(state), out);
  if (state.single) {
    Graph const g = graphOf(*state.single, options);
    // The same graph on both sides makes every element common to both, so nothing is colored or
    // tagged with a side.
    writeCluster("single", kSingleTitle, g, g, {}, out);
  }
  if (state.set) {
    Graph const g = graphOf(*state.set, options);
    writeCluster("set", kSetTitle, g, g, {}, out);
  }
  out << "}\n";
}

void printDiffDot(PrintedState const& a, PrintedState const& b, DiffResult const& diff, TextOptions const& options,
                  std::ostream& out) {
  header("A: red, B: blue", out);
  // A flavour is drawn only when both states have it; with one side missing, everything in it
  // would show as a difference.
  if (a.single && b.single) {
    writeCluster("single", kSingleTitle, graphOf(*a.single, options), graphOf(*b.single, options),
                 markedNodes(diff.singleIntfs, diff.singleVlans), out);
  }
  if (a.set && b.set) {
    writeCluster("set", kSetTitle, graphOf(*a.set, options), graphOf(*b.set, options),
                 markedNodes(diff.setIntfs, diff.setVlans), out);
  }
  out << "}\n";
}

}  // namespace intfvlan
