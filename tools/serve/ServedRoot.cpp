// tools/serve/ServedRoot.cpp - publishing bursts and reading the table back.
#include "tools/serve/ServedRoot.h"

#include "tools/DerivedPvlanState.h"

namespace intfvlan {

ServedRoot::ServedRoot(Flavours flavour, bool explicitPvlan) : flavour_(flavour), explicitPvlan_(explicitPvlan) {}

ServedRoot::~ServedRoot() {
  singleRoot_ = nullptr;
  setRoot_ = nullptr;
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
    setRoot_ = IntfVlanIdSet::configSmFactory(activity_, config_, pvlan_, setTable_);
  } else {
    singleTable_ = IntfVlanId::tableFactory("intfVlanId");
    fill(*singleTable_, saved);
    singleRoot_ = IntfVlanId::configSmFactory(activity_, config_, pvlan_, singleTable_);
  }
}

FlavourState ServedRoot::state() const {
  if (singleRoot_) return readFlavour(*singleRoot_, *singleTable_);
  if (setRoot_) return readFlavour(*setRoot_, *setTable_);
  return {};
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
