// tools/main.cpp - the intfvlan command: its command line, and the exit
// status each outcome gives (0 done, 2 bad input, 3 an audit asked for could
// not run because the inputs conflict, 1 a failure of the library or the
// system: an exception, no memory, stdout that cannot be written); explain
// and diff say theirs in tools/Commands.h.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdlib.h>  // unsetenv
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "platform/Zel.h"
#include "tools/Commands.h"
#include "tools/Delta.h"
#include "tools/DotPrinter.h"
#include "tools/Example.h"
#include "tools/InputChecks.h"
#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/Runner.h"
#include "tools/SavedState.h"
#include "tools/ScenarioLoader.h"
#include "tools/Schema.h"
#include "tools/serve/ScenarioKeys.h"
#ifdef INTFVLAN_SERVE
#include "tools/serve/Service.h"
#endif

namespace {

struct RunArgs {
  std::string file;
  std::string flavour = "both";
  std::string format = "text";
  std::string trace;
  bool verify = false;
  bool teardown = false;
  bool changes = false;
  bool all = false;
  std::optional<std::string> at;  // print only the state after this many configuration changes
  std::string graphDir;           // dot: every printed state to a file of its own there
  std::string restore;  // a saved state: one line of `run --format json` output
  std::string maxInputSize = std::to_string(intfvlan::kDefaultMaxInputBytes);
};

// Decimal digits only, from 1 to intfvlan::kLargestMaxInputBytes; "-1", "0x10" or a
// number past the bound are refused rather than read as some other size.
std::optional<std::size_t> byteCount(std::string const& text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  auto const n = std::stoull(text);
  if (n < 1 || n > intfvlan::kLargestMaxInputBytes) return std::nullopt;
  return static_cast<std::size_t>(n);
}

// Whatever a message quotes, it stays one printable line.
void say(std::string const& line) { std::cerr << intfvlan::printableLine(line) << '\n'; }

// Command-line words need not be UTF-8: each odd byte is shown as it came.
std::string printable(std::string_view text) { return intfvlan::printable(text, intfvlan::Escape::bytes); }
// A word of the command line as a message quotes it, cut as every echoed
// fragment is.
std::string quotedWord(std::string_view text) { return intfvlan::quotedFragment(text, intfvlan::Escape::bytes); }

// stdout could not take the output: a full disk, a closed pipe.
struct OutputFailed {
  int error;
};

// errno of the write that failed may be gone by the time the output is
// flushed; a pipe whose reader left says so itself.
bool stdoutReaderGone() {
  pollfd out{STDOUT_FILENO, 0, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// The reader of the output left (`intfvlan run | head`): the command ends
// quietly, as the standard tools do, by the signal a closed pipe sends.
[[noreturn]] void endAsClosedPipe() {
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

void flushOutput() {
  std::cout.flush();
  if (!std::cout) throw OutputFailed{errno};
}

// The library reads ZEL_TRACE as it loads and warns on stderr of one it
// cannot parse, while the command refuses such a setting with a line of its
// own: two lines that contradict each other. So the command takes the
// setting out of the environment before the library loads (an executable's
// preinit functions run before any library's initializers), and main puts
// it back and switches its levels on. This early the C library has not
// set up its environment yet: the entry is taken out of the process's
// initial environment vector, as unsetenv would, and nothing allocates (the
// sanitizers may not be ready either). The string stays where it was.
char const* environmentTrace = nullptr;

void takeEnvironmentTrace(int, char**, char** env) {
  constexpr std::string_view kName = "ZEL_TRACE=";
  for (std::size_t i = 0; env && env[i];) {
    if (std::string_view(env[i]).substr(0, kName.size()) != kName) {
      ++i;
      continue;
    }
    if (env[i][kName.size()] != '\0') environmentTrace = env[i] + kName.size();
    for (std::size_t j = i; env[j]; ++j) env[j] = env[j + 1];
  }
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const takeEnvironmentTraceFirst)(int, char**, char**) =
    &takeEnvironmentTrace;

// What the library would have done with ZEL_TRACE as it loaded, silently: a
// malformed setting switches nothing, and the subcommands that run the
// library refuse it.
void restoreEnvironmentTrace() {
  if (!environmentTrace) return;
  setenv("ZEL_TRACE", environmentTrace, 1);
  try {
    Zel::traceSpecIs(environmentTrace);
  } catch (Zel::Exception const&) {
  }
}

// Every subcommand that runs the library refuses a ZEL_TRACE that is
// malformed or names nothing, as --trace is refused (said on stderr).
bool environmentTraceAccepted() {
  if (char const* env = environmentTrace) {
    if (auto const problem = intfvlan::traceProblem(env)) {
      std::cerr << "intfvlan: error: ZEL_TRACE: " << *problem << '\n';
      return false;
    }
  }
  return true;
}

// --max-input-size as every subcommand that reads files takes it; nullopt
// (said on stderr) for a word that is no byte count.
std::optional<std::size_t> checkedMaxInputSize(std::string const& word) {
  auto const bytes = byteCount(word);
  if (!bytes) {
    std::cerr << "intfvlan: error: --max-input-size: " << intfvlan::byteCountRefusal(intfvlan::quotedFragment(word))
              << '\n';
  }
  return bytes;
}

void addMaxInputSize(CLI::App* command, std::string& word) {
  command->add_option("--max-input-size", word, "Largest input read, in bytes")->type_name("BYTES")->capture_default_str();
}

// A graph of each printed state, in a file of its own: state-STEP.dot, and
// teardown.dot for the state after teardown.
void writeGraphFile(std::string const& dir, intfvlan::PrintedState const& state, intfvlan::TextOptions const& options) {
  std::string const path =
      dir + "/" + (state.teardown ? std::string("teardown") : "state-" + std::to_string(state.step)) + ".dot";
  std::ofstream file(path);
  if (file) intfvlan::printDot(state, options, file);
  file.close();
  if (!file) {
    throw std::runtime_error("--graph-dir: cannot write " + intfvlan::quotedFragment(path, intfvlan::Escape::bytes) +
                             ": " + std::strerror(errno));
  }
}

int run(RunArgs const& args) {
  if (args.changes && args.format == "dot") {
    std::cerr << "intfvlan: error: --changes: a graph cannot carry deltas; use --format text or json\n";
    return 2;
  }
  if (args.at && (args.changes || args.teardown || !args.graphDir.empty())) {
    std::cerr << "intfvlan: error: --at: prints one state; not with --changes, --teardown or --graph-dir\n";
    return 2;
  }
  if (!args.graphDir.empty() && args.format != "dot") {
    std::cerr << "intfvlan: error: --graph-dir: writes graphs; use it with --format dot\n";
    return 2;
  }
  std::optional<std::size_t> at;
  if (args.at) {
    bool const digits = !args.at->empty() && args.at->size() <= 9 &&
                        args.at->find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
      std::cerr << "intfvlan: error: --at: " << quotedWord(*args.at) << " is not a number of changes\n";
      return 2;
    }
    at = static_cast<std::size_t>(std::stoul(*args.at));
  }
  auto const maxInputBytes = checkedMaxInputSize(args.maxInputSize);
  if (!maxInputBytes) return 2;
  if (args.restore == "-" && args.file == "-") {
    std::cerr << "intfvlan: error: --restore - and FILE - cannot both read stdin\n";
    return 2;
  }
  std::optional<intfvlan::SavedState> restore;
  if (!args.restore.empty()) {
    restore = intfvlan::loadSavedState(args.restore, *maxInputBytes, std::cerr);
    if (!restore) return 2;
  }
  auto const scenario = intfvlan::loadScenario(args.file, *maxInputBytes, std::cerr);
  if (!scenario) return 2;
  if (!environmentTraceAccepted()) return 2;
  if (!args.trace.empty()) {
    if (auto const problem = intfvlan::traceProblem(args.trace)) {
      std::cerr << "intfvlan: error: --trace: " << *problem << '\n';
      return 2;
    }
    Zel::traceSpecIs(args.trace);
  }
  intfvlan::RunOptions options;
  options.flavours = args.flavour == "single" ? intfvlan::Flavours::single
                     : args.flavour == "set"  ? intfvlan::Flavours::set
                                              : intfvlan::Flavours::both;
  options.restore = restore;
  options.verifyEachStep = args.verify;
  options.teardown = args.teardown;
  bool const json = args.format == "json";
  bool const dot = args.format == "dot";
  intfvlan::TextOptions const textOptions{args.all};
  if (at) {
    std::size_t const changes = intfvlan::configurationChanges(*scenario);
    if (*at > changes) {
      std::cerr << "intfvlan: error: --at: " << *at << " is past the last change (" << changes << ")\n";
      return 2;
    }
  }
  if (args.changes) options.observe = intfvlan::deltaObserver(*scenario, json, std::cout);
  auto const printNow = [json, dot, textOptions](intfvlan::PrintedState const& state) {
    if (json) {
      intfvlan::printJson(state, std::cout);
    } else if (dot) {
      intfvlan::printDot(state, textOptions, std::cout);
    } else {
      intfvlan::printText(state, std::cout, textOptions);
    }
    flushOutput();
  };
  // One graph is one picture: `| dot -Tsvg` makes an invalid SVG of
  // several. So dot draws the last printed state alone, unless asked for
  // one state (--at) or for a file per state (--graph-dir).
  std::optional<intfvlan::PrintedState> lastGraph;
  intfvlan::PrintState print;
  if (at) {
    options.observeOnlyAt = *at;
    options.observe = printNow;
    print = [](intfvlan::PrintedState const&) {};
  } else if (dot && !args.graphDir.empty()) {
    print = [&args, textOptions](intfvlan::PrintedState const& state) {
      writeGraphFile(args.graphDir, state, textOptions);
    };
  } else if (dot) {
    print = [&lastGraph](intfvlan::PrintedState const& state) { lastGraph = state; };
  } else {
    print = printNow;
  }
  try {
    auto const result = intfvlan::runScenario(*scenario, options, print, std::cerr);
    if (lastGraph) printNow(*lastGraph);
    // A failed audit ends the process; this says that the others ran, when
    // --verify asked for them (a scenario's own verify steps pass quietly,
    // as the built-in example's does) or when some were skipped (exit 3).
    if ((args.verify && result.auditsRun > 0) || result.auditsSkipped > 0) {
      std::cerr << "intfvlan: audits passed at " << result.auditsRun << (result.auditsRun == 1 ? " step" : " steps");
      if (result.auditsSkipped) {
        std::cerr << ", skipped at " << result.auditsSkipped << " while the inputs conflicted";
      }
      std::cerr << '\n';
    }
    return result.auditsSkipped ? 3 : 0;
  } catch (Zel::Exception const& e) {
    say(std::string("intfvlan: internal error: ") + e.what());
    return 1;
  } catch (std::runtime_error const& e) {
    say(std::string("intfvlan: error: ") + e.what());
    return 1;
  }
}

// The status a failure of the system ends with: diff's 1 means "they differ".
int failureStatus = 1;

// A file word given empty (an unset shell variable, say) names no file; it
// must not mean the built-in example, which an omitted FILE does.
bool emptyFileWord(CLI::App const* sub, std::initializer_list<char const*> names) {
  for (char const* name : names) {
    CLI::Option const* o = sub->get_option(name);
    if (o->count() > 0 && o->as<std::string>().empty()) {
      std::cerr << "intfvlan: error: " << name << ": " << intfvlan::kEmptyFileName
                << (sub->get_name() == "diff" ? "" : " (omit FILE for the built-in example)") << '\n';
      return true;
    }
  }
  return false;
}

constexpr char const* kSubcommands[] = {"run", "explain", "diff", "example", "schema", "keys", "serve", "help"};

std::string subcommandList() {
  std::string out;
  for (char const* sub : kSubcommands) out += std::string(out.empty() ? "" : ", ") + sub;
  return out;
}

constexpr char const* kRunFooter = R"(Trace: LEVELS is the syntax of ZEL_TRACE: facilities separated by ";", each
followed by "/" and a comma-separated list of levels, or "/*" or nothing for
every level. Facilities: IntfVlanId, IntfVlanIdSet; levels: 1 SVI mapping
decisions, 7 table lookups, 8 handler entries, 9 audits. ZEL_TRACE is read
when the library loads and --trace adds its levels to those; a facility or
level that does not exist is refused in either.

Limits: a file larger than --max-input-size (default 64 MiB), a NUL byte
anywhere, an interface name longer than 64 bytes or with a control character
(C0 or C1), an integer beyond 64 bits and JSON nested deeper than 64 levels are
bad input. Errors quote the input escaped, as JSON escapes it.

Exit status: 0 done, every audit asked for passed; 1 the library or the system
failed (an exception, no memory, stdout not writable: a full disk); 2 bad input
(file or options), nothing published; 3 an audit asked for was skipped because
the inputs conflict. A failed audit ends the process with the audit's message.
A reader that left (`| head`) ends the command quietly, by SIGPIPE.

Restart: --restore STATE fills each flavour's table with the tables of STATE
(a line of `run --format json` output, such as the last one of an earlier run:
`tail -n 1`) before the roots are made. A grant the scenario's inputs still
justify stays with its port; everything else is withdrawn. Over the same
scenario nothing moves. STATE that is not that form, or whose grants
contradict each other, is bad input.

Scenario format: `intfvlan example` prints one to start from, `intfvlan schema`
lists every input's keys, values and defaults, and `man intfvlan` describes
the file.)";

int keysCommand(std::string const& file, std::string const& maxInputSize) {
  auto const maxInputBytes = checkedMaxInputSize(maxInputSize);
  if (!maxInputBytes) return 2;
  auto const scenario = intfvlan::loadScenario(file, *maxInputBytes, std::cerr);
  if (!scenario) return 2;
  for (auto const& c : intfvlan::scenarioKeyCommands(*scenario)) std::cout << intfvlan::redisCliLine(c) << '\n';
  return 0;
}

struct ServeArgs {
  std::string redis = "redis://127.0.0.1:6379";
  std::string passwordFile;
  std::string configDb = "4";
  std::string stateDb = "6";
  std::string flavour = "single";
  bool explicitPvlan = false;
  bool verify = false;
  std::string logLevel = "info";
};

constexpr char const* kServeFooter = R"(The password: from --password-file FILE (its trailing newline left out), or
from the INTFVLAN_REDIS_PASSWORD variable; never from the URL.

Runs until SIGTERM or SIGINT (status 0), leaving the state database as it
is; a later start takes it over. Redis away: it retries, from 100 ms to 5 s
apart. Exit status: 0 stopped by a signal; 1 a failed audit (--verify) or a
failure of the library; 2 bad options, or a server that will not report
keyspace notifications. Keys and tables: `man intfvlan`, docs/service.md.)";

#ifdef INTFVLAN_SERVE
// A database number: decimal digits, 0 to 1000000.
std::optional<int> databaseNumber(std::string const& text) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int const n = std::stoi(text);
  if (n > 1000000) return std::nullopt;
  return n;
}

