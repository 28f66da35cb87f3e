// tools/serve/StateKeys.h - the state database's keys: the tables as keys,
// the difference between two sets of keys as commands, and the tables a
// database already holds read back for a restart.
//
//   auto want = intfvlan::stateKeys(served.state(), errors);
//   auto commands = intfvlan::stateWrites(published, want);   // HSET / DEL
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/serve/ConfigKey.h"
#include "tools/serve/ServedRoot.h"

namespace intfvlan {

// Key -> its fields, ordered so that a hash compares by content.
using StateHash = std::map<std::string, std::string>;
using StateKeySet = std::map<std::string, StateHash>;

// A VLAN set as intfVlanIdSet's `vlans` holds it ("10,20"), and back:
// ascending, each once; none where a part is no VLAN.
std::string vlanText(std::vector<std::uint16_t> const& vlans);
std::optional<std::vector<std::uint16_t>> vlanList(std::string const& text);

// The prefixes of the keys the service owns in the state database (the
// status key and the stream aside).
std::vector<std::string> stateTables();

// routedPortName, internalVlanId (single flavour), intfVlanIdSet, waiting,
// and an error key per refused configuration key (key -> reason).
StateKeySet stateKeys(FlavourState const& state, std::map<std::string, std::string> const& refused);

// The commands that turn `from` into `to`: DEL of each key gone, then one
// DEL and HSET of each key that differs.
std::vector<std::vector<std::string>> stateWrites(StateKeySet const& from, StateKeySet const& to);

// The grants and sets that `keys` hold; entries that are not well formed
// are left out (the new root makes them again if the configuration wants).
SavedTables savedTables(StateKeySet const& keys);

}  // namespace intfvlan
