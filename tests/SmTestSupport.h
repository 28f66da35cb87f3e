// tests/SmTestSupport.h - a small switch for the state-machine tests.
//
// Switch publishes the inputs through the platform writers (bridging
// configuration, private-VLAN state) and delivers bursts through a deferring
// activity. Rig<F> adds one flavour's table and root over a switch and reads
// the outcome into plain maps, so that tests compare values, not objects.
// TraceLog records the lines the state machines write.
//
//   Rig<SingleFlavour> rig;
//   rig.sw.routedPort("Ethernet1", 100);
//   rig.start();                                   // the initial sweep
//   rig.sw.burst([&] { rig.sw.routedPort("Ethernet2", 200); ... });
//   EXPECT_EQ(rig.holders(), (Holders{{100, "Ethernet1"}, {200, "Ethernet2"}}));
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"

namespace SmTest {

using Vlans = std::set<int>;
using Sets = std::map<std::string, Vlans>;                // interface -> its VLANs
using Holders = std::map<int, std::string>;              // VLAN -> the port holding it
using Grants = std::map<std::string, int>;               // port -> the VLAN it holds
using Wishes = std::map<int, std::set<std::string>>;     // VLAN -> the ports wanting it
using Desires = std::map<std::string, int>;              // port -> the VLAN it wants

inline Norv::IntfId intf(std::string const& name) { return Norv::IntfId(Zel::String8(name)); }
inline Bridging::VlanId vlan(int v) { return Bridging::VlanId(static_cast<std::uint64_t>(v)); }
inline std::string vlanIntfName(int v) { return "Vlan" + std::to_string(v); }

inline constexpr std::uint32_t kRouted = 5;
inline constexpr std::uint32_t kAccess = 0;
// Any type other than normal() makes a VLAN a private-VLAN secondary.
inline Bridging::VlanType const kIsolated = Bridging::VlanType(1);

// The inputs of one switch, and the activity its roots deliver on.
struct Switch {
  Zel::Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("switch");
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlan");

  Zel::Ptr<Bridging::SwitchIntfConfig> port(std::string const& name, std::uint32_t mode, int nativeVlan) {
    // The VLAN first, so that a new routed port never wants the default VLAN 1.
    auto p = config->switchIntfConfigIs(intf(name));
    p->nativeVlanIs(vlan(nativeVlan));
    p->switchportModeIs(Bridging::SwitchportMode(mode));
    return p;
  }
  Zel::Ptr<Bridging::SwitchIntfConfig> routedPort(std::string const& name, int nativeVlan) {
    return port(name, kRouted, nativeVlan);
  }
  Zel::Ptr<Bridging::SwitchIntfConfig> portOf(std::string const& name) {
    return config->switchIntfConfig(intf(name));
  }
  void portDel(std::string const& name) { config->switchIntfConfigDel(intf(name)); }

  // A primary VLAN of type normal with its secondaries, each configured as a
  // secondary of that primary: what a consistent switch publishes.
  Zel::Ptr<PrivateVlanLib::PrimaryVlanState> privateVlan(int primary, std::initializer_list<int> secondaries) {
    config->vlanConfigIs(vlan(primary));
    for (int s : secondaries) {
      auto vc = config->vlanConfigIs(vlan(s));
      vc->vlanTypeIs(kIsolated);
      vc->primaryVlanIs(Bridging::VlanIdOrNone(vlan(primary)));
    }
    auto state = pvlan->primaryVlanIs(vlan(primary));
    for (int s : secondaries) state->secondaryVlanIs(vlan(s), 1);
    return state;
  }
  Zel::Ptr<PrivateVlanLib::PrimaryVlanState> primaryOf(int primary) { return pvlan->primaryVlan(vlan(primary)); }

