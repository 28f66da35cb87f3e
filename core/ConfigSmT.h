// core/ConfigSmT.h - the root state machine, shared by both flavours.
//
// A root keeps one table current. It watches the bridging configuration and
// the private-VLAN state through two reactors bound to its activity, owns one
// SwitchIntfConfigSm per switch interface configuration and one
// SviMappingStateSm per primary VLAN, and sweeps its inputs into them. The
// routed ports' wishes and the grants that follow them are the assignment's
// (core/InternalVlanAssignmentT.h), a base of the root; the flavour writes a
// grant (F::ConfigSm::doSetInternalVlanId).
//
// Flavour policy F (single/IntfVlanIdSm.h, set/IntfVlanIdSetSm.h): the types
// F::Table, F::ConfigSm (the root, which derives from this), F::SwitchIntfConfigSm
// and F::SviMappingStateSm; F::kRequiresPvlanLibState, F::kTableArgument,
// F::kUnit and F::trace(). F::ConfigSm adds the hooks of the assignment and
// of the audit (storedHolderOf, mayHoldGrant, doSetInternalVlanId, ...).
//
// The rule every handler keeps: the same input changes leave the same table
// whether the activity delivered them one by one or coalesced them (only
// which waiting port wins a contested VLAN may differ). So the
// whole-collection handlers visit every key a per-key handler could have been
// called for, existing children included, and an entry that was replaced by
// a new object under the same key gets a new child.
//
// Lifetimes: the host holds the root (and the table); the root owns its
// children through keyed collections and its reactors, which hold the
// inputs; children and reactors keep plain back pointers to the root,
// cleared when the root lets them go (a child it removes, or every child
// when it goes itself: such a child ignores its inputs). Releasing a root
// without doPrepareToDie() leaves the table as it is.
//
// Re-entry: every table write, set write and trace line may run host code.
// All the root's work (each input change, whether a reactor or a child
// heard it, and the host's calls that change inputs or tear down) runs in
// turns (inTurn): the root is kept alive until the turn returns, and work
// that a callback sets off meanwhile waits in the root's queue until the
// work in progress is done.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/IntfSetT.h"
#include "core/RootsOwn.h"
#include "core/InternalVlanAssignmentT.h"
#include "core/SviVlanSetT.h"
#include "core/WorkQueue.h"
#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"

namespace IntfVlanIdCore {

// Whether a reactor's per-key change waits for its deferring activity. The
// first waiting key is kept for the delivery (from two on, the whole
// collection is handled); a change delivered at once never overwrites it.
template <class K>
bool changeWaits(Zel::PtrInterface::NotifieeConst& reactor, Zel::AttributeId id, Zel::U32& count, K& waitingKey,
                 K const& key) {
  if (!reactor.zelOnAttribute(id, count)) return false;
  if (count == 1) waitingKey = key;
  return true;
}

template <class F>
class ConfigSmT : public Zel::PtrInterface, public InternalVlanAssignmentT<F> {
 public:
  using Self = typename F::ConfigSm;
  using Table = typename F::Table;
  using SwitchIntfConfigSm = typename F::SwitchIntfConfigSm;
  using SviMappingStateSm = typename F::SviMappingStateSm;
  using Assignment = InternalVlanAssignmentT<F>;
  using typename Assignment::IntfSet;
  using typename Assignment::ZelDesiredRoutedPortName;
  using typename Assignment::ZelDesiredInternalVlanId;
  using SwitchIntfConfigSmIteratorConst =
      typename Zel::Collection<Norv::IntfId, SwitchIntfConfigSm>::IteratorConst;
  using SviMappingStateSmIteratorConst =
      typename Zel::Collection<Bridging::VlanId, SviMappingStateSm>::IteratorConst;

  // Delivers the configuration's changes, per key or coalesced by the
  // activity (one pending key and count per collection).
  class ZelConfig : public Bridging::Config::NotifieeConst {
   public:
    ZelConfig(Zel::Ptr<Zel::ActivityConfig> const& activity,
              Zel::Ptr<Bridging::Config const> const& config, ConfigSmT* sm)
        : configSm(sm) {
      Bridging::Config::NotifieeConst::notifierIs(config);
      zelFwkActivityIs(activity);
      isRegisteredNotifieeIs(true);
    }
    // A new configuration is swept at once (inside configIs, a turn already).
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) override {
      if (n.ptr() == notifierBase()) return;
      Bridging::Config::NotifieeConst::notifierIs(n);
      if (notifier() && live()) configSm->handleNewConfig();
      isRegisteredNotifieeIs(true);
    }
    void onVlanConfig(Bridging::VlanId v) override {
      if (!changeWaits(*this, Bridging::Config::kVlanConfigId, vlanConfigCount_, vlanConfigKey_, v) && live()) {
        configSm->inTurn([sm = configSm, v] { sm->handleVlanConfig(v); });
      }
    }
    void onVlanConfig() override {
      if (live()) configSm->inTurn([sm = configSm] { sm->handleVlanConfig(); });
    }
    void onSwitchIntfConfig(Norv::IntfId i) override {
      if (!changeWaits(*this, Bridging::Config::kSwitchIntfConfigId, switchIntfConfigCount_, switchIntfConfigKey_, i) &&
          live()) {
        configSm->inTurn([sm = configSm, i] { sm->handleSwitchIntfConfig(i); });
      }
    }
    void onSwitchIntfConfig() override {
      if (live()) configSm->inTurn([sm = configSm] { sm->handleSwitchIntfConfig(); });
    }
    void onSviMapping(Bridging::VlanId v) override {
      if (!changeWaits(*this, Bridging::Config::kSviMappingId, sviMappingCount_, sviMappingKey_, v) && live()) {
        configSm->inTurn([sm = configSm, v] { sm->handleSviMappingState(v); });
      }
    }
    void onSviMapping() override {
      if (live()) configSm->inTurn([sm = configSm] { sm->handleSviMappingState(); });
    }
    // What was pending is taken now; a delivery that reaches a busy root
    // (doRunPending from a callback) is handled in the root's turn.
    void handleNotification(Zel::ActivityConfig* activity) override {
      Pending const p{zelPendingAttributeTake(),
                      {std::exchange(vlanConfigCount_, 0U), std::exchange(switchIntfConfigCount_, 0U),
                       std::exchange(sviMappingCount_, 0U)},
                      vlanConfigKey_,
                      switchIntfConfigKey_,
                      sviMappingKey_};
      if (!live()) return;
      configSm->inTurn([reactor = Zel::Ptr<ZelConfig>(this), p, activity] { reactor->deliver(p, activity); });
    }
    ConfigSmT* configSm;  // the root; cleared when it lets go

