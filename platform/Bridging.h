// platform/Bridging.h - VLAN ids and the bridging configuration.
//
// The bridging configuration is a plain writable model of what the library
// reads: per-VLAN configuration, per-VLAN SVI mapping state and per-interface
// switchport configuration. Every write delivers its notification
// synchronously to the registered notifiees; writing an equal value delivers
// nothing.
//
//   auto config = Bridging::configFactory("bridging");
//   auto eth1 = config->switchIntfConfigIs(Norv::IntfId("Ethernet1"));  // onSwitchIntfConfig
//   eth1->switchportModeIs(Bridging::SwitchportMode(5));  // onSwitchportModeAndNativeVlan
//   eth1->nativeVlanIs(Bridging::VlanId(100));             // again
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "platform/Norv.h"
#include "platform/Zel.h"

namespace Bridging {

// The range errors of the two VLAN types, out of line and cold, so that the
// checks around them stay small enough to inline: ids are built on every
// lookup of the hot path.
[[noreturn, gnu::cold, gnu::noinline]] void throwVlanIdRange();
[[noreturn, gnu::cold, gnu::noinline]] void throwVlanIdOrNoneRange();

// A VLAN number, 1..4094.
class VlanId {
 public:
  constexpr VlanId() noexcept = default;
  explicit VlanId(std::uint64_t value) {
    if (value - 1 > 4093) [[unlikely]] throwVlanIdRange();  // below 1 wraps round
    value_ = static_cast<std::uint16_t>(value);
  }
  constexpr std::uint16_t value() const noexcept { return value_; }
  std::size_t hash() const noexcept { return value_; }
  friend constexpr bool operator==(VlanId, VlanId) noexcept = default;
  friend constexpr auto operator<=>(VlanId, VlanId) noexcept = default;
  friend std::ostream& operator<<(std::ostream& os, VlanId v) { return os << v.value_; }

 private:
  std::uint16_t value_ = 1;
};

}  // namespace Bridging

// VLAN-keyed collections index their elements directly by VLAN number.
template <>
struct Zel::DenseKey<Bridging::VlanId> {
  static constexpr std::size_t kCount = 4095;
  static std::size_t slot(Bridging::VlanId v) noexcept { return v.value(); }
};

namespace Bridging {

// None (0) or a VLAN number.
class VlanIdOrNone {
 public:
  constexpr VlanIdOrNone() noexcept = default;
  explicit VlanIdOrNone(std::uint64_t value) {
    if (value > 4094) [[unlikely]] throwVlanIdOrNoneRange();
    value_ = static_cast<std::uint16_t>(value);
  }
  constexpr VlanIdOrNone(VlanId v) noexcept : value_(v.value()) {}  // NOLINT
  static constexpr VlanIdOrNone none() noexcept { return VlanIdOrNone(); }

  constexpr bool isNone() const noexcept { return value_ == 0; }
  constexpr explicit operator bool() const noexcept { return value_ != 0; }
  constexpr std::uint16_t raw() const noexcept { return value_; }
  // The VLAN; none raises the range error of VlanId.
  VlanId value() const { return VlanId(value_); }
  std::size_t hash() const noexcept { return value_; }

  friend constexpr bool operator==(VlanIdOrNone, VlanIdOrNone) noexcept = default;
  friend std::ostream& operator<<(std::ostream& os, VlanIdOrNone v) {
    if (v.isNone()) return os << "none";
    return os << v.value_;
  }