// The password as the file holds it, one trailing newline aside; the
// message never quotes the content.
std::optional<std::string> readPassword(std::string const& path) {
  auto read = intfvlan::readSource(path, 4096, "a shorter password");
  if (auto const* e = std::get_if<intfvlan::LoadError>(&read)) {
    say("intfvlan: error: --password-file: " + quotedWord(path) + ": " + e->reason);
    return std::nullopt;
  }
  std::string text = std::move(std::get<std::string>(read));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

int serveCommand(ServeArgs const& args) {
  intfvlan::ServeOptions options;
  auto address = intfvlan::parseRedisUrl(args.redis);
  if (auto const* problem = std::get_if<std::string>(&address)) {
    say("intfvlan: error: " + *problem);
    return 2;
  }
  options.address = std::get<intfvlan::RedisAddress>(address);
  auto const configDb = databaseNumber(args.configDb);
  auto const stateDb = databaseNumber(args.stateDb);
  if (!configDb || !stateDb) {
    say("intfvlan: error: " + std::string(configDb ? "--state-db: " : "--config-db: ") +
        quotedWord(configDb ? args.stateDb : args.configDb) + " is not a database number");
    return 2;
  }
  if (*configDb == *stateDb) {
    std::cerr << "intfvlan: error: --state-db: must differ from --config-db (both " << *configDb << ")\n";
    return 2;
  }
  options.configDb = *configDb;
  options.stateDb = *stateDb;
  if (!args.passwordFile.empty()) {
    options.password = readPassword(args.passwordFile);
    if (!options.password) return 2;
  } else if (char const* env = std::getenv("INTFVLAN_REDIS_PASSWORD")) {
    options.password = env;
  }
  // Programs the service might start never inherit it.
  ::unsetenv("INTFVLAN_REDIS_PASSWORD");
  options.flavour = args.flavour == "set" ? intfvlan::Flavours::set : intfvlan::Flavours::single;
  options.explicitPvlan = args.explicitPvlan;
  options.verify = args.verify;
  options.logLevel = args.logLevel == "error"  ? intfvlan::LogLevel::error
                     : args.logLevel == "warn" ? intfvlan::LogLevel::warn
                     : args.logLevel == "debug" ? intfvlan::LogLevel::debug
                                                : intfvlan::LogLevel::info;
  options.version = INTFVLAN_VERSION;
  if (!environmentTraceAccepted()) return 2;
  try {
    return intfvlan::serve(options, std::cerr);
  } catch (Zel::Exception const& e) {
    say(std::string("intfvlan: internal error: ") + e.what());
    return 1;
  }
}
#else
int serveCommand(ServeArgs const&) {
  std::cerr << "intfvlan: error: serve: this intfvlan was built without hiredis (install libhiredis-dev and rebuild)\n";
  return 1;
}
#endif

int command(int argc, char** argv) {
  CLI::App app{"intfvlan - simulates a switch's interface <-> VLAN tables with the IntfVlanId library", "intfvlan"};
  app.require_subcommand(0, 1);
  app.set_version_flag("-V,--version", "intfvlan " INTFVLAN_VERSION);
  // Every error the parser finds reads like the command's own.
  app.failure_message([](CLI::App const*, CLI::Error const& e) {
    return "intfvlan: error: " + printable(e.what()) + " (--help lists the options)\n";
  });

  RunArgs runArgs;
  auto* runCmd = app.add_subcommand("run", "Run a scenario and print the final tables");
  runCmd->add_option("FILE", runArgs.file, "Scenario file; - for stdin; the built-in example when omitted");
  runCmd->add_option("--flavour", runArgs.flavour, "Which flavours to run")
      ->check(CLI::IsMember({"single", "set", "both"}))
      ->capture_default_str();
  runCmd->add_option("--format", runArgs.format,
                     "Output form: aligned tables, JSON lines, or a Graphviz graph of the last printed state")
      ->check(CLI::IsMember({"text", "json", "dot"}))
      ->capture_default_str();
  runCmd->add_option("--trace", runArgs.trace, "Trace lines to stderr, such as IntfVlanId/1,8;IntfVlanIdSet (see below)")
      ->type_name("LEVELS");
  runCmd->add_flag("--verify", runArgs.verify, "Run both audits after every step; a summary line on stderr");
  runCmd->add_flag("--teardown", runArgs.teardown, "End with doPrepareToDie() and show the tables once more");
  runCmd->footer(kRunFooter);
  runCmd->add_flag("--changes", runArgs.changes,
                   "After each change, print what it moved (a delta record per change in JSON; not with --format dot)");
  runCmd->add_flag("--all", runArgs.all, "List VLAN interfaces with an empty set too");
  runCmd->add_option("--at", runArgs.at, "Print only the state after N configuration changes (0: the initial one)")
      ->type_name("N");
  runCmd->add_option("--graph-dir", runArgs.graphDir,
                     "With --format dot, write every printed state to DIR/state-STEP.dot (and DIR/teardown.dot)")
      ->type_name("DIR");
  runCmd->add_option("--restore", runArgs.restore,
                     "Start the roots over tables holding STATE, one line of run --format json output (- for stdin): "
                     "a restart; --changes shows what it moved")
      ->type_name("STATE");
  addMaxInputSize(runCmd, runArgs.maxInputSize);

  intfvlan::ExplainArgs explainArgs;
  auto* explainCmd = app.add_subcommand(
      "explain", "Say why an interface has (or lacks) its VLANs, or who holds a VLAN and where it is routed");
  explainCmd->add_option("FILE", explainArgs.file, "Scenario file; - for stdin; the built-in example when omitted");
  auto* intfOpt = explainCmd->add_option("--intf", explainArgs.intf, "The interface to explain; one the scenario or a table holds");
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
  explainCmd->add_option("--restore", explainArgs.restore,
                         "Explain a restart: start the roots over tables holding STATE, as run --restore does, "
                         "and say which ports kept their VLAN")
      ->type_name("STATE");
  std::string explainMaxInput = std::to_string(intfvlan::kDefaultMaxInputBytes);
  addMaxInputSize(explainCmd, explainMaxInput);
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
  std::string diffMaxInput = std::to_string(intfvlan::kDefaultMaxInputBytes);
  addMaxInputSize(diffCmd, diffMaxInput);
  diffCmd->footer("Exit status: 0 the final states agree; 1 they differ; 2 bad input or any failure.");

  app.add_subcommand("example", "Print the built-in example scenario");

  std::string keysFile;
  auto* keysCmd = app.add_subcommand(
      "keys", "Print a scenario as redis-cli commands that write it into a configuration database (for serve)");
  keysCmd->add_option("FILE", keysFile, "Scenario file; - for stdin; the built-in example when omitted");
  std::string keysMaxInput = std::to_string(intfvlan::kDefaultMaxInputBytes);
  addMaxInputSize(keysCmd, keysMaxInput);
  keysCmd->footer("Each batch is one MULTI/EXEC. Pipe into redis-cli -n 4. Exit status: 0 done; 2 bad input.");

  ServeArgs serveArgs;
  auto* serveCmd = app.add_subcommand("serve", "Keep one root's table current on a Redis state store");
  serveCmd->add_option("--redis", serveArgs.redis, "unix://PATH or redis://[USER@]HOST[:PORT]")
      ->type_name("URL")
      ->capture_default_str();
  serveCmd->add_option("--password-file", serveArgs.passwordFile, "File holding the Redis password")->type_name("FILE");
  serveCmd->add_option("--config-db", serveArgs.configDb, "Database the inputs are read from")
      ->type_name("N")
      ->capture_default_str();
  serveCmd->add_option("--state-db", serveArgs.stateDb, "Database the tables are written to")
      ->type_name("N")
      ->capture_default_str();
  serveCmd->add_option("--flavour", serveArgs.flavour, "Which table the service keeps")
      ->check(CLI::IsMember({"single", "set"}))
      ->capture_default_str();
  serveCmd->add_flag("--explicit-pvlan", serveArgs.explicitPvlan,
                     "Read the private-VLAN state from pvlanLibState keys instead of deriving it");
  serveCmd->add_flag("--verify", serveArgs.verify, "Run the audit after every burst (skipped while inputs conflict) and check the state keys written");
  serveCmd->add_option("--log-level", serveArgs.logLevel, "Lines on stderr")
      ->check(CLI::IsMember({"error", "warn", "info", "debug"}))
      ->capture_default_str();
  serveCmd->footer(kServeFooter);

  std::optional<std::string> schemaType;
  auto* schemaCmd = app.add_subcommand("schema", "List the scenario's inputs and the registered types, or one type");
  schemaCmd->add_option("TYPE", schemaType, "A type's full name, such as IntfVlanId::Table");

  std::optional<std::string> helpTopic;
  auto* helpCmd = app.add_subcommand("help", "Describe the subcommands, or one of them");
  helpCmd->add_option("SUBCOMMAND", helpTopic, "run, explain, diff, example, schema, keys or serve");

  // Set last: subcommands inherit the footer that exists when they are added.
  app.footer("`intfvlan SUBCOMMAND --help` describes one subcommand, `man intfvlan` the whole command.");

  // CLI11 would call an unknown subcommand an unexpected argument.
  if (argc > 1 && argv[1][0] != '-' &&
      std::none_of(std::begin(kSubcommands), std::end(kSubcommands), [&](char const* s) { return s == std::string_view(argv[1]); })) {
    std::cerr << "intfvlan: error: unknown subcommand " << quotedWord(argv[1]) << " (subcommands: " << subcommandList()
              << "; intfvlan --help describes them)\n";
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (CLI::ParseError const& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (runCmd->parsed()) return emptyFileWord(runCmd, {"FILE"}) ? 2 : run(runArgs);
  if (explainCmd->parsed()) {
    auto const maxInputBytes = checkedMaxInputSize(explainMaxInput);
    if (!maxInputBytes || emptyFileWord(explainCmd, {"FILE"}) || !environmentTraceAccepted()) return 2;
    explainArgs.maxInputBytes = *maxInputBytes;
    return intfvlan::explainCommand(explainArgs, std::cout, std::cerr);
  }
  if (diffCmd->parsed()) {
    failureStatus = 2;
    auto const maxInputBytes = checkedMaxInputSize(diffMaxInput);
    if (!maxInputBytes || emptyFileWord(diffCmd, {"A", "B"}) || !environmentTraceAccepted()) return 2;
    diffArgs.maxInputBytes = *maxInputBytes;
    return intfvlan::diffCommand(diffArgs, std::cout, std::cerr);
  }
  if (schemaCmd->parsed()) return intfvlan::printSchema(schemaType, std::cout, std::cerr);
  if (keysCmd->parsed()) return emptyFileWord(keysCmd, {"FILE"}) ? 2 : keysCommand(keysFile, keysMaxInput);
  if (serveCmd->parsed()) return serveCommand(serveArgs);
  if (helpCmd->parsed()) {
    if (!helpTopic) {
      // app.help() would describe the help subcommand, which was selected.
      std::cout << app.get_formatter()->make_help(&app, "intfvlan", CLI::AppFormatMode::Normal);
      return 0;
    }
    for (CLI::App* sub : {runCmd, explainCmd, diffCmd, app.get_subcommand("example"), schemaCmd, keysCmd, serveCmd, helpCmd}) {
      if (sub->get_name() == *helpTopic) {
        std::cout << sub->help("intfvlan");
        return 0;
      }
    }
    std::cerr << "intfvlan: error: unknown subcommand " << quotedWord(*helpTopic) << " (subcommands: "
              << subcommandList() << ")\n";
    return 2;
  }
  if (app.get_subcommand("example")->parsed()) {
    std::cout << intfvlan::exampleScenario();
    return 0;
  }
  std::cerr << "intfvlan: error: a subcommand is required (subcommands: " << subcommandList()
            << "; intfvlan --help describes them)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed pipe then fails instead of ending the process
  // midway, so that the command ends in one place (endAsClosedPipe).
  std::signal(SIGPIPE, SIG_IGN);
  try {
    restoreEnvironmentTrace();
    int const status = command(argc, argv);
    flushOutput();
    return status;
  } catch (OutputFailed const& e) {
    if (e.error == EPIPE || stdoutReaderGone()) endAsClosedPipe();
    say(std::string("intfvlan: error: cannot write the output: ") + std::strerror(e.error));
  } catch (std::bad_alloc const&) {
    std::cerr << "intfvlan: error: out of memory\n";
  } catch (std::exception const& e) {
    say(std::string("intfvlan: internal error: ") + e.what());
  }
  return failureStatus;
}
