// tests/PropertyModel.h - random input changes over a small universe, the
// inputs they publish, and an independent model of the tables they must give.
// Shared by the property test (tests/PropertyTest.cpp) and the library fuzz
// target (fuzz/LibraryFuzzer.cpp).
//
// The universe is small on purpose (six interfaces, VLANs 1 to 8), so that
// wishes collide, secondaries move between primaries and entries are deleted
// and made anew under the same key. The private-VLAN state is derived from the
// VLAN configuration the way a switch's private-VLAN component publishes it,
// and changes that would make the inputs contradict each other are skipped:
// on such inputs the audits are meant to fail.
//
//   PropertyModel::Harness h;            // Harness(true): conflicts too
//   h.apply(initialChanges);             // before the roots: the initial sweep sees them
//   h.startRoots();
//   h.apply(step);                       // at once, or coalesced by the activity
//   if (auto why = h.mismatch()) ...;    // tables and bookkeeping against the model
//   h.verify();                          // both audits; a failure ends the process
//   if (auto why = h.teardown()) ...;    // doPrepareToDie() leaves nothing behind
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "core/SviVlanSetT.h"
#include "platform/Zel.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"

namespace PropertyModel {

inline constexpr int kIntfs = 6;
inline constexpr int kMaxVlan = 6;  // VLANs 1..kMaxVlan
inline constexpr int kRoutedMode = 5;

inline char const* intfName(int i) {
  static char const* const names[kIntfs] = {"Ethernet1", "Ethernet2", "Ethernet3",
                                            "Ethernet4", "Port-Channel1", "Internal1"};
  return names[i];
}
inline bool isInternal(int i) { return i == kIntfs - 1; }
inline Norv::IntfId intfId(int i) { return Norv::IntfId(intfName(i)); }
inline Norv::IntfId vlanIntf(int v) { return Norv::IntfId(Zel::format("Vlan%d", v)); }
inline Bridging::VlanId vid(int v) { return Bridging::VlanId(static_cast<std::uint64_t>(v)); }

enum class Op : std::uint8_t {
  switchSet,       // intf: mode (flag ? 5 : 0), native vlan; created when absent
  switchDel,       // intf
  switchRecreate,  // intf deleted and made anew with mode and native vlan
  vlanSet,         // vlan: type, primary other (0: none); created when absent
  vlanDel,         // vlan
  vlanRecreate,    // vlan deleted and made anew with type and primary
  sviDefault,      // SVI mapping of vlan: defaultSviMapping = flag
  sviSecondary,    // SVI mapping of vlan: secondaryVlan(other) = flag
  sviSecondaryDel, // SVI mapping of vlan: secondaryVlanDel(other)
  sviDel,          // SVI mapping of vlan
  sviRecreate,     // SVI mapping of vlan deleted and made anew (default, empty)
  configReplace,   // the roots are pointed at a new configuration object with the same content
  count
};

// One change of the inputs. Fields a change does not use are ignored; every
// combination of values in range is a valid change.
struct Change {
  Op op = Op::switchSet;
  int intf = 0;   // 0..kIntfs-1
  int vlan = 1;   // 1..kMaxVlan
  int other = 0;  // 0..kMaxVlan: a primary (0 none) or a secondary
  int type = 0;   // 0 normal, 1 and 2 private-VLAN types
  bool flag = false;

