// bench/LoadBench.cpp - the intfvlan command at a large switch's scale: its
// loader over generated files, and one audit of --verify, per entry.
//
// Registered beside the library's benchmarks, named kind/flavour/N with the
// counter per_iter, as there:
//   load_config/tool/N    parseScenario over a file of N routed ports
//   load_changes/tool/N   parseScenario over a file of N set changes
//   print_text/tool/N     one printed state of N routed ports and N VLAN
//   print_json/tool/N     interfaces, as run prints it, in text and JSON
//   audit/single/N        one doVerify() of a root over a contest: N routed
//   audit/set/N           ports all wanting VLAN 100, and N/100 private VLANs
//                         with a secondary each, derived as the command does
//   conflicts/tool/N      the command's conflict check over the same state
//   walk_config/tool/N    a reference, bounded by nothing: one bare walk
//                         over the same configuration, reading each port's
//                         mode and native VLAN; what any audit pays at least
//   walk_records/hand/N   a reference without the framework: a walk written
//                         by hand that reads three 128-byte records per
//                         entry, each set at random among its kind's,
//                         asked for 16 entries ahead: what memory alone
//                         costs a walk that touches three records per port
// Each is time per entry; bench/run bounds them from 1k to 100k. An audit
// that grows faster than the state is not run at 100k (it would take
// hours): the figure is then missing, which bench/run counts as a miss.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "set/IntfVlanIdSet.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanId.h"
#include "single/IntfVlanIdSm.h"
#include "tools/Conflicts.h"
#include "tools/DerivedPvlanState.h"
#include "tools/Printers.h"
#include "tools/ScenarioLoader.h"

namespace Bench {
namespace {

constexpr std::uint16_t kContestedVlan = 100;

std::string configText(std::size_t n) {
  std::string text = R"({"config": {"switchIntfConfig": {)";
  for (std::size_t i = 1; i <= n; ++i) {
    text += (i > 1 ? ", " : "") + std::string("\"Ethernet") + std::to_string(i) +
            R"(": {"switchportMode": 5, "nativeVlan": )" + std::to_string(1 + i % 4094) + "}";
  }
  return text + "}}}";
}

std::string changesText(std::size_t n) {
  std::string text = R"({"changes": [)";
  for (std::size_t i = 1; i <= n; ++i) {
    text += (i > 1 ? ", " : "") + std::string(R"({"op": "set", "path": "/config/switchIntfConfig/Ethernet)") +
            std::to_string(i % 5000 + 1) + R"(/nativeVlan", "value": )" + std::to_string(1 + i % 4094) + "}";
  }
  return text + "]}";
}

