// core/SviMappingStateSmT.h - the SVI mapping state machine of one primary
// VLAN, shared by both flavours.
//
// For every private-VLAN secondary of its primary it decides which
// interface's VLAN set holds the secondary:
//   - mapped at layer 3: the primary's interface (vlanIntf) routes it;
//   - layer 2 only: no set holds it;
//   - not (or no longer) a secondary, or the primary cannot have secondaries
//     (its VLAN configuration missing or not normal): its own interface.
// Under the default mapping (also without SVI mapping state) every secondary
// is mapped at layer 3, otherwise those the mapping's list marks.
//
// Flavour differences (policies of F): where a VLAN's own interface is
// (F::homeOf: the single flavour asks its table, so a routed port may be it;
// the set flavour always uses "Vlan<n>"), where the primary's is at creation
// (F::initialPrimaryInterface, which traces it) and whether it follows the
// primary's holder afterwards (F::kPrimaryInterfaceFollowsHolder), whether
// the bridging configuration is watched through a reactor
// (F::kWatchesConfig), and the trace of the walk over every secondary
// (F::traceSecondaryWalk).
// Also F::ConfigSm (its root), F::SviMappingStateSm (the flavour's class),
// F::Table, F::kUnit, F::trace() and F::operationName.
//
// Lifetimes: the root owns the child and calls doPrepareToDie() before it
// removes it; the child owns its reactors (which hold its inputs), holds the
// table, and keeps a plain back pointer to the root, cleared when the root
// removes it or goes (detachFromRoot). A detached child ignores its inputs
// and leaves the table as it is.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <ostream>

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "core/SviVlanSetT.h"
#include "core/RootsOwn.h"
#include "core/WorkQueue.h"

namespace IntfVlanIdCore {

template <class F>
class SviMappingStateSmT : public Zel::PtrInterface,
                           public Zel::CollectionMember<typename F::SviMappingStateSm, Bridging::VlanId> {
 public:
  using ConfigSm = typename F::ConfigSm;
  using Table = typename F::Table;
  using Self = typename F::SviMappingStateSm;
  using ZelSecondaryVlan = Zel::ValueElement<Bridging::VlanId, bool>;
  using SecondaryVlanIteratorConst =
      typename Zel::Collection<Bridging::VlanId, ZelSecondaryVlan>::IteratorConst;

  // A reactor over input N that forwards to the child; Hook runs when the
  // reactor is re-pointed to a new non-null input.
  template <class Base>
  class Reactor : public Base {
   public:
    Reactor(Zel::Ptr<typename Base::Notifier const> const& input, SviMappingStateSmT* sm)
        : sviMappingStateSm(sm) {
      Base::notifierIs(input);
      this->isRegisteredNotifieeIs(true);
    }
    SviMappingStateSmT* sviMappingStateSm;  // the child; cleared when it lets go

   protected:
    bool live() const noexcept { return sviMappingStateSm && !this->zelMarkedForDeletion(); }
    template <class Handler>
    void repoint(Zel::Ptr<Zel::PtrInterface const> const& n, Handler handler) {
      if (n.ptr() == this->notifierBase()) return;
      Base::notifierIs(n);
      if (this->notifier() && live()) (sviMappingStateSm->*handler)();
      this->isRegisteredNotifieeIs(true);
    }
  };

  class ZelPrimaryVlanState : public Reactor<PrivateVlanLib::PrimaryVlanState::NotifieeConst> {
   public:
    using Reactor<PrivateVlanLib::PrimaryVlanState::NotifieeConst>::Reactor;
    void onSecondaryVlan(Bridging::VlanId v) override {
      if (this->live()) {
        this->sviMappingStateSm->reactInTurn([v](SviMappingStateSmT& sm) { sm.handleSecondaryVlanMapping(v); });
      }
    }
    void onSecondaryVlanzelImmediate() override {}
  };
  class ZelSviMapping : public Reactor<Bridging::SviMappingState::NotifieeConst> {
   public:
    using Reactor<Bridging::SviMappingState::NotifieeConst>::Reactor;
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) override {
      this->repoint(n, &SviMappingStateSmT::handleDefaultSviMapping);
    }
    void onDefaultSviMapping() override {
      if (this->live()) {
        this->sviMappingStateSm->reactInTurn([](SviMappingStateSmT& sm) { sm.handleDefaultSviMapping(); });
      }
    }
    void onSecondaryVlan(Bridging::VlanId v) override {
      if (this->live()) {
        this->sviMappingStateSm->reactInTurn([v](SviMappingStateSmT& sm) { sm.handleSecondaryVlanSviMapping(v); });
      }
    }
    void onSecondaryVlanzelImmediate() override {}
  };
  class ZelVlanConfig : public Reactor<Bridging::VlanConfig::NotifieeConst> {
   public:
    using Reactor<Bridging::VlanConfig::NotifieeConst>::Reactor;
    void notifierIs(Zel::Ptr<Zel::PtrInterface const> const& n) override {
      this->repoint(n, &SviMappingStateSmT::handleIsSecondaryVlan);
    }
    void onVlanTypeAndPrimaryVlan() override {
      if (this->live()) {
        this->sviMappingStateSm->reactInTurn([](SviMappingStateSmT& sm) { sm.handleIsSecondaryVlan(); });
      }
    }
  };
  // Holds the bridging configuration; handles nothing.
  class ZelConfig : public Reactor<Bridging::Config::NotifieeConst> {
   public:
    using Reactor<Bridging::Config::NotifieeConst>::Reactor;
  };

