// platform/Bridging.cpp - the bridging configuration.
#include "platform/Bridging.h"

#include <string>

namespace Bridging {

// The two ranges differ only at 0: it is refused for a VlanId but not for a VlanIdOrNone, while
// 4095 is refused for both.
void throwVlanIdRange() { Zel::throwRangeException("VlanId::value < 1 or > 4094 not allowed"); }
void throwVlanIdOrNoneRange() { Zel::throwRangeException("VlanIdOrNone::value > 4094 not allowed"); }

namespace {

// Shared by the three collections of Config: finds the entry for the key or creates it. Asking
// again for a key already present returns the same entry, with no change count step and no
// notification.
template <class K, class E, class Make>
Zel::Ptr<E> entryIs(Config& config, Zel::Collection<K, E>& collection, K const& key, Make make,
                    void (Config::NotifieeConst::*callback)(K), Zel::AttributeId id) {
  if (E* found = collection.find(key)) return found;
  Zel::Ptr<E> entry = make();
  // The entry is inserted and counted before delivery, so a callback that looks the key up finds
  // it.
  collection.insert(key, entry);
  config.changeCountInc();
  config.zelNotifiers().template deliver<Config::NotifieeConst>(
      id, [&](Config::NotifieeConst& n) { (n.*callback)(key); });
  return entry;
}

// Counterpart of entryIs, using the same callback and attribute id. Callbacks receive only the
// key, so a notifiee must look it up to tell a creation from a deletion.
template <class K, class E>
Zel::Ptr<E> entryDel(Config& config, Zel::Collection<K, E>& collection, K const& key,
                     void (Config::NotifieeConst::*callback)(K), Zel::AttributeId id) {
  Zel::Ptr<E> removed = collection.remove(key);
  // An absent key gives a null result and notifies nobody.
  if (!removed) return removed;
  config.changeCountInc();
  config.zelNotifiers().template deliver<Config::NotifieeConst>(
      id, [&](Config::NotifieeConst& n) { (n.*callback)(key); });
  // The local pointer has held the entry through delivery, after the collection gave it up.
  return removed;
}

// The name is the decimal VLAN number, so VLAN 10 becomes "10".
Zel::Name vlanName(VlanId v) { return Zel::Name(std::to_string(v.value())); }

}  // namespace

VlanConfig::VlanConfig(VlanId vlanId) : Zel::Entity(vlanName(vlanId)), vlanId_(vlanId) {}

// Type and primary VLAN share one notification. Changing both takes two setter calls and delivers
// twice, the first time with the second field still at its old value.
void VlanConfig::notifyTypeAndPrimary() {
  changeCountInc();
  zelNotifiers().deliver<NotifieeConst>(kVlanTypeAndPrimaryVlanId,
                                        [](NotifieeConst& n) { n.onVlanTypeAndPrimaryVlan(); });
}

void VlanConfig::vlanTypeIs(VlanType type) {
  // Setting the current value again must stay silent; the field is stored before notifying, so
  // callbacks read the new value.
  if (type == vlanType_) return;
  vlanType_ = type;
  notifyTypeAndPrimary();
}

void VlanConfig::primaryVlanIs(VlanIdOrNone primary) {
  if (primary == primaryVlan_) return;
  primaryVlan_ = primary;
  notifyTypeAndPrimary();
}

// The base is initialized before the member, so the name is read from intfId before it is moved
// from.
SwitchIntfConfig::SwitchIntfConfig(Norv::IntfId intfId)
    : Zel::Entity(intfId.name()), intfId_(std::move(intfId)) {}

void SwitchIntfConfig::notifyModeAndNativeVlan() {
  changeCountInc();
  zelNotifiers().deliver<NotifieeConst>(
      kSwitchportModeAndNativeVlanId, [](NotifieeConst& n) { n.onSwitchportModeAndNativeVlan(); });
}

void SwitchIntfConfig::switchportModeIs(SwitchportMode mode) {
  if (mode == switchportMode_) return;
  switchportMode_ = mode;
  notifyModeAndNativeVlan();
}

void SwitchIntfConfig::nativeVlanIs(VlanId vlan) {
  if (vlan == nativeVlan_) return;
  nativeVlan_ = vlan;
  notifyModeAndNativeVlan();
}

SviMappingState::SviMappingState(VlanId vlanId) : Zel::Entity(vlanName(vlanId)), vlanId_(vlanId) {}

void SviMappingState::defaultSviMappingIs(bool value) {
  if (value == defaultSviMapping_) return;
  defaultSviMapping_ = value;
  changeCountInc();
  zelNotifiers().deliver<NotifieeConst>(kDefaultSviMappingId,
                                        [](NotifieeConst& n) { n.onDefaultSviMapping(); });
}

void SviMappingState::notifySecondaryVlan(VlanId v) {
  changeCountInc();
  zelNotifiers().deliver<NotifieeConst>(kSecondaryVlanId,
                                        [v](NotifieeConst& n) { n.onSecondaryVlan(v); });
}

void SviMappingState::secondaryVlanIs(VlanId v, bool value) {
  // Notifies only when assign returns true. Setting and deleting a key send the same callback,
  // which carries the VLAN but not its flag.
  if (secondaryVlan_.assign(v, value)) notifySecondaryVlan(v);
}

void SviMappingState::secondaryVlanDel(VlanId v) {
  if (secondaryVlan_.remove(v)) notifySecondaryVlan(v);
}

Config::Config(Zel::Name name) : Zel::Entity(std::move(name)) {}

Zel::Ptr<VlanConfig> Config::vlanConfigIs(VlanId v) {
  return entryIs(*this, vlanConfig_, v, [v] { return Zel::Ptr<VlanConfig>(new VlanConfig(v)); },
                 &NotifieeConst::onVlanConfig, kVlanConfigId);
}
Zel::Ptr<VlanConfig> Config::vlanConfigDel(VlanId v) {
  return entryDel(*this, vlanConfig_, v, &NotifieeConst::onVlanConfig, kVlanConfigId);
}

Zel::Ptr<SwitchIntfConfig> Config::switchIntfConfigIs(Norv::IntfId const& i) {
  // Capturing the key by reference is enough, because entryIs runs the lambda before it returns.
  return entryIs(*this, switchIntfConfig_, i,
                 [&i] { return Zel::Ptr<SwitchIntfConfig>(new SwitchIntfConfig(i)); },
                 &NotifieeConst::onSwitchIntfConfig, kSwitchIntfConfigId);
}
Zel::Ptr<SwitchIntfConfig> Config::switchIntfConfigDel(Norv::IntfId const& i) {
  return entryDel(*this, switchIntfConfig_, i, &NotifieeConst::onSwitchIntfConfig,
                  kSwitchIntfConfigId);
}

Zel::Ptr<SviMappingState> Config::sviMappingIs(VlanId v) {
  return entryIs(*this, sviMapping_, v,
                 [v] { return Zel::Ptr<SviMappingState>(new SviMappingState(v)); },
                 &NotifieeConst::onSviMapping, kSviMappingId);
}
Zel::Ptr<SviMappingState> Config::sviMappingDel(VlanId v) {
  return entryDel(*this, sviMapping_, v, &NotifieeConst::onSviMapping, kSviMappingId);
}

Zel::Ptr<Config> configFactory(Zel::Name name) { return new Config(std::move(name)); }

}  // namespace Bridging
