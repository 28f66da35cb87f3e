// examples/embed.cpp - a program that embeds the library: it fills an
// interface <-> VLAN table, reads it back through the lookups other
// components use, and prints what it read. Exits 1 when a lookup is wrong.
#include <algorithm>
#include <iostream>
#include <vector>

#include "single/IntfVlanId.h"

namespace {

using Vlans = std::vector<Bridging::VlanId>;

// The table's writer will be the root state machine: the host then publishes
// its inputs (Bridging::Config, PrivateVlanLib::LibState) and creates the root
// here. Until it exists, the example writes what a root would: Ethernet1 is a
// routed port holding internal VLAN 10, and Vlan20 also routes VLAN 30.
void writeTable(IntfVlanId::Table& table) {
  Norv::IntfId const eth1("Ethernet1");
  table.routedPortNameIs(Bridging::VlanId(10), eth1);
  table.internalVlanIdIs(eth1, Bridging::VlanId(10));
  table.intfIdToVlanIdSet(eth1)->vlanIdIs(Bridging::VlanId(10), true);
  table.intfIdToVlanIdSet(Norv::IntfId("Vlan20"))->vlanIdIs(Bridging::VlanId(30), true);
}

// The VLANs of an interface's set, ascending (a set iterates in hash order).
Vlans vlanSet(IntfVlanId::Table const& table, Norv::IntfId const& intf) {
  Vlans vlans;
  Zel::Ptr<IntfVlanId::SviVlanSet> set = table.internalVlanIdSet(intf);
  if (!set) return vlans;
  for (auto it = set->vlanIdIteratorConst(); it; ++it) {
    if (it->value) vlans.push_back(it.key());
  }
  std::sort(vlans.begin(), vlans.end());
  return vlans;
}

std::ostream& operator<<(std::ostream& os, Vlans const& vlans) {
  os << '{';
  for (std::size_t i = 0; i < vlans.size(); ++i) os << (i ? ", " : "") << vlans[i];
  return os << '}';
}

int failures = 0;

template <class T>
void show(char const* what, T const& got, T const& want) {
  std::cout << what << " = " << got << '\n';
  if (got == want) return;
  std::cerr << "wrong: " << what << " should be " << want << '\n';
  ++failures;
}

}  // namespace

int main() {
  using Bridging::VlanId;
  using Bridging::VlanIdOrNone;
  try {
    Zel::Ptr<IntfVlanId::Table> table = IntfVlanId::tableFactory("example");
    writeTable(*table);

    Norv::IntfId const eth1("Ethernet1"), vlan10("Vlan10"), vlan20("Vlan20");
    // VLAN -> interface: its routed port, else its VLAN interface.
    show("vlanIdToIntfId(10)", table->vlanIdToIntfId(VlanId(10)), eth1);
    show("vlanIdToIntfId(20)", table->vlanIdToIntfId(VlanId(20)), vlan20);
    // Interface -> VLAN: a VLAN interface whose VLAN a routed port holds has none.
    show("intfIdToVlanId(Ethernet1)", table->intfIdToVlanId(eth1), VlanIdOrNone(10));
    show("intfIdToVlanId(Vlan10)", table->intfIdToVlanId(vlan10), VlanIdOrNone::none());
    show("intfIdToVlanId(Vlan20)", table->intfIdToVlanId(vlan20), VlanIdOrNone(20));
    // A VLAN interface's set starts with its own VLAN.
    show("VLAN set of Ethernet1", vlanSet(*table, eth1), Vlans{VlanId(10)});
    show("VLAN set of Vlan20", vlanSet(*table, vlan20), Vlans{VlanId(20), VlanId(30)});
  } catch (Zel::Exception const& e) {
    std::cerr << "error: " << e.what() << '\n';
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
