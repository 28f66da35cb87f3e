// platform/ZelNotifiee.h - notifiers, notifiees, activities and deferral.
//
// A notifier (a table, a VLAN set, an input entity) owns a NotifierList and
// calls its registered notifiees in registration order, synchronously inside
// each write. A notifiee is a counted object derived from a notifier class's
// NotifieeConst; it points at its notifier and is on the notifier's list
// while registered.
//
// Lifetimes, and what a callback may do:
//   - A notifiee's link to its notifier is weak: the notifier may go first.
//     When it does, every notifiee linked to it, registered or not, active
//     or not, is left without a notifier. Input reactors also hold a counted
//     reference to their notifier (holdsNotifier); watchers of outputs do
//     not, so a watched table can still reach zero references.
//   - From the moment a notifier's destruction begins, notifier(),
//     notifierRaw() and notifierBase() read null, though notifiees still on
//     its list hear what its destructor writes (a table removing its sets);
//     zeroReferencesIs, before it, may still take a reference, which keeps
//     the notifier. notifierRaw() is the uncounted read, to use only while
//     nothing is called out (a write, a notification, a trace writer).
//   - A delivery keeps the notifier alive until it returns and keeps each
//     notifiee alive through its own callback. A callback may release the
//     notifier, itself or any other notifiee, register or remove notifiees
//     and write to the notifier again (a nested delivery). Notifiees that
//     leave before their turn are skipped, those that join are not called in
//     this delivery, and each notifiee present throughout is called once.
//   - A throwing callback goes to that notifiee's onNotificationException
//     (with the attribute's id), immediate or deferred; delivery goes on.
//     What that handler throws in turn is dropped.
//
// Deferral: a notifiee bound to an ActivityConfig asks zelOnAttribute(id,
// pendingCount) before it reacts. While the activity defers, or while the
// notifiee still has queued work, that counts the change, records the
// attribute and queues the notifiee; doRunPending() later calls its
// handleNotification(activity) with the pending attribute: the id when only
// one attribute is pending, -1 for several, -2 for "everything changed" (the
// notifier was replaced while work was pending).
//
//   auto activity = Zel::activityConfigFactory("main");
//   activity->deferIs(true);        // reactors bound to it now count and queue
//   ... writes ...
//   activity->deferIs(false);
//   activity->doRunPending();       // one handleNotification per queued reactor
//
// Threads: notifiers, notifiees and activities belong to the thread that
// runs their activity; nothing here takes a lock. A delivery reads
// enableThreadSafePointers once: flip it between deliveries, not inside one.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <type_traits>
#include <vector>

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

  // Null once the notifier's destruction began (see the header comment).
  [[gnu::always_inline]] PtrInterface const* notifierBase() const noexcept {
    return notifier_ && !notifier_->zelDying() ? notifier_ : nullptr;
  }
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
  // threw; delivery to the others goes on. What it throws itself is dropped.
  virtual void onNotificationException(AttributeId) {}
  virtual void onZeroReferences() {}

  // The notifier's name when it is an entity, else empty.
  virtual String8 name() const;

  ActivityConfig* zelFwkActivity() const noexcept { return activity_.ptr(); }
  // Queued work moves to the new activity; with none, it runs now.
  virtual void zelFwkActivityIs(Ptr<ActivityConfig> const& activity);
  ActivityConfig* actsm() const noexcept { return activity_.ptr(); }

  // True when the change was deferred: counted in `pending`, queued on the
  // activity. False: react now. A notifiee whose earlier work is still
  // queued defers the change too, even once the activity stopped deferring:
  // reacting at once would overwrite what it keeps for the queued work.
  bool zelOnAttribute(AttributeId id, U32& pending);
  // The pending attribute (see the header comment), which is then cleared.
  AttributeId zelPendingAttributeTake() noexcept {
    return std::exchange(pending_, kAttributeNone);
  }
  // Deferred work arrives here, on the activity's thread.
  virtual void handleNotification(ActivityConfig*) {}
  // Whether a change of its notifier has yet to reach this notifiee: a
  // delivery under way has still to call it (a callback of an earlier
  // notifiee runs now), or its work waits on its activity.
  bool zelChangeOnItsWay() const noexcept;
  // The point between attributes of one delivery where the framework may
  // serve other reactors; this framework serves them in queue order anyway.
  void redispatch(ActivityConfig*) noexcept {}
  // Attributes a reactor does not handle itself.
  virtual void handleDefault(ActivityConfig*, AttributeId, bool) {}

 protected:
  // Input reactors hold their notifier; watchers of outputs do not, so that
  // a table can reach zero references while it is watched.
  void holdsNotifierIs(bool holds) noexcept { holdsNotifier_ = holds; }
  // notifierIs for a caller that already knows the notifier's list.
  void notifierIsWithList(Ptr<PtrInterface const> const& notifier, NotifierList* list);

 private:
  friend class NotifierList;
  friend class ActivityConfig;

  void link(NotifierList* list);
  void unlink() noexcept;
  // The work queued for this notifiee, run by `activity` (null: by none).
  void runQueuedWork(ActivityConfig* activity);

  // The notifier, weak: cleared by the notifier's list when it goes first.
  PtrInterface const* notifier_ = nullptr;
  Ptr<PtrInterface const> notifierRef_;
  // The list this notifiee is linked into, on its entries while registered
  // and on its idle chain otherwise; null when the notifier has none.
  NotifierList* list_ = nullptr;
  PtrInterface::NotifieeConst* idlePrev_ = nullptr;
  PtrInterface::NotifieeConst* idleNext_ = nullptr;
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

