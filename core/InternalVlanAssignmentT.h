// core/InternalVlanAssignmentT.h - the routed ports' wishes and the grants
// that follow them, shared by both flavours.
//
// For each VLAN the ports that want it (the wish set, and a wait list in
// order of arrival), for each port the VLAN it wants. Each wanted VLAN goes
// to one of the ports that want it, first come first served; when its holder
// lets it go it passes to the port that has waited longest, or back to its
// VLAN interface when none waits.
//
// Flavour policy F (single/IntfVlanIdSm.h, set/IntfVlanIdSetSm.h): F::trace()
// and F::kUnit for the trace and checks, F::operationName and
// F::kHolderCheckText for a failed check. The root F::ConfigSm derives from
// this class (through ConfigSmT) and provides what a grant needs:
// storedHolderOf(v) (the port the flavour records as holding v), the
// flavour's doSetInternalVlanId(i, v) that writes a grant, mayHoldGrant(i),
// ranAsHostCall (a host's call gets a turn of its own) and
// remapReleasedVlan(v) (an SVI child maps a released secondary again).
//
//   root->doSetDesiredInternalVlanId(port, 100);   // granted when 100 is free
//   root->waitingPorts(100);                      // who gets 100 next
//
// Lifetimes: the wishes and wish sets are owned here, by the root; the wait
// links are plain pointers between wishes, followed only while the root
// lives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/IntfSetT.h"
#include "core/SviVlanSetT.h"
#include "platform/Bridging.h"
#include "platform/Zel.h"

namespace IntfVlanIdCore {

template <class F>
class InternalVlanAssignmentT {
 public:
  using IntfSet = IntfSetT<F>;
  using ZelDesiredRoutedPortName = Zel::ValueElement<Bridging::VlanId, IntfSet>;
  // A port's wish (value), also linked into the wait list of the VLAN it
  // wishes, in order of arrival: a released VLAN passes to the port that
  // has waited longest. Only the assignment links and unlinks it.
  class ZelDesiredInternalVlanId : public Zel::PtrInterface,
                                   public Zel::CollectionMember<ZelDesiredInternalVlanId, Norv::IntfId> {
   public:
    explicit ZelDesiredInternalVlanId(Bridging::VlanIdOrNone v) : value(v) {}
    Bridging::VlanIdOrNone value;

   private:
    friend class InternalVlanAssignmentT;
    ZelDesiredInternalVlanId* prevWaiting_ = nullptr;
    ZelDesiredInternalVlanId* nextWaiting_ = nullptr;
    // The port's VLAN set, which every grant to or from the port reaches.
    SviVlanSetSlot<typename F::SviVlanSet> portSet_;
  };
  using DesiredRoutedPortNameIteratorConst =
      typename Zel::Collection<Bridging::VlanId, ZelDesiredRoutedPortName>::IteratorConst;
  using DesiredInternalVlanIdIteratorConst =
      typename Zel::Collection<Norv::IntfId, ZelDesiredInternalVlanId>::IteratorConst;

