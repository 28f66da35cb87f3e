// bench/Harness.h - a running library root beside its floor, watched the
// same way, and the check that they keep the same table.
//
// A Running<F> publishes the scenario, creates the flavour's table with a
// watcher on it and on every VLAN set (one virtual call per notification,
// as the floor's observer gets one per table change), starts the root, and
// builds the floor of the same flavour over the same sweep order. Its
// check() drives both over the same stream of changes and compares the
// whole table and the number of notifications.
//
//   Running<SingleFlavour> r(scenario(1000, Layout::realistic));
//   std::string why = r.check(2000);   // empty when they agree
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Floor.h"
#include "bench/Scenario.h"
#include "set/IntfVlanIdSet.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanId.h"
#include "single/IntfVlanIdSm.h"

namespace Bench {

// Notifications seen, by kind.
struct Counts {
  std::uint64_t setMade = 0;
  std::uint64_t vlanInSet = 0;
  std::uint64_t internalVlan = 0;
  friend bool operator==(Counts const&, Counts const&) = default;
};
std::string describe(Counts const& c);

class CountingObserver final : public FloorObserver {
 public:
  void onTableChange(TableChange change, std::uint32_t, std::uint16_t) override;
  Counts counts;
};

// Watches one VLAN set for its owner's counts.
template <class Set>
class SetWatch final : public Set::NotifieeConst {
 public:
  using Set::NotifieeConst::onVlanId;
  explicit SetWatch(Counts* counts) : counts_(counts) {}
  void onVlanId(Bridging::VlanId) override { ++counts_->vlanInSet; }

 private:
  Counts* counts_;  // the table watcher's, which holds this watcher
};

// The sets' watchers, kept by the table's watcher.
template <class Set>
class SetWatches {
 public:
  void watch(Set* set, Counts* counts) {
    Zel::Ptr<SetWatch<Set>> w = new SetWatch<Set>(counts);
    w->notifierIs(Zel::Ptr<Set>(set));
    w->hasNotificationActiveIs(true);
    watches_.push_back(w);
  }

 private:
  std::vector<Zel::Ptr<SetWatch<Set>>> watches_;
};

struct SingleFlavour {
  static constexpr char kName[] = "single";
  static constexpr char kFloorName[] = "floor_single";
  static constexpr bool kSingle = true;
  using Table = IntfVlanId::Table;
  using Root = IntfVlanId::ConfigSm;
  using Set = IntfVlanId::SviVlanSet;
  static Zel::Ptr<Table> table() { return IntfVlanId::tableFactory("intfVlanId"); }
  static Zel::Ptr<Root> root(Zel::Ptr<Zel::ActivityConfig> const& a, Inputs const& in, Zel::Ptr<Table> const& t) {
    return IntfVlanId::configSmFactory(a, in.config, in.pvlan, t);
  }
  static auto sets(Table const& t) { return t.internalVlanIdSetIteratorConst(); }

  class Watch final : public Table::NotifieeConst {
   public:
    using Table::NotifieeConst::onInternalVlanId;
    using Table::NotifieeConst::onInternalVlanIdSet;
    void watch(Zel::Ptr<Table> const& table) {
      notifierIs(table);
      hasNotificationActiveIs(true);
      for (auto it = table->internalVlanIdSetIteratorConst(); it; ++it) sets_.watch(it.ptr(), &counts);
    }
    void onInternalVlanId(Norv::IntfId) override { ++counts.internalVlan; }
    void onInternalVlanIdSet(Norv::IntfId i) override {
      ++counts.setMade;
      if (auto set = notifier()->internalVlanIdSet(i)) sets_.watch(set.ptr(), &counts);
    }
    Counts counts;

   private:
    SetWatches<Set> sets_;
  };
};

struct SetFlavour {
  static constexpr char kName[] = "set";
  static constexpr char kFloorName[] = "floor_set";
  static constexpr bool kSingle = false;
  using Table = IntfVlanIdSet::Table;
  using Root = IntfVlanIdSet::ConfigSm;
  using Set = IntfVlanIdSet::SviVlanSet;
  static Zel::Ptr<Table> table() { return IntfVlanIdSet::tableFactory("intfVlanIdSet"); }
  static Zel::Ptr<Root> root(Zel::Ptr<Zel::ActivityConfig> const& a, Inputs const& in, Zel::Ptr<Table> const& t) {
    return IntfVlanIdSet::configSmFactory(a, in.config, in.pvlan, t);
  }
  static auto sets(Table const& t) { return t.intfIdVlanIdSetIteratorConst(); }

  class Watch final : public Table::NotifieeConst {
   public:
    using Table::NotifieeConst::onIntfIdVlanIdSet;
    void watch(Zel::Ptr<Table> const& table) {
      notifierIs(table);
      hasNotificationActiveIs(true);
      for (auto it = table->intfIdVlanIdSetIteratorConst(); it; ++it) sets_.watch(it.ptr(), &counts);
    }
    void onIntfIdVlanIdSet(Norv::IntfId i) override {
      ++counts.setMade;
      if (auto set = notifier()->intfIdVlanIdSet(i)) sets_.watch(set.ptr(), &counts);
    }
    Counts counts;

