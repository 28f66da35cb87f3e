// tests/tsan/IntfIdThreads.cpp - interface ids made and dropped on many
// threads at once, built alone with ThreadSanitizer (tests/tsan/TsanCheck.cmake).
// TSan reports a record's name or order words read without the ordering
// that its making published, and a record freed while another thread still
// reads it. The program checks that ids of one living name share one record
// and that ids of different names never do, and that what an id tells (kind,
// VLAN number, hashes, order, text) stays what its name says while other
// threads make and drop ids of the same names.
//
// A plain program without gtest, like PtrThreads.cpp.
#include <atomic>
#include <barrier>
#include <cstdio>
#include <functional>
#include <latch>
#include <sstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Norv.h"
#include "tests/tsan/TsanExpect.h"

// Declared extern in TsanExpect.h, so defined with external linkage.
char const kTsanProgram[] = "IntfIdThreads";

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;
constexpr int kStepsPerRound = 2000;
constexpr int kNames = 300;

using TsanExpect::expect;

// Names of every kind, with long ones equal in their first sixteen bytes so
// that ordering reads past the words kept with the record.
std::vector<std::string> mixedNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("Ethernet" + std::to_string(i));
    names.push_back("Ethernet1/2/3/4/5/" + std::to_string(i));
    names.push_back("Vlan" + std::to_string(i * 373 + 1));
    names.push_back("Port-Channel" + std::to_string(i));
    names.push_back("Internal" + std::to_string(i));
    names.push_back("Loopback-interface-" + std::to_string(i));
  }
  names.push_back("Vlan99999999999");
  return names;
}

// What an id of `name` must tell, from the name alone.
bool tellsItsName(Norv::IntfId const& id, std::string const& name) {
  auto const parsed = Norv::parseIntfName(name);
  std::ostringstream printed;
  printed << id;
  return id && id.name().str() == name && printed.str() == name && parsed &&
         id.kind() == parsed->kind && id.vlanNumber() == parsed->vlanNumber &&
         id.hash() == std::hash<std::string>()(name) && id.mixedHash() == Zel::hashMix(id.hash()) &&
         Norv::VlanIntfId::isVlanIntfId(id) == (parsed->kind == Norv::IntfKind::vlan);
}

// Readers compare, hash, order, print and read kinds of ids of shared names
// (copies of ids the main thread keeps, and ids they build themselves) while
// churners build and drop ids of the same names, so that the records of the
// names nobody keeps come and go under the readers.
void readWhileChurned() {
  std::vector<std::string> const names = mixedNames();
  std::vector<Norv::IntfId> kept;  // every other name stays alive throughout
  for (std::size_t i = 0; i < names.size(); i += 2) kept.emplace_back(names[i]);
  constexpr int kReaders = 4;
  constexpr int kChurners = 4;
  constexpr int kReads = 3000;
  std::atomic<int> readersLeft{kReaders};
  std::latch start(kReaders + kChurners);
  std::vector<std::thread> threads;
  for (int t = 0; t < kChurners; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) + 100);
      start.arrive_and_wait();
      while (readersLeft.load() > 0) {
        std::vector<Norv::IntfId> made;
        for (int i = 0; i < 16; ++i) made.emplace_back(names[random() % names.size()]);
        Norv::IntfId const copy = made[random() % made.size()];
        made.clear();  // often the last id of its name
      }
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) + 200);
      start.arrive_and_wait();
      for (int i = 0; i < kReads; ++i) {
        std::size_t const x = random() % names.size();
        std::size_t const y = random() % names.size();
        Norv::IntfId const a = x % 2 == 0 ? kept[x / 2] : Norv::IntfId(names[x]);
        Norv::IntfId const b(names[y]);
        expect(tellsItsName(a, names[x]) && tellsItsName(b, names[y]), "an id that does not tell its name");
        expect((a == b) == (x == y), "ids equal without their names");
        expect((a < b) == (names[x] < names[y]) && (b < a) == (names[y] < names[x]),
               "ids that order apart from their names");
        expect(identityLess(a, b) != identityLess(b, a) || a == b, "identity order not strict");
        expect(!(Norv::IntfId() < Norv::IntfId()) && Norv::IntfId() < a, "the null id not first");
      }
      readersLeft.fetch_sub(1);
    });
  }
  for (auto& thread : threads) thread.join();
}

// Ids of shared names made and dropped on every thread, copies of held ids
// among them; between rounds the main thread checks one record per name.
void makeAndDrop() {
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
}

}  // namespace

int main() {
  makeAndDrop();
  readWhileChurned();
  return TsanExpect::finish();
}