  Change() = default;
  Change(Op o, int i, int v, int w, int t, bool f) : op(o), intf(i), vlan(v), other(w), type(t), flag(f) {}
};

inline std::ostream& operator<<(std::ostream& os, Change const& c) {
  switch (c.op) {
    case Op::switchSet:
      return os << "switchSet(" << intfName(c.intf) << ", mode " << (c.flag ? kRoutedMode : 0) << ", native "
                << c.vlan << ")";
    case Op::switchDel:
      return os << "switchDel(" << intfName(c.intf) << ")";
    case Op::switchRecreate:
      return os << "switchRecreate(" << intfName(c.intf) << ", mode " << (c.flag ? kRoutedMode : 0)
                << ", native " << c.vlan << ")";
    case Op::vlanSet:
      return os << "vlanSet(" << c.vlan << ", type " << c.type << ", primary " << c.other << ")";
    case Op::vlanDel:
      return os << "vlanDel(" << c.vlan << ")";
    case Op::vlanRecreate:
      return os << "vlanRecreate(" << c.vlan << ", type " << c.type << ", primary " << c.other << ")";
    case Op::sviDefault:
      return os << "sviDefault(" << c.vlan << ", " << c.flag << ")";
    case Op::sviSecondary:
      return os << "sviSecondary(" << c.vlan << ", " << c.other << ", " << c.flag << ")";
    case Op::sviSecondaryDel:
      return os << "sviSecondaryDel(" << c.vlan << ", " << c.other << ")";
    case Op::sviDel:
      return os << "sviDel(" << c.vlan << ")";
    case Op::sviRecreate:
      return os << "sviRecreate(" << c.vlan << ")";
    case Op::configReplace:
      return os << "configReplace()";
    case Op::count:
      break;
  }
  return os << "?";
}

// One step: a single change delivered at once, or a batch the activity
// coalesces (deferIs(true), the changes, deferIs(false), doRunPending()).
struct Step {
  bool batch = false;
  std::vector<Change> changes;
};

inline std::ostream& operator<<(std::ostream& os, Step const& s) {
  if (!s.batch && s.changes.size() == 1) return os << s.changes.front();
  os << "batch{";
  for (std::size_t k = 0; k < s.changes.size(); ++k) os << (k ? ", " : "") << s.changes[k];
  return os << "}";
}

// The inputs as plain values, and what the rules make of them.
struct Inputs {
  struct SwitchEntry {
    bool routed = false;
    int native = 1;
  };
  struct VlanEntry {
    int type = 0;
    int primary = 0;
  };
  struct SviEntry {
    bool isDefault = true;
    std::map<int, bool> secondary;
  };
  std::map<int, SwitchEntry> switchIntf;  // by interface index
  std::map<int, VlanEntry> vlan;
  std::map<int, SviEntry> svi;

  void apply(Change const& c) {
    switch (c.op) {
      case Op::switchSet:
        switchIntf[c.intf] = SwitchEntry{c.flag, c.vlan};
        break;
      case Op::switchRecreate:
        switchIntf[c.intf] = SwitchEntry{c.flag, c.vlan};
        break;
      case Op::switchDel:
        switchIntf.erase(c.intf);
        break;
      case Op::vlanSet:
      case Op::vlanRecreate:
        vlan[c.vlan] = vlanEntryOf(c);
        break;
      case Op::vlanDel:
        vlan.erase(c.vlan);
        break;
      case Op::sviDefault:
        svi[c.vlan].isDefault = c.flag;
        break;
      case Op::sviSecondary:
        if (c.other) svi[c.vlan].secondary[c.other] = c.flag;
        break;
      case Op::sviSecondaryDel:
        if (auto it = svi.find(c.vlan); it != svi.end() && c.other) it->second.secondary.erase(c.other);
        break;
      case Op::sviDel:
        svi.erase(c.vlan);
        break;
      case Op::sviRecreate:
        svi[c.vlan] = SviEntry{};
        break;
      case Op::configReplace:
      case Op::count:
        break;
    }
  }

  // A private-VLAN type needs a primary other than the VLAN itself; such a
  // change names the next VLAN instead, so that it stays a valid input.
  static VlanEntry vlanEntryOf(Change const& c) {
    VlanEntry e{c.type, c.other};
    if (e.type != 0 && (e.primary == 0 || e.primary == c.vlan)) e.primary = c.vlan % kMaxVlan + 1;
    return e;
  }

  // primary -> secondary -> type: every VLAN of a private-VLAN type is a
  // secondary of its primary; a primary exists while it has a secondary.
  std::map<int, std::map<int, std::uint32_t>> pvlan() const {
    std::map<int, std::map<int, std::uint32_t>> out;
    for (auto const& [v, e] : vlan) {
      if (e.type != 0 && e.primary != 0 && e.primary != v) out[e.primary][v] = static_cast<std::uint32_t>(e.type);
    }
    return out;
  }

