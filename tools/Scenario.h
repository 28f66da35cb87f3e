// tools/Scenario.h - a scenario of the intfvlan command, as checked data.
//
// A scenario is a switch's initial inputs and a list of changes to them. The
// loader (ScenarioLoader.h) builds one only from a file that is valid as a
// whole, so that whoever runs it (Runner.h) never meets a value the library
// would refuse: every VLAN is in range, every interface name non-empty and
// none names a VLAN interface.
//
//   auto loaded = intfvlan::parseScenario(text);
//   if (auto const* s = std::get_if<intfvlan::Scenario>(&loaded)) ... s->changes ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intfvlan {

// The input entries a change can address.
enum class EntryKind : std::uint8_t { vlanConfig, switchIntfConfig, sviMapping, primaryVlan };

struct EntryRef {
  EntryKind kind = EntryKind::vlanConfig;
  std::uint16_t vlan = 0;  // the key of every kind but switchIntfConfig
  std::string intf;        // the key of switchIntfConfig
  friend bool operator==(EntryRef const&, EntryRef const&) = default;
};

// The writable fields of the entries; the two secondaryVlan fields are
// collections, written one key at a time.
enum class Field : std::uint8_t {
  vlanType,            // vlanConfig
  primaryVlan,         // vlanConfig; 0 for none
  switchportMode,      // switchIntfConfig
  nativeVlan,          // switchIntfConfig
  defaultSviMapping,   // sviMapping; 0 or 1
  sviSecondaryVlan,    // sviMapping's secondaryVlan[key]; 0 or 1
  pvlanSecondaryVlan,  // primaryVlan's secondaryVlan[key]
};

struct FieldWrite {
  Field field = Field::vlanType;
  std::uint16_t key = 0;  // the secondary VLAN, for the two collection fields
  std::uint32_t value = 0;
  friend bool operator==(FieldWrite const&, FieldWrite const&) = default;
};

struct Change {
  enum class Op : std::uint8_t { set, remove, batch, show, verify };
  Op op = Op::show;
  // set: the entry, created when absent, then its writes in file order.
  // remove: the entry, or with `secondary` one key of its secondaryVlan.
  EntryRef entry;
  std::vector<FieldWrite> writes;
  std::optional<std::uint16_t> secondary;
  // batch: the changes applied while the activity defers.
  std::vector<Change> changes;
};

struct Scenario {
  // set changes that publish the initial config (and an explicit
  // private-VLAN state), in file order.
  std::vector<Change> initial;
  // True when the file gives the private-VLAN state; else it is derived
  // from the VLAN configuration.
  bool explicitPvlanLibState = false;
  std::vector<Change> changes;
};

}  // namespace intfvlan