  // Records that intfId now wants `wanted` (none: nothing) and settles the
  // grants: a free VLAN goes to the port at once, a held one leaves it
  // waiting, and a VLAN the port gave up passes to the first port still
  // waiting for it.
  void doSetDesiredInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone wanted) {
    if (root()->ranAsHostCall(intfId, [this, wanted](Norv::IntfId const& id) { doSetDesiredInternalVlanId(id, wanted); })) {
      return;
    }
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::doSetDesiredInternalVlanId( " << wanted << " )");
    // Found once: nothing below calls out before the wish is rewritten.
    ZelDesiredInternalVlanId* const wish = desiredInternalVlanId_.find(intfId);
    Bridging::VlanIdOrNone const old = wish ? wish->value : Bridging::VlanIdOrNone();
    if (old == wanted) return;
    // The wish sets are changed in place: the same result as copying a set
    // out and storing it back, without the copies.
    bool setMoved = false;
    if (old) {
      auto* entry = desiredRoutedPortName_.find(old.value());
      ZEL_CHECK_IN(F::kUnit, F::operationName(kDoSetDesiredInternalVlanId).c_str(),
                   entry && (!wishesWrittenApart_ || entry->value.member(intfId)), "intfSet.member( intfId )");
      if (wanted && entry->value.members() == 1 && !desiredRoutedPortName_.find(wanted.value()) &&
          entry->references() == 1) {
        // The port wanted old alone and nobody wants `wanted` yet: its set
        // moves over whole, member and all, as a set emptied and one made.
        moveWishSet(old.value(), wanted.value());
        setMoved = true;
      } else if (!wanted && entry->value.members() == 1 && entry->references() == 1) {
        retireWishSetWithPort(old.value());
      } else {
        entry->value.memberDel(intfId);
        if (entry->value.members() == 0) retireWishSet(old.value());
      }
    }
    if (wanted && !setMoved) {
      auto* entry = desiredRoutedPortName_.find(wanted.value());
      bool kept = false;
      if (!entry) {
        entry = newWishSet(wanted.value(), intfId);
        kept = entry->value.members() != 0;  // the spare kept this port
      }
      if (!kept && !wishesWrittenApart_) {
        // intfId wanted old, so only a write apart from the wishes can have
        // put it into the set.
        entry->value.newMember(intfId, true);
      } else if (!kept) {
        // One lookup for the check and the write: a port absent from the
        // set (the usual case) is inserted without a second search.
        auto const* present = entry->value.memberCollection().find(intfId);
        ZEL_CHECK_IN(F::kUnit, F::operationName(kDoSetDesiredInternalVlanId).c_str(),
                     !(present && present->value), "!intfSet.member( intfId )");
        if (present) {
          entry->value.memberIs(intfId, true);
        } else {
          entry->value.newMember(intfId, true);
        }
      }
    }
    ZelDesiredInternalVlanId* now = wish;  // the port's wish from here on
    if (wanted) {
      if (wish) {
        unlinkWaiting(*wish);
        wish->value = wanted;
        linkWaiting(*wish);
      } else {
        now = addWish(intfId, wanted);
      }
    } else {
      dropWish(intfId);
    }
    if (wanted) {
      // Read before the grant below changes the holders.
      if (Norv::IntfId const* holder = root()->storedHolderOf(wanted.value());
          holder && adopting_ && *holder == intfId) {
        // A grant the table held before this root: the port keeps it, and
        // goes first among the VLAN's wishers, as the port that came first.
        keepAdoptedGrant(intfId);
      } else if (holder) {
        ZEL_CHECK_IN(F::kUnit, F::operationName(kDoSetDesiredInternalVlanId).c_str(), *holder != intfId,
                     F::kHolderCheckText);
        takeAwayGrant(intfId, old, now);
      } else {
        grant(intfId, wanted, now);
      }
    } else {
      takeAwayGrant(intfId, old, nullptr);  // the wish went to spare
    }
    if (old && !root()->storedHolderOf(old.value())) {
      // Read anew: the grant above ran host code, which may have written the
      // wish sets through the generic interface.
      if (auto const* waiting = desiredRoutedPortName_.find(old.value()); waiting && waiting->value.members()) {
        ZelDesiredInternalVlanId* const nextWish = firstWaitingWish(old.value(), waiting->value);
        Norv::IntfId const next = nextWish ? nextWish->zelKey() : waiting->value.memberIteratorConst().key();
        grant(next, old, nextWish);
      } else {
        root()->remapReleasedVlan(old.value());
      }
    }
  }

  // Whether v is held by the port the table granted it to when this root
  // was made: a grant the restart kept.
  bool keptAtStart(Bridging::VlanId v) const {
    Norv::IntfId const* const holder = root()->storedHolderOf(v);
    auto const kept = keptAtStart_.find(v.value());
    return holder && kept != keptAtStart_.end() && *holder == kept->second;
  }