   private:
    struct Pending {
      Zel::AttributeId attribute;
      std::array<Zel::U32, 3> counts;  // vlanConfig, switchIntfConfig, sviMapping
      Bridging::VlanId vlanConfigKey;
      Norv::IntfId switchIntfConfigKey;
      Bridging::VlanId sviMappingKey;
    };
    void deliver(Pending const& p, Zel::ActivityConfig* activity) {
      bool const everything = p.attribute == Zel::kAttributeEverything;
      bool first = true;
      auto slot = [&](Zel::AttributeId id, Zel::U32 n, auto perKey, auto whole) {
        if (!everything && p.attribute != Zel::kAttributeSeveral && p.attribute != id) return;
        if (!first) redispatch(activity);
        first = false;
        if (!live()) return;
        if (everything || n >= 2) {
          whole();
        } else if (n == 1) {
          perKey();
        }
      };
      slot(Bridging::Config::kVlanConfigId, p.counts[0],
           [&] { configSm->handleVlanConfig(p.vlanConfigKey); }, [&] { configSm->handleVlanConfig(); });
      slot(Bridging::Config::kSwitchIntfConfigId, p.counts[1],
           [&] { configSm->handleSwitchIntfConfig(p.switchIntfConfigKey); },
           [&] { configSm->handleSwitchIntfConfig(); });
      slot(Bridging::Config::kSviMappingId, p.counts[2],
           [&] { configSm->handleSviMappingState(p.sviMappingKey); },
           [&] { configSm->handleSviMappingState(); });
    }
    bool live() const noexcept { return configSm && !zelMarkedForDeletion() && !configSm->prepared(); }
    Bridging::VlanId vlanConfigKey_;
    Norv::IntfId switchIntfConfigKey_;
    Bridging::VlanId sviMappingKey_;
    Zel::U32 vlanConfigCount_ = 0;
    Zel::U32 switchIntfConfigCount_ = 0;
    Zel::U32 sviMappingCount_ = 0;
  };

  // Delivers the private-VLAN state's primaryVlan changes the same way.
  class ZelPvlanLibState : public PrivateVlanLib::LibState::NotifieeConst {
   public:
    ZelPvlanLibState(Zel::Ptr<Zel::ActivityConfig> const& activity,
                     Zel::Ptr<PrivateVlanLib::LibState const> const& state, ConfigSmT* sm)
        : configSm(sm) {
      PrivateVlanLib::LibState::NotifieeConst::notifierIs(state);
      zelFwkActivityIs(activity);
      isRegisteredNotifieeIs(true);
    }
    void onPrimaryVlan(Bridging::VlanId v) override {
      if (!changeWaits(*this, PrivateVlanLib::LibState::kPrimaryVlanId, primaryVlanCount_, primaryVlanKey_, v) &&
          live()) {
        configSm->inTurn([sm = configSm, v] { sm->handlePrimaryVlanState(v); });
      }
    }
    void onPrimaryVlan() override {
      if (live()) configSm->inTurn([sm = configSm] { sm->handlePrimaryVlanState(); });
    }
    void handleNotification(Zel::ActivityConfig*) override {
      Zel::AttributeId const pending = zelPendingAttributeTake();
      Zel::U32 const n = std::exchange(primaryVlanCount_, 0U);
      Bridging::VlanId const key = primaryVlanKey_;
      if (!live()) return;
      configSm->inTurn([reactor = Zel::Ptr<ZelPvlanLibState>(this), pending, n, key] {
        if (!reactor->live()) return;
        if (pending == Zel::kAttributeEverything || n >= 2) {
          reactor->configSm->handlePrimaryVlanState();
        } else if (n == 1) {
          reactor->configSm->handlePrimaryVlanState(key);
        }
      });
    }
    ConfigSmT* configSm;  // the root; cleared when it lets go

   private:
    bool live() const noexcept { return configSm && !zelMarkedForDeletion() && !configSm->prepared(); }
    Bridging::VlanId primaryVlanKey_;
    Zel::U32 primaryVlanCount_ = 0;
  };

