// tests/tsan/TraceThreads.cpp - the trace facility used from several threads
// at once, built alone with ThreadSanitizer (tests/tsan/TsanCheck.cmake):
// switches flipped, settings parsed, handles made and the writer replaced
// while other threads trace; then every thread tracing into one coverage
// stream. TSan reports a switch, a facility record, the writer or the stream
// touched without synchronisation; the program checks that every line
// arrives whole, once, where it should.
//
// A plain program without gtest, like PtrThreads.cpp.
#include <atomic>
#include <cstdio>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ZelTrace.h"
#include "tests/tsan/TsanExpect.h"

// Declared extern in TsanExpect.h, so defined with external linkage.
char const kTsanProgram[] = "TraceThreads";

namespace {

constexpr int kTracers = 6;
constexpr int kLines = 3000;

using TsanExpect::expect;

// Two facilities every tracer shares, one per flavour as in the library.
Zel::TraceHandle const first("TraceThreadsA", false);
Zel::TraceHandle const second("TraceThreadsB", false);

// What a writer saw: counted atomically, checked after the threads joined.
struct Seen {
  std::atomic<long> lines{0};
  std::atomic<long> malformed{0};
};

// A line is well-formed when its facility is one of ours and its text
// names the tracer and line number the trace point wrote.
void check(Seen& seen, Zel::TraceLine const& line) {
  bool const ours = line.facility == first.name() || line.facility == second.name();
  bool const text = line.text.str().rfind("tracer ", 0) == 0 && line.level >= 0 && line.level < 32;
  seen.lines.fetch_add(1, std::memory_order_relaxed);
  if (!ours || !text) seen.malformed.fetch_add(1, std::memory_order_relaxed);
}

void trace(int tracer, int i) {
  int const level = i % 32;
  Zel::TraceHandle const& handle = i % 2 ? first : second;
  ZEL_TRACE(handle, level, "TraceThreads", "tracer " << tracer << " line " << i);
}

// Tracers trace on both facilities at every level while a control thread
// switches levels on and off, parses settings, makes handles of old and new
// facilities, and replaces the writer.
void switchesWhileTracing() {
  Seen a;
  Seen b;
  std::atomic<bool> done{false};
  // Level 1 of the first facility stays on throughout, so that lines reach
  // the writers whatever the control thread does meanwhile.
  Zel::traceWriterIs([&a](Zel::TraceLine const& line) { check(a, line); });
  Zel::traceLevelIs("TraceThreadsA", 1, true);
  std::latch start(kTracers + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kTracers; ++t) {
    threads.emplace_back([t, &start] {
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) {
        trace(t, i);
        if (i % 500 == 0) {
          // Handles made on any thread find the facility's one record.
          Zel::TraceHandle const again(i % 1000 ? "TraceThreadsA" : "TraceThreadsB", false);
          expect(&again.name() == &(i % 1000 ? first : second).name(), "two records of one facility");
          Zel::TraceHandle const fresh("TraceThreads" + std::to_string(t) + "_" + std::to_string(i), false);
          expect(!fresh.active(3), "a new facility starts with its levels on");
        }
      }
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int round = 0; !done.load(); ++round) {
      Zel::traceWriterIs([&a](Zel::TraceLine const& line) { check(a, line); });
      Zel::traceLevelIs("TraceThreadsA", round % 32, true);
      Zel::traceSpecIs("TraceThreadsB/" + std::to_string(round % 32) + ",7;TraceThreadsA/8");
      Zel::traceWriterIs([&b](Zel::TraceLine const& line) { check(b, line); });
      Zel::traceLevelIs("TraceThreadsB", (round + 5) % 32, false);
      try {
        Zel::traceSpecIs("TraceThreadsB/99");
      } catch (Zel::RangeException const&) {
      }
      if (round % 16 == 15) {
        for (int level = 0; level < 32; ++level) {
          Zel::traceLevelIs("TraceThreadsA", level, level == 1);
          Zel::traceLevelIs("TraceThreadsB", level, false);
        }
      }
    }
    for (int level = 0; level < 32; ++level) {
      Zel::traceLevelIs("TraceThreadsA", level, false);
      Zel::traceLevelIs("TraceThreadsB", level, false);
    }
  });
  for (int t = 0; t < kTracers; ++t) threads[static_cast<std::size_t>(t)].join();
  done.store(true);
  threads.back().join();
  expect(a.malformed.load() == 0 && b.malformed.load() == 0, "a writer got a malformed line");
  expect(a.lines.load() + b.lines.load() > 0, "no line reached a writer");

