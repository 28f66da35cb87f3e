// bench/Benchmarks.cpp - cost of the library per interface and per change at
// switch scale, for both flavours, against the hand-written floor.
//
// Every benchmark reports its time per iteration and a counter per_iter, the
// number of interfaces or changes one iteration handles; bench/run divides
// the one by the other. Names are kind/flavour/N, the flavours single, set
// and their floors floor_single, floor_set:
//   startup     configSmFactory over the published inputs, or the floor's
//               construction (heap_per_intf: memory the root and table, or
//               the floor, hold afterwards; rss_per_intf; inputs_heap_per_intf)
//   teardown    doPrepareToDie()
//   churn_*     one change delivered at once, on a running root watched by
//               one notifiee per table and set, on the realistic switch
//               (allocs_per_change: heap allocations per change)
//   stress_*    the same on the overlapping switch
//   hot_*       the same over a fixed 250 routed ports at every N: what the
//               change costs when its state is in cache
//   batch_*     the same changes, 64 per batch, through a deferring activity;
//               batch_recreate: configurations deleted and published anew
//
// Before measuring, every running root is checked against its floor over a
// stream of each kind of change (the table and the number of notifications
// must agree); the outcome goes to the results' context as "check".
//
// `intfvlan_bench --instructions` instead runs a fixed number of changes of
// each kind, flavour and floor at 1k, 10k and 100k with callgrind's
// collection toggled around them, one dump each (bench/run --instructions
// reads them). `--misses` does the same for native moves at 100k alone, for
// a run under callgrind's cache simulation.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Allocations.h"
#include "bench/Floor.h"
#include "bench/Harness.h"
#include "bench/Scenario.h"

namespace Bench {
namespace {

constexpr int kBatch = 64;
constexpr std::size_t kSizes[] = {1000, 10000, 100000};
constexpr Layout kLayouts[] = {Layout::realistic, Layout::overlapping};

std::string& checkOutcome() {
  static std::string outcome;
  return outcome;
}

// One running root per flavour, size and layout, kept for the whole run, so
// that its start-up is paid once and repetitions may interleave; each kind of
// change continues where its last run stopped. Checked once when made.
template <class F>
Running<F>& running(std::size_t n, Layout layout) {
  // Never destroyed: tearing 100k ports down at exit would only slow the run.
  static auto* const kept = new std::map<std::pair<std::size_t, Layout>, std::unique_ptr<Running<F>>>;
  auto& slot = (*kept)[{n, layout}];
  if (!slot) {
    slot = std::make_unique<Running<F>>(scenario(n, layout));
    if (layout == Layout::realistic) slot->root->doVerify();  // ends the process on a failed check
    std::string const why = slot->check(slot->s.routed.size() * 2);
    if (layout == Layout::realistic) slot->root->doVerify();
    std::string const name = std::string(F::kName) + "/" + std::to_string(n) + "/" + layoutName(layout);
    if (!why.empty()) {
      std::fprintf(stderr, "check %s: library and floor differ %s", name.c_str(), why.c_str());
      checkOutcome() += (checkOutcome().empty() ? "" : ", ") + name;
    }
  }
  return *slot;
}

std::vector<std::uint32_t> const& sweepOf(Scenario const& s) {
  static std::map<Scenario const*, std::vector<std::uint32_t>> kept;
  auto& order = kept[&s];
  if (order.empty()) order = sweepOrder(s, publish(s));
  return order;
}

template <class F>
void startup(benchmark::State& state, std::size_t n) {
  Scenario const& s = scenario(n, Layout::realistic);
  double rss = 0;
  double heap = 0;
  double inputs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      Memory const empty = memoryNow();
      Inputs in = publish(s);
      inputs += memoryNow().heap - empty.heap;
      auto activity = Zel::activityConfigFactory("bench");
      auto table = F::table();
      malloc_trim(0);  // so that growth shows as new resident pages
      Memory const before = memoryNow();
      state.ResumeTiming();
      auto root = F::root(activity, in, table);
      state.PauseTiming();
      Memory const after = memoryNow();
      rss += after.rss - before.rss;
      heap += after.heap - before.heap;
      root->doPrepareToDie();
    }
    state.ResumeTiming();
  }
  auto const perIntf = static_cast<double>(n);
  state.counters["per_iter"] = perIntf;
  state.counters["rss_per_intf"] = benchmark::Counter(rss / perIntf, benchmark::Counter::kAvgIterations);
  state.counters["heap_per_intf"] = benchmark::Counter(heap / perIntf, benchmark::Counter::kAvgIterations);
  state.counters["inputs_heap_per_intf"] = benchmark::Counter(inputs / perIntf, benchmark::Counter::kAvgIterations);
}

