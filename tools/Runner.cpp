// tools/Runner.cpp - the host: inputs, roots, changes, prints and audits.
#include "tools/Runner.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/Conflicts.h"
#include "tools/Delta.h"
#include "tools/DerivedPvlanState.h"
#include "tools/IntfOrder.h"
#include "tools/JsonDocument.h"
#include "tools/NearestNames.h"

namespace intfvlan {

namespace {

using Bridging::VlanId;

// Replays a scenario against one or both flavours of the VLAN tables. run() writes the initial
// inputs, derives the private-VLAN state, creates the roots over empty or restored tables, then
// applies the changes in order, printing, observing and auditing on the way. The input objects and
// the activity are shared by both flavours, so each change is written once and reaches both roots.
// Anything that must arrive as one step goes through deferred(). Printed and observed states come
// from snapshot(), which reads the roots and tables afresh.
class Host {
 public:
  Host(Scenario const& scenario, RunOptions const& options, PrintState const& print, std::ostream& diagnostics)
      : scenario_(scenario), options_(options), print_(print), diagnostics_(diagnostics) {}

  RunResult run() {
    for (Change const& c : scenario_.initial) {
      // Several initial items may name the same entry; only the first creates it, and later ones
      // add their writes.
      if (!exists(c.entry)) create(c.entry);
      for (FieldWrite const& w : c.writes) write(c.entry, w);
    }
    derive();
    // Inputs first, so that the roots take them in through their initial sweep.
    if (options_.flavours != Flavours::set) {
      singleTable_ = IntfVlanId::tableFactory("intfVlanId");
      // Saved rows go in before the root exists, so that it starts from the restored table as it
      // would after a restart.
      if (options_.restore && options_.restore->single) fill(*singleTable_, *options_.restore->single);
      singleRoot_ = IntfVlanId::configSmFactory(activity_, config_, pvlan_, singleTable_);
    }
    if (options_.flavours != Flavours::single) {
      setTable_ = IntfVlanIdSet::tableFactory("intfVlanIdSet");
      if (options_.restore && options_.restore->set) fill(*setTable_, *options_.restore->set);
      setRoot_ = IntfVlanIdSet::configSmFactory(activity_, config_, pvlan_, setTable_);
    }
    observed(0);
    if (options_.verifyEachStep) audit(0);
    // Changes are counted up front, since a snapshot taken midway reports the total as well. A
    // batch counts as one: set, show, batch gives 3 steps but 2 changes.
    std::size_t const steps = scenario_.changes.size();
    for (Change const& c : scenario_.changes) {
      if (c.op != Change::Op::show && c.op != Change::Op::verify) ++configChanges_;
    }
    // A show after the last change has printed the final state already.
    bool shownSinceChange = false;
    for (std::size_t i = 0; i < steps; ++i) {
      Change const& c = scenario_.changes[i];
      if (c.op == Change::Op::show) {
        // A show at index i prints the state left by the i entries before it, hence step i; a
        // change at the same index is observed as step i + 1.
        show(i, false);
        shownSinceChange = true;
      } else if (c.op == Change::Op::verify) {
        audit(i + 1);
        continue;  // --verify would audit the same state again
      } else {
        // Cleared by the next change and not by a show, so a show right after a delete that found
        // nothing still carries its message.
        missedDeletes_.clear();
        apply(c);
        ++changesApplied_;
        for (std::string const& missed : missedDeletes_) {
          diagnostics_ << "intfvlan: warning: change " << changesApplied_ << ": " << missed << '\n';
        }
        observed(i + 1);
        shownSinceChange = false;
      }
      if (options_.verifyEachStep) audit(i + 1);
    }
    if (!shownSinceChange) show(steps, false);
    if (options_.teardown) {
      // The roots are told to shut down but still held, because the snapshot that follows reads
      // through them as well as their tables.
      if (singleRoot_) singleRoot_->doPrepareToDie();
      if (setRoot_) setRoot_->doPrepareToDie();
      show(steps, true);
    }
    singleRoot_ = nullptr;
    setRoot_ = nullptr;
    return result_;
  }

 private:
  void apply(Change const& c) {
    switch (c.op) {
      case Change::Op::set: set(c); break;
      case Change::Op::remove: remove(c); break;
      case Change::Op::batch:
        deferred([&] {
          for (Change const& inner : c.changes) apply(inner);
        });
        break;
      case Change::Op::show:
      case Change::Op::verify: break;  // the loader keeps them out of batches
    }
  }

