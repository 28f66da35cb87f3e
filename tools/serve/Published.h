// tools/serve/Published.h - what the service last wrote to the state
// database, and each burst's writes and delta read from what it touched.
//
// A burst reads back only the entries its table writes touched (heard by
// TableFollower) and those of the configuration ports it named, so its
// cost follows the burst, not the table. The state before, for the delta,
// comes from the keys last written; the wait lines (their order is not in
// the keys), the secondaries and the conflicts are kept beside them.
//
//   published.reset(keysRead);                        // at start
//   auto burst = published.touched(served, served.takeTouched(), ports, errorKeys, refused);
//   // burst.writes in one MULTI/EXEC; computeDelta(burst.before, burst.after, ...)
#pragma once

#include <cstdint>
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
    // What the record becomes once the writes are committed.
    std::vector<std::pair<std::string, std::optional<StateHash>>> keys;
    std::map<std::uint16_t, std::vector<Waiting>> lines;
  };

  // The keys a state database held, nothing else known of them.
  void reset(StateKeySet keys);
  // The keys of a whole state just written, with its lines, secondaries
  // and conflicts.
  void adopt(StateKeySet keys, FlavourState const& state, std::vector<Conflict> conflicts);
  StateKeySet const& keys() const noexcept { return keys_; }

  // The writes that bring the touched keys up to date, and the states
  // before and after restricted to them; commit() moves the record on to
  // after, once the writes are committed.
  // `ports`: the configuration's ports the burst named; `errorKeys`: error
  // keys whose reason came, changed or went; `refused`: the reasons now.
  Burst touched(ServedRoot const& served, Touched const& touched, std::set<std::string> const& ports,
                std::set<std::string> const& errorKeys, std::map<std::string, std::string> const& refused) const;
  void commit(Burst&& burst);

 private:
  std::optional<std::string> field(std::string const& key, std::string const& name) const;
  // The commands that bring `key` to `hash` (none: deleted), if any.
  void put(std::string const& key, std::optional<StateHash> hash, Burst& burst) const;

  StateKeySet keys_;
  std::map<std::uint16_t, std::vector<Waiting>> lines_;
  std::vector<SecondaryRoute> secondaries_;
  std::vector<Conflict> conflicts_;
};

}  // namespace intfvlan