template <class F>
void floorStartup(benchmark::State& state, std::size_t n) {
  Scenario const& s = scenario(n, Layout::realistic);
  std::vector<std::uint32_t> const& sweep = sweepOf(s);
  double heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      CountingObserver seen;
      malloc_trim(0);
      Memory const before = memoryNow();
      state.ResumeTiming();
      auto floor = std::make_unique<Floor<F::kSingle>>(s, sweep, seen);
      state.PauseTiming();
      heap += memoryNow().heap - before.heap;
      benchmark::DoNotOptimize(floor->grants());
    }
    state.ResumeTiming();
  }
  auto const perIntf = static_cast<double>(n);
  state.counters["per_iter"] = perIntf;
  state.counters["heap_per_intf"] = benchmark::Counter(heap / perIntf, benchmark::Counter::kAvgIterations);
}

template <class F>
void teardown(benchmark::State& state, std::size_t n) {
  Scenario const& s = scenario(n, Layout::realistic);
  for (auto _ : state) {
    state.PauseTiming();
    {
      Inputs in = publish(s);
      auto activity = Zel::activityConfigFactory("bench");
      auto table = F::table();
      auto root = F::root(activity, in, table);
      state.ResumeTiming();
      root->doPrepareToDie();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["per_iter"] = static_cast<double>(n);
}

// The timed loops are out of line, so that a profiler can select them by
// name (churnLoop, floorLoop) without the set-up of the running root.
template <class Change>
[[gnu::noinline]] std::uint64_t churnLoop(benchmark::State& state, Inputs& in, Scenario const& s, std::uint64_t k,
                                          Change (*change)(Scenario const&, std::uint64_t)) {
  for (auto _ : state) publishChange(in, s, change(s, k++));
  return k;
}

template <class Model, class Change>
[[gnu::noinline]] std::uint64_t floorLoop(benchmark::State& state, Model& model, Scenario const& s, std::uint64_t k,
                                          Change (*change)(Scenario const&, std::uint64_t)) {
  for (auto _ : state) model.apply(change(s, k++));
  benchmark::DoNotOptimize(model.grants());
  return k;
}

void countAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["per_iter"] = 1;
  state.counters["allocs_per_change"] =
      benchmark::Counter(static_cast<double>(allocations() - before), benchmark::Counter::kAvgIterations);
}

template <class F, class Change>
void churn(benchmark::State& state, std::size_t n, Layout layout, ChangeKind kind,
           Change (*change)(Scenario const&, std::uint64_t)) {
  Running<F>& r = running<F>(n, layout);
  std::uint64_t const before = allocations();
  r.next[kind] = churnLoop(state, r.inputs, r.s, r.next[kind], change);
  countAllocations(state, before);
}

template <class F, class Change>
void floorChurn(benchmark::State& state, std::size_t n, Layout layout, ChangeKind kind,
                Change (*change)(Scenario const&, std::uint64_t)) {
  Running<F>& r = running<F>(n, layout);
  std::uint64_t const before = allocations();
  r.floorNext[kind] = floorLoop(state, r.floor, r.s, r.floorNext[kind], change);
  countAllocations(state, before);
}

template <class F, class Change>
void batch(benchmark::State& state, std::size_t n, ChangeKind kind, Change (*change)(Scenario const&, std::uint64_t)) {
  Running<F>& r = running<F>(n, Layout::realistic);
  std::uint64_t k = r.next[kind];
  for (auto _ : state) {
    r.activity->deferIs(true);
    for (int i = 0; i < kBatch; ++i) publishChange(r.inputs, r.s, change(r.s, k++));
    r.activity->deferIs(false);
    r.activity->doRunPending();
  }
  r.next[kind] = k;
  state.counters["per_iter"] = kBatch;
}

// The changes the activity does coalesce: entries of the configuration's
// own collections. A batch deletes and re-publishes 64 non-routed ports'
// configurations; the root then sweeps the whole collection once.
template <class F>
void batchRecreate(benchmark::State& state, std::size_t n) {
  Running<F>& r = running<F>(n, Layout::realistic);
  std::size_t const candidates = n / 4;  // interfaces 4q+1 are never routed
  for (auto _ : state) {
    r.activity->deferIs(true);
    for (int i = 0; i < kBatch; ++i) {
      Norv::IntfId const& id = r.s.intfs[4 * (r.nextRecreated++ % candidates) + 1];
      r.inputs.config->switchIntfConfigDel(id);
      r.inputs.config->switchIntfConfigIs(id);
    }
    r.activity->deferIs(false);
    r.activity->doRunPending();
  }
  state.counters["per_iter"] = kBatch;
}

std::string nameOf(char const* kind, char const* flavour, std::size_t n) {
  return std::string(kind) + "/" + flavour + "/" + std::to_string(n);
}

template <class Fn>
void add(std::string const& name, Fn fn) {
  benchmark::RegisterBenchmark(name.c_str(), fn);
}

template <class F>
void registerFlavour(std::size_t n) {
  add(nameOf("startup", F::kName, n), [n](benchmark::State& st) { startup<F>(st, n); });
  add(nameOf("startup", F::kFloorName, n), [n](benchmark::State& st) { floorStartup<F>(st, n); });
  add(nameOf("teardown", F::kName, n), [n](benchmark::State& st) { teardown<F>(st, n); });
  for (Layout layout : kLayouts) {
    std::string const prefix = layout == Layout::realistic ? "churn_" : "stress_";
    auto both = [&](char const* kind, ChangeKind k, auto change) {
      add(nameOf((prefix + kind).c_str(), F::kName, n),
          [=](benchmark::State& st) { churn<F>(st, n, layout, k, change); });
      add(nameOf((prefix + kind).c_str(), F::kFloorName, n),
          [=](benchmark::State& st) { floorChurn<F>(st, n, layout, k, change); });
    };
    both("native", kNative, &nativeMove);
    both("mode", kMode, &modeChange);
    both("list", kList, &listToggle);
    if (layout == Layout::realistic) {
      add(nameOf("hot_native", F::kName, n),
          [n](benchmark::State& st) { churn<F>(st, n, Layout::realistic, kHotNative, &hotNativeMove); });
      add(nameOf("hot_mode", F::kName, n),
          [n](benchmark::State& st) { churn<F>(st, n, Layout::realistic, kHotMode, &hotModeChange); });
    }
  }
  add(nameOf("batch_native", F::kName, n), [n](benchmark::State& st) { batch<F>(st, n, kNative, &nativeMove); });
  add(nameOf("batch_mode", F::kName, n), [n](benchmark::State& st) { batch<F>(st, n, kMode, &modeChange); });
  add(nameOf("batch_list", F::kName, n), [n](benchmark::State& st) { batch<F>(st, n, kList, &listToggle); });
  add(nameOf("batch_recreate", F::kName, n), [n](benchmark::State& st) { batchRecreate<F>(st, n); });
}

// Instructions ---------------------------------------------------------------

constexpr std::uint64_t kWarmChanges = 2000;
constexpr std::uint64_t kMeasuredChanges = 2000;

template <class Apply>
[[gnu::noinline]] void measured(char const* name, Apply apply) {
  for (std::uint64_t i = 0; i < kWarmChanges; ++i) apply();
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
  for (std::uint64_t i = 0; i < kMeasuredChanges; ++i) apply();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(name);
}

template <class F, class Change>
void instructionsOf(Running<F>& r, std::size_t n, char const* kind, ChangeKind k,
                    Change (*change)(Scenario const&, std::uint64_t)) {
  std::string const lib = nameOf(kind, F::kName, n) + " changes=" + std::to_string(kMeasuredChanges);
  measured(lib.c_str(), [&] { publishChange(r.inputs, r.s, change(r.s, r.next[k]++)); });
  std::string const floor = nameOf(kind, F::kFloorName, n) + " changes=" + std::to_string(kMeasuredChanges);
  measured(floor.c_str(), [&] { r.floor.apply(change(r.s, r.floorNext[k]++)); });
}

template <class F>
void instructions(std::size_t n) {
  Running<F>& r = running<F>(n, Layout::realistic);
  instructionsOf(r, n, "churn_native", kNative, &nativeMove);
  instructionsOf(r, n, "churn_mode", kMode, &modeChange);
  instructionsOf(r, n, "churn_list", kList, &listToggle);
}

// The warm-up leaves the simulated caches as a running switch has them.
template <class F>
void nativeMisses(std::size_t n) {
  instructionsOf(running<F>(n, Layout::realistic), n, "churn_native", kNative, &nativeMove);
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--instructions") == 0) {
    for (std::size_t n : Bench::kSizes) {
      Bench::instructions<Bench::SingleFlavour>(n);
      Bench::instructions<Bench::SetFlavour>(n);
    }
  }
  if (argc == 2 && std::strcmp(argv[1], "--misses") == 0) {
    Bench::nativeMisses<Bench::SingleFlavour>(100000);
    Bench::nativeMisses<Bench::SetFlavour>(100000);
  }
  if (argc == 2 && (std::strcmp(argv[1], "--instructions") == 0 || std::strcmp(argv[1], "--misses") == 0)) {
    if (!Bench::checkOutcome().empty()) {
      std::fprintf(stderr, "check failed: %s\n", Bench::checkOutcome().c_str());
      return 1;
    }
    return 0;
  }
  for (std::size_t n : Bench::kSizes) {
    Bench::registerFlavour<Bench::SingleFlavour>(n);
    Bench::registerFlavour<Bench::SetFlavour>(n);
  }
  benchmark::Initialize(&argc, argv);
  // --no_check: by hand, to skip making (and checking) every root first.
  bool check = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no_check") == 0) {
      check = false;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      --i;
    }
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Every root is made and checked before anything is measured.
  if (check) {
    for (std::size_t n : Bench::kSizes) {
      for (Bench::Layout layout : Bench::kLayouts) {
        Bench::running<Bench::SingleFlavour>(n, layout);
        Bench::running<Bench::SetFlavour>(n, layout);
      }
    }
    benchmark::AddCustomContext("check", Bench::checkOutcome().empty() ? "ok" : "FAILED: " + Bench::checkOutcome());
  } else {
    benchmark::AddCustomContext("check", "skipped");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
