// fuzz/GenericFuzzer.cpp - libFuzzer target for the generic attribute
// interface. Per input, a small switch (routed ports, a primary with
// secondaries) feeds a root of each flavour; the bytes then drive, with
// arbitrary attribute ids, ops and arguments, a table of each flavour and
// some of its VLAN sets (writable), and the roots, their tables, sets and
// state machines (const only: a writable root, or a root's table written
// behind its back, breaks invariants the root's callers must keep). Only framework exceptions may escape;
// anything else, a crash, a sanitizer report or an internal check, is found.
//
// Decoding (every byte string is a valid input), at most kMaxOps ops, each
// starting with a head byte:
//   head % 8 < 5  attributeOp: wrapper, attribute id, op, index, value
//   head % 8 = 5  start an iterator in slot head/8 % 2 (all or from a key)
//   head % 8 = 6  step the iterator in slot head/8 % 2
//   head % 8 = 7  strRep, clone or attributeId by name of a wrapper
// Results of calls join the pool of wrappers (const ones only, when they
// come from a const wrapper), so later ops reach what earlier ones returned.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Zel.h"
#include "registry/SetTypes.h"
#include "registry/SingleTypes.h"

namespace {

using Zel::GenericIf;
using Zel::Ptr;

constexpr std::size_t kMaxOps = 64;
constexpr std::size_t kMaxPool = 32;

class Reader {
 public:
  Reader(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const noexcept { return at_ < size_; }
  std::uint8_t next() noexcept { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t next32() noexcept {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | next();
    return v;
  }

 private:
  std::uint8_t const* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr std::array<char const*, 9> kIntfNames = {"Ethernet1", "Ethernet2", "Ethernet3", "Vlan10", "Vlan20",
                                                   "Vlan4095",  "",          "Vlan0",     "Port-Channel7"};
constexpr std::array<char const*, 6> kAttrNames = {"name", "references", "vlanIdSet", "internalVlanId", "",
                                                   "doVerify"};

Norv::IntfId intf(char const* name) { return Norv::IntfId(name); }
Bridging::VlanId vlan(unsigned v) { return Bridging::VlanId(v); }

template <class T>
Ptr<GenericIf> wrap(Ptr<T> const& object, bool isConst) {
  return Zel::typeOf<T>()->genericIf(const_cast<std::remove_const_t<T>*>(object.ptr()), isConst);
}

// The inputs of one switch, published before the roots start so that each
// root's first sweep finds them.
struct Switch {
  Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("switch");
  Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlan");

  Switch() {
    routedPort("Ethernet1", 100);
    routedPort("Ethernet2", 100);
    routedPort("Ethernet3", 200);
    config->vlanConfigIs(vlan(10));
    auto state = pvlan->primaryVlanIs(vlan(10));
    for (unsigned s : {20U, 30U}) {
      auto vc = config->vlanConfigIs(vlan(s));
      vc->vlanTypeIs(Bridging::VlanType(1));
      vc->primaryVlanIs(Bridging::VlanIdOrNone(vlan(10)));
      state->secondaryVlanIs(vlan(s), 1);
    }
    config->sviMappingIs(vlan(10))->secondaryVlanIs(vlan(20), true);
  }
  void routedPort(char const* name, unsigned nativeVlan) {
    auto p = config->switchIntfConfigIs(intf(name));
    p->nativeVlanIs(vlan(nativeVlan));
    p->switchportModeIs(Bridging::kRoutedPortMode);
  }
};

class Driver {
 public:
  explicit Driver(Reader& in) : in_(in) {}

  void add(Ptr<GenericIf> const& w) {
    if (w && pool_.size() < kMaxPool) pool_.push_back(w);
  }

  void run() {
    for (std::size_t n = 0; n < kMaxOps && in_.more(); ++n) {
      std::uint8_t const head = in_.next();
      try {
        step(head);
      } catch (Zel::Exception const&) {
      }
    }
  }

  void clear() {
    for (auto& it : iterators_) it = Zel::AttributeIteratorConst();
    pool_.clear();
  }

 private:
  Ptr<GenericIf> const& pick() { return pool_[in_.next() % pool_.size()]; }

  Zel::AttributeId attributeId(GenericIf const& w) {
    std::uint8_t const b = in_.next();
    auto const& attrs = w.type()->attributes();
    switch (b % 8) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 130;
      case 3: return 9999;
      case 4: return in_.next32();
      default: return attrs.empty() ? 0 : attrs[(b / 8) % attrs.size()]->id();
    }
  }

  int op() {
    static constexpr std::array<int, 7> kOps = {Zel::kOpRead,   Zel::kOpCount, Zel::kOpLayoutStamp, Zel::kOpContains,
                                                Zel::kOpEquals, Zel::kOpWrite, Zel::kOpDelete};
    std::uint8_t const b = in_.next() % 8;
    return b < kOps.size() ? kOps[b] : static_cast<int>(in_.next32());
  }

  Ptr<GenericIf> arg(int depth) {
    std::uint8_t const b = in_.next();
    switch (b % 10) {
      case 0: return nullptr;
      case 1: return Zel::genericIfOf(intf(kIntfNames[(b / 10) % kIntfNames.size()]));
      case 2: return Zel::genericIfOf(vlan(in_.next32() % 4094 + 1));
      case 3: {
        std::uint32_t const v = in_.next32() % 4095;
        return Zel::genericIfOf(v ? Bridging::VlanIdOrNone(v) : Bridging::VlanIdOrNone());
      }
      case 4: return Zel::genericIfOf((b & 0x10) != 0);
      case 5: return Zel::genericIfOf(Zel::U32{in_.next32()});
      case 6: {
        GenericIf::List_::Elements elements;
        if (depth < 2) {
          for (int k = 0; k < (b / 10) % 4; ++k) elements.push_back(arg(depth + 1));
        }
        return GenericIf::List_::listFactory(std::move(elements));
      }
      case 7: return Zel::genericIfOf(Zel::Name(kIntfNames[(b / 10) % kIntfNames.size()]));
      default: return pool_[in_.next() % pool_.size()];  // a wrapper as an argument
    }
  }

  // Keeps a result, unless it would give write access through a const wrapper.
  void keep(GenericIf const& from, Ptr<GenericIf> const& result) {
    if (result && (!from.isConst() || result->isConst())) add(result);
  }

  void step(std::uint8_t head) {
    Ptr<GenericIf> const w = pick();
    switch (head % 8) {
      case 5: {
        Zel::AttributeId const id = attributeId(*w);
        auto& slot = iterators_[(head / 8) % 2];
        if (head & 0x80) {
          Ptr<GenericIf const> const key = arg(0);
          slot = w->attributeIteratorKeyConst(id, key);
        } else {
          slot = w->attributeIteratorConst(id);
        }
        return;
      }
      case 6: {
        auto& it = iterators_[(head / 8) % 2];
        for (int k = 0; k < (head >> 4) % 4 + 1 && it.nonNull(); ++k) {
          if (auto key = it.key()) key->strRep();
          if (auto obj = it.obj()) obj->strRep();
          it.inc();
        }
        if (head & 0x80) it = it.clone();
        if ((head & 0x40) && !(head & 0x80)) it.del();
        return;
      }
      case 7:
        switch ((head / 8) % 3) {
          case 0: w->strRep(); return;
          case 1: add(w->clone()); return;
          default: w->attributeId(Zel::String8(kAttrNames[(head / 24) % kAttrNames.size()])); return;
        }
      default: {
        Zel::AttributeOp const o{attributeId(*w), op()};
        Ptr<GenericIf const> const index = arg(0);
        Ptr<GenericIf> const value = arg(0);
        Ptr<GenericIf> const result = w->attributeOp(o, index, value);
        if (result) result->strRep();
        keep(*w, result);
      }
    }
  }

  Reader& in_;
  std::vector<Ptr<GenericIf>> pool_;
  std::array<Zel::AttributeIteratorConst, 2> iterators_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  Reader in(data, size);
  Switch sw;
  auto singleTable = IntfVlanId::tableFactory("intfVlanId");
  auto setTable = IntfVlanIdSet::tableFactory("intfVlanIdSet");
  auto single = IntfVlanId::configSmFactory(sw.activity, sw.config, sw.pvlan, singleTable);
  auto set = IntfVlanIdSet::configSmFactory(sw.activity, sw.config, sw.pvlan, setTable);
  // The writable tables are no root's: a root's own table changed behind its
  // back breaks the root as a writable root would.
  auto freeSingle = IntfVlanId::tableFactory("free");
  auto freeSet = IntfVlanIdSet::tableFactory("freeSet");
  {
    Driver d(in);
    d.add(wrap(freeSingle, false));
    d.add(wrap(freeSet, false));
    d.add(wrap(single, true));
    d.add(wrap(set, true));
    d.add(wrap(singleTable, true));
    d.add(wrap(setTable, true));
    for (char const* i : {"Vlan10", "Ethernet1"}) {
      d.add(wrap(freeSingle->intfIdToVlanIdSet(intf(i)), false));
      d.add(wrap(freeSet->intfIdToVlanIdSet(intf(i)), false));
      if (auto s = singleTable->internalVlanIdSet(intf(i))) d.add(wrap(s, true));
      if (auto s = setTable->intfIdVlanIdSet(intf(i))) d.add(wrap(s, true));
    }
    if (auto child = single->switchIntfConfigSm(intf("Ethernet1"))) d.add(wrap(child, true));
    if (auto child = set->switchIntfConfigSm(intf("Ethernet2"))) d.add(wrap(child, true));
    d.run();
    d.clear();
  }
  single->doPrepareToDie();
  set->doPrepareToDie();
  return 0;
}
