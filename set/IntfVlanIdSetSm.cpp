// set/IntfVlanIdSetSm.cpp - the set flavour's state machines.
#include "set/IntfVlanIdSetSm.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "core/VerifyT.h"

// Grants internal VLANs to routed ports by keeping two records in step: the root's own map from
// VLAN to port, and the table's VLAN sets. A grant reads the port's current VLAN out of the port's
// set, checks and updates the map, then has the shared mechanism move the VLAN between sets. A
// table that already holds sets is first turned back into such a map, so that the sweep starts
// from grants both records agree on. The audit later compares the map with what the ports want.
template class IntfVlanIdCore::SwitchIntfConfigSmT<IntfVlanIdSet::Flavour>;
template class IntfVlanIdCore::SviMappingStateSmT<IntfVlanIdSet::Flavour>;
template class IntfVlanIdCore::InternalVlanAssignmentT<IntfVlanIdSet::Flavour>;
template class IntfVlanIdCore::ConfigSmT<IntfVlanIdSet::Flavour>;

namespace IntfVlanIdSet {

namespace {
constexpr char const* kUnit = Flavour::kUnit;
// A failed check names the declared operation, whichever overload runs it.
constexpr char kDoSetInternalVlanId[] =
    "void IntfVlanIdSet::ConfigSm::doSetInternalVlanId(Norv::IntfId, Bridging::VlanIdOrNone)";
}  // namespace

ConfigSm::ConfigSm(Zel::Ptr<Zel::ActivityConfig> const& activity,
                   Zel::Ptr<Bridging::Config const> const& config,
                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                   Zel::Ptr<Table> const& intfVlanIdSetTable)
    : ConfigSmT(activity, config, pvlanLibState, intfVlanIdSetTable) {
  // Runs from this body, not from the base's constructor: routedPortName_, which the sweep's
  // grants write, is constructed only after the base.
  runInitialSweep();
}

Norv::IntfId ConfigSm::routedPortName(Bridging::VlanId v) const { return routedPortName_.holder(v); }

void ConfigSm::routedPortNameIs(Bridging::VlanId v, Norv::IntfId const& port) { routedPortName_.holderIs(v, port); }

void ConfigSm::newRoutedPortName(Bridging::VlanId v, Norv::IntfId const& port) { routedPortName_.insert(v, port); }

// An absent VLAN and one stored with an empty id both answer an empty id.
Norv::IntfId ConfigSm::routedPortNameDel(Bridging::VlanId v) {
  return routedPortName_.remove(v).value_or(Norv::IntfId());
}

// Takes a fresh iterator each round, so none is carried across a removal.
void ConfigSm::routedPortNameDelAll() {
  while (auto it = routedPortName_.iterator()) routedPortName_.remove(it.key());
}

void ConfigSm::doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId) {
  doSetInternalVlanId(intfId, newInternalVlanId, nullptr);
}

void ConfigSm::doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId,
                                   IntfVlanIdCore::SviVlanSetSlot<SviVlanSet>* portSet) {
  // The callback enters through the two-argument overload, so the caller's slot is not carried
  // along and the set is looked up afresh.
  if (ranAsHostCall(intfId, [this, newInternalVlanId](Norv::IntfId const& id) {
        doSetInternalVlanId(id, newInternalVlanId);
      })) {
    return;
  }
  ZEL_TRACE(zelTrace, 8, kUnit, this << "::doSetInternalVlanId( " << newInternalVlanId << " )");
  Table const& table = *intfVlanIdSetTable();
  // Either lookup makes a missing set, so even a call with none can add one to the table. That is
  // why mayHoldGrant answers true for a port without a set.
  auto const routedPortVlanSet =
      portSet ? table.intfIdToVlanIdSet(intfId, *portSet) : table.intfIdToVlanIdSet(intfId);
  // The old VLAN is read as the set's first key, which is meaningful only while the set holds at
  // most one. The count is printed first because the check's text does not carry it.
  if (routedPortVlanSet->vlanIds() > 1) {
    std::fprintf(stderr, "%s%s%s%s%s%zu\n", "Failed(", "routedPortVlanSet->vlanIds() <= 1", ") ",
                 " routedPortVlanSet has more than", " 1 vlans: ", routedPortVlanSet->vlanIds());
    ZEL_CHECK_IN(kUnit, kDoSetInternalVlanId, false, "! \"routedPortVlanSet->vlanIds() <= 1\"");
  }
  Bridging::VlanIdOrNone const oldInternalVlanId =
      routedPortVlanSet->vlanIds() ? Bridging::VlanIdOrNone(routedPortVlanSet->vlanIdCollection().iterator().key())
                                   : Bridging::VlanIdOrNone();
  ZEL_TRACE(zelTrace, 8, kUnit, this << " ::doSetInternalVlanId:: oldInternalVlanId: " << oldInternalVlanId);
  if (oldInternalVlanId == newInternalVlanId) return;
  if (oldInternalVlanId) {
    Norv::IntfId const* const holder = storedHolderOf(oldInternalVlanId.value());
    // The map must name this port as holder of the VLAN its set shows; a VLAN with no entry passes
    // only for an empty id.
    ZEL_CHECK_IN(kUnit, kDoSetInternalVlanId, holder ? *holder == intfId : !intfId,
              "routedPortName( oldInternalVlanId.value() ) == intfId");
    routedPortName_.erase(oldInternalVlanId.value());  // routedPortNameDel without the copy of the id
  }
  // A VLAN must be given up before another port gets it. If A holds 1006 and B holds 1007, a swap
  // takes three calls: A to none, B to 1006, A to 1007.
  if (newInternalVlanId) {
    ZEL_CHECK_IN(kUnit, kDoSetInternalVlanId, !storedHolderOf(newInternalVlanId.value()), "!routedPortName( newInternalVlanId.value() )");
    routedPortName_.insert(newInternalVlanId.value(), intfId);  // absent, as just checked
  }
  // The map is already up to date here, so code that reacts to the sets' changes finds the new
  // holder.
  moveGrantedVlans(routedPortVlanSet, oldInternalVlanId, newInternalVlanId);
}

