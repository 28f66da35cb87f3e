// registry/Schema.h - the registered schema of the types both flavours share
// in shape: the VLAN set, the interface set and the three state machines.
// Each builder takes the flavour (F: its policy struct, N: its names) and
// fetches every type object it names, so that a unit's description is
// complete before the unit opens its first scope. The tables' schemas differ
// and live with each flavour's unit.
#pragma once

#include <vector>

#include "platform/Zel.h"
#include "registry/Registration.h"
#include "registry/SmGeneric.h"

namespace IntfVlanIdRegistry::schema {

using Zel::AttrFlags;
using Kind = Zel::ZelAttrIntrospectionFlags;

// Flag words that recur; the bits are the schema's.
inline constexpr AttrFlags kOperation = AttrFlags::of({0, 17}, {10});
// kOperation with 27 added. The set flavour's table uses it for intfIdToVlanIdSet, an operation
// whose result is a SviVlanSet.
inline constexpr AttrFlags kLookupOfReference = AttrFlags::of({0, 17, 27}, {10});
// kOperation without 17, for the two operations notifieeSwitches lists.
inline constexpr AttrFlags kFrameworkOperation = AttrFlags::of({0}, {10});
// Goes with the fwkKey entries, which have id 0 and kind framework.
inline constexpr AttrFlags kFwkKey = AttrFlags::of({0, 21}, {10});
// Used for zelFwkActivity in the two child machines; configSm spells out a longer word of its own
// for the attribute of that name.
inline constexpr AttrFlags kFwkActivity = AttrFlags::of({0, 27}, {10});
inline constexpr AttrFlags kKeyValue = AttrFlags::of({0, 17, 21}, {10});
// kKeyValue with 1 and 8 added.
inline constexpr AttrFlags kWritableValue = AttrFlags::of({0, 1, 8, 17, 21}, {10});
inline constexpr AttrFlags kInputReference = AttrFlags::of({0, 3, 8, 17, 21, 27}, {10});
// kInputReference with 1 added. Of the SVI machine's inputs, sviMapping and vlanConfig take this
// word and primaryVlanState takes the one without it.
inline constexpr AttrFlags kWritableInputReference = AttrFlags::of({0, 1, 3, 8, 17, 21, 27}, {10});
// The first list equals that of kInputReference; only the 30 in the second list tells the two
// apart.
inline constexpr AttrFlags kHeldReference = AttrFlags::of({0, 3, 8, 17, 21, 27}, {10, 30});
// kHeldReference with 28 added, used where a child machine refers to its ConfigSm.
inline constexpr AttrFlags kBackReference = AttrFlags::of({0, 3, 8, 17, 21, 27, 28}, {10, 30});
inline constexpr AttrFlags kCollection = AttrFlags::of({0, 1, 8, 17, 21, 23, 24}, {10});
inline constexpr AttrFlags kNotifyingCollection = AttrFlags::of({0, 1, 6, 8, 17, 21, 23, 24}, {10});
// kCollection with 27 in the first list and 28 in the second, for the machines ConfigSm
// instantiates.
inline constexpr AttrFlags kChildren = AttrFlags::of({0, 1, 8, 17, 21, 23, 24, 27}, {10, 28});
// kChildren with 6 in place of 1, for the VLAN sets the table instantiates.
inline constexpr AttrFlags kTableSets = AttrFlags::of({0, 6, 8, 17, 21, 23, 24, 27}, {10, 28});

// Fixes the result as a pointer to const, the form the valueType and keyType fields hold, so the
// builders below can move it straight in.
template <class T>
Zel::Ptr<Zel::ZelType const> typeOf() {
  return Zel::typeOf<T>();
}

// Leaves keyType and params empty, which sends the attribute down registerAttr's last route.
// Framework entries such as fwkKey pass their kind explicitly.
inline AttrSpec value(char const* name, Zel::AttributeId id, Zel::Ptr<Zel::ZelType const> type,
                      AttrFlags flags, Kind kind = Kind::attribute) {
  return {.name = name, .id = id, .kind = kind, .valueType = std::move(type), .flags = flags};
}
// A collection that does not build its elements: the kind stays attribute, and the key type alone
// marks it as keyed. A set is written with bool as its value type, so secondaryVlan is bool keyed
// by VlanId.
inline AttrSpec collection(char const* name, Zel::AttributeId id, Zel::Ptr<Zel::ZelType const> type,
                           Zel::Ptr<Zel::ZelType const> key, AttrFlags flags = kCollection) {
  return {.name = name,
          .id = id,
          .kind = Kind::attribute,
          .valueType = std::move(type),
          .keyType = std::move(key),
          .flags = flags};
}
// The result type travels in valueType. An empty params list is a real choice of route:
// registerAttr then lets the service define the operation instead of queueing parameter names
// itself.
inline AttrSpec operation(char const* name, Zel::AttributeId id, std::vector<Param> params = {},
                          Zel::Ptr<Zel::ZelType const> result = typeOf<void>(), AttrFlags flags = kOperation) {
  return {.name = name,
          .id = id,
          .kind = Kind::operation,
          .valueType = std::move(result),
          .flags = flags,
          .params = std::move(params)};
}
// A collection that builds its own elements. keyAttr must name an attribute already registered on
// the element's type, because registerAttr looks it up there; "intfId" on SwitchIntfConfigSm is
// one. elementParams may be shorter than the element's constructor arguments: sviMappingStateSm
// lists three of six.
inline AttrSpec children(char const* name, Zel::AttributeId id, Zel::Ptr<Zel::ZelType const> element,
                         char const* keyAttr, Zel::Ptr<Zel::ZelType const> key,
                         std::vector<Param> elementParams, AttrFlags flags, bool furtherSetting) {
  return {.name = name,
          .id = id,
          .kind = Kind::instantiatingCollection,
          .valueType = std::move(element),
          .keyType = std::move(key),
          .flags = flags,
          .keyAttr = keyAttr,
          .elementParams = std::move(elementParams),
          .furtherSetting = furtherSetting};
}
// The framework's attributes every state machine registers last.
inline std::vector<AttrSpec> notifieeSwitches() {
  // Both have id 0, which isRegistered never accepts. The list is returned by value, so each
  // caller may move the entries out of its own copy.
  return {operation("hasNotificationActiveIs", 0, {{"hasNotificationActiveIs", "bool"}}, typeOf<void>(),
                    kFrameworkOperation),
          operation("zelDoZombieReactors", 0, {{"on", "bool"}}, typeOf<void>(), kFrameworkOperation)};
}

// The VLAN set of either flavour.
template <class Set>
TypeSpec sviVlanSet() {
  // The name "vlanIntf" is also the key attribute that the set flavour's table gives for its
  // intfIdVlanIdSet collection, so the two must change together. Its flag word is kHeldReference
  // without 27, written out because no shared constant has that combination.
  return {.type = Set::_fwkType(),
          .size = sizeof(Set),
          .constructorArgs = {{"vlanIntf", "Norv::IntfId"}},
          .attrs = {
              value("vlanIntf", Set::kVlanIntfId, typeOf<Norv::IntfId>(),
                    AttrFlags::of({0, 3, 8, 17, 21}, {10, 30})),
              collection("vlanId", Set::kVlanIdId, typeOf<bool>(), typeOf<Bridging::VlanId>(),
                         kNotifyingCollection),
              operation("handleInitialized", Set::kHandleInitializedId),
              value("fwkKey", 0, typeOf<Norv::IntfId>(), kFwkKey, Kind::framework),
          }};
}

// The names that tell the flavours' schemas apart.
struct FlavourNames {
  // The specs copy these pointers, not the text, so the strings must outlive every description
  // made from them. String literals do, even when the FlavourNames object itself is a temporary.
  char const* configSm;  // "IntfVlanId::ConfigSm"
  char const* table;     // "IntfVlanId::Table"
  // Serves both as the name of the table attribute and as the constructor argument's name in the
  // SVI and configuration machines; the attribute's id stays Ids::table in either flavour.
  char const* tableAttr;  // "intfVlanIdTable"
};

template <class F>
TypeSpec intfSet() {
  using IntfSet = typename F::ConfigSm::IntfSet;
  // The flags are merged into the type's own by registerType, not written over them. The word for
  // member is kCollection with 2 added.
  return {.type = IntfSet::_fwkType(),
          .size = sizeof(IntfSet),
          .flags = Zel::kZelTypeFlagValue,
          .attrs = {collection("member", IntfSet::kMemberId, typeOf<bool>(), typeOf<Norv::IntfId>(),
                               AttrFlags::of({0, 1, 2, 8, 17, 21, 23, 24}, {10}))}};
}

template <class F>
TypeSpec switchIntfConfigSm(FlavourNames const& n) {
  using Sm = typename F::SwitchIntfConfigSm;
  using Ids = SwitchIntfConfigSmIds;
  // intfId has to stay in this list under that name: ConfigSm's switchIntfConfigSm collection
  // looks it up as the key attribute of this type.
  std::vector<AttrSpec> attrs = {
      value("zelFwkActivity", 0, typeOf<Zel::ActivityConfig>(), kFwkActivity, Kind::framework),
      value("switchIntfConfig", Ids::switchIntfConfig, typeOf<Bridging::SwitchIntfConfig>(), kInputReference),
      value("intfId", Ids::intfId, typeOf<Norv::IntfId>(), kKeyValue, Kind::framework),
      value("configSm", Ids::configSm, typeOf<typename F::ConfigSm>(), kBackReference),
      operation("handleSwitchportModeAndNativeVlan", Ids::handleSwitchportModeAndNativeVlan),
      operation("doPrepareToDie", Ids::doPrepareToDie),
      value("fwkKey", 0, typeOf<Norv::IntfId>(), kFwkKey, Kind::framework),
  };
  // The switches go in last, after fwkKey. The loop keeps the returned temporary alive until it
  // ends, so moving out of its entries is sound.
  for (AttrSpec& a : notifieeSwitches()) attrs.push_back(std::move(a));
  return {.type = Sm::_fwkType(),
          .size = sizeof(Sm),
          .constructorArgs = {{"switchIntfConfig", "Bridging::SwitchIntfConfig"}, {"configSm", n.configSm}},
          .attrs = std::move(attrs)};
}

template <class F>
TypeSpec sviMappingStateSm(FlavourNames const& n) {
  using Sm = typename F::SviMappingStateSm;
  using Ids = SviMappingStateSmIds;
  Zel::Ptr<Zel::ZelType const> const vlan = typeOf<Bridging::VlanId>();
  // primaryVlan must keep its name, since ConfigSm's sviMappingStateSm collection uses it as the
  // key attribute. The order here is the registration order, and the order in which a unit keeps
  // its handles.
  std::vector<AttrSpec> attrs = {
      value("zelFwkActivity", 0, typeOf<Zel::ActivityConfig>(), kFwkActivity, Kind::framework),
      value("primaryVlanState", Ids::primaryVlanState, typeOf<PrivateVlanLib::PrimaryVlanState>(),
            kInputReference),
      value("sviMapping", Ids::sviMapping, typeOf<Bridging::SviMappingState>(), kWritableInputReference),
      value("vlanConfig", Ids::vlanConfig, typeOf<Bridging::VlanConfig>(), kWritableInputReference),
      // The set flavour only holds the configuration, without a reactor.
      value("config", Ids::config, typeOf<Bridging::Config>(), F::kSingle ? kInputReference : kHeldReference),
      value("configSm", Ids::configSm, typeOf<typename F::ConfigSm>(), kBackReference),
      value(n.tableAttr, Ids::table, typeOf<typename F::Table>(), kHeldReference),
      value("primaryVlan", Ids::primaryVlan, vlan, kKeyValue, Kind::framework),
      value("vlanIntf", Ids::vlanIntf, typeOf<Norv::IntfId>(), kWritableValue),
      collection("secondaryVlan", Ids::secondaryVlan, typeOf<bool>(), vlan),
      operation("handleSecondaryVlanMapping", Ids::handleSecondaryVlanMapping, {{"key", "Bridging::VlanId"}}),
      operation("handleSecondaryVlanSviMapping", Ids::handleSecondaryVlanSviMapping,
                {{"key", "Bridging::VlanId"}}),
      operation("handleDefaultSviMapping", Ids::handleDefaultSviMapping),
      value("defaultSviMapping", Ids::defaultSviMapping, typeOf<bool>(), kWritableValue),
      operation("handleIsSecondaryVlan", Ids::handleIsSecondaryVlan),
      value("canHaveSecondaryVlans", Ids::canHaveSecondaryVlans, typeOf<bool>(), kWritableValue),
      operation("mapVlan", Ids::mapVlan,
                {{"secondary", "Bridging::VlanId"}, {"l2Mapped", "bool"}, {"l3Mapped", "bool"}}),
      value("initialized", Ids::initialized, typeOf<bool>(), kWritableValue),
      operation("handleInitialized", Ids::handleInitialized),
      operation("doPrepareToDie", Ids::doPrepareToDie),
      value("fwkKey", 0, vlan, kFwkKey, Kind::framework),
  };
  for (AttrSpec& a : notifieeSwitches()) attrs.push_back(std::move(a));
  // Lists all six constructor arguments, each under the name of the attribute that holds it.
  // ConfigSm's collection names only the first three as element parameters, so a change here may
  // need one there.
  return {.type = Sm::_fwkType(),
          .size = sizeof(Sm),
          .constructorArgs = {{"primaryVlanState", "PrivateVlanLib::PrimaryVlanState"},
                              {"sviMapping", "Bridging::SviMappingState"},
                              {"vlanConfig", "Bridging::VlanConfig"},
                              {"config", "Bridging::Config"},
                              {"configSm", n.configSm},
                              {n.tableAttr, n.table}},
          .attrs = std::move(attrs)};
}

template <class F>
TypeSpec configSm(FlavourNames const& n) {
  using Sm = typename F::ConfigSm;
  using Ids = ConfigSmIds<F>;
  Zel::Ptr<Zel::ZelType const> const vlan = typeOf<Bridging::VlanId>();
  Zel::Ptr<Zel::ZelType const> const intf = typeOf<Norv::IntfId>();
  std::vector<AttrSpec> attrs = {
      value("zelFwkActivity", 0, typeOf<Zel::ActivityConfig>(), AttrFlags::of({0, 1, 2, 3, 8, 13, 27}, {10})),
      value("config", Ids::config, typeOf<Bridging::Config>(), kInputReference),
      value("pvlanLibState", Ids::pvlanLibState, typeOf<PrivateVlanLib::LibState>(), kInputReference),
      value(n.tableAttr, Ids::table, typeOf<typename F::Table>(), kHeldReference),
  };
  // Taken while attrs holds just the four entries above, giving 4 - 1 = 3, the table. Computed
  // after the later appends it would point at the end and register the interface set too late.
  std::size_t const nestedAfter = attrs.size() - 1;  // the interface set follows the table
  // Only the set flavour has this attribute. With if constexpr the branch is not instantiated for
  // the single flavour, so its ConfigSmIds need not declare routedPortName. It lands at index 4,
  // after the nested interface set.
  if constexpr (!F::kSingle) attrs.push_back(collection("routedPortName", Ids::routedPortName, intf, vlan));
  // desiredRoutedPortName has the interface set as its value type, which is why that type is
  // registered before this group begins. The two children entries rely in the same way on their
  // element types being registered earlier in the unit.
  std::vector<AttrSpec> rest = {
      collection("desiredRoutedPortName", Ids::desiredRoutedPortName, typeOf<typename Sm::IntfSet>(), vlan),
      collection("desiredInternalVlanId", Ids::desiredInternalVlanId, typeOf<Bridging::VlanIdOrNone>(), intf),
      operation("doSetDesiredInternalVlanId", Ids::doSetDesiredInternalVlanId,
                {{"intfId", "Norv::IntfId"}, {"newDesiredInternalVlanId", "Bridging::VlanIdOrNone"}}),
      operation("doSetInternalVlanId", Ids::doSetInternalVlanId,
                {{"intfId", "Norv::IntfId"}, {"newInternalVlanId", "Bridging::VlanIdOrNone"}}),
      children("switchIntfConfigSm", Ids::switchIntfConfigSm, typeOf<typename F::SwitchIntfConfigSm>(), "intfId",
               intf, {{"switchIntfConfig", "Bridging::SwitchIntfConfig"}}, kChildren, false),
      operation("handleSwitchIntfConfig", Ids::handleSwitchIntfConfig, {{"intfId", "Norv::IntfId"}}),
      operation("handleVlanConfig", Ids::handleVlanConfig, {{"vlanId", "Bridging::VlanId"}}),
      children("sviMappingStateSm", Ids::sviMappingStateSm, typeOf<typename F::SviMappingStateSm>(),
               "primaryVlan", vlan,
               {{"primaryVlanState", "PrivateVlanLib::PrimaryVlanState"},
                {"sviMapping", "Bridging::SviMappingState"},
                {"vlanConfig", "Bridging::VlanConfig"}},
               kChildren, false),
      operation("handleSviMappingState", Ids::handleSviMappingState, {{"vlanId", "Bridging::VlanId"}}),
      operation("handlePrimaryVlanState", Ids::handlePrimaryVlanState, {{"vlanId", "Bridging::VlanId"}}),
      operation("doPrepareToDie", Ids::doPrepareToDie),
      operation("doVerify", Ids::doVerify),
  };
  for (AttrSpec& a : rest) attrs.push_back(std::move(a));
  for (AttrSpec& a : notifieeSwitches()) attrs.push_back(std::move(a));
  std::vector<TypeSpec> nested;
  // The interface set appears only here, not among the unit's top-level types, so initialiseUnit
  // publishes it but finds no description for it.
  nested.push_back(intfSet<F>());
  return {.type = Sm::_fwkType(),
          .size = sizeof(Sm),
          .constructorArgs = {{"zelFwkActivity", "Zel::ActivityConfig"},
                              {"config", "Bridging::Config"},
                              {"pvlanLibState", "PrivateVlanLib::LibState"},
                              {n.tableAttr, n.table}},
          .attrs = std::move(attrs),
          .nested = std::move(nested),
          .nestedAfter = nestedAfter};
}

// The state-machine unit of a flavour, in registration order.
template <class F>
std::vector<TypeSpec> stateMachineUnit(FlavourNames const& n) {
  // The child machines must precede ConfigSm: registering its two instantiating collections looks
  // up "intfId" and "primaryVlan" in the children's attribute scopes, and these are filled only
  // when the children are registered.
  std::vector<TypeSpec> types;
  types.push_back(switchIntfConfigSm<F>(n));
  types.push_back(sviMappingStateSm<F>(n));
  types.push_back(configSm<F>(n));
  return types;
}

}  // namespace IntfVlanIdRegistry::schema
