// tools/Snapshot.h - what the command prints, read from the tables and the
// roots at one moment into plain, ordered data.
//
// Interfaces are in a switch CLI's order (IntfOrder.h), VLANs ascending.
// Besides the tables, a flavour's state says what an engineer asks next:
// what each routed port wants, which ports wait for a VLAN another port
// holds (in the order the root would hand it on), and where each
// private-VLAN secondary is routed and why, as the roots' own SVI children
// decided. The inputs that explain a grant ride along.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"
#include "tools/Conflicts.h"
#include "tools/IntfOrder.h"

namespace intfvlan {

struct Waiting {
  std::string intf;
  std::uint16_t vlan;
  std::string holder;
  std::size_t place = 1;  // 1: the port the root hands the VLAN to next
};

struct SecondaryRoute {
  enum class Where : std::uint8_t {
    primaryInterface,  // through the primary's VLAN interface
    layer2Only,        // routed by no interface
    home,              // on its own interface: the primary cannot have secondaries
  };
  std::uint16_t vlan = 0;
  std::uint16_t primary = 0;
  Where where = Where::home;
  std::string intf;  // the routing interface; empty for layer2Only
  std::uint32_t type = 0;              // the secondary's private-VLAN type, as the state lists it
  bool defaultMapping = true;          // the primary's SVI mapping routes every secondary
  bool listed = false;                 // the primary's SVI mapping lists this secondary
  std::optional<std::uint32_t> primaryType;  // the primary's VLAN type; none without a VLAN configuration
};

using Grants = std::map<std::uint16_t, std::string>;  // VLAN -> holder

struct FlavourState {
  Grants routedPortName;                                                // VLAN -> holder
  std::optional<std::map<std::string, std::uint16_t, IntfOrder>> internalVlanId;  // single flavour only
  std::map<std::string, std::vector<std::uint16_t>, IntfOrder> vlanSets;
  std::map<std::string, std::uint16_t, IntfOrder> wants;  // the root's wishes: port -> VLAN
  std::vector<Waiting> waiting;                            // by VLAN, then place
  std::vector<SecondaryRoute> secondaries;
  // The granted VLANs whose holder is the one the table named when the root
  // was made: grants a restart kept (none unless the table held some).
  std::set<std::uint16_t> keptAtStart;
};

// The inputs that say why a port wants what it wants.
struct Inputs {
  struct SwitchIntf {
    std::uint32_t mode = 0;
    std::uint16_t nativeVlan = 1;
  };
  struct Vlan {
    std::uint32_t type = 0;
    std::uint16_t primary = 0;  // 0: none
  };
  std::map<std::string, SwitchIntf, IntfOrder> switchIntf;
  std::map<std::uint16_t, Vlan> vlans;
};

struct PrintedState {
  std::size_t step = 0;   // entries of the changes list processed before the print
  std::size_t steps = 0;  // entries of the changes list
  // The same counting only configuration changes (set, delete, batch), not
  // show or verify.
  std::size_t change = 0;
  std::size_t changes = 0;
  bool teardown = false;  // after doPrepareToDie()
  bool restored = false;  // the saved tables a restart started from
  std::optional<FlavourState> single;
  std::optional<FlavourState> set;
  std::vector<Conflict> conflicts;
  Inputs inputs;
  // What the change printed after could not do: each delete of an entry that
  // did not exist ("delete /config/vlanConfig/30: no such entry").
  std::vector<std::string> missedDeletes;
};

// The grants alone, as readFlavour reads them.
Grants readGrants(IntfVlanId::ConfigSm const& root, IntfVlanId::Table const& table);
Grants readGrants(IntfVlanIdSet::ConfigSm const& root, IntfVlanIdSet::Table const& table);
FlavourState readFlavour(IntfVlanId::ConfigSm const& root, IntfVlanId::Table const& table);
FlavourState readFlavour(IntfVlanIdSet::ConfigSm const& root, IntfVlanIdSet::Table const& table);
Inputs readInputs(Bridging::Config const& config);
// Where each private-VLAN secondary is routed, as readFlavour reads it.
std::vector<SecondaryRoute> readSecondaries(IntfVlanId::ConfigSm const& root, IntfVlanId::Table const& table);
std::vector<SecondaryRoute> readSecondaries(IntfVlanIdSet::ConfigSm const& root, IntfVlanIdSet::Table const& table);

// A VLAN whose holder differs between two states; "" where none holds it.
struct HolderChange {
  std::uint16_t vlan;
  std::string a;
  std::string b;
};
// Each such VLAN, in VLAN order.
std::vector<HolderChange> holderChanges(FlavourState const& a, FlavourState const& b);

// A VLAN interface whose set is empty: the tables leave it out unless asked
// for everything.
bool isQuietVlanInterface(std::string const& intf, std::vector<std::uint16_t> const& vlans);

}  // namespace intfvlan