  // A routed port's native VLAN that is a primary or a secondary: no switch
  // runs that, and the audits are meant to fail on it.
  bool conflicting() const {
    auto const state = pvlan();
    std::set<int> privateVlans;
    for (auto const& [p, secondaries] : state) {
      privateVlans.insert(p);
      for (auto const& s : secondaries) privateVlans.insert(s.first);
    }
    for (auto const& [i, e] : switchIntf) {
      if (!isInternal(i) && e.routed && privateVlans.count(e.native)) return true;
    }
    return false;
  }

  // The VLAN each routed port wants (internal interfaces never take part).
  std::map<int, int> wishes() const {
    std::map<int, int> out;
    for (auto const& [i, e] : switchIntf) {
      if (!isInternal(i) && e.routed) out[i] = e.native;
    }
    return out;
  }

  bool primaryCanHaveSecondaries(int p) const {
    auto it = vlan.find(p);
    return it != vlan.end() && it->second.type == 0;
  }
  bool mappedAtLayer3(int p, int s) const {
    auto it = svi.find(p);
    if (it == svi.end() || it->second.isDefault) return true;
    auto m = it->second.secondary.find(s);
    return m != it->second.secondary.end() && m->second;
  }
};

// The inputs as published objects, both roots and their tables. Changes are
// applied to the model and published together. A change that would make the
// inputs conflict is skipped (apply returns how many were applied), unless
// the harness allows conflicts: then the checks wait until none stands, and
// must hold again from there on.
// Writes one change to a published configuration. Fields are written in the
// order that keeps every moment valid: a port becoming routed gets its native
// VLAN first, one leaving routed mode its mode first. A whole-configuration
// replacement is the caller's: it needs more than one configuration. The
// caller names the interface of c.intf, since drivers number them apart.
inline void publishChange(Bridging::Config& config, Change const& c, Norv::IntfId const& intf,
                          Inputs const& next) {
  switch (c.op) {
    case Op::switchRecreate:
      config.switchIntfConfigDel(intf);
      [[fallthrough]];
    case Op::switchSet: {
      auto e = config.switchIntfConfig(intf);
      if (!e) e = config.switchIntfConfigIs(intf);
      if (c.flag) {
        e->nativeVlanIs(vid(c.vlan));
        e->switchportModeIs(Bridging::SwitchportMode(kRoutedMode));
      } else {
        e->switchportModeIs(Bridging::SwitchportMode(0));
        e->nativeVlanIs(vid(c.vlan));
      }
      break;
    }
    case Op::switchDel:
      config.switchIntfConfigDel(intf);
      break;
    case Op::vlanRecreate:
      config.vlanConfigDel(vid(c.vlan));
      [[fallthrough]];
    case Op::vlanSet: {
      auto e = config.vlanConfig(vid(c.vlan));
      if (!e) e = config.vlanConfigIs(vid(c.vlan));
      auto const& entry = next.vlan.at(c.vlan);
      Bridging::VlanIdOrNone const primary =
          entry.primary ? Bridging::VlanIdOrNone(vid(entry.primary)) : Bridging::VlanIdOrNone();
      if (entry.type != 0) {
        e->primaryVlanIs(primary);
        e->vlanTypeIs(Bridging::VlanType(entry.type));
      } else {
        e->vlanTypeIs(Bridging::normal());
        e->primaryVlanIs(primary);
      }
      break;
    }
    case Op::vlanDel:
      config.vlanConfigDel(vid(c.vlan));
      break;
    case Op::sviDefault: {
      auto e = config.sviMapping(vid(c.vlan));
      if (!e) e = config.sviMappingIs(vid(c.vlan));
      e->defaultSviMappingIs(c.flag);
      break;
    }
    case Op::sviSecondary: {
      if (!c.other) break;
      auto e = config.sviMapping(vid(c.vlan));
      if (!e) e = config.sviMappingIs(vid(c.vlan));
      e->secondaryVlanIs(vid(c.other), c.flag);
      break;
    }
    case Op::sviSecondaryDel:
      if (auto e = config.sviMapping(vid(c.vlan)); e && c.other) e->secondaryVlanDel(vid(c.other));
      break;
    case Op::sviRecreate:
      config.sviMappingDel(vid(c.vlan));
      config.sviMappingIs(vid(c.vlan));
      break;
    case Op::sviDel:
      config.sviMappingDel(vid(c.vlan));
      break;
    case Op::configReplace:
    case Op::count:
      break;
  }
}

class Harness {
 public:
  explicit Harness(bool allowConflicts = false)
      : allowConflicts_(allowConflicts),
        activity_(Zel::activityConfigFactory("property")),
        config_(Bridging::configFactory("bridging")),
        pvlanLibState_(PrivateVlanLib::libStateFactory("pvlan")),
        singleTable_(IntfVlanId::tableFactory("intfVlanId")),
        setTable_(IntfVlanIdSet::tableFactory("intfVlanIdSet")) {}
  ~Harness() {
    single_ = nullptr;
    set_ = nullptr;
  }
  Harness(Harness const&) = delete;
  Harness& operator=(Harness const&) = delete;

