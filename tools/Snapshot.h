// tools/Snapshot.h - what the command prints, read from the tables and the
// roots at one moment into plain, ordered data.
//
// Interfaces are in name order (the order of Norv::IntfId), VLANs ascending.
// Besides the tables, a flavour's state says what an engineer asks next:
// which ports wait for a VLAN another port holds, and where each
// private-VLAN secondary is routed, as the roots' own SVI children decided.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"
#include "tools/Conflicts.h"

namespace intfvlan {

struct Waiting {
  std::string intf;
  std::uint16_t vlan;
  std::string holder;
};

struct SecondaryRoute {
  enum class Where : std::uint8_t {
    primaryInterface,  // through the primary's VLAN interface
    layer2Only,        // routed by no interface
    home,              // on its own interface: the primary cannot have secondaries
  };
  std::uint16_t vlan;
  std::uint16_t primary;
  Where where;
  std::string intf;  // the routing interface; empty for layer2Only
  std::uint32_t type = 0;  // its value in the private-VLAN state: its VLAN type, when derived
};

struct FlavourState {
  std::map<std::uint16_t, std::string> routedPortName;                  // VLAN -> holder
  std::optional<std::map<std::string, std::uint16_t>> internalVlanId;  // single flavour only
  std::map<std::string, std::vector<std::uint16_t>> vlanSets;
  std::vector<Waiting> waiting;
  std::vector<SecondaryRoute> secondaries;
};

struct PrintedState {
  std::size_t step = 0;   // entries of the changes list processed before the print
  std::size_t steps = 0;  // entries of the changes list
  // The same counting only configuration changes (set, delete, batch), not
  // show or verify.
  std::size_t change = 0;
  std::size_t changes = 0;
  bool teardown = false;  // after doPrepareToDie()
  std::optional<FlavourState> single;
  std::optional<FlavourState> set;
  std::vector<Conflict> conflicts;
};

FlavourState readFlavour(IntfVlanId::ConfigSm const& root, IntfVlanId::Table const& table);
FlavourState readFlavour(IntfVlanIdSet::ConfigSm const& root, IntfVlanIdSet::Table const& table);

}  // namespace intfvlan
