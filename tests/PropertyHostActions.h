// tests/PropertyHostActions.h - a driver of random legal host actions on both
// flavours, shared by the fixed-seed property test
// (tests/PropertyHostActionsTest.cpp) and the libFuzzer target
// fuzz/HostActionFuzzer.cpp.
//
// The bytes decode to host actions: input changes (over the small universe
// of tests/PropertyModel.h, plus a VLAN interface and the null id configured
// as switch interfaces), roots and tables made, held, released and torn down
// in any order, children, VLAN sets and input entities held beyond their
// owners, inputs swapped, the activity deferring or not with doRunPending()
// at any point, and table, VLAN-set and trace-writer callbacks that run
// further actions decoded from the same bytes, inside the library's work.
// Calls go through the host's only reference too (a lookup whose trace
// writer, a removal of many entries whose notifiee, a move to no activity
// whose waiting work lets it go); the host tries to rewire live roots (each
// attempt must be refused), audits one root from callbacks of the other's
// work, and builds a root over the table of one it prepared and released.
// Host code may throw: notifiees, their exception handlers, the trace
// writer. Walks over the library's collections are taken and stepped on
// later, past what the host let go meanwhile.
//
// What must hold: nothing reaches freed memory and no internal check fires
// (the sanitizers and the checks end the process otherwise); and while no
// input conflict stands, each root that heard every change (not torn down,
// switched off or re-pointed without a sweep) passes its audit and shows
// the table a fresh root over the same inputs builds: the one the same
// changes give applied one after the other, whether callbacks made some of
// them inside the library's work or not.
//
//   HostActions::Driver driver(data, size);
//   if (auto why = driver.run()) ...;   // a table differs: *why says how
//
// Never generated: writes to a root's table behind its back, a set-flavour
// root without private-VLAN state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "PropertyModel.h"
#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"

namespace HostActions {

using PropertyModel::Change;
using PropertyModel::Inputs;
using PropertyModel::Op;
using PropertyModel::vid;

// The model's six interfaces, then a VLAN interface and the null id, which a
// configuration may name as switch interfaces too.
inline constexpr int kIntfs = PropertyModel::kIntfs + 2;
inline Norv::IntfId intfId(int i) {
  if (i < PropertyModel::kIntfs) return PropertyModel::intfId(i);
  return i == PropertyModel::kIntfs ? Norv::IntfId("Vlan3") : Norv::IntfId();
}

using Sets = std::map<std::string, std::set<int>>;

// What the driver needs of each flavour.
struct SingleFlavour {
  using Table = IntfVlanId::Table;
  using Root = IntfVlanId::ConfigSm;
  using Set = IntfVlanId::SviVlanSet;
  static constexpr bool kNeedsPvlan = false;
  static Zel::Ptr<Table> newTable() { return IntfVlanId::tableFactory("intfVlanId"); }
  static Zel::Ptr<Root> newRoot(Zel::Ptr<Zel::ActivityConfig> const& a, Zel::Ptr<Bridging::Config const> const& c,
                                Zel::Ptr<PrivateVlanLib::LibState const> const& p, Zel::Ptr<Table> const& t) {
    return IntfVlanId::configSmFactory(a, c, p, t);
  }
  template <class Fn>
  static void forEachSet(Table const& table, Fn fn) {
    for (auto it = table.internalVlanIdSetIteratorConst(); it; ++it) fn(it.key(), *it);
  }
  static std::map<int, std::string> holders(Root const& root) {
    std::map<int, std::string> out;
    for (auto it = root.table()->routedPortNameIteratorConst(); it; ++it) {
      out[static_cast<int>(it.key().value())] = it->value.name().str();
    }
    return out;
  }
};

struct SetFlavour {
  using Table = IntfVlanIdSet::Table;
  using Root = IntfVlanIdSet::ConfigSm;
  using Set = IntfVlanIdSet::SviVlanSet;
  static constexpr bool kNeedsPvlan = true;
  static Zel::Ptr<Table> newTable() { return IntfVlanIdSet::tableFactory("intfVlanIdSet"); }
  static Zel::Ptr<Root> newRoot(Zel::Ptr<Zel::ActivityConfig> const& a, Zel::Ptr<Bridging::Config const> const& c,
                                Zel::Ptr<PrivateVlanLib::LibState const> const& p, Zel::Ptr<Table> const& t) {
    return IntfVlanIdSet::configSmFactory(a, c, p, t);
  }
  template <class Fn>
  static void forEachSet(Table const& table, Fn fn) {
    for (auto it = table.intfIdVlanIdSetIteratorConst(); it; ++it) fn(it.key(), *it);
  }
  static std::map<int, std::string> holders(Root const& root) {
    std::map<int, std::string> out;
    for (auto it = root.routedPortNameIteratorConst(); it; ++it) {
      out[static_cast<int>(it.key().value())] = it->value.name().str();
    }
    return out;
  }
};

class Driver;

// Host code run from inside the library: every callback may act.
class Callbacks {
 public:
  virtual ~Callbacks() = default;
  virtual void callback() = 0;
  virtual void watchSet(Zel::Ptr<Zel::PtrInterface> const& set) = 0;
  // Whether the notifiee that just acted throws now (its delivery goes on),
  // and whether its exception handler throws in turn.
  virtual bool throwsNow() = 0;
};

// What a notifiee may do with its own link: keep the notifier it hears from.
class Watching {
 protected:
  void heard(Callbacks* host, Zel::Ptr<Zel::PtrInterface const> notifier) {
    if (keep_) kept_ = std::move(notifier);
    host->callback();
    if (host->throwsNow()) throw std::runtime_error("host callback failed");
  }
  static void handlerFails(Callbacks* host) {
    if (host->throwsNow()) throw std::runtime_error("host exception handler failed");
  }
  bool keep_ = false;
  Zel::Ptr<Zel::PtrInterface const> kept_;
};

template <class Set>
class SetWatcher : public Set::NotifieeConst, Watching {
 public:
  using Set::NotifieeConst::onVlanId;
  explicit SetWatcher(Callbacks* host) : host_(host) {}
  void onVlanId(Bridging::VlanId) override { heard(host_, this->notifier()); }
  void onNotificationException(Zel::AttributeId) override { handlerFails(host_); }