  // An explicit SVI mapping: routed through the primary's interface are the
  // marked secondaries only.
  Zel::Ptr<Bridging::SviMappingState> explicitMapping(int primary, std::initializer_list<int> marked) {
    auto m = config->sviMappingIs(vlan(primary));
    m->defaultSviMappingIs(false);
    for (int s : marked) m->secondaryVlanIs(vlan(s), true);
    return m;
  }

  // Runs `changes` while the activity defers, then delivers what it coalesced.
  template <class Fn>
  void burst(Fn&& changes) {
    activity->deferIs(true);
    std::forward<Fn>(changes)();
    activity->deferIs(false);
    activity->doRunPending();
  }
};

// Records every line the state machines write on the given levels of both
// facilities; leaves trace off and the default writer behind.
class TraceLog {
 public:
  explicit TraceLog(std::initializer_list<int> levels) : levels_(levels) {
    Zel::traceWriterIs([this](Zel::TraceLine const& line) { lines.push_back(line); });
    switchLevels(true);
  }
  ~TraceLog() {
    switchLevels(false);
    Zel::traceWriterIs({});
  }
  TraceLog(TraceLog const&) = delete;
  TraceLog& operator=(TraceLog const&) = delete;

  std::vector<std::string> texts(int level = -1) const {
    std::vector<std::string> out;
    for (auto const& l : lines) {
      if (level < 0 || l.level == level) out.push_back(l.text.str());
    }
    return out;
  }
  std::size_t count(std::string const& text) const {
    auto const all = texts();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
  }
  // Position of the first line equal to `text`, or -1.
  long indexOf(std::string const& text) const {
    auto const all = texts();
    auto it = std::find(all.begin(), all.end(), text);
    return it == all.end() ? -1 : static_cast<long>(it - all.begin());
  }
  // Positions of the lines starting with `prefix`.
  std::vector<long> positionsOf(std::string const& prefix) const {
    std::vector<long> out;
    auto const all = texts();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].rfind(prefix, 0) == 0) out.push_back(static_cast<long>(i));
    }
    return out;
  }
  void clear() { lines.clear(); }

  std::vector<Zel::TraceLine> lines;

 private:
  void switchLevels(bool on) {
    for (char const* facility : {"IntfVlanId", "IntfVlanIdSet"}) {
      for (int level : levels_) Zel::traceLevelIs(facility, level, on);
    }
  }
  std::vector<int> levels_;
};

// What the tests need to know of each flavour.
struct SingleFlavour {
  using Table = IntfVlanId::Table;
  using Root = IntfVlanId::ConfigSm;
  using Set = IntfVlanId::SviVlanSet;
  static constexpr char const* kFacility = "IntfVlanId";
  static constexpr char const* kNamespace = "IntfVlanId";
  static constexpr char const* kUnit = "IntfVlanIdSm";

  static Zel::Ptr<Table> newTable() { return IntfVlanId::tableFactory("intfVlanId"); }
  static Zel::Ptr<Root> factory(Zel::Ptr<Zel::ActivityConfig> const& activity,
                                Zel::Ptr<Bridging::Config const> const& config,
                                Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                                Zel::Ptr<Table> const& table) {
    return IntfVlanId::configSmFactory(activity, config, pvlanLibState, table);
  }
  static Zel::Ptr<Root> newRoot(Switch& sw, Zel::Ptr<Table> const& table, bool withPvlan = true) {
    return factory(sw.activity, sw.config, withPvlan ? sw.pvlan : nullptr, table);
  }
  // The table's record of each port's internal VLAN.
  static std::optional<Grants> internalVlanIds(Table const& table) {
    Grants out;
    for (auto it = table.internalVlanIdIteratorConst(); it; ++it) out[it.key().name().str()] = it->value.raw();
    return out;
  }
  static Zel::Ptr<Set> findSet(Table const& table, Norv::IntfId const& i) { return table.internalVlanIdSet(i); }
  static Zel::Ptr<Set> dropSet(Table const& table, Norv::IntfId const& i) { return table.internalVlanIdSetDel(i); }
  template <class Fn>
  static void forEachSet(Table const& table, Fn fn) {
    for (auto it = table.internalVlanIdSetIteratorConst(); it; ++it) fn(it.key(), *it);
  }
  static Holders holders(Root const& root) {
    Holders out;
    for (auto it = root.intfVlanIdTable()->routedPortNameIteratorConst(); it; ++it) {
      out[it.key().value()] = it->value.name().str();
    }
    return out;
  }
};

