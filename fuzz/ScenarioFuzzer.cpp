// fuzz/ScenarioFuzzer.cpp - libFuzzer target that feeds bytes to the
// scenario loader and runner of the intfvlan command, as `intfvlan run
// --verify --teardown` with both output forms would. A file the loader
// refuses is the clear error the command prints; a loaded one must run to
// its end: no crash, no internal check, no audit failing while no conflict
// stands, and no exception, since the loader lets through only values the
// library takes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <variant>

#include "tools/Printers.h"
#include "tools/Runner.h"
#include "tools/ScenarioLoader.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  auto const loaded = intfvlan::parseScenario(text);
  auto const* scenario = std::get_if<intfvlan::Scenario>(&loaded);
  if (!scenario) return 0;
  std::ostringstream out;
  std::ostringstream diagnostics;
  intfvlan::RunOptions options;
  options.verifyEachStep = true;
  options.teardown = true;
  intfvlan::runScenario(
      *scenario, options,
      [&out](intfvlan::PrintedState const& state) {
        intfvlan::printText(state, out);
        intfvlan::printJson(state, out);
      },
      diagnostics);
  return 0;
}