  // Constructs the child (which maps every current secondary at once) and
  // switches it on.
  static Zel::Ptr<Self> SviMappingStateSmIs(
      Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> const& primaryVlanState,
      Zel::Ptr<Bridging::SviMappingState const> const& sviMapping,
      Zel::Ptr<Bridging::VlanConfig const> const& vlanConfig,
      Zel::Ptr<Bridging::Config const> const& config, ConfigSm* configSm,
      Zel::Ptr<Table> const& table) {
    Zel::Ptr<Self> sm = new Self(primaryVlanState, sviMapping, vlanConfig, config, configSm, table);
    sm->hasNotificationActiveIs(true);
    return sm;
  }

  SviMappingStateSmT(Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> const& primaryVlanState,
                     Zel::Ptr<Bridging::SviMappingState const> const& sviMapping,
                     Zel::Ptr<Bridging::VlanConfig const> const& vlanConfig,
                     Zel::Ptr<Bridging::Config const> const& config, ConfigSm* configSm,
                     Zel::Ptr<Table> const& table)
      : configSm_(configSm), table_(table) {
    if (primaryVlanState) primaryVlanState_ = new ZelPrimaryVlanState(primaryVlanState, this);
    primaryVlanStateChanged();
    if (sviMapping) sviMapping_ = new ZelSviMapping(sviMapping, this);
    if (vlanConfig) vlanConfig_ = new ZelVlanConfig(vlanConfig, this);
    if constexpr (F::kWatchesConfig) {
      if (config) config_ = new ZelConfig(config, this);
    } else {
      config_ = config;
    }
    handleInitialized();
  }
  // Leaves the table's sets as they are: that is doPrepareToDie's job.
  ~SviMappingStateSmT() override {
    zelDoZombieReactors(true);
    forEachReactor([](auto& r) { r->sviMappingStateSm = nullptr; });
  }

  // Inputs: the reactors' notifiers, or null.
  Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> primaryVlanState() const {
    return primaryVlanState_ ? primaryVlanState_->notifier() : nullptr;
  }
  Zel::Ptr<Bridging::SviMappingState const> sviMapping() const {
    return sviMapping_ ? sviMapping_->notifier() : nullptr;
  }
  Zel::Ptr<Bridging::VlanConfig const> vlanConfig() const {
    return vlanConfig_ ? vlanConfig_->notifier() : nullptr;
  }
  Zel::Ptr<Bridging::Config const> config() const {
    if constexpr (F::kWatchesConfig) {
      return config_ ? config_->notifier() : nullptr;
    } else {
      return config_;
    }
  }