  ConfigSmT(Zel::Ptr<Zel::ActivityConfig> const& activity, Zel::Ptr<Bridging::Config const> const& config,
            Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState, Zel::Ptr<Table> const& table)
      : activity_(activity) {
    if (config) newConfig(config);
    if (pvlanLibState) newPvlanLibState(pvlanLibState);
    table_ = table;
  }
  // Constructs the flavour's root (which runs the initial sweep) and
  // switches it on: what the flavour's configSmFactory does.
  static Zel::Ptr<Self> ConfigSmIs(Zel::Ptr<Zel::ActivityConfig> const& activity,
                                   Zel::Ptr<Bridging::Config const> const& config,
                                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                                   Zel::Ptr<Table> const& table) {
    // Every grant writes the table: a root without one would fail later,
    // inside some host's change.
    if (!table) Zel::throwTypeException(F::kTableArgument);
    Zel::Ptr<Self> sm = new Self(activity, config, pvlanLibState, table);
    sm->hasNotificationActiveIs(true);
    return sm;
  }
  // Marks the reactors, lets the children go without doPrepareToDie() (each
  // is detached, so one that the host still holds writes nothing more): the
  // table keeps what this root wrote.
  ~ConfigSmT() override {
    zelDoZombieReactors(true);
    if (config_) config_->configSm = nullptr;
    if (pvlanLibState_) pvlanLibState_->configSm = nullptr;
    while (auto it = switchIntfConfigSm_.iterator()) removeSwitchIntfConfigSm(Norv::IntfId(it.key()));
    while (auto it = sviMappingStateSm_.iterator()) removeSviMappingStateSm(it.key());
  }

  // Inputs -----------------------------------------------------------------

  Zel::Ptr<Zel::ActivityConfig> const& zelFwkActivity() const noexcept { return activity_; }
  Zel::Ptr<Bridging::Config const> config() const { return config_ ? config_->notifier() : nullptr; }
  Zel::Ptr<PrivateVlanLib::LibState const> pvlanLibState() const {
    return pvlanLibState_ ? pvlanLibState_->notifier() : nullptr;
  }
  Zel::Ptr<Table> const& table() const noexcept { return table_; }

  // Re-pointing the reactor to a new configuration sweeps it; null drops it.
  // From a callback of the root's own work, it takes effect when that work
  // returns.
  void configIs(Zel::Ptr<Bridging::Config const> const& value) {
    inTurn([this, value] {
      if (value == config()) return;
      if (!value) {
        dropConfig();
      } else if (config_) {
        config_->notifierIs(value);
      } else {
        newConfig(value);
      }
    });
  }
  void newConfig(Zel::Ptr<Bridging::Config const> const& value) {
    config_ = new ZelConfig(activity_, value, this);
    config_->hasNotificationActiveIs(true);
  }
  // Returns the configuration watched now; from a callback of the root's
  // work the drop itself waits for that work.
  Zel::Ptr<Bridging::Config const> configDel() {
    auto old = config();
    inTurn([this] { dropConfig(); });
    return old;
  }
  // As configIs, but re-pointing runs no sweep.
  void pvlanLibStateIs(Zel::Ptr<PrivateVlanLib::LibState const> const& value) {
    inTurn([this, value] {
      if (value == pvlanLibState()) return;
      if (!value) {
        dropPvlanLibState();
      } else if (pvlanLibState_) {
        pvlanLibState_->notifierIs(value);
      } else {
        newPvlanLibState(value);
      }
    });
  }
  void newPvlanLibState(Zel::Ptr<PrivateVlanLib::LibState const> const& value) {
    pvlanLibState_ = new ZelPvlanLibState(activity_, value, this);
    pvlanLibState_->hasNotificationActiveIs(true);
  }
  // As configDel.
  Zel::Ptr<PrivateVlanLib::LibState const> pvlanLibStateDel() {
    auto old = pvlanLibState();
    inTurn([this] { dropPvlanLibState(); });
    return old;
  }

  // Runs `work` as the root's own work: at once, or, when a callback of the
  // work in progress got here, after that work (in arrival order). The root
  // stays alive until the work returns, whoever lets it go meanwhile; while
  // nobody holds it yet (the constructor's sweep) it is not counted.
  template <class Fn>
  void inTurn(Fn&& work) {
    if (turns_.busy()) {
      turns_.queue(std::forward<Fn>(work));
      return;
    }
    Zel::Ptr<Self> const keep = this->references() > 0 ? self() : nullptr;
    turns_.runIdle(work);
  }
  // A host may call the assignment (doSetDesiredInternalVlanId, the
  // flavour's doSetInternalVlanId) itself, outside any turn: then the call
  // gets a turn of its own, so that the root and the id outlive what the
  // table's callbacks do meanwhile, and what they set off waits until the
  // call returns, as for any other work. True when `call` ran that way;
  // inside a turn, false, and the caller goes on at once.
  // A root prepared to die writes nothing: the call is done, doing nothing.
  template <class Fn>
  bool ranAsHostCall(Norv::IntfId const& intfId, Fn const& call) {
    if (prepared_) return true;
    if (turns_.busy()) return false;
    Norv::IntfId const id = intfId;
    inTurn([&call, &id] { call(id); });
    return true;
  }
  // As inTurn, for work on `object` (a child that heard its input), which
  // stays alive until the work ran. A child that nobody holds yet is being
  // built inside the root's work, so its work waits and holds it.
  // Inline: every input change of a child comes this way, and while nobody
  // re-enters a turn is a flag test and the two holds.
  template <class T, class Fn>
  [[gnu::always_inline]] void inTurnOn(T* object, Fn const& work) {
    if (turns_.busy()) [[unlikely]] {
      queueOn(object, work);
      return;
    }
    bool const threadSafe = Zel::VFPtrInterface::enableThreadSafePointers.load(std::memory_order_relaxed);
    TurnHold const keepRoot(this, threadSafe);
    TurnHold const keep(object, threadSafe);
    auto run = [object, &work] { work(*object); };
    turns_.runIdle(run);
  }

  // Children ---------------------------------------------------------------

