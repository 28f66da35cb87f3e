// tools/InputWriter.cpp - one entry's writes through the components' writers.
#include "tools/InputWriter.h"

#include <algorithm>

namespace intfvlan {

using Bridging::VlanId;

// The kind decides which part of the reference counts: the interface name for switchIntfConfig,
// the VLAN for the other three.
bool InputWriter::exists(EntryRef const& e) const {
  switch (e.kind) {
    case EntryKind::vlanConfig: return static_cast<bool>(config_.vlanConfig(VlanId(e.vlan)));
    case EntryKind::switchIntfConfig: return static_cast<bool>(config_.switchIntfConfig(Norv::IntfId(e.intf)));
    case EntryKind::sviMapping: return static_cast<bool>(config_.sviMapping(VlanId(e.vlan)));
    case EntryKind::primaryVlan: return static_cast<bool>(pvlan_.primaryVlan(VlanId(e.vlan)));
  }
  // Reached only by a kind outside the enumerators above.
  return false;
}

void InputWriter::create(EntryRef const& e) {
  switch (e.kind) {
    case EntryKind::vlanConfig: config_.vlanConfigIs(VlanId(e.vlan)); break;
    case EntryKind::switchIntfConfig: config_.switchIntfConfigIs(Norv::IntfId(e.intf)); break;
    case EntryKind::sviMapping: config_.sviMappingIs(VlanId(e.vlan)); break;
    case EntryKind::primaryVlan: pvlan_.primaryVlanIs(VlanId(e.vlan)); break;
  }
}

// The field alone selects the collection and e.kind is not consulted, so the field must belong to
// the entry's kind. The looked-up entry is dereferenced without a test, which is why it has to
// exist.
void InputWriter::write(EntryRef const& e, FieldWrite const& w) {
  switch (w.field) {
    case Field::vlanType:
      config_.vlanConfig(VlanId(e.vlan))->vlanTypeIs(Bridging::VlanType(w.value));
      break;
    case Field::primaryVlan:
      config_.vlanConfig(VlanId(e.vlan))->primaryVlanIs(Bridging::VlanIdOrNone(w.value));
      break;
    case Field::switchportMode:
      config_.switchIntfConfig(Norv::IntfId(e.intf))->switchportModeIs(Bridging::SwitchportMode(w.value));
      break;
    case Field::nativeVlan:
      config_.switchIntfConfig(Norv::IntfId(e.intf))->nativeVlanIs(VlanId(w.value));
      break;
    case Field::defaultSviMapping:
      config_.sviMapping(VlanId(e.vlan))->defaultSviMappingIs(w.value != 0);
      break;
    case Field::sviSecondaryVlan:
      // The key is the secondary and the value its flag: key 21 with value 0 stores false for 21,
      // which is not the same as removing the key.
      config_.sviMapping(VlanId(e.vlan))->secondaryVlanIs(VlanId(w.key), w.value != 0);
      break;
    case Field::pvlanSecondaryVlan:
      pvlan_.primaryVlan(VlanId(e.vlan))->secondaryVlanIs(VlanId(w.key), w.value);
      break;
  }
}

// With a secondary, any kind other than sviMapping is taken to mean the private-VLAN entry, so
// pass one only for those two kinds.
void InputWriter::remove(EntryRef const& e, std::optional<std::uint16_t> secondary) {
  if (secondary) {
    VlanId const s(*secondary);
    if (e.kind == EntryKind::sviMapping) {
      if (auto m = config_.sviMapping(VlanId(e.vlan))) m->secondaryVlanDel(s);
    } else if (auto p = pvlan_.primaryVlan(VlanId(e.vlan))) {
      p->secondaryVlanDel(s);
    }
    // Leaves the entry itself in place, even when its last secondary has just gone.
    return;
  }
  switch (e.kind) {
    case EntryKind::vlanConfig: config_.vlanConfigDel(VlanId(e.vlan)); break;
    case EntryKind::switchIntfConfig: config_.switchIntfConfigDel(Norv::IntfId(e.intf)); break;
    case EntryKind::sviMapping: config_.sviMappingDel(VlanId(e.vlan)); break;
    case EntryKind::primaryVlan: pvlan_.primaryVlanDel(VlanId(e.vlan)); break;
  }
}

namespace {

bool writes(std::vector<FieldWrite> const& ws, Field f) {
  return std::any_of(ws.begin(), ws.end(), [f](FieldWrite const& w) { return w.field == f; });
}

// Looks at the key and not the value, so a secondary written as false still counts as listed and
// is kept.
bool listed(std::vector<FieldWrite> const& ws, Field f, std::uint16_t key) {
  return std::any_of(ws.begin(), ws.end(), [&](FieldWrite const& w) { return w.field == f && w.key == key; });
}

}  // namespace

void InputWriter::replace(EntryRef const& e, std::vector<FieldWrite> const& ws) {
  // The defaults of a new entry (host-api.md), for the fields not given.
  std::vector<FieldWrite> all;
  // Gathers defaults for the fields not given and removes unlisted secondaries at once; the field
  // writes follow after the switch.
  switch (e.kind) {
    case EntryKind::vlanConfig:
      if (!writes(ws, Field::vlanType)) all.push_back({Field::vlanType, 0, 0});
      if (!writes(ws, Field::primaryVlan)) all.push_back({Field::primaryVlan, 0, 0});
      break;
    case EntryKind::switchIntfConfig:
      if (!writes(ws, Field::switchportMode)) all.push_back({Field::switchportMode, 0, 0});
      // The native VLAN goes back to 1, not to 0 like the other fields of this kind.
      if (!writes(ws, Field::nativeVlan)) all.push_back({Field::nativeVlan, 0, 1});
      break;
    case EntryKind::sviMapping: {
      if (!writes(ws, Field::defaultSviMapping)) all.push_back({Field::defaultSviMapping, 0, 1});
      // Keys are collected first and removed after the loop, so the collection does not change
      // under its iterator. If the mapping holds 21 and 22 and the writes list 21, only 22 is
      // removed.
      std::vector<std::uint16_t> gone;
      auto const mapping = config_.sviMapping(VlanId(e.vlan));
      // Leaves just the switch: the writes below still run, and they need the entry.
      if (!mapping) break;
      for (auto it = mapping->secondaryVlanIteratorConst(); it; ++it) {
        if (!listed(ws, Field::sviSecondaryVlan, it.key().value())) gone.push_back(it.key().value());
      }
      for (auto v : gone) remove(e, v);
      break;
    }
    // This kind has no single-valued field to reset, so only its unlisted secondaries need
    // attention.
    case EntryKind::primaryVlan: {
      std::vector<std::uint16_t> gone;
      auto const primary = pvlan_.primaryVlan(VlanId(e.vlan));
      if (!primary) break;
      for (auto it = primary->secondaryVlanIteratorConst(); it; ++it) {
        if (!listed(ws, Field::pvlanSecondaryVlan, it.key().value())) gone.push_back(it.key().value());
      }
      for (auto v : gone) remove(e, v);
      break;
    }
  }
  // A default is present only for a field the caller left out, so no given field is first reset
  // and then set again, which would show reactors a passing value.
  all.insert(all.end(), ws.begin(), ws.end());
  for (FieldWrite const& w : all) write(e, w);
}

}  // namespace intfvlan