 private:
  std::uint16_t value_ = 0;
};

enum VlanType : std::uint32_t {};
constexpr VlanType normal() noexcept { return VlanType(0); }
enum SwitchportMode : std::uint32_t {};
inline constexpr SwitchportMode kRoutedPortMode = SwitchportMode(5);

// The values of the two enumerations this platform defines, with their
// names; the library tests only normal() and kRoutedPortMode, tools take and
// print the names.
struct NamedValue {
  std::uint32_t value;
  std::string_view name;
};
inline constexpr NamedValue kVlanTypeNames[] = {{0, "normal"}, {1, "isolated"}, {2, "community"}};
inline constexpr NamedValue kSwitchportModeNames[] = {{0, "access"}, {1, "trunk"}, {5, "routed"}};
// The name of `value` in `names`, or "" for a value without one.
template <std::size_t N>
constexpr std::string_view nameOf(NamedValue const (&names)[N], std::uint32_t value) noexcept {
  for (NamedValue const& n : names) {
    if (n.value == value) return n.name;
  }
  return {};
}

class Config;

// The secondaries of one primary, keyed by VLAN: a Collection (its order,
// stamps and iterators), and beside it the numbers of the first few, which
// finds scan: a primary has a handful, and the scan costs less than hashing
// the VLAN. Past kSlots finds ask the collection, until the secondaries fit
// again. A secondary removed and listed again reuses its entry.
template <class V>
class SecondaryVlans {
 public:
  using Element = Zel::ValueElement<VlanId, V>;
  using IteratorConst = typename Zel::Collection<VlanId, Element>::IteratorConst;
  static constexpr std::size_t kSlots = 8;

  SecondaryVlans() = default;
  SecondaryVlans(SecondaryVlans const&) = delete;
  SecondaryVlans& operator=(SecondaryVlans const&) = delete;

  Element* find(VlanId v) const noexcept { return complete_ ? scan(v) : entries_.find(v); }
  std::size_t size() const noexcept { return entries_.size(); }
  IteratorConst heldIterator(Zel::PtrInterface const* owner) const { return entries_.heldIterator(owner); }

  // Writes v's value, inserting v when absent; whether anything changed.
  bool assign(VlanId v, V value) {
    Element* const e = find(v);
    if (!e) [[unlikely]] {
      insert(v, value);
      return true;
    }
    if (e->value == value) return false;
    e->value = value;
    return true;
  }
  // Whether v was there.
  bool remove(VlanId v) {
    Zel::Ptr<Element> removed = entries_.remove(v);
    if (!removed) return false;
    unindex(v);
    spare_.keep(std::move(removed));
    return true;
  }

 private:
  Element* scan(VlanId v) const noexcept {
    for (std::uint32_t i = 0; i < count_; ++i) {
      if (keys_[i] == v.value()) return elements_[i];
    }
    return nullptr;
  }
  // Kept off the path of a write to a present entry.
  [[gnu::noinline]] void insert(VlanId v, V value) {
    Zel::Ptr<Element> entry = spare_.take(value);
    entries_.insert(v, entry);
    index(v, entry.ptr());
  }
  void index(VlanId v, Element* e) noexcept {
    if (count_ == kSlots) {
      complete_ = false;
      return;
    }
    keys_[count_] = v.value();
    elements_[count_++] = e;
  }
  // Drops v's number, or, while incomplete, takes the collection's entries
  // once they fit again.
  void unindex(VlanId v) noexcept {
    if (!complete_) {
      if (entries_.size() > kSlots) return;
      count_ = 0;
      for (auto it = entries_.iterator(); it; ++it) index(it.key(), it.ptr());
      complete_ = true;
      return;
    }
    for (std::uint32_t i = 0; i < count_; ++i) {
      if (keys_[i] != v.value()) continue;
      --count_;
      keys_[i] = keys_[count_];
      elements_[i] = elements_[count_];
      return;
    }
  }

