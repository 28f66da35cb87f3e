// bench/Allocations.cpp - the counting global operator new.
#include "bench/Allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace Bench {
namespace {
// Replaces the plain and nothrow forms of global new, so that a request bumps one shared counter
// before it reaches malloc. Relaxed order suffices because the counter publishes no other data.
std::atomic<std::uint64_t> counted{0};

void* allocate(std::size_t size) {
  counted.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion here, so zero bytes are requested
  // as one.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

std::uint64_t allocations() noexcept { return counted.load(std::memory_order_relaxed); }

}  // namespace Bench

void* operator new(std::size_t size) { return Bench::allocate(size); }
void* operator new[](std::size_t size) { return Bench::allocate(size); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
  // An exception leaving a noexcept function would end the process, so failure becomes null.
  try {
    return Bench::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
  try {
    return Bench::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
