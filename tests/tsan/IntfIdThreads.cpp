// tests/tsan/IntfIdThreads.cpp - interface ids made and dropped on many
// threads at once, built alone with ThreadSanitizer (tests/tsan/TsanCheck.cmake).
// TSan reports a record's name or order words read without the ordering
// that its making published, and a record freed while another thread still
// reads it. The program checks that ids of one living name share one record
// and that ids of different names never do.
//
// A plain program without gtest, like PtrThreads.cpp.
#include <barrier>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Norv.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;
constexpr int kStepsPerRound = 2000;
constexpr int kNames = 300;

int failures = 0;

void expect(bool ok, char const* what) {
  if (ok) return;
  std::fprintf(stderr, "IntfIdThreads: %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  // What each thread holds at the end of a round, read by the main thread
  // between the two barriers.
  std::vector<std::vector<Norv::IntfId>> held(kThreads);
  std::barrier<> roundDone(kThreads + 1);
  std::barrier<> checked(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) + 1);
      std::vector<Norv::IntfId>& mine = held[static_cast<std::size_t>(t)];
      for (int round = 0; round < kRounds; ++round) {
        for (int step = 0; step < kStepsPerRound; ++step) {
          std::size_t const at = random() % 64;
          if (mine.size() <= at) mine.resize(at + 1);
          // Shared names, so that records are found, copied and let go by
          // several threads; now and then a copy of another held id.
          if (random() % 4 == 0 && !mine.empty()) {
            mine[at] = mine[random() % mine.size()];
          } else if (random() % 3 == 0) {
            mine[at] = Norv::IntfId();
          } else {
            mine[at] = Norv::IntfId("Ethernet" + std::to_string(random() % kNames));
          }
          Norv::IntfId const copy = mine[at];
          if (copy && !(copy == mine[at])) expect(false, "a copy that is not its id");
        }
        roundDone.arrive_and_wait();
        checked.arrive_and_wait();
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    roundDone.arrive_and_wait();
    std::map<std::string, Norv::IntfId> idOfName;
    for (auto const& ids : held) {
      for (Norv::IntfId const& id : ids) {
        if (!id) continue;
        auto const [byName, newName] = idOfName.emplace(id.name().str(), id);
        if (!newName) expect(byName->second == id, "one name with two records");
      }
    }
    for (auto a = idOfName.begin(); a != idOfName.end(); ++a) {
      auto const b = std::next(a);
      if (b != idOfName.end()) expect(!(a->second == b->second) && a->second < b->second, "two names, one record");
    }
    checked.arrive_and_wait();
  }
  for (auto& thread : threads) thread.join();
  if (failures) return 1;
  std::puts("IntfIdThreads: ok");
  return 0;
}
