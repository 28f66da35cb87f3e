// tests/SchemaTest.cpp - the registered schema of both flavours, attribute by
// attribute, against the contract; the type-level facts; and the library's
// type manifest section.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Zel.h"
#include "registry/Registration.h"
#include "registry/SetTypes.h"
#include "registry/SingleTypes.h"

namespace {

// One registered attribute as the contract states it. Flags are the set bits
// of word 0 and word 1 ("0,3 / 10"); params are "name Type" pairs, for
// instantiating collections the element's constructor parameters.
struct AttrRow {
  // Full name of the owning type, taken from the constants below. It serves both as the grouping
  // key for the expected rows and as the argument to Zel::typeNode, so a misspelling would show up
  // as an extra type.
  char const* type;
  // Not unique within a type: the kSwitch group alone has four rows with id 0. Ids therefore
  // cannot serve as a key for these rows; position within the group decides which registered
  // attribute a row is matched with.
  int id;
  char const* name;
  // Numeric value of the attribute's introspectionFlags(). In this table 34 appears only on the
  // six attributes that kCollections lists as well.
  int kind;
  // Full name of the value type, "void" included. An attribute registered without any value type
  // renders as "(none)", which no row uses, so such an attribute would fail the comparison.
  char const* valueType;
  char const* keyType;  // "" for none
  // Compared as text with what flags().text() returns, so the order of the bits and the spacing
  // around the slash count as much as the bits themselves.
  char const* flags;
  // Must match the joined form paramsText builds: name, one space, type, and ", " between pairs.
  // An attribute without parameters has the empty string here, not a null pointer, because rowText
  // turns each field into a std::string.
  char const* params;
};

// The single-VLAN flavour; "S" rows are the set flavour's. Inherited
// attributes (references, name) come first, as the framework copies them.
constexpr char kSet[] = "IntfVlanId::SviVlanSet";
constexpr char kTable[] = "IntfVlanId::Table";
constexpr char kSwitch[] = "IntfVlanId::SwitchIntfConfigSm";
constexpr char kSvi[] = "IntfVlanId::SviMappingStateSm";
constexpr char kRoot[] = "IntfVlanId::ConfigSm";
// IntfSet is nested in ConfigSm, so its full name has three parts, while the short name checked
// further down is just "IntfSet".
constexpr char kIntfSet[] = "IntfVlanId::ConfigSm::IntfSet";
constexpr char kSSet[] = "IntfVlanIdSet::SviVlanSet";
constexpr char kSTable[] = "IntfVlanIdSet::Table";
constexpr char kSSwitch[] = "IntfVlanIdSet::SwitchIntfConfigSm";
constexpr char kSSvi[] = "IntfVlanIdSet::SviMappingStateSm";
constexpr char kSRoot[] = "IntfVlanIdSet::ConfigSm";
constexpr char kSIntfSet[] = "IntfVlanIdSet::ConfigSm::IntfSet";

// Names for the value and key columns. The plain id and the "or none" form are separate registered
// types, so swapping them in a row is a mismatch even though both concern VLAN ids.
constexpr char kVlan[] = "Bridging::VlanId";
constexpr char kVlanOrNone[] = "Bridging::VlanIdOrNone";
constexpr char kIntf[] = "Norv::IntfId";

// Order matters within one type: the rows are compared position by position with
// type->attributes(). The groups themselves may stand in any order, since the test collects them
// in a map by type name. The two flavours are not plain copies: the set flavour's ConfigSm has an
// extra routedPortName at id 133, so its later own attributes sit one id higher, for example
// switchIntfConfigSm at 138 instead of 137.
AttrRow const kSchema[] = {
    // clang-format off
    {kSet, 1, "references", 0, "U32", "", "0 / 10", ""},
    {kSet, 130, "vlanIntf", 2, kIntf, "", "0,3,8,17,21 / 10,30", ""},
    {kSet, 131, "vlanId", 2, "bool", kVlan, "0,1,6,8,17,21,23,24 / 10", ""},
    {kSet, 132, "handleInitialized", 8, "void", "", "0,17 / 10", ""},
    {kSet, 0, "fwkKey", 0, kIntf, "", "0,21 / 10", ""},

    {kTable, 1, "references", 0, "U32", "", "0 / 10", ""},
    {kTable, 130, "name", 0, "Zel::Name", "", "0,3 / 10", ""},
    {kTable, 258, "routedPortName", 2, kIntf, kVlan, "0,1,8,17,21,23,24 / 10", ""},
    {kTable, 259, "internalVlanId", 2, kVlanOrNone, kIntf, "0,1,6,8,17,21,23,24 / 10", ""},
    {kTable, 260, "vlanIdToIntfId", 8, kIntf, "", "0,17 / 10", "vlanId Bridging::VlanId"},
    {kTable, 261, "intfIdToVlanId", 8, kVlanOrNone, "", "0,17 / 10", "intfId Norv::IntfId"},
    {kTable, 262, "intfIdToVlanIdSet", 8, kSet, "", "0,17,27 / 10", "vlanIntf Norv::IntfId"},
    {kTable, 263, "internalVlanIdSet", 34, kSet, kIntf, "0,6,8,17,21,23,24,27 / 10,28", "vlanIntf Norv::IntfId"},

    {kSwitch, 0, "zelFwkActivity", 0, "Zel::ActivityConfig", "", "0,27 / 10", ""},
    {kSwitch, 130, "switchIntfConfig", 2, "Bridging::SwitchIntfConfig", "", "0,3,8,17,21,27 / 10", ""},
    {kSwitch, 131, "intfId", 0, kIntf, "", "0,17,21 / 10", ""},
    {kSwitch, 132, "configSm", 2, kRoot, "", "0,3,8,17,21,27,28 / 10,30", ""},
    {kSwitch, 133, "handleSwitchportModeAndNativeVlan", 8, "void", "", "0,17 / 10", ""},
    {kSwitch, 134, "doPrepareToDie", 8, "void", "", "0,17 / 10", ""},
    {kSwitch, 0, "fwkKey", 0, kIntf, "", "0,21 / 10", ""},
    {kSwitch, 0, "hasNotificationActiveIs", 8, "void", "", "0 / 10", "hasNotificationActiveIs bool"},
    {kSwitch, 0, "zelDoZombieReactors", 8, "void", "", "0 / 10", "on bool"},

    {kSvi, 0, "zelFwkActivity", 0, "Zel::ActivityConfig", "", "0,27 / 10", ""},
    {kSvi, 130, "primaryVlanState", 2, "PrivateVlanLib::PrimaryVlanState", "", "0,3,8,17,21,27 / 10", ""},
    {kSvi, 131, "sviMapping", 2, "Bridging::SviMappingState", "", "0,1,3,8,17,21,27 / 10", ""},
    {kSvi, 132, "vlanConfig", 2, "Bridging::VlanConfig", "", "0,1,3,8,17,21,27 / 10", ""},
    {kSvi, 133, "config", 2, "Bridging::Config", "", "0,3,8,17,21,27 / 10", ""},
    {kSvi, 134, "configSm", 2, kRoot, "", "0,3,8,17,21,27,28 / 10,30", ""},
    {kSvi, 135, "intfVlanIdTable", 2, kTable, "", "0,3,8,17,21,27 / 10,30", ""},
    {kSvi, 136, "primaryVlan", 0, kVlan, "", "0,17,21 / 10", ""},
    {kSvi, 137, "vlanIntf", 2, kIntf, "", "0,1,8,17,21 / 10", ""},
    {kSvi, 138, "secondaryVlan", 2, "bool", kVlan, "0,1,8,17,21,23,24 / 10", ""},
    {kSvi, 139, "handleSecondaryVlanMapping", 8, "void", "", "0,17 / 10", "key Bridging::VlanId"},
    {kSvi, 140, "handleSecondaryVlanSviMapping", 8, "void", "", "0,17 / 10", "key Bridging::VlanId"},
    {kSvi, 141, "handleDefaultSviMapping", 8, "void", "", "0,17 / 10", ""},
    {kSvi, 144, "defaultSviMapping", 2, "bool", "", "0,1,8,17,21 / 10", ""},
    {kSvi, 145, "handleIsSecondaryVlan", 8, "void", "", "0,17 / 10", ""},
    {kSvi, 146, "canHaveSecondaryVlans", 2, "bool", "", "0,1,8,17,21 / 10", ""},
    {kSvi, 147, "mapVlan", 8, "void", "", "0,17 / 10", "secondary Bridging::VlanId, l2Mapped bool, l3Mapped bool"},
    {kSvi, 148, "initialized", 2, "bool", "", "0,1,8,17,21 / 10", ""},
    {kSvi, 149, "handleInitialized", 8, "void", "", "0,17 / 10", ""},
    {kSvi, 150, "doPrepareToDie", 8, "void", "", "0,17 / 10", ""},
    {kSvi, 0, "fwkKey", 0, kVlan, "", "0,21 / 10", ""},
    {kSvi, 0, "hasNotificationActiveIs", 8, "void", "", "0 / 10", "hasNotificationActiveIs bool"},
    {kSvi, 0, "zelDoZombieReactors", 8, "void", "", "0 / 10", "on bool"},

    {kRoot, 1, "references", 0, "U32", "", "0 / 10", ""},
    {kRoot, 0, "zelFwkActivity", 2, "Zel::ActivityConfig", "", "0,1,2,3,8,13,27 / 10", ""},
    {kRoot, 130, "config", 2, "Bridging::Config", "", "0,3,8,17,21,27 / 10", ""},
    {kRoot, 131, "pvlanLibState", 2, "PrivateVlanLib::LibState", "", "0,3,8,17,21,27 / 10", ""},
    {kRoot, 132, "intfVlanIdTable", 2, kTable, "", "0,3,8,17,21,27 / 10,30", ""},
    {kRoot, 133, "desiredRoutedPortName", 2, kIntfSet, kVlan, "0,1,8,17,21,23,24 / 10", ""},
    {kRoot, 134, "desiredInternalVlanId", 2, kVlanOrNone, kIntf, "0,1,8,17,21,23,24 / 10", ""},
    {kRoot, 135, "doSetDesiredInternalVlanId", 8, "void", "", "0,17 / 10",
     "intfId Norv::IntfId, newDesiredInternalVlanId Bridging::VlanIdOrNone"},
    {kRoot, 136, "doSetInternalVlanId", 8, "void", "", "0,17 / 10",
     "intfId Norv::IntfId, newInternalVlanId Bridging::VlanIdOrNone"},
    {kRoot, 137, "switchIntfConfigSm", 34, kSwitch, kIntf, "0,1,8,17,21,23,24,27 / 10,28",
     "switchIntfConfig Bridging::SwitchIntfConfig"},
    {kRoot, 138, "handleSwitchIntfConfig", 8, "void", "", "0,17 / 10", "intfId Norv::IntfId"},
    {kRoot, 140, "handleVlanConfig", 8, "void", "", "0,17 / 10", "vlanId Bridging::VlanId"},
    {kRoot, 142, "sviMappingStateSm", 34, kSvi, kVlan, "0,1,8,17,21,23,24,27 / 10,28",
     "primaryVlanState PrivateVlanLib::PrimaryVlanState, sviMapping Bridging::SviMappingState, "
     "vlanConfig Bridging::VlanConfig"},
    {kRoot, 143, "handleSviMappingState", 8, "void", "", "0,17 / 10", "vlanId Bridging::VlanId"},
    {kRoot, 145, "handlePrimaryVlanState", 8, "void", "", "0,17 / 10", "vlanId Bridging::VlanId"},
    {kRoot, 147, "doPrepareToDie", 8, "void", "", "0,17 / 10", ""},
    {kRoot, 148, "doVerify", 8, "void", "", "0,17 / 10", ""},
    {kRoot, 0, "hasNotificationActiveIs", 8, "void", "", "0 / 10", "hasNotificationActiveIs bool"},
    {kRoot, 0, "zelDoZombieReactors", 8, "void", "", "0 / 10", "on bool"},

    {kIntfSet, 2, "member", 2, "bool", kIntf, "0,1,2,8,17,21,23,24 / 10", ""},

    {kSSet, 1, "references", 0, "U32", "", "0 / 10", ""},
    {kSSet, 130, "vlanIntf", 2, kIntf, "", "0,3,8,17,21 / 10,30", ""},
    {kSSet, 131, "vlanId", 2, "bool", kVlan, "0,1,6,8,17,21,23,24 / 10", ""},
    {kSSet, 132, "handleInitialized", 8, "void", "", "0,17 / 10", ""},
    {kSSet, 0, "fwkKey", 0, kIntf, "", "0,21 / 10", ""},

    {kSTable, 1, "references", 0, "U32", "", "0 / 10", ""},
    {kSTable, 130, "name", 0, "Zel::Name", "", "0,3 / 10", ""},
    {kSTable, 258, "intfIdToVlanIdSet", 8, kSSet, "", "0,17,27 / 10", "vlanIntf Norv::IntfId"},
    {kSTable, 259, "intfIdVlanIdSet", 34, kSSet, kIntf, "0,6,8,17,21,23,24,27 / 10,28", "vlanIntf Norv::IntfId"},

    {kSSwitch, 0, "zelFwkActivity", 0, "Zel::ActivityConfig", "", "0,27 / 10", ""},
    {kSSwitch, 130, "switchIntfConfig", 2, "Bridging::SwitchIntfConfig", "", "0,3,8,17,21,27 / 10", ""},
    {kSSwitch, 131, "intfId", 0, kIntf, "", "0,17,21 / 10", ""},
    {kSSwitch, 132, "configSm", 2, kSRoot, "", "0,3,8,17,21,27,28 / 10,30", ""},
    {kSSwitch, 133, "handleSwitchportModeAndNativeVlan", 8, "void", "", "0,17 / 10", ""},
    {kSSwitch, 134, "doPrepareToDie", 8, "void", "", "0,17 / 10", ""},
    {kSSwitch, 0, "fwkKey", 0, kIntf, "", "0,21 / 10", ""},
    {kSSwitch, 0, "hasNotificationActiveIs", 8, "void", "", "0 / 10", "hasNotificationActiveIs bool"},
    {kSSwitch, 0, "zelDoZombieReactors", 8, "void", "", "0 / 10", "on bool"},

    {kSSvi, 0, "zelFwkActivity", 0, "Zel::ActivityConfig", "", "0,27 / 10", ""},
    {kSSvi, 130, "primaryVlanState", 2, "PrivateVlanLib::PrimaryVlanState", "", "0,3,8,17,21,27 / 10", ""},
    {kSSvi, 131, "sviMapping", 2, "Bridging::SviMappingState", "", "0,1,3,8,17,21,27 / 10", ""},
    {kSSvi, 132, "vlanConfig", 2, "Bridging::VlanConfig", "", "0,1,3,8,17,21,27 / 10", ""},
    {kSSvi, 133, "config", 2, "Bridging::Config", "", "0,3,8,17,21,27 / 10,30", ""},
    {kSSvi, 134, "configSm", 2, kSRoot, "", "0,3,8,17,21,27,28 / 10,30", ""},
    {kSSvi, 135, "intfVlanIdSetTable", 2, kSTable, "", "0,3,8,17,21,27 / 10,30", ""},
    {kSSvi, 136, "primaryVlan", 0, kVlan, "", "0,17,21 / 10", ""},
    {kSSvi, 137, "vlanIntf", 2, kIntf, "", "0,1,8,17,21 / 10", ""},
    {kSSvi, 138, "secondaryVlan", 2, "bool", kVlan, "0,1,8,17,21,23,24 / 10", ""},
    {kSSvi, 139, "handleSecondaryVlanMapping", 8, "void", "", "0,17 / 10", "key Bridging::VlanId"},
    {kSSvi, 140, "handleSecondaryVlanSviMapping", 8, "void", "", "0,17 / 10", "key Bridging::VlanId"},
    {kSSvi, 141, "handleDefaultSviMapping", 8, "void", "", "0,17 / 10", ""},
    {kSSvi, 144, "defaultSviMapping", 2, "bool", "", "0,1,8,17,21 / 10", ""},
    {kSSvi, 145, "handleIsSecondaryVlan", 8, "void", "", "0,17 / 10", ""},
    {kSSvi, 146, "canHaveSecondaryVlans", 2, "bool", "", "0,1,8,17,21 / 10", ""},
    {kSSvi, 147, "mapVlan", 8, "void", "", "0,17 / 10", "secondary Bridging::VlanId, l2Mapped bool, l3Mapped bool"},
    {kSSvi, 148, "initialized", 2, "bool", "", "0,1,8,17,21 / 10", ""},
    {kSSvi, 149, "handleInitialized", 8, "void", "", "0,17 / 10", ""},
    {kSSvi, 150, "doPrepareToDie", 8, "void", "", "0,17 / 10", ""},
    {kSSvi, 0, "fwkKey", 0, kVlan, "", "0,21 / 10", ""},
    {kSSvi, 0, "hasNotificationActiveIs", 8, "void", "", "0 / 10", "hasNotificationActiveIs bool"},
    {kSSvi, 0, "zelDoZombieReactors", 8, "void", "", "0 / 10", "on bool"},

    {kSRoot, 1, "references", 0, "U32", "", "0 / 10", ""},
    {kSRoot, 0, "zelFwkActivity", 2, "Zel::ActivityConfig", "", "0,1,2,3,8,13,27 / 10", ""},
    {kSRoot, 130, "config", 2, "Bridging::Config", "", "0,3,8,17,21,27 / 10", ""},
    {kSRoot, 131, "pvlanLibState", 2, "PrivateVlanLib::LibState", "", "0,3,8,17,21,27 / 10", ""},
    {kSRoot, 132, "intfVlanIdSetTable", 2, kSTable, "", "0,3,8,17,21,27 / 10,30", ""},
    {kSRoot, 133, "routedPortName", 2, kIntf, kVlan, "0,1,8,17,21,23,24 / 10", ""},
    {kSRoot, 134, "desiredRoutedPortName", 2, kSIntfSet, kVlan, "0,1,8,17,21,23,24 / 10", ""},
    {kSRoot, 135, "desiredInternalVlanId", 2, kVlanOrNone, kIntf, "0,1,8,17,21,23,24 / 10", ""},
    {kSRoot, 136, "doSetDesiredInternalVlanId", 8, "void", "", "0,17 / 10",
     "intfId Norv::IntfId, newDesiredInternalVlanId Bridging::VlanIdOrNone"},
    {kSRoot, 137, "doSetInternalVlanId", 8, "void", "", "0,17 / 10",
     "intfId Norv::IntfId, newInternalVlanId Bridging::VlanIdOrNone"},
    {kSRoot, 138, "switchIntfConfigSm", 34, kSSwitch, kIntf, "0,1,8,17,21,23,24,27 / 10,28",
     "switchIntfConfig Bridging::SwitchIntfConfig"},
    {kSRoot, 139, "handleSwitchIntfConfig", 8, "void", "", "0,17 / 10", "intfId Norv::IntfId"},
    {kSRoot, 141, "handleVlanConfig", 8, "void", "", "0,17 / 10", "vlanId Bridging::VlanId"},
    {kSRoot, 143, "sviMappingStateSm", 34, kSSvi, kVlan, "0,1,8,17,21,23,24,27 / 10,28",
     "primaryVlanState PrivateVlanLib::PrimaryVlanState, sviMapping Bridging::SviMappingState, "
     "vlanConfig Bridging::VlanConfig"},
    {kSRoot, 144, "handleSviMappingState", 8, "void", "", "0,17 / 10", "vlanId Bridging::VlanId"},
    {kSRoot, 146, "handlePrimaryVlanState", 8, "void", "", "0,17 / 10", "vlanId Bridging::VlanId"},
    {kSRoot, 148, "doPrepareToDie", 8, "void", "", "0,17 / 10", ""},
    {kSRoot, 149, "doVerify", 8, "void", "", "0,17 / 10", ""},
    {kSRoot, 0, "hasNotificationActiveIs", 8, "void", "", "0 / 10", "hasNotificationActiveIs bool"},
    {kSRoot, 0, "zelDoZombieReactors", 8, "void", "", "0 / 10", "on bool"},

    {kSIntfSet, 2, "member", 2, "bool", kIntf, "0,1,2,8,17,21,23,24 / 10", ""},
    // clang-format on
};

// The instantiating collections' further settings: the key attribute (an
// attribute of the element), the element attribute that takes the key, and
// the further setting when one is passed.
struct CollectionRow {
  // Type that owns the collection attribute; the element type is a different one and appears in
  // keyAttrOwner.
  char const* type;
  char const* name;
  // The key attribute belongs to the element type, not to the type holding the collection. For
  // internalVlanIdSet the collection is in kTable, but the key is vlanIntf of kSet.
  char const* keyAttrOwner;
  char const* keyAttr;
  // Checked by name only, unlike keyAttr, which is resolved to a registered attribute whose owner
  // is checked too.
  char const* elementKeyAttr;
  // Text rather than a number, so that a setting passed as 0 ("0") stays distinct from one that
  // was not passed ("").
  char const* furtherSetting;  // "" when not passed
};
// One row for each attribute of kind 34 in kSchema. A new instantiating collection needs a row in
// both tables; nothing here compares the two tables with each other.
CollectionRow const kCollections[] = {
    {kTable, "internalVlanIdSet", kSet, "vlanIntf", "vlanIntf", "0"},
    {kRoot, "switchIntfConfigSm", kSwitch, "intfId", "intfId", ""},
    {kRoot, "sviMappingStateSm", kSvi, "primaryVlan", "primaryVlan", ""},
    {kSTable, "intfIdVlanIdSet", kSSet, "vlanIntf", "vlanIntf", "0"},
    {kSRoot, "switchIntfConfigSm", kSSwitch, "intfId", "intfId", ""},
    {kSRoot, "sviMappingStateSm", kSSvi, "primaryVlan", "primaryVlan", ""},
};

// Renders a parameter list in the form the tables use, such as "intfId Norv::IntfId,
// newInternalVlanId Bridging::VlanIdOrNone". Both attribute parameters and constructor arguments
// go through it, so a change of format affects the expected text of two tests.
std::string paramsText(Zel::ZelParamList const& list) {
  std::string out;
  for (auto const& p : list.entries()) {
    // The separator goes before each pair except the first. Testing out for emptiness is enough,
    // because a pair adds at least the space between name and type. An empty list gives "", which
    // matches the empty params column.
    if (!out.empty()) out += ", ";
    out += p.name.str() + " " + p.typeName.str();
  }
  return out;
}

// The single place that turns an attribute into a line of text. Expected rows and registered
// attributes both pass through it, so the two sides can differ only in content, never in layout,
// and a failing comparison prints readable lines.
std::string attrText(int id, std::string const& name, int kind, std::string const& valueType,
                     std::string const& keyType, std::string const& flags, std::string const& params) {
  // The name row of kTable becomes "130 name kind 0 value Zel::Name key  flags 0,3 / 10 ()": an
  // empty key type leaves two spaces in a row, and empty params leave bare parentheses.
  return std::to_string(id) + " " + name + " kind " + std::to_string(kind) + " value " + valueType + " key " +
         keyType + " flags " + flags + " (" + params + ")";
}

// The expected side of the comparison. The char const* fields are converted to std::string here,
// which is why "none" has to be written as "" and never as a null pointer.
std::string rowText(AttrRow const& r) {
  return attrText(r.id, r.name, r.kind, r.valueType, r.keyType, r.flags, r.params);
}

// The registered side of the comparison. Value and key types are optional on an attribute, so each
// is tested before its name is read; a missing key type becomes "", as in the table.
std::string registeredText(Zel::ZelAttr const& a) {
  // Decides which parameter list is shown. An instantiating collection is described by what its
  // element's constructor needs, any other attribute by its own parameters. For switchIntfConfigSm
  // that is "switchIntfConfig Bridging::SwitchIntfConfig".
  bool const instantiating =
      a.introspectionFlags() == Zel::ZelAttrIntrospectionFlags::instantiatingCollection;
  return attrText(a.id(), a.name().str(), static_cast<int>(a.introspectionFlags()),
                  a.valueType() ? a.valueType()->fullName().str() : "(none)",
                  a.keyType() ? a.keyType()->fullName().str() : "", a.flags().text().str(),
                  paramsText(instantiating ? a.elementParams() : a.params()));
}

// Compares whole lists per type rather than looking attributes up one at a time, so a missing,
// surplus or reordered attribute fails just as a changed field does. A second pass then checks the
// lookup from name to id.
TEST(SchemaTest, EveryRegisteredAttributeOfBothFlavoursIsTheContractsInItsOrder) {
  std::map<std::string, std::vector<std::string>> expected;
  // push_back keeps the table's order within each type. The map sorts only the types, which has no
  // effect on the result.
  for (AttrRow const& r : kSchema) expected[r.type].push_back(rowText(r));
  // Guards the table itself: a typo in a type column would make a thirteenth group, and a type
  // with no rows left would drop out of the loop below without being noticed.
  ASSERT_EQ(expected.size(), 12U);
  for (auto const& [typeName, rows] : expected) {
    SCOPED_TRACE(typeName);
    // Looks the type up by its registered name. The assertion that follows ends the whole test on
    // a miss, because the remaining steps dereference the result.
    auto type = Zel::typeNode(typeName);
    ASSERT_TRUE(type);
    std::vector<std::string> registered;
    for (auto const& a : type->attributes()) {
      registered.push_back(registeredText(*a));
      // Holds for inherited attributes too: references and name must answer the derived type as
      // their owner, not the base they come from.
      EXPECT_EQ(a->ownerType(), type.ptr()) << a->name();
    }
    EXPECT_EQ(registered, rows);
  }

  // Names resolve through a wrapper to the contract's ids, own attributes
  // before the framework's.
  for (AttrRow const& r : kSchema) {
    // The trace carries type and attribute, since the failure message itself would show only two
    // ids.
    SCOPED_TRACE(std::string(r.type) + "::" + r.name);
    auto type = Zel::typeNode(r.type);
    // The wrapper is made around a null object because only its name lookup is used; no attribute
    // value is read through it. Value types and the other types have different entry points, so
    // the type has to be asked first which one applies.
    auto wrapper = type->isValueType() ? type->genericIf(static_cast<void const*>(nullptr), true)
                                       : type->genericIf_(nullptr, true);
    EXPECT_EQ(wrapper->attributeId(r.name), r.id);
  }
}

// The ids skipped in the numbering must stay unassigned. In kSvi, for example, the rows jump from
// 141 to 144, so 142 and 143 must give no attribute.
TEST(SchemaTest, UnregisteredIdsHaveNoAttribute) {
  struct Gap {
    char const* type;
    std::vector<int> ids;
  };
  // The root's gaps follow the same shift as its ids: 139, 141, 144 and 146 in the single flavour
  // are 140, 142, 145 and 147 in the set flavour. Filling one of these ids in kSchema means
  // removing it here.
  Gap const gaps[] = {
      {kSvi, {142, 143}}, {kRoot, {139, 141, 144, 146}}, {kSSvi, {142, 143}}, {kSRoot, {140, 142, 145, 147}},
  };
  for (Gap const& g : gaps) {
    for (int id : g.ids) {
      SCOPED_TRACE(std::string(g.type) + " " + std::to_string(id));
      EXPECT_EQ(Zel::typeNode(g.type)->attribute(id), nullptr);
    }
  }
}

// Covers what the text comparison leaves out: which element attribute keys the collection, which
// one receives the key on creation, and whether a further setting was passed.
TEST(SchemaTest, InstantiatingCollectionsNameTheirKeyAndFurtherSetting) {
  for (CollectionRow const& r : kCollections) {
    SCOPED_TRACE(std::string(r.type) + "::" + r.name);
    // Wrapping the text in Zel::Name looks the attribute up by name, where the gap test above
    // looks it up by id.
    Zel::ZelAttr const* a = Zel::typeNode(r.type)->attribute(Zel::Name(r.name));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->keyAttr());
    EXPECT_EQ(a->keyAttr()->name(), r.keyAttr);
    // Compares type objects by identity. The name alone would not tell the flavours apart, since
    // vlanIntf exists in both kSet and kSSet.
    EXPECT_EQ(a->keyAttr()->ownerType(), Zel::typeNode(r.keyAttrOwner).ptr());
    EXPECT_EQ(a->elementKeyAttrName(), r.elementKeyAttr);
    // The presence test comes first so that an absent setting is reported as "" and not as
    // whatever number furtherSetting() would give.
    EXPECT_EQ(a->hasFurtherSetting() ? std::to_string(a->furtherSetting()) : "", r.furtherSetting);
  }
}

