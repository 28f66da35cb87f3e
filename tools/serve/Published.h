// tools/serve/Published.h - each burst's state writes and delta, read from
// what it touched.
//
// A burst reads back only the entries its table writes touched (heard by
// TableFollower) and those of the configuration ports it named, so its
// cost follows the burst, not the table. The state before, for the delta
// and for writing only what differs, is read from the state database
// itself, key by touched key: the service keeps no copy of the tables. Kept
// here are only what the keys do not say: the wait lines' order, the
// secondaries and the conflicts.
//
//   auto burst = published.touched(served, served.takeTouched(), ports, errorKeys, refused, read);
//   // burst.writes in one MULTI/EXEC; computeDelta(burst.before, burst.after, ...)
//   published.commit(std::move(burst));
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/serve/ServedRoot.h"
#include "tools/serve/StateKeys.h"

namespace intfvlan {

class Published {
 public:
  struct Burst {
    std::vector<std::vector<std::string>> writes;
    PrintedState before;
    PrintedState after;
    // The wait lines once the writes are committed.
    std::map<std::uint16_t, std::vector<Waiting>> lines;
  };
  // The hashes the state database holds of the keys named (none for a key
  // it lacks).
  using Reader = std::function<StateKeySet(std::set<std::string> const& keys)>;

  // A whole state just written: its lines, secondaries and conflicts.
  void adopt(FlavourState const& state, std::vector<Conflict> conflicts);

  // The writes that bring the touched keys up to date, and the states
  // before and after restricted to them; commit() moves the record on to
  // after, once the writes are committed.
  // `ports`: the configuration's ports the burst named; `errorKeys`: error
  // keys whose reason came, changed or went; `refused`: the reasons now.
  Burst touched(ServedRoot const& served, Touched const& touched, std::set<std::string> const& ports,
                std::set<std::string> const& errorKeys, std::map<std::string, std::string> const& refused,
                Reader const& read) const;
  void commit(Burst&& burst);

 private:
  std::map<std::uint16_t, std::vector<Waiting>> lines_;
  std::vector<SecondaryRoute> secondaries_;
  std::vector<Conflict> conflicts_;
};

}  // namespace intfvlan
