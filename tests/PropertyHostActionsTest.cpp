// tests/PropertyHostActionsTest.cpp - the host-action driver
// (PropertyHostActions.h) over fixed seeds: random legal host actions on both
// flavours, callbacks acting inside the library's work. Under the sanitizer
// build a use of freed memory ends the test; an internal check always does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "PropertyHostActions.h"

namespace {

std::vector<std::uint8_t> bytesOf(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(64 + rng() % 448);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

TEST(PropertyHostActions, AnyLegalHostSequenceIsSafeAndKeepsTheTablesRight) {
  HostActions::Driver::Stats total;
  // HOSTACTIONS_SEED=n: that seed alone (with HOSTACTIONS_SHOW=1, its actions).
  char const* const only = std::getenv("HOSTACTIONS_SEED");
  std::uint32_t const first = only ? static_cast<std::uint32_t>(std::atoi(only)) : 1;
  std::uint32_t const last = only ? first : 1000;
  for (std::uint32_t seed = first; seed <= last; ++seed) {
    if (std::getenv("HOSTACTIONS_SHOW")) std::fprintf(stderr, "seed %u\n", seed);
    auto const bytes = bytesOf(seed);
    HostActions::Driver driver(bytes.data(), bytes.size());
    auto const why = driver.run();
    ASSERT_FALSE(why) << "seed " << seed << ": " << *why;
    total.actions += driver.stats().actions;
    total.callbackActions += driver.stats().callbackActions;
    total.comparisons += driver.stats().comparisons;
  }
  // A driver whose callbacks never act, or whose tables are never compared,
  // would pass whatever the library does.
  EXPECT_GT(total.callbackActions, total.actions / 20);
  EXPECT_GT(total.comparisons, total.actions / 4);
  std::printf("%zu actions, %zu in callbacks, %zu tables compared\n", total.actions, total.callbackActions,
              total.comparisons);
}

}  // namespace
