// python/Watch.cpp - table watchers that call Python.
#include "python/Watch.h"

#include "python/Errors.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace intfvlanpy {

namespace {

// Thrown through the library's delivery after a callback raised; the
// library catches it and calls the notifiee's onNotificationException.
struct CallbackRaised {};

// What the table's notifiee and the sets' notifiees of one watch share.
struct WatchState {
  // Borrowed, not copied: the string must outlive the watch. Both watchTable overloads pass a
  // literal.
  char const* flavour;
  py::object callback;
  // None or a callable; watch() checks this before any notifiee exists.
  py::object onError;
  // The Python error of the callback that raised, kept until the library
  // reports it (right after the callback, through onNotificationException).
  std::optional<py::error_already_set> raised;

  // Needs the GIL held, since it builds Python objects and takes no lock itself.
  void deliver(char const* attribute, Norv::IntfId const& intf, py::object vlan, bool present) {
    py::dict record;
    record["flavour"] = flavour;
    record["attribute"] = attribute;
    record["intf"] = intf.name().str();
    record["vlan"] = std::move(vlan);
    record["present"] = present;
    // Held here: the callback may close the watch that holds it.
    py::object const call = callback;
    // Covers the call alone. A Python error while the record is built above leaves `raised` empty,
    // and report() then makes up a generic error.
    try {
      call(record);
    } catch (py::error_already_set& e) {
      // CallbackRaised carries no data, so the Python error waits here for report() to pick it up.
      raised.emplace(std::move(e));
      throw CallbackRaised{};
    }
  }

  // Ends every path by handing the error to on_error or to the unraisable hook, and leaves
  // `raised` empty for the next delivery.
  void report(Zel::AttributeId id) {
    if (!raised) {
      // The binding failed, not the callback; still nothing may escape.
      PyErr_SetString(PyExc_RuntimeError, "intfvlanid: a change callback failed");
      // The default constructor of error_already_set takes over Python's current error, so
      // PyErr_SetString has to come first.
      raised.emplace();
    }
    // Emptied before the handler runs: the handler may itself change the table, and a callback
    // failing inside that change stores its own error here.
    py::error_already_set error = std::move(*raised);
    raised.reset();
    py::object const handler = onError;
    if (!handler.is_none()) {
      try {
        handler(id, error.value());
        return;
      } catch (py::error_already_set& inner) {
        // An error raised by on_error goes to the unraisable hook instead of propagating into the
        // library's delivery.
        inner.discard_as_unraisable("intfvlanid on_error handler");
        return;
      }
    }
    error.discard_as_unraisable(
        ("intfvlanid change callback (attribute " + std::to_string(id) + ")").c_str());
  }
};

py::object vlanOrNone(Bridging::VlanIdOrNone v) {
  return v ? py::object(py::int_(v.raw())) : py::object(py::none());
}

template <class Set>
class SetWatcher final : public Set::NotifieeConst {
 public:
  explicit SetWatcher(std::shared_ptr<WatchState> state) : state_(std::move(state)) {}

  void onVlanId(Bridging::VlanId v) override {
    auto const set = this->notifier();
    if (!set) return;
    // The notification names only the VLAN, so presence is read back from the set: if VLAN 10 is
    // no longer a member, the record has vlan 10 and present False.
    state_->deliver("vlanId", set->vlanIntf(), py::int_(v.value()), set->vlanId(v));
  }
  void onNotificationException(Zel::AttributeId id) override { state_->report(id); }

 private:
  std::shared_ptr<WatchState> state_;
};

// The table's notifiee, which also keeps one notifiee on each of the table's
// sets. Table: IntfVlanId::Table or IntfVlanIdSet::Table.
template <class Table, class Set>
class TableWatcher : public Table::NotifieeConst {
 public:
  explicit TableWatcher(std::shared_ptr<WatchState> state) : state_(std::move(state)) {}

  // The sets the table holds now; `lookup(table, intf)` finds one.
  template <class Lookup>
  void watchSets(Table const& table, Lookup lookup) {
    // Delivers no records itself; it only attaches notifiees to sets that already exist.
    for (auto sets = lookup.iterator(table); sets; ++sets)
      watchSet(sets.key(), lookup(table, sets.key()));
  }

  void unwatchAll() {
    // Emptying the member first lets the loop walk a local map that no re-entrant call can change.
    auto sets = std::exchange(sets_, {});
    for (auto& [name, watcher] : sets) watcher->isRegisteredNotifieeIs(false);
    this->isRegisteredNotifieeIs(false);
  }

  void onNotificationException(Zel::AttributeId id) override { state_->report(id); }

 protected:
  // The table created or removed the set of `intf`: follow it, then tell.
  void setChanged(char const* attribute, Norv::IntfId const& intf, Zel::Ptr<Set> const& set) {
    auto const found = sets_.find(intf.name().str());
    // A removed or replaced set loses its notifiee here. Without the erase, watchSet would find
    // the old entry, return early and leave the new set unwatched. A set that is still the same
    // object keeps its notifiee.
    if (found != sets_.end() && (!set || found->second->notifier() != set)) {
      found->second->isRegisteredNotifieeIs(false);
      sets_.erase(found);
    }
    // Must precede the delivery. The callback may raise, which would skip this step, or close the
    // watch, after which this would register a notifiee that unwatchAll never saw.
    if (set) watchSet(intf, set);
    state_->deliver(attribute, intf, py::none(), static_cast<bool>(set));
  }