// ---------------------------------------------------------------------------

struct TypeRow {
  char const* fullName;
  // Last component of fullName, without namespace or enclosing class. It repeats across the
  // flavours, so it does not identify a type.
  char const* shortName;
  char const* parent;  // "" for none
  Zel::ZelTypeFlags flags;
  // The full constructor list, which can be longer than the params of the collection that creates
  // the object: SviMappingStateSm takes six arguments here, while sviMappingStateSm in kSchema
  // names three.
  char const* constructorArgs;
  // A function rather than a stored type pointer, so the class is asked for its type object inside
  // the loop, next to the lookup by name it is compared with.
  Zel::Ptr<Zel::ZelType const> (*classType)();
  // Filled from sizeof, a constant expression, so the conversion to unsigned inside the braces is
  // allowed as long as the value fits.
  unsigned size;
};

// Gives every class's static _fwkType() the same plain function signature, so that unrelated
// classes can share one array of rows.
template <class T>
Zel::Ptr<Zel::ZelType const> classType() {
  return T::_fwkType();
}

// The 1 is given the flag type before the shift; shifting a plain int by 59 would be undefined.
// Both Table types, the ones derived from Zel::Entity, are expected to have exactly this bit set.
constexpr Zel::ZelTypeFlags kBit59 = Zel::ZelTypeFlags{1} << 59;

