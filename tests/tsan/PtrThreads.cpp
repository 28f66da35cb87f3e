// tests/tsan/PtrThreads.cpp - Zel::Ptr copies crossing threads: of
// process-wide objects with the default settings, then of any object with
// the framework's thread-safe pointers on, built alone with ThreadSanitizer
// (tests/tsan/TsanCheck.cmake). TSan reports a count that changes without
// atomic read-modify-writes, and a last release whose destructor does not
// see what other threads wrote before they let go. The program itself
// checks that no count is lost and that every object dies exactly once.
//
// A plain program without gtest, so that the TSan build holds only the
// framework's counted objects and this file.
#include <array>
#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

#include "platform/ZelBase.h"
#include "platform/ZelRef.h"
#include "tests/tsan/TsanExpect.h"

// Declared extern in TsanExpect.h, so defined with external linkage.
char const kTsanProgram[] = "PtrThreads";

namespace {

constexpr int kThreads = 8;
constexpr int kCopies = 20000;

using TsanExpect::expect;

// Each thread writes its own slot while it holds a reference; whoever drops
// the last one reads every slot in the destructor.
struct Counted : Zel::PtrInterface {
  explicit Counted(std::atomic<int>& deaths, std::atomic<long>& seen) : deaths_(deaths), seen_(seen) {}
  ~Counted() override {
    long sum = 0;
    for (long s : slot) sum += s;
    seen_.store(sum);
    deaths_.fetch_add(1);
  }
  std::array<long, kThreads> slot{};
  std::atomic<int>& deaths_;
  std::atomic<long>& seen_;
};

// Copies, assignments, moves and releases of one shared object from every
// thread; `mainKeeps` decides whether the main thread or a worker lets the
// object go last. A process-wide object (`processWide`) counts atomically
// with thread-safe pointers off too; each thread also holds it for spans, as
// a delivery or a turn does.
void sharedObject(bool mainKeeps, bool processWide = false) {
  std::atomic<int> deaths{0};
  std::atomic<long> seen{0};
  auto* const made = new Counted(deaths, seen);
  if (processWide) made->processWideIs();
  Zel::Ptr<Counted> shared = made;
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread starts from its own copy: Ptr variables are not shared.
    threads.emplace_back([t, mine = shared, &start]() mutable {
      start.arrive_and_wait();
      for (int i = 0; i < kCopies; ++i) {
        Zel::Ptr<Counted> a = mine;
        Zel::Ptr<Counted> b;
        b = a;
        Zel::Ptr<Counted> c = std::move(a);
        Zel::SpanHold const span(c.ptr(), Zel::VFPtrInterface::enableThreadSafePointers.load());
        c->slot[static_cast<std::size_t>(t)] += 1;
      }
      mine = nullptr;
    });
  }
  if (!mainKeeps) shared = nullptr;
  start.arrive_and_wait();
  for (auto& th : threads) th.join();
  if (mainKeeps) {
    expect(shared->references() == 1, "a reference count was lost");
    shared = nullptr;
  }
  expect(deaths.load() == 1, "the shared object did not die exactly once");
  expect(seen.load() == static_cast<long>(kThreads) * kCopies, "the destructor missed a thread's writes");
}

// Many short-lived objects handed from one thread to the next through a
// queue of slots: each object dies on the thread that holds it last.
void handOver() {
  std::atomic<int> deaths{0};
  std::atomic<long> seen{0};
  constexpr int kObjects = 2000;
  std::vector<Zel::Ptr<Counted>> made;
  for (int i = 0; i < kObjects; ++i) made.push_back(new Counted(deaths, seen));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    std::vector<Zel::Ptr<Counted>> mine(made.begin(), made.end());
    threads.emplace_back([t, mine = std::move(mine), &start]() mutable {
      start.arrive_and_wait();
      for (auto& p : mine) {
        p->slot[static_cast<std::size_t>(t)] = 1;
        p = nullptr;
      }
    });
  }
  made.clear();
  for (auto& th : threads) th.join();
  expect(deaths.load() == kObjects, "an object did not die exactly once");
}

// The text form of one object asked for from several threads at once, as
// trace lines of two activities might.
void textForms() {
  std::atomic<int> deaths{0};
  std::atomic<long> seen{0};
  Zel::Ptr<Counted> shared = new Counted(deaths, seen);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::array<Zel::U64, kThreads> serials{};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, mine = shared, &start, &serials]() mutable {
      start.arrive_and_wait();
      serials[static_cast<std::size_t>(t)] = mine->zelRefSerial();
      Zel::String8 const text = Zel::valueToStrepOfRawPtr(mine.ptr(), "Counted");
      expect(!text.empty(), "no text form");
      mine = nullptr;
    });
  }
  for (auto& th : threads) th.join();
  for (auto s : serials) expect(s == serials[0], "one object got two serials");
  shared = nullptr;
  expect(deaths.load() == 1, "the printed object did not die exactly once");
}

// A reference text read on one thread while another drops the object's last
// reference: the reader gets the object (and keeps it alive until it lets
// go) or the conversion error, never a dying object.
void readWhileReleased() {
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> deaths{0};
    std::atomic<long> seen{0};
    Zel::Ptr<Counted> object = new Counted(deaths, seen);
    Zel::String8 const text = Zel::valueToStrepOfRawPtr(object.ptr(), "Counted");
    std::latch start(2);
    std::thread reader([&] {
      start.arrive_and_wait();
      for (int i = 0; i < 4; ++i) {
        try {
          auto it = text.begin();
          Zel::Ptr<Zel::PtrInterface> got = Zel::sequenceToValueOfPtr(it, text.end());
          expect(deaths.load() == 0, "a reader got a dead object");
        } catch (Zel::ConversionException const&) {
        }
      }
    });
    start.arrive_and_wait();
    object = nullptr;
    reader.join();
    expect(deaths.load() == 1, "the read object did not die exactly once");
  }
}

}  // namespace

int main() {
  // Default settings: only process-wide objects cross threads.
  sharedObject(true, true);
  sharedObject(false, true);
  Zel::VFPtrInterface::enableThreadSafePointers.store(true);
  sharedObject(true);
  sharedObject(false);
  handOver();
  textForms();
  readWhileReleased();
  return TsanExpect::finish();
}
