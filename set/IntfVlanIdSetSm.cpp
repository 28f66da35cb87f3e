// set/IntfVlanIdSetSm.cpp - the set flavour's state machines.
#include "set/IntfVlanIdSetSm.h"

#include <cstdio>

#include "single/VerifyT.h"

template class IntfVlanIdCore::SwitchIntfConfigSmT<IntfVlanIdSet::Flavour>;
template class IntfVlanIdCore::SviMappingStateSmT<IntfVlanIdSet::Flavour>;
template class IntfVlanIdCore::ConfigSmT<IntfVlanIdSet::Flavour>;

namespace IntfVlanIdSet {

namespace {
constexpr char const* kUnit = Flavour::kUnit;
}  // namespace

ConfigSm::ConfigSm(Zel::Ptr<Zel::ActivityConfig> const& activity,
                   Zel::Ptr<Bridging::Config const> const& config,
                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                   Zel::Ptr<Table> const& intfVlanIdSetTable)
    : ConfigSmT(activity, config, pvlanLibState, intfVlanIdSetTable) {
  runInitialSweep();
}

Norv::IntfId ConfigSm::routedPortName(Bridging::VlanId v) const {
  auto const* e = routedPortName_.find(v);
  return e ? e->value : Norv::IntfId();
}

void ConfigSm::routedPortNameIs(Bridging::VlanId v, Norv::IntfId const& port) {
  if (auto* e = routedPortName_.find(v)) {
    e->value = port;
  } else {
    newRoutedPortName(v, port);
  }
}

void ConfigSm::newRoutedPortName(Bridging::VlanId v, Norv::IntfId const& port) {
  routedPortName_.insert(v, new ZelRoutedPortName(port));
}

Norv::IntfId ConfigSm::routedPortNameDel(Bridging::VlanId v) {
  auto removed = routedPortName_.remove(v);
  return removed ? removed->value : Norv::IntfId();
}

void ConfigSm::routedPortNameDelAll() {
  while (auto it = routedPortName_.iterator()) routedPortName_.remove(it.key());
}

void ConfigSm::doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId) {
  ZEL_TRACE(zelTrace, 8, kUnit, this << "::doSetInternalVlanId( " << newInternalVlanId << " )");
  Table const& table = *intfVlanIdSetTable();
  auto const routedPortVlanSet = table.intfIdToVlanIdSet(intfId);
  if (routedPortVlanSet->vlanIds() > 1) {
    std::fprintf(stderr, "%s%s%s%s%s%zu\n", "Failed(", "routedPortVlanSet->vlanIds() <= 1", ") ",
                 " routedPortVlanSet has more than", " 1 vlans: ", routedPortVlanSet->vlanIds());
    ZEL_CHECK(kUnit, false, "! \"routedPortVlanSet->vlanIds() <= 1\"");
  }
  Bridging::VlanIdOrNone const oldInternalVlanId =
      routedPortVlanSet->vlanIds() ? Bridging::VlanIdOrNone(routedPortVlanSet->vlanIdIteratorConst().key())
                                   : Bridging::VlanIdOrNone();
  ZEL_TRACE(zelTrace, 8, kUnit, this << " ::doSetInternalVlanId:: oldInternalVlanId: " << oldInternalVlanId);
  if (oldInternalVlanId == newInternalVlanId) return;
  if (oldInternalVlanId) {
    ZEL_CHECK(kUnit, routedPortName(oldInternalVlanId.value()) == intfId,
              "routedPortName( oldInternalVlanId.value() ) == intfId");
    routedPortNameDel(oldInternalVlanId.value());
  }
  if (newInternalVlanId) {
    ZEL_CHECK(kUnit, !routedPortName(newInternalVlanId.value()), "!routedPortName( newInternalVlanId.value() )");
    routedPortNameIs(newInternalVlanId.value(), intfId);
  }
  if (oldInternalVlanId) {
    auto const vlanIntfSet = table.intfIdToVlanIdSet(Flavour::vlanInterface(oldInternalVlanId.value()));
    routedPortVlanSet->vlanIdDel(oldInternalVlanId.value());
    vlanIntfSet->vlanIdIs(oldInternalVlanId.value(), true);
  }
  if (newInternalVlanId) {
    auto const vlanIntfSet = table.intfIdToVlanIdSet(Flavour::vlanInterface(newInternalVlanId.value()));
    vlanIntfSet->vlanIdDel(newInternalVlanId.value());
    routedPortVlanSet->vlanIdIs(newInternalVlanId.value(), true);
  }
}

void ConfigSm::doVerify() { IntfVlanIdCore::verifyRoot<Flavour>(*this, __PRETTY_FUNCTION__); }

void ConfigSm::verifyGrants(char const* function) const {
  ZEL_AUDIT_IN(kUnit, function, routedPortNames() == desiredRoutedPortNames(),
               "routedPortNames() == desiredRoutedPortNames()");
  for (auto iter = routedPortName_.iterator(); iter; ++iter) {
    ZEL_AUDIT_IN(kUnit, function, iter->value, "*iter");
    ZEL_AUDIT_IN(kUnit, function, desiredRoutedPortName(iter.key()).member(iter->value),
                 "desiredRoutedPortName( iter.key() ).member( *iter )");
  }
}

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
