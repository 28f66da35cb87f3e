// tests/tool/ToolTestSupport.h - running the intfvlan command as a process.
//
// Arguments go to the program as they are (no shell); stdin, stdout and
// stderr go through files in a scratch folder. ZEL_TRACE is left out of the
// command's environment, so that a developer's setting cannot change stderr.
//
//   auto r = runIntfvlan({"run", scenarioFile(R"({"changes": []})")});
//   EXPECT_EQ(r.status, 0);
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct Outcome {
  int status = -1;  // the exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

Outcome runIntfvlan(std::vector<std::string> const& args, std::string const& input = "");
// The same with `env` ("NAME=value") added to the command's environment.
Outcome runIntfvlanWithEnv(std::vector<std::string> const& args, std::vector<std::string> const& env,
                           std::string const& input = "");
// The same with stdout where nothing can be written: /dev/full, or a pipe
// whose reader has gone. `out` stays empty.
enum class BrokenStdout { deviceFull, closedPipe };
Outcome runIntfvlanBrokenStdout(std::vector<std::string> const& args, BrokenStdout how);
// The same under prlimit, with at most `bytes` of address space.
Outcome runIntfvlanWithAddressSpace(std::vector<std::string> const& args, std::size_t bytes);

// A new file in the scratch folder holding `text`; returns its path.
std::string scenarioFile(std::string const& text);
// A path in the scratch folder that names nothing.
std::string absentPath();
// The scratch folder itself.
std::string scratchDir();

std::string readFile(std::string const& path);

// Expects `actual` to be the golden file `name` (relative to the golden
// folder); INTFVLAN_UPDATE_GOLDEN=1 rewrites the file instead.
void expectGolden(std::string const& name, std::string const& actual);

// Output helpers.
using Json = nlohmann::ordered_json;
std::vector<std::string> lines(std::string const& text);
// One JSON state per line of `out`.
std::vector<Json> jsonLines(std::string const& out);
std::vector<std::string> keysOf(Json const& j);
// The lines of `text` that start with `prefix` and hold `part`.
std::size_t countLines(std::string const& text, std::string const& prefix, std::string const& part);
bool contains(std::string const& text, std::string const& part);