  std::shared_ptr<WatchState> state_;

 private:
  void watchSet(Norv::IntfId const& intf, Zel::Ptr<Set> const& set) {
    // operator[] adds a null entry for a new interface, so a non-null one means its set is already
    // followed.
    auto& watcher = sets_[intf.name().str()];
    if (watcher) return;
    watcher = new SetWatcher<Set>(state_);
    watcher->notifierIs(set);
    watcher->isRegisteredNotifieeIs(true);
  }

  // Keyed by interface name; each entry keeps its notifiee alive while the set is followed.
  std::map<std::string, Zel::Ptr<SetWatcher<Set>>> sets_;
};

class SingleTableWatcher final : public TableWatcher<IntfVlanId::Table, IntfVlanId::SviVlanSet> {
 public:
  using TableWatcher::TableWatcher;
  void onInternalVlanId(Norv::IntfId intf) override {
    auto const table = notifier();
    if (!table) return;
    // Read back from the table: a mapping to VLAN 100 gives vlan 100 and present True, no mapping
    // gives None and False.
    Bridging::VlanIdOrNone const v = table->internalVlanId(intf);
    state_->deliver("internalVlanId", intf, vlanOrNone(v), static_cast<bool>(v));
  }
  void onInternalVlanIdSet(Norv::IntfId intf) override {
    auto const table = notifier();
    if (table) setChanged("internalVlanIdSet", intf, table->internalVlanIdSet(intf));
  }
};

class SetTableWatcher final : public TableWatcher<IntfVlanIdSet::Table, IntfVlanIdSet::SviVlanSet> {
 public:
  using TableWatcher::TableWatcher;
  void onIntfIdVlanIdSet(Norv::IntfId intf) override {
    auto const table = notifier();
    if (table) setChanged("intfIdVlanIdSet", intf, table->intfIdVlanIdSet(intf));
  }
};

template <class Table, class Watcher>
class TableWatch final : public Watch {
 public:
  TableWatch(char const* flavour, Zel::Ptr<Table> table, Zel::Ptr<Watcher> watcher)
      : flavour_(flavour), table_(std::move(table)), watcher_(std::move(watcher)) {}
  // Dropping the last reference unregisters the notifiees even if close() was never called.
  ~TableWatch() override { close(); }

  void close() override {
    if (!watcher_) return;
    // Released after unregistering: a delivery in progress holds it anyway.
    Zel::Ptr<Watcher> const watcher = std::exchange(watcher_, nullptr);
    watcher->unwatchAll();
  }
  bool active() const override { return static_cast<bool>(watcher_); }
  std::string repr() const override {
    return std::string("<intfvlanid.Watch of the ") + flavour_ + " table \"" + table_->name().str() + "\"" +
           (watcher_ ? ">" : ", closed>");
  }

 private:
  char const* flavour_;
  // Kept after close, because repr() still prints the table's name.
  Zel::Ptr<Table> table_;
  Zel::Ptr<Watcher> watcher_;
};

template <class Watcher, class Table, class Lookup>
std::shared_ptr<Watch> watch(char const* flavour, Zel::Ptr<Table> const& table, Lookup lookup,
                             py::object callback, py::object onError) {
  if (!onError.is_none() && !PyCallable_Check(onError.ptr()))
    throw ModuleError{ErrorKind::badType, "on_error must be callable"};
  auto state = std::make_shared<WatchState>(
      WatchState{flavour, std::move(callback), std::move(onError), {}});
  Zel::Ptr<Watcher> watcher(new Watcher(state));
  watcher->notifierIs(table);
  watcher->isRegisteredNotifieeIs(true);
  // Runs after the table's notifiee is registered; an interface already followed by then is
  // skipped, so no set gets two notifiees.
  watcher->watchSets(*table, lookup);
  return std::make_shared<TableWatch<Table, Watcher>>(flavour, table, watcher);
}

}  // namespace

std::shared_ptr<Watch> watchTable(Zel::Ptr<IntfVlanId::Table> const& table, py::object callback,
                                  py::object onError) {
  // Gives the shared template one way to list and find sets, as the two tables name these methods
  // differently.
  struct Lookup {
    static auto iterator(IntfVlanId::Table const& t) { return t.internalVlanIdSetIteratorConst(); }
    auto operator()(IntfVlanId::Table const& t, Norv::IntfId const& i) const {
      return t.internalVlanIdSet(i);
    }
  };
  return watch<SingleTableWatcher>("single", table, Lookup{}, std::move(callback),
                                   std::move(onError));
}

std::shared_ptr<Watch> watchTable(Zel::Ptr<IntfVlanIdSet::Table> const& table,
                                  py::object callback, py::object onError) {
  struct Lookup {
    static auto iterator(IntfVlanIdSet::Table const& t) { return t.intfIdVlanIdSetIteratorConst(); }
    auto operator()(IntfVlanIdSet::Table const& t, Norv::IntfId const& i) const {
      return t.intfIdVlanIdSet(i);
    }
  };
  return watch<SetTableWatcher>("set", table, Lookup{}, std::move(callback), std::move(onError));
}

}  // namespace intfvlanpy