  // With the threads gone, a level on reaches the writer now in place.
  Seen after;
  Zel::traceWriterIs([&after](Zel::TraceLine const& line) { check(after, line); });
  Zel::traceLevelIs("TraceThreadsA", 1, true);
  trace(0, 1);
  Zel::traceLevelIs("TraceThreadsA", 1, false);
  Zel::traceWriterIs(nullptr);
  expect(after.lines.load() == 1 && after.malformed.load() == 0, "a line missed the writer in place");
}

// Every coverage line of a stream, checked whole: the count per tracer.
std::vector<long> coverageLines(std::string const& text) {
  std::istringstream lines(text);
  std::vector<long> perTracer(kTracers);
  for (std::string line; std::getline(lines, line);) {
    // "TraceThreadsA/5 TraceThreads:NN trace: tracer T line I"
    auto const at = line.find(": tracer ");
    int tracer = -1;
    int number = -1;
    bool const parsed = at != std::string::npos && line.rfind("TraceThreads", 0) == 0 &&
                        std::sscanf(line.c_str() + at, ": tracer %d line %d", &tracer, &number) == 2 &&
                        tracer >= 0 && tracer < kTracers && number >= 0 && number < kLines;
    expect(parsed, "a coverage line not whole: " + line);
    if (parsed) ++perTracer[static_cast<std::size_t>(tracer)];
  }
  return perTracer;
}

// The coverage stream receives every trace point's line whatever its level,
// from every thread, each line whole. Set before the threads start, it gets
// all of them; replaced while they trace, the old stream gets nothing after
// coverageStreamIs returned.
void coverageFromEveryThread() {
  std::ostringstream whole;
  std::ostringstream replaced;
  std::ostringstream later;
  Zel::coverageStreamIs(&whole);
  std::latch start(kTracers + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kTracers; ++t) {
    threads.emplace_back([t, &start] {
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) trace(t, i);
    });
  }
  start.arrive_and_wait();
  for (auto& th : threads) th.join();
  threads.clear();

  std::latch again(kTracers + 1);
  Zel::coverageStreamIs(&replaced);
  for (int t = 0; t < kTracers; ++t) {
    threads.emplace_back([t, &again] {
      again.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) trace(t, i);
    });
  }
  again.arrive_and_wait();
  std::this_thread::yield();
  Zel::coverageStreamIs(&later);
  std::string const replacedThen = replaced.str();
  Zel::coverageStreamIs(nullptr);
  std::string const laterThen = later.str();
  for (auto& th : threads) th.join();

  for (long count : coverageLines(whole.str())) expect(count == kLines, "a tracer's coverage lines lost");
  expect(replaced.str() == replacedThen, "a replaced coverage stream was written to");
  expect(later.str() == laterThen, "a cleared coverage stream was written to");
  std::vector<long> const inReplaced = coverageLines(replacedThen);
  std::vector<long> const inLater = coverageLines(laterThen);
  for (int t = 0; t < kTracers; ++t) {
    auto const i = static_cast<std::size_t>(t);
    expect(inReplaced[i] + inLater[i] <= kLines, "a coverage line written twice");
  }
}

}  // namespace

int main() {
  switchesWhileTracing();
  coverageFromEveryThread();
  return TsanExpect::finish();
}