void load(benchmark::State& state, std::size_t n, std::string (*generate)(std::size_t)) {
  std::string const text = generate(n);
  for (auto _ : state) {
    auto loaded = intfvlan::parseScenario(text);
    if (!std::holds_alternative<intfvlan::Scenario>(loaded)) {
      state.SkipWithError("the generated file does not load");
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["per_iter"] = static_cast<double>(n);
}

// What run prints at the end over n routed ports, each holding a VLAN of
// its own where the range allows, with the VLAN interfaces they emptied:
// both flavours.
intfvlan::PrintedState printedState(std::size_t n) {
  intfvlan::FlavourState f;
  f.internalVlanId.emplace();
  for (std::size_t i = 1; i <= n; ++i) {
    std::string const port = "Ethernet" + std::to_string(i);
    auto const vlan = static_cast<std::uint16_t>(1 + i % 4094);
    f.routedPortName.emplace(vlan, port);
    f.internalVlanId->emplace(port, vlan);
    f.vlanSets.emplace(port, std::vector<std::uint16_t>{vlan});
    f.vlanSets.emplace("Vlan" + std::to_string(vlan), std::vector<std::uint16_t>{});
  }
  intfvlan::PrintedState state;
  state.set = f;
  state.set->internalVlanId.reset();
  state.single = std::move(f);
  return state;
}

void print(benchmark::State& state, std::size_t n, void (*printer)(intfvlan::PrintedState const&, std::ostream&)) {
  intfvlan::PrintedState const printed = printedState(n);
  for (auto _ : state) {
    std::ostringstream out;
    printer(printed, out);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.counters["per_iter"] = static_cast<double>(n);
}

void printTextAsRun(intfvlan::PrintedState const& state, std::ostream& out) { intfvlan::printText(state, out); }

// The contest, published and with both roots running over it.
struct Contest {
  explicit Contest(std::size_t n) {
    for (std::size_t i = 1; i <= n; ++i) {
      Norv::IntfId const id("Ethernet" + std::to_string(i));
      auto port = config->switchIntfConfigIs(id);
      port->switchportModeIs(Bridging::kRoutedPortMode);
      port->nativeVlanIs(Bridging::VlanId(kContestedVlan));
    }
    for (std::size_t p = 0; p < n / 100; ++p) {
      auto const primary = static_cast<std::uint16_t>(1000 + p);
      config->vlanConfigIs(Bridging::VlanId(primary));
      auto secondary = config->vlanConfigIs(Bridging::VlanId(static_cast<std::uint16_t>(2100 + p)));
      secondary->vlanTypeIs(Bridging::VlanType(1));
      secondary->primaryVlanIs(Bridging::VlanIdOrNone(primary));
    }
    intfvlan::publishDerivedPvlanState(*config, *pvlan);
    single = IntfVlanId::configSmFactory(activity, config, pvlan, singleTable);
    set = IntfVlanIdSet::configSmFactory(activity, config, pvlan, setTable);
  }

  Zel::Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("bench");
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlanLibState");
  Zel::Ptr<IntfVlanId::Table> singleTable = IntfVlanId::tableFactory("intfVlanId");
  Zel::Ptr<IntfVlanIdSet::Table> setTable = IntfVlanIdSet::tableFactory("intfVlanIdSet");
  Zel::Ptr<IntfVlanId::ConfigSm> single;
  Zel::Ptr<IntfVlanIdSet::ConfigSm> set;
};

Contest& contest(std::size_t n) {
  // Never destroyed: tearing 100k ports down at exit would only slow the run.
  static auto* const kept = new std::map<std::size_t, std::unique_ptr<Contest>>;
  auto& slot = (*kept)[n];
  if (!slot) slot = std::make_unique<Contest>(n);
  return *slot;
}

enum class Audited { single, set, conflicts, walk };

void auditOnce(Contest& c, Audited what, benchmark::State* state) {
  switch (what) {
    case Audited::single: c.single->doVerify(); break;
    case Audited::set: c.set->doVerify(); break;
    case Audited::conflicts: {
      auto const found = intfvlan::findConflicts(*c.config, *c.pvlan, false);
      if (!found.empty() && state) state->SkipWithError("the contest has conflicts");
      benchmark::DoNotOptimize(found);
      break;
    }
    case Audited::walk: {
      std::size_t sum = 0;
      c.config->switchIntfConfigCollection().forEachByBucket(
          [&](Bridging::SwitchIntfConfig const& port, std::size_t) {
            sum += port.nativeVlan().value() + static_cast<std::size_t>(port.switchportMode() == Bridging::kRoutedPortMode);
          },
          [](Bridging::SwitchIntfConfig const&) noexcept {}, [](std::size_t) noexcept {});
      benchmark::DoNotOptimize(sum);
      break;
    }
  }
}

// The timed audits alone, out of line: a profile of them only is
//   valgrind --tool=callgrind --collect-atstart=no '--toggle-collect=*auditLoop*' ...
[[gnu::noinline]] void auditLoop(benchmark::State& state, Contest& c, Audited what) {
  for (auto _ : state) auditOnce(c, what, &state);
}

double secondsPerEntry(Audited what, std::size_t n) {
  Contest& c = contest(n);
  auto const start = std::chrono::steady_clock::now();
  auditOnce(c, what, nullptr);
  std::chrono::duration<double> const took = std::chrono::steady_clock::now() - start;
  return took.count() / static_cast<double>(n);
}

// An audit that grows with the square of the state would keep the 100k
// figure running for hours: one audit at 1k and at 10k tells, once.
std::string quadraticAudit(Audited what) {
  static std::map<Audited, std::string> verdicts;
  auto const found = verdicts.find(what);
  if (found != verdicts.end()) return found->second;
  double const small = secondsPerEntry(what, 1000);
  double const large = secondsPerEntry(what, 10000);
  std::string verdict;
  if (large > 5 * small && large * 100000 > 10.0) {
    auto const ns = [](double seconds) { return std::to_string(static_cast<long long>(seconds * 1e9)); };
    verdict = "not run: one audit grows faster than the state (" + ns(small) + " ns/entry at 1k, " + ns(large) +
              " at 10k)";
  }
  return verdicts[what] = verdict;
}

void audit(benchmark::State& state, std::size_t n, Audited what) {
  if (n >= 100000) {
    if (std::string const why = quadraticAudit(what); !why.empty()) {
      state.SkipWithError(why.c_str());
      for (auto _ : state) {
      }
      return;
    }
  }
  auditLoop(state, contest(n), what);
  state.counters["per_iter"] = static_cast<double>(n);
}

// Three kinds of record per entry, as an audit reads a port's configuration,
// its wish and its wish-set entry; each kind in one array, in shuffled order.
class HandWalk {
 public:
  static constexpr std::size_t kKinds = 3;
  static constexpr std::size_t kAhead = 16;

  explicit HandWalk(std::size_t n) {
    std::mt19937 random(1);
    for (std::size_t k = 0; k < kKinds; ++k) {
      records_[k].resize(n);
      std::vector<std::size_t> order(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      at_[k].resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        at_[k][i] = &records_[k][order[i]];
        at_[k][i]->word[0] = i;
      }
    }
  }

  std::uint64_t walk() const {
    std::uint64_t sum = 0;
    std::size_t const n = at_[0].size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) {
        for (auto const& at : at_) __builtin_prefetch(at[i + kAhead]);
      }
      for (auto const& at : at_) sum += at[i]->word[0];
    }
    return sum;
  }

 private:
  struct Record {
    std::uint64_t word[16];
  };
  std::array<std::vector<Record>, kKinds> records_;
  std::array<std::vector<Record*>, kKinds> at_;
};

void handWalk(benchmark::State& state, std::size_t n) {
  HandWalk const walk(n);
  for (auto _ : state) benchmark::DoNotOptimize(walk.walk());
  state.counters["per_iter"] = static_cast<double>(n);
}

std::string nameOf(char const* kind, char const* flavour, std::size_t n) {
  return std::string(kind) + "/" + flavour + "/" + std::to_string(n);
}

// Registered before main runs, beside the library's benchmarks.
[[maybe_unused]] bool const kRegistered = [] {
  for (std::size_t n : {1000U, 10000U, 100000U}) {
    benchmark::RegisterBenchmark(nameOf("load_config", "tool", n).c_str(),
                                 [n](benchmark::State& st) { load(st, n, &configText); });
    benchmark::RegisterBenchmark(nameOf("load_changes", "tool", n).c_str(),
                                 [n](benchmark::State& st) { load(st, n, &changesText); });
    benchmark::RegisterBenchmark(nameOf("print_text", "tool", n).c_str(),
                                 [n](benchmark::State& st) { print(st, n, &printTextAsRun); });
    benchmark::RegisterBenchmark(nameOf("print_json", "tool", n).c_str(),
                                 [n](benchmark::State& st) { print(st, n, &intfvlan::printJson); });
    benchmark::RegisterBenchmark(nameOf("audit", "single", n).c_str(),
                                 [n](benchmark::State& st) { audit(st, n, Audited::single); });
    benchmark::RegisterBenchmark(nameOf("audit", "set", n).c_str(),
                                 [n](benchmark::State& st) { audit(st, n, Audited::set); });
    benchmark::RegisterBenchmark(nameOf("conflicts", "tool", n).c_str(),
                                 [n](benchmark::State& st) { audit(st, n, Audited::conflicts); });
    benchmark::RegisterBenchmark(nameOf("walk_config", "tool", n).c_str(),
                                 [n](benchmark::State& st) { audit(st, n, Audited::walk); });
    benchmark::RegisterBenchmark(nameOf("walk_records", "hand", n).c_str(),
                                 [n](benchmark::State& st) { handWalk(st, n); });
  }
  return true;
}();

}  // namespace
}  // namespace Bench