 private:
  Callbacks* host_;
};

class SingleTableWatcher : public IntfVlanId::Table::NotifieeConst, Watching {
 public:
  using IntfVlanId::Table::NotifieeConst::onInternalVlanId;
  using IntfVlanId::Table::NotifieeConst::onInternalVlanIdSet;
  SingleTableWatcher(Callbacks* host, bool sets, bool keep) : host_(host), sets_(sets) { keep_ = keep; }
  void onInternalVlanId(Norv::IntfId) override { heard(host_, notifier()); }
  void onInternalVlanIdSet(Norv::IntfId i) override {
    if (auto const table = notifier(); table && sets_) host_->watchSet(table->internalVlanIdSet(i));
    heard(host_, notifier());
  }
  void onNotificationException(Zel::AttributeId) override { handlerFails(host_); }

 private:
  Callbacks* host_;
  bool sets_;
};

class SetTableWatcher : public IntfVlanIdSet::Table::NotifieeConst, Watching {
 public:
  using IntfVlanIdSet::Table::NotifieeConst::onIntfIdVlanIdSet;
  SetTableWatcher(Callbacks* host, bool sets, bool keep) : host_(host), sets_(sets) { keep_ = keep; }
  void onIntfIdVlanIdSet(Norv::IntfId i) override {
    if (auto const table = notifier(); table && sets_) host_->watchSet(table->intfIdVlanIdSet(i));
    heard(host_, notifier());
  }
  void onNotificationException(Zel::AttributeId) override { handlerFails(host_); }

 private:
  Callbacks* host_;
  bool sets_;
};

// One root the host made, with what the checks need to know of it.
template <class F>
struct RootSlot {
  Zel::Ptr<typename F::Root> root;
  Zel::Ptr<typename F::Table> table;  // the host's own reference; may be dropped
  bool comparable = false;            // nothing but the inputs' own changes reached it
  bool prepared = false;              // doPrepareToDie() asked of it
};

class Driver final : public Callbacks {
 public:
  static constexpr std::size_t kMaxActions = 160;
  static constexpr int kMaxDepth = 3;
  static constexpr int kCallbackBudget = 6;  // per top-level action
  static constexpr std::size_t kMaxHeld = 24;
  static constexpr std::size_t kMaxWatchers = 8;

  Driver(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}
  ~Driver() override { teardown(); }
  Driver(Driver const&) = delete;
  Driver& operator=(Driver const&) = delete;

  // Runs every action; the first mismatch found, if any.
  std::optional<std::string> run() {
    std::uint8_t const head = next();
    allowConflicts_ = (head & 1) != 0;
    // Some runs have notifiees that throw now and then.
    throwEvery_ = (head >> 5) == 7 ? (head >> 2) % 8 + 2 : 0;
    // Most runs start with both roots up; the others build them later.
    if (head & 2) {
      makeRoot(single_, false, head);
      makeRoot(set_, false, head);
    }
    for (std::size_t n = 0; n < kMaxActions && more(); ++n) {
      budget_ = kCallbackBudget;
      ++stats_.actions;
      act(next(), false);
      budget_ = 0;
      // Writes of callbacks nested in this action's own may leave the
      // private-VLAN state behind the configuration: publish it again, as a
      // switch's private-VLAN component would.
      if (!contradicted_ && !pvlanFollowsConfig()) publishPvlan();
      if (auto why = check()) return "after action " + std::to_string(n) + ": " + *why;
    }
    teardown();
    return std::nullopt;
  }

  // What a run did, so that a test can tell the driver reaches deep.
  struct Stats {
    std::size_t actions = 0;
    std::size_t callbackActions = 0;
    std::size_t comparisons = 0;
    std::size_t refusals = 0;         // rewiring attempts refused
    std::size_t unsettledAudits = 0;  // audits that found a change on its way
  };
  Stats const& stats() const noexcept { return stats_; }

  void callback() override {
    if (letGoAtNextCallback_) std::exchange(letGoAtNextCallback_, nullptr)();
    if (quiet_ || depth_ >= kMaxDepth || budget_ <= 0 || !more()) return;
    ++stats_.callbackActions;
    --budget_;
    ++depth_;
    act(next(), true);
    --depth_;
  }
  bool throwsNow() override { return throwEvery_ && !quiet_ && ++thrown_ % throwEvery_ == 0; }
  void watchSet(Zel::Ptr<Zel::PtrInterface> const& set) override {
    if (quiet_ || !set || watchers_.size() >= kMaxWatchers) return;
    if (auto const s = Zel::ptr_cast<IntfVlanId::SviVlanSet>(set)) {
      watch(new SetWatcher<IntfVlanId::SviVlanSet>(this), s);
    } else if (auto const t = Zel::ptr_cast<IntfVlanIdSet::SviVlanSet>(set)) {
      watch(new SetWatcher<IntfVlanIdSet::SviVlanSet>(this), t);
    }
  }

 private:
  bool more() const noexcept { return at_ < size_; }
  std::uint8_t next() noexcept { return at_ < size_ ? data_[at_++] : 0; }
  Change change() {
    std::uint8_t const op = next();
    std::uint8_t const a = next();
    std::uint8_t const b = next();
    constexpr int kVlans = PropertyModel::kMaxVlan;
    return Change(static_cast<Op>(op % static_cast<int>(Op::count)), a % kIntfs, (a / kIntfs) % kVlans + 1,
                  b % (kVlans + 1), (b / (kVlans + 1)) % 3, ((b / (3 * (kVlans + 1))) & 1) != 0);
  }

