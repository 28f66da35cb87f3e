// tools/serve/ConfigKey.h - the configuration database's keys as scenario
// entries, both ways.
//
// A key is `TABLE|KEY`, a hash whose fields are the scenario's field names
// (`secondaryVlan/20` for one key of a secondaryVlan map) and whose values
// are the strings a scenario would hold. Each key is checked by the
// scenario loader's own code (parseEntry), so a value the command refuses is
// refused here with the same reason.
//
//   auto parsed = intfvlan::parseConfigKey("switchIntfConfig|Ethernet1", fields, false);
//   if (parsed.refused) log(parsed.reason);
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/Scenario.h"

namespace intfvlan {

using HashFields = std::vector<std::pair<std::string, std::string>>;

// The tables the service follows; pvlanLibState only when the private-VLAN
// state is explicit.
std::vector<std::string> configTables(bool explicitPvlan);

struct ParsedKey {
  bool ours = false;     // a key of a table the service follows
  bool refused = false;  // bad input; `reason` says why
  std::string reason;    // "<scenario pointer>: <reason>", as the command says it
  EntryRef entry;
  std::vector<FieldWrite> writes;
};

// What the key `name` holding `fields` is. A name of another table is not
// ours; a name with a second `|` is refused, as is every value the command
// would refuse.
ParsedKey parseConfigKey(std::string const& name, HashFields const& fields, bool explicitPvlan);

// The reason a key that is no hash, or too large to read, is refused.
std::string refusedShape(std::string const& name, std::string const& why);

// `TABLE|KEY` of an entry.
std::string configKeyName(EntryRef const& e);
// A field's name and value as a key holds them.
std::pair<std::string, std::string> configField(FieldWrite const& w);

}  // namespace intfvlan
