// tools/Snapshot.cpp - reading a flavour's tables and root.
#include "tools/Snapshot.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace intfvlan {

namespace {

// Copies the tables and root of either flavour into plain ordered containers. Both readFlavour
// overloads take the grants first through readGrants, then the VLAN sets, then call readRoot for
// wishes, kept grants, waiting ports and secondaries. The grants must come first, because readRoot
// checks keptAtStart only for VLANs already in routedPortName. The flavours differ in where the
// grants live and in the homeOf function passed down to readSecondaryRoutes. holderChanges then
// compares the grants of two such states.
template <class Set>
std::vector<std::uint16_t> vlansOf(Set const& set) {
  std::vector<std::uint16_t> vlans;
  for (auto it = set.vlanIdIteratorConst(); it; ++it) {
    if (it->value) vlans.push_back(it.key().value());
  }
  std::sort(vlans.begin(), vlans.end());
  return vlans;
}

// Each SVI child's secondaries and where they are routed, by VLAN.
template <class Root, class HomeOf>
void readSecondaryRoutes(Root const& root, HomeOf homeOf, std::vector<SecondaryRoute>& out) {
  for (auto it = root.sviMappingStateSmIteratorConst(); it; ++it) {
    auto const& child = *it;
    auto const state = child.primaryVlanState();
    if (!state) continue;
    auto const mapping = child.sviMapping();
    auto const primaryConfig = child.vlanConfig();
    for (auto s = state->secondaryVlanIteratorConst(); s; ++s) {
      // A false or zero value counts as no entry, and a primary listed among its own secondaries
      // gets no row.
      if (!s->value || s.key() == child.primaryVlan()) continue;
      SecondaryRoute r;
      r.vlan = s.key().value();
      r.primary = child.primaryVlan().value();
      r.type = s->value;
      r.defaultMapping = child.defaultSviMapping();
      r.listed = mapping && mapping->secondaryVlan(s.key());
      if (primaryConfig) r.primaryType = primaryConfig->vlanType();
      // This test comes before the mapping flags: a primary that cannot have secondaries leaves
      // `where` at its default, home, even when defaultMapping is true. Otherwise, if primary 10
      // has a non-default mapping that lists only 20, then 20 goes through 10's interface and 30
      // becomes layer2Only with `intf` left empty.
      if (!child.canHaveSecondaryVlans()) {
        r.intf = homeOf(s.key()).name().str();
      } else if (r.defaultMapping || r.listed) {
        r.where = SecondaryRoute::Where::primaryInterface;
        r.intf = child.vlanIntf().name().str();
      } else {
        r.where = SecondaryRoute::Where::layer2Only;
      }
      out.push_back(std::move(r));
    }
  }
  // One VLAN may be a secondary of two primaries, so the primary breaks the tie: (30, 10) comes
  // before (30, 20).
  std::sort(out.begin(), out.end(), [](SecondaryRoute const& a, SecondaryRoute const& b) {
    return std::tie(a.vlan, a.primary) < std::tie(b.vlan, b.primary);
  });
}

// The parts both roots share: the wishes, the grants kept at start and the
// SVI children. `homeOf(v)` is where VLAN v sits when nothing folds it
// elsewhere.
template <class Root, class HomeOf>
void readRoot(Root const& root, HomeOf homeOf, FlavourState& out) {
  for (auto const& [v, holder] : out.routedPortName) {
    if (root.keptAtStart(Bridging::VlanId(v))) out.keptAtStart.insert(v);
  }
  for (auto it = root.desiredInternalVlanIdIteratorConst(); it; ++it) {
    if (it->value) out.wants[it.key().name().str()] = it->value.raw();
  }
  // The root's wait order is the order in which it hands a released VLAN
  // on, so it is kept, not sorted.
  for (auto it = root.desiredRoutedPortNameIteratorConst(); it; ++it) {
    Norv::IntfId const holder = root.holderOf(it.key());
    std::size_t place = 0;
    for (auto const& port : root.waitingPorts(it.key())) {
      // `place` grows only when a port is pushed, so the holder takes no number. If the root lists
      // A, B, C and A holds the VLAN, B gets place 1 and C place 2.
      if (port != holder) out.waiting.push_back({port.name().str(), it.key().value(), holder.name().str(), ++place});
    }
  }
  // Grouping by VLAN keeps the root's order within each VLAN only because `place` is part of the
  // key; std::sort alone does not preserve the order of equal elements.
  std::sort(out.waiting.begin(), out.waiting.end(), [](Waiting const& a, Waiting const& b) {
    return std::tie(a.vlan, a.place) < std::tie(b.vlan, b.place);
  });
  readSecondaryRoutes(root, homeOf, out.secondaries);
}

}  // namespace