  // One action; inside a callback, the library is in the middle of its work.
  void act(std::uint8_t op, bool inCallback) {
    std::uint8_t const arg = next();
    if (show_) std::fprintf(stderr, "%*s%s op %d arg %d\n", 2 * depth_, "", inCallback ? "cb" : "--", op % 30, arg);
    bool const bit = (arg & 1) != 0;
    bool const single = (arg & 2) != 0;
    switch (op % 30) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        applyChange(change(), inCallback);
        break;
      case 5:
        if (inCallback) {
          activity_->doRunPending();
        } else {
          // A burst: the activity coalesces, then delivers.
          activity_->deferIs(true);
          for (int k = 0; k <= arg % 4; ++k) applyChange(change(), false);
          activity_->deferIs(false);
          activity_->doRunPending();
        }
        break;
      case 6:
      case 7:
        single ? makeRoot(single_, bit, arg) : makeRoot(set_, bit, arg);
        break;
      case 8:
        single ? releaseRoot(single_, bit) : releaseRoot(set_, bit);
        break;
      case 9:
        single ? prepareRoot(single_) : prepareRoot(set_);
        break;
      case 10:
        single ? swapInputs(single_, arg, inCallback) : swapInputs(set_, arg, inCallback);
        break;
      case 11:
        replaceConfig(arg);
        break;
      case 12:
        // A table the host lets go; inside a callback it may be the one
        // delivering.
        if (single) {
          single_.table = nullptr;
        } else {
          set_.table = nullptr;
        }
        break;
      case 13:
      case 14:
        hold(arg);
        break;
      case 15:
        release(arg);
        break;
      case 16:
        watchTable(arg);
        break;
      case 17:
        if (watchers_.empty()) break;
        if (arg & 0x80) {
          // Switched off or on again; an idle watcher may outlive its notifier.
          auto const w = watchers_[arg % watchers_.size()];
          w->hasNotificationActiveIs(!w->hasNotificationActive());
        } else {
          auto const at = watchers_.begin() + static_cast<std::ptrdiff_t>(arg % watchers_.size());
          Zel::Ptr<Zel::PtrInterface::NotifieeConst> gone = std::move(*at);
          watchers_.erase(at);
        }
        break;
      case 18:
        if (!inCallback) traceWriter(arg);
        break;
      case 19:
        if (inCallback) {
          activity_->doRunPending();
        } else if (activity_->defer()) {
          // Deferral ends; the pending work runs now or at a later action.
          activity_->deferIs(false);
          if (arg & 1) activity_->doRunPending();
        } else {
          activity_->deferIs(true);
        }
        break;
      case 20:
        pokeDetached(arg);
        break;
      case 21:
        (arg & 0x80) ? takeWalk(arg) : lookups(arg);
        break;
      case 22:
        if (arg & 0x40) {
          single ? moveRoot(single_) : moveRoot(set_);
        } else {
          single ? switchRoot(single_) : switchRoot(set_);
        }
        break;
      case 23:
        // Rare: it ends the checks for the rest of the run.
        if ((arg & 0x30) == 0x30) rawPvlanWrite(arg);
        break;
      case 24:
        lookupsThroughTheSlot(arg);
        break;
      case 25:
        removeManyThroughTheOnlyReference(arg);
        break;
      case 26:
        single ? rewire(single_, arg) : rewire(set_, arg);
        break;
      case 27:
        single ? auditFromHere(single_) : auditFromHere(set_);
        break;
      case 28:
        // Not from a callback: the released root may still be finishing its
        // work there, and two roots never share a table.
        if (!inCallback) {
          single ? remakeOverPrepared(single_, preparedSingle_, arg) : remakeOverPrepared(set_, preparedSet_, arg);
        }
        break;
      case 29:
        single ? moveThroughTheSlot(single_) : moveThroughTheSlot(set_);
        break;
    }
  }

  // Inputs ----------------------------------------------------------------

  void applyChange(Change const& c, bool inCallback) {
    if (show_) {
      std::fprintf(stderr, "%*s  change op %d intf %s vlan %d other %d type %d flag %d\n", 2 * depth_, "",
                   static_cast<int>(c.op), intfId(c.intf).name().str().c_str(), c.vlan, c.other, c.type, c.flag);
    }
    if (inCallback) changedByCallback_ = true;
    if (c.op == Op::configReplace) {
      replaceConfig(1);
      return;
    }
    // The published inputs are the truth: a callback's writes may land in
    // the middle of this change's.
    Inputs next = liveInputs();
    next.apply(c);
    // Conflicting inputs leave the checks nothing to check, so most runs
    // keep clear of them.
    if (!allowConflicts_ && next.conflicting()) return;
    publish(c, next);
    publishPvlan();
  }

  // The host's configuration read back as model values.
  Inputs liveInputs() const {
    Inputs out;
    for (auto it = config_->switchIntfConfigIteratorConst(); it; ++it) {
      for (int i = 0; i < kIntfs; ++i) {
        if (intfId(i) != it->intfId()) continue;
        out.switchIntf[i] = Inputs::SwitchEntry{it->switchportMode() == Bridging::kRoutedPortMode,
                                                static_cast<int>(it->nativeVlan().value())};
      }
    }
    for (auto it = config_->vlanConfigIteratorConst(); it; ++it) {
      auto const primary = it->primaryVlan();
      out.vlan[static_cast<int>(it.key().value())] =
          Inputs::VlanEntry{static_cast<int>(it->vlanType()), primary ? static_cast<int>(primary.value().value()) : 0};
    }
    for (auto it = config_->sviMappingIteratorConst(); it; ++it) {
      auto& entry = out.svi[static_cast<int>(it.key().value())];
      entry.isDefault = it->defaultSviMapping();
      for (auto s = it->secondaryVlanIteratorConst(); s; ++s) entry.secondary[static_cast<int>(s.key().value())] = s->value;
    }
    return out;
  }

  // Whether every VLAN of a private-VLAN type names a primary other than
  // itself, as every change writes it. A callback's writes that land between
  // a change's own two may leave one that does not: an input the audits are
  // meant to fail on.
  bool vlansWellFormed() const {
    for (auto it = config_->vlanConfigIteratorConst(); it; ++it) {
      auto const primary = it->primaryVlan();
      if (it->vlanType() != Bridging::normal() && (!primary || primary.value() == it.key())) return false;
    }
    return true;
  }

