// bench/Floor.cpp - the hand-written floor.
#include "bench/Floor.h"

#include <algorithm>
#include <stdexcept>

namespace Bench {

// Maintains, change by change, which routed port holds a VLAN and which interfaces' sets contain
// it. Port changes pass from apply through setDesired, which keeps the wait lists, to setGranted,
// which moves the VLAN between sets; in the single flavour that may in turn re-place a primary's
// secondaries. List changes go straight to mapSecondary. These steps share holder_, so it is
// updated before the steps that read it. setAdd and setDel notify the observer only when the set
// really changed.
bool SmallVlanSet::contains(std::uint16_t v) const noexcept {
  for (std::uint8_t i = 0; i < size_; ++i) {
    if (inline_[i] == v) return true;
  }
  return spill_ && std::find(spill_->begin(), spill_->end(), v) != spill_->end();
}

bool SmallVlanSet::insert(std::uint16_t v) {
  if (contains(v)) return false;
  if (size_ < kInline) {
    inline_[size_++] = v;
  } else {
    if (!spill_) spill_ = std::make_unique<std::vector<std::uint16_t>>();
    spill_->push_back(v);
  }
  return true;
}

bool SmallVlanSet::erase(std::uint16_t v) noexcept {
  for (std::uint8_t i = 0; i < size_; ++i) {
    if (inline_[i] != v) continue;
    // The hole is refilled from the heap part, so the inline array stays full while anything is
    // spilled. With nine VLANs, erasing an inline one leaves size_ at 7 and one VLAN spilled.
    if (spill_ && !spill_->empty()) {
      inline_[i] = spill_->back();
      spill_->pop_back();
    } else {
      inline_[i] = inline_[--size_];
    }
    return true;
  }
  if (!spill_) return false;
  auto const at = std::find(spill_->begin(), spill_->end(), v);
  if (at == spill_->end()) return false;
  *at = spill_->back();
  spill_->pop_back();
  return true;
}

std::vector<std::uint16_t> SmallVlanSet::sorted() const {
  std::vector<std::uint16_t> out(inline_.begin(), inline_.begin() + size_);
  if (spill_) out.insert(out.end(), spill_->begin(), spill_->end());
  std::sort(out.begin(), out.end());
  return out;
}

// Interface indexes run through the ports first, then the VLANs: with 250 routed ports, VLAN 100's
// interface is 350. The scenario and the observer are kept by reference and must outlive the
// floor; the observer is already called during construction.
template <bool kSingle>
Floor<kSingle>::Floor(Scenario const& s, std::vector<std::uint32_t> const& sweep, FloorObserver& observer)
    : s_(s),
      ports_(static_cast<std::uint32_t>(s.routed.size())),
      observer_(observer),
      port_(s.routed.size()),
      sets_(s.routed.size() + kVlans),
      setMade_(s.routed.size() + kVlans, 0) {
  // Zero is a real port index and a real index into primaries_, so empty entries need a value of
  // their own.
  holder_.fill(kNone);
  primaryOf_.fill(kNoPrimary);
  listerOf_.fill(kNoPrimary);
  slotOf_.fill(0);
  for (std::uint32_t r = 0; r < ports_; ++r) {
    port_[r].routed = true;
    port_[r].native = s.home[r];
  }
  primaries_.reserve(s.primaries.size());
  for (Primary const& p : s.primaries) {
    auto const index = static_cast<std::uint16_t>(primaries_.size());
    PrimaryState state{p.vlan, p.explicitList, p.secondaries, {}, {}, kNone};
    state.listed.fill(p.explicitList);
    primaryOf_[p.vlan] = index;
    for (std::size_t m = 0; m < p.secondaries.size(); ++m) {
      if (listerOf_[p.secondaries[m]] != kNoPrimary) throw std::logic_error("a secondary of two primaries");
      listerOf_[p.secondaries[m]] = index;
      slotOf_[p.secondaries[m]] = static_cast<std::uint8_t>(m);
    }
    primaries_.push_back(state);
  }
  // The library's initial sweep: every routed port, then every primary.
  for (std::uint32_t r : sweep) setDesired(r, port_[r].native);
  for (PrimaryState& p : primaries_) {
    // Must be set before the mapping below, because mapVlan edits this interface's set.
    p.vlanIntf = kSingle ? ownIntf(p.vlan) : vlanIntfIndex(p.vlan);
    for (std::size_t m = 0; m < p.secondaries.size(); ++m) mapSecondary(p, m);
  }
}

template <bool kSingle>
SmallVlanSet& Floor<kSingle>::setOf(std::uint32_t intf) {
  if (!setMade_[intf]) {
    setMade_[intf] = 1;
    // A VLAN interface's set starts with its own VLAN, before anyone hears.
    if (intf >= ports_) sets_[intf].insert(static_cast<std::uint16_t>(intf - ports_));
    observer_.onTableChange(TableChange::setMade, intf, 0);
  }
  return sets_[intf];
}

template <bool kSingle>
void Floor<kSingle>::setAdd(std::uint32_t intf, std::uint16_t v) {
  if (setOf(intf).insert(v)) observer_.onTableChange(TableChange::vlanInSet, intf, v);
}

template <bool kSingle>
void Floor<kSingle>::setDel(std::uint32_t intf, std::uint16_t v) {
  if (setOf(intf).erase(v)) observer_.onTableChange(TableChange::vlanInSet, intf, v);
}

// Where v sits when nothing folds it elsewhere.
template <bool kSingle>
std::uint32_t Floor<kSingle>::ownIntf(std::uint16_t v) const noexcept {
  if (kSingle && holder_[v] != kNone) return holder_[v];
  return vlanIntfIndex(v);
}

// The port joins the tail of the new list even when it is granted the VLAN at once, so a holder
// stays listed until it moves. If ports 3 and 5 wish VLAN 100 in that order, 3 holds it; moving 3
// to 200 makes 5 the head, and 5 is granted 100.
template <bool kSingle>
void Floor<kSingle>::setDesired(std::uint32_t r, std::uint16_t wanted) {
  Port& port = port_[r];
  std::uint16_t const old = port.wish;
  if (old == wanted) return;
  if (old) {
    WaitList& list = waiting_[old];
    (port.prev == kNone ? list.head : port_[port.prev].next) = port.next;
    (port.next == kNone ? list.tail : port_[port.next].prev) = port.prev;
    port.prev = port.next = kNone;
  }
  port.wish = wanted;
  if (wanted) {
    WaitList& list = waiting_[wanted];
    port.prev = list.tail;
    (list.tail == kNone ? list.head : port_[list.tail].next) = r;
    list.tail = r;
    // A VLAN that is already held gives a grant of 0, which still releases whatever this port held
    // before.
    setGranted(r, holder_[wanted] != kNone ? 0 : wanted);
  } else {
    setGranted(r, 0);
  }
  // Comes after setGranted, which clears the holder. If this port was only waiting for the old
  // VLAN, another port still holds it and nothing is handed on.
  if (old && holder_[old] == kNone) {
    if (waiting_[old].head != kNone) {
      setGranted(waiting_[old].head, old);
    } else if (std::uint16_t const lister = listerOf_[old]; lister != kNoPrimary) {
      // The release put the VLAN back in its own interface's set; with no port waiting, a
      // secondary must return to where its primary places it.
      mapSecondary(primaries_[lister], slotOf_[old]);
    }
  }
}

template <bool kSingle>
void Floor<kSingle>::setGranted(std::uint32_t r, std::uint16_t vlan) {
  // The set flavour reads the old grant from the port's set, so it makes
  // that set even when nothing changes.
  if (!kSingle) setOf(r);
  Port& port = port_[r];
  std::uint16_t const old = port.granted;
  if (old == vlan) return;
  if (old) {
    // ownIntf and primaryHolderChanged read holder_, so it has to be current before they are
    // called further down.
    holder_[old] = kNone;
    --grants_;
  }
  if (vlan) {
    holder_[vlan] = r;
    ++grants_;
  }
  setOf(r);
  if (old) {
    setOf(vlanIntfIndex(old));
    setDel(r, old);
    setAdd(vlanIntfIndex(old), old);
  }
  if (vlan) {
    setOf(vlanIntfIndex(vlan));
    setDel(vlanIntfIndex(vlan), vlan);
    setAdd(r, vlan);
  }
  port.granted = vlan;
  if constexpr (kSingle) {
    observer_.onTableChange(TableChange::internalVlan, r, vlan);
    if (old) primaryHolderChanged(old);
    if (vlan) primaryHolderChanged(vlan);
  }
}

// The single flavour's primary interface is the primary's holder when its
// SVI child starts, and returns to the VLAN interface once that port lets the
// primary go: the secondaries placed there go home and are mapped anew.
template <bool kSingle>
void Floor<kSingle>::primaryHolderChanged(std::uint16_t v) {
  std::uint16_t const index = primaryOf_[v];
  if (index == kNoPrimary) return;
  PrimaryState& p = primaries_[index];
  if (p.vlanIntf == kNone) return;  // the primary's turn in the sweep has not come
  std::uint32_t const now = vlanIntfIndex(v);
  // With 250 ports, let port 3 hold primary 100, so vlanIntf is 3. On release the holder is kNone
  // and now is 350, so the secondaries move. A grant to port 5 afterwards finds vlanIntf already
  // at 350 and stops here.
  if (now == p.vlanIntf || holder_[v] == p.vlanIntf) return;
  for (std::size_t m = 0; m < p.secondaries.size(); ++m) {
    // Has to run while vlanIntf still names the old interface, since mapVlan takes the secondary
    // out of that set.
    if (p.placed[m]) mapVlan(p, p.secondaries[m], false, false);
  }
  p.vlanIntf = now;
  for (std::size_t m = 0; m < p.secondaries.size(); ++m) mapSecondary(p, m);
}

template <bool kSingle>
void Floor<kSingle>::mapSecondary(PrimaryState& p, std::size_t slot) {
  mapVlan(p, p.secondaries[slot], true, !p.explicitList || p.listed[slot]);
}

template <bool kSingle>
void Floor<kSingle>::mapVlan(PrimaryState& p, std::uint16_t secondary, bool l2, bool l3) {
  if (secondary == p.vlan) return;
  std::uint32_t const own = ownIntf(secondary);
  setOf(p.vlanIntf);
  setOf(own);
  if (l3) {
    setDel(own, secondary);
    setAdd(p.vlanIntf, secondary);
  } else if (l2) {
    // Mapped at layer 2 only, the secondary is removed from both sets, but it still counts as
    // placed, so a later holder change sends it home first.
    setDel(own, secondary);
    setDel(p.vlanIntf, secondary);
  } else {
    std::uint32_t const home = holder_[secondary] != kNone ? holder_[secondary] : own;
    setDel(p.vlanIntf, secondary);
    setAdd(home, secondary);
  }
  p.placed[slotOf_[secondary]] = l2;
}

template <bool kSingle>
void Floor<kSingle>::apply(NativeMove m) {
  Port& port = port_[m.routedIndex];
  if (port.native == m.vlan) return;
  // Stored even while the port is not routed, so that a later change to routed mode asks for the
  // latest native VLAN.
  port.native = m.vlan;
  if (port.routed) setDesired(m.routedIndex, m.vlan);
}

template <bool kSingle>
void Floor<kSingle>::apply(ModeChange m) {
  Port& port = port_[m.routedIndex];
  if (port.routed == m.routed) return;
  port.routed = m.routed;
  setDesired(m.routedIndex, m.routed ? port.native : 0);
}

template <bool kSingle>
void Floor<kSingle>::apply(ListToggle t) {
  auto const [primary, slot] = s_.listed[t.listedIndex];
  PrimaryState& p = primaries_[primary];
  if (p.listed[slot] == t.listed) return;
  p.listed[slot] = t.listed;
  mapSecondary(p, slot);
}

// The header declares both instantiations extern, so code including it links against these
// definitions.
template class Floor<true>;
template class Floor<false>;

}  // namespace Bench
