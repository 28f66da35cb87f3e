// tools/Commands.h - the subcommands that explain: explain and diff, and
// the per-change deltas of run. main.cpp reads the command line into these
// arguments; each command returns its exit status.
//
//   explain: 0 answered; 2 bad input (file, --intf, --vlan, --at,
//            --restore; an interface the scenario and the tables do not
//            know); 1 a
//            failure of the library.
//   diff:    0 the final states agree; 1 they differ; 2 bad input or any
//            failure (as diff(1) does).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "tools/Printers.h"
#include "tools/Runner.h"
#include "tools/ScenarioLoader.h"
#include "tools/Scenario.h"

namespace intfvlan {

struct ExplainArgs {
  std::string file;  // "" for the built-in example, "-" for stdin
  std::optional<std::string> intf;
  std::optional<std::string> vlan;
  std::optional<std::string> at;  // configuration changes applied; the last when absent
  std::string flavour = "both";
  std::string format = "text";
  std::string restore;  // a saved state to restart from, as run --restore takes it; "" for none
  std::size_t maxInputBytes = kDefaultMaxInputBytes;
};

struct DiffArgs {
  std::string a;
  std::string b;
  std::string flavour = "both";
  std::string format = "text";
  bool all = false;
  std::size_t maxInputBytes = kDefaultMaxInputBytes;
};

int explainCommand(ExplainArgs const& args, std::ostream& out, std::ostream& err);
int diffCommand(DiffArgs const& args, std::ostream& out, std::ostream& err);

Flavours flavoursNamed(std::string const& name);

// An observer for RunOptions::observe that prints what each change moved,
// as text or as JSON records.
std::function<void(PrintedState const&)> deltaObserver(Scenario const& scenario, bool json, std::ostream& out);

}  // namespace intfvlan