  // Whether the private-VLAN state is what the configuration implies.
  bool pvlanFollowsConfig() const {
    auto const wanted = liveInputs().pvlan();
    std::map<int, std::map<int, std::uint32_t>> actual;
    for (auto it = pvlan_->primaryVlanIteratorConst(); it; ++it) {
      auto& secondaries = actual[static_cast<int>(it.key().value())];
      for (auto s = it->secondaryVlanIteratorConst(); s; ++s) secondaries[static_cast<int>(s.key().value())] = s->value;
    }
    for (auto it = actual.begin(); it != actual.end();) it = it->second.empty() ? actual.erase(it) : std::next(it);
    return actual == wanted;
  }

  void publish(Change const& c, Inputs const& next) {
    Zel::Ptr<Bridging::Config> const config = config_;  // a callback may replace it meanwhile
    PropertyModel::publishChange(*config, c, intfId(c.intf), next);
  }

  // The private-VLAN state follows the VLAN configuration, as a switch's
  // private-VLAN component publishes it.
  void publishPvlan() {
    Zel::Ptr<PrivateVlanLib::LibState> const pvlan = pvlan_;
    auto const wanted = liveInputs().pvlan();
    std::vector<std::pair<Zel::Ptr<PrivateVlanLib::PrimaryVlanState>, Bridging::VlanId>> gone;
    std::vector<Bridging::VlanId> emptyPrimaries;
    for (auto it = pvlan->primaryVlanIteratorConst(); it; ++it) {
      auto const w = wanted.find(static_cast<int>(it.key().value()));
      if (w == wanted.end()) emptyPrimaries.push_back(it.key());
      for (auto s = it->secondaryVlanIteratorConst(); s; ++s) {
        if (w == wanted.end() || !w->second.count(static_cast<int>(s.key().value()))) {
          gone.emplace_back(it.ptr(), s.key());
        }
      }
    }
    for (auto const& [primary, v] : gone) primary->secondaryVlanDel(v);
    for (auto const p : emptyPrimaries) pvlan->primaryVlanDel(p);
    for (auto const& [p, secondaries] : wanted) {
      auto primary = pvlan->primaryVlan(vid(p));
      if (!primary) primary = pvlan->primaryVlanIs(vid(p));
      for (auto const& [s, type] : secondaries) {
        if (primary->secondaryVlan(vid(s)) != type) primary->secondaryVlanIs(vid(s), type);
      }
    }
  }

  // A private-VLAN state that contradicts the configuration: legal, but the
  // audits are meant to fail on it, so the checks stop for this run.
  void rawPvlanWrite(std::uint8_t arg) {
    contradicted_ = true;
    int const p = arg % PropertyModel::kMaxVlan + 1;
    int const s = (arg / PropertyModel::kMaxVlan) % PropertyModel::kMaxVlan + 1;
    Zel::Ptr<PrivateVlanLib::LibState> const pvlan = pvlan_;
    if (arg & 0x80) {
      pvlan->primaryVlanDel(vid(p));
    } else {
      pvlan->primaryVlanIs(vid(p))->secondaryVlanIs(vid(s), (arg >> 6) & 1);
    }
  }

  // A new configuration object with the model's content; the host's old one
  // goes (the roots keep theirs until told).
  Zel::Ptr<Bridging::Config> filledConfig() const {
    auto fresh = Bridging::configFactory("bridging");
    Inputs const inputs = liveInputs();
    for (auto const& [i, e] : inputs.switchIntf) {
      auto entry = fresh->switchIntfConfigIs(intfId(i));
      entry->nativeVlanIs(vid(e.native));
      entry->switchportModeIs(Bridging::SwitchportMode(e.routed ? PropertyModel::kRoutedMode : 0));
    }
    for (auto const& [v, e] : inputs.vlan) {
      auto entry = fresh->vlanConfigIs(vid(v));
      entry->vlanTypeIs(Bridging::VlanType(e.type));
      entry->primaryVlanIs(e.primary ? Bridging::VlanIdOrNone(vid(e.primary)) : Bridging::VlanIdOrNone());
    }
    for (auto const& [v, e] : inputs.svi) {
      auto entry = fresh->sviMappingIs(vid(v));
      entry->defaultSviMappingIs(e.isDefault);
      for (auto const& [s, flag] : e.secondary) entry->secondaryVlanIs(vid(s), flag);
    }
    return fresh;
  }
  void replaceConfig(std::uint8_t arg) {
    config_ = filledConfig();
    if ((arg & 3) != 1 && single_.root) single_.root->configIs(config_);
    if ((arg & 3) != 2 && set_.root) set_.root->configIs(config_);
  }

  // Roots -----------------------------------------------------------------