// Checks each type from two directions: the object found by name must be the one the C++ class
// itself returns, and the published facts must match what the compiler says about the class.
TEST(SchemaTest, EveryTypeIsPublishedWithItsParentSizeFlagsAndConstructorArguments) {
  TypeRow const rows[] = {
      {kSet, "SviVlanSet", "Zel::PtrInterface", 0, "vlanIntf Norv::IntfId", classType<IntfVlanId::SviVlanSet>,
       sizeof(IntfVlanId::SviVlanSet)},
      {kTable, "Table", "Zel::Entity", kBit59, "name Zel::Name", classType<IntfVlanId::Table>,
       sizeof(IntfVlanId::Table)},
      {kSwitch, "SwitchIntfConfigSm", "", 0,
       "switchIntfConfig Bridging::SwitchIntfConfig, configSm IntfVlanId::ConfigSm",
       classType<IntfVlanId::SwitchIntfConfigSm>, sizeof(IntfVlanId::SwitchIntfConfigSm)},
      {kSvi, "SviMappingStateSm", "", 0,
       "primaryVlanState PrivateVlanLib::PrimaryVlanState, sviMapping Bridging::SviMappingState, "
       "vlanConfig Bridging::VlanConfig, config Bridging::Config, configSm IntfVlanId::ConfigSm, "
       "intfVlanIdTable IntfVlanId::Table",
       classType<IntfVlanId::SviMappingStateSm>, sizeof(IntfVlanId::SviMappingStateSm)},
      {kRoot, "ConfigSm", "Zel::PtrInterface", 0,
       "zelFwkActivity Zel::ActivityConfig, config Bridging::Config, pvlanLibState PrivateVlanLib::LibState, "
       "intfVlanIdTable IntfVlanId::Table",
       classType<IntfVlanId::ConfigSm>, sizeof(IntfVlanId::ConfigSm)},
      {kIntfSet, "IntfSet", "", 1, "", classType<IntfVlanId::ConfigSm::IntfSet>,
       sizeof(IntfVlanId::ConfigSm::IntfSet)},
      {kSSet, "SviVlanSet", "Zel::PtrInterface", 0, "vlanIntf Norv::IntfId",
       classType<IntfVlanIdSet::SviVlanSet>, sizeof(IntfVlanIdSet::SviVlanSet)},
      {kSTable, "Table", "Zel::Entity", kBit59, "name Zel::Name", classType<IntfVlanIdSet::Table>,
       sizeof(IntfVlanIdSet::Table)},
      {kSSwitch, "SwitchIntfConfigSm", "", 0,
       "switchIntfConfig Bridging::SwitchIntfConfig, configSm IntfVlanIdSet::ConfigSm",
       classType<IntfVlanIdSet::SwitchIntfConfigSm>, sizeof(IntfVlanIdSet::SwitchIntfConfigSm)},
      {kSSvi, "SviMappingStateSm", "", 0,
       "primaryVlanState PrivateVlanLib::PrimaryVlanState, sviMapping Bridging::SviMappingState, "
       "vlanConfig Bridging::VlanConfig, config Bridging::Config, configSm IntfVlanIdSet::ConfigSm, "
       "intfVlanIdSetTable IntfVlanIdSet::Table",
       classType<IntfVlanIdSet::SviMappingStateSm>, sizeof(IntfVlanIdSet::SviMappingStateSm)},
      {kSRoot, "ConfigSm", "Zel::PtrInterface", 0,
       "zelFwkActivity Zel::ActivityConfig, config Bridging::Config, pvlanLibState PrivateVlanLib::LibState, "
       "intfVlanIdSetTable IntfVlanIdSet::Table",
       classType<IntfVlanIdSet::ConfigSm>, sizeof(IntfVlanIdSet::ConfigSm)},
      {kSIntfSet, "IntfSet", "", 1, "", classType<IntfVlanIdSet::ConfigSm::IntfSet>,
       sizeof(IntfVlanIdSet::ConfigSm::IntfSet)},
  };
  for (TypeRow const& r : rows) {
    SCOPED_TRACE(r.fullName);
    auto type = Zel::typeNode(r.fullName);
    ASSERT_TRUE(type);
    EXPECT_EQ(type, r.classType());  // one type object per class
    EXPECT_EQ(type->name(), r.shortName);
    EXPECT_EQ(type->fullName(), r.fullName);
    EXPECT_TRUE(type->published());
    EXPECT_TRUE(type->hasGenericIfSupport());
    EXPECT_FALSE(type->typeArg());
    EXPECT_EQ(type->typeFlags(), r.flags);
    // Flag value 1 marks the two IntfSet rows, the only value types here. This ties isValueType()
    // to the flags, and the name lookup above relies on its answer to pick a wrapper.
    EXPECT_EQ(type->isValueType(), r.flags == 1);
    // Compares the size recorded at registration with sizeof as this test sees the class, so a
    // header whose layout differs from the one the registration was built with is noticed.
    EXPECT_EQ(type->size(), r.size);
    EXPECT_GT(type->size(), 0U);
    EXPECT_EQ(paramsText(type->constructorArgs()), r.constructorArgs);
    // A type without a base gives "", which is what the SwitchIntfConfigSm, SviMappingStateSm and
    // IntfSet rows expect.
    EXPECT_EQ(type->baseType() ? type->baseType()->fullName().str() : "", r.parent);
    if (auto const& base = type->baseType()) {
      auto const& derived = base->derivedTypes();
      // The link must also exist downwards, and exactly once: 0 would mean the base does not know
      // the type, 2 that it was entered twice.
      EXPECT_EQ(std::count(derived.begin(), derived.end(), type), 1);
    }
  }
}

