// core/VerifyT.h - the consistency audit of a root, shared by both flavours.
//
// Three passes, each a series of internal checks that end the process on
// the first failure: the wishes against the bridging configuration, the
// grants against the wishes (the flavour's own pass: sm.verifyGrants), and
// every VLAN set against the mapping rules. It changes nothing. Each pass
// walks its collections once and reads the wish sets in place, so that an
// audit stays linear however many ports want one VLAN.
//
// Flavour hooks on F::ConfigSm: verifyGrants(function), auditsPortSet(intf)
// (which non-VLAN interfaces' sets must hold exactly their grant),
// storedHolderOf(vlan) and heldVlan(intf) (the VLAN that port holds).
// Flavour policy F: F::kUnit, F::trace() and F::setsOf(table) (the table's
// VLAN sets, walked in the third pass).
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Bridging.h"
#include "platform/Zel.h"
#include "core/SwitchIntfConfigSmT.h"

namespace IntfVlanIdCore {

// The VLAN each port holds, gathered from the granted VLANs' side: grants
// are few (at most one per VLAN), ports many, and asking heldVlan() of every
// port would look each one up in a map as large as the switch.
class HeldVlans {
 public:
  void add(Norv::IntfId const& port, Bridging::VlanId vlan) { held_.push_back({&port, vlan}); }
  // Before the first of(). In identity order, which reads no id's record:
  // of() is asked for every port of the switch.
  void sort() {
    std::sort(held_.begin(), held_.end(),
              [](Held const& a, Held const& b) { return identityLess(*a.port, *b.port); });
  }
  Bridging::VlanIdOrNone of(Norv::IntfId const& port) const {
    auto const at = std::lower_bound(held_.begin(), held_.end(), port,
                                     [](Held const& h, Norv::IntfId const& key) { return identityLess(*h.port, key); });
    return at != held_.end() && *at->port == port ? Bridging::VlanIdOrNone(at->vlan) : Bridging::VlanIdOrNone();
  }

