// core/SwitchIntfConfigSmT.h - the per-interface routed-port state machine,
// shared by both flavours.
//
// One exists per entry of the bridging configuration's switchIntfConfig
// collection; the root owns it. It turns its interface's switchport mode and
// native VLAN into a wish: a routed port (mode 5) wants its native VLAN, any
// other interface wants none, and internal interfaces never take part. It
// reports the wish to the root (doSetDesiredInternalVlanId) and keeps no
// other state: the root compares with its own record.
//
// Lifetimes: the root owns the child through its collection; the child keeps
// a plain back pointer to the root, cleared when the root removes it or goes
// (detachFromRoot), and owns its reactor, which holds the watched
// SwitchIntfConfig. A detached child ignores its input and writes nothing.
//
// Flavour policy F: F::ConfigSm (the root it reports to), F::SwitchIntfConfigSm
// (the flavour's class, which derives from this), F::kUnit and F::trace().
#pragma once

#include <ostream>

#include "platform/Bridging.h"
#include "platform/Zel.h"
#include "core/RootsOwn.h"

namespace IntfVlanIdCore {

// Whether an interface's configuration may make it a routed port. Internal
// interfaces never take part; a VLAN interface, or no interface at all, is
// no switch port, whatever a configuration says of it.
inline bool takesPartInInternalVlans(Norv::IntfId const& i) noexcept {
  return i && !Norv::InternalIntfId::isInternalIntfId(i) && !Norv::VlanIntfId::isVlanIntfId(i);
}

template <class F>
class SwitchIntfConfigSmT : public Zel::PtrInterface,
                            public Zel::CollectionMember<typename F::SwitchIntfConfigSm, Norv::IntfId> {
 public:
  using ConfigSm = typename F::ConfigSm;
  using Self = typename F::SwitchIntfConfigSm;
  static constexpr Zel::AttributeId kSwitchIntfConfigId = 130;

  class ZelSwitchIntfConfig : public Bridging::SwitchIntfConfig::NotifieeConst {
   public:
    ZelSwitchIntfConfig(Zel::Ptr<Bridging::SwitchIntfConfig const> const& config,
                        SwitchIntfConfigSmT* sm)
        : switchIntfConfigSm(sm) {
      Bridging::SwitchIntfConfig::NotifieeConst::notifierIs(config);
      isRegisteredNotifieeIs(true);
    }
    // Re-pointing to another configuration evaluates it at once.
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) override {
      if (n.ptr() == notifierBase()) return;
      Bridging::SwitchIntfConfig::NotifieeConst::notifierIs(n);
      if (notifier() && !zelMarkedForDeletion() && switchIntfConfigSm) {
        switchIntfConfigSm->handleSwitchportModeAndNativeVlan();
      }
      isRegisteredNotifieeIs(true);
    }
    void onSwitchportModeAndNativeVlan() override {
      if (!zelMarkedForDeletion() && switchIntfConfigSm) switchIntfConfigSm->reactInTurn();
    }
    SwitchIntfConfigSmT* switchIntfConfigSm;  // the child; cleared when it lets go
  };

  // Constructs the child, which reports its wish at once, and switches it on.
  static Zel::Ptr<Self> SwitchIntfConfigSmIs(Zel::Ptr<Bridging::SwitchIntfConfig const> const& config,
                                             ConfigSm* configSm) {
    Zel::Ptr<Self> sm = new Self(config, configSm);
    sm->hasNotificationActiveIs(true);
    return sm;
  }

  SwitchIntfConfigSmT(Zel::Ptr<Bridging::SwitchIntfConfig const> const& config, ConfigSm* configSm)
      : configSm_(configSm) {
    if (config) reactor_ = new ZelSwitchIntfConfig(config, this);
    handleSwitchportModeAndNativeVlan();
  }
  // Does not withdraw the wish: that is doPrepareToDie's job.
  ~SwitchIntfConfigSmT() override {
    zelDoZombieReactors(true);
    if (reactor_) reactor_->switchIntfConfigSm = nullptr;
  }

  Zel::Ptr<Bridging::SwitchIntfConfig const> switchIntfConfig() const {
    return reactor_ ? reactor_->notifier() : nullptr;
  }
  // Re-pointing a child of a live root is refused (RootsOwn.h).
  void switchIntfConfigIs(Zel::Ptr<Bridging::SwitchIntfConfig const> const& value) {
    if (value == switchIntfConfig()) return;
    if (configSm_) throwRootsOwn("SwitchIntfConfigSm::switchIntfConfigIs");
    if (!value) {
      switchIntfConfigDel();
    } else if (reactor_) {
      reactor_->zelDoZombieReactors(zombie_);
      reactor_->notifierIs(value);
    } else {
      newSwitchIntfConfig(value);
    }
  }
  void newSwitchIntfConfig(Zel::Ptr<Bridging::SwitchIntfConfig const> const& value) {
    reactor_ = new ZelSwitchIntfConfig(value, this);
    reactor_->zelDoZombieReactors(zombie_);
    reactor_->hasNotificationActiveIs(notificationActive_ && !zombie_);
  }
  Zel::Ptr<Bridging::SwitchIntfConfig const> switchIntfConfigDel() {
    if (configSm_ && reactor_) throwRootsOwn("SwitchIntfConfigSm::switchIntfConfigDel");
    Zel::Ptr<Bridging::SwitchIntfConfig const> old = switchIntfConfig();
    if (reactor_) {
      reactor_->zelDoZombieReactors(true);
      reactor_->switchIntfConfigSm = nullptr;
      reactor_ = nullptr;
    }
    return old;
  }

