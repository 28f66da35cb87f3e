// platform/PrivateVlanLib.h - the private-VLAN state: primary VLANs and their
// secondary VLANs, as a switch's private-VLAN component publishes them.
//
//   auto state = PrivateVlanLib::libStateFactory("pvlan");
//   auto p10 = state->primaryVlanIs(Bridging::VlanId(10));   // onPrimaryVlan(10)
//   p10->secondaryVlanIs(Bridging::VlanId(20), 1);            // onSecondaryVlan(20)
#pragma once

#include "platform/Bridging.h"
#include "platform/Zel.h"

namespace PrivateVlanLib {

// One primary VLAN and its secondaries (non-zero value: a secondary).
class PrimaryVlanState : public Zel::Entity,
                         public Zel::Notifier,
                         public Zel::CollectionMember<PrimaryVlanState, Bridging::VlanId> {
 public:
  class NotifieeConst;
  using ZelSecondaryVlan = Bridging::SecondaryVlans<std::uint32_t>::Element;
  using SecondaryVlanIteratorConst = Bridging::SecondaryVlans<std::uint32_t>::IteratorConst;
  static constexpr Zel::AttributeId kSecondaryVlanId = 259;

  explicit PrimaryVlanState(Bridging::VlanId vlanId);
  Bridging::VlanId vlanId() const noexcept { return vlanId_; }
  // 0 for an absent key.
  std::uint32_t secondaryVlan(Bridging::VlanId v) const noexcept {
    auto const* e = secondaryVlan_.find(v);
    return e ? e->value : 0U;
  }
  std::size_t secondaryVlans() const noexcept { return secondaryVlan_.size(); }
  SecondaryVlanIteratorConst secondaryVlanIteratorConst() const { return secondaryVlan_.heldIterator(this); }
  // Notify onSecondaryVlan(v) when the entry is inserted, changed or removed.
  void secondaryVlanIs(Bridging::VlanId v, std::uint32_t value);
  void secondaryVlanDel(Bridging::VlanId v);

 private:
  // Inline in every writer, so that a write costs one call.
  [[gnu::always_inline]] inline void notify(Bridging::VlanId v);
  Bridging::VlanId vlanId_;
  Bridging::SecondaryVlans<std::uint32_t> secondaryVlan_;
};

class PrimaryVlanState::NotifieeConst : public Zel::NotifieeOf<PrimaryVlanState> {
 public:
  NotifieeConst() { holdsNotifierIs(true); }
  virtual void onSecondaryVlan(Bridging::VlanId) {}
  virtual void onSecondaryVlanzelImmediate() {}
  virtual void onSecondaryVlan() {}
};

class LibState : public Zel::Entity, public Zel::Notifier {
 public:
  class NotifieeConst;
  using PrimaryVlanIteratorConst = Zel::Collection<Bridging::VlanId, PrimaryVlanState>::IteratorConst;
  static constexpr Zel::AttributeId kPrimaryVlanId = 258;

  explicit LibState(Zel::Name name);
  Zel::Ptr<PrimaryVlanState const> primaryVlan(Bridging::VlanId v) const { return primaryVlan_.find(v); }
  Zel::Ptr<PrimaryVlanState> primaryVlan(Bridging::VlanId v) { return primaryVlan_.find(v); }
  std::size_t primaryVlans() const noexcept { return primaryVlan_.size(); }
  PrimaryVlanIteratorConst primaryVlanIteratorConst() const { return primaryVlan_.heldIterator(this); }
  // The entry, created when absent (then onPrimaryVlan(v)).
  Zel::Ptr<PrimaryVlanState> primaryVlanIs(Bridging::VlanId v);
  // Removes the entry (then onPrimaryVlan(v)); returns it, null when absent.
  Zel::Ptr<PrimaryVlanState> primaryVlanDel(Bridging::VlanId v);

 private:
  Zel::Collection<Bridging::VlanId, PrimaryVlanState> primaryVlan_;
};

class LibState::NotifieeConst : public Zel::NotifieeOf<LibState> {
 public:
  NotifieeConst() { holdsNotifierIs(true); }
  virtual void onPrimaryVlan(Bridging::VlanId) {}
  virtual void onPrimaryVlanzelImmediate() {}
  virtual void onPrimaryVlan() {}
};

Zel::Ptr<LibState> libStateFactory(Zel::Name name);

}  // namespace PrivateVlanLib