  Inputs const& inputs() const noexcept { return inputs_; }
  bool started() const noexcept { return static_cast<bool>(single_); }

  void startRoots() {
    single_ = IntfVlanId::configSmFactory(activity_, config_, pvlanLibState_, singleTable_);
    set_ = IntfVlanIdSet::configSmFactory(activity_, config_, pvlanLibState_, setTable_);
  }
  // Prepares both roots to die and releases them.
  void stopRoots() {
    if (single_) single_->doPrepareToDie();
    if (set_) set_->doPrepareToDie();
    single_ = nullptr;
    set_ = nullptr;
  }

  // Lets both roots go without doPrepareToDie(): the tables keep what they
  // hold, for the next roots to adopt.
  void releaseRoots() {
    single_ = nullptr;
    set_ = nullptr;
  }
  // What a host that keeps the tables elsewhere does across a restart: fresh
  // tables, filled with what the old ones held, take their place.
  void refillTables() {
    auto single = IntfVlanId::tableFactory("intfVlanId");
    for (auto it = singleTable_->internalVlanIdSetIteratorConst(); it; ++it) {
      IntfVlanIdCore::vlanSetRestore(*single, it.key(), vlansOf(*it));
    }
    for (auto it = singleTable_->routedPortNameIteratorConst(); it; ++it) single->routedPortNameIs(it.key(), it->value);
    for (auto it = singleTable_->internalVlanIdIteratorConst(); it; ++it) single->internalVlanIdIs(it.key(), it->value);
    auto set = IntfVlanIdSet::tableFactory("intfVlanIdSet");
    for (auto it = setTable_->intfIdVlanIdSetIteratorConst(); it; ++it) {
      IntfVlanIdCore::vlanSetRestore(*set, it.key(), vlansOf(*it));
    }
    singleTable_ = single;
    setTable_ = set;
  }
  Zel::Ptr<IntfVlanId::Table> const& singleTable() const noexcept { return singleTable_; }
  Zel::Ptr<IntfVlanIdSet::Table> const& setTable() const noexcept { return setTable_; }
  Zel::Ptr<IntfVlanId::ConfigSm> const& singleRoot() const noexcept { return single_; }
  Zel::Ptr<IntfVlanIdSet::ConfigSm> const& setRoot() const noexcept { return set_; }

  std::size_t apply(Step const& step) {
    if (!step.batch) {
      std::size_t n = 0;
      for (auto const& c : step.changes) n += applyOne(c);
      return n;
    }
    activity_->deferIs(true);
    std::size_t n = 0;
    for (auto const& c : step.changes) n += applyOne(c);
    activity_->deferIs(false);
    activity_->doRunPending();
    return n;
  }
  std::size_t apply(std::vector<Change> const& changes) {
    std::size_t n = 0;
    for (auto const& c : changes) n += applyOne(c);
    return n;
  }

  void verify() const {
    single_->doVerify();
    set_->doVerify();
  }

