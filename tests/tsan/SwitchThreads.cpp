// tests/tsan/SwitchThreads.cpp - two switches in one process, each run by
// its own thread with the framework's default settings (thread-safe
// pointers off), as "one thread per activity" allows: each has its own
// activity, inputs, table and root, and reads its table and root through the
// generic interface, whose type objects, attributes and registries every
// switch shares. Built with the whole library under ThreadSanitizer
// (tests/tsan/TsanCheck.cmake), which reports any shared count or registry
// changed without synchronisation; the program itself checks that the
// shared type objects' counts are the same after the runs as before.
// A second run builds each switch through the type registry and the generic
// interface, traces while another thread flips the trace switches and
// replaces the writer, reads the type objects' reference texts back, audits,
// and lets roots go with or without doPrepareToDie() while a child is kept;
// a third traces every line of every switch into one coverage stream. Last,
// with thread-safe pointers on, switches are handed from the thread that
// built them to another while a third reads their tables' reference texts,
// and a reader hands what it read back to a switch's thread, which lets go
// of the table and re-points a watcher of it meanwhile.
//
// A plain program without gtest, so that the TSan build holds only the
// library and this file.
#include <atomic>
#include <cstdio>
#include <future>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Zel.h"
#include "registry/StringForms.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"
#include "tests/tsan/TsanExpect.h"

// Declared extern in TsanExpect.h, so defined with external linkage.
char const kTsanProgram[] = "SwitchThreads";