   private:
    SetWatches<Set> sets_;
  };
};

// What a change is as an input write.
void publishChange(Inputs& in, Scenario const& s, NativeMove m);
void publishChange(Inputs& in, Scenario const& s, ModeChange m);
void publishChange(Inputs& in, Scenario const& s, ListToggle t);

// Heap and resident bytes now.
struct Memory {
  double rss;
  double heap;
};
Memory memoryNow();

// The interface name of a floor's interface index.
std::string floorIntfName(Scenario const& s, std::uint32_t routedCount, std::uint32_t intf);

enum ChangeKind { kNative, kMode, kList, kHotNative, kHotMode, kKinds };

template <class F>
struct Running {
  explicit Running(Scenario const& sc)
      : s(sc),
        inputs(publish(sc)),
        activity(Zel::activityConfigFactory("bench")),
        table(F::table()),
        watch(new typename F::Watch),
        root((watch->watch(table), F::root(activity, inputs, table))),
        floorBefore(memoryNow()),
        floor(sc, sweepOrder(sc, inputs), seen),
        floorAfter(memoryNow()) {}
  ~Running() { root->doPrepareToDie(); }

  // Drives the library and the floor over `changes` changes of each kind,
  // interleaved, and compares after start-up and at the end. Returns what
  // differs, empty when nothing does.
  std::string check(std::uint64_t changes);

  Scenario const& s;
  Inputs inputs;
  Zel::Ptr<Zel::ActivityConfig> activity;
  Zel::Ptr<typename F::Table> table;
  Zel::Ptr<typename F::Watch> watch;
  Zel::Ptr<typename F::Root> root;
  Memory floorBefore;
  CountingObserver seen;
  Floor<F::kSingle> floor;
  Memory floorAfter;
  std::uint64_t next[kKinds] = {};
  std::uint64_t floorNext[kKinds] = {};
  std::size_t nextRecreated = 0;

 private:
  std::string compare() const;
};

template <class F>
std::string Running<F>::compare() const {
  std::string why;
  std::size_t differences = 0;
  auto differ = [&why, &differences](std::string const& what) {
    if (++differences <= 8) why += "  " + what + "\n";
  };
  if (!(watch->counts == seen.counts)) {
    differ("notifications: library " + describe(watch->counts) + ", floor " + describe(seen.counts));
  }
  auto const routed = static_cast<std::uint32_t>(s.routed.size());
  std::unordered_map<std::string, std::uint32_t> indexOf;
  for (std::uint32_t r = 0; r < routed; ++r) indexOf.emplace(s.intfs[s.routed[r]].name().str(), floor.portIndex(r));
  std::size_t librarySets = 0;
  for (auto it = F::sets(*table); it; ++it) {
    ++librarySets;
    Norv::IntfId const& id = it.key();
    std::uint32_t intf = Floor<F::kSingle>::kNone;
    if (Norv::VlanIntfId::isVlanIntfId(id) && id.vlanNumber() >= 1 && id.vlanNumber() <= 4094) {
      intf = floor.vlanIntfIndex(static_cast<std::uint16_t>(id.vlanNumber()));
    } else if (auto const at = indexOf.find(id.name().str()); at != indexOf.end()) {
      intf = at->second;
    }
    std::string const name = id.name().str();
    if (intf == Floor<F::kSingle>::kNone || !floor.hasSet(intf)) {
      differ("set of " + name + ": the floor has none");
      continue;
    }
    std::vector<std::uint16_t> members;
    for (auto v = it->vlanIdIteratorConst(); v; ++v) {
      if (v->value) members.push_back(v.key().value());
    }
    std::sort(members.begin(), members.end());
    if (members != floor.set(intf).sorted()) differ("set of " + name + " differs");
  }
  std::size_t floorSets = 0;
  for (std::uint32_t i = 0; i < floor.interfaces(); ++i) floorSets += floor.hasSet(i) ? 1 : 0;
  if (floorSets != librarySets) {
    differ("sets: library " + std::to_string(librarySets) + ", floor " + std::to_string(floorSets));
  }
  if constexpr (F::kSingle) {
    for (std::uint16_t v = 1; v <= 4094; ++v) {
      std::uint32_t const h = floor.holder(v);
      std::string const expected = h == Floor<true>::kNone ? "" : floorIntfName(s, routed, h);
      std::string const got = table->routedPortName(Bridging::VlanId(v)).name().str();
      if (got != expected) differ("routedPortName(" + std::to_string(v) + "): library '" + got + "', floor '" + expected + "'");
    }
    for (std::uint32_t r = 0; r < routed; ++r) {
      auto const got = table->internalVlanId(s.intfs[s.routed[r]]).raw();
      if (got != floor.internalVlan(r)) differ("internalVlanId(" + s.intfs[s.routed[r]].name().str() + ") differs");
    }
    if (table->internalVlanIds() != floor.grants()) differ("internalVlanIds differ");
  }
  if (differences > 8) why += "  and " + std::to_string(differences - 8) + " more\n";
  return why;
}

template <class F>
std::string Running<F>::check(std::uint64_t changes) {
  std::string why = compare();
  if (!why.empty()) return "after start-up:\n" + why;
  for (std::uint64_t i = 0; i < changes; ++i) {
    NativeMove const m = nativeMove(s, next[kNative]++);
    publishChange(inputs, s, m);
    floor.apply(m);
    ModeChange const c = modeChange(s, next[kMode]++);
    publishChange(inputs, s, c);
    floor.apply(c);
    ListToggle const t = listToggle(s, next[kList]++);
    publishChange(inputs, s, t);
    floor.apply(t);
  }
  floorNext[kNative] = floorNext[kMode] = floorNext[kList] = changes;
  why = compare();
  return why.empty() ? why : "after " + std::to_string(3 * changes) + " changes:\n" + why;
}

}  // namespace Bench
