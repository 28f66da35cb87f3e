// bench/Allocations.h - counts the process's heap allocations.
//
// The benchmark program replaces the global operator new, so that every
// allocation of the library (and of the floor) is counted; a benchmark reads
// the count before and after its timed loop.
//
//   std::uint64_t const before = Bench::allocations();
//   ... changes ...
//   double perChange = double(Bench::allocations() - before) / changes;
#pragma once

#include <cstdint>

namespace Bench {

std::uint64_t allocations() noexcept;

}  // namespace Bench