struct SetFlavour {
  using Table = IntfVlanIdSet::Table;
  using Root = IntfVlanIdSet::ConfigSm;
  using Set = IntfVlanIdSet::SviVlanSet;
  static constexpr char const* kFacility = "IntfVlanIdSet";
  static constexpr char const* kNamespace = "IntfVlanIdSet";
  static constexpr char const* kUnit = "IntfVlanIdSetSm";

  static Zel::Ptr<Table> newTable() { return IntfVlanIdSet::tableFactory("intfVlanIdSet"); }
  static Zel::Ptr<Root> factory(Zel::Ptr<Zel::ActivityConfig> const& activity,
                                Zel::Ptr<Bridging::Config const> const& config,
                                Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                                Zel::Ptr<Table> const& table) {
    return IntfVlanIdSet::configSmFactory(activity, config, pvlanLibState, table);
  }
  // The set flavour requires the private-VLAN state.
  static Zel::Ptr<Root> newRoot(Switch& sw, Zel::Ptr<Table> const& table, bool = true) {
    return factory(sw.activity, sw.config, sw.pvlan, table);
  }
  // This table keeps no internal-VLAN map.
  static std::optional<Grants> internalVlanIds(Table const&) { return std::nullopt; }
  static Zel::Ptr<Set> findSet(Table const& table, Norv::IntfId const& i) { return table.intfIdVlanIdSet(i); }
  static Zel::Ptr<Set> dropSet(Table const& table, Norv::IntfId const& i) { return table.intfIdVlanIdSetDel(i); }
  template <class Fn>
  static void forEachSet(Table const& table, Fn fn) {
    for (auto it = table.intfIdVlanIdSetIteratorConst(); it; ++it) fn(it.key(), *it);
  }
  static Holders holders(Root const& root) {
    Holders out;
    for (auto it = root.routedPortNameIteratorConst(); it; ++it) out[it.key().value()] = it->value.name().str();
    return out;
  }
};

struct FlavourNames {
  template <class F>
  static std::string GetName(int) {
    return std::is_same_v<F, SingleFlavour> ? "Single" : "Set";
  }
};

inline Grants inverse(Holders const& holders) {
  Grants out;
  for (auto const& [v, port] : holders) out[port] = v;
  return out;
}

template <class Set>
Vlans vlansIn(Set const& set) {
  Vlans out;
  for (auto it = set.vlanIdIteratorConst(); it; ++it) out.insert(it.key().value());
  return out;
}

// The VLANs a reader gets for an interface when nothing is stored: a VLAN
// interface's own VLAN, else nothing.
inline Vlans defaultVlansOf(Norv::IntfId const& i) {
  if (Norv::VlanIntfId::isVlanIntfId(i)) return Vlans{static_cast<int>(Norv::VlanIntfId::vlanId(i))};
  return Vlans{};
}

// One flavour's table and root over a switch.
template <class F>
struct Rig {
  Rig() : sw(own_) {}
  // Over a switch that other roots watch too.
  explicit Rig(Switch& shared) : sw(shared) {}
  Rig(Rig const&) = delete;
  Rig& operator=(Rig const&) = delete;

 private:
  Switch own_;

 public:
  Switch& sw;
  Zel::Ptr<typename F::Table> table = F::newTable();
  Zel::Ptr<typename F::Root> root;

  void start(bool withPvlan = true) { root = F::newRoot(sw, table, withPvlan); }