  template <class F>
  void makeRoot(RootSlot<F>& slot, bool keepOld, std::uint8_t arg) {
    if (keepOld && slot.root && held_.size() < kMaxHeld) held_.push_back(slot.root);
    Zel::Ptr<PrivateVlanLib::LibState const> pvlan = pvlan_;
    if (!F::kNeedsPvlan && (arg & 4)) pvlan = nullptr;
    // A root always starts on a table of its own.
    auto table = F::newTable();
    slot.table = table;
    slot.prepared = false;
    // The old root stays in the slot while the new one's sweep calls out.
    slot.comparable = false;
    auto made = F::newRoot(activity_, config_, pvlan, table);
    // A callback of the sweep may have made, prepared or released a root
    // in this slot meanwhile: the slot is the new root's now.
    slot.table = table;
    slot.prepared = false;
    // The old root goes once the slot is the new one's: its last release
    // may run callbacks that prepare or replace the new root.
    auto old = std::exchange(slot.root, std::move(made));
    slot.comparable = true;
    old = nullptr;
  }
  template <class F>
  void releaseRoot(RootSlot<F>& slot, bool prepare) {
    Zel::Ptr<typename F::Root> root = std::move(slot.root);
    if (root && prepare) root->doPrepareToDie();
    // A prepared root's table is left for a root that comes next.
    if (root && (prepare || slot.prepared)) preparedTableOf<F>() = root->table();
    slot.prepared = false;
  }
  template <class F>
  void prepareRoot(RootSlot<F>& slot) {
    if (auto const root = slot.root) {
      slot.comparable = false;
      slot.prepared = true;
      root->doPrepareToDie();
    }
  }
  template <class F>
  Zel::Ptr<typename F::Table>& preparedTableOf() {
    if constexpr (std::is_same_v<F, SingleFlavour>) {
      return preparedSingle_;
    } else {
      return preparedSet_;
    }
  }
  // A new root over the table a prepared root left: what the first
  // assignment of a host's next root meets.
  template <class F>
  void remakeOverPrepared(RootSlot<F>& slot, Zel::Ptr<typename F::Table>& prepared, std::uint8_t arg) {
    // A table of conflicting inputs may keep what a prepared root could not
    // settle: the warm restart's to adopt, not generated here.
    if (!prepared || allowConflicts_ || contradicted_) return;
    if ((arg & 4) && slot.root && held_.size() < kMaxHeld) held_.push_back(slot.root);
    auto const table = std::exchange(prepared, nullptr);
    slot.table = table;
    slot.prepared = false;
    slot.comparable = false;
    auto made = F::newRoot(activity_, config_, pvlan_, table);
    slot.table = table;
    auto old = std::exchange(slot.root, std::move(made));
    slot.comparable = true;
    old = nullptr;
  }
  // The host tries to rewire a live root: each of these is refused, and
  // the root's books stay as its inputs make them.
  template <class F>
  void rewire(RootSlot<F>& slot, std::uint8_t arg) {
    auto const root = slot.root;
    if (!root || slot.prepared) return;
    int const i = (arg >> 3) % kIntfs;
    Bridging::VlanId const v = vid((arg >> 3) % PropertyModel::kMaxVlan + 1);
    try {
      switch (arg % 8) {
        case 0:
          if (auto const child = root->switchIntfConfigSm(intfId(i))) child->doPrepareToDie();
          break;
        case 1:
          if (auto const child = root->sviMappingStateSm(v)) {
            (arg & 0x80) ? child->vlanConfigIs(nullptr) : child->doPrepareToDie();
          }
          break;
        case 2:
          if (auto const child = root->sviMappingStateSm(v)) {
            child->sviMappingIs(Bridging::configFactory("other")->sviMappingIs(v));
          }
          break;
        case 3:
          (arg & 0x80) ? (void)root->switchIntfConfigSmDel(intfId(i)) : root->switchIntfConfigSmDelAll();
          break;
        case 4:
          (arg & 0x80) ? (void)root->sviMappingStateSmDel(v) : root->sviMappingStateSmDelAll();
          break;
        case 5: {
          auto const entry = Bridging::configFactory("other")->switchIntfConfigIs(intfId(i));
          entry->nativeVlanIs(v);
          entry->switchportModeIs(Bridging::SwitchportMode(PropertyModel::kRoutedMode));
          root->switchIntfConfigSmIs(entry);
          break;
        }
        case 6:
          (arg & 0x80) ? (void)root->desiredInternalVlanIdDel(intfId(i)) : root->desiredInternalVlanIdDelAll();
          break;
        case 7:
          (arg & 0x80) ? (void)root->desiredRoutedPortNameDel(v) : root->desiredRoutedPortNameDelAll();
          break;
      }
    } catch (Zel::ConstException const&) {
      ++stats_.refusals;
    } catch (Zel::NameInUseException const&) {
      ++stats_.refusals;  // a child of that interface exists, built on another entry
    }
  }
  // An audit of a root from wherever the host is, a callback of the other
  // root's work included: it passes, or reports the root not settled.
  // Only where the checks would audit it too.
  template <class F>
  void auditFromHere(RootSlot<F> const& slot) {
    auto const root = slot.root;
    // A busy root audits when its work returns, when the inputs may be in
    // a state the checks would not audit.
    if (!root || root->busy() || !slot.comparable || !root->hasNotificationActive() || root->config() != config_) {
      return;
    }
    if (root->pvlanLibState() && root->pvlanLibState() != pvlan_) return;
    if (contradicted_ || liveInputs().conflicting() || !pvlanFollowsConfig() || !vlansWellFormed()) return;
    try {
      root->doVerify();
    } catch (Zel::Exception const&) {
      ++stats_.unsettledAudits;
    }
  }
  // A move to no activity (and back) through the host's own reference,
  // with whatever waits: the waiting work's callbacks may let it go.
  template <class F>
  void moveThroughTheSlot(RootSlot<F>& slot) {
    if (!slot.root) return;
    slot.root->zelFwkActivityIs(slot.root->zelFwkActivity() ? nullptr : activity_);
  }
  template <class F>
  void swapInputs(RootSlot<F>& slot, std::uint8_t arg, bool inCallback) {
    auto const root = slot.root;
    if (!root) return;
    switch ((arg >> 2) % 4) {
      case 0:
        // Back to the host's configuration: a sweep brings the root up to date.
        root->configIs(config_);
        if (inCallback) changedByCallback_ = true;
        break;
      case 1:
        slot.comparable = false;
        root->configIs(nullptr);
        break;
      case 2:
        // Re-pointing the private-VLAN state runs no sweep.
        slot.comparable = false;
        root->pvlanLibStateIs(pvlan_);
        break;
      case 3:
        slot.comparable = false;
        if (F::kNeedsPvlan) {
          root->pvlanLibStateIs(PrivateVlanLib::libStateFactory("other"));
        } else {
          root->pvlanLibStateIs(nullptr);
        }
        break;
    }
  }
  // Off the host's activity, which may hold its work, and back: a root on
  // no activity reacts at once, and what waited for it runs as it leaves.
  template <class F>
  void moveRoot(RootSlot<F>& slot) {
    if (auto const root = slot.root) root->zelFwkActivityIs(root->zelFwkActivity() ? nullptr : activity_);
  }
  template <class F>
  void switchRoot(RootSlot<F>& slot) {
    if (auto const root = slot.root) {
      slot.comparable = false;
      root->hasNotificationActiveIs(!root->hasNotificationActive());
    }
  }

