// core/IntfSetT.h - ConfigSm::IntfSet, a value set of interface ids.
//
// The roots keep one per wanted VLAN: the routed ports that want it. It is a
// plain value: copying builds new entries, so a copy changed later leaves its
// original alone; equality is by content, whatever the insertion order.
//
//   IntfVlanId::ConfigSm::IntfSet s;
//   s.memberIs(Norv::IntfId("Ethernet1"), true);
//   auto copy = s;                    // equal to s until one of them changes
//
// Flavour policy: the flavour tag alone, for a type object per flavour.
#pragma once

#include <ostream>

#include "platform/Norv.h"
#include "platform/Zel.h"

namespace IntfVlanIdCore {

template <class Flavour>
class IntfSetT {
 public:
  using ZelMember = Zel::ValueElement<Norv::IntfId, bool>;
  using MemberIteratorConst = typename Zel::Collection<Norv::IntfId, ZelMember>::IteratorConst;
  static constexpr Zel::AttributeId kMemberId = 2;

  // The type object and generic wrapper (registry/).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  Zel::Ptr<Zel::ZelType const> fwkType() const;

  IntfSetT() = default;
  IntfSetT(IntfSetT const& other) { copyFrom(other); }
  IntfSetT& operator=(IntfSetT const& other) {
    if (this != &other) {
      member_.clear();
      copyFrom(other);
    }
    return *this;
  }
  // No text syntax carries members, so building a set from text always
  // fails: a range error reported as a failure to deserialize "member".
  IntfSetT(Zel::String8::IteratorConst& begin, Zel::String8::IteratorConst const& end) {
    try {
      Zel::throwRangeException(Zel::format("no text form of an interface set: \"%s\"",
                                           std::string(begin, end).c_str()));
    } catch (Zel::Exception const& e) {
      Zel::rethrowFromDeserializeAttr(e, "member");
    }
  }

  bool member(Norv::IntfId const& id) const noexcept {
    auto const* e = member_.find(id);
    return e && e->value;
  }
  // Inserts or overwrites; nothing else happens.
  void memberIs(Norv::IntfId const& id, bool value) {
    if (auto* e = member_.find(id)) {
      e->value = value;
    } else {
      newMember(id, value);
    }
  }
  void newMember(Norv::IntfId const& id, bool value) { member_.insert(id, spare_.take(value)); }
  void memberDel(Norv::IntfId const& id) { spare_.keep(member_.remove(id)); }
  void memberDelAll() {
    while (auto it = member_.iterator()) member_.remove(Norv::IntfId(it.key()));
  }
  std::size_t members() const noexcept { return member_.size(); }
  MemberIteratorConst memberIteratorConst() const { return member_.iterator(); }
  Zel::U32 memberLayoutStamp() const noexcept { return member_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Norv::IntfId, ZelMember> const& memberCollection() const noexcept { return member_; }

  friend bool operator==(IntfSetT const& a, IntfSetT const& b) {
    if (a.members() != b.members()) return false;
    for (auto it = a.member_.iterator(); it; ++it) {
      auto const* other = b.member_.find(it.key());
      if (!other || other->value != it->value) return false;
    }
    return true;
  }
  friend bool operator!=(IntfSetT const& a, IntfSetT const& b) { return !(a == b); }

  friend Zel::String8 valueToStrep(IntfSetT const&) { return "None"; }
  friend std::ostream& operator<<(std::ostream& os, IntfSetT const& s) { return os << valueToStrep(s); }

 private:
  void copyFrom(IntfSetT const& other) {
    for (auto it = other.member_.iterator(); it; ++it) newMember(it.key(), it->value);
  }
  Zel::Collection<Norv::IntfId, ZelMember> member_;
  // Ports join and leave a wish set on every change of their native VLAN.
  Zel::SpareElement<ZelMember> spare_;
};

}  // namespace IntfVlanIdCore