  // Writes to an entry that exists are not deferred here, though an enclosing batch may defer
  // them. A new entry is created and filled under one deferral, so that the roots do not react to
  // it while its fields are still unset.
  void set(Change const& c) {
    auto const writeAll = [&] {
      for (FieldWrite const& w : c.writes) write(c.entry, w);
      derive(c.entry);
    };
    if (exists(c.entry)) {
      writeAll();
    } else {
      deferred([&] {
        create(c.entry);
        writeAll();
      });
    }
  }

  void remove(Change const& c) {
    EntryRef const& e = c.entry;
    // Not an error (the entry may have gone in an earlier change), but a
    // typo in the path would pass unseen.
    if (!exists(e) || (c.secondary && !secondaryExists(e, *c.secondary))) {
      std::string missed = describeChange(c) + ": no such entry";
      // Near names are offered for ports alone; a mistyped VLAN number gets just the plain
      // message.
      if (e.kind == EntryKind::switchIntfConfig && !exists(e)) missed += suggestion(nearestNames(e.intf, portNames()));
      missedDeletes_.push_back(printableLine(missed));
      return;
    }
    // A change that names a secondary takes out that one VLAN and leaves the entry itself in
    // place.
    if (c.secondary) {
      VlanId const secondary(*c.secondary);
      if (e.kind == EntryKind::sviMapping) {
        if (auto m = config_->sviMapping(VlanId(e.vlan))) m->secondaryVlanDel(secondary);
      } else if (auto p = pvlan_->primaryVlan(VlanId(e.vlan))) {
        p->secondaryVlanDel(secondary);
      }
    } else {
      switch (e.kind) {
        case EntryKind::vlanConfig: config_->vlanConfigDel(VlanId(e.vlan)); break;
        case EntryKind::switchIntfConfig: config_->switchIntfConfigDel(Norv::IntfId(e.intf)); break;
        case EntryKind::sviMapping: config_->sviMappingDel(VlanId(e.vlan)); break;
        case EntryKind::primaryVlan: pvlan_->primaryVlanDel(VlanId(e.vlan)); break;
      }
    }
    // Runs after the deletion, so that the derived state is computed without the deleted VLAN. For
    // other kinds of entry it does nothing.
    derive(e);
  }

  // A walk: an entry may hold false or 0, which a lookup reads as absent.
  bool secondaryExists(EntryRef const& e, std::uint16_t secondary) const {
    auto const listed = [secondary](auto it) {
      for (; it; ++it) {
        if (it.key().value() == secondary) return true;
      }
      return false;
    };
    if (e.kind == EntryKind::sviMapping) {
      auto const m = config_->sviMapping(VlanId(e.vlan));
      return m && listed(m->secondaryVlanIteratorConst());
    }
    auto const p = pvlan_->primaryVlan(VlanId(e.vlan));
    return p && listed(p->secondaryVlanIteratorConst());
  }

  std::vector<std::string> portNames() const {
    std::vector<std::string> names;
    for (auto it = config_->switchIntfConfigIteratorConst(); it; ++it) names.push_back(it.key().name().str());
    // nearestNames keeps the first three of equally close names, so this order decides which ports
    // are suggested.
    std::sort(names.begin(), names.end(), intfBefore);
    return names;
  }

  bool exists(EntryRef const& e) const {
    switch (e.kind) {
      case EntryKind::vlanConfig: return static_cast<bool>(config_->vlanConfig(VlanId(e.vlan)));
      case EntryKind::switchIntfConfig: return static_cast<bool>(config_->switchIntfConfig(Norv::IntfId(e.intf)));
      case EntryKind::sviMapping: return static_cast<bool>(config_->sviMapping(VlanId(e.vlan)));
      case EntryKind::primaryVlan: return static_cast<bool>(pvlan_->primaryVlan(VlanId(e.vlan)));
    }
    return false;
  }

  void create(EntryRef const& e) {
    switch (e.kind) {
      case EntryKind::vlanConfig: config_->vlanConfigIs(VlanId(e.vlan)); break;
      case EntryKind::switchIntfConfig: config_->switchIntfConfigIs(Norv::IntfId(e.intf)); break;
      case EntryKind::sviMapping: config_->sviMappingIs(VlanId(e.vlan)); break;
      case EntryKind::primaryVlan: pvlan_->primaryVlanIs(VlanId(e.vlan)); break;
    }
  }