  // The owning root; null once it let the child go.
  ConfigSm* configSm() const noexcept { return configSm_; }
  // Whether every change of its input reached it (what an audit needs).
  bool heardEveryChange() const noexcept { return !reactor_ || !reactor_->zelChangeOnItsWay(); }
  // The root removed the child, or went: the child hears its input no more
  // and writes nothing, whoever still holds it.
  void detachFromRoot() {
    configSm_ = nullptr;
    zelDoZombieReactors(true);
  }
  Norv::IntfId intfId() const {
    auto const config = switchIntfConfig();
    return config ? config->intfId() : Norv::IntfId();
  }
  Norv::IntfId fwkKey() const { return intfId(); }
  Zel::ActivityConfig* zelFwkActivity() const noexcept { return nullptr; }

  void handleSwitchportModeAndNativeVlan() { reportWish(); }

  // Withdraws the wish: the root's to ask before it removes the child, so a
  // host's call is refused while the child has its root (RootsOwn.h).
  void doPrepareToDie() {
    if (configSm_) throwRootsOwn("SwitchIntfConfigSm::doPrepareToDie");
    prepareToDieForRoot();
  }
  void prepareToDieForRoot() {
    ZEL_TRACE_FN(F::trace(), 8, F::kUnit, "doPrepareToDie", form() << "::doPrepareToDie()");
    if (configSm_) configSm_->doSetDesiredInternalVlanId(intfId(), Bridging::VlanIdOrNone());
  }

  bool hasNotificationActive() const noexcept { return notificationActive_; }
  virtual void hasNotificationActiveIs(bool active) {
    if (active == notificationActive_) return;
    notificationActive_ = active;
    if (reactor_) reactor_->hasNotificationActiveIs(active);
  }
  bool zelMarkedForDeletion() const noexcept { return zombie_; }
  virtual void zelDoZombieReactors(bool zombie) {
    if (zombie == zombie_) return;
    if (reactor_) reactor_->zelDoZombieReactors(zombie);
    zombie_ = zombie;
  }

 private:
  // A change of the input is the root's work, in its turn; a child that its
  // root let go meanwhile does nothing.
  [[gnu::always_inline]] void reactInTurn() {
    if (ConfigSm* const root = configSm_) {
      root->inTurnOn(this, [](SwitchIntfConfigSmT& sm) {
        if (sm.configSm_) sm.reportWish();
      });
    }
  }
  // handleSwitchportModeAndNativeVlan, inline into the reaction above.
  [[gnu::always_inline]] void reportWish() {
    ZEL_TRACE_FN(F::trace(), 8, F::kUnit, "handleSwitchportModeAndNativeVlan",
                 form() << "::handleSwitchportModeAndNativeVlan()");
    // A plain pointer: the reactor holds its configuration, and a counted
    // copy would touch one more cache line of it on every change.
    auto const* config =
        reactor_ ? static_cast<Bridging::SwitchIntfConfig const*>(reactor_->notifierBase()) : nullptr;
    if (!config || !configSm_) return;
    Bridging::VlanIdOrNone const wanted = config->switchportMode() == Bridging::kRoutedPortMode
                                              ? Bridging::VlanIdOrNone(config->nativeVlan())
                                              : Bridging::VlanIdOrNone();
    Norv::IntfId const id = config->intfId();  // outlives the reactor, should the root drop it
    if (Norv::InternalIntfId::isInternalIntfId(id)) return;
    if (!takesPartInInternalVlans(id)) {
      if (wanted) {
        ZEL_TRACE_FN(F::trace(), 8, F::kUnit, "handleSwitchportModeAndNativeVlan",
                     form() << " is no switch port: no internal VLAN " << wanted.value());
      }
      return;
    }
    configSm_->doSetDesiredInternalVlanId(id, wanted);
  }

  // The string form without a downcast: handlers run during construction.
  struct Form {
    SwitchIntfConfigSmT const* sm;
    friend std::ostream& operator<<(std::ostream& os, Form f) {
      writeSwitchIntfConfigSm(os, f.sm);
      return os;
    }
  };
  Form form() const noexcept { return Form{this}; }

  Zel::Ptr<ZelSwitchIntfConfig> reactor_;
  ConfigSm* configSm_;  // the owning root; never null while the root lives
  bool notificationActive_ = false;
  bool zombie_ = false;
};

// "SwitchIntfConfigSm( <interface> )"; the null id once its input is gone.
template <class F>
void writeSwitchIntfConfigSm(std::ostream& os, SwitchIntfConfigSmT<F> const* sm) {
  os << "SwitchIntfConfigSm( " << (sm ? sm->intfId() : Norv::IntfId()) << " )";
}

}  // namespace IntfVlanIdCore