  // doSetInternalVlanId(intfId, none), skipped where it would neither change
  // the table nor trace: a port that waits, or leaves routed mode while it
  // waits, mostly holds nothing. `old`, its wish until now, is what it holds
  // if anything: a holder needs no further look.
  [[gnu::always_inline]] void takeAwayGrant(Norv::IntfId const& intfId, Bridging::VlanIdOrNone old,
                                            ZelDesiredInternalVlanId* wish) {
    Norv::IntfId const* const holder = old ? root()->storedHolderOf(old.value()) : nullptr;
    if ((holder && *holder == intfId) || F::trace().active(8) || root()->mayHoldGrant(intfId)) {
      grant(intfId, Bridging::VlanIdOrNone(), wish);
    }
  }
  // doSetInternalVlanId with the port's set found through its wish (null:
  // looked up). The grant reads and refills the slot before it runs any
  // host code, save a trace writer: with trace on, a writer that drops the
  // wish must not leave the grant a freed slot, so the set is looked up.
  // The table checks a slot before use; the wish may hold another port's.
  [[gnu::always_inline]] void grant(Norv::IntfId const& intfId, Bridging::VlanIdOrNone v,
                                    ZelDesiredInternalVlanId* wish) {
    root()->doSetInternalVlanId(intfId, v, wish && !F::trace().active(8) ? &wish->portSet_ : nullptr);
  }


  // The ports that want v, oldest wish first: the order in which a released
  // v passes to them (the holder, when it wants v, is among them). Members
  // the generic interface wrote into the wish set without a wish for v come
  // last, in the set's order.
  std::vector<Norv::IntfId> waitingPorts(Bridging::VlanId v) const {
    std::vector<Norv::IntfId> ports;
    auto const* set = desiredRoutedPortName_.find(v);
    if (!set) return ports;
    for (auto const* w = vlan(v).head; w; w = w->nextWaiting_) {
      if (set->value.member(w->zelKey())) ports.push_back(w->zelKey());
    }
    for (auto m = set->value.memberIteratorConst(); m; ++m) {
      if (m->value && std::find(ports.begin(), ports.end(), m.key()) == ports.end()) ports.push_back(m.key());
    }
    return ports;
  }