  // Input management: an unchanged value does nothing, an existing reactor
  // is re-pointed, a missing one made, and null drops it. Then the handler
  // runs (so it runs twice when a re-pointed reactor already ran it).
  // A host's re-pointing of a child of a live root to anything but the
  // root's own input for its VLAN is refused (RootsOwn.h); the root's own
  // goes through the Follows halves.
  void sviMappingIs(Zel::Ptr<Bridging::SviMappingState const> const& value) {
    if (value == sviMapping()) return;
    if (configSm_) {
      auto const c = configSm_->config();
      if (value != (c ? c->sviMapping(primaryVlan()) : nullptr)) throwRootsOwn("SviMappingStateSm::sviMappingIs");
    }
    sviMappingFollows(value);
  }
  void sviMappingFollows(Zel::Ptr<Bridging::SviMappingState const> const& value) {
    if (value == sviMapping()) return;
    setInput(sviMapping_, value);
    handleDefaultSviMapping();
  }
  void newSviMapping(Zel::Ptr<Bridging::SviMappingState const> const& value) {
    sviMapping_ = makeReactor<ZelSviMapping>(value);
  }
  Zel::Ptr<Bridging::SviMappingState const> sviMappingDel() {
    auto old = sviMapping();
    if (!old) return old;
    if (configSm_) throwRootsOwn("SviMappingStateSm::sviMappingDel");
    dropReactor(sviMapping_);
    handleDefaultSviMapping();
    return old;
  }
  void vlanConfigIs(Zel::Ptr<Bridging::VlanConfig const> const& value) {
    if (value == vlanConfig()) return;
    if (configSm_) {
      auto const c = configSm_->config();
      if (value != (c ? c->vlanConfig(primaryVlan()) : nullptr)) throwRootsOwn("SviMappingStateSm::vlanConfigIs");
    }
    vlanConfigFollows(value);
  }
  void vlanConfigFollows(Zel::Ptr<Bridging::VlanConfig const> const& value) {
    if (value == vlanConfig()) return;
    setInput(vlanConfig_, value);
    handleIsSecondaryVlan();
  }
  void newVlanConfig(Zel::Ptr<Bridging::VlanConfig const> const& value) {
    vlanConfig_ = makeReactor<ZelVlanConfig>(value);
  }
  Zel::Ptr<Bridging::VlanConfig const> vlanConfigDel() {
    auto old = vlanConfig();
    if (!old) return old;
    if (configSm_) throwRootsOwn("SviMappingStateSm::vlanConfigDel");
    dropReactor(vlanConfig_);
    handleIsSecondaryVlan();
    return old;
  }
  void primaryVlanStateIs(Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> const& value) {
    if (value == primaryVlanState()) return;
    if (configSm_) throwRootsOwn("SviMappingStateSm::primaryVlanStateIs");
    setInput(primaryVlanState_, value);
    primaryVlanStateChanged();
  }
  void newPrimaryVlanState(Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> const& value) {
    primaryVlanState_ = makeReactor<ZelPrimaryVlanState>(value);
    primaryVlanStateChanged();
  }
  Zel::Ptr<PrivateVlanLib::PrimaryVlanState const> primaryVlanStateDel() {
    auto old = primaryVlanState();
    if (old && configSm_) throwRootsOwn("SviMappingStateSm::primaryVlanStateDel");
    if (old) dropReactor(primaryVlanState_);
    primaryVlanStateChanged();
    return old;
  }
  // Only where the configuration is watched (a member template, so that
  // the other flavour's explicit instantiation leaves it out).
  template <bool watched = F::kWatchesConfig>
    requires watched
  void configIs(Zel::Ptr<Bridging::Config const> const& value)
  {
    if (value == config()) return;
    setInput(config_, value);
  }
  // Only where the configuration is watched (a member template, so that
  // the other flavour's explicit instantiation leaves it out).
  template <bool watched = F::kWatchesConfig>
    requires watched
  void newConfig(Zel::Ptr<Bridging::Config const> const& value)
  {
    config_ = makeReactor<ZelConfig>(value);
  }
  // Only where the configuration is watched (a member template, so that
  // the other flavour's explicit instantiation leaves it out).
  template <bool watched = F::kWatchesConfig>
    requires watched
  Zel::Ptr<Bridging::Config const> configDel()
  {
    auto old = config();
    if (old) dropReactor(config_);
    return old;
  }

  // The owning root; null once it let the child go.
  ConfigSm* configSm() const noexcept { return configSm_; }
  // Whether every change of its inputs reached it (what an audit needs).
  bool heardEveryChange() const noexcept {
    auto heard = [](auto const& reactor) { return !reactor || !reactor->zelChangeOnItsWay(); };
    return heard(primaryVlanState_) && heard(sviMapping_) && heard(vlanConfig_);
  }
  // The root removed the child, or went: the child hears its inputs no more
  // and writes nothing, whoever still holds it.
  void detachFromRoot() {
    configSm_ = nullptr;
    zelDoZombieReactors(true);
  }
  Zel::Ptr<Table> const& table() const noexcept { return table_; }
  Zel::ActivityConfig* zelFwkActivity() const noexcept { return nullptr; }

