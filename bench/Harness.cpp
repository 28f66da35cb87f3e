// bench/Harness.cpp - what the running roots and the check share.
#include "bench/Harness.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace Bench {

// Turns the floor's compact data into what the benchmarks and the check use: changes given as
// indexes become calls on the library's inputs, table changes become counts, and interface indexes
// become names. It also samples the process's memory, so callers can subtract two readings.
std::string describe(Counts const& c) {
  return "{sets made " + std::to_string(c.setMade) + ", set changes " + std::to_string(c.vlanInSet) +
         ", internal VLANs " + std::to_string(c.internalVlan) + "}";
}

void CountingObserver::onTableChange(TableChange change, std::uint32_t, std::uint16_t) {
  switch (change) {
    case TableChange::setMade: ++counts.setMade; break;
    case TableChange::vlanInSet: ++counts.vlanInSet; break;
    case TableChange::internalVlan: ++counts.internalVlan; break;
  }
}

void publishChange(Inputs& in, Scenario const&, NativeMove m) {
  in.routed[m.routedIndex]->nativeVlanIs(Bridging::VlanId(m.vlan));
}
void publishChange(Inputs& in, Scenario const&, ModeChange m) {
  in.routed[m.routedIndex]->switchportModeIs(m.routed ? Bridging::kRoutedPortMode : Bridging::SwitchportMode(0));
}
void publishChange(Inputs& in, Scenario const& s, ListToggle t) {
  auto const [primary, slot] = s.listed[t.listedIndex];
  in.mappings[primary]->secondaryVlanIs(Bridging::VlanId(s.primaries[primary].secondaries[slot]), t.listed);
}

Memory memoryNow() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    // A failed open or parse leaves resident at 0, so the reading is zero rather than an error.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  struct mallinfo2 const mi = mallinfo2();
  // Large blocks that malloc maps separately appear in hblkhd, not uordblks, so both are added.
  return Memory{static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)),
                static_cast<double>(mi.uordblks + mi.hblkhd)};
}

std::string floorIntfName(Scenario const& s, std::uint32_t routedCount, std::uint32_t intf) {
  // With 250 routed ports, index 350 gives Vlan100, while 249 is looked up as the last routed
  // port.
  if (intf >= routedCount) return "Vlan" + std::to_string(intf - routedCount);
  return s.intfs[s.routed[intf]].name().str();
}

}  // namespace Bench