  // Holding and watching --------------------------------------------------

  // Lookups hold the table they ask: a callback may replace the host's slot,
  // and a table whose last reference goes inside its own delivery is the
  // framework's to survive (not generated until it does).
  void hold(std::uint8_t arg) {
    if (held_.size() >= kMaxHeld) return;
    int const i = (arg >> 3) % kIntfs;
    int const v = (arg >> 3) % PropertyModel::kMaxVlan + 1;
    Zel::Ptr<Zel::PtrInterface const> thing;
    switch (arg % 8) {
      case 0:
        if (single_.root) thing = single_.root->switchIntfConfigSm(intfId(i));
        break;
      case 1:
        if (set_.root) thing = set_.root->sviMappingStateSm(vid(v));
        break;
      case 2:
        if (single_.root) thing = single_.root->sviMappingStateSm(vid(v));
        break;
      case 3:
        if (set_.root) thing = set_.root->switchIntfConfigSm(intfId(i));
        break;
      case 4:
        if (auto const t = single_.table) thing = t->intfIdToVlanIdSet(intfId(i));
        break;
      case 5:
        if (auto const t = set_.table) thing = t->intfIdToVlanIdSet(PropertyModel::vlanIntf(v));
        break;
      case 6:
        thing = config_->switchIntfConfig(intfId(i));
        if (!thing) thing = config_->vlanConfig(vid(v));
        break;
      case 7:
        thing = pvlan_->primaryVlan(vid(v));
        if (!thing) thing = single_.table;
        break;
    }
    if (thing) held_.push_back(thing);
  }
  void release(std::uint8_t arg) {
    if (held_.empty()) return;
    auto const at = held_.begin() + static_cast<std::ptrdiff_t>(arg % held_.size());
    // Out of the list before it goes: its destruction may run callbacks.
    Zel::Ptr<Zel::PtrInterface const> gone = std::move(*at);
    held_.erase(at);
  }
  template <class W, class N>
  void watch(W* raw, Zel::Ptr<N> const& notifier) {
    Zel::Ptr<Zel::PtrInterface::NotifieeConst> const w = raw;
    w->notifierIs(notifier);
    w->isRegisteredNotifieeIs(true);
    watchers_.push_back(w);
  }
  void watchTable(std::uint8_t arg) {
    if (watchers_.size() >= kMaxWatchers) return;
    bool const sets = (arg & 4) != 0;
    bool const keep = (arg & 0x80) != 0;
    if (arg & 2) {
      if (auto const t = single_.table) watch(new SingleTableWatcher(this, sets, keep), t);
    } else {
      if (auto const t = set_.table) watch(new SetTableWatcher(this, sets, keep), t);
    }
    if (arg & 8) {
      if (auto const t = single_.table) watchSet(t->intfIdToVlanIdSet(intfId((arg >> 4) % kIntfs)));
    }
  }
  void traceWriter(std::uint8_t arg) {
    if (arg & 1) {
      traceEvery_ = arg / 2 % 16 + 1;
      // Now and then the writer fails after it acted: the work it
      // traces goes on as if it had not.
      traceThrows_ = (arg & 0x40) != 0;
      if (!tracing_) {
        Zel::traceWriterIs([this](Zel::TraceLine const& line) {
          if (show_) std::fprintf(stderr, "%*s    | %s %s\n", 2 * depth_, "", line.facility.str().c_str(), line.text.str().c_str());
          if (++traceLines_ % traceEvery_ == 0) callback();
          if (traceThrows_ && !quiet_ && traceLines_ % 7 == 0) throw std::runtime_error("trace writer failed");
        });
        traceLevels(true);
        tracing_ = true;
      }
    } else {
      stopTracing();
    }
  }
  void traceLevels(bool on) {
    for (char const* facility : {"IntfVlanId", "IntfVlanIdSet"}) {
      for (int level : {1, 7, 8, 9}) Zel::traceLevelIs(facility, level, on);
    }
  }
  void stopTracing() {
    if (!tracing_) return;
    traceLevels(false);
    Zel::traceWriterIs({});
    tracing_ = false;
  }

  // Children the host kept after their root let them go: they must do
  // nothing, whatever the host calls.
  void pokeDetached(std::uint8_t arg) {
    auto const held = held_;  // their trace lines may run callbacks that hold or release
    for (auto const& thing : held) {
      if (auto const c = Zel::ptr_cast<IntfVlanId::SwitchIntfConfigSm const>(thing); c && !c->configSm()) {
        auto const child = const_cast<IntfVlanId::SwitchIntfConfigSm*>(c.ptr());
        (arg & 1) ? child->doPrepareToDie() : child->handleSwitchportModeAndNativeVlan();
      } else if (auto const s = Zel::ptr_cast<IntfVlanIdSet::SviMappingStateSm const>(thing); s && !s->configSm()) {
        auto const child = const_cast<IntfVlanIdSet::SviMappingStateSm*>(s.ptr());
        (arg & 1) ? child->doPrepareToDie() : child->handleSecondaryVlanMapping();
      } else if (auto const t = Zel::ptr_cast<IntfVlanId::SviMappingStateSm const>(thing); t && !t->configSm()) {
        auto const child = const_cast<IntfVlanId::SviMappingStateSm*>(t.ptr());
        (arg & 1) ? child->doPrepareToDie() : child->handlePrimaryInterface();
      }
    }
  }

