// platform/ZelNotifiee.h - notifiers, notifiees, activities and deferral.
//
// A notifier (a table, a VLAN set, an input entity) owns a NotifierList and
// calls its registered notifiees in registration order, synchronously inside
// each write. A notifiee is a counted object derived from a notifier class's
// NotifieeConst; it points at its notifier and is on the notifier's list
// while registered.
//
// Lifetimes: the list holds plain pointers; a notifiee leaves its notifier's
// list in its destructor, and a notifier that goes first detaches every
// notifiee still on its list (their notifier reads null afterwards). Input
// reactors also hold a counted reference to their notifier (holdsNotifier).
//
// Deferral: a notifiee bound to an ActivityConfig asks zelOnAttribute(id,
// pendingCount) before it reacts. While the activity defers, that counts the
// change, records the attribute and queues the notifiee; doRunPending() later
// calls its handleNotification(activity) with the pending attribute: the id
// when only one attribute is pending, -1 for several, -2 for "everything
// changed" (the notifier was replaced while work was pending).
//
//   auto activity = Zel::activityConfigFactory("main");
//   activity->deferIs(true);        // reactors bound to it now count and queue
//   ... writes ...
//   activity->deferIs(false);
//   activity->doRunPending();       // one handleNotification per queued reactor
#pragma once

#include <array>
#include <deque>

#include "platform/ZelBase.h"

namespace Zel {

class ActivityConfig;
class NotifierList;

inline constexpr AttributeId kAttributeNone = INT32_MIN;
inline constexpr AttributeId kAttributeSeveral = -1;
inline constexpr AttributeId kAttributeEverything = -2;
inline constexpr AttributeId kAttributeZeroReferences = 5;

class PtrInterface::NotifieeConst : public PtrInterface {
 public:
  NotifieeConst() = default;
  NotifieeConst(NotifieeConst const&) = delete;
  NotifieeConst& operator=(NotifieeConst const&) = delete;
  ~NotifieeConst() override;

  PtrInterface const* notifierBase() const noexcept { return notifier_; }
  // Points at a new notifier. A registered notifiee leaves the old
  // notifier's list and is appended to the new one's; the same notifier
  // again does nothing. Classes derived per notifier type first turn an
  // object of another class into null.
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);

  bool isRegisteredNotifiee() const noexcept { return registered_; }
  // true appends the notifiee to its notifier's list, false removes it.
  virtual void isRegisteredNotifieeIs(bool registered);

  // An inactive notifiee leaves its notifier's list and rejoins when active.
  bool hasNotificationActive() const noexcept { return active_; }
  virtual void hasNotificationActiveIs(bool active);

  bool zelMarkedForDeletion() const noexcept { return zombie_; }
  void zelMarkedForDeletionIs(bool zombie) noexcept { zombie_ = zombie; }
  // Marks (true) or unmarks the notifiee; a marked one with a notifier stops
  // receiving notifications.
  virtual void zelDoZombieReactors(bool zombie);

  // Called with the attribute's id when one of this notifiee's callbacks
  // threw; delivery to the others goes on.
  virtual void onNotificationException(AttributeId) {}
  virtual void onZeroReferences() {}

  // The notifier's name when it is an entity, else empty.
  virtual String8 name() const;

  ActivityConfig* zelFwkActivity() const noexcept { return activity_.ptr(); }
  virtual void zelFwkActivityIs(Ptr<ActivityConfig> const& activity);
  ActivityConfig* actsm() const noexcept { return activity_.ptr(); }

  // True when the change was deferred: counted in `pending`, queued on the
  // activity. False: react now.
  bool zelOnAttribute(AttributeId id, U32& pending);
  // The pending attribute (see the header comment), which is then cleared.
  AttributeId zelPendingAttributeTake() noexcept {
    return std::exchange(pending_, kAttributeNone);
  }
  // Deferred work arrives here, on the activity's thread.
  virtual void handleNotification(ActivityConfig*) {}
  // The point between attributes of one delivery where the framework may
  // serve other reactors; this framework serves them in queue order anyway.
  void redispatch(ActivityConfig*) noexcept {}
  // Attributes a reactor does not handle itself.
  virtual void handleDefault(ActivityConfig*, AttributeId, bool) {}

 protected:
  // Input reactors hold their notifier; watchers of outputs do not, so that
  // a table can reach zero references while it is watched.
  void holdsNotifierIs(bool holds) noexcept { holdsNotifier_ = holds; }

 private:
  friend class NotifierList;
  friend class ActivityConfig;

  PtrInterface const* notifier_ = nullptr;
  Ptr<PtrInterface const> notifierRef_;
  Ptr<ActivityConfig> activity_;
  U64 serial_ = 0;
  AttributeId pending_ = kAttributeNone;
  bool holdsNotifier_ = false;
  bool registered_ = false;
  bool active_ = true;
  bool zombie_ = false;
  bool queued_ = false;
};

// Entities' notifiees.
class Entity::NotifieeConst : public PtrInterface::NotifieeConst {};

// The registered notifiees of one notifier, in registration order.
class NotifierList {
  using Notifiee = PtrInterface::NotifieeConst;

