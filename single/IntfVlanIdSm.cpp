// single/IntfVlanIdSm.cpp - the single-VLAN flavour's state machines.
#include "single/IntfVlanIdSm.h"

#include <vector>

#include "core/VerifyT.h"

// These match the extern template declarations at the end of the header, which keep including
// files from instantiating the templates themselves. Dropping one leaves those files with
// undefined symbols at link time.
template class IntfVlanIdCore::SwitchIntfConfigSmT<IntfVlanId::Flavour>;
template class IntfVlanIdCore::SviMappingStateSmT<IntfVlanId::Flavour>;
template class IntfVlanIdCore::InternalVlanAssignmentT<IntfVlanId::Flavour>;
template class IntfVlanIdCore::ConfigSmT<IntfVlanId::Flavour>;

namespace IntfVlanId {

namespace {
constexpr char const* kUnit = Flavour::kUnit;
// A failed check names the declared operation, whichever overload runs it.
constexpr char kDoSetInternalVlanId[] =
    "void IntfVlanId::ConfigSm::doSetInternalVlanId(Norv::IntfId, Bridging::VlanIdOrNone)";
}  // namespace

ConfigSm::ConfigSm(Zel::Ptr<Zel::ActivityConfig> const& activity,
                   Zel::Ptr<Bridging::Config const> const& config,
                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                   Zel::Ptr<Table> const& intfVlanIdTable)
    : ConfigSmT(activity, config, pvlanLibState, intfVlanIdTable) {
  // Started from this body, once the shared base is fully constructed with its inputs and table.
  runInitialSweep();
}

void ConfigSm::doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId) {
  doSetInternalVlanId(intfId, newInternalVlanId, nullptr);
}

void ConfigSm::doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId,
                                   IntfVlanIdCore::SviVlanSetSlot<SviVlanSet>* portSet) {
  // The lambda captures the VLAN by value and leaves portSet out, so a call run through it looks
  // up the port's set by interface and does not depend on the caller's slot.
  if (ranAsHostCall(intfId, [this, newInternalVlanId](Norv::IntfId const& id) {
        doSetInternalVlanId(id, newInternalVlanId);
      })) {
    return;
  }
  ZEL_TRACE(zelTrace, 8, kUnit, this << "::doSetInternalVlanId( " << newInternalVlanId << " )");
  Table& table = *intfVlanIdTable();
  Bridging::VlanIdOrNone const oldInternalVlanId = table.internalVlanId(intfId);
  // Covers none to none as well. Going on would count changes for nothing, since
  // routedPortNameIs() overwrites without comparing.
  if (oldInternalVlanId == newInternalVlanId) return;
  if (oldInternalVlanId) {
    Norv::IntfId const* const holder = storedHolderOf(oldInternalVlanId.value());
    // A missing holder counts as the null id, as routedPortName() would report it, so it passes
    // only for a null intfId.
    ZEL_CHECK_IN(kUnit, kDoSetInternalVlanId, holder ? *holder == intfId : !intfId,
              "intfVlanIdTable()->routedPortName( oldInternalVlanId.value() ) == intfId");
    table.routedPortNameDel(oldInternalVlanId.value());
  }
  if (newInternalVlanId) {
    // The VLAN must be free by now: a caller handing it over takes it from the present holder
    // first. Overwriting would leave the earlier port with an internalVlanId it no longer holds.
    ZEL_CHECK_IN(kUnit, kDoSetInternalVlanId, !storedHolderOf(newInternalVlanId.value()),
              "!intfVlanIdTable()->routedPortName( newInternalVlanId.value() )");
    table.routedPortNameIs(newInternalVlanId.value(), intfId);
  }
  // Placed between the two maps on purpose. When Ethernet1 goes from 100 to 200,
  // vlanIdToIntfId(200) already answers Ethernet1 here, and notifiees of onInternalVlanId, which
  // fires below, find the sets already moved.
  moveGrantedVlans(portSet ? table.intfIdToVlanIdSet(intfId, *portSet) : table.intfIdToVlanIdSet(intfId),
                   oldInternalVlanId, newInternalVlanId);
  // None is never stored here; the entry goes instead, so both maps keep the same number of
  // entries, as verifyGrants() requires.
  if (newInternalVlanId) {
    table.internalVlanIdIs(intfId, newInternalVlanId);
  } else {
    table.internalVlanIdDel(intfId);
  }
  // Comes last, when both maps and the sets agree on the new holder; the VLAN given up is handled
  // before the one gained.
  if (oldInternalVlanId) primaryHolderChanged(oldInternalVlanId.value());
  if (newInternalVlanId) primaryHolderChanged(newInternalVlanId.value());
}