// Sorts the ports first and edits their sets last, so no set changes under the table's iterator.
// With Ethernet1 {1006}, Ethernet2 {1007}, Ethernet3 {1007} and Ethernet4 {1008, 1009}, only 1006
// is adopted, for Ethernet1; the other three sets are emptied.
bool ConfigSm::adoptTable() {
  Table const& table = *intfVlanIdSetTable();
  if (!table.intfIdVlanIdSets()) return false;
  std::map<std::uint16_t, std::vector<Norv::IntfId>> claims;  // VLAN -> the ports whose set is just it
  std::vector<Norv::IntfId> withdrawn;
  for (auto it = table.intfIdVlanIdSetIteratorConst(); it; ++it) {
    if (Norv::VlanIntfId::isVlanIntfId(it.key()) || it->vlanIds() == 0) continue;
    // Empty sets were skipped above, so there is a first element to read.
    auto const only = it->vlanIdCollection().iterator();
    if (it->vlanIds() == 1 && only->value) {
      claims[only.key().value()].push_back(it.key());
    } else {
      withdrawn.push_back(it.key());
    }
  }
  for (auto const& [v, ports] : claims) {
    if (ports.size() == 1) {
      routedPortName_.insert(Bridging::VlanId(v), ports.front());
    } else {
      withdrawn.insert(withdrawn.end(), ports.begin(), ports.end());
    }
  }
  for (Norv::IntfId const& i : withdrawn) {
    auto const set = table.intfIdToVlanIdSet(i);
    for (Bridging::VlanId const v : IntfVlanIdCore::keysOf(set->vlanIdIteratorConst())) {
      ZEL_TRACE(zelTrace, 8, kUnit, this << "::adoptTable() " << v << " in " << i << " is no grant");
      set->vlanIdDel(v);
    }
  }
  return true;
}

// In a turn: a trace writer of the audit that changes an input waits for
// it, and one that lets the root go cannot free it under the audit.
void ConfigSm::doVerify() {
  // Taken outside the lambda, where it would name the lambda's call operator instead.
  char const* const function = __PRETTY_FUNCTION__;
  inTurn([this, function] { IntfVlanIdCore::verifyRoot<Flavour>(*this, function); });
}

// The loop sees only grants that exist; comparing the counts first catches a wish left without
// one.
void ConfigSm::verifyGrants(char const* function) const {
  ZEL_AUDIT_IN(kUnit, function, routedPortNames() == desiredRoutedPortNames(),
               "routedPortNames() == desiredRoutedPortNames()");
  for (auto iter = routedPortName_.iterator(); iter; ++iter) {
    ZEL_AUDIT_IN(kUnit, function, iter->value, "*iter");
    ZEL_AUDIT_IN(kUnit, function, desiredRoutedPortNameMember(iter.key(), iter->value),
                 "desiredRoutedPortName( iter.key() ).member( *iter )");
  }
}

// If two ports want 1006 and the map names the first, the second gets none here.
Bridging::VlanIdOrNone ConfigSm::heldVlan(Norv::IntfId const& i) const {
  Bridging::VlanIdOrNone const wanted = desiredInternalVlanId(i);
  return wanted && routedPortName(wanted.value()) == i ? wanted : Bridging::VlanIdOrNone();
}

Zel::Ptr<ConfigSm> configSmFactory(Zel::Ptr<Zel::ActivityConfig> const& activity,
                                   Zel::Ptr<Bridging::Config const> const& config,
                                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                                   Zel::Ptr<Table> const& intfVlanIdSetTable) {
  return ConfigSm::ConfigSmIs(activity, config, pvlanLibState, intfVlanIdSetTable);
}

// Trace lines stream `this`; this overload prints the class name in place of an address and never
// reads the object.
std::ostream& operator<<(std::ostream& os, ConfigSm const*) { return os << "ConfigSm"; }
std::ostream& operator<<(std::ostream& os, SwitchIntfConfigSm const* sm) {
  IntfVlanIdCore::writeSwitchIntfConfigSm(os, sm);
  return os;
}
std::ostream& operator<<(std::ostream& os, SviMappingStateSm const* sm) {
  IntfVlanIdCore::writeSviMappingStateSm(os, sm);
  return os;
}

}  // namespace IntfVlanIdSet
