// tools/serve/TableFollower.cpp - notifiees that record what a write touched.
#include "tools/serve/TableFollower.h"

#include <map>
#include <utility>

namespace intfvlan {

namespace {

// Records which interfaces and VLANs a table's writes touch, so that a caller can collect them in
// one go. One notifiee sits on the table and keeps a further notifiee on each VLAN set, adding and
// dropping these as sets come and go. They all write into a single shared Touched, which Follower
// hands out and empties. The two flavours differ only in their callbacks and in how follow walks
// and looks up their sets.
template <class Set>
void addVlans(Set const& set, Touched& touched) {
  for (auto it = set.vlanIdIteratorConst(); it; ++it) {
    if (it->value) touched.vlans.insert(it.key().value());
  }
}

template <class Set>
class SetNotifiee final : public Set::NotifieeConst {
 public:
  explicit SetNotifiee(std::shared_ptr<Touched> touched) : touched_(std::move(touched)) {}
  // Records the VLAN without asking whether it is now in the set, so joining and leaving both
  // count.
  void onVlanId(Bridging::VlanId v) override {
    touched_->vlans.insert(v.value());
    // The notifier may be gone by now; the VLAN is then still recorded, without its interface.
    if (auto const set = this->notifier()) touched_->intfs.insert(set->vlanIntf());
  }

 private:
  std::shared_ptr<Touched> touched_;
};

// The table's notifiee, which keeps one notifiee on each of the table's sets.
template <class Table, class Set>
class TableNotifiee : public Table::NotifieeConst {
 public:
  explicit TableNotifiee(std::shared_ptr<Touched> touched) : touched_(std::move(touched)) {}

  // An interface already watched keeps its watcher, so a caller replacing a set must erase the old
  // entry first, as setChanged does.
  void watchSet(Norv::IntfId const& intf, Zel::Ptr<Set> const& set) {
    auto& watcher = sets_[intf];
    if (watcher) return;
    watcher = new SetNotifiee<Set>(touched_);
    watcher->notifierIs(set);
    watcher->isRegisteredNotifieeIs(true);
  }

  void unwatchAll() {
    // Empties the map before unregistering, so the loop works on a local copy that also keeps the
    // watchers alive until it ends.
    auto sets = std::exchange(sets_, {});
    for (auto& [intf, watcher] : sets) watcher->isRegisteredNotifieeIs(false);
    this->isRegisteredNotifieeIs(false);
  }

 protected:
  // The table created or removed the set of `intf`: what either held is
  // touched, and the new one is followed.
  void setChanged(Norv::IntfId const& intf, Zel::Ptr<Set> const& set) {
    touched_->intfs.insert(intf);
    auto const found = sets_.find(intf);
    // True when the set was removed or another object took its place. If the same set is reported
    // again, its watcher stays.
    if (found != sets_.end() && (!set || found->second->notifier() != set)) {
      // The old set's VLANs are read before its watcher is dropped, because they left with the set
      // and no later lookup in the table would find them. If set 10,20 is replaced by 20,30, then
      // 10, 20 and 30 are all touched.
      if (auto const old = found->second->notifier()) addVlans(*old, *touched_);
      found->second->isRegisteredNotifieeIs(false);
      sets_.erase(found);
    }
    if (set) {
      addVlans(*set, *touched_);
      watchSet(intf, set);
    }
  }

  std::shared_ptr<Touched> touched_;

 private:
  std::map<Norv::IntfId, Zel::Ptr<SetNotifiee<Set>>> sets_;
};

class SingleNotifiee final : public TableNotifiee<IntfVlanId::Table, IntfVlanId::SviVlanSet> {
 public:
  using TableNotifiee::TableNotifiee;
  void onInternalVlanId(Norv::IntfId intf) override {
    touched_->intfs.insert(intf);
    if (auto const table = notifier()) {
      // When the interface has no internal VLAN any more, just the interface is recorded here.
      if (auto const v = table->internalVlanId(intf)) touched_->vlans.insert(v.raw());
    }
  }
  void onInternalVlanIdSet(Norv::IntfId intf) override {
    if (auto const table = notifier()) setChanged(intf, table->internalVlanIdSet(intf));
  }
};

class SetFlavourNotifiee final : public TableNotifiee<IntfVlanIdSet::Table, IntfVlanIdSet::SviVlanSet> {
 public:
  using TableNotifiee::TableNotifiee;
  void onIntfIdVlanIdSet(Norv::IntfId intf) override {
    if (auto const table = notifier()) setChanged(intf, table->intfIdVlanIdSet(intf));
  }
};

template <class Table, class Notifiee>
class Follower final : public TableFollower {
 public:
  Follower(Zel::Ptr<Table> table, Zel::Ptr<Notifiee> notifiee, std::shared_ptr<Touched> touched)
      : table_(std::move(table)), notifiee_(std::move(notifiee)), touched_(std::move(touched)) {}
  ~Follower() override { notifiee_->unwatchAll(); }
  // Swaps out the contents and not the pointer, since the notifiees go on writing into this same
  // object.
  Touched take() override { return std::exchange(*touched_, {}); }

 private:
  Zel::Ptr<Table> table_;
  Zel::Ptr<Notifiee> notifiee_;
  // Shared with the notifiees, so one that outlives the follower still has a valid object to write
  // to.
  std::shared_ptr<Touched> touched_;
};

template <class Notifiee, class Table, class Sets, class Lookup>
std::unique_ptr<TableFollower> follow(Zel::Ptr<Table> const& table, Sets sets, Lookup lookup) {
  auto touched = std::make_shared<Touched>();
  Zel::Ptr<Notifiee> notifiee(new Notifiee(touched));
  notifiee->notifierIs(table);
  notifiee->isRegisteredNotifieeIs(true);
  // Sets that existed before registration need their watchers added by hand. Later ones arrive
  // through setChanged.
  for (auto it = sets(*table); it; ++it) notifiee->watchSet(it.key(), lookup(*table, it.key()));
  return std::make_unique<Follower<Table, Notifiee>>(table, notifiee, touched);
}

}  // namespace

std::unique_ptr<TableFollower> followTable(Zel::Ptr<IntfVlanId::Table> const& table) {
  return follow<SingleNotifiee>(
      table, [](IntfVlanId::Table const& t) { return t.internalVlanIdSetIteratorConst(); },
      [](IntfVlanId::Table const& t, Norv::IntfId const& i) { return t.internalVlanIdSet(i); });
}

std::unique_ptr<TableFollower> followTable(Zel::Ptr<IntfVlanIdSet::Table> const& table) {
  return follow<SetFlavourNotifiee>(
      table, [](IntfVlanIdSet::Table const& t) { return t.intfIdVlanIdSetIteratorConst(); },
      [](IntfVlanIdSet::Table const& t, Norv::IntfId const& i) { return t.intfIdVlanIdSet(i); });
}

}  // namespace intfvlan