bool ConfigSm::adoptTable() {
  Table& table = *intfVlanIdTable();
  if (!table.routedPortNames() && !table.internalVlanIds() && !table.internalVlanIdSets()) return false;
  // Keys are collected first and deleted after the walk, so the map does not change under its
  // iterator.
  std::vector<Bridging::VlanId> unpaired;
  for (auto it = table.routedPortNameIteratorConst(); it; ++it) {
    if (!it->value || table.internalVlanId(it->value) != Bridging::VlanIdOrNone(it.key())) unpaired.push_back(it.key());
  }
  for (Bridging::VlanId const v : unpaired) {
    ZEL_TRACE(zelTrace, 8, kUnit, this << "::adoptTable() routedPortName " << v << " contradicts internalVlanId");
    table.routedPortNameDel(v);
  }
  std::vector<Norv::IntfId> lone;
  for (auto it = table.internalVlanIdIteratorConst(); it; ++it) {
    // The test for none must come first, as value() needs a VLAN. With 10->Ethernet1 but
    // Ethernet1->20, the first pass drops 10; this one drops Ethernet1 unless 20->Ethernet1 is
    // stored too.
    if (!it->value || table.routedPortName(it->value.value()) != it.key()) lone.push_back(it.key());
  }
  for (Norv::IntfId const& i : lone) {
    ZEL_TRACE(zelTrace, 8, kUnit, this << "::adoptTable() internalVlanId of " << i << " has no routedPortName");
    table.internalVlanIdDel(i);
  }
  // Also true when only sets were present, or when every grant was just removed.
  return true;
}

// In a turn: a trace writer of the audit that changes an input waits for
// it, and one that lets the root go cannot free it under the audit.
void ConfigSm::doVerify() {
  // Taken outside the lambda, where it would name the lambda's call operator instead of
  // doVerify().
  char const* const function = __PRETTY_FUNCTION__;
  inTurn([this, function] { IntfVlanIdCore::verifyRoot<Flavour>(*this, function); });
}

void ConfigSm::verifyGrants(char const* function) const {
  Table const& table = *intfVlanIdTable();
  for (auto iter = table.internalVlanIdIteratorConst(); iter; ++iter) {
    ZEL_AUDIT_IN(kUnit, function, iter->value, "*iter");
    ZEL_AUDIT_IN(kUnit, function, desiredInternalVlanId(iter.key()) == iter->value,
                 "desiredInternalVlanId( iter.key() ) == *iter");
  }
  // The walks only test grants that exist; this count catches a wished VLAN that nobody holds,
  // such as wishes for 100 and 200 with only 100 granted.
  ZEL_AUDIT_IN(kUnit, function, table.routedPortNames() == desiredRoutedPortNames(),
               "intfVlanIdTable()->routedPortNames() == desiredRoutedPortNames()");
  for (auto iter = table.routedPortNameIteratorConst(); iter; ++iter) {
    ZEL_AUDIT_IN(kUnit, function, iter->value, "*iter");
    ZEL_AUDIT_IN(kUnit, function, desiredRoutedPortNameMember(iter.key(), iter->value),
                 "desiredRoutedPortName( iter.key() ).member( *iter )");
  }
  // Equal sizes, together with the walk below finding each VLAN again through its port, prove the
  // two maps exact inverses.
  ZEL_AUDIT_IN(kUnit, function, table.internalVlanIds() == table.routedPortNames(),
               "intfVlanIdTable()->internalVlanIds() == intfVlanIdTable()->routedPortNames()");
  for (auto iter = table.routedPortNameIteratorConst(); iter; ++iter) {
    ZEL_AUDIT_IN(kUnit, function, table.internalVlanId(iter->value) == Bridging::VlanIdOrNone(iter.key()),
                 "intfVlanIdTable()->internalVlanId( *iter ) == iter.key()");
  }
}

Zel::Ptr<ConfigSm> configSmFactory(Zel::Ptr<Zel::ActivityConfig> const& activity,
                                   Zel::Ptr<Bridging::Config const> const& config,
                                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                                   Zel::Ptr<Table> const& intfVlanIdTable) {
  return ConfigSm::ConfigSmIs(activity, config, pvlanLibState, intfVlanIdTable);
}

// Ignores the pointer and writes a fixed word; without this overload the trace lines would start
// with an address.
std::ostream& operator<<(std::ostream& os, ConfigSm const*) { return os << "ConfigSm"; }
std::ostream& operator<<(std::ostream& os, SwitchIntfConfigSm const* sm) {
  IntfVlanIdCore::writeSwitchIntfConfigSm(os, sm);
  return os;
}
std::ostream& operator<<(std::ostream& os, SviMappingStateSm const* sm) {
  IntfVlanIdCore::writeSviMappingStateSm(os, sm);
  return os;
}

}  // namespace IntfVlanId