namespace {

constexpr int kIterations = 1000;
constexpr int kGenericIterations = 200;
constexpr int kCoverageIterations = 20;

using TsanExpect::expect;

using Zel::GenericIf;
using Zel::Ptr;

struct Single {
  static constexpr char kFacility[] = "IntfVlanId";
  static constexpr char kTable[] = "IntfVlanId::Table";
  static constexpr char kRoot[] = "IntfVlanId::ConfigSm";
  static constexpr char kSets[] = "internalVlanIdSet";
  static auto table() { return IntfVlanId::tableFactory("intfVlanId"); }
  template <class... A>
  static auto root(A const&... a) {
    return IntfVlanId::configSmFactory(a...);
  }
};
struct Set {
  static constexpr char kFacility[] = "IntfVlanIdSet";
  static constexpr char kTable[] = "IntfVlanIdSet::Table";
  static constexpr char kRoot[] = "IntfVlanIdSet::ConfigSm";
  static constexpr char kSets[] = "intfIdVlanIdSet";
  static auto table() { return IntfVlanIdSet::tableFactory("intfVlanIdSet"); }
  template <class... A>
  static auto root(A const&... a) {
    return IntfVlanIdSet::configSmFactory(a...);
  }
};

Ptr<GenericIf> read(GenericIf& w, char const* name, Ptr<GenericIf const> const& index) {
  return w.attributeOp(Zel::AttributeOp{w.attributeId(name), Zel::kOpRead}, index, nullptr);
}

// One switch's life: inputs, a root that maps them, generic reads of the
// table and the root (texts, lookups, iteration), teardown. Returns what the
// generic reads saw, so that the caller can tell the run did its work.
template <class F>
std::string oneSwitch(int round) {
  auto activity = Zel::activityConfigFactory("switch");
  auto config = Bridging::configFactory("bridging");
  auto pvlan = PrivateVlanLib::libStateFactory("pvlan");
  auto table = F::table();
  auto root = F::root(activity, config, pvlan, table);

  auto port = config->switchIntfConfigIs(Norv::IntfId("Ethernet1"));
  port->nativeVlanIs(Bridging::VlanId(100 + static_cast<unsigned>(round % 7)));
  port->switchportModeIs(Bridging::kRoutedPortMode);
  config->vlanConfigIs(Bridging::VlanId(10));
  pvlan->primaryVlanIs(Bridging::VlanId(10))->secondaryVlanIs(Bridging::VlanId(20), 1);

  std::string seen;
  Ptr<GenericIf> const t = Zel::typeNode(F::kTable)->genericIf(table.ptr(), true);
  seen += t->strRep().str();
  seen += Zel::strepToValue<Ptr<typename decltype(table)::element_type>>(t->strRep()) == table ? " read" : " lost";
  auto const args = GenericIf::List_::listFactory({Zel::genericIfOf(Norv::IntfId("Vlan10"))});
  seen += " " + read(*t, "intfIdToVlanIdSet", args)->strRep().str();
  for (auto it = t->attributeIteratorConst(t->attributeId(F::kSets)); it; it.inc()) {
    seen += " " + it.key()->strRep().str();
  }
  Ptr<GenericIf> const r = Zel::typeNode(F::kRoot)->genericIf(root.ptr(), true);
  seen += " " + r->strRep().str();
  seen += " " + read(*t, "references", nullptr)->strRep().str();
  root->doPrepareToDie();
  return seen;
}

// What every switch may ask of the shared schema at any time: lookups,
// publishing an already published type again (harmless by contract), the
// introspection service's list, and the facts registration wrote.
template <class F>
bool schemaReads() {
  Ptr<Zel::ZelType const> const type = Zel::typeNode(F::kTable);
  Zel::ZelType::typeNodeIs(type.ptr(), F::kTable);
  Zel::ZelType::typeNodeIs(Zel::typeNode("Norv::IntfId").ptr(), "Norv::IntfId");
  bool ok = type->published() && type->fullName() == F::kTable;
  ok = ok && Zel::IntrospectionReactor::global()->active();
  ok = ok && Zel::registeredTypes().size() > 10;
  ok = ok && type->attribute(Zel::Name(F::kSets)) != nullptr;
  return ok;
}

// A generic client of one switch's table wrapper: counts what it hears.
struct Listener : GenericIf::NotifieeConst {
  int heard = 0;
  void onAttribute(Zel::AttributeId) override { ++heard; }
  void onAttribute(Zel::AttributeId, Ptr<GenericIf const> const&) override { ++heard; }
};

// What trace writers saw, from every switch thread.
std::atomic<long> tracedLines{0};
std::atomic<long> strayLines{0};

void countLine(Zel::TraceLine const& line) {
  tracedLines.fetch_add(1, std::memory_order_relaxed);
  if (line.facility != Single::kFacility && line.facility != Set::kFacility) {
    strayLines.fetch_add(1, std::memory_order_relaxed);
  }
}

// A type object's reference text, read back: the same object, counted.
bool typeReadsBack(char const* fullName) {
  Ptr<Zel::ZelType const> const type = Zel::typeNode(fullName);
  Zel::String8 const text = Zel::valueToStrepOfRawPtr(type.ptr(), "Zel::ZelType");
  auto it = text.begin();
  Ptr<Zel::PtrInterface> const read = Zel::sequenceToValueOfPtr(it, text.end());
  return read.ptr() == static_cast<Zel::PtrInterface const*>(type.ptr()) && it == text.end();
}

// One switch built and read through the shared registry: the table and the
// root from their type names and argument lists, the inputs wrapped, the
// table's reference text read back by its type, an audit that must pass, and
// the root let go with or without doPrepareToDie() while the host keeps a
// child and goes on writing its input.
template <class F>
std::string genericSwitch(int round) {
  using Table = typename decltype(F::table())::element_type;
  Ptr<Zel::ZelType const> const tableType = Zel::typeNode(F::kTable);
  Ptr<Zel::ZelType const> const rootType = Zel::typeNode(F::kRoot);
  auto const name = Zel::genericIfOf(Zel::Name("generic" + std::to_string(round)));
  Ptr<GenericIf> const t = tableType->genericIf(GenericIf::List_::listFactory({name}).ptr(), false);
  Ptr<Zel::Entity> const byEntity = tableType->newEntity("entity", nullptr);

  auto activity = Zel::activityConfigFactory("switch");
  auto config = Bridging::configFactory("bridging");
  auto pvlan = PrivateVlanLib::libStateFactory("pvlan");
  activity->deferIs(round % 2 == 0);
  auto const wrapped = [](auto const& object) {
    using T = typename std::decay_t<decltype(object)>::element_type;
    return Zel::typeOf<T>()->genericIf(object.ptr(), true);
  };
  Ptr<GenericIf> r = rootType->genericIf(
      GenericIf::List_::listFactory({wrapped(activity), wrapped(config), wrapped(pvlan), t}).ptr(), false);
  Ptr<Listener> const listener = new Listener;
  listener->notifierIs(t);
  listener->hasNotificationActiveIs(true);

  auto port = config->switchIntfConfigIs(Norv::IntfId("Ethernet" + std::to_string(1 + round % 3)));
  port->nativeVlanIs(Bridging::VlanId(100 + static_cast<unsigned>(round % 5)));
  port->switchportModeIs(Bridging::kRoutedPortMode);
  config->vlanConfigIs(Bridging::VlanId(10));
  config->switchIntfConfigIs(Norv::IntfId("Vlan10"));  // no switch port: traced, never granted
  pvlan->primaryVlanIs(Bridging::VlanId(10))->secondaryVlanIs(Bridging::VlanId(20), 1);
  if (activity->defer()) {
    activity->deferIs(false);
    activity->doRunPending();
  }

  std::string seen;
  Table* const table = static_cast<Table*>(t->voidPtrIs(tableType));
  Ptr<GenericIf> const again = tableType->genericIf(t->strRep(), true);
  seen += again && again->voidPtrIs(tableType) == table ? "read" : "lost";
  for (auto it = t->attributeIteratorConst(t->attributeId(F::kSets)); it; it.inc()) {
    seen += " " + it.key()->strRep().str();
  }
  seen += listener->heard > 0 ? " heard" : " deaf";
  if (!typeReadsBack(F::kTable) || !typeReadsBack("Norv::IntfId")) seen += " type";
  seen += byEntity && byEntity->name() == "entity" ? "" : " entity";

  using Root = typename decltype(F::root(activity, config, pvlan, F::table()))::element_type;
  Ptr<Root> root(static_cast<Root*>(r->voidPtrIs(rootType)));
  bool audited = true;
  Zel::CheckFailureHandler const previous =
      Zel::auditCheckHandlerIs([&audited](Zel::CheckFailure const&) { audited = false; throw 0; });
  try {
    root->doVerify();
  } catch (int) {
  }
  Zel::auditCheckHandlerIs(previous);
  seen += audited ? "" : " audit";

  auto child = root->switchIntfConfigSm(port->intfId());
  if (round % 2) root->doPrepareToDie();
  root = nullptr;
  r = nullptr;  // the last reference to the root but its own
  port->nativeVlanIs(Bridging::VlanId(300));
  seen += child ? "" : " child";
  return seen;
}

template <class F>
void runGeneric(int thread, std::latch& start, std::string& last) {
  start.arrive_and_wait();
  for (int i = 0; i < kGenericIterations; ++i) last = genericSwitch<F>(thread + i);
}

// Flips the trace switches of both flavours and replaces the writer until
// `stop`, ending with every level off and the default writer.
void traceControl(std::atomic<bool> const& stop) {
  for (int round = 0; !stop.load(); ++round) {
    Zel::traceWriterIs(countLine);
    Zel::traceLevelIs(Single::kFacility, round % 32, true);
    Zel::traceSpecIs(std::string(Set::kFacility) + "/" + std::to_string((round + 3) % 32) + ",8");
    Zel::traceWriterIs([](Zel::TraceLine const& line) { countLine(line); });
    Zel::traceLevelIs(Set::kFacility, (round + 11) % 32, false);
    Zel::traceLevelIs(Single::kFacility, (round + 17) % 32, false);
    std::this_thread::yield();
  }
  for (int level = 0; level < 32; ++level) {
    Zel::traceLevelIs(Single::kFacility, level, false);
    Zel::traceLevelIs(Set::kFacility, level, false);
  }
  Zel::traceWriterIs(nullptr);
}

template <class F>
void run(int thread, std::latch& start, std::string& last) {
  start.arrive_and_wait();
  for (int i = 0; i < kIterations; ++i) {
    last = oneSwitch<F>(thread + i);
    if (!schemaReads<F>()) last += " schema";
  }
}

std::vector<Ptr<Zel::ZelType const>> sharedTypes() {
  return {Zel::typeNode(Single::kTable), Zel::typeNode(Single::kRoot), Zel::typeNode(Set::kTable),
          Zel::typeNode(Set::kRoot),     Zel::typeNode("Norv::IntfId"), Zel::typeNode("U32"),
          Zel::typeNode("IntfVlanId::SviVlanSet"), Zel::typeNode("IntfVlanIdSet::SviVlanSet")};
}

// One switch, built and run on one thread, then handed to another.
template <class F>
struct HandedSwitch {
  Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("switch");
  Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlan");
  decltype(F::table()) table = F::table();
  decltype(F::root(activity, config, pvlan, table)) root = F::root(activity, config, pvlan, table);

