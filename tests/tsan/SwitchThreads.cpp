// tests/tsan/SwitchThreads.cpp - two switches in one process, each run by
// its own thread with the framework's default settings (thread-safe
// pointers off), as "one thread per activity" allows: each has its own
// activity, inputs, table and root, and reads its table and root through the
// generic interface, whose type objects, attributes and registries every
// switch shares. Built with the whole library under ThreadSanitizer
// (tests/tsan/TsanCheck.cmake), which reports any shared count or registry
// changed without synchronisation; the program itself checks that the
// shared type objects' counts are the same after the runs as before.
//
// A plain program without gtest, so that the TSan build holds only the
// library and this file.
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/Zel.h"
#include "registry/StringForms.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"

namespace {

constexpr int kIterations = 1000;

int failures = 0;

void expect(bool ok, std::string const& what) {
  if (ok) return;
  std::fprintf(stderr, "SwitchThreads: %s\n", what.c_str());
  ++failures;  // only the main thread checks
}

using Zel::GenericIf;
using Zel::Ptr;

struct Single {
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
  if (failures) return 1;
  std::puts("SwitchThreads: ok");
  return 0;
}
