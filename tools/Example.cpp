// tools/Example.cpp - the example: what the library does, in a few changes.
//
// Ethernet2 asks for VLAN 100, which Ethernet1 holds, and waits; Ethernet1
// goes and the VLAN passes to Ethernet2. Primary VLAN 10 routes its
// secondaries under the default mapping; primary 20 lists only 21, so 22 is
// layer 2 only. The batch coalesces: the roots take the two switch
// interface changes in one sweep.
#include "tools/Example.h"

namespace intfvlan {

std::string_view exampleScenario() {
  return R"({
  "config": {
    "vlanConfig": {
      "10": {},
      "11": { "vlanType": "isolated", "primaryVlan": 10 },
      "12": { "vlanType": "community", "primaryVlan": 10 },
      "20": {},
      "21": { "vlanType": "isolated", "primaryVlan": 20 },
      "22": { "vlanType": "community", "primaryVlan": 20 }
    },
    "switchIntfConfig": {
      "Ethernet1": { "switchportMode": "routed", "nativeVlan": 100 },
      "Ethernet3": { "switchportMode": "routed", "nativeVlan": 200 }
    },
    "sviMapping": {
      "20": { "defaultSviMapping": false, "secondaryVlan": { "21": true } }
    }
  },
  "changes": [
    { "op": "set", "path": "/config/switchIntfConfig/Ethernet2", "value": { "switchportMode": "routed", "nativeVlan": 100 } },
    { "op": "show" },
    { "op": "delete", "path": "/config/switchIntfConfig/Ethernet1" },
    { "op": "batch", "changes": [
      { "op": "set", "path": "/config/switchIntfConfig/Ethernet4", "value": { "switchportMode": "routed", "nativeVlan": 300 } },
      { "op": "delete", "path": "/config/switchIntfConfig/Ethernet3" }
    ] },
    { "op": "verify" }
  ]
}
)";
}

}  // namespace intfvlan