  // A walk the host takes over one of the library's collections and steps
  // on at later actions, whatever went meanwhile; stepping it past the end
  // may let the last reference to its owner go.
  template <class It>
  void keepWalk(It it) {
    if (!it || walks_.size() >= kMaxHeld) return;
    auto const held = std::make_shared<It>(std::move(it));
    walks_.push_back([held] {
      if (!*held) return;
      (void)held->key();
      ++*held;
    });
  }
  void takeWalk(std::uint8_t arg) {
    int const v = (arg >> 4) % PropertyModel::kMaxVlan + 1;
    switch ((arg >> 1) % 8) {
      case 0:
        if (auto const t = single_.table) keepWalk(t->internalVlanIdSetIteratorConst());
        break;
      case 1:
        if (auto const t = set_.table) keepWalk(t->intfIdVlanIdSetIteratorConst());
        break;
      case 2:
        if (auto const t = single_.table) keepWalk(t->intfIdToVlanIdSet(PropertyModel::vlanIntf(v))->vlanIdIteratorConst());
        break;
      case 3:
        if (auto const r = single_.root) keepWalk(r->switchIntfConfigSmIteratorConst());
        break;
      case 4:
        if (auto const r = set_.root) keepWalk(r->sviMappingStateSmIteratorConst());
        break;
      case 5:
        if (auto const r = set_.root) keepWalk(r->desiredRoutedPortNameIteratorConst());
        if (auto const r = single_.root) keepWalk(r->desiredRoutedPortName(vid(v)).memberIteratorConst());
        break;
      case 6:
        keepWalk(config_->switchIntfConfigIteratorConst());
        break;
      case 7:
        keepWalk(pvlan_->primaryVlanIteratorConst());
        if (auto const p = pvlan_->primaryVlan(vid(v))) keepWalk(p->secondaryVlanIteratorConst());
        break;
    }
  }
  void stepWalks() {
    auto const walks = walks_;  // a step may end in callbacks that take more
    for (auto const& step : walks) step();
  }

  // Lookups through the host's own reference, traced at their level: the
  // writer's callbacks may let that reference go (action 12).
  void lookupsThroughTheSlot(std::uint8_t arg) {
    Bridging::VlanId const v = vid(arg % PropertyModel::kMaxVlan + 1);
    if (single_.table) (void)single_.table->vlanIdToIntfId(v);
    if (single_.table) (void)single_.table->intfIdToVlanId(intfId(arg % kIntfs));
    if (single_.table) (void)single_.table->intfIdToVlanId(PropertyModel::vlanIntf(static_cast<int>(v.value())));
  }
  // Every multi-entry removal, called through the only reference, where a
  // notifiee lets it go at the first removal and its callbacks act. On a
  // table or set of its own: a root's table is never written behind its
  // back, and a root a walk still holds may outlive the host's slot.
  template <class W, class T, class Fn>
  void removeAllWatched(Zel::Ptr<T>& owner, Fn const& removeAll) {
    Zel::Ptr<Zel::PtrInterface::NotifieeConst> const w = makeWatcher<W>();
    w->notifierIs(owner);
    w->isRegisteredNotifieeIs(true);
    letGoAtNextCallback_ = [&owner] { owner = nullptr; };
    T& target = *owner;
    removeAll(target);
    letGoAtNextCallback_ = nullptr;
  }
  template <class W>
  W* makeWatcher() {
    if constexpr (std::is_constructible_v<W, Callbacks*, bool, bool>) {
      return new W(this, false, false);
    } else {
      return new W(this);
    }
  }
  void removeManyThroughTheOnlyReference(std::uint8_t arg) {
    switch (arg % 4) {
      case 0: {
        Zel::Ptr<SingleFlavour::Table> own = SingleFlavour::newTable();
        own->internalVlanIdIs(intfId(0), Bridging::VlanIdOrNone(vid(1)));
        own->internalVlanIdIs(intfId(1), Bridging::VlanIdOrNone(vid(2)));
        (void)own->intfIdToVlanIdSet(PropertyModel::vlanIntf(3));
        (void)own->intfIdToVlanIdSet(PropertyModel::vlanIntf(4));
        if (arg & 8) {
          removeAllWatched<SingleTableWatcher>(own, [](IntfVlanId::Table& t) { t.internalVlanIdDelAll(); });
        } else {
          removeAllWatched<SingleTableWatcher>(own, [](IntfVlanId::Table& t) { t.internalVlanIdSetDelAll(); });
        }
        break;
      }
      case 1: {
        Zel::Ptr<SetFlavour::Table> own = SetFlavour::newTable();
        (void)own->intfIdToVlanIdSet(PropertyModel::vlanIntf(3));
        (void)own->intfIdToVlanIdSet(PropertyModel::vlanIntf(4));
        removeAllWatched<SetTableWatcher>(own, [](IntfVlanIdSet::Table& t) { t.intfIdVlanIdSetDelAll(); });
        break;
      }
      case 2:
      case 3: {
        auto fill = [](auto& set) {
          for (int v = 1; v <= 3; ++v) set->vlanIdIs(vid(v), true);
        };
        if (arg & 1) {
          Zel::Ptr<IntfVlanId::SviVlanSet> set = new IntfVlanId::SviVlanSet(intfId(0));
          fill(set);
          removeAllWatched<SetWatcher<IntfVlanId::SviVlanSet>>(set, [](IntfVlanId::SviVlanSet& s) { s.vlanIdDelAll(); });
        } else {
          Zel::Ptr<IntfVlanIdSet::SviVlanSet> set = new IntfVlanIdSet::SviVlanSet(intfId(0));
          fill(set);
          removeAllWatched<SetWatcher<IntfVlanIdSet::SviVlanSet>>(set,
                                                                  [](IntfVlanIdSet::SviVlanSet& s) { s.vlanIdDelAll(); });
        }
        break;
      }
    }
  }

  // Reads, from anywhere: tables, roots, children.
  void lookups(std::uint8_t arg) {
    stepWalks();
    int const i = arg % kIntfs;
    Bridging::VlanId const v = vid(arg % PropertyModel::kMaxVlan + 1);
    if (auto const t = single_.table) {
      (void)t->vlanIdToIntfId(v);
      (void)t->intfIdToVlanIdSet(intfId(i));
    }
    if (auto const t = set_.table) (void)t->intfIdToVlanIdSet(PropertyModel::vlanIntf(static_cast<int>(v.value())));
    if (auto const r = single_.root) {
      (void)r->desiredRoutedPortName(v);
      if (auto const c = r->sviMappingStateSm(v)) (void)c->vlanIntf();
    }
    if (auto const r = set_.root) {
      (void)r->routedPortName(v);
      if (auto const c = r->switchIntfConfigSm(intfId(i))) (void)c->intfId();
    }
  }