// Ties the handles a registration unit holds to the attributes of its types, by identity and in
// order. The two IntfSet types appear in none of the rows, so their member attribute is not among
// the expected handles.
TEST(SchemaTest, EachUnitRegisteredOnceAndKeepsAHandleOnEveryAttributeItRegistered) {
  struct UnitRow {
    char const* name;
    // Stated as a literal so the total is pinned separately from the list built below. For
    // IntfVlanId it is 4 from kSet (5 rows less references) plus 6 from kTable (8 rows less
    // references and name), which makes 10.
    std::size_t handles;
    std::vector<char const*> types;  // whose own attributes the handles are
  };
  UnitRow const rows[] = {
      {"IntfVlanId", 10, {kSet, kTable}},
      {"IntfVlanIdSm", 50, {kSwitch, kSvi, kRoot}},
      {"IntfVlanIdSet", 6, {kSSet, kSTable}},
      {"IntfVlanIdSetSm", 51, {kSSwitch, kSSvi, kSRoot}},
  };
  for (UnitRow const& r : rows) {
    SCOPED_TRACE(r.name);
    IntfVlanIdRegistry::Unit const* unit = IntfVlanIdRegistry::unitNamed(r.name);
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->registered);
    EXPECT_TRUE(unit->initialised);
    // Checked before the lists are compared, so a wrong count is reported as two numbers and not
    // as two long lists of pointers.
    ASSERT_EQ(unit->handles.size(), r.handles);
    std::vector<Zel::ZelAttr const*> own;
    for (char const* t : r.types) {
      auto type = Zel::typeNode(t);
      for (auto const& a : type->attributes()) {
        // Inheritance is judged by name: anything the base type also answers to is skipped. An
        // attribute that redefined a base attribute under the same name would be skipped as well.
        // Types without a base keep their full list.
        if (type->baseType() && type->baseType()->attribute(a->name())) continue;  // inherited
        own.push_back(a.ptr());
      }
    }
    std::vector<Zel::ZelAttr const*> handles;
    for (auto const& h : unit->handles) handles.push_back(h.ptr());
    // Compares raw pointers, so a handle must refer to the very attribute object in the type's
    // list; an equal copy would not do. The order is that of r.types, then of registration.
    EXPECT_EQ(handles, own);
  }
  // An unknown unit name answers null, which is what gives the null assertion in the loop its
  // meaning.
  EXPECT_EQ(IntfVlanIdRegistry::unitNamed("IntfVlanIdNone"), nullptr);
}

