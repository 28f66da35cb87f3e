// tools/Explain.h - answers to "why": for an interface, what it wants,
// whether it holds it, who holds it instead and since which change, and its
// place among the ports waiting; for a VLAN, who holds it or why it sits
// where it does, the ports that want it in order, and for a private-VLAN
// secondary where it is routed and why. Every answer is read off a state the
// runner observed (Snapshot.h), never worked out anew.
//
//   intfvlan::HolderHistory history;
//   options.observeGrants = [&](std::size_t change, Grants const* single, Grants const* set) {
//     history.observe(change, single, set); };
//   options.observeOnlyAt = at;
//   options.observe = [&](PrintedState const& s) { kept = s; };
//   auto answers = intfvlan::explain(kept, history, query);
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/JsonDocument.h"
#include "tools/Snapshot.h"

namespace intfvlan {

// Since which change each VLAN has had its current holder, per flavour.
class HolderHistory {
 public:
  struct Since {
    std::string holder;
    std::size_t change = 0;
  };
  using Map = std::map<std::uint16_t, Since>;

  // Takes each flavour's grants after each change, in order (null for a
  // flavour not run).
  void observe(std::size_t change, Grants const* single, Grants const* set);
  Map const& single() const noexcept { return single_; }
  Map const& set() const noexcept { return set_; }

 private:
  static void follow(Map& since, Grants const& grants, std::size_t change);
  Map single_;
  Map set_;
};

struct ExplainQuery {
  std::optional<std::string> intf;
  std::optional<std::uint16_t> vlan;
};

// One flavour's answer: its lines of text, and the same as a JSON record.
struct Explanation {
  std::vector<std::string> lines;
  Json record;
};

struct Explanations {
  std::size_t change = 0;
  std::optional<Explanation> single;
  std::optional<Explanation> set;
};

// `history` has seen the states up to and including `at`, and none after.
Explanations explain(PrintedState const& at, HolderHistory const& history, ExplainQuery const& query);

void printExplainText(Explanations const& e, ExplainQuery const& query, std::size_t changes, std::ostream& out);
// One record per flavour, one per line.
void printExplainJson(Explanations const& e, std::ostream& out);

}  // namespace intfvlan