  // The entry exists: set() creates it first.
  void write(EntryRef const& e, FieldWrite const& w) {
    switch (w.field) {
      case Field::vlanType:
        config_->vlanConfig(VlanId(e.vlan))->vlanTypeIs(Bridging::VlanType(w.value));
        break;
      case Field::primaryVlan:
        config_->vlanConfig(VlanId(e.vlan))->primaryVlanIs(Bridging::VlanIdOrNone(w.value));
        break;
      case Field::switchportMode:
        config_->switchIntfConfig(Norv::IntfId(e.intf))->switchportModeIs(Bridging::SwitchportMode(w.value));
        break;
      case Field::nativeVlan:
        config_->switchIntfConfig(Norv::IntfId(e.intf))->nativeVlanIs(VlanId(w.value));
        break;
      case Field::defaultSviMapping:
        config_->sviMapping(VlanId(e.vlan))->defaultSviMappingIs(w.value != 0);
        break;
      case Field::sviSecondaryVlan:
        // For both secondary fields, key is the secondary VLAN and value what is stored under it.
        // Here the value becomes a flag, and writing 0 stores false instead of deleting the entry;
        // secondaryExists relies on that difference.
        config_->sviMapping(VlanId(e.vlan))->secondaryVlanIs(VlanId(w.key), w.value != 0);
        break;
      case Field::pvlanSecondaryVlan:
        pvlan_->primaryVlan(VlanId(e.vlan))->secondaryVlanIs(VlanId(w.key), w.value);
        break;
    }
  }

  // The whole state, from the initial configuration.
  void derive() {
    // With explicitPvlanLibState the scenario writes the private-VLAN entries itself, and deriving
    // would publish over them.
    if (!scenario_.explicitPvlanLibState) publishDerivedPvlanState(*config_, *pvlan_);
  }

  // Once per change, after all the fields it writes. The state derives
  // from the VLAN configuration alone, and a change names one VLAN of it.
  void derive(EntryRef const& e) {
    if (scenario_.explicitPvlanLibState || e.kind != EntryKind::vlanConfig) return;
    publishDerivedPvlanState(*config_, *pvlan_, VlanId(e.vlan));
  }

  // Runs `fn` while the activity defers, then delivers; nested calls
  // deliver only when the outermost ends.
  template <class Fn>
  void deferred(Fn&& fn) {
    // Read before deferral is switched on: only the call that finds it off may switch it off
    // again. In a batch that sets a new entry, the batch is outermost, the inner set() sees
    // deferral on and leaves it, and everything is delivered once, after the batch's last change.
    bool const outermost = !activity_->defer();
    activity_->deferIs(true);
    fn();
    if (outermost) {
      activity_->deferIs(false);
      activity_->doRunPending();
    }
  }

  // Computed from the current inputs at each call and not cached, so no change has to invalidate
  // anything.
  std::vector<Conflict> conflicts() const {
    return findConflicts(*config_, *pvlan_, scenario_.explicitPvlanLibState);
  }

  void observed(std::size_t step) const {
    if (options_.observeGrants) {
      std::optional<Grants> single, set;
      if (singleRoot_) single = readGrants(*singleRoot_, *singleTable_);
      if (setRoot_) set = readGrants(*setRoot_, *setTable_);
      // A flavour that is not run is passed as null. The grants are locals, so the pointers hold
      // only during the call.
      options_.observeGrants(changesApplied_, single ? &*single : nullptr, set ? &*set : nullptr);
    }
    // observeOnlyAt is compared with the number of changes applied, not with the step: 0 picks the
    // initial state, and shows or audits in the scenario do not shift the count.
    if (options_.observe && (!options_.observeOnlyAt || *options_.observeOnlyAt == changesApplied_)) {
      PrintedState now = snapshot(step, false);
      // After a restore the observer gets two states for step 0: the tables as saved, then the
      // tables as the new roots left them.
      if (step == 0 && options_.restore) options_.observe(restoredState(now));
      options_.observe(now);
    }
  }