 public:
  NotifierList() = default;
  NotifierList(NotifierList const&) = delete;
  NotifierList& operator=(NotifierList const&) = delete;
  ~NotifierList() { detachAll(); }

  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }

  // Clears the list; every notifiee on it is left without a notifier.
  void detachAll() noexcept;

  // Every notifiee hears onZeroReferences(): what a notifier's
  // zeroReferencesIs delivers.
  void deliverZeroReferences() const {
    deliver<Notifiee>(kAttributeZeroReferences, [](Notifiee& n) { n.onZeroReferences(); });
  }

  // Calls `call(notifiee)` for each notifiee registered now, in order, inside
  // an Expect scope. A throwing callback goes to that notifiee's
  // onNotificationException(id); delivery goes on. Notifiees that leave the
  // list, or are released by everyone else, before their turn are skipped;
  // those that join during delivery are not called. No notifiee: no work.
  template <class N, class F>
  void deliver(AttributeId id, F&& call) const {
    if (entries_.empty()) return;
    Snapshot snapshot(entries_);
    U64 const version = version_;
    for (std::size_t i = 0; i < snapshot.size; ++i) {
      Held& h = snapshot.at(i);
      // Released when its turn ends: one that only the snapshot still held
      // dies here, before a nested delivery could take it up again.
      Ptr<Notifiee> const ref = std::move(h.ref);
      // A list nobody changed since the snapshot still holds all of it, so
      // a long list costs one pass, not one search per notifiee.
      bool const present = version_ == version || contains(h.entry);
      if (!present || (ref && ref->references() == 1)) continue;
      Notifiee* n = h.entry.notifiee;
      try {
        Expect scope(0);
        call(static_cast<N&>(*n));
      } catch (...) {
        n->onNotificationException(id);
      }
    }
  }

 private:
  friend class PtrInterface::NotifieeConst;

  struct Entry {
    Notifiee* notifiee;
    U64 serial;
  };
  // The entries in order, the first one inline: most notifiers have one
  // notifiee, and a delivery to it then reads nothing outside the notifier.
  class Entries {
   public:
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    Entry const& operator[](std::size_t i) const noexcept { return i == 0 ? first_ : rest_[i - 1]; }
    void push_back(Entry e) {
      if (size_ == 0) {
        first_ = e;
      } else {
        rest_.push_back(e);
      }
      ++size_;
    }
    void erase(std::size_t i) noexcept {
      if (i == 0 && !rest_.empty()) first_ = rest_.front();
      if (!rest_.empty()) rest_.erase(rest_.begin() + static_cast<std::ptrdiff_t>(i == 0 ? 0 : i - 1));
      --size_;
    }
    void clear() noexcept {
      rest_.clear();
      size_ = 0;
    }

   private:
    Entry first_{nullptr, 0};
    std::vector<Entry> rest_;
    U32 size_ = 0;
  };
  struct Held {
    Entry entry{nullptr, 0};
    Ptr<Notifiee> ref;  // keeps heap notifiees alive through their turn
  };
  // Up to four notifiees without allocation: tables are watched by one or two.
  struct Snapshot {
    explicit Snapshot(Entries const& entries) : size(entries.size()) {
      if (size > inline_.size()) spill_.resize(size);
      for (std::size_t i = 0; i < size; ++i) {
        Held& h = at(i);
        h.entry = entries[i];
        if (h.entry.notifiee->references() > 0) h.ref = h.entry.notifiee;
      }
    }
    Held& at(std::size_t i) { return size > inline_.size() ? spill_[i] : inline_[i]; }
    std::size_t size;
    std::array<Held, 4> inline_;
    std::vector<Held> spill_;
  };

  bool contains(Entry const& e) const noexcept {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].notifiee == e.notifiee && entries_[i].serial == e.serial) return true;
    }
    return false;
  }
  void add(Notifiee* n);
  void remove(Notifiee* n) noexcept;

  Entries entries_;
  U64 version_ = 0;  // moves with every change of entries_
};

// The activity whose thread delivers deferred notifications.
class ActivityConfig : public PtrInterface {
 public:
  explicit ActivityConfig(Name name) : name_(std::move(name)) {}
  ~ActivityConfig() override;

  Name const& name() const noexcept { return name_; }
  bool defer() const noexcept { return defer_; }
  // While true, reactors bound to this activity count and queue changes.
  void deferIs(bool defer) noexcept { defer_ = defer; }
  bool pending() const noexcept;
  // Calls handleNotification of every queued reactor, in queue order, until
  // none is left (work queued meanwhile is run too).
  void doRunPending();

 private:
  friend class PtrInterface::NotifieeConst;
  void enqueue(PtrInterface::NotifieeConst* n);
  void dequeue(PtrInterface::NotifieeConst* n) noexcept;

  Name name_;
  bool defer_ = false;
  std::deque<PtrInterface::NotifieeConst*> queue_;
};

Ptr<ActivityConfig> activityConfigFactory(Name name);

// What a notifier class implements so that notifiees can find its list.
class Notifier {
 public:
  virtual ~Notifier() = default;
  NotifierList& zelNotifiers() const noexcept { return notifiers_; }

 private:
  mutable NotifierList notifiers_;
};

}  // namespace Zel

namespace Zel {

// The notifiee base of a notifier class N: notifierIs takes an object of
// class N and turns any other object into null.
template <class N, class Base = Entity::NotifieeConst>
class NotifieeOf : public Base {
 public:
  using Notifier = N;
  Ptr<N const> notifier() const noexcept {
    return Ptr<N const>(static_cast<N const*>(this->notifierBase()));
  }
  void notifierIs(Ptr<PtrInterface const> const& p) override {
    Base::notifierIs(Ptr<PtrInterface const>(dynamic_cast<N const*>(p.ptr())));
  }
};

}  // namespace Zel