// The notifiees of one notifier: the registered ones in registration order,
// and a chain of those that point at the notifier unregistered (inactive),
// so that the notifier clears every link to itself when it goes.
class NotifierList {
  using Notifiee = PtrInterface::NotifieeConst;

 public:
  NotifierList() = default;
  NotifierList(NotifierList const&) = delete;
  NotifierList& operator=(NotifierList const&) = delete;
  ~NotifierList() { detachAll(); }

  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }

  // Clears the list; every notifiee linked to it, registered or not, is
  // left without a notifier.
  void detachAll() noexcept;

  // Every notifiee hears onZeroReferences(): what a notifier's
  // zeroReferencesIs delivers.
  void deliverZeroReferences() const {
    deliver<Notifiee>(kAttributeZeroReferences, [](Notifiee& n) { n.onZeroReferences(); });
  }

  // Calls `call(notifiee)` for each notifiee registered now, in order, inside
  // an Expect scope. A throwing callback goes to that notifiee's
  // onNotificationException(id); delivery goes on. Notifiees that leave the
  // list before their turn are skipped, those that join during delivery are
  // not called. The notifier stays alive until the delivery returns, and
  // each notifiee through its callback. No notifiee: no work.
  template <class N, class F>
  [[gnu::always_inline]] void deliver(AttributeId id, F&& call) const {
    // Most notifiers have one notifiee, and most counts are plain: then
    // whatever the callback does to the list, nobody else is due, and the
    // holds are plain adds. A registered notifiee always has its notifier.
    Notifiee* const sole = entries_.sole();
    if (!sole) {
      if (!entries_.empty()) deliverAny<N, Passed<F>>(id, std::forward<F>(call));
      return;
    }
    PtrInterface const& notifier = *sole->notifier_;
    if (!VFPtrInterface::enableThreadSafePointers.load(std::memory_order_relaxed) &&
        notifierCountsPlainly(notifier) && countedPlainlyAndAlive(*sole)) [[likely]] {
      SoleHold const hold(notifier, *sole);
      callOne<N>(*sole, id, call);
    } else {
      deliverAny<N, Passed<F>>(id, std::forward<F>(call));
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
    Notifiee* first() const noexcept { return first_.notifiee; }
    // The notifiee when there is exactly one, else null: a delivery's first
    // and, most often, only test of the list.
    Notifiee* sole() const noexcept { return sole_; }
    void push_back(Entry e) {
      if (size_ == 0) {
        first_ = e;
      } else {
        rest_.push_back(e);
      }
      ++size_;
      soleUpdate();
    }
    void erase(std::size_t i) noexcept {
      if (i == 0 && !rest_.empty()) first_ = rest_.front();
      if (!rest_.empty()) rest_.erase(rest_.begin() + static_cast<std::ptrdiff_t>(i == 0 ? 0 : i - 1));
      --size_;
      soleUpdate();
    }
    void clear() noexcept {
      rest_.clear();
      size_ = 0;
      soleUpdate();
    }

   private:
    void soleUpdate() noexcept { sole_ = size_ == 1 ? first_.notifiee : nullptr; }

    Notifiee* sole_ = nullptr;
    Entry first_{nullptr, 0};
    std::vector<Entry> rest_;
    U32 size_ = 0;
  };

  // A count held for the span of a delivery or of one callback.
  using DeliveryHold = SpanHold;

  // The short way's holds on a notifier and its sole notifiee, whose counts
  // are known to be plain. The notifiee's count, just tested, is raised
  // first; the notifiee is released first, as in the general walk.
  class SoleHold {
   public:
    [[gnu::always_inline]] SoleHold(PtrInterface const& notifier, PtrInterface const& notifiee) noexcept
        : notifier_(notifier), notifiee_(notifiee) {
      notifiee_.referencesInc(false);
      notifier_.referencesInc(false);
    }
    [[gnu::always_inline]] ~SoleHold() {
      notifiee_.referencesDec(false);
      notifier_.referencesDec(false);
    }
    SoleHold(SoleHold const&) = delete;
    SoleHold& operator=(SoleHold const&) = delete;

   private:
    PtrInterface const& notifier_;
    PtrInterface const& notifiee_;
  };
  // A notifier with a registered notifiee is counted: linking took a Ptr
  // to it, and a count back at zero would have destroyed it.
  static bool notifierCountsPlainly(PtrInterface const& p) noexcept {
    return (p.flags_ & PtrInterface::kProcessWide) == 0;
  }
  // A notifiee need not be counted (one on the stack is not); read plainly,
  // as the short way is taken only while counts are plain. Not dying
  // either: one test of its flags.
  static bool countedPlainlyAndAlive(PtrInterface const& p) noexcept {
    return p.references_ > 0 && p.flags_ == 0;
  }

  template <class N, class F>
  [[gnu::always_inline]] static void callOne(Notifiee& n, AttributeId id, F& call) {
    try {
      Expect const scope(0);
      call(static_cast<N&>(n));
    } catch (...) {
      handOver(n, id);
    }
  }
  // A handler that throws in its turn is dropped too: what it would break
  // is the notifier's own write, half done.
  [[gnu::cold, gnu::noinline]] static void handOver(Notifiee& n, AttributeId id) noexcept {
    try {
      n.onNotificationException(id);
    } catch (...) {
    }
  }

  // A temporary `call` (a lambda) is moved in, so that its captures travel
  // in registers and the short way keeps nothing in memory for the general
  // one; a caller's own object is called in place.
  template <class F>
  using Passed = std::conditional_t<std::is_lvalue_reference_v<F>, F, std::decay_t<F>>;

  // A delivery of the general walk under way: the notifiees with serials
  // in (at, last] are still to be called. Deliveries nested by a callback
  // that writes the notifier again stack up.
  struct Walk {
    U64 at;
    U64 last;
    Walk const* outer;
  };
  class WalkFrame {
   public:
    WalkFrame(NotifierList const& list, U64 last) noexcept : list_(list), walk_{0, last, list.walks_} {
      list_.walks_ = &walk_;
    }
    ~WalkFrame() { list_.walks_ = walk_.outer; }
    WalkFrame(WalkFrame const&) = delete;
    WalkFrame& operator=(WalkFrame const&) = delete;
    void at(U64 serial) noexcept { walk_.at = serial; }

   private:
    NotifierList const& list_;
    Walk walk_;
  };
  // Whether a walk under way has the notifiee of `serial` still to call.
  bool due(U64 serial) const noexcept {
    for (Walk const* w = walks_; w; w = w->outer) {
      if (w->at < serial && serial <= w->last) return true;
    }
    return false;
  }

  template <class N, class F>
  [[gnu::noinline]] void deliverAny(AttributeId id, F call) const {
    // Read once: every count this delivery changes follows one setting.
    bool const threadSafe = VFPtrInterface::enableThreadSafePointers.load(std::memory_order_relaxed);
    DeliveryHold const notifier(entries_.first()->notifier_, threadSafe);
    // Entries are in serial order, and a notifiee that joins gets a serial
    // above every present one: the list as it was is the prefix up to
    // `last`, and after a change the walk goes on past the serial it was at.
    U64 const last = entries_[entries_.size() - 1].serial;
    WalkFrame frame(*this, last);
    U64 version = version_;
    for (std::size_t i = 0; i < entries_.size();) {
      Entry const e = entries_[i];
      if (e.serial > last) break;
      frame.at(e.serial);
      if (!e.notifiee->zelDying()) {  // a dying one hears nothing more
        DeliveryHold const hold(e.notifiee, threadSafe);
        callOne<N>(*e.notifiee, id, call);
      }
      if (version_ == version) {
        ++i;
      } else {
        version = version_;
        i = indexAfter(e.serial);
      }
    }
  }

  // The first index whose serial is above `serial`.
  std::size_t indexAfter(U64 serial) const noexcept {
    std::size_t lo = 0;
    std::size_t hi = entries_.size();
    while (lo < hi) {
      std::size_t const mid = lo + (hi - lo) / 2;
      if (entries_[mid].serial <= serial) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  void add(Notifiee* n);
  void remove(Notifiee* n) noexcept;
  void idleAdd(Notifiee* n) noexcept;
  void idleRemove(Notifiee* n) noexcept;

  Entries entries_;
  U64 version_ = 0;  // moves with every change of entries_
  mutable Walk const* walks_ = nullptr;  // the innermost walk under way
  Notifiee* idle_ = nullptr;  // the unregistered notifiees pointing here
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
  // none is left (work queued meanwhile is run too). First it lets go of
  // the references handed back to it (releaseOnItsThread).
  void doRunPending();

  // From any thread: hands `reference` back to the thread that runs this
  // activity, which lets it go at its next doRunPending() (or when the
  // activity goes). A thread that read a reference to an object of this
  // activity's switch returns it this way instead of dropping it, so that
  // it is never the last holder: the object dies on its own thread, where
  // its destructor's notifications reach notifiees that thread runs.
  void releaseOnItsThread(Ptr<PtrInterface const> reference);

 private:
  friend class PtrInterface::NotifieeConst;
  void enqueue(PtrInterface::NotifieeConst* n);
  void dequeue(PtrInterface::NotifieeConst* n) noexcept;

  void releaseHandedBack();

  Name name_;
  bool defer_ = false;
  std::deque<PtrInterface::NotifieeConst*> queue_;
  // What other threads handed back; the flag spares doRunPending the lock
  // while there is none.
  std::mutex handedBackLock_;
  std::vector<Ptr<PtrInterface const>> handedBack_;
  std::atomic<bool> hasHandedBack_{false};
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
  Ptr<N const> notifier() const noexcept { return Ptr<N const>(notifierRaw()); }
  // The same without a count, for a caller that only reads through it and
  // calls out to nothing meanwhile; null once the notifier's destruction
  // began.
  [[gnu::always_inline]] N const* notifierRaw() const noexcept {
    return static_cast<N const*>(this->notifierBase());
  }
  void notifierIs(Ptr<PtrInterface const> const& p) override {
    N const* typed = dynamic_cast<N const*>(p.ptr());
    if constexpr (std::is_base_of_v<Zel::Notifier, N>) {
      // The list is N's own: a second cast to find it would cost as much
      // as the rest of a reactor's set-up.
      this->notifierIsWithList(Ptr<PtrInterface const>(typed), typed ? &typed->zelNotifiers() : nullptr);
    } else {
      Base::notifierIs(Ptr<PtrInterface const>(typed));
    }
  }
};

}  // namespace Zel
