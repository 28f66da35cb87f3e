// examples/embed.cpp - a program that embeds the library: it publishes a
// small switch configuration, lets a root state machine keep the interface
// <-> VLAN table current, reads the table back through the lookups other
// components use, and prints what it read. Exits 1 when a lookup is wrong.
#include <algorithm>
#include <iostream>
#include <vector>

#include "single/IntfVlanId.h"
#include "single/IntfVlanIdSm.h"

namespace {

using Vlans = std::vector<Bridging::VlanId>;

// The host's side: publish the switch's inputs, then let a root keep the
// table current. Ethernet1 and Ethernet2 are routed ports that both want
// VLAN 10 (the first one reported gets it); VLAN 20 is a primary VLAN whose
// secondary 30 its VLAN interface routes.
struct Switch {
  Zel::Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("main");
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlan");

  void routedPort(char const* name, unsigned vlan) {
    auto intf = config->switchIntfConfigIs(Norv::IntfId(name));
    intf->switchportModeIs(Bridging::kRoutedPortMode);
    intf->nativeVlanIs(Bridging::VlanId(vlan));
  }
  void privateVlan(unsigned primary, unsigned secondary) {
    config->vlanConfigIs(Bridging::VlanId(primary));
    auto second = config->vlanConfigIs(Bridging::VlanId(secondary));
    second->vlanTypeIs(Bridging::VlanType(1));
    second->primaryVlanIs(Bridging::VlanIdOrNone(primary));
    pvlan->primaryVlanIs(Bridging::VlanId(primary))->secondaryVlanIs(Bridging::VlanId(secondary), 1);
  }
};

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
    Switch sw;
    sw.routedPort("Ethernet1", 10);
    sw.routedPort("Ethernet2", 10);
    sw.privateVlan(20, 30);

    Zel::Ptr<IntfVlanId::Table> table = IntfVlanId::tableFactory("example");
    Zel::Ptr<IntfVlanId::ConfigSm> root =
        IntfVlanId::configSmFactory(sw.activity, sw.config, sw.pvlan, table);

    Norv::IntfId const eth1("Ethernet1"), eth2("Ethernet2"), vlan10("Vlan10"), vlan20("Vlan20");
    Norv::IntfId const holder = table->vlanIdToIntfId(VlanId(10));
    Norv::IntfId const waiter = holder == eth1 ? eth2 : eth1;
    // VLAN -> interface: its routed port, else its VLAN interface.
    show("vlanIdToIntfId(20)", table->vlanIdToIntfId(VlanId(20)), vlan20);
    // Interface -> VLAN: a VLAN interface whose VLAN a routed port holds has none.
    show("intfIdToVlanId(holder of 10)", table->intfIdToVlanId(holder), VlanIdOrNone(10));
    show("intfIdToVlanId(Vlan10)", table->intfIdToVlanId(vlan10), VlanIdOrNone::none());
    show("VLAN set of the holder", vlanSet(*table, holder), Vlans{VlanId(10)});
    // The primary's VLAN interface routes its secondary too.
    show("VLAN set of Vlan20", vlanSet(*table, vlan20), Vlans{VlanId(20), VlanId(30)});

    // The holder stops being a routed port: VLAN 10 passes to the waiting one.
    sw.config->switchIntfConfig(holder)->switchportModeIs(Bridging::SwitchportMode(0));
    show("vlanIdToIntfId(10) after the hand-over", table->vlanIdToIntfId(VlanId(10)), waiter);
    root->doVerify();

    // Teardown: everything the root wrote goes back.
    root->doPrepareToDie();
    root = nullptr;
    show("vlanIdToIntfId(10) after teardown", table->vlanIdToIntfId(VlanId(10)), vlan10);
    show("VLAN set of Vlan20 after teardown", vlanSet(*table, vlan20), Vlans{VlanId(20)});
  } catch (Zel::Exception const& e) {
    std::cerr << "error: " << e.what() << '\n';
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