namespace {

// The single flavour keeps its grants in the table, the set flavour in the root.
template <class Holders>
Grants grantsOf(Holders const& holders) {
  Grants out;
  for (auto it = holders.routedPortNameIteratorConst(); it; ++it) out[it.key().value()] = it->value.name().str();
  return out;
}

// The table's own lookup would trace; a routed port that holds the VLAN is
// its home, as the lookup says.
auto singleHome(IntfVlanId::Table const& table) {
  // The lambda keeps a reference to the table, so it must not outlive it. With no routed port on
  // the VLAN, the home falls back to vlanInterfaceOf(v).
  return [&table](Bridging::VlanId v) {
    Norv::IntfId const port = table.routedPortName(v);
    return port ? port : IntfVlanIdCore::vlanInterfaceOf(v);
  };
}

}  // namespace

std::vector<SecondaryRoute> readSecondaries(IntfVlanId::ConfigSm const& root, IntfVlanId::Table const& table) {
  std::vector<SecondaryRoute> out;
  readSecondaryRoutes(root, singleHome(table), out);
  return out;
}

// The table goes unused, but the parameter keeps both overloads callable in the same way.
std::vector<SecondaryRoute> readSecondaries(IntfVlanIdSet::ConfigSm const& root, IntfVlanIdSet::Table const&) {
  std::vector<SecondaryRoute> out;
  readSecondaryRoutes(root, &IntfVlanIdCore::vlanInterfaceOf, out);
  return out;
}

Grants readGrants(IntfVlanId::ConfigSm const&, IntfVlanId::Table const& table) { return grantsOf(table); }
Grants readGrants(IntfVlanIdSet::ConfigSm const& root, IntfVlanIdSet::Table const&) { return grantsOf(root); }

FlavourState readFlavour(IntfVlanId::ConfigSm const& root, IntfVlanId::Table const& table) {
  FlavourState out;
  out.routedPortName = readGrants(root, table);
  // Engaging the optional even when the table has no entries matters: printFlavour takes
  // has_value() as the sign of the single flavour. The set overload leaves it unset.
  auto& internal = out.internalVlanId.emplace();
  for (auto it = table.internalVlanIdIteratorConst(); it; ++it) internal[it.key().name().str()] = it->value.raw();
  for (auto it = table.internalVlanIdSetIteratorConst(); it; ++it) out.vlanSets[it.key().name().str()] = vlansOf(*it);
  readRoot(root, singleHome(table), out);
  return out;
}

FlavourState readFlavour(IntfVlanIdSet::ConfigSm const& root, IntfVlanIdSet::Table const& table) {
  FlavourState out;
  out.routedPortName = readGrants(root, table);
  for (auto it = table.intfIdVlanIdSetIteratorConst(); it; ++it) out.vlanSets[it.key().name().str()] = vlansOf(*it);
  readRoot(root, &IntfVlanIdCore::vlanInterfaceOf, out);
  return out;
}

// An interface with any VLAN in its set is not quiet, nor is one whose name does not parse or is
// of another kind, so an empty routed port still gets its row.
bool isQuietVlanInterface(std::string const& intf, std::vector<std::uint16_t> const& vlans) {
  if (!vlans.empty()) return false;
  auto const parsed = Norv::parseIntfName(intf);
  return parsed && parsed->kind == Norv::IntfKind::vlan;
}

Inputs readInputs(Bridging::Config const& config) {
  Inputs out;
  for (auto it = config.switchIntfConfigIteratorConst(); it; ++it) {
    out.switchIntf[it.key().name().str()] = {it->switchportMode(), it->nativeVlan().value()};
  }
  for (auto it = config.vlanConfigIteratorConst(); it; ++it) {
    out.vlans[it.key().value()] = {it->vlanType(), it->primaryVlan().raw()};
  }
  return out;
}

// Works on the union of the VLANs granted in either state. With a = {10: P, 11: Q} and b = {10: P,
// 11: R, 12: P}, the result is {11, Q, R} and {12, "", P}; VLAN 10 keeps its holder and is left
// out.
std::vector<HolderChange> holderChanges(FlavourState const& a, FlavourState const& b) {
  std::set<std::uint16_t> vlans;
  for (auto const& [v, p] : a.routedPortName) vlans.insert(v);
  for (auto const& [v, p] : b.routedPortName) vlans.insert(v);
  std::vector<HolderChange> out;
  for (auto v : vlans) {
    auto const ha = a.routedPortName.find(v);
    auto const hb = b.routedPortName.find(v);
    std::string pa = ha == a.routedPortName.end() ? "" : ha->second;
    std::string pb = hb == b.routedPortName.end() ? "" : hb->second;
    if (pa != pb) out.push_back({v, std::move(pa), std::move(pb)});
  }
  return out;
}

}  // namespace intfvlan