  Holders holders() const { return F::holders(*root); }
  // What the port sets show: each port with a non-empty set and its one VLAN.
  Grants grantsInSets() const {
    Grants out;
    F::forEachSet(*table, [&](Norv::IntfId const& i, auto const& set) {
      if (!Norv::VlanIntfId::isVlanIntfId(i) && set.vlanIds() == 1) {
        out[i.name().str()] = set.vlanIdIteratorConst().key().value();
      }
    });
    return out;
  }
  Wishes wishes() const {
    Wishes out;
    for (auto it = root->desiredRoutedPortNameIteratorConst(); it; ++it) {
      auto& ports = out[it.key().value()];
      for (auto m = it->value.memberIteratorConst(); m; ++m) ports.insert(m.key().name().str());
    }
    return out;
  }
  Desires desires() const {
    Desires out;
    for (auto it = root->desiredInternalVlanIdIteratorConst(); it; ++it) {
      out[it.key().name().str()] = it->value.raw();
    }
    return out;
  }
  bool hasSet(std::string const& name) const { return static_cast<bool>(F::findSet(*table, intf(name))); }
  // The stored set's VLANs; nothing when absent.
  Vlans setOf(std::string const& name) const {
    auto const set = F::findSet(*table, intf(name));
    return set ? vlansIn(*set) : Vlans{};
  }
  // What a reader of the table gets: the stored set, else the default.
  Vlans vlansOf(std::string const& name) const {
    auto const set = F::findSet(*table, intf(name));
    return set ? vlansIn(*set) : defaultVlansOf(intf(name));
  }
  Sets allSets() const {
    Sets out;
    F::forEachSet(*table, [&](Norv::IntfId const& i, auto const& set) { out[i.name().str()] = vlansIn(set); });
    return out;
  }
  // The table as its readers see it: only the sets that differ from what an
  // absent set reads as. Sets are made on demand and never removed, so two
  // roads to one state may leave different default sets behind.
  Sets view() const {
    Sets out;
    F::forEachSet(*table, [&](Norv::IntfId const& i, auto const& set) {
      Vlans v = vlansIn(set);
      if (v != defaultVlansOf(i)) out[i.name().str()] = std::move(v);
    });
    return out;
  }
  // The held VLANs, without who holds them.
  Vlans heldVlans() const {
    Vlans out;
    for (auto const& [v, port] : holders()) out.insert(v);
    return out;
  }
  // The sets of the VLAN interfaces only, as readers see them.
  Sets vlanInterfaceView() const {
    Sets out;
    for (auto const& [name, v] : view()) {
      if (Norv::VlanIntfId::isVlanIntfId(intf(name))) out[name] = v;
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// Host code inside the library's work. A Hook watches a table and every VLAN
// set in it (sets made later too) and runs the host's reaction once, at the
// first notification that its condition accepts.
//
//   Hook<F> hook;
//   hook.watch(rig.table);
//   hook.arm([](Event const& e) { return e.kind == Event::vlanAdded && e.vlan == 20; },
//            [&] { rig.root = nullptr; });
struct Event {
  enum Kind { newSet, vlanAdded, vlanRemoved, grant } kind;
  std::string intf;
  int vlan = 0;
};

template <class F>
class Hook {
 public:
  using Table = typename F::Table;
  using Set = typename F::Set;

  Hook() = default;
  Hook(Hook const&) = delete;
  Hook& operator=(Hook const&) = delete;

  void watch(Zel::Ptr<Table> const& table) {
    tableWatcher_ = new TableWatcher(this);
    tableWatcher_->notifierIs(table);
    tableWatcher_->isRegisteredNotifieeIs(true);
    F::forEachSet(*table, [&](Norv::IntfId const&, Set const& set) { watchSet(&set); });
  }
  void arm(std::function<bool(Event const&)> when, std::function<void()> then) {
    when_ = std::move(when);
    then_ = std::move(then);
    fired_ = false;
  }
  bool fired() const noexcept { return fired_; }

 private:
  class SetWatcher : public Set::NotifieeConst {
   public:
    using Set::NotifieeConst::onVlanId;
    explicit SetWatcher(Hook* hook) : hook_(hook) {}
    void onVlanId(Bridging::VlanId v) override {
      auto const set = this->notifier();
      if (!set) return;
      hook_->event(Event{set->vlanId(v) ? Event::vlanAdded : Event::vlanRemoved, set->vlanIntf().name().str(),
                         static_cast<int>(v.value())});
    }

   private:
    Hook* hook_;
  };
  class SingleWatcher : public IntfVlanId::Table::NotifieeConst {
   public:
    using IntfVlanId::Table::NotifieeConst::onInternalVlanId;
    using IntfVlanId::Table::NotifieeConst::onInternalVlanIdSet;
    explicit SingleWatcher(Hook* hook) : hook_(hook) {}
    void onInternalVlanId(Norv::IntfId i) override { hook_->event(Event{Event::grant, i.name().str(), 0}); }
    void onInternalVlanIdSet(Norv::IntfId i) override {
      if (auto const table = notifier()) hook_->created(*table, i);
    }

   private:
    Hook* hook_;
  };
  class SetFlavourWatcher : public IntfVlanIdSet::Table::NotifieeConst {
   public:
    using IntfVlanIdSet::Table::NotifieeConst::onIntfIdVlanIdSet;
    explicit SetFlavourWatcher(Hook* hook) : hook_(hook) {}
    void onIntfIdVlanIdSet(Norv::IntfId i) override {
      if (auto const table = notifier()) hook_->created(*table, i);
    }

   private:
    Hook* hook_;
  };
  using TableWatcher = std::conditional_t<std::is_same_v<Table, IntfVlanId::Table>, SingleWatcher, SetFlavourWatcher>;

  void created(Table const& table, Norv::IntfId const& i) {
    if (auto const set = F::findSet(table, i)) watchSet(set.ptr());
    event(Event{Event::newSet, i.name().str(), 0});
  }
  void watchSet(Set const* set) {
    Zel::Ptr<SetWatcher> w = new SetWatcher(this);
    w->notifierIs(Zel::Ptr<Set const>(set));
    w->isRegisteredNotifieeIs(true);
    setWatchers_.push_back(w);
  }
  void event(Event const& e) {
    if (fired_ || !when_ || !when_(e)) return;
    fired_ = true;
    then_();
  }

  Zel::Ptr<TableWatcher> tableWatcher_;
  std::vector<Zel::Ptr<SetWatcher>> setWatchers_;
  std::function<bool(Event const&)> when_;
  std::function<void()> then_;
  bool fired_ = false;
};

inline std::function<bool(Event const&)> added(std::string intf, int v) {
  return [intf, v](Event const& e) { return e.kind == Event::vlanAdded && e.intf == intf && e.vlan == v; };
}
inline std::function<bool(Event const&)> removed(std::string intf, int v) {
  return [intf, v](Event const& e) { return e.kind == Event::vlanRemoved && e.intf == intf && e.vlan == v; };
}
inline std::function<bool(Event const&)> newSetOf(std::string intf) {
  return [intf](Event const& e) { return e.kind == Event::newSet && e.intf == intf; };
}

// ---------------------------------------------------------------------------
// Scripted change sequences. Each row sets a switch up (before its roots are
// built) and then changes it; the change is what a deferring activity
// coalesces. No routed port wants a VLAN of a private VLAN, where the
// flavours differ by design.

struct Script {
  char const* name;
  void (*setup)(Switch&);
  void (*change)(Switch&);
  // Several ports wait for one VLAN: which of them holds it may depend on
  // the order of delivery.
  bool contested;
};

inline std::vector<Script> const& scripts() {
  static std::vector<Script> const rows = {
      {"TwoNewRoutedPorts",
       [](Switch& sw) { sw.routedPort("Ethernet1", 100); },
       [](Switch& sw) {
         sw.routedPort("Ethernet2", 200);
         sw.routedPort("Ethernet3", 300);
       },
       false},
      {"HolderDeletedWhileOthersWait",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Ethernet2", 100);
       },
       [](Switch& sw) {
         sw.portDel("Ethernet1");
         sw.routedPort("Ethernet3", 100);
       },
       true},
      {"PortDeletedAndMadeAnewWithAnotherVlan",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Ethernet2", 200);
       },
       [](Switch& sw) {
         sw.portDel("Ethernet1");
         sw.routedPort("Ethernet1", 300);
       },
       false},
      {"PortDeletedAndMadeAnewUnchanged",
       [](Switch& sw) { sw.routedPort("Ethernet1", 100); },
       [](Switch& sw) {
         sw.portDel("Ethernet1");
         sw.routedPort("Ethernet1", 100);
       },
       false},
      {"ModesAndNativeVlansChange",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.port("Ethernet2", kAccess, 200);
       },
       [](Switch& sw) {
         sw.portOf("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kAccess));
         sw.portOf("Ethernet2")->switchportModeIs(Bridging::SwitchportMode(kRouted));
         sw.portOf("Ethernet2")->nativeVlanIs(vlan(250));
         sw.routedPort("Ethernet4", 100);
         sw.routedPort("Internal1", 400);
       },
       false},
      {"PrimaryVlanConfigReplacedByASecondaryOne",
       [](Switch& sw) { sw.privateVlan(10, {20, 30}); },
       [](Switch& sw) {
         sw.config->vlanConfigDel(vlan(10));
         auto vc = sw.config->vlanConfigIs(vlan(10));
         vc->vlanTypeIs(kIsolated);
         vc->primaryVlanIs(Bridging::VlanIdOrNone(vlan(99)));
       },
       false},
      {"PrimaryVlanConfigRemovedAndOthersAdded",
       [](Switch& sw) {
         sw.privateVlan(10, {20, 30});
         sw.privateVlan(40, {41});
       },
       [](Switch& sw) {
         sw.config->vlanConfigDel(vlan(40));
         sw.config->vlanConfigIs(vlan(50));
       },
       false},
      {"SviMappingsAppear",
       [](Switch& sw) {
         sw.privateVlan(10, {20, 30});
         sw.privateVlan(40, {41, 42});
       },
       [](Switch& sw) {
         sw.explicitMapping(10, {20});
         sw.explicitMapping(40, {42});
         sw.explicitMapping(11, {});
       },
       false},
      {"SviMappingsDisappear",
       [](Switch& sw) {
         sw.privateVlan(10, {20, 30});
         sw.explicitMapping(10, {20});
         sw.explicitMapping(11, {12});
       },
       [](Switch& sw) {
         sw.config->sviMappingDel(vlan(10));
         sw.config->sviMappingDel(vlan(11));
       },
       false},
      {"SviMappingReplacedUnderTheSameVlan",
       [](Switch& sw) {
         sw.privateVlan(10, {20, 30});
         sw.explicitMapping(10, {20});
       },
       [](Switch& sw) {
         sw.config->sviMappingDel(vlan(10));
         sw.explicitMapping(10, {30});
       },
       false},
      {"PrimaryVlansComeAndGo",
       [](Switch& sw) {
         sw.privateVlan(10, {20, 30});
         sw.privateVlan(40, {41});
       },
       [](Switch& sw) {
         sw.pvlan->primaryVlanDel(vlan(10));
         sw.privateVlan(50, {51, 52});
       },
       false},
      {"PrimaryVlanMadeAnewWithOtherSecondaries",
       [](Switch& sw) { sw.privateVlan(10, {20, 30}); },
       [](Switch& sw) {
         sw.pvlan->primaryVlanDel(vlan(10));
         sw.privateVlan(10, {30, 35});
       },
       false},
      {"PrimaryGoneWhileItsSviMappingStays",
       [](Switch& sw) {
         sw.privateVlan(10, {20, 30});
         sw.explicitMapping(10, {20});
       },
       [](Switch& sw) {
         sw.pvlan->primaryVlanDel(vlan(10));
         sw.privateVlan(60, {61});
       },
       false},
      // Enough entries that the collections grow while sweeps walk them.
      {"ManyPortsComeAndGo",
       [](Switch& sw) {
         for (int i = 1; i <= 40; ++i) sw.routedPort("Ethernet" + std::to_string(i), 1000 + i);
         for (int p = 0; p < 8; ++p) sw.privateVlan(10 + 10 * p, {11 + 10 * p, 12 + 10 * p});
       },
       [](Switch& sw) {
         for (int i = 1; i <= 40; i += 2) sw.portDel("Ethernet" + std::to_string(i));
         for (int i = 41; i <= 90; ++i) sw.routedPort("Ethernet" + std::to_string(i), 1000 + i);
         for (int i = 2; i <= 40; i += 4) sw.portOf("Ethernet" + std::to_string(i))->nativeVlanIs(vlan(2000 + i));
         for (int p = 0; p < 8; p += 2) sw.pvlan->primaryVlanDel(vlan(10 + 10 * p));
         for (int p = 8; p < 20; ++p) sw.privateVlan(10 + 10 * p, {11 + 10 * p});
       },
       false},
      {"EverythingAtOnce",
       [](Switch& sw) {
         sw.routedPort("Ethernet1", 100);
         sw.routedPort("Ethernet2", 100);
         sw.routedPort("Port-Channel1", 200);
         sw.privateVlan(10, {20, 30});
         sw.privateVlan(40, {41});
         sw.explicitMapping(40, {});
       },
       [](Switch& sw) {
         sw.portDel("Ethernet1");
         sw.routedPort("Ethernet3", 100);
         sw.portOf("Port-Channel1")->nativeVlanIs(vlan(300));
         sw.explicitMapping(10, {30});
         sw.config->sviMappingDel(vlan(40));
         sw.pvlan->primaryVlanDel(vlan(40));
         sw.privateVlan(70, {71});
         sw.primaryOf(10)->secondaryVlanDel(vlan(20));
         sw.config->vlanConfigDel(vlan(10));
       },
       true},
  };
  return rows;
}

inline void PrintTo(Script const& script, std::ostream* os) { *os << script.name; }

struct ScriptName {
  std::string operator()(::testing::TestParamInfo<Script> const& info) const { return info.param.name; }
};

// Runs `script` on two fresh rigs of flavour F, one delivering its change
// key by key and one coalescing it, and expects the same outcome.
template <class F>
void expectCoalescedLikeOneByOne(Script const& script) {
  Rig<F> oneByOne;
  Rig<F> coalesced;
  script.setup(oneByOne.sw);
  script.setup(coalesced.sw);
  oneByOne.start();
  coalesced.start();
  script.change(oneByOne.sw);
  coalesced.sw.burst([&] { script.change(coalesced.sw); });

  EXPECT_EQ(coalesced.wishes(), oneByOne.wishes());
  if (script.contested) {
    EXPECT_EQ(coalesced.heldVlans(), oneByOne.heldVlans());
    EXPECT_EQ(coalesced.vlanInterfaceView(), oneByOne.vlanInterfaceView());
  } else {
    EXPECT_EQ(coalesced.holders(), oneByOne.holders());
    EXPECT_EQ(coalesced.view(), oneByOne.view());
  }
  EXPECT_EQ(coalesced.root->switchIntfConfigSms(), oneByOne.root->switchIntfConfigSms());
  EXPECT_EQ(coalesced.root->sviMappingStateSms(), oneByOne.root->sviMappingStateSms());
  oneByOne.root->doVerify();
  coalesced.root->doVerify();
}

}  // namespace SmTest