  // What differs between the roots, their tables and the model; nothing
  // when all agree.
  std::optional<std::string> mismatch() const {
    std::ostringstream why;
    auto const wishes = inputs_.wishes();
    std::map<int, std::set<std::string>> wanters;
    for (auto const& [i, v] : wishes) wanters[v].insert(intfName(i));
    auto const state = inputs_.pvlan();

    checkRoot(why, "single", *single_, wishes, wanters, state);
    checkRoot(why, "set", *set_, wishes, wanters, state);

    // The one freedom: which of a VLAN's wanters holds it.
    Holders singleHolders;
    Holders setHolders;
    for (int v = 1; v <= kMaxVlan; ++v) {
      Norv::IntfId const h1 = singleTable_->routedPortName(vid(v));
      Norv::IntfId const h2 = set_->routedPortName(vid(v));
      if (h1) singleHolders[v] = h1.name().str();
      if (h2) setHolders[v] = h2.name().str();
      checkHolder(why, "single", v, h1, wanters);
      checkHolder(why, "set", v, h2, wanters);
    }
    if (singleTable_->routedPortNames() != wanters.size()) {
      why << "single: " << singleTable_->routedPortNames() << " routedPortName entries for " << wanters.size()
          << " wanted VLANs\n";
    }
    if (set_->routedPortNames() != wanters.size()) {
      why << "set: " << set_->routedPortNames() << " routedPortName entries for " << wanters.size()
          << " wanted VLANs\n";
    }
    if (singleTable_->internalVlanIds() != singleHolders.size()) {
      why << "single: " << singleTable_->internalVlanIds() << " internalVlanId entries for "
          << singleHolders.size() << " grants\n";
    }
    for (auto const& [v, port] : singleHolders) {
      if (singleTable_->internalVlanId(Norv::IntfId(port.c_str())) != Bridging::VlanIdOrNone(vid(v))) {
        why << "single: internalVlanId(" << port << ") is " << singleTable_->internalVlanId(Norv::IntfId(port.c_str()))
            << ", it holds " << v << "\n";
      }
    }
    for (int v = 1; v <= kMaxVlan; ++v) {
      auto const h = singleHolders.find(v);
      std::string const expected = h != singleHolders.end() ? h->second : vlanIntf(v).name().str();
      if (singleTable_->vlanIdToIntfId(vid(v)).name().str() != expected) {
        why << "single: vlanIdToIntfId(" << v << ") is " << singleTable_->vlanIdToIntfId(vid(v)) << ", expected "
            << expected << "\n";
      }
      auto const own = singleTable_->intfIdToVlanId(vlanIntf(v));
      auto const ownExpected = h != singleHolders.end() ? Bridging::VlanIdOrNone() : Bridging::VlanIdOrNone(vid(v));
      if (own != ownExpected) {
        why << "single: intfIdToVlanId(Vlan" << v << ") is " << own << ", expected " << ownExpected << "\n";
      }
    }

    checkSets(why, "single", singleTable_->internalVlanIdSetIteratorConst(), singleHolders, [&](Norv::IntfId const& i) {
      return singleTable_->internalVlanIdSet(i);
    });
    checkSets(why, "set", setTable_->intfIdVlanIdSetIteratorConst(), setHolders,
              [&](Norv::IntfId const& i) { return setTable_->intfIdVlanIdSet(i); });

    std::string const text = why.str();
    if (text.empty()) return std::nullopt;
    return text;
  }

