// bench/Floor.cpp - the hand-written floor model.
#include "bench/Floor.h"

#include <string>

namespace Bench {

Floor::Floor(Scenario const& s) : s_(s) {
  for (std::size_t v = 1; v < vlanIntf_.size(); ++v) vlanIntf_[v] = Norv::IntfId("Vlan" + std::to_string(v));
  ports_.reserve(s.n);
  wishers_.reserve(4096);
  wish_.reserve(s.routed.size());
  routedPort_.reserve(4096);
  internalVlan_.reserve(s.routed.size());
  sets_.reserve(s.routed.size() + 4096);
  mappingList_.reserve(kPrimaries);
  for (Norv::IntfId const& i : s.intfs) ports_.emplace(i, PortInput{});
  for (std::size_t r = 0; r < s.routed.size(); ++r) {
    PortInput& in = ports_[s.intfs[s.routed[r]]];
    in.routed = true;
    in.native = s.home[r];
    routedInputs_.push_back(&in);
  }
  // The library's initial sweep: routed ports first, then private VLANs.
  for (std::size_t r = 0; r < s.routed.size(); ++r) setDesired(s.intfs[s.routed[r]], s.home[r]);
  for (Primary const& p : s.primaries) {
    auto& list = mappingList_[p.vlan];
    for (std::uint16_t v : p.secondaries) {
      if (p.explicitList) list.insert(v);
      map(p, v, true);
    }
  }
}

Norv::IntfId const& Floor::home(std::uint16_t vlan) const {
  auto const it = routedPort_.find(vlan);
  return it != routedPort_.end() ? it->second : vlanIntf_[vlan];
}

void Floor::setGranted(Norv::IntfId const& intf, std::uint16_t vlan) {
  auto const held = internalVlan_.find(intf);
  std::uint16_t const old = held != internalVlan_.end() ? held->second : 0;
  if (old == vlan) return;
  if (old) routedPort_.erase(old);
  if (vlan) routedPort_.emplace(vlan, intf);
  VlanSet& portSet = setOf(intf);
  if (old) {
    portSet.erase(old);
    setOf(vlanIntf_[old]).insert(old);
  }
  if (vlan) {
    setOf(vlanIntf_[vlan]).erase(vlan);
    portSet.insert(vlan);
    internalVlan_[intf] = vlan;
  } else {
    internalVlan_.erase(intf);
  }
}

void Floor::setDesired(Norv::IntfId const& intf, std::uint16_t wanted) {
  auto const found = wish_.find(intf);
  std::uint16_t const old = found != wish_.end() ? found->second : 0;
  if (old == wanted) return;
  if (old) {
    auto const w = wishers_.find(old);
    w->second.erase(intf);
    if (w->second.empty()) wishers_.erase(w);
  }
  if (wanted) {
    wishers_[wanted].insert(intf);
    wish_[intf] = wanted;
    setGranted(intf, routedPort_.count(wanted) ? 0 : wanted);
  } else {
    wish_.erase(intf);
    setGranted(intf, 0);
  }
  if (old && !routedPort_.count(old)) {
    auto const w = wishers_.find(old);
    if (w != wishers_.end() && !w->second.empty()) setGranted(*w->second.begin(), old);
  }
}

void Floor::map(Primary const& p, std::uint16_t secondary, bool l3) {
  VlanSet& primarySet = setOf(vlanIntf_[p.vlan]);
  VlanSet& ownSet = setOf(home(secondary));
  if (l3) {
    ownSet.erase(secondary);
    primarySet.insert(secondary);
  } else {
    primarySet.erase(secondary);
    ownSet.insert(secondary);
  }
}

void Floor::apply(NativeMove m) {
  PortInput& in = *routedInputs_[m.routedIndex];
  if (in.native == m.vlan) return;
  in.native = m.vlan;
  if (in.routed) setDesired(s_.intfs[s_.routed[m.routedIndex]], m.vlan);
}

void Floor::apply(ModeChange m) {
  PortInput& in = *routedInputs_[m.routedIndex];
  if (in.routed == m.routed) return;
  in.routed = m.routed;
  setDesired(s_.intfs[s_.routed[m.routedIndex]], m.routed ? in.native : 0);
}

void Floor::apply(ListToggle t) {
  auto const [primary, slot] = s_.listed[t.listedIndex];
  Primary const& p = s_.primaries[primary];
  std::uint16_t const secondary = p.secondaries[slot];
  auto& list = mappingList_[p.vlan];
  if (t.listed == (list.count(secondary) > 0)) return;
  if (t.listed) {
    list.insert(secondary);
  } else {
    list.erase(secondary);
  }
  map(p, secondary, t.listed);
}

}  // namespace Bench
