// bench/Benchmarks.cpp - cost of the library per interface and per change at
// switch scale, for both flavours, against the hand-written floor.
//
// Every benchmark reports its time per iteration and a counter per_iter, the
// number of interfaces or changes one iteration handles; bench/run divides
// the one by the other. Names are kind/flavour/N:
//   startup     configSmFactory over the published inputs (rss_per_intf and
//               heap_per_intf: memory the root and table hold afterwards;
//               inputs_heap_per_intf: memory of the inputs themselves)
//   teardown    doPrepareToDie()
//   churn_*     one change delivered at once, on a running root
//   hot_*       the same over a fixed 250 routed ports at every N: what the
//               change costs when its state is in cache
//   batch_*     the same changes, 64 per batch, through a deferring activity;
//               batch_recreate: configurations deleted and published anew
//   floor_*     the churn_* changes applied to bench/Floor.h (heap_per_intf:
//               the model's memory)
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Floor.h"
#include "bench/Scenario.h"
#include "set/IntfVlanIdSet.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanId.h"
#include "single/IntfVlanIdSm.h"

namespace Bench {
namespace {

constexpr int kBatch = 64;

struct SingleFlavour {
  static constexpr char kName[] = "single";
  using Table = IntfVlanId::Table;
  using Root = IntfVlanId::ConfigSm;
  static Zel::Ptr<Table> table() { return IntfVlanId::tableFactory("intfVlanId"); }
  static Zel::Ptr<Root> root(Zel::Ptr<Zel::ActivityConfig> const& a, Inputs const& in, Zel::Ptr<Table> const& t) {
    return IntfVlanId::configSmFactory(a, in.config, in.pvlan, t);
  }
};

struct SetFlavour {
  static constexpr char kName[] = "set";
  using Table = IntfVlanIdSet::Table;
  using Root = IntfVlanIdSet::ConfigSm;
  static Zel::Ptr<Table> table() { return IntfVlanIdSet::tableFactory("intfVlanIdSet"); }
  static Zel::Ptr<Root> root(Zel::Ptr<Zel::ActivityConfig> const& a, Inputs const& in, Zel::Ptr<Table> const& t) {
    return IntfVlanIdSet::configSmFactory(a, in.config, in.pvlan, t);
  }
};

// What a change is as an input write.
void publishChange(Inputs& in, Scenario const&, NativeMove m) {
  in.routed[m.routedIndex]->nativeVlanIs(Bridging::VlanId(m.vlan));
}
void publishChange(Inputs& in, Scenario const&, ModeChange m) {
  in.routed[m.routedIndex]->switchportModeIs(m.routed ? Bridging::kRoutedPortMode : Bridging::SwitchportMode(0));
}
void publishChange(Inputs& in, Scenario const& s, ListToggle t) {
  auto const [primary, slot] = s.listed[t.listedIndex];
  in.mappings[primary]->secondaryVlanIs(Bridging::VlanId(s.primaries[primary].secondaries[slot]), t.listed);
}

struct Memory {
  double rss;   // resident bytes
  double heap;  // bytes handed out by malloc and not freed
};

enum ChangeKind { kNative, kMode, kList, kHotNative, kHotMode, kKinds };

// A root running over the published scenario. One per flavour and size is
// kept for the whole run, so that its start-up is paid once and repetitions
// may interleave; each kind of change continues where its last run stopped.
template <class F>
struct Running {
  explicit Running(Scenario const& sc)
      : s(sc),
        inputs(publish(sc)),
        activity(Zel::activityConfigFactory("bench")),
        table(F::table()),
        root(F::root(activity, inputs, table)) {}
  ~Running() { root->doPrepareToDie(); }

  Scenario const& s;
  Inputs inputs;
  Zel::Ptr<Zel::ActivityConfig> activity;
  Zel::Ptr<typename F::Table> table;
  Zel::Ptr<typename F::Root> root;
  std::uint64_t next[kKinds] = {};
  std::size_t nextRecreated = 0;
};

template <class F>
Running<F>& running(std::size_t n) {
  // Never destroyed: tearing 100k ports down at exit would only slow the run.
  static auto* const kept = new std::map<std::size_t, std::unique_ptr<Running<F>>>;
  auto& slot = (*kept)[n];
  if (!slot) slot = std::make_unique<Running<F>>(scenario(n));
  return *slot;
}

Memory memoryNow();

struct FloorAt {
  explicit FloorAt(Scenario const& sc) : s(sc), before(memoryNow()), model(sc), after(memoryNow()) {}
  Scenario const& s;
  Memory before;
  Floor model;
  Memory after;
  std::uint64_t next[kKinds] = {};
};

FloorAt& floorAt(std::size_t n) {
  static auto* const kept = new std::map<std::size_t, std::unique_ptr<FloorAt>>;
  auto& slot = (*kept)[n];
  if (!slot) slot = std::make_unique<FloorAt>(scenario(n));
  return *slot;
}

Memory memoryNow() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  struct mallinfo2 const mi = mallinfo2();
  return Memory{static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)),
                static_cast<double>(mi.uordblks + mi.hblkhd)};
}

