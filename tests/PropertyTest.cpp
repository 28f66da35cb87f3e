// tests/PropertyTest.cpp - random sequences of input changes, delivered at
// once or coalesced, against an independent model of the tables
// (tests/PropertyModel.h). Both flavours run side by side; after every step
// the roots, their tables and the model must agree and both audits must pass;
// at the end doPrepareToDie() must leave no grant and every VLAN at home, and
// a new pair of roots over the final inputs must build the same tables from
// its initial sweep. A quarter of the cases also apply conflicting changes
// (a routed port's VLAN that is a private VLAN): while a conflict stands
// nothing is checked, once it ends everything must hold again.
//
// The seed is fixed. INTFVLAN_PROPERTY_CASES sets the number of cases (the
// sanitizer build is slower), INTFVLAN_PROPERTY_SEED another seed; RC_PARAMS
// overrides both, as rapidcheck reads it (reproduce=... replays a failure).
//
// The model's checks come before the audits and cover what the audits check,
// so that a fault shrinks to a minimal case. An audit that fails anyway ends
// the process; the abort handler then prints the case it was running.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PropertyModel.h"
#include "SmTestSupport.h"

namespace {

using PropertyModel::Change;
using PropertyModel::kIntfs;
using PropertyModel::kMaxVlan;
using PropertyModel::Op;
using PropertyModel::Step;

constexpr std::uint64_t kSeed = 0x1f7a0c3e5d2b4967ULL;
// Enough that the faults of coalesced bursts this test found show up again
// within the default budget; Property.cmake lowers it for sanitizer builds.
#ifndef INTFVLAN_PROPERTY_DEFAULT_CASES
#define INTFVLAN_PROPERTY_DEFAULT_CASES 40000
#endif
constexpr int kDefaultCases = INTFVLAN_PROPERTY_DEFAULT_CASES;

rc::Gen<Change> genChange() {
  return rc::gen::construct<Change>(
      rc::gen::weightedElement<Op>({{4, Op::switchSet},
                                    {2, Op::switchDel},
                                    {2, Op::switchRecreate},
                                    {4, Op::vlanSet},
                                    {1, Op::vlanDel},
                                    {1, Op::vlanRecreate},
                                    {1, Op::sviDefault},
                                    {2, Op::sviSecondary},
                                    {1, Op::sviSecondaryDel},
                                    {1, Op::sviDel},
                                    {1, Op::sviRecreate},
                                    {1, Op::configReplace}}),
      rc::gen::inRange(0, kIntfs), rc::gen::inRange(1, kMaxVlan + 1), rc::gen::inRange(0, kMaxVlan + 1),
      rc::gen::inRange(0, 3), rc::gen::arbitrary<bool>());
}

rc::Gen<Step> genStep() {
  return rc::gen::weightedOneOf<Step>(
      {{1, rc::gen::map(genChange(), [](Change c) { return Step{false, {c}}; })},
       {1, rc::gen::mapcat(rc::gen::inRange(1, 9), [](int n) {
          return rc::gen::map(rc::gen::container<std::vector<Change>>(static_cast<std::size_t>(n), genChange()),
                              [](std::vector<Change> changes) { return Step{true, std::move(changes)}; });
        })}});
}

// What the abort handler prints when an audit ends the process.
struct Running {
  std::vector<Change> const* initial = nullptr;
  std::vector<Step> const* steps = nullptr;
  std::size_t step = 0;
};
Running running;

extern "C" void printRunningCase(int) {
  std::ostringstream os;
  os << "\nproperty case that ended the process";
  if (running.steps) {
    os << " (at step " << running.step << "):\n  initial:";
    for (auto const& c : *running.initial) os << " " << c;
    os << "\n";
    for (std::size_t k = 0; k < running.steps->size(); ++k) os << "  " << k << ": " << (*running.steps)[k] << "\n";
  }
  std::string const text = os.str();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::signal(SIGABRT, SIG_DFL);
}

std::string where(std::size_t step) { return "after step " + std::to_string(step) + ":\n"; }

// While the inputs conflict the tables may be anything; once no conflict
// stands they must be right again.
void checkAgainstModel(PropertyModel::Harness const& h, std::size_t step) {
  if (h.inputs().conflicting()) return;
  if (auto why = h.mismatch()) RC_FAIL(where(step) + *why);
  h.verify();
}

void runCase(bool allowConflicts, std::vector<Change> const& initial, std::vector<Step> const& steps) {
  running = Running{&initial, &steps, 0};
  PropertyModel::Harness h(allowConflicts);
  h.apply(initial);
  h.startRoots();
  checkAgainstModel(h, 0);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    running.step = k;
    h.apply(steps[k]);
    checkAgainstModel(h, k);
  }
  if (auto why = h.teardown()) RC_FAIL("teardown:\n" + *why);
  // The initial sweep over the final inputs builds the same tables.
  running.step = steps.size();
  h.startRoots();
  checkAgainstModel(h, steps.size());
  if (auto why = h.teardown()) RC_FAIL("second teardown:\n" + *why);
  running = Running{};
}

int envInt(char const* name, int fallback) {
  char const* value = std::getenv(name);
  if (!value || !*value) return fallback;
  return static_cast<int>(std::strtol(value, nullptr, 10));
}