// Builds both flavours on the same activity, configuration and private VLAN state, each with a
// table of its own, and checks that every kind of object reports the type object registered under
// its name.
TEST(SchemaTest, LiveObjectsAnswerTheirClassesTypeObject) {
  auto activity = Zel::activityConfigFactory("a");
  auto config = Bridging::configFactory("c");
  auto pvlan = PrivateVlanLib::libStateFactory("p");
  // Ethernet1 and VLAN 10 are set up before the roots are built, because the lookups of their
  // state machines below are dereferenced without a null check.
  auto port = config->switchIntfConfigIs(Norv::IntfId("Ethernet1"));
  config->vlanConfigIs(Bridging::VlanId(10));
  pvlan->primaryVlanIs(Bridging::VlanId(10));

  auto single = IntfVlanId::tableFactory("t");
  auto singleRoot = IntfVlanId::configSmFactory(activity, config, pvlan, single);
  EXPECT_EQ(single->fwkType(), Zel::typeNode(kTable));
  // Nothing in this test puts a Vlan10 entry into the table explicitly; the result is dereferenced
  // directly, so the call has to return an object.
  EXPECT_EQ(single->intfIdToVlanIdSet(Norv::IntfId("Vlan10"))->fwkType(), Zel::typeNode(kSet));
  EXPECT_EQ(singleRoot->fwkType(), Zel::typeNode(kRoot));
  EXPECT_EQ(singleRoot->switchIntfConfigSm(Norv::IntfId("Ethernet1"))->fwkType(), Zel::typeNode(kSwitch));
  EXPECT_EQ(singleRoot->sviMappingStateSm(Bridging::VlanId(10))->fwkType(), Zel::typeNode(kSvi));
  // IntfSet is a value type, so a default-constructed temporary is enough and no factory or table
  // is involved.
  EXPECT_EQ(IntfVlanId::ConfigSm::IntfSet().fwkType(), Zel::typeNode(kIntfSet));

  auto set = IntfVlanIdSet::tableFactory("s");
  auto setRoot = IntfVlanIdSet::configSmFactory(activity, config, pvlan, set);
  EXPECT_EQ(set->fwkType(), Zel::typeNode(kSTable));
  EXPECT_EQ(set->intfIdToVlanIdSet(Norv::IntfId("Vlan10"))->fwkType(), Zel::typeNode(kSSet));
  EXPECT_EQ(setRoot->fwkType(), Zel::typeNode(kSRoot));
  EXPECT_EQ(setRoot->switchIntfConfigSm(Norv::IntfId("Ethernet1"))->fwkType(), Zel::typeNode(kSSwitch));
  EXPECT_EQ(setRoot->sviMappingStateSm(Bridging::VlanId(10))->fwkType(), Zel::typeNode(kSSvi));
  EXPECT_EQ(IntfVlanIdSet::ConfigSm::IntfSet().fwkType(), Zel::typeNode(kSIntfSet));
  // Both roots are told to prepare while the locals still hold the configuration, the private VLAN
  // state and the tables, the one built last going first.
  setRoot->doPrepareToDie();
  singleRoot->doPrepareToDie();
}

