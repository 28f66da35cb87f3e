// tools/serve/ServedRoot.h - the service's host of the library: the inputs,
// one table and one root of the chosen flavour.
//
// Inputs are published before the root exists, so the root takes them in
// through its initial sweep, as `run` does; later bursts are applied inside
// one deferred delivery. The table is read back as the command reads it
// (Snapshot.h), so that the service publishes what `run` prints.
//
//   intfvlan::ServedRoot served(intfvlan::Flavours::single, false);
//   served.apply(entries);                  // the configuration read at start
//   served.start(savedTables);              // root over the saved grants and sets
//   served.apply(burst);
//   auto state = served.state();
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/InputWriter.h"
#include "tools/Runner.h"
#include "tools/SavedState.h"
#include "tools/Snapshot.h"
#include "tools/serve/TableFollower.h"

namespace intfvlan {

// The tables a state database held when the service started.
using SavedTables = SavedTable;

// One configuration entry as a burst found it: its fields, or nullopt for
// an entry that is gone.
struct EntryUpdate {
  EntryRef entry;
  std::optional<std::vector<FieldWrite>> writes;
};

class ServedRoot {
 public:
  ServedRoot(Flavours flavour, bool explicitPvlan);
  ServedRoot(ServedRoot const&) = delete;
  ServedRoot& operator=(ServedRoot const&) = delete;
  // Releases the root without doPrepareToDie(): the table stays as it is.
  ~ServedRoot();

  // Each entry replaced whole (created when absent) or removed, inside one
  // deferred delivery once the root runs; the derived private-VLAN state
  // follows each VLAN configuration written.
  void apply(std::vector<EntryUpdate> const& updates);
  // Creates the root over a table that holds `saved` (checked with
  // savedTableProblem); the root adopts it, so grants stay where they are.
  void start(SavedTables const& saved);
  bool started() const { return singleRoot_ || setRoot_; }
  Flavours flavour() const noexcept { return flavour_; }

  FlavourState state() const;
  // What the table's writes touched since the last call (nothing before
  // the root starts).
  Touched takeTouched();
  // One entry of the state at a time, as state() reads it: the holder of a
  // VLAN ("" for none), a port's internal VLAN (single flavour), an
  // interface's VLAN set (none without one), the VLAN a port wants, the
  // ports waiting for a VLAN in the root's order, and the secondaries.
  std::string holderOf(std::uint16_t vlan) const;
  std::optional<std::uint16_t> internalVlanOf(Norv::IntfId const& port) const;
  std::optional<std::vector<std::uint16_t>> vlanSetOf(Norv::IntfId const& intf) const;
  std::optional<std::uint16_t> wantOf(Norv::IntfId const& port) const;
  std::vector<Waiting> waitingFor(std::uint16_t vlan) const;
  std::vector<SecondaryRoute> secondaries() const;
  // The inputs of the routed ports named, as inputs() reads them.
  Inputs inputsOf(std::set<std::string> const& ports) const;
  std::vector<Conflict> conflicts() const;
  Inputs inputs() const;
  // The audit; skipped (false) while the inputs conflict.
  bool verify();

 private:
  void applyOne(EntryUpdate const& u);

  Flavours flavour_;
  bool explicitPvlan_;
  Zel::Ptr<Zel::ActivityConfig> activity_ = Zel::activityConfigFactory("intfvlan");
  Zel::Ptr<Bridging::Config> config_ = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan_ = PrivateVlanLib::libStateFactory("pvlanLibState");
  InputWriter inputs_{*config_, *pvlan_};
  // Roots are released before the tables they write (members go in reverse).
  Zel::Ptr<IntfVlanId::Table> singleTable_;
  Zel::Ptr<IntfVlanIdSet::Table> setTable_;
  // Made before the root, so that it hears the initial sweep's writes too.
  std::unique_ptr<TableFollower> follower_;
  Zel::Ptr<IntfVlanId::ConfigSm> singleRoot_;
  Zel::Ptr<IntfVlanIdSet::ConfigSm> setRoot_;
};

}  // namespace intfvlan