  // Prepares both roots to die, then checks that no grant is left, every
  // wish is gone and every VLAN is back in its own interface's set. The
  // roots are released.
  std::optional<std::string> teardown() {
    single_->doPrepareToDie();
    set_->doPrepareToDie();
    std::ostringstream why;
    auto bookkeeping = [&why](char const* flavour, auto const& root) {
      if (root.desiredInternalVlanIds() || root.desiredRoutedPortNames() || root.switchIntfConfigSms() ||
          root.sviMappingStateSms()) {
        why << flavour << ": after doPrepareToDie " << root.desiredInternalVlanIds() << " wishes, "
            << root.desiredRoutedPortNames() << " wish sets, " << root.switchIntfConfigSms() << " and "
            << root.sviMappingStateSms() << " children remain\n";
      }
    };
    bookkeeping("single", *single_);
    bookkeeping("set", *set_);
    if (singleTable_->routedPortNames() || singleTable_->internalVlanIds()) {
      why << "single: after doPrepareToDie " << singleTable_->routedPortNames() << " routedPortName and "
          << singleTable_->internalVlanIds() << " internalVlanId entries remain\n";
    }
    if (set_->routedPortNames()) {
      why << "set: after doPrepareToDie " << set_->routedPortNames() << " routedPortName entries remain\n";
    }
    auto home = [&why](char const* flavour, auto sets) {
      for (; sets; ++sets) {
        std::set<int> expected;
        if (Norv::VlanIntfId::isVlanIntfId(sets.key())) expected.insert(static_cast<int>(sets.key().vlanNumber()));
        std::set<int> const actual = contents(*sets);
        if (actual != expected) {
          why << flavour << ": after doPrepareToDie " << sets.key() << " holds " << text(actual) << ", expected "
              << text(expected) << "\n";
        }
      }
    };
    home("single", singleTable_->internalVlanIdSetIteratorConst());
    home("set", setTable_->intfIdVlanIdSetIteratorConst());
    single_ = nullptr;
    set_ = nullptr;
    std::string const out = why.str();
    if (out.empty()) return std::nullopt;
    return out;
  }

  static std::string text(std::set<int> const& s) {
    std::ostringstream os;
    os << "{";
    bool first = true;
    for (int v : s) {
      os << (first ? "" : ",") << v;
      first = false;
    }
    os << "}";
    return os.str();
  }

 private:
  using Holders = std::map<int, std::string>;  // VLAN -> holding port

  template <class Set>
  static std::vector<Bridging::VlanId> vlansOf(Set const& set) {
    std::vector<Bridging::VlanId> out;
    for (auto it = set.vlanIdIteratorConst(); it; ++it) {
      if (it->value) out.push_back(it.key());
    }
    return out;
  }

  template <class Set>
  static std::set<int> contents(Set const& set) {
    std::set<int> out;
    for (auto it = set.vlanIdIteratorConst(); it; ++it) {
      if (it->value) out.insert(it.key().value());
    }
    return out;
  }

  template <class Root>
  void checkRoot(std::ostringstream& why, char const* flavour, Root const& root, std::map<int, int> const& wishes,
                 std::map<int, std::set<std::string>> const& wanters,
                 std::map<int, std::map<int, std::uint32_t>> const& state) const {
    for (int i = 0; i < kIntfs; ++i) {
      auto const w = wishes.find(i);
      Bridging::VlanIdOrNone const expected = w != wishes.end() ? Bridging::VlanIdOrNone(vid(w->second))
                                                                : Bridging::VlanIdOrNone();
      if (root.desiredInternalVlanId(intfId(i)) != expected) {
        why << flavour << ": desiredInternalVlanId(" << intfName(i) << ") is "
            << root.desiredInternalVlanId(intfId(i)) << ", expected " << expected << "\n";
      }
      bool const hasChild = static_cast<bool>(root.switchIntfConfigSm(intfId(i)));
      if (hasChild != (inputs_.switchIntf.count(i) != 0)) {
        why << flavour << ": " << intfName(i) << (hasChild ? " has a child without an entry\n" : " has no child\n");
      }
    }
    if (root.desiredInternalVlanIds() != wishes.size()) {
      why << flavour << ": " << root.desiredInternalVlanIds() << " wishes, expected " << wishes.size() << "\n";
    }
    if (root.desiredRoutedPortNames() != wanters.size()) {
      why << flavour << ": " << root.desiredRoutedPortNames() << " wish sets, expected " << wanters.size() << "\n";
    }
    for (auto const& [v, ports] : wanters) {
      auto const set = root.desiredRoutedPortName(vid(v));
      std::set<std::string> actual;
      for (auto it = set.memberIteratorConst(); it; ++it) actual.insert(it.key().name().str());
      if (actual != ports) why << flavour << ": wish set of " << v << " differs from the wanters\n";
    }
    if (root.switchIntfConfigSms() != inputs_.switchIntf.size()) {
      why << flavour << ": " << root.switchIntfConfigSms() << " switch children for " << inputs_.switchIntf.size()
          << " entries\n";
    }
    if (root.sviMappingStateSms() != state.size()) {
      why << flavour << ": " << root.sviMappingStateSms() << " SVI children for " << state.size() << " primaries\n";
    }
    for (auto const& [p, secondaries] : state) {
      auto const child = root.sviMappingStateSm(vid(p));
      if (!child) {
        why << flavour << ": primary " << p << " has no SVI child\n";
        continue;
      }
      auto const svi = inputs_.svi.find(p);
      bool const isDefault = svi == inputs_.svi.end() || svi->second.isDefault;
      if (child->defaultSviMapping() != isDefault) {
        why << flavour << ": SVI child " << p << " defaultSviMapping " << child->defaultSviMapping() << "\n";
      }
      if (child->canHaveSecondaryVlans() != inputs_.primaryCanHaveSecondaries(p)) {
        why << flavour << ": SVI child " << p << " canHaveSecondaryVlans " << child->canHaveSecondaryVlans() << "\n";
      }
      if (child->vlanIntf() != vlanIntf(p)) {
        why << flavour << ": SVI child " << p << " maps onto " << child->vlanIntf() << "\n";
      }
    }
  }

