// tests/GenericTestSupport.h - helpers for the generic-interface tests: the
// outcome of a call as one string ("kind: text" for a framework exception),
// argument lists, wrappers, and the two flavours as type parameters.
//
//   Rig<SingleFlavour> rig;                       // inputs, a table, a root
//   auto root = wrap(rig.root, false);
//   EXPECT_EQ(call(*root, "doVerify", Zel::kOpRead, list({})), "null");
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Zel.h"
#include "OutcomeSupport.h"
#include "registry/SetTypes.h"
#include "registry/SingleTypes.h"

namespace GenericTest {

using Zel::GenericIf;
using Zel::Ptr;

using OutcomeSupport::outcome;

// The list is taken by value and moved on, so a braced argument such as list({}) or a temporary is
// handed over without a second copy of its elements.
inline Ptr<GenericIf::List_> list(GenericIf::List_::Elements elements) {
  return GenericIf::List_::listFactory(std::move(elements));
}

inline Norv::IntfId intf(char const* name) { return Norv::IntfId(name); }
inline Bridging::VlanId vlan(unsigned v) { return Bridging::VlanId(v); }
// The argument's C++ type picks the overload: arg("Vlan10") wraps an interface id, arg(10) a VLAN
// id. A literal 0 converts equally well to both parameter types and does not compile; write 0U for
// VLAN 0.
inline Ptr<GenericIf> arg(char const* intfName) { return Zel::genericIfOf(intf(intfName)); }
inline Ptr<GenericIf> arg(unsigned v) { return Zel::genericIfOf(vlan(v)); }

template <class T>
Ptr<GenericIf> wrap(Ptr<T> const& object, bool isConst) {
  // The cast drops constness from the type, so isConst is all that still carries it: pass true
  // when T is const, or the wrapper is asked for as a mutable one.
  return Zel::typeOf<T>()->genericIf(const_cast<std::remove_const_t<T>*>(object.ptr()), isConst);
}

// An object built by `type` from an argument list.
inline Ptr<GenericIf> make(Ptr<Zel::ZelType const> const& type, Ptr<GenericIf const> const& args) {
  return type->genericIf(args.ptr(), false);
}

// The result's text ("null" for none), or the exception's outcome.
inline std::string call(GenericIf& w, Zel::AttributeId id, int op, Ptr<GenericIf const> const& index = nullptr,
                        Ptr<GenericIf> const& value = nullptr) {
  std::string result;
  // The text is formed inside the lambda too, so an exception from strRep() is reported the same
  // way as one from the operation itself.
  std::string const o = outcome([&] {
    Ptr<GenericIf> r = w.attributeOp(Zel::AttributeOp{id, op}, index, value);
    result = r ? r->strRep().str() : "null";
  });
  // The captured text counts only when the call finished; otherwise the outcome string takes its
  // place. A null result and a value whose text is "null" look the same to the caller.
  return o == "ok" ? result : o;
}
inline std::string call(GenericIf& w, char const* name, int op, Ptr<GenericIf const> const& index = nullptr,
                        Ptr<GenericIf> const& value = nullptr) {
  Zel::AttributeId const id = w.attributeId(name);
  // This expectation records a failure but does not stop, so an unknown name still goes on to the
  // operation with kAttributeNone, and the test may report a second mismatch from there.
  EXPECT_NE(id, Zel::kAttributeNone) << name;
  return call(w, id, op, index, value);
}

// The inputs of one switch; the activity defers from the start, so that a
// root reacts only to what a test calls.
struct Inputs {
  Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("switch");
  Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlan");

