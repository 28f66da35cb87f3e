// tools/Schema.cpp - listing the registered types.
#include "tools/Schema.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "platform/Zel.h"
#include "tools/Columns.h"

namespace intfvlan {

namespace {


std::string typeName(Zel::Ptr<Zel::ZelType const> const& t) { return t ? t->fullName().str() : "-"; }

std::string params(Zel::ZelParamList const& list) {
  std::string out;
  for (auto const& p : list.entries()) {
    out += (out.empty() ? "" : ", ") + p.name.str() + ": " + p.typeName.str();
  }
  return out;
}

char const* kindName(Zel::ZelAttrIntrospectionFlags kind) {
  switch (kind) {
    case Zel::ZelAttrIntrospectionFlags::framework: return "framework";
    case Zel::ZelAttrIntrospectionFlags::attribute: return "attribute";
    case Zel::ZelAttrIntrospectionFlags::operation: return "operation";
    case Zel::ZelAttrIntrospectionFlags::instantiatingCollection: return "instantiating collection";
  }
  return "?";
}

}  // namespace

int printSchema(std::optional<std::string> const& type, std::ostream& out, std::ostream& err) {
  if (!type) {
    std::vector<Row> rows{{"type", "base"}};
    for (auto const& t : Zel::registeredTypes()) rows.push_back({t->fullName().str(), typeName(t->baseType())});
    printColumns(rows, "  ", out);
    return 0;
  }
  auto const t = Zel::typeNode(*type);
  if (!t) {
    err << "intfvlan: error: no type named \"" << *type << "\" is registered (intfvlan schema lists them)\n";
    return 2;
  }
  out << t->fullName() << ", derived from " << typeName(t->baseType()) << '\n';
  if (!t->constructorArgs().empty()) out << "constructor: " << params(t->constructorArgs()) << '\n';
  std::vector<Row> rows{{"id", "attribute", "kind", "value type", "key type", "flags"}};
  for (auto const& a : t->attributes()) {
    std::string value = typeName(a->valueType());
    if (!a->params().empty()) value += " (" + params(a->params()) + ")";
    rows.push_back({std::to_string(a->id()), a->name().str(), kindName(a->introspectionFlags()), value,
                    typeName(a->keyType()), a->flags().text().str()});
  }
  printColumns(rows, "  ", out);
  return 0;
}

}  // namespace intfvlan