  Zel::Ptr<SwitchIntfConfigSm> switchIntfConfigSm(Norv::IntfId const& i) const {
    return switchIntfConfigSm_.find(i);
  }
  std::size_t switchIntfConfigSms() const noexcept { return switchIntfConfigSm_.size(); }
  SwitchIntfConfigSmIteratorConst switchIntfConfigSmIteratorConst() const {
    return switchIntfConfigSm_.heldIterator(this);
  }
  Zel::U32 switchIntfConfigSmLayoutStamp() const noexcept { return switchIntfConfigSm_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Norv::IntfId, SwitchIntfConfigSm> const& switchIntfConfigSmCollection() const noexcept {
    return switchIntfConfigSm_;
  }

  // The child of that configuration's interface, created when absent.
  // Raises name-in-use when the child was built on another object; a child
  // for an entry that is not the root's configuration's own is refused
  // (RootsOwn.h).
  Zel::Ptr<SwitchIntfConfigSm> switchIntfConfigSmIs(
      Zel::Ptr<Bridging::SwitchIntfConfig const> const& switchIntfConfig) {
    if (!prepared_ && !switchIntfConfigSm_.find(switchIntfConfig->intfId())) {
      auto const c = config();
      if (!c || c->switchIntfConfig(switchIntfConfig->intfId()) != switchIntfConfig) {
        throwRootsOwn("ConfigSm::switchIntfConfigSmIs");
      }
    }
    return switchIntfConfigSmFor(switchIntfConfig);
  }
  Zel::Ptr<SwitchIntfConfigSm> switchIntfConfigSmFor(
      Zel::Ptr<Bridging::SwitchIntfConfig const> const& switchIntfConfig) {
    Zel::Ptr<SwitchIntfConfigSm> child = switchIntfConfigSm_.find(switchIntfConfig->intfId());
    if (child) {
      if (child->switchIntfConfig() == switchIntfConfig) return child;
      Zel::throwNameInUseException(nameInUseText(
          "_switchIntfConfig",
          Zel::valueToStrepOfRawPtr(switchIntfConfig.ptr(), "Bridging::SwitchIntfConfig"),
          Zel::valueToStrepOfRawPtr(child->switchIntfConfig().ptr(), "Bridging::SwitchIntfConfig")));
    }
    child = newSwitchIntfConfigSm(switchIntfConfig);
    child->hasNotificationActiveIs(true);
    return child;
  }
  Zel::Ptr<SwitchIntfConfigSm> newSwitchIntfConfigSm(
      Zel::Ptr<Bridging::SwitchIntfConfig const> const& switchIntfConfig) {
    refuseWhenPrepared("switchIntfConfigSm");
    Zel::Ptr<SwitchIntfConfigSm> child = SwitchIntfConfigSm::SwitchIntfConfigSmIs(switchIntfConfig, self());
    switchIntfConfigSm_.insert(child->fwkKey(), child);
    return child;
  }
  // The root's own while it lives (RootsOwn.h): a host's removal is refused
  // until doPrepareToDie(), which leaves nothing to remove.
  Zel::Ptr<SwitchIntfConfigSm> switchIntfConfigSmDel(Norv::IntfId const& i) {
    if (!prepared_) throwRootsOwn("ConfigSm::switchIntfConfigSmDel");
    return removeSwitchIntfConfigSm(i);
  }
  Zel::Ptr<SwitchIntfConfigSm> switchIntfConfigSmDel(SwitchIntfConfigSmIteratorConst const& it) {
    return it ? switchIntfConfigSmDel(Norv::IntfId(it.key())) : nullptr;
  }
  void switchIntfConfigSmDelAll() {
    if (!prepared_) throwRootsOwn("ConfigSm::switchIntfConfigSmDelAll");
  }

  Zel::Ptr<SviMappingStateSm> sviMappingStateSm(Bridging::VlanId v) const { return sviMappingStateSm_.find(v); }
  std::size_t sviMappingStateSms() const noexcept { return sviMappingStateSm_.size(); }
  SviMappingStateSmIteratorConst sviMappingStateSmIteratorConst() const {
    return sviMappingStateSm_.heldIterator(this);
  }
  Zel::U32 sviMappingStateSmLayoutStamp() const noexcept { return sviMappingStateSm_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Bridging::VlanId, SviMappingStateSm> const& sviMappingStateSmCollection() const noexcept {
    return sviMappingStateSm_;
  }

  // The child of that primary VLAN, created when absent; an existing one
  // built on the same state gets the two inputs refreshed. Raises
  // name-in-use when the child was built on another state object; inputs
  // other than the root's own for that VLAN are refused (RootsOwn.h).
  Zel::Ptr<SviMappingStateSm> sviMappingStateSmIs(
      Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> const& primaryVlanState,
      Zel::Ptr<Bridging::SviMappingState const> const& sviMapping,
      Zel::Ptr<Bridging::VlanConfig const> const& vlanConfig) {
    Bridging::VlanId const v = primaryVlanState->vlanId();
    Zel::Ptr<SviMappingStateSm> const existing = sviMappingStateSm_.find(v);
    if (!prepared_ && (!existing || existing->primaryVlanState() == primaryVlanState)) {
      auto const c = config();
      auto const state = pvlanLibState();
      if (!state || state->primaryVlan(v) != primaryVlanState || (c ? c->sviMapping(v) : nullptr) != sviMapping ||
          (c ? c->vlanConfig(v) : nullptr) != vlanConfig) {
        throwRootsOwn("ConfigSm::sviMappingStateSmIs");
      }
    }
    return sviMappingStateSmFor(primaryVlanState, sviMapping, vlanConfig);
  }
  Zel::Ptr<SviMappingStateSm> sviMappingStateSmFor(
      Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> const& primaryVlanState,
      Zel::Ptr<Bridging::SviMappingState const> const& sviMapping,
      Zel::Ptr<Bridging::VlanConfig const> const& vlanConfig) {
    Zel::Ptr<SviMappingStateSm> child = sviMappingStateSm_.find(primaryVlanState->vlanId());
    if (child) {
      if (child->primaryVlanState() != primaryVlanState) {
        Zel::throwNameInUseException(nameInUseText(
            "_primaryVlanState",
            Zel::valueToStrepOfRawPtr(primaryVlanState.ptr(), "PrivateVlanLib::PrimaryVlanState"),
            Zel::valueToStrepOfRawPtr(child->primaryVlanState().ptr(),
                                      "PrivateVlanLib::PrimaryVlanState")));
      }
      child->sviMappingFollows(sviMapping);
      child->vlanConfigFollows(vlanConfig);
      return child;
    }
    child = newSviMappingStateSm(primaryVlanState, sviMapping, vlanConfig);
    child->hasNotificationActiveIs(true);
    return child;
  }
  Zel::Ptr<SviMappingStateSm> newSviMappingStateSm(
      Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> const& primaryVlanState,
      Zel::Ptr<Bridging::SviMappingState const> const& sviMapping,
      Zel::Ptr<Bridging::VlanConfig const> const& vlanConfig) {
    refuseWhenPrepared("sviMappingStateSm");
    Zel::Ptr<SviMappingStateSm> child = SviMappingStateSm::SviMappingStateSmIs(
        primaryVlanState, sviMapping, vlanConfig, config(), self(), table_);
    sviMappingStateSm_.insert(child->fwkKey(), child);
    return child;
  }
  // As switchIntfConfigSmDel.
  Zel::Ptr<SviMappingStateSm> sviMappingStateSmDel(Bridging::VlanId v) {
    if (!prepared_) throwRootsOwn("ConfigSm::sviMappingStateSmDel");
    return removeSviMappingStateSm(v);
  }
  Zel::Ptr<SviMappingStateSm> sviMappingStateSmDel(SviMappingStateSmIteratorConst const& it) {
    return it ? sviMappingStateSmDel(it.key()) : nullptr;
  }
  void sviMappingStateSmDelAll() {
    if (!prepared_) throwRootsOwn("ConfigSm::sviMappingStateSmDelAll");
  }

  // Handlers ---------------------------------------------------------------

  // Every interface of the configuration, then every child whose interface
  // the configuration no longer has.
  void handleSwitchIntfConfig() {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handleSwitchIntfConfig()");
    if (auto const c = config()) {
      for (auto const& i : keysOf(c->switchIntfConfigIteratorConst())) handleSwitchIntfConfig(i);
    }
    sweepVanishedSwitchChildren();
  }

  void handleSwitchIntfConfig(Norv::IntfId const& intfId) {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handleSwitchIntfConfig( " << intfId << " )");
    auto const c = config();
    Zel::Ptr<Bridging::SwitchIntfConfig const> entry = c ? c->switchIntfConfig(intfId) : nullptr;
    Zel::Ptr<SwitchIntfConfigSm> child = switchIntfConfigSm_.find(intfId);
    if (child && (!entry || child->switchIntfConfig() != entry)) {
      // Gone, or deleted and made anew under the same name inside one burst.
      child->prepareToDieForRoot();
      removeSwitchIntfConfigSm(intfId);
    }
    if (entry) switchIntfConfigSmFor(entry);
  }

  // Every VLAN with SVI mapping state, every primary VLAN, then every child
  // whose primary is gone.
  void handlePrimaryVlanState() {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handlePrimaryVlanState()");
    if (!hasPvlanLibState("ConfigSm::handlePrimaryVlanState()")) return;
    if (auto const c = config()) {
      for (auto const v : keysOf(c->sviMappingIteratorConst())) handlePrimaryVlanState(v);
    }
    auto const state = pvlanLibState();
    for (auto const v : keysOf(state->primaryVlanIteratorConst())) handlePrimaryVlanState(v);
    for (auto const v : keysOf(sviMappingStateSm_.iterator())) {
      if (!state->primaryVlan(v)) handlePrimaryVlanState(v);
    }
  }

  void handlePrimaryVlanState(Bridging::VlanId vlanId) {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handlePrimaryVlanState( " << vlanId << " )");
    if (!hasPvlanLibState("ConfigSm::handlePrimaryVlanState(Bridging::VlanId)")) return;
    Zel::Ptr<SviMappingStateSm> child = sviMappingStateSm_.find(vlanId);
    auto const state = pvlanLibState();
    auto const entry = state->primaryVlan(vlanId);
    if (child && (!entry || child->primaryVlanState() != entry)) {
      child->prepareToDieForRoot();
      removeSviMappingStateSm(vlanId);
    }
    if (!entry) return;
    auto const c = config();
    sviMappingStateSmFor(entry, c ? c->sviMapping(vlanId) : nullptr, c ? c->vlanConfig(vlanId) : nullptr);
  }

  void handleVlanConfig(Bridging::VlanId vlanId) {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handleVlanConfig(" << vlanId << ")");
    Zel::Ptr<SviMappingStateSm> child = sviMappingStateSm_.find(vlanId);
    if (!child) return;
    auto const c = config();
    child->vlanConfigFollows(c ? c->vlanConfig(vlanId) : nullptr);
  }
  // Coalesced vlanConfig changes: any child's VLAN may be among them.
  void handleVlanConfig() {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handleVlanConfig()");
    for (auto const v : keysOf(sviMappingStateSm_.iterator())) handleVlanConfig(v);
  }

  void handleSviMappingState(Bridging::VlanId vlanId) {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handleSviMappingState(" << vlanId << ")");
    Zel::Ptr<SviMappingStateSm> child = sviMappingStateSm_.find(vlanId);
    if (!child) return;
    auto const c = config();
    child->sviMappingFollows(c ? c->sviMapping(vlanId) : nullptr);
  }
  // Coalesced sviMapping changes: any child's VLAN may be among them.
  void handleSviMappingState() {
    if (prepared_) return;
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::handleSviMappingState()");
    for (auto const v : keysOf(sviMappingStateSm_.iterator())) handleSviMappingState(v);
  }

  // Secondaries and their listers -------------------------------------------

  // A released VLAN went back to its VLAN interface. If it is a secondary
  // meanwhile, its SVI child maps it again. A port holds a listed secondary
  // only inside a burst (the child hears of the secondary at once, the root
  // of the port only at delivery) or while the inputs conflict.
  [[gnu::always_inline]] void remapReleasedVlan(Bridging::VlanId v) {
    if (!listers(v).empty()) remapSecondary(v, std::nullopt);
  }

  // The SVI children keep here which primaries list each secondary, so that
  // a change that concerns one VLAN reaches the children of that VLAN alone.
  // Returns whether `primary` listed `secondary` before.
  bool secondaryListedIs(Bridging::VlanId secondary, Bridging::VlanId primary, bool listed) {
    auto& primaries = listers(secondary);
    auto const at = std::find(primaries.begin(), primaries.end(), primary);
    bool const was = at != primaries.end();
    if (listed && !was) primaries.push_back(primary);
    if (!listed && was) primaries.erase(at);
    return was;
  }
  // Every child but `except` that lists v maps it again: v's holder
  // changed, or another primary let it go.
  void remapSecondary(Bridging::VlanId v, std::optional<Bridging::VlanId> except) {
    std::vector<Bridging::VlanId> const& primaryList = listers(v);
    if (primaryList.empty()) return;
    // Mapping may change the index, so the walk is over a copy; a secondary
    // has one primary but while the inputs conflict, so the copy is on the
    // stack unless it is long.
    std::array<Bridging::VlanId, 4> few;
    std::vector<Bridging::VlanId> many;
    Bridging::VlanId const* primaries = few.data();
    std::size_t const count = primaryList.size();
    if (count <= few.size()) {
      std::copy(primaryList.begin(), primaryList.end(), few.begin());
    } else {
      many = primaryList;
      primaries = many.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
      Bridging::VlanId const p = primaries[i];
      if (except && p == *except) continue;
      // Counted: mapping calls out, and a callback may remove the child.
      if (Zel::Ptr<SviMappingStateSm> child = sviMappingStateSm_.find(p)) child->handleSecondaryVlanMapping(v);
    }
  }
  // v's holder changed: a child whose primary is v may have to find its
  // interface anew (the single flavour's primary interface can be a port).
  // Inline: a grant calls it twice, and most VLANs have no SVI child.
  [[gnu::always_inline]] void primaryHolderChanged(Bridging::VlanId v) {
    if (SviMappingStateSm* const child = sviMappingStateSm_.find(v)) primaryInterfaceMayMove(child);
  }
  void primaryInterfaceMayMove(SviMappingStateSm* child) {
    Zel::Ptr<SviMappingStateSm> const keep = child;  // it may call out
    child->handlePrimaryInterface();
  }


  // Teardown and switches ---------------------------------------------------

  // Every routed port withdraws its wish (returning its grant), every SVI
  // child returns its secondaries, and the children go. The reactors stay,
  // but from then on the root hears nothing and writes nothing: work they
  // still have queued is skipped, handlers and the assignment do nothing,
  // and no child is made. From a callback of the root's work, this happens
  // when that work returns.
  void doPrepareToDie() {
    inTurn([this] {
      ZEL_TRACE_FN(F::trace(), 8, F::kUnit, "doPrepareToDie", "ConfigSm::doPrepareToDie()");
      while (auto it = switchIntfConfigSm_.iterator()) {
        Zel::Ptr<SwitchIntfConfigSm> child = it.ptr();
        child->prepareToDieForRoot();
        removeSwitchIntfConfigSm(Norv::IntfId(it.key()));
      }
      while (auto it = sviMappingStateSm_.iterator()) {
        Zel::Ptr<SviMappingStateSm> child = it.ptr();
        child->prepareToDieForRoot();
        removeSviMappingStateSm(it.key());
      }
      prepared_ = true;
    });
  }
  bool prepared() const noexcept { return prepared_; }
  // Whether the root is in the middle of its own work (a callback of that
  // work is running): what it is asked now waits for that work.
  bool busy() const noexcept { return turns_.busy(); }

  // Whether every change its inputs made has reached the root: no delivery
  // under way has one of its reactors or children still to call (an audit
  // from a callback of another notifiee of the same change would see the
  // root half-informed), and no reactor's work waits on the activity.
  // The audit of doVerify(): a root that has not heard every change of its
  // inputs is reported with the framework's error at once; one busy with
  // its own work audits when that work returns, behind any work queued
  // meanwhile. If by then a callback of that work left a change on its way
  // again (its activity deferring), the audit is skipped with a trace
  // line: nobody is left to report to.
  template <class Audit>
  void auditOnceSettled(char const* function, Audit const& audit) {
    if (!settled()) throwNotSettled(function);
    if (turns_.busy()) {
      queueAudit(function, audit);
    } else {
      inTurn([this, function, audit] { auditInTurn(function, audit); });
    }
  }
  // Other audits waiting do not hold an audit back, or two would wait for
  // each other for ever.
  template <class Audit>
  void queueAudit(char const* function, Audit const& audit) {
    ++auditsWaiting_;
    turns_.queue([this, function, audit] {
      --auditsWaiting_;
      auditInTurn(function, audit);
    });
  }
  template <class Audit>
  void auditInTurn(char const* function, Audit const& audit) {
    if (turns_.waiting() > auditsWaiting_) {
      queueAudit(function, audit);
      return;
    }
    if (!settled()) {
      ZEL_TRACE_FN(F::trace(), 9, F::kUnit, "doVerify", "ConfigSm::doVerify() skipped: not settled");
      return;
    }
    audit();
  }
  bool settled() const noexcept {
    auto heard = [](auto const& reactor) { return !reactor || !reactor->zelChangeOnItsWay(); };
    if (!heard(config_) || !heard(pvlanLibState_)) return false;
    for (auto const& child : switchIntfConfigSm_) {
      if (!child.heardEveryChange()) return false;
    }
    for (auto const& child : sviMappingStateSm_) {
      if (!child.heardEveryChange()) return false;
    }
    return true;
  }

  bool hasNotificationActive() const noexcept { return notificationActive_; }
  // Switches the whole tree: reactors, then every child.
  virtual void hasNotificationActiveIs(bool active) {
    if (active == notificationActive_) return;
    notificationActive_ = active;
    if (config_) config_->hasNotificationActiveIs(active);
    if (pvlanLibState_) pvlanLibState_->hasNotificationActiveIs(active);
    for (auto& child : switchIntfConfigSm_) child.hasNotificationActiveIs(active);
    for (auto& child : sviMappingStateSm_) child.hasNotificationActiveIs(active);
  }
  // The reactors only; children have no activity. Moved to no activity, a
  // reactor runs what waited for it at once, and a callback of that work
  // may let the root go: it is held until the move is done.
  virtual void zelFwkActivityIs(Zel::Ptr<Zel::ActivityConfig> const& activity) {
    if (activity == activity_) return;
    Zel::SpanHold const keep(this, Zel::VFPtrInterface::enableThreadSafePointers.load(std::memory_order_relaxed));
    Zel::Ptr<Zel::ActivityConfig> const moved = activity;  // the caller's may go meanwhile
    activity_ = moved;
    if (config_) config_->zelFwkActivityIs(moved);
    if (pvlanLibState_ && activity_ == moved) pvlanLibState_->zelFwkActivityIs(moved);
  }
  bool zelMarkedForDeletion() const noexcept { return zombie_; }
  // The reactors only; children are not touched.
  virtual void zelDoZombieReactors(bool zombie) {
    if (zombie == zombie_) return;
    if (config_) config_->zelDoZombieReactors(zombie);
    if (pvlanLibState_) pvlanLibState_->zelDoZombieReactors(zombie);
    zombie_ = zombie;
  }

 protected:
  // The end of a grant, the same in both flavours: the VLAN the port gave up
  // goes from the port's set back to its VLAN interface's, the VLAN it got
  // from its VLAN interface's set into the port's. Each set notifies its own.
  template <class SetPtr>
  void moveGrantedVlans(SetPtr const& portSet, Bridging::VlanIdOrNone old, Bridging::VlanIdOrNone granted) {
    if (old) {
      auto const vlanIntfSet = table_->intfIdToVlanIdSet(vlanInterfaceOf(old.value()));
      portSet->vlanIdDel(old.value());
      vlanIntfSet->vlanIdIs(old.value(), true);
    }
    if (granted) {
      auto const vlanIntfSet = table_->intfIdToVlanIdSet(vlanInterfaceOf(granted.value()));
      vlanIntfSet->vlanIdDel(granted.value());
      portSet->vlanIdIs(granted.value(), true);
    }
  }

  // Steps 5 and 6 of construction, run by the flavour's constructor once
  // the flavour's own members exist: routed ports first, SVI mapping second.
  // A table that already holds entries (a restart) is adopted: the flavour
  // first drops what contradicts itself (self()->adoptTable()), a port that
  // still wants the VLAN the table grants it keeps it, and once the
  // children are made every entry the inputs do not justify is withdrawn.
  // Over an unchanged configuration nothing is written.
  void runInitialSweep() {
    inTurn([this] {
      bool const adopting = self()->adoptTable();
      this->adoptingIs(adopting);
      handleSwitchIntfConfig();
      this->adoptingIs(false);
      if (adopting) this->settleAdoptedGrants();
      handlePrimaryVlanState();
      if (adopting) withdrawStrayVlans();
    });
  }

  // Where VLAN v belongs now: with the port that holds it; as a secondary
  // an SVI child maps, on its primary's interface or nowhere (the null id);
  // else on its own VLAN interface.
  Norv::IntfId placeOf(Bridging::VlanId v) const {
    if (Norv::IntfId const* holder = static_cast<Self const*>(this)->storedHolderOf(v)) return *holder;
    for (Bridging::VlanId const p : (*listers_)[v.value()]) {
      if (SviMappingStateSm const* child = sviMappingStateSm_.find(p)) {
        if (auto place = child->placeOfSecondary(v)) return *place;
      }
    }
    return vlanInterfaceOf(v);
  }

 private:
  Self* self() noexcept { return static_cast<Self*>(this); }
  // The removals' own halves: alone they do not ask the child to prepare
  // to die; they detach it, and a host may still hold it.
  Zel::Ptr<SwitchIntfConfigSm> removeSwitchIntfConfigSm(Norv::IntfId const& i) {
    Zel::Ptr<SwitchIntfConfigSm> child = switchIntfConfigSm_.remove(i);
    if (child) child->detachFromRoot();
    return child;
  }
  Zel::Ptr<SviMappingStateSm> removeSviMappingStateSm(Bridging::VlanId v) {
    Zel::Ptr<SviMappingStateSm> child = sviMappingStateSm_.remove(v);
    if (child) child->detachFromRoot();
    return child;
  }
  // A child would write the table at once.
  void refuseWhenPrepared(char const* attribute) const {
    if (prepared_) {
      Zel::throwConstException(Zel::String8(std::string("ConfigSm prepared to die makes no ") + attribute));
    }
  }
  // inTurnOn's other half: the work waits, holding its object.
  template <class T, class Fn>
  [[gnu::noinline]] void queueOn(T* object, Fn const& work) {
    turns_.queue([keep = Zel::Ptr<T>(object), work] { work(*keep); });
  }
  void dropConfig() {
    if (!config_) return;
    config_->zelDoZombieReactors(true);
    config_->configSm = nullptr;
    config_->hasNotificationActiveIs(false);
    config_ = nullptr;
  }
  void dropPvlanLibState() {
    if (!pvlanLibState_) return;
    pvlanLibState_->zelDoZombieReactors(true);
    pvlanLibState_->configSm = nullptr;
    pvlanLibState_->hasNotificationActiveIs(false);
    pvlanLibState_ = nullptr;
  }

  // The end of adopting a table: every VLAN a set holds where it does not
  // belong leaves it, and every VLAN missing from where it belongs joins it
  // there (a VLAN interface's set that does not exist yet holds its own
  // VLAN once made, so none is made for it). Each write notifies its set.
  void withdrawStrayVlans() {
    Table const& table = *table_;
    std::vector<Norv::IntfId> const intfs = keysOf(F::setsOf(table));
    for (Norv::IntfId const& i : intfs) {
      auto const set = table.intfIdToVlanIdSet(i);
      std::vector<Bridging::VlanId> stray;
      for (auto it = set->vlanIdIteratorConst(); it; ++it) {
        if (!it->value || placeOf(it.key()) != i) stray.push_back(it.key());
      }
      for (Bridging::VlanId const v : stray) {
        ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::withdrawStrayVlans() " << v << " leaves " << i);
        set->vlanIdDel(v);
      }
    }
    for (std::uint64_t n = 1; n <= 4094; ++n) {
      Bridging::VlanId const v(n);
      Norv::IntfId const place = placeOf(v);
      if (!place) continue;
      bool const own = place == vlanInterfaceOf(v);
      if (own && !F::hasSet(table, place)) continue;
      auto const set = table.intfIdToVlanIdSet(place);
      if (!set->vlanId(v)) {
        ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::withdrawStrayVlans() " << v << " back to " << place);
        set->vlanIdIs(v, true);
      }
    }
  }

  // The primaries whose child lists each VLAN as a secondary, in the order
  // they came, by VLAN number.
  std::vector<Bridging::VlanId>& listers(Bridging::VlanId v) noexcept { return (*listers_)[v.value()]; }
  // `operation`: the handler asking, which a failed check names.
  bool hasPvlanLibState([[maybe_unused]] char const* operation) const {
    if constexpr (F::kRequiresPvlanLibState) {
      ZEL_CHECK_IN(F::kUnit, F::operationName(operation).c_str(), pvlanLibState(), "pvlanLibState()");
      return true;
    } else {
      return static_cast<bool>(pvlanLibState());
    }
  }

  // A new configuration: its interfaces are swept, and the SVI children take
  // their inputs from it.
  void handleNewConfig() {
    handleSwitchIntfConfig();
    for (auto const v : keysOf(sviMappingStateSm_.iterator())) {
      handleSviMappingState(v);
      handleVlanConfig(v);
    }
  }

  void sweepVanishedSwitchChildren() {
    auto const c = config();
    for (auto const& i : keysOf(switchIntfConfigSm_.iterator())) {
      if (!c || !c->switchIntfConfig(i)) handleSwitchIntfConfig(Norv::IntfId(i));
    }
  }

  static Zel::String8 nameInUseText(char const* attribute, Zel::String8 const& value,
                                    Zel::String8 const& current) {
    return Zel::String8(std::string("Reinstantiating the pointer interface where constructor parameter attribute ") +
                        attribute + " has a different value of " + value.str() +
                        " than the current value of " + current.str() + " not allowed");
  }

  Zel::Ptr<Zel::ActivityConfig> activity_;
  Zel::Ptr<ZelConfig> config_;
  Zel::Ptr<ZelPvlanLibState> pvlanLibState_;
  Zel::Ptr<Table> table_;  // set at construction, never replaced
  using ListersByVlan = std::array<std::vector<Bridging::VlanId>, 4095>;
  std::unique_ptr<ListersByVlan> listers_ = std::make_unique<ListersByVlan>();
  Zel::Collection<Norv::IntfId, SwitchIntfConfigSm> switchIntfConfigSm_;
  Zel::Collection<Bridging::VlanId, SviMappingStateSm> sviMappingStateSm_;
  WorkQueue turns_;  // the work that waits for the work in progress
  bool notificationActive_ = false;
  bool zombie_ = false;
  bool prepared_ = false;  // doPrepareToDie() ran: nothing more is heard or written
  std::size_t auditsWaiting_ = 0;  // doVerify()s queued in turns_
};

}  // namespace IntfVlanIdCore