 private:
  struct Held {
    Norv::IntfId const* port;  // in the holder map, which the audit leaves alone
    Bridging::VlanId vlan;
  };
  std::vector<Held> held_;
};

// The collection of a table's VLAN sets, which the two tables name after
// their own attributes.
template <class Table>
auto const& setCollectionOf(Table const& table) noexcept {
  if constexpr (requires { table.internalVlanIdSetCollection(); }) {
    return table.internalVlanIdSetCollection();
  } else {
    return table.intfIdVlanIdSetCollection();
  }
}

// Pass 3 for one interface's set. `traced` says whether its trace lines are
// written; the walk that takes no references passes false, since a trace
// writer is host code and might change what that walk reads.
template <class F, class Config, class LibState, class Set>
void verifySet(typename F::ConfigSm const& sm, char const* function, Config const& config,
               LibState const& pvlanLibState, Norv::IntfId const& i, Set const& vlanSet,
               HeldVlans const& held, std::array<bool, 4095>& seenVlan, bool traced) {
  constexpr char const* unit = F::kUnit;
  if (traced) ZEL_TRACE_FN(F::trace(), 9, unit, "doVerify", " Looking at interface " << i);
  if (Norv::VlanIntfId::isVlanIntfId(i)) {
    Bridging::VlanId const primaryVlan(Norv::VlanIntfId::vlanId(i));
    auto const sviMapping = config ? config->sviMapping(primaryVlan) : nullptr;
    auto const primaryVlanState = pvlanLibState ? pvlanLibState->primaryVlan(primaryVlan) : nullptr;
    auto const child = sm.sviMappingStateSm(primaryVlan);
    bool const useDefault = !sviMapping || sviMapping->defaultSviMapping();
    if (child) {
      auto const childVlanConfig = child->vlanConfig();
      bool const canHaveSecondaries = childVlanConfig && childVlanConfig->vlanType() == Bridging::normal();
      ZEL_AUDIT_IN(unit, function, useDefault == child->defaultSviMapping(),
                   "useDefault == sm->defaultSviMapping()");
      ZEL_AUDIT_IN(unit, function, canHaveSecondaries == child->canHaveSecondaryVlans(),
                   "canHaveSecondaries == sm->canHaveSecondaryVlans()");
    }
    for (auto found = vlanSet.vlanIdCollection().iterator(); found; ++found) {
      Bridging::VlanId const vlanId = found.key();
      if (traced) ZEL_TRACE_FN(F::trace(), 9, unit, "doVerify", "   Found vlan " << vlanId);
      auto const vlanConfig = config ? config->vlanConfig(vlanId) : nullptr;
      ZEL_AUDIT_IN(unit, function, !seenVlan[vlanId.value()], "seenVlan[ vlanId ] == Norv::IntfId()");
      seenVlan[vlanId.value()] = true;
      if (vlanId != primaryVlan) {
        ZEL_AUDIT_IN(unit, function, child && child->canHaveSecondaryVlans(),
                     "sm && sm->canHaveSecondaryVlans()");
        ZEL_AUDIT_IN(unit, function, primaryVlanState && primaryVlanState->secondaryVlan(vlanId),
                     "primaryVlanState && primaryVlanState->secondaryVlan( vlanId )");
        if (vlanConfig) {
          ZEL_AUDIT_IN(unit, function, vlanConfig->primaryVlan() == Bridging::VlanIdOrNone(primaryVlan),
                       "vlanConfig->primaryVlan() == primaryVlan");
          ZEL_AUDIT_IN(unit, function, vlanConfig->vlanType() != Bridging::normal(),
                       "vlanConfig->vlanType() != Bridging::normal()");
        }
        if (!child->defaultSviMapping()) {
          ZEL_AUDIT_IN(unit, function, sviMapping && sviMapping->secondaryVlan(vlanId),
                       "sviMapping && sviMapping->secondaryVlan( vlanId )");
        }
      } else if (vlanConfig) {
        Bridging::VlanIdOrNone const primary = vlanConfig->primaryVlan();
        if (primary == Bridging::VlanIdOrNone(vlanId)) {
          // Its own primary: mapping never moves a primary's own VLAN.
        } else if (!primary) {
          ZEL_AUDIT_IN(unit, function, vlanConfig->vlanType() == Bridging::normal(),
                       "vlanConfig->vlanType() == Bridging::normal()");
        } else {
          // A secondary still at home: right whenever its primary cannot
          // have secondaries, else only when its mapping leaves it out.
          auto const primarySm = sm.sviMappingStateSm(primary.value());
          auto const primaryState = pvlanLibState ? pvlanLibState->primaryVlan(primary.value()) : nullptr;
          bool const isSecondary = primaryState && primaryState->secondaryVlan(vlanId);
          if (primarySm && isSecondary && primarySm->canHaveSecondaryVlans()) {
            auto const mapping = primarySm->sviMapping();
            if (mapping && !mapping->defaultSviMapping()) {
              ZEL_AUDIT_IN(unit, function, !mapping->secondaryVlan(vlanId),
                           "!mapping->secondaryVlan( vlanId )");
            } else {
              ZEL_AUDIT_IN(unit, function, !primarySm->canHaveSecondaryVlans(),
                           "!primarySm->canHaveSecondaryVlans()");
            }
          }
        }
      }
    }
  } else if (sm.auditsPortSet(i)) {
    Bridging::VlanIdOrNone const vlanId = held.of(i);
    if (vlanId) {
      ZEL_AUDIT_IN(unit, function, vlanSet.vlanIds() == 1, "vlanSet->vlanIds() == 1");
      ZEL_AUDIT_IN(unit, function, vlanSet.vlanIdCollection().iterator().key() == vlanId.value(),
                   "vlanSet->vlanIdIteratorConst().key() == vlanId");
    } else {
      ZEL_AUDIT_IN(unit, function, vlanSet.vlanIds() == 0, "vlanSet->vlanIds() == 0");
    }
  }
}

template <class F>
void verifyRoot(typename F::ConfigSm const& sm, char const* function) {
  constexpr char const* unit = F::kUnit;
  ZEL_TRACE_FN(F::trace(), 9, unit, "doVerify", "ConfigSm::doVerify()");
  auto const config = sm.config();
  auto const pvlanLibState = sm.pvlanLibState();

  // Pass 1: the wishes against the configuration. Internal interfaces, VLAN
  // interfaces and the null id never wish, whatever their mode.
  std::size_t intfsDesiringInternalVlans = 0;
  // It reads and calls nothing but the root's maps (an audit failure ends
  // the process or leaves the walk by exception), so it takes no references.
  // Where the wishes, or the largest wish set, have the configuration's
  // bucket count, a port's entry sits in the bucket the walk is at: it is
  // found there, asked for a few buckets ahead, without a look-up.
  if (config) {
    bool const prepared = sm.prepared();
    auto const& configs = config->switchIntfConfigCollection();
    auto const& wishes = sm.desiredInternalVlanIdCollection();
    bool const wishesAlongside = wishes.bucketCount() == configs.bucketCount();
    using Members = std::remove_cvref_t<decltype(sm.desiredRoutedPortNameIteratorConst()->value.memberCollection())>;
    Members const* largest = nullptr;
    for (auto iter = sm.desiredRoutedPortNameIteratorConst(); iter; ++iter) {
      Members const& members = iter->value.memberCollection();
      if (!largest || members.size() > largest->size()) largest = &members;
    }
    if (largest && largest->bucketCount() != configs.bucketCount()) largest = nullptr;
    configs.forEachByBucket(
        [&](Bridging::SwitchIntfConfig const& c, std::size_t bucket) {
          Norv::IntfId const& id = c.intfId();
          if (!takesPartInInternalVlans(id)) return;
          // A prepared root withdrew every wish and hears no input since.
          Bridging::VlanIdOrNone const vlanId = !prepared && c.switchportMode() == Bridging::kRoutedPortMode
                                                    ? Bridging::VlanIdOrNone(c.nativeVlan())
                                                    : Bridging::VlanIdOrNone();
          Bridging::VlanIdOrNone desired;
          if (!wishesAlongside) {
            desired = sm.desiredInternalVlanId(id);
          } else if (auto const* const wish = wishes.findInBucket(id, bucket)) {
            desired = wish->value;
          }
          ZEL_AUDIT_IN(unit, function, desired == vlanId, "desiredInternalVlanId( iter->intfId() ) == vlanId");
          if (vlanId) {
            bool member;
            auto const* const wishSet = sm.desiredRoutedPortNameCollection().find(vlanId.value());
            if (!wishSet) {
              member = false;
            } else if (Members const& members = wishSet->value.memberCollection(); &members == largest) {
              auto const* const entry = members.findInBucket(id, bucket);
              member = entry && entry->value;
            } else {
              member = wishSet->value.member(id);
            }
            ZEL_AUDIT_IN(unit, function, member,
                         "desiredRoutedPortName( vlanId.value() ).member( iter->intfId() )");
            ++intfsDesiringInternalVlans;
          }
        },
        [](Bridging::SwitchIntfConfig const&) noexcept {},
        [&](std::size_t bucket) noexcept {
          if (wishesAlongside) wishes.prefetchBucket(bucket);
          if (largest) largest->prefetchBucket(bucket);
        });
  }
  std::size_t internalVlansDesiredByIntfs = 0;
  for (auto iter = sm.desiredRoutedPortNameIteratorConst(); iter; ++iter) {
    ZEL_AUDIT_IN(unit, function, iter->value.members(), "iter->members()");
    internalVlansDesiredByIntfs += iter->value.members();
  }
  ZEL_AUDIT_IN(unit, function, internalVlansDesiredByIntfs == intfsDesiringInternalVlans,
               "internalVlansDesiredByIntfs == intfsDesiringInternalVlans");
  ZEL_AUDIT_IN(unit, function, sm.desiredInternalVlanIds() == intfsDesiringInternalVlans,
               "desiredInternalVlanIds() == intfsDesiringInternalVlans");

  // Pass 2: the grants.
  sm.verifyGrants(function);

  // Pass 3: every VLAN sits in at most one set, a VLAN interface's set holds
  // besides its own VLAN only layer-3-mapped secondaries, a secondary at
  // home is one its primary does not map at layer 3, and a routed port's set
  // holds exactly its grant. Passes 1 and 2 made every held VLAN a wanted
  // one, so the wanted VLANs' holders are all the holders there are.
  HeldVlans held;
  for (auto iter = sm.desiredRoutedPortNameIteratorConst(); iter; ++iter) {
    Norv::IntfId const* const holder = sm.storedHolderOf(iter.key());
    if (holder && sm.heldVlan(*holder) == Bridging::VlanIdOrNone(iter.key())) {
      held.add(*holder, iter.key());
    }
  }
  held.sort();
  std::array<bool, 4095> seenVlan{};
  // With trace lines to write, host code runs meanwhile: then the walk holds
  // its entry, as any walk does.
  if (F::trace().active(9)) {
    for (auto sets = F::setsOf(*sm.table()); sets; ++sets) {
      verifySet<F>(sm, function, config, pvlanLibState, sets.key(), *sets, held, seenVlan, true);
    }
  } else {
    setCollectionOf(*sm.table())
        .forEachByBucket(
            [&](auto const& set, std::size_t) {
              verifySet<F>(sm, function, config, pvlanLibState, set.zelKey(), set, held, seenVlan, false);
            },
            [](auto const&) noexcept {}, [](std::size_t) noexcept {});
  }
}

}  // namespace IntfVlanIdCore
