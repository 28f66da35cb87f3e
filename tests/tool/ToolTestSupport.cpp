// tests/tool/ToolTestSupport.cpp - spawning the command and its files.
#include "tests/tool/ToolTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

// Starts the command under test as a child process and gives gtest cases its exit status and
// output, with helpers that split, parse and compare text. The run functions choose program,
// environment and stdout, then meet in spawn, which writes the input to a file, waits for the
// child and reads its output files back. Their names come from a shared counter and a scratch
// folder made on first use.
extern char** environ;

namespace {

// No lock guards this, so paths have to be made on one thread at a time.
int counter = 0;

// Counting up first makes the first path end in "/f1" plus its suffix, and no number comes twice
// in a process.
std::string newPath(char const* suffix) { return scratchDir() + "/f" + std::to_string(++counter) + suffix; }

void writeFile(std::string const& path, std::string const& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string scratchDir() {
  // Runs once; if it throws, the next call tries again.
  static std::string const dir = [] {
    std::string pattern = ::testing::TempDir() + "intfvlan-tool-XXXXXX";
    // mkdtemp replaces the X's in place, so afterwards the pattern is the folder's real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }();
  return dir;
}

std::string scenarioFile(std::string const& text) {
  std::string const path = newPath(".json");
  writeFile(path, text);
  return path;
}

std::string absentPath() { return newPath(".absent"); }

// A file that cannot be opened reads as an empty string, without an error.
std::string readFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline adds no empty line, but blank lines inside stay: "a\n\nb\n" gives "a", "",
  // "b".
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

namespace {

// Runs `program` with `args` and `extraEnv` added to the environment;
// stdout goes to `stdoutFd` when it is not -1, else to a file that comes
// back in the outcome. SIGPIPE is at its default in the child, as a shell
// leaves it.
Outcome spawn(std::string const& program, std::vector<std::string> const& args,
              std::vector<std::string> const& extraEnv, std::string const& input, int stdoutFd = -1) {
  std::string const in = newPath(".in"), out = newPath(".out"), err = newPath(".err");
  writeFile(in, input);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argStrings, which must not change or go away before the spawn call.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    // Ten characters take in the "=", so a longer name with the same start is kept. extraEnv is
    // added after this filter and can still set ZEL_TRACE.
    if (std::strncmp(*e, "ZEL_TRACE=", 10) != 0) env.push_back(*e);
  }
  std::vector<std::string> extra = extraEnv;
  for (auto& e : extra) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  if (stdoutFd < 0) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  } else {
    // The copy on descriptor 1 loses close-on-exec, so it stays open in the child while the
    // original closes.
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag the signal set above is ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // The error comes back as the return value, not in errno. A program name without a slash is
  // looked up in PATH.
  int const spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error(std::string("cannot run the command: ") + std::strerror(spawned));

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  Outcome r;
  // A child killed by SIGPIPE, signal 13 on Linux, gives 141.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (stdoutFd < 0) r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

}  // namespace

Outcome runIntfvlan(std::vector<std::string> const& args, std::string const& input) {
  return spawn(INTFVLAN_COMMAND, args, {}, input);
}

Outcome runIntfvlanWithEnv(std::vector<std::string> const& args, std::vector<std::string> const& extraEnv,
                           std::string const& input) {
  return spawn(INTFVLAN_COMMAND, args, extraEnv, input);
}

Outcome runIntfvlanBrokenStdout(std::vector<std::string> const& args, BrokenStdout how) {
  if (how == BrokenStdout::deviceFull) {
    int const fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open /dev/full");
    Outcome r = spawn(INTFVLAN_COMMAND, args, {}, "", fd);
    close(fd);
    return r;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Closed before the child starts, so that even its first write finds no reader.
  close(fds[0]);
  Outcome r = spawn(INTFVLAN_COMMAND, args, {}, "", fds[1]);
  close(fds[1]);
  return r;
}

Outcome runIntfvlanWithAddressSpace(std::vector<std::string> const& args, std::size_t bytes) {
  // The "--" keeps prlimit from taking the command's own options as its own.
  std::vector<std::string> limited{"--as=" + std::to_string(bytes), "--", INTFVLAN_COMMAND};
  limited.insert(limited.end(), args.begin(), args.end());
  return spawn("prlimit", limited, {}, "");
}

std::vector<Json> jsonLines(std::string const& out) {
  std::vector<Json> states;
  // A blank or malformed line makes parse throw.
  for (auto const& line : lines(out)) states.push_back(Json::parse(line));
  return states;
}

std::vector<std::string> keysOf(Json const& j) {
  std::vector<std::string> keys;
  for (auto const& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

std::size_t countLines(std::string const& text, std::string const& prefix, std::string const& part) {
  auto const all = lines(text);
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](std::string const& l) {
    return l.starts_with(prefix) && l.find(part) != std::string::npos;
  }));
}

bool contains(std::string const& text, std::string const& part) { return text.find(part) != std::string::npos; }

void expectGolden(std::string const& name, std::string const& actual) {
  std::string const path = std::string(INTFVLAN_GOLDEN_DIR) + "/" + name;
  // Being set is enough, whatever the value: "0" rewrites the file too.
  if (std::getenv("INTFVLAN_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(readFile(path), actual) << "differs from " << path;
}