  // The numbers and entries of the first kSlots secondaries; no references:
  // the collection holds them.
  std::array<std::uint16_t, kSlots> keys_{};
  std::array<Element*, kSlots> elements_{};
  std::uint32_t count_ = 0;
  bool complete_ = true;  // whether the numbers cover every secondary
  Zel::Collection<VlanId, Element> entries_;
  Zel::SpareElement<Element> spare_;
};

// One VLAN's configuration: its type and, for a secondary, its primary.
class VlanConfig : public Zel::Entity,
                   public Zel::Notifier,
                   public Zel::CollectionMember<VlanConfig, VlanId> {
 public:
  class NotifieeConst;
  static constexpr Zel::AttributeId kVlanTypeAndPrimaryVlanId = 259;

  explicit VlanConfig(VlanId vlanId);
  VlanId vlanId() const noexcept { return vlanId_; }
  VlanType vlanType() const noexcept { return vlanType_; }
  VlanIdOrNone primaryVlan() const noexcept { return primaryVlan_; }
  // Each notifies onVlanTypeAndPrimaryVlan() when the value changes.
  void vlanTypeIs(VlanType type);
  void primaryVlanIs(VlanIdOrNone primary);

 private:
  // Inline in both setters, so that a write costs one call.
  [[gnu::always_inline]] inline void notifyTypeAndPrimary();
  VlanId vlanId_;
  VlanType vlanType_ = normal();
  VlanIdOrNone primaryVlan_;
};

class VlanConfig::NotifieeConst : public Zel::NotifieeOf<VlanConfig> {
 public:
  NotifieeConst() { holdsNotifierIs(true); }
  virtual void onVlanTypeAndPrimaryVlan() {}
};

// One interface's switchport configuration.
class SwitchIntfConfig : public Zel::Entity,
                         public Zel::Notifier,
                         public Zel::CollectionMember<SwitchIntfConfig, Norv::IntfId> {
 public:
  class NotifieeConst;
  static constexpr Zel::AttributeId kSwitchportModeAndNativeVlanId = 259;

  explicit SwitchIntfConfig(Norv::IntfId intfId);
  Norv::IntfId const& intfId() const noexcept { return intfId_; }
  SwitchportMode switchportMode() const noexcept { return switchportMode_; }
  VlanId nativeVlan() const noexcept { return nativeVlan_; }
  // Each notifies onSwitchportModeAndNativeVlan() when the value changes.
  void switchportModeIs(SwitchportMode mode);
  void nativeVlanIs(VlanId vlan);

 private:
  // Inline in both setters, so that a write costs one call.
  [[gnu::always_inline]] inline void notifyModeAndNativeVlan();
  Norv::IntfId intfId_;
  SwitchportMode switchportMode_ = SwitchportMode(0);
  VlanId nativeVlan_;
};

class SwitchIntfConfig::NotifieeConst : public Zel::NotifieeOf<SwitchIntfConfig> {
 public:
  NotifieeConst() { holdsNotifierIs(true); }
  virtual void onSwitchportModeAndNativeVlan() {}
};

// One VLAN's SVI mapping: whether every secondary of the primary is routed
// through the primary's VLAN interface, and otherwise which ones are.
class SviMappingState : public Zel::Entity,
                        public Zel::Notifier,
                        public Zel::CollectionMember<SviMappingState, VlanId> {
 public:
  class NotifieeConst;
  using ZelSecondaryVlan = SecondaryVlans<bool>::Element;
  using SecondaryVlanIteratorConst = SecondaryVlans<bool>::IteratorConst;
  static constexpr Zel::AttributeId kDefaultSviMappingId = 259;
  static constexpr Zel::AttributeId kSecondaryVlanId = 260;

  explicit SviMappingState(VlanId vlanId);
  VlanId vlanId() const noexcept { return vlanId_; }
  bool defaultSviMapping() const noexcept { return defaultSviMapping_; }
  // Notifies onDefaultSviMapping() when the value changes.
  void defaultSviMappingIs(bool value);
  bool secondaryVlan(VlanId v) const noexcept {
    auto const* e = secondaryVlan_.find(v);
    return e && e->value;
  }
  std::size_t secondaryVlans() const noexcept { return secondaryVlan_.size(); }
  SecondaryVlanIteratorConst secondaryVlanIteratorConst() const { return secondaryVlan_.heldIterator(this); }
  // Notifies onSecondaryVlan(v) when the entry is inserted, changed or removed.
  void secondaryVlanIs(VlanId v, bool value);
  void secondaryVlanDel(VlanId v);

 private:
  // Inline in both writers, so that a write costs one call.
  [[gnu::always_inline]] inline void notifySecondaryVlan(VlanId v);
  VlanId vlanId_;
  bool defaultSviMapping_ = true;
  SecondaryVlans<bool> secondaryVlan_;
};

class SviMappingState::NotifieeConst : public Zel::NotifieeOf<SviMappingState> {
 public:
  NotifieeConst() { holdsNotifierIs(true); }
  virtual void onDefaultSviMapping() {}
  virtual void onSecondaryVlan(VlanId) {}
  virtual void onSecondaryVlanzelImmediate() {}
  virtual void onSecondaryVlan() {}
};

// The bridging configuration: three keyed collections of entities.
class Config : public Zel::Entity, public Zel::Notifier {
 public:
  class NotifieeConst;
  using VlanConfigIteratorConst = Zel::Collection<VlanId, VlanConfig>::IteratorConst;
  using SwitchIntfConfigIteratorConst = Zel::Collection<Norv::IntfId, SwitchIntfConfig>::IteratorConst;
  using SviMappingIteratorConst = Zel::Collection<VlanId, SviMappingState>::IteratorConst;
  // Attribute ids, in the order reactors process them.
  static constexpr Zel::AttributeId kVlanConfigId = 258;
  static constexpr Zel::AttributeId kSwitchIntfConfigId = 259;
  static constexpr Zel::AttributeId kSviMappingId = 260;

