// tools/serve/ServedRoot.cpp - publishing bursts and reading the table back.
#include "tools/serve/ServedRoot.h"

#include <algorithm>

#include "tools/DerivedPvlanState.h"

namespace intfvlan {

ServedRoot::ServedRoot(Flavours flavour, bool explicitPvlan) : flavour_(flavour), explicitPvlan_(explicitPvlan) {}

ServedRoot::~ServedRoot() {
  singleRoot_ = nullptr;
  setRoot_ = nullptr;
  follower_ = nullptr;
}

void ServedRoot::applyOne(EntryUpdate const& u) {
  if (!u.writes) {
    inputs_.remove(u.entry);
  } else {
    if (!inputs_.exists(u.entry)) inputs_.create(u.entry);
    inputs_.replace(u.entry, *u.writes);
  }
  if (!explicitPvlan_ && u.entry.kind == EntryKind::vlanConfig) {
    publishDerivedPvlanState(*config_, *pvlan_, Bridging::VlanId(u.entry.vlan));
  }
}

void ServedRoot::apply(std::vector<EntryUpdate> const& updates) {
  if (!started()) {
    for (auto const& u : updates) applyOne(u);
    return;
  }
  activity_->deferIs(true);
  for (auto const& u : updates) applyOne(u);
  activity_->deferIs(false);
  activity_->doRunPending();
}

void ServedRoot::start(SavedTables const& saved) {
  if (flavour_ == Flavours::set) {
    setTable_ = IntfVlanIdSet::tableFactory("intfVlanIdSet");
    fill(*setTable_, saved);
    follower_ = followTable(setTable_);
    setRoot_ = IntfVlanIdSet::configSmFactory(activity_, config_, pvlan_, setTable_);
  } else {
    singleTable_ = IntfVlanId::tableFactory("intfVlanId");
    fill(*singleTable_, saved);
    follower_ = followTable(singleTable_);
    singleRoot_ = IntfVlanId::configSmFactory(activity_, config_, pvlan_, singleTable_);
  }
}

FlavourState ServedRoot::state() const {
  if (singleRoot_) return readFlavour(*singleRoot_, *singleTable_);
  if (setRoot_) return readFlavour(*setRoot_, *setTable_);
  return {};
}

Touched ServedRoot::takeTouched() { return follower_ ? follower_->take() : Touched{}; }

namespace {

template <class Set>
std::vector<std::uint16_t> sortedVlans(Set const& set) {
  std::vector<std::uint16_t> vlans;
  for (auto it = set.vlanIdIteratorConst(); it; ++it) {
    if (it->value) vlans.push_back(it.key().value());
  }
  std::sort(vlans.begin(), vlans.end());
  return vlans;
}

// As readFlavour reads the waiting ports of one VLAN.
template <class Root>
std::vector<Waiting> waitersOf(Root const& root, std::uint16_t vlan) {
  std::vector<Waiting> out;
  Bridging::VlanId const v(vlan);
  Norv::IntfId const holder = root.holderOf(v);
  std::size_t place = 0;
  for (auto const& port : root.waitingPorts(v)) {
    if (port != holder) out.push_back({port.name().str(), vlan, holder.name().str(), ++place});
  }
  return out;
}

}  // namespace

std::string ServedRoot::holderOf(std::uint16_t vlan) const {
  if (singleRoot_) return singleTable_->routedPortName(Bridging::VlanId(vlan)).name().str();
  if (setRoot_) return setRoot_->routedPortName(Bridging::VlanId(vlan)).name().str();
  return "";
}

std::optional<std::uint16_t> ServedRoot::internalVlanOf(Norv::IntfId const& port) const {
  if (!singleTable_) return std::nullopt;
  auto const v = singleTable_->internalVlanId(port);
  if (!v) return std::nullopt;
  return v.raw();
}

std::optional<std::vector<std::uint16_t>> ServedRoot::vlanSetOf(Norv::IntfId const& intf) const {
  if (singleRoot_) {
    if (auto const set = singleTable_->internalVlanIdSet(intf)) return sortedVlans(*set);
  } else if (setRoot_) {
    if (auto const set = setTable_->intfIdVlanIdSet(intf)) return sortedVlans(*set);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> ServedRoot::wantOf(Norv::IntfId const& port) const {
  Bridging::VlanIdOrNone v;
  if (singleRoot_) v = singleRoot_->desiredInternalVlanId(port);
  if (setRoot_) v = setRoot_->desiredInternalVlanId(port);
  if (!v) return std::nullopt;
  return v.raw();
}

std::vector<Waiting> ServedRoot::waitingFor(std::uint16_t vlan) const {
  if (singleRoot_) return waitersOf(*singleRoot_, vlan);
  if (setRoot_) return waitersOf(*setRoot_, vlan);
  return {};
}

std::vector<SecondaryRoute> ServedRoot::secondaries() const {
  if (singleRoot_) return readSecondaries(*singleRoot_, *singleTable_);
  if (setRoot_) return readSecondaries(*setRoot_, *setTable_);
  return {};
}

Inputs ServedRoot::inputsOf(std::set<std::string> const& ports) const {
  Inputs out;
  for (auto const& name : ports) {
    if (auto const c = config_->switchIntfConfig(Norv::IntfId(Zel::String8(name)))) {
      out.switchIntf[name] = {c->switchportMode(), c->nativeVlan().value()};
    }
  }
  return out;
}

std::vector<Conflict> ServedRoot::conflicts() const { return findConflicts(*config_, *pvlan_, explicitPvlan_); }

Inputs ServedRoot::inputs() const { return readInputs(*config_); }

bool ServedRoot::verify() {
  if (!conflicts().empty()) return false;
  if (singleRoot_) singleRoot_->doVerify();
  if (setRoot_) setRoot_->doVerify();
  return true;
}

}  // namespace intfvlan
