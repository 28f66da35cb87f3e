// bench/Floor.h - the floor: the library's table and decisions for the
// benchmark's switch, written by hand as tightly as a careful engineer would.
//
// The yardstick of the benchmarks. It keeps what either flavour's table
// holds and does what the library does for the three kinds of change
// (a routed port's native VLAN, its mode, a secondary in an explicit SVI
// mapping list): grant first come first served, wait, hand a released VLAN
// over to the first waiting port, keep a primary's secondaries in its
// holder's set while that port keeps the primary and move them home when it
// lets go (single flavour), map a released listed secondary again. It writes
// the same table entries, creates the same VLAN sets at the same moments and
// calls its observer once per table change, where the library notifies.
//
// What makes it tight: interfaces are dense indexes (the changes arrive
// interned, as a hand-written daemon would keep them), everything keyed by
// VLAN is a fixed array over the 4094-VLAN space, the wait lists are
// intrusive first-come-first-served lists through the ports, a VLAN set is a
// small flat set inline in its interface's slot. No allocation after start-up
// unless a set outgrows its inline room, which the benchmark's switch never
// makes it do.
//
// It knows only the benchmark's switch: every secondary has one primary, and
// every primary's VLAN configuration is normal.
//
//   CountingObserver seen;
//   Bench::Floor<true> floor(scenario(1000, Layout::realistic), order, seen);
//   floor.apply(Bench::nativeMove(s, 0));   // observer hears every table change
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/Scenario.h"

namespace Bench {

// What a table notifies: a VLAN set made, a VLAN entering or leaving a set,
// a routed port's internal VLAN (single flavour only).
enum class TableChange : std::uint8_t { setMade, vlanInSet, internalVlan };

class FloorObserver {
 public:
  virtual ~FloorObserver() = default;
  // `intf`: the interface's dense index (Floor::portIndex / vlanIntfIndex).
  virtual void onTableChange(TableChange change, std::uint32_t intf, std::uint16_t vlan) = 0;
};

// A small set of VLANs, inline up to kInline; beyond that the rest spills to
// the heap. Order is insertion order with swap-removal: nobody iterates it
// on the hot path.
class SmallVlanSet {
 public:
  static constexpr std::size_t kInline = 7;
  bool contains(std::uint16_t v) const noexcept;
  bool insert(std::uint16_t v);  // true when added
  bool erase(std::uint16_t v) noexcept;  // true when removed
  std::size_t size() const noexcept { return size_ + (spill_ ? spill_->size() : 0); }
  std::vector<std::uint16_t> sorted() const;

 private:
  std::array<std::uint16_t, kInline> inline_{};
  std::uint8_t size_ = 0;
  std::unique_ptr<std::vector<std::uint16_t>> spill_;
};

// kSingle: the single flavour's semantics (a VLAN's own interface is its
// holder when a port holds it, the primary's interface follows its holder,
// the table keeps internal VLANs); else the set flavour's.
template <bool kSingle>
class Floor {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Runs the library's initial sweep: the routed ports in `sweep` order
  // (routed indexes), then every primary.
  Floor(Scenario const& s, std::vector<std::uint32_t> const& sweep, FloorObserver& observer);

  void apply(NativeMove m);
  void apply(ModeChange m);
  void apply(ListToggle t);

  // Reading the table back, for the check against the library.
  std::uint32_t portIndex(std::uint32_t routedIndex) const noexcept { return routedIndex; }
  std::uint32_t vlanIntfIndex(std::uint16_t vlan) const noexcept { return ports_ + vlan; }
  std::uint32_t interfaces() const noexcept { return ports_ + kVlans; }
  // The routed index, or the VLAN interface's VLAN (then *isVlan is set).
  std::uint32_t decode(std::uint32_t intf, bool* isVlan) const noexcept {
    *isVlan = intf >= ports_;
    return *isVlan ? intf - ports_ : intf;
  }
  std::uint32_t holder(std::uint16_t vlan) const noexcept { return holder_[vlan]; }
  std::uint16_t internalVlan(std::uint32_t routedIndex) const noexcept { return port_[routedIndex].granted; }
  bool hasSet(std::uint32_t intf) const noexcept { return setMade_[intf] != 0; }
  SmallVlanSet const& set(std::uint32_t intf) const noexcept { return sets_[intf]; }
  std::size_t grants() const noexcept { return grants_; }

 private:
  static constexpr std::size_t kVlans = 4095;  // index 0 unused
  static constexpr std::uint16_t kNoPrimary = UINT16_MAX;

  struct Port {
    std::uint16_t native = 1;
    std::uint16_t wish = 0;     // 0: none
    std::uint16_t granted = 0;  // 0: none
    bool routed = false;
    // The wait list of the VLAN it wishes, in order of arrival.
    std::uint32_t prev = kNone;
    std::uint32_t next = kNone;
  };
  struct WaitList {
    std::uint32_t head = kNone;
    std::uint32_t tail = kNone;
  };
  struct PrimaryState {
    std::uint16_t vlan;
    bool explicitList;
    std::array<std::uint16_t, kSecondariesPerPrimary> secondaries;
    std::array<bool, kSecondariesPerPrimary> listed;
    std::array<bool, kSecondariesPerPrimary> placed;  // kept away from home (mapped at layer 2)
    std::uint32_t vlanIntf;  // the interface whose set routes the primary
  };

  SmallVlanSet& setOf(std::uint32_t intf);
  void setAdd(std::uint32_t intf, std::uint16_t v);
  void setDel(std::uint32_t intf, std::uint16_t v);
  std::uint32_t ownIntf(std::uint16_t v) const noexcept;

  void setDesired(std::uint32_t port, std::uint16_t wanted);
  void setGranted(std::uint32_t port, std::uint16_t vlan);
  void primaryHolderChanged(std::uint16_t v);
  void mapSecondary(PrimaryState& p, std::size_t slot);
  void mapVlan(PrimaryState& p, std::uint16_t secondary, bool l2, bool l3);

  Scenario const& s_;
  std::uint32_t ports_;
  FloorObserver& observer_;
  std::vector<Port> port_;
  std::vector<SmallVlanSet> sets_;          // by interface index
  std::vector<std::uint8_t> setMade_;       // by interface index
  std::array<std::uint32_t, kVlans> holder_;
  std::array<WaitList, kVlans> waiting_;
  std::array<std::uint16_t, kVlans> primaryOf_;  // index into primaries_, of a primary VLAN
  std::array<std::uint16_t, kVlans> listerOf_;   // index into primaries_, of a secondary
  std::array<std::uint8_t, kVlans> slotOf_;      // a secondary's place in its primary
  std::vector<PrimaryState> primaries_;
  std::size_t grants_ = 0;
};

extern template class Floor<true>;
extern template class Floor<false>;

}  // namespace Bench