  explicit Config(Zel::Name name);

  // Lookups give null for an absent key.
  Zel::Ptr<VlanConfig const> vlanConfig(VlanId v) const { return vlanConfig_.find(v); }
  Zel::Ptr<VlanConfig> vlanConfig(VlanId v) { return vlanConfig_.find(v); }
  std::size_t vlanConfigs() const noexcept { return vlanConfig_.size(); }
  VlanConfigIteratorConst vlanConfigIteratorConst() const { return vlanConfig_.heldIterator(this); }
  // The entry, created when absent (then onVlanConfig(v)).
  Zel::Ptr<VlanConfig> vlanConfigIs(VlanId v);
  // Removes the entry (then onVlanConfig(v)); returns it, null when absent.
  Zel::Ptr<VlanConfig> vlanConfigDel(VlanId v);

  Zel::Ptr<SwitchIntfConfig const> switchIntfConfig(Norv::IntfId const& i) const {
    return switchIntfConfig_.find(i);
  }
  Zel::Ptr<SwitchIntfConfig> switchIntfConfig(Norv::IntfId const& i) { return switchIntfConfig_.find(i); }
  std::size_t switchIntfConfigs() const noexcept { return switchIntfConfig_.size(); }
  SwitchIntfConfigIteratorConst switchIntfConfigIteratorConst() const {
    return switchIntfConfig_.heldIterator(this);
  }
  // For walks without references (Zel::Collection::forEachByBucket).
  Zel::Collection<Norv::IntfId, SwitchIntfConfig> const& switchIntfConfigCollection() const noexcept {
    return switchIntfConfig_;
  }
  Zel::Ptr<SwitchIntfConfig> switchIntfConfigIs(Norv::IntfId const& i);
  Zel::Ptr<SwitchIntfConfig> switchIntfConfigDel(Norv::IntfId const& i);

  Zel::Ptr<SviMappingState const> sviMapping(VlanId v) const { return sviMapping_.find(v); }
  Zel::Ptr<SviMappingState> sviMapping(VlanId v) { return sviMapping_.find(v); }
  std::size_t sviMappings() const noexcept { return sviMapping_.size(); }
  SviMappingIteratorConst sviMappingIteratorConst() const { return sviMapping_.heldIterator(this); }
  Zel::Ptr<SviMappingState> sviMappingIs(VlanId v);
  Zel::Ptr<SviMappingState> sviMappingDel(VlanId v);

 private:
  Zel::Collection<VlanId, VlanConfig> vlanConfig_;
  Zel::Collection<Norv::IntfId, SwitchIntfConfig> switchIntfConfig_;
  Zel::Collection<VlanId, SviMappingState> sviMapping_;
};

class Config::NotifieeConst : public Zel::NotifieeOf<Config> {
 public:
  NotifieeConst() { holdsNotifierIs(true); }
  virtual void onVlanConfig(VlanId) {}
  virtual void onVlanConfigzelImmediate() {}
  virtual void onVlanConfig() {}
  virtual void onSwitchIntfConfig(Norv::IntfId) {}
  virtual void onSwitchIntfConfigzelImmediate() {}
  virtual void onSwitchIntfConfig() {}
  virtual void onSviMapping(VlanId) {}
  virtual void onSviMappingzelImmediate() {}
  virtual void onSviMapping() {}
};

Zel::Ptr<Config> configFactory(Zel::Name name);

}  // namespace Bridging