  static void checkHolder(std::ostringstream& why, char const* flavour, int v, Norv::IntfId const& holder,
                          std::map<int, std::set<std::string>> const& wanters) {
    auto const w = wanters.find(v);
    if (w == wanters.end()) {
      if (holder) why << flavour << ": " << holder << " holds " << v << ", which nobody wants\n";
    } else if (!holder) {
      why << flavour << ": nobody holds " << v << ", wanted by " << w->second.size() << " ports\n";
    } else if (!w->second.count(holder.name().str())) {
      why << flavour << ": " << holder << " holds " << v << " without wanting it\n";
    }
  }

  // Where VLAN w sits by the rules: with the port that holds it; else, as a
  // secondary of a primary that can have secondaries, on the primary's
  // interface (layer 3) or nowhere (layer 2 only); else on its own.
  std::string locationOf(int w, Holders const& holders,
                         std::map<int, std::map<int, std::uint32_t>> const& state) const {
    if (auto h = holders.find(w); h != holders.end()) return h->second;
    for (auto const& [p, secondaries] : state) {
      if (!secondaries.count(w) || !inputs_.primaryCanHaveSecondaries(p)) continue;
      return inputs_.mappedAtLayer3(p, w) ? vlanIntf(p).name().str() : std::string();
    }
    return vlanIntf(w).name().str();
  }

  template <class Iter, class Find>
  void checkSets(std::ostringstream& why, char const* flavour, Iter sets, Holders const& holders,
                 Find find) const {
    auto const state = inputs_.pvlan();
    std::map<std::string, std::set<int>> expected;  // only interfaces that must hold something
    for (int w = 1; w <= kMaxVlan; ++w) {
      std::string const at = locationOf(w, holders, state);
      if (!at.empty()) expected[at].insert(w);
    }
    std::set<std::string> seen;
    for (; sets; ++sets) {
      std::string const name = sets.key().name().str();
      seen.insert(name);
      std::set<int> want;
      if (auto e = expected.find(name); e != expected.end()) want = e->second;
      if (Norv::VlanIntfId::isVlanIntfId(sets.key())) {
        int const own = static_cast<int>(sets.key().vlanNumber());
        if (own > kMaxVlan) want.insert(own);  // outside the model's universe: at home
      }
      std::set<int> const actual = contents(*sets);
      if (actual != want) {
        why << flavour << ": " << name << " holds " << text(actual) << ", expected " << text(want) << "\n";
      }
    }
    // A VLAN away from its own interface sits in a set that must exist.
    for (auto const& [name, vlans] : expected) {
      if (seen.count(name)) continue;
      Norv::IntfId const id(name.c_str());
      bool const onlyOwn = Norv::VlanIntfId::isVlanIntfId(id) && vlans.size() == 1 &&
                           *vlans.begin() == static_cast<int>(id.vlanNumber());
      if (!onlyOwn && !find(id)) why << flavour << ": " << name << " has no set, expected " << text(vlans) << "\n";
    }
  }

