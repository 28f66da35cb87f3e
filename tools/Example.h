// tools/Example.h - the built-in example scenario, which `intfvlan example`
// prints and `intfvlan run` runs when given no file.
#pragma once

#include <string_view>

namespace intfvlan {

std::string_view exampleScenario();

}  // namespace intfvlan