  // The wishes: plain keyed maps, no notifications.
  IntfSet desiredRoutedPortName(Bridging::VlanId v) const {
    auto const* e = desiredRoutedPortName_.find(v);
    return e ? e->value : IntfSet();
  }
  // Whether port i wants v, read in place: what the audits ask per port.
  bool desiredRoutedPortNameMember(Bridging::VlanId v, Norv::IntfId const& i) const {
    auto const* e = desiredRoutedPortName_.find(v);
    return e && e->value.member(i);
  }
  void desiredRoutedPortNameIs(Bridging::VlanId v, IntfSet const& set) {
    wishesWrittenApart_ = true;
    if (auto* e = desiredRoutedPortName_.find(v)) {
      e->value = set;
    } else {
      newDesiredRoutedPortName(v, set);
    }
  }
  void newDesiredRoutedPortName(Bridging::VlanId v, IntfSet const& set) {
    wishesWrittenApart_ = true;
    Zel::Ptr<ZelDesiredRoutedPortName> const e = new ZelDesiredRoutedPortName(set);
    desiredRoutedPortName_.insert(v, e);
  }
  IntfSet desiredRoutedPortNameDel(Bridging::VlanId v) {
    wishesWrittenApart_ = true;
    auto removed = desiredRoutedPortName_.remove(v);
    if (!removed) return IntfSet();
    return removed->value;
  }
  void desiredRoutedPortNameDelAll() {
    while (auto it = desiredRoutedPortName_.iterator()) desiredRoutedPortNameDel(it.key());
  }
  std::size_t desiredRoutedPortNames() const noexcept { return desiredRoutedPortName_.size(); }
  DesiredRoutedPortNameIteratorConst desiredRoutedPortNameIteratorConst() const {
    return desiredRoutedPortName_.heldIterator(root());
  }
  Zel::U32 desiredRoutedPortNameLayoutStamp() const noexcept { return desiredRoutedPortName_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Bridging::VlanId, ZelDesiredRoutedPortName> const& desiredRoutedPortNameCollection()
      const noexcept {
    return desiredRoutedPortName_;
  }

  Bridging::VlanIdOrNone desiredInternalVlanId(Norv::IntfId const& i) const {
    auto const* e = desiredInternalVlanId_.find(i);
    return e ? e->value : Bridging::VlanIdOrNone();
  }
  // A changed wish joins the end of its new VLAN's wait list.
  void desiredInternalVlanIdIs(Norv::IntfId const& i, Bridging::VlanIdOrNone v) {
    wishesWrittenApart_ = true;
    if (auto* e = desiredInternalVlanId_.find(i)) {
      if (e->value == v) return;
      unlinkWaiting(*e);
      e->value = v;
      linkWaiting(*e);
    } else {
      addWish(i, v);
    }
  }
  void newDesiredInternalVlanId(Norv::IntfId const& i, Bridging::VlanIdOrNone v) {
    wishesWrittenApart_ = true;
    addWish(i, v);
  }
  Bridging::VlanIdOrNone desiredInternalVlanIdDel(Norv::IntfId const& i) {
    wishesWrittenApart_ = true;
    return dropWish(i);
  }
  void desiredInternalVlanIdDelAll() {
    while (auto it = desiredInternalVlanId_.iterator()) desiredInternalVlanIdDel(Norv::IntfId(it.key()));
  }
  std::size_t desiredInternalVlanIds() const noexcept { return desiredInternalVlanId_.size(); }
  DesiredInternalVlanIdIteratorConst desiredInternalVlanIdIteratorConst() const {
    return desiredInternalVlanId_.heldIterator(root());
  }
  Zel::U32 desiredInternalVlanIdLayoutStamp() const noexcept { return desiredInternalVlanId_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Norv::IntfId, ZelDesiredInternalVlanId> const& desiredInternalVlanIdCollection()
      const noexcept {
    return desiredInternalVlanId_;
  }


 protected:
  // The initial sweep over a table that already holds grants: while it
  // runs, a port that wants the VLAN the table grants it keeps it.
  void adoptingIs(bool adopting) noexcept { adopting_ = adopting; }

  // After the ports' sweep over an adopted table: a grant that no wish
  // justifies goes back (with the notifications of any release), and every
  // wanted VLAN left without a holder passes to the port that has waited
  // longest. Each VLAN is read anew: a grant runs host code.
  void settleAdoptedGrants() {
    for (std::uint64_t n = 1; n <= 4094; ++n) {
      Bridging::VlanId const v(n);
      Norv::IntfId const* const holder = root()->storedHolderOf(v);
      if (!holder || desiredInternalVlanId(*holder) == Bridging::VlanIdOrNone(v)) continue;
      Norv::IntfId const port = *holder;
      ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::settleAdoptedGrants() " << port << " no longer wants " << v);
      root()->doSetInternalVlanId(port, Bridging::VlanIdOrNone());
    }
    for (std::uint64_t n = 1; n <= 4094; ++n) {
      Bridging::VlanId const v(n);
      if (root()->storedHolderOf(v)) continue;
      if (auto const* waiting = desiredRoutedPortName_.find(v); waiting && waiting->value.members()) {
        root()->doSetInternalVlanId(firstWaiting(v, waiting->value), Bridging::VlanIdOrNone(v));
      }
    }
  }

  InternalVlanAssignmentT() = default;
  ~InternalVlanAssignmentT() = default;
  InternalVlanAssignmentT(InternalVlanAssignmentT const&) = delete;
  InternalVlanAssignmentT& operator=(InternalVlanAssignmentT const&) = delete;

 private:
  typename F::ConfigSm* root() noexcept { return static_cast<typename F::ConfigSm*>(this); }
  typename F::ConfigSm const* root() const noexcept { return static_cast<typename F::ConfigSm const*>(this); }

  // Per VLAN number, beside the wish sets (whose direct VLAN index finds
  // them): the wishes for the VLAN, oldest first.
  struct WaitList {
    ZelDesiredInternalVlanId* head = nullptr;
    ZelDesiredInternalVlanId* tail = nullptr;
  };
  WaitList& vlan(Bridging::VlanId v) noexcept { return (*waiting_)[v.value()]; }
  WaitList const& vlan(Bridging::VlanId v) const noexcept { return (*waiting_)[v.value()]; }
  void linkWaiting(ZelDesiredInternalVlanId& wish) noexcept {
    if (!wish.value) return;
    WaitList& list = (*waiting_)[wish.value.raw()];
    wish.prevWaiting_ = list.tail;
    wish.nextWaiting_ = nullptr;
    (list.tail ? list.tail->nextWaiting_ : list.head) = &wish;
    list.tail = &wish;
  }
  // The adopted holder heads its VLAN's wait list.
  void keepAdoptedGrant(Norv::IntfId const& intfId) {
    ZelDesiredInternalVlanId* const wish = desiredInternalVlanId_.find(intfId);
    Bridging::VlanId const v = wish->value.value();
    ZEL_TRACE(F::trace(), 8, F::kUnit, "ConfigSm::keepAdoptedGrant() " << intfId << " keeps " << v);
    WaitList& list = vlan(v);
    if (list.head != wish) {
      unlinkWaiting(*wish);
      wish->value = v;
      wish->nextWaiting_ = list.head;
      wish->prevWaiting_ = nullptr;
      (list.head ? list.head->prevWaiting_ : list.tail) = wish;
      list.head = wish;
    }
    keptAtStart_[v.value()] = intfId;
  }
  void unlinkWaiting(ZelDesiredInternalVlanId& wish) noexcept {
    if (!wish.value) return;
    WaitList& list = (*waiting_)[wish.value.raw()];
    (wish.prevWaiting_ ? wish.prevWaiting_->nextWaiting_ : list.head) = wish.nextWaiting_;
    (wish.nextWaiting_ ? wish.nextWaiting_->prevWaiting_ : list.tail) = wish.prevWaiting_;
    wish.prevWaiting_ = wish.nextWaiting_ = nullptr;
  }
  // The wish writes of the assignment itself, which keep the wish sets in
  // step with the wishes.
  // A wish from spare mostly comes back to the port that left it, and
  // finds that port's set through its slot again.
  ZelDesiredInternalVlanId* addWish(Norv::IntfId const& i, Bridging::VlanIdOrNone v) {
    Zel::Ptr<ZelDesiredInternalVlanId> wish = spareWish_.take(v);
    ZelDesiredInternalVlanId& linked = *wish;
    desiredInternalVlanId_.insert(i, std::move(wish));
    linkWaiting(linked);
    return &linked;
  }
  Bridging::VlanIdOrNone dropWish(Norv::IntfId const& i) {
    auto removed = desiredInternalVlanId_.remove(i);
    if (!removed) return Bridging::VlanIdOrNone();
    unlinkWaiting(*removed);
    Bridging::VlanIdOrNone const was = removed->value;
    spareWish_.keep(std::move(removed));
    return was;
  }
  // A wish set emptied: the last one goes to spare, so that a VLAN whose
  // wanting ports go between none and one builds no set each time. Only a
  // set nobody else holds (an iterator may) is kept.
  void retireWishSet(Bridging::VlanId v) {
    Zel::Ptr<ZelDesiredRoutedPortName> removed = desiredRoutedPortName_.remove(v);
    if (removed && removed->references() == 1 && removed->value.members() == 0) {
      spareWishSet_ = std::move(removed);
    }
  }
  // Only for a set that nobody else holds: its key changes.
  void moveWishSet(Bridging::VlanId from, Bridging::VlanId to) {
    Zel::Ptr<ZelDesiredRoutedPortName> set = desiredRoutedPortName_.remove(from);
    desiredRoutedPortName_.insert(to, std::move(set));
  }
  // The set of v, whose last wanting port leaves routed mode, goes to spare
  // with that port still in it: such a port mostly comes back to the same
  // VLAN, and then finds itself in the set already.
  void retireWishSetWithPort(Bridging::VlanId v) {
    spareWishSet_ = desiredRoutedPortName_.remove(v);
  }
  // A set for v, from the spare when there is one. It holds `port` alone
  // when the spare kept that port, else it is empty.
  ZelDesiredRoutedPortName* newWishSet(Bridging::VlanId v, Norv::IntfId const& port) {
    Zel::Ptr<ZelDesiredRoutedPortName> set = std::move(spareWishSet_);
    if (!set) {
      set = new ZelDesiredRoutedPortName(IntfSet());
    } else if (set->value.members() && !set->value.member(port)) {
      set->value.memberDel(Norv::IntfId(set->value.memberIteratorConst().key()));
    }
    ZelDesiredRoutedPortName* const entry = set.ptr();
    desiredRoutedPortName_.insert(v, std::move(set));
    return entry;
  }

  // The port of `waiting` (the wish set of v) that has waited longest. The
  // generic interface may write a wish set apart from the wishes: a member
  // without a wish for v then comes after every port in the list.
  Norv::IntfId firstWaiting(Bridging::VlanId v, IntfSet const& waiting) const {
    ZelDesiredInternalVlanId const* const w = firstWaitingWish(v, waiting);
    return w ? w->zelKey() : waiting.memberIteratorConst().key();
  }
  // Its wish; null for a member without a wish for v, the set's first.
  ZelDesiredInternalVlanId* firstWaitingWish(Bridging::VlanId v, IntfSet const& waiting) const {
    // While only the assignment wrote them, the set holds the wait list's
    // ports and no other.
    if (!wishesWrittenApart_) return vlan(v).head;
    for (auto* w = vlan(v).head; w; w = w->nextWaiting_) {
      if (waiting.member(w->zelKey())) return w;
    }
    return nullptr;
  }
  static constexpr char kDoSetDesiredInternalVlanId[] =
      "ConfigSm::doSetDesiredInternalVlanId(Norv::IntfId, Bridging::VlanIdOrNone)";


  Zel::Collection<Bridging::VlanId, ZelDesiredRoutedPortName> desiredRoutedPortName_;
  // Held by nobody else; empty, or holding the port that left it last.
  Zel::Ptr<ZelDesiredRoutedPortName> spareWishSet_;
  Zel::SpareElement<ZelDesiredInternalVlanId> spareWish_;  // ports leave and re-enter routed mode
  // Set for good once a host wrote a wish or a wish set itself: until then
  // every wish set holds exactly the ports whose wish is its VLAN, which
  // spares the assignment its membership lookups.
  bool wishesWrittenApart_ = false;
  Zel::Collection<Norv::IntfId, ZelDesiredInternalVlanId> desiredInternalVlanId_;
  bool adopting_ = false;
  // By VLAN number, the port of each grant kept from the table the root
  // was made over (a VLAN that changed hands since is no longer kept).
  std::map<std::uint16_t, Norv::IntfId> keptAtStart_;
  // By VLAN number. The links are only followed while the root lives; the
  // wishes that outlive it (held by an iterator) are never read through them.
  std::unique_ptr<std::array<WaitList, 4095>> waiting_ = std::make_unique<std::array<WaitList, 4095>>();
};

}  // namespace IntfVlanIdCore
