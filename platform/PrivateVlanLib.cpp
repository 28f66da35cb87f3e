// platform/PrivateVlanLib.cpp - the private-VLAN state.
#include "platform/PrivateVlanLib.h"

#include <string>

namespace PrivateVlanLib {

PrimaryVlanState::PrimaryVlanState(Bridging::VlanId vlanId)
    : Zel::Entity(Zel::Name(std::to_string(vlanId.value()))), vlanId_(vlanId) {}

// Callers change the collection first, so a notifiee that reads secondaryVlan(v) from its callback
// sees the new state.
void PrimaryVlanState::notify(Bridging::VlanId v) {
  changeCountInc();
  zelNotifiers().deliver<NotifieeConst>(kSecondaryVlanId,
                                        [v](NotifieeConst& n) { n.onSecondaryVlan(v); });
}

// Writing 0 for an absent v still inserts an entry, which secondaryVlans() counts and notifiees
// hear about.
void PrimaryVlanState::secondaryVlanIs(Bridging::VlanId v, std::uint32_t value) {
  if (secondaryVlan_.assign(v, value)) notify(v);
}

void PrimaryVlanState::secondaryVlanDel(Bridging::VlanId v) {
  if (secondaryVlan_.remove(v)) notify(v);
}

LibState::LibState(Zel::Name name) : Zel::Entity(std::move(name)) {}

Zel::Ptr<PrimaryVlanState> LibState::primaryVlanIs(Bridging::VlanId v) {
  if (auto* found = primaryVlan_.find(v)) return found;
  Zel::Ptr<PrimaryVlanState> entry = new PrimaryVlanState(v);
  // Inserted before delivery, so that a callback looking up v finds the entry.
  primaryVlan_.insert(v, entry);
  changeCountInc();
  zelNotifiers().deliver<NotifieeConst>(kPrimaryVlanId, [v](NotifieeConst& n) { n.onPrimaryVlan(v); });
  return entry;
}

// Insertion and removal raise the same onPrimaryVlan(v). The entry is already gone at delivery, so
// a callback tells them apart by whether primaryVlan(v) is null. Adding v again builds a new state
// without secondaries.
Zel::Ptr<PrimaryVlanState> LibState::primaryVlanDel(Bridging::VlanId v) {
  Zel::Ptr<PrimaryVlanState> removed = primaryVlan_.remove(v);
  if (removed) {
    changeCountInc();
    zelNotifiers().deliver<NotifieeConst>(kPrimaryVlanId,
                                          [v](NotifieeConst& n) { n.onPrimaryVlan(v); });
  }
  return removed;
}

Zel::Ptr<LibState> libStateFactory(Zel::Name name) { return new LibState(std::move(name)); }

}  // namespace PrivateVlanLib