// `share`: this property runs that fraction of the cases.
template <class Property>
void checkProperty(Property property, int share = 1) {
  auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
  rc::detail::TestMetadata metadata;
  metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
  metadata.description = info->name();
  rc::detail::TestParams params = rc::detail::configuration().testParams;
  if (!std::getenv("RC_PARAMS")) {
    params.seed = kSeed;
    if (char const* seed = std::getenv("INTFVLAN_PROPERTY_SEED"); seed && *seed) {
      params.seed = std::strtoull(seed, nullptr, 0);
    }
    params.maxSuccess = std::max(1, envInt("INTFVLAN_PROPERTY_CASES", kDefaultCases) / share);
  }
  auto const result = std::getenv("RC_PARAMS") ? rc::detail::checkTestable(property, metadata)
                                               : rc::detail::checkTestable(property, metadata, params);
  std::ostringstream message;
  rc::detail::printResultMessage(result, message);
  if (!result.template is<rc::detail::SuccessResult>()) FAIL() << message.str();
  std::cout << message.str() << "\n";
}

TEST(Property, TablesFollowTheModelUnderAnyChanges) {
  auto* const previous = std::signal(SIGABRT, printRunningCase);
  checkProperty([] {
    bool const allowConflicts = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    auto const initial = *rc::gen::resize(8, rc::gen::container<std::vector<Change>>(genChange()));
    auto const steps = *rc::gen::container<std::vector<Step>>(genStep());
    runCase(allowConflicts, initial, steps);
  });
  std::signal(SIGABRT, previous);
}

// Counts every notification of a table and of each of its sets.
template <class F>
struct NotificationCount {
  SmTest::Hook<F> hook;
  std::size_t events = 0;
  explicit NotificationCount(Zel::Ptr<typename F::Table> const& table) {
    hook.watch(table);
    hook.arm(
        [this](SmTest::Event const&) {
          ++events;
          return false;
        },
        [] {});
  }
};

// port -> the VLAN it holds
template <class Root>
std::map<std::string, int> heldBy(Root const& root) {
  std::map<std::string, int> out;
  for (int v = 1; v <= kMaxVlan; ++v) {
    if (Norv::IntfId const h = root.holderOf(PropertyModel::vid(v))) out[h.name().str()] = v;
  }
  return out;
}

// A state S1 built by random changes, its roots let go without
// doPrepareToDie() (or its tables saved and filled into fresh ones), the
// inputs changed to S2 while no root runs, and new roots made over the
// tables: every port that held v and still wants v holds it, the rest is
// what the model says of S2, the audits pass, and S2 = S1 writes nothing.
void runRestartCase(std::vector<Change> const& initial, std::vector<Step> const& steps, bool refill,
                    std::vector<Change> const& whileDown) {
  running = Running{&initial, &steps, steps.size()};
  PropertyModel::Harness h;
  h.apply(initial);
  h.startRoots();
  for (Step const& step : steps) h.apply(step);
  auto const singleBefore = heldBy(*h.singleRoot());
  auto const setBefore = heldBy(*h.setRoot());
  h.releaseRoots();
  if (refill) h.refillTables();
  bool const changed = h.apply(whileDown) != 0;
  NotificationCount<SmTest::SingleFlavour> singleCount(h.singleTable());
  NotificationCount<SmTest::SetFlavour> setCount(h.setTable());
  h.startRoots();
  auto const wishes = h.inputs().wishes();
  auto kept = [&](char const* flavour, std::map<std::string, int> const& before, auto const& root) {
    for (auto const& [port, v] : before) {
      bool stillWants = false;
      for (auto const& [i, w] : wishes) stillWants = stillWants || (PropertyModel::intfName(i) == port && w == v);
      if (stillWants && root.holderOf(PropertyModel::vid(v)).name().str() != port) {
        RC_FAIL(std::string(flavour) + ": " + port + " held " + std::to_string(v) + " and still wants it, but " +
                root.holderOf(PropertyModel::vid(v)).name().str() + " holds it after the restart");
      }
    }
  };
  kept("single", singleBefore, *h.singleRoot());
  kept("set", setBefore, *h.setRoot());
  if (auto why = h.mismatch()) RC_FAIL("after the restart:\n" + *why);
  h.verify();
  if (!changed) {
    RC_ASSERT(singleCount.events == 0U);
    RC_ASSERT(setCount.events == 0U);
  }
  if (auto why = h.teardown()) RC_FAIL("teardown after the restart:\n" + *why);
  running = Running{};
}

TEST(Property, ARestartKeepsTheGrantsTheInputsStillJustify) {
  auto* const previous = std::signal(SIGABRT, printRunningCase);
  checkProperty([] {
    auto const initial = *rc::gen::resize(8, rc::gen::container<std::vector<Change>>(genChange()));
    auto const steps = *rc::gen::container<std::vector<Step>>(genStep());
    bool const refill = *rc::gen::arbitrary<bool>();
    bool const unchanged = *rc::gen::weightedElement<bool>({{1, true}, {2, false}});
    std::vector<Change> whileDown;
    if (!unchanged) whileDown = *rc::gen::resize(6, rc::gen::container<std::vector<Change>>(genChange()));
    runRestartCase(initial, steps, refill, whileDown);
  }, 4);
  std::signal(SIGABRT, previous);
}

}  // namespace
