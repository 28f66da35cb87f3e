// tests/PropertyHostActionsTest.cpp - the host-action driver
// (PropertyHostActions.h) over fixed seeds: random legal host actions on both
// flavours, callbacks acting inside the library's work. Under the sanitizer
// build a use of freed memory ends the test; an internal check always does.
#include <gtest/gtest.h>

#include <cstdint>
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
  for (std::uint32_t seed = 1; seed <= 1500; ++seed) {
    auto const bytes = bytesOf(seed);
    HostActions::Driver driver(bytes.data(), bytes.size());
    auto const why = driver.run();
    ASSERT_FALSE(why) << "seed " << seed << ": " << *why;
  }
}

}  // namespace