  void work(int round) {
    for (int i = 0; i < 20; ++i) {
      auto port = config->switchIntfConfigIs(Norv::IntfId("Ethernet" + std::to_string(i % 4)));
      port->nativeVlanIs(Bridging::VlanId(100 + static_cast<unsigned>((round + i) % 9)));
      port->switchportModeIs(i % 3 ? Bridging::kRoutedPortMode : Bridging::SwitchportMode(0));
    }
    pvlan->primaryVlanIs(Bridging::VlanId(10))->secondaryVlanIs(Bridging::VlanId(20 + static_cast<unsigned>(round % 3)), 1);
  }
};

// With thread-safe pointers on: each round a builder thread makes a switch,
// prints its table and works it, then hands it over to a runner thread,
// which works, audits and tears it down; a reader thread meanwhile reads the
// printed text again and again. The reader gets that table (and may be the
// last to let it go) or the conversion error once it is gone, nothing else.
template <class F>
void handOver(int rounds) {
  using Table = typename decltype(F::table())::element_type;
  for (int round = 0; round < rounds; ++round) {
    std::promise<Zel::String8> printed;
    std::promise<std::unique_ptr<HandedSwitch<F>>> handed;
    std::atomic<bool> gone{false};
    std::latch readOnce(1);
    std::thread builder([&] {
      auto mine = std::make_unique<HandedSwitch<F>>();
      printed.set_value(Zel::valueToStrepOfRawPtr(mine->table.ptr(), F::kTable));
      mine->work(round);
      readOnce.wait();  // the table lives until the reader has read it once
      handed.set_value(std::move(mine));
    });
    std::thread runner([&] {
      std::unique_ptr<HandedSwitch<F>> mine = handed.get_future().get();
      mine->work(round + 1);
      mine->root->doVerify();
      if (round % 2) mine->root->doPrepareToDie();
      mine.reset();
      gone.store(true);
    });
    std::thread reader([&] {
      Zel::String8 const text = printed.get_future().get();
      int found = 0;
      for (bool last = false; !last;) {
        last = gone.load();
        try {
          Ptr<Table> const table = Zel::strepToValue<Ptr<Table>>(text);
          expect(table && table->name() == F::table()->name(), "a reference text read another table");
          expect(!last, "a table let go everywhere still read back");
          if (found++ == 0) readOnce.count_down();
        } catch (Zel::ConversionException const&) {
          if (found == 0) {
            expect(false, "a live table's reference text did not read");
            readOnce.count_down();
          }
        }
      }
    });
    builder.join();
    runner.join();
    reader.join();
  }
}

// With thread-safe pointers on: a reader thread reads a table's reference
// text while the switch's thread lets its own references go and re-points
// a watcher of that table. The reader hands what it read back to the
// switch's activity instead of dropping it, so the table never dies on the
// reader: its last release, its destructor and the notifications they
// deliver run on the switch's thread, and the watcher's links change on
// that thread alone.
template <class F>
void readerHandsBack(int rounds) {
  using Table = typename decltype(F::table())::element_type;
  struct Watcher : Table::NotifieeConst {
    void onZeroReferences() override { diedOn = std::this_thread::get_id(); }
    std::thread::id diedOn;
  };
  for (int round = 0; round < rounds; ++round) {
    std::promise<Zel::String8> printed;
    std::promise<Ptr<Zel::ActivityConfig>> activityOf;
    std::latch readOnce(1);
    std::thread::id owner;
    std::thread::id diedOn;
    std::atomic<bool> readerDone{false};
    std::thread runner([&] {
      owner = std::this_thread::get_id();
      auto mine = std::make_unique<HandedSwitch<F>>();
      // `moved` is re-pointed once the runner let go; `stays` hears the end.
      Ptr<Watcher> const moved = new Watcher;
      Ptr<Watcher> const stays = new Watcher;
      for (auto const& w : {moved, stays}) {
        w->notifierIs(mine->table);
        w->isRegisteredNotifieeIs(true);
      }
      auto const spare = F::table();
      printed.set_value(Zel::valueToStrepOfRawPtr(mine->table.ptr(), F::kTable));
      activityOf.set_value(mine->activity);
      mine->work(round);
      readOnce.wait();
      Ptr<Zel::ActivityConfig> const activity = mine->activity;
      if (round % 2) mine->root->doPrepareToDie();
      mine->root = nullptr;
      mine->table = nullptr;
      // The table may live on in the reader's hands: re-point a watcher
      // away from it meanwhile, and let go of what the reader hands back,
      // until the table is gone.
      moved->notifierIs(spare);
      while (stays->diedOn == std::thread::id() || !readerDone.load()) {
        activity->doRunPending();
        std::this_thread::yield();
      }
      activity->doRunPending();
      diedOn = stays->diedOn;
      mine.reset();
    });
    std::thread reader([&] {
      Zel::String8 const text = printed.get_future().get();
      Ptr<Zel::ActivityConfig> activity = activityOf.get_future().get();
      // A bounded number of reads: each keeps the table alive until the
      // runner lets the handed-back reference go.
      for (int found = 0; found < 64; ++found) {
        try {
          Ptr<Table> table = Zel::strepToValue<Ptr<Table>>(text);
          if (found == 0) readOnce.count_down();
          activity->releaseOnItsThread(std::move(table));
        } catch (Zel::ConversionException const&) {
          expect(found > 0, "a live table's reference text did not read");
          if (found == 0) readOnce.count_down();
          break;
        }
      }
      // The switch's thread holds the activity until the reader is done.
      activity = nullptr;
      readerDone.store(true);
    });
    runner.join();
    reader.join();
    expect(diedOn == owner, "a table died on the thread that read its reference text");
  }
}

}  // namespace

