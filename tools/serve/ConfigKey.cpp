// tools/serve/ConfigKey.cpp - Redis text to scenario values, and back.
#include "tools/serve/ConfigKey.h"

#include "tools/JsonDocument.h"
#include "tools/ScenarioLoader.h"

namespace intfvlan {

namespace {

struct Table {
  char const* name;
  EntryKind kind;
  char const* pointer;  // where a scenario holds it
};

constexpr Table kTables[] = {
    {"switchIntfConfig", EntryKind::switchIntfConfig, "/config/switchIntfConfig"},
    {"vlanConfig", EntryKind::vlanConfig, "/config/vlanConfig"},
    {"sviMapping", EntryKind::sviMapping, "/config/sviMapping"},
    {"pvlanLibState", EntryKind::primaryVlan, "/pvlanLibState/primaryVlan"},
};

bool allDigits(std::string const& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The JSON value a scenario would hold for the text: a number written in
// decimal, a boolean, or else the text itself, which the loader then
// accepts as a platform name or refuses with its reason.
Json scenarioValue(std::string const& text, bool booleanField) {
  if (text == "true" || text == "false") return text == "true";
  if (booleanField && (text == "1" || text == "0")) return text == "1";
  bool const negative = text.size() > 1 && text[0] == '-' && allDigits(text.substr(1));
  if ((allDigits(text) || negative) && text.size() <= 19) {
    return negative ? Json(-std::stoll(text.substr(1))) : Json(std::stoull(text));
  }
  return text;
}

}  // namespace

std::vector<std::string> configTables(bool explicitPvlan) {
  std::vector<std::string> out;
  for (Table const& t : kTables) {
    if (t.kind != EntryKind::primaryVlan || explicitPvlan) out.emplace_back(t.name);
  }
  return out;
}

std::string refusedShape(std::string const& name, std::string const& why) {
  return escapedFragment(name) + ": " + why;
}

ParsedKey parseConfigKey(std::string const& name, HashFields const& fields, bool explicitPvlan) {
  ParsedKey out;
  auto const bar = name.find('|');
  if (bar == std::string::npos) return out;
  std::string const table = name.substr(0, bar);
  std::string const key = name.substr(bar + 1);
  Table const* t = nullptr;
  for (Table const& candidate : kTables) {
    if (table == candidate.name && (candidate.kind != EntryKind::primaryVlan || explicitPvlan)) t = &candidate;
  }
  if (!t) return out;
  out.ours = true;
  std::string const pointer = std::string(t->pointer) + pointerToken(key);
  auto const refuse = [&](std::string const& ptr, std::string const& reason) {
    out.refused = true;
    out.reason = (ptr.empty() ? "" : ptr + ": ") + reason;
    return out;
  };
  if (key.find('|') != std::string::npos) {
    return refuse(pointer, quotedFragment(key) + " holds \"|\", which separates a key's parts");
  }
  // The fields as the scenario's value of the entry.
  bool const booleans = t->kind == EntryKind::sviMapping;
  Json value = Json::object();
  for (auto const& [field, text] : fields) {
    if (field == "present") continue;
    if (field.rfind("secondaryVlan/", 0) == 0 &&
        (t->kind == EntryKind::sviMapping || t->kind == EntryKind::primaryVlan)) {
      Json& map = value["secondaryVlan"];
      if (!map.is_object()) map = Json::object();
      map[field.substr(14)] = scenarioValue(text, booleans);
    } else {
      value[field] = scenarioValue(text, booleans);
    }
  }
  auto parsed = parseEntry(t->kind, key, value, pointer);
  if (auto const* e = std::get_if<LoadError>(&parsed)) return refuse(e->pointer, e->reason);
  auto& c = std::get<Change>(parsed);
  out.entry = std::move(c.entry);
  out.writes = std::move(c.writes);
  return out;
}

std::string configKeyName(EntryRef const& e) {
  for (Table const& t : kTables) {
    if (t.kind == e.kind) {
      return std::string(t.name) + "|" + (e.kind == EntryKind::switchIntfConfig ? e.intf : std::to_string(e.vlan));
    }
  }
  return "";
}

std::pair<std::string, std::string> configField(FieldWrite const& w) {
  switch (w.field) {
    case Field::vlanType: return {"vlanType", std::to_string(w.value)};
    case Field::primaryVlan: return {"primaryVlan", std::to_string(w.value)};
    case Field::switchportMode: return {"switchportMode", std::to_string(w.value)};
    case Field::nativeVlan: return {"nativeVlan", std::to_string(w.value)};
    case Field::defaultSviMapping: return {"defaultSviMapping", w.value ? "true" : "false"};
    case Field::sviSecondaryVlan: return {"secondaryVlan/" + std::to_string(w.key), w.value ? "true" : "false"};
    case Field::pvlanSecondaryVlan: return {"secondaryVlan/" + std::to_string(w.key), std::to_string(w.value)};
  }
  return {};
}

}  // namespace intfvlan
