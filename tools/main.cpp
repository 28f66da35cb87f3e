// tools/main.cpp - the intfvlan command: its command line, and the exit
// status each outcome gives (0 done, 2 bad input, 3 an audit asked for could
// not run because the inputs conflict, 1 a failure of the library).
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/Zel.h"
#include "tools/Example.h"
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
};

void badInput(std::string const& source, intfvlan::LoadError const& e) {
  std::cerr << "intfvlan: error: " << source << ": " << e.pointer << ": " << e.reason << '\n';
}

int run(RunArgs const& args) {
  std::string source = "<example>";
  std::string text(intfvlan::exampleScenario());
  if (!args.file.empty()) {
    source = args.file == "-" ? "<stdin>" : args.file;
    auto read = intfvlan::readSource(args.file);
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
      std::cerr << "intfvlan: error: --trace: " << e.what() << '\n';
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
  intfvlan::PrintState const print = [json](intfvlan::PrintedState const& state) {
    if (json) {
      intfvlan::printJson(state, std::cout);
    } else {
      intfvlan::printText(state, std::cout);
    }
    std::cout.flush();
  };
  try {
    auto const result = intfvlan::runScenario(std::get<intfvlan::Scenario>(loaded), options, print, std::cerr);
    return result.auditsSkipped ? 3 : 0;
  } catch (std::exception const& e) {
    std::cerr << "intfvlan: internal error: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"intfvlan - simulates a switch's interface <-> VLAN tables with the IntfVlanId library"};
  app.require_subcommand(1);

  RunArgs runArgs;
  auto* runCmd = app.add_subcommand("run", "Run a scenario and print the final tables");
  runCmd->add_option("FILE", runArgs.file, "Scenario file; - for stdin; the built-in example when omitted");
  runCmd->add_option("--flavour", runArgs.flavour, "Which flavours to run")
      ->check(CLI::IsMember({"single", "set", "both"}))
      ->capture_default_str();
  runCmd->add_option("--format", runArgs.format, "Output form")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  runCmd->add_option("--trace", runArgs.trace, "Trace levels to stderr, as ZEL_TRACE: IntfVlanId/1,8;IntfVlanIdSet/*");
  runCmd->add_flag("--verify", runArgs.verify, "Run both audits after every step");
  runCmd->add_flag("--teardown", runArgs.teardown, "End with doPrepareToDie() and show the tables once more");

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
  if (schemaCmd->parsed()) return intfvlan::printSchema(schemaType, std::cout, std::cerr);
  std::cout << intfvlan::exampleScenario();
  return 0;
}