template <class F>
void startup(benchmark::State& state, std::size_t n) {
  Scenario const& s = scenario(n);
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
void teardown(benchmark::State& state, std::size_t n) {
  Scenario const& s = scenario(n);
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

template <class F, class Change>
void churn(benchmark::State& state, std::size_t n, ChangeKind kind, Change (*change)(Scenario const&, std::uint64_t)) {
  Running<F>& r = running<F>(n);
  r.next[kind] = churnLoop(state, r.inputs, r.s, r.next[kind], change);
  state.counters["per_iter"] = 1;
}

template <class F, class Change>
void batch(benchmark::State& state, std::size_t n, ChangeKind kind, Change (*change)(Scenario const&, std::uint64_t)) {
  Running<F>& r = running<F>(n);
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
  Running<F>& r = running<F>(n);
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

template <class Change>
[[gnu::noinline]] std::uint64_t floorLoop(benchmark::State& state, Floor& model, Scenario const& s, std::uint64_t k,
                                          Change (*change)(Scenario const&, std::uint64_t)) {
  for (auto _ : state) model.apply(change(s, k++));
  benchmark::DoNotOptimize(model.grants());
  return k;
}

template <class Change>
void floorChurn(benchmark::State& state, std::size_t n, ChangeKind kind, Change (*change)(Scenario const&, std::uint64_t)) {
  FloorAt& f = floorAt(n);
  f.next[kind] = floorLoop(state, f.model, f.s, f.next[kind], change);
  state.counters["per_iter"] = 1;
  state.counters["heap_per_intf"] = (f.after.heap - f.before.heap) / static_cast<double>(n);
}

std::string nameOf(char const* kind, char const* flavour, std::size_t n) {
  return std::string(kind) + "/" + flavour + "/" + std::to_string(n);
}

template <class F>
void registerWhole(std::size_t n) {
  benchmark::RegisterBenchmark(nameOf("startup", F::kName, n).c_str(),
                               [n](benchmark::State& st) { startup<F>(st, n); });
  benchmark::RegisterBenchmark(nameOf("teardown", F::kName, n).c_str(),
                               [n](benchmark::State& st) { teardown<F>(st, n); });
}

template <class F>
void registerChurn(std::size_t n) {
  char const* f = F::kName;
  benchmark::RegisterBenchmark(nameOf("churn_native", f, n).c_str(),
                               [n](benchmark::State& st) { churn<F>(st, n, kNative, &nativeMove); });
  benchmark::RegisterBenchmark(nameOf("churn_mode", f, n).c_str(),
                               [n](benchmark::State& st) { churn<F>(st, n, kMode, &modeChange); });
  benchmark::RegisterBenchmark(nameOf("churn_list", f, n).c_str(),
                               [n](benchmark::State& st) { churn<F>(st, n, kList, &listToggle); });
  benchmark::RegisterBenchmark(nameOf("hot_native", f, n).c_str(),
                               [n](benchmark::State& st) { churn<F>(st, n, kHotNative, &hotNativeMove); });
  benchmark::RegisterBenchmark(nameOf("hot_mode", f, n).c_str(),
                               [n](benchmark::State& st) { churn<F>(st, n, kHotMode, &hotModeChange); });
  benchmark::RegisterBenchmark(nameOf("batch_native", f, n).c_str(),
                               [n](benchmark::State& st) { batch<F>(st, n, kNative, &nativeMove); });
  benchmark::RegisterBenchmark(nameOf("batch_mode", f, n).c_str(),
                               [n](benchmark::State& st) { batch<F>(st, n, kMode, &modeChange); });
  benchmark::RegisterBenchmark(nameOf("batch_list", f, n).c_str(),
                               [n](benchmark::State& st) { batch<F>(st, n, kList, &listToggle); });
  benchmark::RegisterBenchmark(nameOf("batch_recreate", f, n).c_str(),
                               [n](benchmark::State& st) { batchRecreate<F>(st, n); });
}

void registerFloor(std::size_t n) {
  benchmark::RegisterBenchmark(nameOf("floor_native", "floor", n).c_str(),
                               [n](benchmark::State& st) { floorChurn(st, n, kNative, &nativeMove); });
  benchmark::RegisterBenchmark(nameOf("floor_mode", "floor", n).c_str(),
                               [n](benchmark::State& st) { floorChurn(st, n, kMode, &modeChange); });
  benchmark::RegisterBenchmark(nameOf("floor_list", "floor", n).c_str(),
                               [n](benchmark::State& st) { floorChurn(st, n, kList, &listToggle); });
  benchmark::RegisterBenchmark(nameOf("floor_hot_native", "floor", n).c_str(),
                               [n](benchmark::State& st) { floorChurn(st, n, kHotNative, &hotNativeMove); });
  benchmark::RegisterBenchmark(nameOf("floor_hot_mode", "floor", n).c_str(),
                               [n](benchmark::State& st) { floorChurn(st, n, kHotMode, &hotModeChange); });
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
  for (std::size_t n : {1000U, 10000U, 100000U}) {
    Bench::registerWhole<Bench::SingleFlavour>(n);
    Bench::registerWhole<Bench::SetFlavour>(n);
    Bench::registerChurn<Bench::SingleFlavour>(n);
    Bench::registerChurn<Bench::SetFlavour>(n);
    Bench::registerFloor(n);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