// ---------------------------------------------------------------------------

TEST(SchemaTest, TheLibrarysTypeManifestListsTheTwelveNamesInOrder) {
  // readelf -p prints the strings of one section. The quotes keep a path with spaces in one piece,
  // and 2>&1 folds error messages into the output, so a missing tool or section can be read in the
  // failure text.
  std::string const command = std::string("readelf -p .zel.type '") + INTFVLAN_LIBRARY_FILE + "' 2>&1";
  // pclose as the deleter closes the pipe and waits for the child on every way out of the test,
  // early returns from an assertion included. A null pipe never reaches it.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  // This catches only a failure to start the shell. If readelf itself fails, the pipe is still
  // valid and the test fails later on the list of names.
  ASSERT_TRUE(pipe);
  std::string output;
  // A line longer than 255 characters arrives in several pieces, but appending them restores it,
  // so the buffer size does not limit the names.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;

  // "  [    12]  IntfVlanId::SviVlanSet": one line per NUL-terminated string.
  std::vector<std::string> names;
  // The offset in brackets is hexadecimal, hence a-f. IntfVlanId::Table takes 17 characters and a
  // NUL, so the string after it starts at 18, printed as 12. The name may not contain spaces,
  // which together with the bracket keeps headings and error messages out of the list.
  std::regex const entry(R"(^\s*\[\s*[0-9a-f]+\]\s+(\S+)\s*$)");
  std::smatch m;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // m refers into line, which the next getline overwrites, so the name is copied into the vector
    // at once. Lines that do not match are passed over.
    if (std::regex_match(line, m, entry)) names.push_back(m[1]);
  }
  // Demands exactly these twelve names in this order, which is the section's own and differs from
  // the order in kSchema, where SviVlanSet precedes Table. On failure the raw dump is printed,
  // since an empty list alone would not say why.
  EXPECT_THAT(names, ::testing::ElementsAre(
                         "IntfVlanId::Table", "IntfVlanId::SviVlanSet", "IntfVlanId::ConfigSm",
                         "IntfVlanId::SviMappingStateSm", "IntfVlanId::SwitchIntfConfigSm",
                         "IntfVlanId::ConfigSm::IntfSet", "IntfVlanIdSet::Table", "IntfVlanIdSet::SviVlanSet",
                         "IntfVlanIdSet::ConfigSm", "IntfVlanIdSet::SviMappingStateSm",
                         "IntfVlanIdSet::SwitchIntfConfigSm", "IntfVlanIdSet::ConfigSm::IntfSet"))
      << output;
}

}  // namespace