  // The primary VLAN: its state's vlanId, or VLAN 1 without one.
  Bridging::VlanId primaryVlan() const noexcept { return primaryVlan_; }
  Bridging::VlanId fwkKey() const noexcept { return primaryVlan_; }

  Norv::IntfId const& vlanIntf() const noexcept { return vlanIntf_; }
  void vlanIntfIs(Norv::IntfId const& v) { vlanIntf_ = v; }
  bool defaultSviMapping() const noexcept { return defaultSviMapping_; }
  void defaultSviMappingIs(bool v) noexcept { defaultSviMapping_ = v; }
  bool canHaveSecondaryVlans() const noexcept { return canHaveSecondaryVlans_; }
  void canHaveSecondaryVlansIs(bool v) noexcept { canHaveSecondaryVlans_ = v; }
  bool initialized() const noexcept { return initialized_; }
  void initializedIs(bool v) noexcept { initialized_ = v; }

  // A collection reachable generically; no handler reads or writes it.
  bool secondaryVlan(Bridging::VlanId v) const noexcept {
    auto const* e = secondaryVlan_.find(v);
    return e && e->value;
  }
  void secondaryVlanIs(Bridging::VlanId v, bool value) {
    if (auto* e = secondaryVlan_.find(v)) {
      e->value = value;
    } else {
      newSecondaryVlan(v, value);
    }
  }
  void newSecondaryVlan(Bridging::VlanId v, bool value) {
    secondaryVlan_.insert(v, new ZelSecondaryVlan(value));
  }
  bool secondaryVlanDel(Bridging::VlanId v) {
    auto removed = secondaryVlan_.remove(v);
    return removed && removed->value;
  }
  bool secondaryVlanDel(SecondaryVlanIteratorConst const& it) {
    return it ? secondaryVlanDel(it.key()) : false;
  }
  void secondaryVlanDelAll() {
    while (auto it = secondaryVlan_.iterator()) secondaryVlan_.remove(it.key());
  }
  std::size_t secondaryVlans() const noexcept { return secondaryVlan_.size(); }
  SecondaryVlanIteratorConst secondaryVlanIteratorConst() const { return secondaryVlan_.heldIterator(this); }
  Zel::U32 secondaryVlanLayoutStamp() const noexcept { return secondaryVlan_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Bridging::VlanId, ZelSecondaryVlan> const& secondaryVlanCollection() const noexcept {
    return secondaryVlan_;
  }

  // Handlers ------------------------------------------------------------------

  void handleInitialized() {
    vlanIntf_ = F::initialPrimaryInterface(*table_, primaryVlan_, form());
    ZEL_CHECK_IN(F::kUnit, F::operationName("SviMappingStateSm::handleInitialized()").c_str(),
                 vlanIntf_ != Norv::IntfId(), "vlanIntf() != Norv::IntfId()");
    defaultSviMapping_ = mappingIsDefault();
    canHaveSecondaryVlans_ = primaryIsNormal();
    handleSecondaryVlanMapping();
    initialized_ = true;
  }

  void handleIsSecondaryVlan() {
    ZEL_TRACE(F::trace(), 8, F::kUnit, form() << "::handleIsSecondaryVlan()");
    canHaveSecondaryVlans_ = primaryIsNormal();
    handleSecondaryVlanMapping();
  }

  void handleDefaultSviMapping() {
    ZEL_TRACE(F::trace(), 8, F::kUnit, form() << "::handleDefaultSviMapping()");
    defaultSviMapping_ = mappingIsDefault();
    handleSecondaryVlanMapping();
  }

  // Maps every secondary the primary-VLAN state lists.
  void handleSecondaryVlanMapping() {
    ZEL_TRACE(F::trace(), 8, F::kUnit, form() << "::handleSecondaryVlanMapping()");
    auto const state = primaryVlanState();
    if (!state) return;
    for (Bridging::VlanId const key : keysOf(state->secondaryVlanIteratorConst())) {
      F::traceSecondaryWalk(form(), key);
      handleSecondaryVlanMapping(key);
    }
  }

  void handleSecondaryVlanMapping(Bridging::VlanId key) { mapSecondary(key, listsSecondary(key)); }

  // Where the primary's interface follows its holder, it was looked up once,
  // at creation, where a routed port may hold the primary VLAN (while inputs
  // conflict, or inside a burst). When that port lets the primary go, the
  // interface becomes the primary's VLAN interface for good: every secondary
  // goes home from the port and is mapped anew. A port that takes the
  // primary later changes nothing.
  void handlePrimaryInterface() {
    if constexpr (F::kPrimaryInterfaceFollowsHolder) {
      Norv::IntfId const& now = vlanInterfaceOf(primaryVlan());
      if (now == vlanIntf_ || !configSm_ || configSm_->holderOf(primaryVlan()) == vlanIntf_) return;
      ZEL_TRACE(F::trace(), 8, F::kUnit, form() << "::handlePrimaryInterface() " << vlanIntf_ << " to " << now);
      sendPlacedHome();
      vlanIntf_ = now;
      handleSecondaryVlanMapping();
    }
  }

  // A change in the SVI mapping's list matters only for a listed secondary
  // under a non-default mapping.
  void handleSecondaryVlanSviMapping(Bridging::VlanId key) {
    ZEL_TRACE(F::trace(), 8, F::kUnit,
              form() << "::handleSecondaryVlanSviMapping(" << key << ", " << listedInMapping(key) << ")");
    if (!defaultSviMapping_ && listsSecondary(key)) mapSecondary(key, true);
  }

  void mapVlan(Bridging::VlanId secondary, bool l2Mapped, bool l3Mapped) {
    ZEL_TRACE(F::trace(), 8, F::kUnit,
              form() << "::mapVlan(" << secondary << ", " << l2Mapped << ", " << l3Mapped << ")");
    if (secondary == primaryVlan_) return;  // the primary's own place never moves
    if (!configSm_) return;                  // detached: the table stays as it is
    ZEL_CHECK_IN(F::kUnit, F::operationName("SviMappingStateSm::mapVlan(Bridging::VlanId, bool, bool)").c_str(),
                 l2Mapped || !l3Mapped, "l2Mapped || !l3Mapped");
    if (!canHaveSecondaryVlans_) {
      ZEL_TRACE(F::trace(), 1, F::kUnit, primaryVlan_ << " can't have secondary vlans!");
      l2Mapped = false;
      l3Mapped = false;
    }
    auto const primarySet = table_->intfIdToVlanIdSet(vlanIntf_);
    Norv::IntfId const& ownIntf = F::homeOf(*table_, secondary);  // a fixed id or a bound copy
    auto const ownSet = table_->intfIdToVlanIdSet(ownIntf);
    if (l3Mapped) {
      ZEL_TRACE(F::trace(), 1, F::kUnit,
                form() << " moving " << secondary << " from " << ownIntf << " to " << vlanIntf_);
      removeFrom(*ownSet, secondary);
      primarySet->vlanIdIs(secondary, true);
    } else if (l2Mapped) {
      ZEL_TRACE(F::trace(), 1, F::kUnit, form() << " removing " << secondary << " from all tables");
      removeFrom(*ownSet, secondary);
      // Mostly one that was mapped at layer 3: the set holds it, and a look
      // first would only find it twice.
      primarySet->vlanIdDel(secondary);
    } else {
      // A VLAN that a port holds goes back to the port's set, where the set
      // flavour kept it anyway, not to its VLAN interface's: that happens
      // when a conflict between a routed port and a secondary ends.
      Norv::IntfId const holder = configSm_ ? configSm_->holderOf(secondary) : Norv::IntfId();
      Norv::IntfId const& home = holder ? holder : ownIntf;
      ZEL_TRACE(F::trace(), 1, F::kUnit,
                form() << " moving " << secondary << " from " << vlanIntf_ << " to " << home);
      removeFrom(*primarySet, secondary);
      (home == ownIntf ? ownSet : table_->intfIdToVlanIdSet(home))->vlanIdIs(secondary, true);
    }
    placed_[secondary.value()] = l2Mapped;
  }

  // Returns every secondary the state still lists to its own interface, and
  // any other this child still keeps away from home: the state may have let
  // it go in a change that waits for the root's work in progress.
  // The root's to ask before it removes the child: a host's call is refused
  // while the child has its root (RootsOwn.h).
  void doPrepareToDie() {
    if (configSm_) throwRootsOwn("SviMappingStateSm::doPrepareToDie");
    prepareToDieForRoot();
  }
  void prepareToDieForRoot() {
    ZEL_TRACE_FN(F::trace(), 8, F::kUnit, "doPrepareToDie", form() << "::doPrepareToDie()");
    if (auto const state = primaryVlanState()) {
      for (Bridging::VlanId const key : keysOf(state->secondaryVlanIteratorConst())) returnHome(key);
    }
    for (std::size_t v = 1; v < placed_.size(); ++v) {
      if (placed_[v]) returnHome(Bridging::VlanId(static_cast<std::uint64_t>(v)));
    }
  }

  // Where this child keeps secondary v away from its own interface: the
  // primary's interface (mapped at layer 3) or the null id (layer 2 only,
  // no set holds it); nothing when this child does not keep v.
  std::optional<Norv::IntfId> placeOfSecondary(Bridging::VlanId v) const {
    if (!placed_[v.value()]) return std::nullopt;
    bool const l3Mapped = listsSecondary(v) && (defaultSviMapping_ || listedInMapping(v));
    return l3Mapped ? vlanIntf_ : Norv::IntfId();
  }

  bool hasNotificationActive() const noexcept { return notificationActive_; }
  virtual void hasNotificationActiveIs(bool active) {
    if (active == notificationActive_) return;
    notificationActive_ = active;
    forEachReactor([active](auto& r) { r->hasNotificationActiveIs(active); });
  }
  bool zelMarkedForDeletion() const noexcept { return zombie_; }
  virtual void zelDoZombieReactors(bool zombie) {
    if (zombie == zombie_) return;
    forEachReactor([zombie](auto& r) { r->zelDoZombieReactors(zombie); });
    zombie_ = zombie;
  }

 private:
  void returnHome(Bridging::VlanId key) {
    mapVlan(key, false, false);
    if (configSm_) {
      // Listed here or not (value 0), another primary that lists it takes it.
      listedIs(key, false);
      configSm_->remapSecondary(key, primaryVlan_);
    }
  }
  // Most secondaries in a set move out of sets that do not hold them: the
  // inline look saves the out-of-line removal, which notifies only when it
  // removes.
  template <class Set>
  static void removeFrom(Set& set, Bridging::VlanId v) {
    if (set.vlanIdCollection().find(v)) set.vlanIdDel(v);
  }
  // The root's index of listers, told only what it does not hold already:
  // this child alone files its primary there, so a secondary it filed stays
  // filed until it says otherwise. A removal always goes through: the index
  // may hold the primary from an earlier child.
  void listedIs(Bridging::VlanId key, bool listed) {
    if (listed && filed_[key.value()]) return;
    fileListed(key, listed);
  }
  // Out of line: the index's update would crowd the handlers' short path.
  [[gnu::noinline]] void fileListed(Bridging::VlanId key, bool listed) {
    configSm_->secondaryListedIs(key, primaryVlan_, listed);
    filed_[key.value()] = listed;
  }
  // Every secondary this child keeps away from home goes back.
  void sendPlacedHome() {
    for (std::size_t v = 1; v < placed_.size(); ++v) {
      if (placed_[v]) mapVlan(Bridging::VlanId(static_cast<std::uint64_t>(v)), false, false);
    }
  }

  // A change of an input is the root's work, in its turn; a child that its
  // root let go meanwhile does nothing.
  template <class Handler>
  void reactInTurn(Handler handler) {
    if (ConfigSm* const root = configSm_) {
      root->inTurnOn(this, [handler](SviMappingStateSmT& sm) {
        if (sm.configSm_) handler(sm);
      });
    }
  }

  // The string form without a downcast: handlers run during construction.
  struct Form {
    SviMappingStateSmT const* sm;
    friend std::ostream& operator<<(std::ostream& os, Form f) {
      writeSviMappingStateSm(os, f.sm);
      return os;
    }
  };
  Form form() const noexcept { return Form{this}; }

  // One secondary, whether the state lists it already read: the mapping
  // the lists give it, then the root's index of listers.
  void mapSecondary(Bridging::VlanId key, bool isSecondary) {
    ZEL_TRACE_FN(F::trace(), 8, F::kUnit, "handleSecondaryVlanMapping",
                 form() << "::handleSecondaryVlanMapping(" << key << ", " << isSecondary << ")");
    bool const l3Mapped = isSecondary && (defaultSviMapping_ || listedInMapping(key));
    if (configSm_) listedIs(key, isSecondary);
    mapVlan(key, isSecondary, l3Mapped);
    // Sent home: another primary that lists it takes it. That is a conflict
    // ending, or a VLAN an explicit private-VLAN state lists here as no
    // secondary (value 0) and as a secondary under another primary.
    if (configSm_ && !isSecondary) configSm_->remapSecondary(key, primaryVlan_);
  }

  // The inputs as plain pointers, each read within one step that calls out
  // to nobody: the reactors hold them, and a counted copy per read would
  // touch the input's count on every change.
  template <class R>
  static typename R::Notifier const* inputOf(Zel::Ptr<R> const& reactor) noexcept {
    return reactor ? reactor->notifierRaw() : nullptr;
  }
  bool listsSecondary(Bridging::VlanId v) const noexcept {
    auto const* state = inputOf(primaryVlanState_);
    return state && state->secondaryVlan(v) != 0;
  }
  bool listedInMapping(Bridging::VlanId v) const noexcept {
    auto const* mapping = inputOf(sviMapping_);
    return mapping && mapping->secondaryVlan(v);
  }
  bool mappingIsDefault() const noexcept {
    auto const* mapping = inputOf(sviMapping_);
    return !mapping || mapping->defaultSviMapping();
  }
  bool primaryIsNormal() const {
    auto const* vc = inputOf(vlanConfig_);
    return vc && vc->vlanType() == Bridging::normal();
  }
  void primaryVlanStateChanged() noexcept {
    auto const* state = inputOf(primaryVlanState_);
    Bridging::VlanId const now = state ? state->vlanId() : Bridging::VlanId();
    if (now != primaryVlan_) filed_.reset();  // filed under the old primary
    primaryVlan_ = now;
  }

  template <class R, class V>
  Zel::Ptr<R> makeReactor(V const& value) {
    Zel::Ptr<R> r = new R(value, this);
    r->zelDoZombieReactors(zombie_);
    return r;
  }
  template <class R, class V>
  void setInput(Zel::Ptr<R>& reactor, V const& value) {
    if (!value) {
      dropReactor(reactor);
    } else if (reactor) {
      reactor->notifierIs(value);
      reactor->zelDoZombieReactors(zombie_);
    } else {
      reactor = makeReactor<R>(value);
    }
  }
  template <class R>
  void dropReactor(Zel::Ptr<R>& reactor) {
    reactor->zelDoZombieReactors(true);
    reactor->sviMappingStateSm = nullptr;
    reactor = nullptr;
  }
  template <class Fn>
  void forEachReactor(Fn fn) {
    if (primaryVlanState_) fn(primaryVlanState_);
    if (sviMapping_) fn(sviMapping_);
    if (vlanConfig_) fn(vlanConfig_);
    if constexpr (F::kWatchesConfig) {
      if (config_) fn(config_);
    }
  }

  Zel::Ptr<ZelPrimaryVlanState> primaryVlanState_;
  Zel::Ptr<ZelSviMapping> sviMapping_;
  Zel::Ptr<ZelVlanConfig> vlanConfig_;
  // Watched (though no handler reads it) or only held, as the flavour says.
  std::conditional_t<F::kWatchesConfig, Zel::Ptr<ZelConfig>, Zel::Ptr<Bridging::Config const>> config_;
  ConfigSm* configSm_;  // the owning root
  Zel::Ptr<Table> table_;
  Norv::IntfId vlanIntf_;
  // Its primary-VLAN state's, fixed while that input is: the key the root
  // files the child under, and what most steps compare with.
  Bridging::VlanId primaryVlan_;
  // The secondaries this child moved away from home (into vlanIntf's set,
  // or out of every set): what doPrepareToDie must return, whatever the
  // private-VLAN state lists by then.
  std::bitset<4096> placed_;
  // The secondaries this child filed as listed in the root's index under
  // primaryVlan.
  std::bitset<4096> filed_;
  Zel::Collection<Bridging::VlanId, ZelSecondaryVlan> secondaryVlan_;
  bool defaultSviMapping_ = false;
  bool canHaveSecondaryVlans_ = false;
  bool initialized_ = false;
  bool notificationActive_ = false;
  bool zombie_ = false;
};

// "SviMappingStateSm(<primary VLAN>)"; VLAN 1 without a primary-VLAN state.
template <class F>
void writeSviMappingStateSm(std::ostream& os, SviMappingStateSmT<F> const* sm) {
  os << "SviMappingStateSm(" << (sm ? sm->primaryVlan() : Bridging::VlanId()) << ")";
}

}  // namespace IntfVlanIdCore