  bool applyOne(Change const& c) {
    Inputs next = inputs_;
    next.apply(c);
    if (!allowConflicts_ && next.conflicting()) return false;
    publish(c, next);
    inputs_ = next;
    publishPvlan();
    return true;
  }

  // Writes the change to the published inputs.
  void publish(Change const& c, Inputs const& next) {
    if (c.op == Op::configReplace) {
      replaceConfig(next);
    } else {
      publishChange(*config_, c, intfId(c.intf), next);
    }
  }

  // A new configuration object, filled before anyone watches it.
  void replaceConfig(Inputs const& next) {
    auto fresh = Bridging::configFactory("bridging");
    for (auto const& [i, e] : next.switchIntf) {
      auto entry = fresh->switchIntfConfigIs(intfId(i));
      entry->nativeVlanIs(vid(e.native));
      entry->switchportModeIs(Bridging::SwitchportMode(e.routed ? kRoutedMode : 0));
    }
    for (auto const& [v, e] : next.vlan) {
      auto entry = fresh->vlanConfigIs(vid(v));
      entry->vlanTypeIs(Bridging::VlanType(e.type));
      entry->primaryVlanIs(e.primary ? Bridging::VlanIdOrNone(vid(e.primary)) : Bridging::VlanIdOrNone());
    }
    for (auto const& [v, e] : next.svi) {
      auto entry = fresh->sviMappingIs(vid(v));
      entry->defaultSviMappingIs(e.isDefault);
      for (auto const& [s, flag] : e.secondary) entry->secondaryVlanIs(vid(s), flag);
    }
    config_ = fresh;
    if (single_) single_->configIs(config_);
    if (set_) set_->configIs(config_);
  }

  // Brings the private-VLAN state to what the VLAN configuration implies, as
  // a private-VLAN component publishes it: a secondary leaves its old
  // primary before it joins a new one, a new primary exists before its first
  // secondary is listed, and a primary's list is empty before it goes.
  void publishPvlan() {
    auto const wanted = inputs_.pvlan();
    for (auto it = pvlanLibState_->primaryVlanIteratorConst(); it; ++it) {
      auto const primary = pvlanLibState_->primaryVlan(it.key());
      auto const w = wanted.find(it.key().value());
      std::vector<Bridging::VlanId> gone;
      for (auto s = primary->secondaryVlanIteratorConst(); s; ++s) {
        if (w == wanted.end() || !w->second.count(s.key().value())) gone.push_back(s.key());
      }
      for (auto const v : gone) primary->secondaryVlanDel(v);
    }
    std::vector<Bridging::VlanId> emptyPrimaries;
    for (auto it = pvlanLibState_->primaryVlanIteratorConst(); it; ++it) {
      if (!wanted.count(it.key().value())) emptyPrimaries.push_back(it.key());
    }
    for (auto const p : emptyPrimaries) pvlanLibState_->primaryVlanDel(p);
    for (auto const& [p, secondaries] : wanted) {
      auto primary = pvlanLibState_->primaryVlan(vid(p));
      if (!primary) primary = pvlanLibState_->primaryVlanIs(vid(p));
      for (auto const& [s, type] : secondaries) primary->secondaryVlanIs(vid(s), type);
    }
  }

  bool allowConflicts_;
  Inputs inputs_;
  Zel::Ptr<Zel::ActivityConfig> activity_;
  Zel::Ptr<Bridging::Config> config_;
  Zel::Ptr<PrivateVlanLib::LibState> pvlanLibState_;
  Zel::Ptr<IntfVlanId::Table> singleTable_;
  Zel::Ptr<IntfVlanIdSet::Table> setTable_;
  Zel::Ptr<IntfVlanId::ConfigSm> single_;
  Zel::Ptr<IntfVlanIdSet::ConfigSm> set_;
};

}  // namespace PropertyModel
