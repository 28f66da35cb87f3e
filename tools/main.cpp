// tools/main.cpp - the intfvlan command: its command line, and the exit
// status each outcome gives (0 done, 2 bad input, 3 an audit asked for could
// not run because the inputs conflict, 1 a failure of the library or the
// system: an exception, no memory, stdout that cannot be written); explain
// and diff say theirs in tools/Commands.h.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/Zel.h"
#include "tools/Commands.h"
#include "tools/DotPrinter.h"
#include "tools/Example.h"
#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/Runner.h"
#include "tools/ScenarioLoader.h"
#include "tools/Schema.h"

namespace {

struct RunArgs {
  std::string file;
  std::string flavour = "both";
  std::string format = "text";
  std::string trace;
  bool verify = false;
  bool teardown = false;
  std::size_t maxInputBytes = intfvlan::kDefaultMaxInputBytes;
  bool changes = false;
  bool all = false;
};

// Whatever a message quotes, it stays one printable line.
void say(std::string const& line) { std::cerr << intfvlan::printableLine(line) << '\n'; }

void badInput(std::string const& source, intfvlan::LoadError const& e) {
  std::cerr << intfvlan::badInputLine(source, e) << '\n';
}

// stdout could not take the output: a full disk, a closed pipe.
struct OutputFailed {
  int error;
};

void flushOutput() {
  std::cout.flush();
  if (!std::cout) throw OutputFailed{errno};
}

int run(RunArgs const& args) {
  if (args.changes && args.format == "dot") {
    std::cerr << "intfvlan: error: --changes: a graph cannot carry deltas; use --format text or json\n";
    return 2;
  }
  std::string source = "<example>";
  std::string text(intfvlan::exampleScenario());
  if (!args.file.empty()) {
    source = args.file == "-" ? "<stdin>" : args.file;
    auto read = intfvlan::readSource(args.file, args.maxInputBytes);
    if (auto const* e = std::get_if<intfvlan::LoadError>(&read)) {
      badInput(source, *e);
      return 2;
    }
    text = std::move(std::get<std::string>(read));
  }
  auto loaded = intfvlan::parseScenario(text);
  if (auto const* e = std::get_if<intfvlan::LoadError>(&loaded)) {
    badInput(source, *e);
    return 2;
  }
  if (!args.trace.empty()) {
    try {
      Zel::traceSpecIs(args.trace);
    } catch (Zel::Exception const& e) {
      say(std::string("intfvlan: error: --trace: ") + e.what());
      return 2;
    }
  }
  intfvlan::RunOptions options;
  options.flavours = args.flavour == "single" ? intfvlan::Flavours::single
                     : args.flavour == "set"  ? intfvlan::Flavours::set
                                              : intfvlan::Flavours::both;
  options.verifyEachStep = args.verify;
  options.teardown = args.teardown;
  bool const json = args.format == "json";
  intfvlan::TextOptions const textOptions{args.all};
  if (args.changes) options.observe = intfvlan::deltaObserver(std::get<intfvlan::Scenario>(loaded), json, std::cout);
  intfvlan::PrintState const print = [json, &args, textOptions](intfvlan::PrintedState const& state) {
    if (json) {
      intfvlan::printJson(state, std::cout);
    } else if (args.format == "dot") {
      intfvlan::printDot(state, textOptions, std::cout);
    } else {
      intfvlan::printText(state, std::cout, textOptions);
    }
    flushOutput();
  };
  try {
    auto const result = intfvlan::runScenario(std::get<intfvlan::Scenario>(loaded), options, print, std::cerr);
    return result.auditsSkipped ? 3 : 0;
  } catch (Zel::Exception const& e) {
    say(std::string("intfvlan: internal error: ") + e.what());
    return 1;
  }
}

// The limits of a scenario file and the exit statuses, for --help.
std::string runFooter() {
  return "Limits: a file larger than --max-input-size (default " +
         std::to_string(intfvlan::kDefaultMaxInputBytes >> 20) +
         " MiB), a NUL byte anywhere,\nan interface name longer than " +
         std::to_string(intfvlan::kMaxIntfNameLength) +
         " bytes or holding a control character (C0 or C1),\nan integer beyond 64 bits and JSON nested deeper than " +
         std::to_string(intfvlan::kMaxJsonNesting) +
         " levels are bad input.\n"
         "Exit status: 0 done, every audit asked for passed; 1 the library or the system failed\n"
         "(an exception, no memory, stdout not writable); 2 bad input, nothing published;\n"
         "3 an audit asked for was skipped because the inputs conflict.";
}

int command(int argc, char** argv) {
  CLI::App app{"intfvlan - simulates a switch's interface <-> VLAN tables with the IntfVlanId library"};
  app.require_subcommand(1);

  RunArgs runArgs;
  auto* runCmd = app.add_subcommand("run", "Run a scenario and print the final tables");
  runCmd->add_option("FILE", runArgs.file, "Scenario file; - for stdin; the built-in example when omitted");
  runCmd->add_option("--flavour", runArgs.flavour, "Which flavours to run")
      ->check(CLI::IsMember({"single", "set", "both"}))
      ->capture_default_str();
  runCmd->add_option("--format", runArgs.format, "Output form: aligned tables, JSON lines, or a Graphviz graph per print")
      ->check(CLI::IsMember({"text", "json", "dot"}))
      ->capture_default_str();
  runCmd->add_option("--trace", runArgs.trace, "Trace levels to stderr, as ZEL_TRACE: IntfVlanId/1,8;IntfVlanIdSet/*");
  runCmd->add_flag("--verify", runArgs.verify, "Run both audits after every step");
  runCmd->add_flag("--teardown", runArgs.teardown, "End with doPrepareToDie() and show the tables once more");
  runCmd->add_flag("--changes", runArgs.changes,
                   "After each change, print what it moved (a delta record per change in JSON; not with --format dot)");
  runCmd->add_flag("--all", runArgs.all, "List VLAN interfaces with an empty set too");
  runCmd->add_option("--max-input-size", runArgs.maxInputBytes, "Largest input read, in bytes")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  runCmd->footer(runFooter());

  intfvlan::ExplainArgs explainArgs;
  auto* explainCmd = app.add_subcommand(
      "explain", "Say why an interface has (or lacks) its VLANs, or who holds a VLAN and where it is routed");
  explainCmd->add_option("FILE", explainArgs.file, "Scenario file; - for stdin; the built-in example when omitted");
  auto* intfOpt = explainCmd->add_option("--intf", explainArgs.intf, "The interface to explain");
  auto* vlanOpt = explainCmd->add_option("--vlan", explainArgs.vlan, "The VLAN to explain (1..4094)");
  intfOpt->excludes(vlanOpt);
  explainCmd->add_option("--at", explainArgs.at,
                         "After this many configuration changes (0: the initial sweep); the last by default");
  explainCmd->add_option("--flavour", explainArgs.flavour, "Which flavours to run")
      ->check(CLI::IsMember({"single", "set", "both"}))
      ->capture_default_str();
  explainCmd->add_option("--format", explainArgs.format, "Output form: text, or one JSON record per flavour")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  explainCmd->footer("Exit status: 0 answered; 2 bad input; 1 a failure of the library.");

  intfvlan::DiffArgs diffArgs;
  auto* diffCmd = app.add_subcommand(
      "diff", "Run two scenarios and print the rows of their final tables that differ; exit 1 when any does");
  diffCmd->add_option("A", diffArgs.a, "First scenario file; - for stdin")->required();
  diffCmd->add_option("B", diffArgs.b, "Second scenario file; - for stdin")->required();
  diffCmd->add_option("--flavour", diffArgs.flavour, "Which flavours to run")
      ->check(CLI::IsMember({"single", "set", "both"}))
      ->capture_default_str();
  diffCmd->add_option("--format", diffArgs.format, "Output form: side by side, one JSON record per row, or a Graphviz graph")
      ->check(CLI::IsMember({"text", "json", "dot"}))
      ->capture_default_str();
  diffCmd->add_flag("--all", diffArgs.all, "Draw VLAN interfaces with an empty set too (dot)");
  diffCmd->footer("Exit status: 0 the final states agree; 1 they differ; 2 bad input or any failure.");

  app.add_subcommand("example", "Print the built-in example scenario");

  std::optional<std::string> schemaType;
  auto* schemaCmd = app.add_subcommand("schema", "List the registered types, or one type's attributes");
  schemaCmd->add_option("TYPE", schemaType, "A type's full name, such as IntfVlanId::Table");

  try {
    app.parse(argc, argv);
  } catch (CLI::ParseError const& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (runCmd->parsed()) return run(runArgs);
  if (explainCmd->parsed()) return intfvlan::explainCommand(explainArgs, std::cout, std::cerr);
  if (diffCmd->parsed()) return intfvlan::diffCommand(diffArgs, std::cout, std::cerr);
  if (schemaCmd->parsed()) return intfvlan::printSchema(schemaType, std::cout, std::cerr);
  std::cout << intfvlan::exampleScenario();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is then a failed write, said and ended with exit 1, not a
  // silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    int const status = command(argc, argv);
    flushOutput();
    return status;
  } catch (OutputFailed const& e) {
    say(std::string("intfvlan: error: cannot write the output: ") + std::strerror(e.error));
  } catch (std::bad_alloc const&) {
    std::cerr << "intfvlan: error: out of memory\n";
  } catch (std::exception const& e) {
    say(std::string("intfvlan: internal error: ") + e.what());
  }
  return 1;
}
