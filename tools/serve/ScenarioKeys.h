// tools/serve/ScenarioKeys.h - a scenario as writes to the configuration
// database: the lines `redis-cli` runs, one command each.
//
// The initial entries become HSETs; each change becomes the command that
// has the same effect on the keys (HSET, HDEL, DEL); a batch becomes one
// MULTI/EXEC, so that the service sees it as one burst. show and verify
// write nothing.
//
//   intfvlan keys scenario.json | redis-cli -n 4
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/Scenario.h"

namespace intfvlan {

using KeyCommand = std::vector<std::string>;

std::vector<KeyCommand> scenarioKeyCommands(Scenario const& scenario);

// One command as a line redis-cli reads: every word in double quotes,
// bytes outside printable ASCII as \xHH.
std::string redisCliLine(KeyCommand const& command);

}  // namespace intfvlan
