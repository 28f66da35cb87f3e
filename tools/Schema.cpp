// tools/Schema.cpp - listing the registered types.
#include "tools/Schema.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "platform/Bridging.h"
#include "platform/Zel.h"
#include "tools/Columns.h"
#include "tools/JsonDocument.h"

namespace intfvlan {

namespace {


// A null type becomes "-", so a type without a base or an attribute without a key type still fills
// its cell in the listing.
std::string typeName(Zel::Ptr<Zel::ZelType const> const& t) { return t ? t->fullName().str() : "-"; }

// Joins the entries as "name: type", with ", " before each one after the first. An empty list
// gives "", and printSchema tests for that first so that no bare label or empty parentheses are
// printed.
std::string params(Zel::ZelParamList const& list) {
  std::string out;
  for (auto const& p : list.entries()) {
    out += (out.empty() ? "" : ", ") + p.name.str() + ": " + p.typeName.str();
  }
  return out;
}

// The switch has no default case; a kind outside the four listed drops out of it and prints as
// "?".
char const* kindName(Zel::ZelAttrIntrospectionFlags kind) {
  switch (kind) {
    case Zel::ZelAttrIntrospectionFlags::framework: return "framework";
    case Zel::ZelAttrIntrospectionFlags::attribute: return "attribute";
    case Zel::ZelAttrIntrospectionFlags::operation: return "operation";
    case Zel::ZelAttrIntrospectionFlags::instantiatingCollection: return "instantiating collection";
  }
  return "?";
}

// N is deduced from the array, so the text follows the table's length. Entries {"a", 0} and {"b",
// 1} would give "a or 0, b or 1": a name and its number stand side by side as alternatives.
template <std::size_t N>
std::string namedValues(Bridging::NamedValue const (&names)[N]) {
  std::string out;
  for (Bridging::NamedValue const& n : names) {
    out += (out.empty() ? "" : ", ") + std::string(n.name) + " or " + std::to_string(n.value);
  }
  return out;
}

// The inputs of a scenario file, as the loader reads them.
void printInputs(std::ostream& out) {
  struct Input {
    char const* path;
    char const* what;
    std::vector<Row> keys;  // key, values, default
  };
  // The named values come from the Bridging tables, so an entry added there shows up here by
  // itself. The paths, ranges and defaults below are plain text and have to be changed by hand
  // together with the inputs they describe.
  std::string const types = namedValues(Bridging::kVlanTypeNames);
  std::string const modes = namedValues(Bridging::kSwitchportModeNames);
  std::vector<Input> const inputs{
      {"/config/switchIntfConfig/<interface>", "switch interface (Bridging::SwitchIntfConfig); not a VLAN interface",
       {{"switchportMode", modes, "access"}, {"nativeVlan", "VLAN 1..4094", "1"}}},
      {"/config/vlanConfig/<VLAN 1..4094>", "VLAN configuration (Bridging::VlanConfig)",
       {{"vlanType", types, "normal"}, {"primaryVlan", "VLAN 0..4094, 0 for none", "0"}}},
      {"/config/sviMapping/<VLAN 1..4094>", "SVI mapping of a primary VLAN (Bridging::SviMappingState)",
       {{"defaultSviMapping", "true or false: route every secondary through the primary's VLAN interface", "true"},
        {"secondaryVlan", "{\"<VLAN>\": true or false}: routed, when the default mapping is off", "{}"}}},
      {"/pvlanLibState/primaryVlan/<VLAN 1..4094>",
       "private-VLAN state (PrivateVlanLib::PrimaryVlanState), when the file gives one; else derived",
       {{"secondaryVlan", "{\"<VLAN>\": integer 0..4294967295}: a secondary while not 0", "{}"}}},
  };
  out << "Scenario inputs (intfvlan example prints a scenario; every key may be left out):\n";
  for (Input const& in : inputs) {
    out << "\n  " << in.path << "  " << in.what << '\n';
    // Each input is printed as a table of its own, with its own heading. The three heading cells
    // match the three strings in each row of keys.
    std::vector<Row> rows{{"key", "values", "default"}};
    rows.insert(rows.end(), in.keys.begin(), in.keys.end());
    printColumns(rows, "    ", out);
  }
}

}  // namespace

// Without a type it prints the inputs and the registry; with one it looks the name up and prints
// that type alone. An unknown name returns 2 before anything reaches `out`, so a caller sees
// either a listing or an error.
int printSchema(std::optional<std::string> const& type, std::ostream& out, std::ostream& err) {
  if (!type) {
    printInputs(out);
    // The types are collected and sorted apart from the heading, which is put in front only
    // afterwards; sorting them together would move the heading in among the names.
    std::vector<Row> types;
    for (auto const& t : Zel::registeredTypes()) types.push_back({t->fullName().str(), typeName(t->baseType())});
    std::sort(types.begin(), types.end());
    std::vector<Row> rows{{"type", "base"}};
    rows.insert(rows.end(), types.begin(), types.end());
    out << "\nRegistered types (intfvlan schema TYPE lists one's attributes):\n";
    printColumns(rows, "  ", out);
    return 0;
  }
  auto const t = Zel::typeNode(*type);
  if (!t) {
    err << "intfvlan: error: no type named " << quotedFragment(*type) << " is registered (intfvlan schema lists them)\n";
    return 2;
  }
  out << t->fullName() << ", derived from " << typeName(t->baseType()) << '\n';
  if (!t->constructorArgs().empty()) out << "constructor: " << params(t->constructorArgs()) << '\n';
  // The six headings pair by position with the six cells pushed for each attribute, so a new
  // column needs a change in both places. Rows keep the order in which the type lists its
  // attributes.
  std::vector<Row> rows{{"id", "attribute", "kind", "value type", "key type", "flags"}};
  for (auto const& a : t->attributes()) {
    std::string value = typeName(a->valueType());
    // Parameters go into the value type's cell, as in "T (key: K)"; an attribute without any shows
    // the bare type.
    if (!a->params().empty()) value += " (" + params(a->params()) + ")";
    rows.push_back({std::to_string(a->id()), a->name().str(), kindName(a->introspectionFlags()), value,
                    typeName(a->keyType()), a->flags().text().str()});
  }
  printColumns(rows, "  ", out);
  // This legend is fixed text, not derived from the flags, so it has to be kept in step with the
  // bits that the flags column shows.
  out << "flags: the set bits of the attribute's two flag words, word 0 / word 1. Bits of word 0: 1 writable\n"
         "through the generic interface, 3 constructor argument, 6 delivers its changes to notifiees,\n"
         "24 collection, 27 reference to an object, 28 back reference to the root; the other bits belong\n"
         "to the framework.\n";
  return 0;
}

}  // namespace intfvlan