  // Checks ----------------------------------------------------------------

  std::optional<std::string> check() {
    if (contradicted_ || liveInputs().conflicting() || !pvlanFollowsConfig() || !vlansWellFormed()) {
      return std::nullopt;
    }
    if (activity_->defer() || activity_->pending()) return std::nullopt;
    quiet_ = true;
    std::optional<std::string> why = compare(single_, "single");
    if (!why) why = compare(set_, "set");
    quiet_ = false;
    return why;
  }

  template <class F>
  static Sets view(typename F::Table const& table) {
    Sets out;
    F::forEachSet(table, [&](Norv::IntfId const& i, auto const& set) {
      std::set<int> vlans;
      for (auto it = set.vlanIdIteratorConst(); it; ++it) vlans.insert(static_cast<int>(it.key().value()));
      std::set<int> absent;
      if (Norv::VlanIntfId::isVlanIntfId(i)) absent.insert(static_cast<int>(Norv::VlanIntfId::vlanId(i)));
      if (vlans != absent) out[i.name().str()] = vlans;
    });
    return out;
  }
  template <class F>
  static bool contested(typename F::Root const& root) {
    for (auto it = root.desiredRoutedPortNameIteratorConst(); it; ++it) {
      if (it->value.members() > 1) return true;
    }
    return false;
  }
  static Sets vlanInterfacesOnly(Sets sets) {
    for (auto it = sets.begin(); it != sets.end();) {
      it = Norv::VlanIntfId::isVlanIntfId(Norv::IntfId(Zel::String8(it->first))) ? std::next(it) : sets.erase(it);
    }
    return sets;
  }
  static std::string text(Sets const& sets) {
    std::ostringstream os;
    for (auto const& [name, vlans] : sets) {
      os << " " << name << "{";
      for (int v : vlans) os << " " << v;
      os << " }";
    }
    return os.str();
  }

  // The live root against a fresh root over the same inputs: the table the
  // same changes give without callbacks.
  template <class F>
  std::optional<std::string> compare(RootSlot<F> const& slot, char const* flavour) {
    auto const root = slot.root;
    if (!root || !slot.comparable || !root->hasNotificationActive()) return std::nullopt;
    if (root->config() != config_) return std::nullopt;
    if (root->pvlanLibState() && root->pvlanLibState() != pvlan_) return std::nullopt;
    if (show_) {
      std::string const sets = text(view<F>(*root->table()));
      std::fprintf(stderr, "  check %s:%s\n", flavour, sets.c_str());
    }
    root->doVerify();
    ++stats_.comparisons;
    auto const table = F::newTable();
    auto const fresh = F::newRoot(activity_, root->config(), root->pvlanLibState(), table);
    std::ostringstream why;
    Sets const live = view<F>(*root->table());
    Sets const expected = view<F>(*table);
    if (contested<F>(*fresh)) {
      std::set<int> liveHeld, freshHeld;
      for (auto const& [v, port] : F::holders(*root)) liveHeld.insert(v);
      for (auto const& [v, port] : F::holders(*fresh)) freshHeld.insert(v);
      if (liveHeld != freshHeld) why << flavour << ": other VLANs held\n";
      if (vlanInterfacesOnly(live) != vlanInterfacesOnly(expected)) {
        why << flavour << ": VLAN interfaces" << text(vlanInterfacesOnly(live)) << ", expected"
            << text(vlanInterfacesOnly(expected)) << "\n";
      }
    } else {
      if (F::holders(*root) != F::holders(*fresh)) why << flavour << ": other holders\n";
      if (live != expected) why << flavour << ":" << text(live) << ", expected" << text(expected) << "\n";
    }
    fresh->doPrepareToDie();
    if (why.str().empty()) return std::nullopt;
    return why.str();
  }

  // Everything goes, callbacks quiet: watchers first, then what the host
  // held, then the roots (the last one torn down first), inputs last.
  void teardown() {
    quiet_ = true;
    stopTracing();
    std::exchange(watchers_, {}).clear();
    std::exchange(held_, {}).clear();
    if (set_.root) set_.root->doPrepareToDie();
    single_ = {};
    set_ = {};
    // Walks go on past their owners, then end.
    for (int k = 0; k < 64 && !walks_.empty(); ++k) stepWalks();
    walks_.clear();
    if (activity_->defer()) activity_->deferIs(false);
    activity_->doRunPending();
  }

  Stats stats_;
  std::uint8_t const* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  int depth_ = 0;
  int budget_ = 0;
  bool quiet_ = false;
  // HOSTACTIONS_SHOW=1: every action on stderr as it runs.
  bool show_ = std::getenv("HOSTACTIONS_SHOW") != nullptr;
  bool allowConflicts_ = false;
  unsigned throwEvery_ = 0;
  unsigned thrown_ = 0;
  bool changedByCallback_ = false;
  bool contradicted_ = false;
  bool tracing_ = false;
  bool traceThrows_ = false;
  unsigned traceEvery_ = 1;
  unsigned traceLines_ = 0;

  Zel::Ptr<Zel::ActivityConfig> activity_ = Zel::activityConfigFactory("host");
  Zel::Ptr<Bridging::Config> config_ = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan_ = PrivateVlanLib::libStateFactory("pvlan");
  RootSlot<SingleFlavour> single_;
  RootSlot<SetFlavour> set_;
  // Tables whose root was prepared to die, then released.
  Zel::Ptr<SingleFlavour::Table> preparedSingle_;
  Zel::Ptr<SetFlavour::Table> preparedSet_;
  std::vector<Zel::Ptr<Zel::PtrInterface const>> held_;
  std::vector<Zel::Ptr<Zel::PtrInterface::NotifieeConst>> watchers_;
  std::vector<std::function<void()>> walks_;
  // Host code that lets go of the only reference the host called through.
  std::function<void()> letGoAtNextCallback_;
};

}  // namespace HostActions