int main() {
  std::vector<int> before;
  for (auto const& type : sharedTypes()) {
    expect(type != nullptr, "a type is not published");
    if (type) before.push_back(type->references());
  }
  // Each flavour twice: two switches of one flavour share every type object.
  std::latch start(4);
  std::vector<std::string> last(4);
  std::vector<std::thread> threads;
  threads.emplace_back([&] { run<Single>(0, start, last[0]); });
  threads.emplace_back([&] { run<Single>(1, start, last[1]); });
  threads.emplace_back([&] { run<Set>(2, start, last[2]); });
  threads.emplace_back([&] { run<Set>(3, start, last[3]); });
  for (auto& th : threads) th.join();

  std::vector<int> after;
  for (auto const& type : sharedTypes()) {
    if (type) after.push_back(type->references());
  }
  expect(before == after, "the shared type objects' counts drifted");
  for (auto const& seen : last) {
    expect(seen.find(" read") != std::string::npos, "a table's reference did not read back: " + seen);
    expect(seen.find("Vlan10") != std::string::npos, "a table's sets were not seen: " + seen);
    expect(seen.find(" schema") == std::string::npos, "a shared type read wrong: " + seen);
  }

  // Through the registry and the generic interface, tracing meanwhile.
  {
    std::atomic<bool> stop{false};
    std::thread control([&stop] { traceControl(stop); });
    std::latch genericStart(4);
    std::vector<std::string> seen(4);
    threads.clear();
    threads.emplace_back([&] { runGeneric<Single>(0, genericStart, seen[0]); });
    threads.emplace_back([&] { runGeneric<Single>(1, genericStart, seen[1]); });
    threads.emplace_back([&] { runGeneric<Set>(2, genericStart, seen[2]); });
    threads.emplace_back([&] { runGeneric<Set>(3, genericStart, seen[3]); });
    for (auto& th : threads) th.join();
    stop.store(true);
    control.join();
    for (auto const& text : seen) {
      expect(text.rfind("read", 0) == 0, "a generic table did not read back: " + text);
      expect(text.find("Vlan10") != std::string::npos, "a generic table's sets were not seen: " + text);
      expect(text.find(" heard") != std::string::npos, "a generic client heard nothing: " + text);
      for (char const* fault : {" type", " entity", " audit", " child"}) {
        expect(text.find(fault) == std::string::npos, std::string("a generic switch failed:") + fault + ": " + text);
      }
    }
    expect(strayLines.load() == 0, "a trace line of another facility");
  }

  // Every trace point of every switch into one coverage stream at once.
  {
    std::ostringstream coverage;
    Zel::coverageStreamIs(&coverage);
    std::latch coverageStart(4);
    std::vector<std::string> seen(4);
    threads.clear();
    auto covered = [&](auto flavour, int thread) {
      coverageStart.arrive_and_wait();
      for (int i = 0; i < kCoverageIterations; ++i) {
        seen[static_cast<std::size_t>(thread)] = genericSwitch<decltype(flavour)>(thread + i);
      }
    };
    threads.emplace_back([&] { covered(Single{}, 0); });
    threads.emplace_back([&] { covered(Single{}, 1); });
    threads.emplace_back([&] { covered(Set{}, 2); });
    threads.emplace_back([&] { covered(Set{}, 3); });
    for (auto& th : threads) th.join();
    Zel::coverageStreamIs(nullptr);
    std::istringstream lines(coverage.str());
    long count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      bool const whole = line.rfind(std::string(Single::kFacility) + "/", 0) == 0 ||
                         line.rfind(std::string(Set::kFacility) + "/", 0) == 0;
      expect(whole, "a coverage line not whole: " + line);
    }
    expect(count > 0, "no coverage line");
  }

  std::vector<int> end;
  for (auto const& type : sharedTypes()) {
    if (type) end.push_back(type->references());
  }
  expect(before == end, "the shared type objects' counts drifted in the generic runs");

  Zel::VFPtrInterface::enableThreadSafePointers.store(true);
  handOver<Single>(30);
  handOver<Set>(30);
  readerHandsBack<Single>(30);
  readerHandsBack<Set>(30);
  return TsanExpect::finish();
}