  // Step counts each scenario entry, change only those that alter the configuration. For set,
  // show, set the final state is step 3 of 3 and change 2 of 2.
  PrintedState snapshot(std::size_t step, bool teardown) const {
    PrintedState state;
    state.step = step;
    state.steps = scenario_.changes.size();
    state.change = changesApplied_;
    state.changes = configChanges_;
    state.teardown = teardown;
    if (singleRoot_) state.single = readFlavour(*singleRoot_, *singleTable_);
    if (setRoot_) state.set = readFlavour(*setRoot_, *setTable_);
    state.conflicts = conflicts();
    state.inputs = readInputs(*config_);
    state.missedDeletes = missedDeletes_;
    return state;
  }

  // The saved tables beside `after`'s notes, inputs and conflicts: the
  // restart's delta shows only what moved in the tables.
  PrintedState restoredState(PrintedState const& after) const {
    PrintedState before = after;
    before.restored = true;
    auto saved = [](std::optional<FlavourState>& f, std::optional<SavedTable> const& table) {
      // A flavour that is not run stays absent. One that runs without a saved table is shown with
      // empty tables, so that all its rows count as new.
      if (!f) return;
      f->routedPortName.clear();
      f->vlanSets.clear();
      if (f->internalVlanId) f->internalVlanId->clear();
      if (!table) return;
      for (auto const& [v, port] : table->routedPortName) f->routedPortName[v] = port;
      // Internal VLANs are copied only when the flavour has such a table and the save held one;
      // otherwise it stays as cleared above.
      if (f->internalVlanId && table->internalVlanId) {
        for (auto const& [port, v] : *table->internalVlanId) (*f->internalVlanId)[port] = v;
      }
      for (auto const& [intf, vlans] : table->vlanSets) {
        auto& out = f->vlanSets[intf];
        out = vlans;
        // The saved order is not relied on: each set is put in ascending order, so that order
        // alone does not pass for a change.
        std::sort(out.begin(), out.end());
      }
    };
    saved(before.single, options_.restore->single);
    saved(before.set, options_.restore->set);
    return before;
  }

  void show(std::size_t step, bool teardown) { print_(snapshot(step, teardown)); }

  // The library's audits fail on conflicting inputs, ending the process, so
  // none runs while a conflict stands.
  void audit(std::size_t step) {
    auto const standing = conflicts();
    if (!standing.empty()) {
      // A skipped audit is counted and reported but does not stop the run; later steps are audited
      // again once the conflict is gone.
      ++result_.auditsSkipped;
      diagnostics_ << "intfvlan: step " << step << ": audit skipped while the inputs conflict: ";
      for (std::size_t i = 0; i < standing.size(); ++i) diagnostics_ << (i ? "; " : "") << standing[i].text;
      diagnostics_ << '\n';
      return;
    }
    // Counts audited states, not flavours: one audit covers both roots when both run.
    ++result_.auditsRun;
    if (singleRoot_) singleRoot_->doVerify();
    if (setRoot_) setRoot_->doVerify();
  }

  // Held by reference, not copied: the caller's objects must outlive the host, which runScenario
  // ensures by keeping it for a single expression.
  Scenario const& scenario_;
  RunOptions const& options_;
  PrintState const& print_;
  std::ostream& diagnostics_;
  RunResult result_;
  std::size_t configChanges_ = 0;   // set, delete and batch entries of the scenario
  std::size_t changesApplied_ = 0;  // of those, applied so far
  std::vector<std::string> missedDeletes_;  // of the change being applied

  Zel::Ptr<Zel::ActivityConfig> activity_ = Zel::activityConfigFactory("intfvlan");
  Zel::Ptr<Bridging::Config> config_ = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan_ = PrivateVlanLib::libStateFactory("pvlanLibState");
  // Roots are released before the tables they write (members go in reverse).
  Zel::Ptr<IntfVlanId::Table> singleTable_;
  Zel::Ptr<IntfVlanIdSet::Table> setTable_;
  Zel::Ptr<IntfVlanId::ConfigSm> singleRoot_;
  Zel::Ptr<IntfVlanIdSet::ConfigSm> setRoot_;
};

}  // namespace

RunResult runScenario(Scenario const& scenario, RunOptions const& options, PrintState const& print,
                      std::ostream& diagnostics) {
  return Host(scenario, options, print, diagnostics).run();
}

}  // namespace intfvlan