  Inputs() { activity->deferIs(true); }
  // The native VLAN is written before the mode, so a port first created here already has its VLAN
  // when it becomes routed.
  Ptr<Bridging::SwitchIntfConfig> routedPort(char const* name, unsigned nativeVlan) {
    auto p = config->switchIntfConfigIs(intf(name));
    p->nativeVlanIs(vlan(nativeVlan));
    p->switchportModeIs(Bridging::kRoutedPortMode);
    return p;
  }
};

using Vlans = std::set<unsigned>;
using Sets = std::map<std::string, Vlans>;

template <class Set, class It>
Sets setsOf(It it) {
  Sets sets;
  for (; it; ++it) {
    // Indexing creates the entry before any VLAN is looked at, so a set without VLANs still
    // appears, with an empty value, instead of being mistaken for a missing one.
    Vlans& vlans = sets[it.key().name().str()];
    for (auto v = it->vlanIdIteratorConst(); v; ++v) {
      // An entry counts only while its flag is true: with 20 set to true and 30 to false, the
      // result is {20}.
      if (v->value) vlans.insert(v.key().value());
    }
  }
  return sets;
}

// The single-VLAN flavour: its classes, names and what its table records.
struct SingleFlavour {
  using Table = IntfVlanId::Table;
  using ConfigSm = IntfVlanId::ConfigSm;
  using SviVlanSet = IntfVlanId::SviVlanSet;
  using SwitchIntfConfigSm = IntfVlanId::SwitchIntfConfigSm;
  using SviMappingStateSm = IntfVlanId::SviMappingStateSm;
  static constexpr char kNameSpace[] = "IntfVlanId";
  static constexpr char kTableAttr[] = "intfVlanIdTable";
  static constexpr char kSetsAttr[] = "internalVlanIdSet";
  static Ptr<Table> table(char const* name) { return IntfVlanId::tableFactory(name); }
  static Ptr<ConfigSm> root(Inputs const& in, Ptr<Table> const& t) {
    return IntfVlanId::configSmFactory(in.activity, in.config, in.pvlan, t);
  }
  // Everything the table holds, as text.
  static std::string state(Table const& t, ConfigSm const&) {
    // A set Vlan10 holding 10 and 20 reads "Vlan10{10 20 } ". Sets come first, then holders as
    // "vlan->port", then grants as "port=vlan", each item followed by a space that an expected
    // string must include.
    std::string out;
    for (auto const& [i, vlans] : setsOf<SviVlanSet>(t.internalVlanIdSetIteratorConst())) {
      out += i + "{";
      for (unsigned v : vlans) out += std::to_string(v) + " ";
      out += "} ";
    }
    // Holders and grants are copied into ordered maps first, so the text does not depend on the
    // order in which the table's iterators deliver them. VLANs sort as numbers, ports as text.
    std::map<unsigned, std::string> holders;
    for (auto it = t.routedPortNameIteratorConst(); it; ++it) holders[it.key().value()] = it->value.name().str();
    for (auto const& [v, port] : holders) out += std::to_string(v) + "->" + port + " ";
    std::map<std::string, unsigned> grants;
    for (auto it = t.internalVlanIdIteratorConst(); it; ++it) grants[it.key().name().str()] = it->value.raw();
    for (auto const& [port, v] : grants) out += port + "=" + std::to_string(v) + " ";
    return out;
  }
  // The table's own notifications, as "attribute:key".
  struct Watcher : Table::NotifieeConst {
    // Only the key is logged, in order of delivery. An addition and a removal of the same key give
    // identical lines, so a test has to tell them apart by position or by reading the table.
    void onInternalVlanId(Norv::IntfId i) override { heard.push_back("internalVlanId:" + i.name().str()); }
    void onInternalVlanIdSet(Norv::IntfId i) override {
      heard.push_back("internalVlanIdSet:" + i.name().str());
    }
    std::vector<std::string> heard;
  };
};

// Offers the same member names and signatures as the single flavour, so that a typed test compiles
// against either one.
struct SetFlavour {
  using Table = IntfVlanIdSet::Table;
  using ConfigSm = IntfVlanIdSet::ConfigSm;
  using SviVlanSet = IntfVlanIdSet::SviVlanSet;
  using SwitchIntfConfigSm = IntfVlanIdSet::SwitchIntfConfigSm;
  using SviMappingStateSm = IntfVlanIdSet::SviMappingStateSm;
  static constexpr char kNameSpace[] = "IntfVlanIdSet";
  static constexpr char kTableAttr[] = "intfVlanIdSetTable";
  static constexpr char kSetsAttr[] = "intfIdVlanIdSet";
  static Ptr<Table> table(char const* name) { return IntfVlanIdSet::tableFactory(name); }
  static Ptr<ConfigSm> root(Inputs const& in, Ptr<Table> const& t) {
    return IntfVlanIdSet::configSmFactory(in.activity, in.config, in.pvlan, t);
  }
  // The table's sets, and the grants the root keeps itself.
  static std::string state(Table const& t, ConfigSm const& root) {
    // There is no "port=vlan" part here, so the same inputs can give different text in the two
    // flavours; compare states only within one flavour.
    std::string out;
    for (auto const& [i, vlans] : setsOf<SviVlanSet>(t.intfIdVlanIdSetIteratorConst())) {
      out += i + "{";
      for (unsigned v : vlans) out += std::to_string(v) + " ";
      out += "} ";
    }
    std::map<unsigned, std::string> holders;
    // Holders come from the root rather than the table, which is why both flavours' state() takes
    // a root, though the single one ignores it.
    for (auto it = root.routedPortNameIteratorConst(); it; ++it) holders[it.key().value()] = it->value.name().str();
    for (auto const& [v, port] : holders) out += std::to_string(v) + "->" + port + " ";
    return out;
  }
  struct Watcher : Table::NotifieeConst {
    void onIntfIdVlanIdSet(Norv::IntfId i) override { heard.push_back("intfIdVlanIdSet:" + i.name().str()); }
    std::vector<std::string> heard;
  };
};

using Flavours = ::testing::Types<SingleFlavour, SetFlavour>;

struct FlavourNames {
  template <class F>
  static std::string GetName(int) {
    return F::kNameSpace;
  }
};

}  // namespace GenericTest
