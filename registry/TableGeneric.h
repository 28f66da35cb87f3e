// registry/TableGeneric.h - what the two tables' generic wrappers share: the
// relay of the table's changes to generic clients, and the VLAN sets as an
// instantiating collection.
//
// A table wrapper owns an adapter: a notifiee of the table (a
// TableT::Notifiee) that turns each keyed notification of a relayed
// attribute into onAttribute(id, key) of the wrapper, for the wrapper's own
// generic clients. When the wrapper is bound to a deferring activity the
// adapter counts instead, and handleNotification later reports one key
// (count 1) or the whole attribute (more).
//
//   auto w = Zel::typeOf<IntfVlanId::Table>()->genericIf(table.ptr(), true);
//   client->notifierIs(w);                  // a Zel::GenericIf::NotifieeConst
//   client->hasNotificationActiveIs(true);
//   table->internalVlanIdIs(intf, vlan);    // client hears onAttribute(259, intf)
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include "platform/Zel.h"
#include "registry/GenericSupport.h"

namespace IntfVlanIdRegistry {

template <class TableT, std::size_t N>
class TableGenericIfT : public Zel::GenericIfObject<TableT, Zel::GenericIfEntity> {
  using Base = Zel::GenericIfObject<TableT, Zel::GenericIfEntity>;

 public:
  // A relayed attribute: the key of its last change not yet delivered, and
  // how many changes are pending.
  struct Relayed {
    Zel::AttributeId id = 0;
    Norv::IntfId key = {};
    Zel::U32 count = 0;
  };

  // The flavour's GenericIf_Adapter_ derives from this and forwards each of
  // the table's keyed callbacks to relay(slot, key).
  class Adapter : public TableT::Notifiee {
   public:
    explicit Adapter(std::array<Zel::AttributeId, N> const& ids) {
      for (std::size_t i = 0; i < N; ++i) relayed_[i].id = ids[i];
    }

    // The wrapper that owns the adapter; null once the wrapper let it go.
    TableGenericIfT* zelReactorAdapter() const noexcept { return wrapper_; }
    void zelReactorAdapterIs(TableGenericIfT* wrapper) noexcept { wrapper_ = wrapper; }
    Zel::GenericIf* zelReactor() const noexcept { return wrapper_; }
    Zel::GenericIf* zelRawReactor() const noexcept { return wrapper_; }

    void onNotificationException(Zel::AttributeId id) override {
      if (wrapper_) wrapper_->onNotificationException(id);
    }
    // The table is going: the wrapper's clients hear it, then the adapter
    // leaves the table.
    void onZeroReferences() override {
      if (wrapper_) wrapper_->onZeroReferences();
      this->hasNotificationActiveIs(false);
    }
    void zelDoZombieReactors(bool zombie) override {
      if (zombie == this->zelMarkedForDeletion()) return;
      if (this->notifierBase()) this->hasNotificationActiveIs(!zombie);
      this->zelMarkedForDeletionIs(zombie);
    }

    std::array<Relayed, N>& relayed() noexcept { return relayed_; }

   protected:
    void relay(std::size_t slot, Norv::IntfId const& key) {
      if (!wrapper_) return;
      Zel::Ptr<TableGenericIfT> const hold(wrapper_->references() > 0 ? wrapper_ : nullptr);
      wrapper_->relayKeyed(relayed_[slot], key);
    }
    void relayWhole(std::size_t slot) {
      if (wrapper_) wrapper_->onAttribute(relayed_[slot].id);
    }

   private:
    TableGenericIfT* wrapper_ = nullptr;  // plain: the wrapper owns the adapter
    std::array<Relayed, N> relayed_;
  };

  // `adapter` is switched on at once; its ids are the relayed attributes in
  // id order.
  TableGenericIfT(Zel::Ptr<TableT> table, bool isConst, Zel::Ptr<Adapter> adapter)
      : Base(std::move(table), isConst), adapter_(std::move(adapter)) {
    adapter_->zelReactorAdapterIs(this);
    adapter_->notifierIs(Zel::Ptr<Zel::PtrInterface const>(this->obj()));
    adapter_->hasNotificationActiveIs(true);
    Zel::PtrInterface::NotifieeConst::notifierIs(Zel::Ptr<Zel::PtrInterface const>(this->obj()));
  }
  ~TableGenericIfT() override {
    adapter_->zelReactorAdapterIs(nullptr);
    adapter_->hasNotificationActiveIs(false);
  }

  // The target never changes: the adapter watches it.
  void objIs(TableT*) = delete;
  Adapter& adapter() const noexcept { return *adapter_; }

  // The wrapper hears its table through the adapter only; it never joins
  // the table's list, whose members are all TableT::NotifieeConst.
  void isRegisteredNotifieeIs(bool) override {}

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    Base::hasNotificationActiveIs(active);
    adapter_->hasNotificationActiveIs(active);
  }
  void zelDoZombieReactors(bool zombie) override {
    if (zombie == this->zelMarkedForDeletion()) return;
    adapter_->zelDoZombieReactors(zombie);
    this->zelMarkedForDeletionIs(zombie);
  }

  // Deferred changes, on the activity's thread.
  void handleNotification(Zel::ActivityConfig* activity) override {
    Zel::AttributeId const pending = this->zelPendingAttributeTake();
    if (pending == Zel::kAttributeSeveral || pending == Zel::kAttributeEverything) {
      Base::handleNotification(activity);
      this->redispatch(activity);
      bool first = true;
      for (Relayed& r : adapter_->relayed()) {
        if (!first) this->redispatch(activity);
        first = false;
        deliverPending(r, pending == Zel::kAttributeEverything);
      }
      return;
    }
    for (Relayed& r : adapter_->relayed()) {
      if (r.id == pending) return deliverPending(r, false);
    }
    Base::handleNotification(activity);
  }

 protected:
  // Ops 0 to 3 of the table's VLAN sets, keyed by vlanIntf. The table makes
  // and removes its sets itself, so writing and deleting are not offered.
  template <class Set>
  Zel::Ptr<Zel::GenericIf> vlanSetsOp(char const* name, Zel::Collection<Norv::IntfId, Set> const& sets,
                                      Zel::AttributeOp const& op,
                                      Zel::Ptr<Zel::GenericIf const> const& index,
                                      Zel::Ptr<Zel::GenericIf> const& value) {
    return Zel::collectionAttributeOp<Norv::IntfId, Zel::Ptr<Set>>(
        *this, op,
        {.name = name,
         .indexName = "vlanIntf",
         .read = [&sets](Norv::IntfId const& i) { return Zel::Ptr<Set>(sets.find(i)); },
         .count = [&sets] { return sets.size(); },
         .layoutStamp = [&sets] { return sets.layoutStamp(); },
         .contains = [&sets](Norv::IntfId const& i) { return sets.find(i) != nullptr; }},
        index, value);
  }
  // The lookup intfIdToVlanIdSet (allowed on a const wrapper, though it
  // makes a missing set: the set's wrapper it answers is const too).
  Zel::Ptr<Zel::GenericIf> intfIdToVlanIdSetOp(Zel::AttributeOp const& op,
                                               Zel::Ptr<Zel::GenericIf const> const& index) {
    TableT* table = this->obj();
    return Zel::operationAttributeOp<Norv::IntfId>(
        *this, op, "intfIdToVlanIdSet", index, {"vlanIntf"},
        [table](Norv::IntfId const& i) { return table->intfIdToVlanIdSet(i); });
  }
  template <class Set>
  std::unique_ptr<Zel::CollectionView const> vlanSetsView(
      Zel::Collection<Norv::IntfId, Set> const& sets) const {
    return Zel::elementCollectionView(sets, "vlanIntf");
  }

 private:
  void relayKeyed(Relayed& r, Norv::IntfId const& key) {
    r.key = key;
    if (this->zelOnAttribute(r.id, r.count)) return;  // counted; delivered later
    this->onAttribute(r.id, Zel::genericIfOf(key, this->isConst()));
  }
  void deliverPending(Relayed& r, bool whole) {
    Zel::U32 const count = std::exchange(r.count, 0U);
    if (whole || count > 1) {
      this->onAttribute(r.id);
    } else if (count == 1) {
      this->onAttribute(r.id, Zel::genericIfOf(r.key, this->isConst()));
    }
  }

  Zel::Ptr<Adapter> adapter_;  // made with the wrapper, released with it
};

}  // namespace IntfVlanIdRegistry
