// platform/ZelNotifiee.cpp - notifiers, notifiees, activities and deferral.
#include "platform/ZelNotifiee.h"

#include <algorithm>

namespace Zel {

namespace {
std::atomic<U64> nextNotifieeSerial{1};

NotifierList* listOf(PtrInterface const* notifier) {
  auto const* n = dynamic_cast<Notifier const*>(notifier);
  return n ? &n->zelNotifiers() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------

void NotifierList::add(Notifiee* n) {
  n->serial_ = nextNotifieeSerial.fetch_add(1, std::memory_order_relaxed);
  entries_.push_back(Entry{n, n->serial_});
  ++version_;
}

void NotifierList::remove(Notifiee* n) noexcept {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].notifiee == n) {
      entries_.erase(i);
      ++version_;
      return;
    }
  }
}

void NotifierList::idleAdd(Notifiee* n) noexcept {
  n->idlePrev_ = nullptr;
  n->idleNext_ = idle_;
  if (idle_) idle_->idlePrev_ = n;
  idle_ = n;
}

void NotifierList::idleRemove(Notifiee* n) noexcept {
  if (n->idlePrev_) {
    n->idlePrev_->idleNext_ = n->idleNext_;
  } else if (idle_ == n) {
    idle_ = n->idleNext_;
  }
  if (n->idleNext_) n->idleNext_->idlePrev_ = n->idlePrev_;
  n->idlePrev_ = nullptr;
  n->idleNext_ = nullptr;
}

void NotifierList::detachAll() noexcept {
  Entries entries = std::move(entries_);
  entries_.clear();
  ++version_;
  auto clear = [](Notifiee* n) {
    n->notifier_ = nullptr;
    n->list_ = nullptr;
    // A notifiee that held its notifier keeps no reference to a dying one.
    (void)n->notifierRef_.release();
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Notifiee* n = entries[i].notifiee;
    n->registered_ = false;
    clear(n);
  }
  while (Notifiee* n = idle_) {
    idleRemove(n);
    clear(n);
  }
}

// ---------------------------------------------------------------------------

// Joins `list` (notifier_'s), as a registered entry or on the idle chain.
void PtrInterface::NotifieeConst::link(NotifierList* list) {
  list_ = list;
  if (!list_) return;
  if (registered_) {
    list_->add(this);
  } else {
    list_->idleAdd(this);
  }
}

void PtrInterface::NotifieeConst::unlink() noexcept {
  if (!list_) return;
  if (registered_) {
    list_->remove(this);
  } else {
    list_->idleRemove(this);
  }
  list_ = nullptr;
}

PtrInterface::NotifieeConst::~NotifieeConst() {
  unlink();
  if (queued_ && activity_) activity_->dequeue(this);
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  if (notifier.ptr() == notifier_) return;
  notifierIsWithList(notifier, notifier ? listOf(notifier.ptr()) : nullptr);
}

void PtrInterface::NotifieeConst::notifierIsWithList(Ptr<PtrInterface const> const& notifier, NotifierList* list) {
  if (notifier.ptr() == notifier_) return;
  unlink();
  notifier_ = notifier.ptr();
  notifierRef_ = holdsNotifier_ ? notifier : nullptr;
  // Work counted against the old notifier now means "look at everything".
  if (queued_) pending_ = kAttributeEverything;
  if (notifier_) link(list);
}

// Registration is a wish that holds across notifiers: a notifiee registered
// before it has a notifier joins the list of the one it gets.
void PtrInterface::NotifieeConst::isRegisteredNotifieeIs(bool registered) {
  if (registered == registered_) return;
  NotifierList* const list = list_;
  unlink();
  registered_ = registered;
  link(list);
}

void PtrInterface::NotifieeConst::hasNotificationActiveIs(bool active) {
  if (active == active_) {
    if (active && !registered_) isRegisteredNotifieeIs(true);
    return;
  }
  active_ = active;
  isRegisteredNotifieeIs(active);
}

void PtrInterface::NotifieeConst::zelDoZombieReactors(bool zombie) {
  if (zombie == zombie_) return;
  if (notifier_) hasNotificationActiveIs(!zombie);
  zombie_ = zombie;
}

String8 PtrInterface::NotifieeConst::name() const {
  if (auto const* entity = dynamic_cast<Entity const*>(notifierBase())) return entity->name();
  return String8();
}

void PtrInterface::NotifieeConst::zelFwkActivityIs(Ptr<ActivityConfig> const& activity) {
  if (activity == activity_) return;
  bool const hadWork = queued_;
  if (queued_) activity_->dequeue(this);
  activity_ = activity;
  if (!hadWork) return;
  if (activity_) {
    activity_->enqueue(this);
    return;
  }
  // No activity to wait on: the queued work runs now rather than being lost.
  runQueuedWork(nullptr);
}

// The same handling as an immediate delivery's: the notifiee hears its own
// failure (what that handler throws is dropped), and whoever runs the work
// goes on.
void PtrInterface::NotifieeConst::runQueuedWork(ActivityConfig* activity) {
  if (zelDying()) return;
  Ptr<NotifieeConst> const hold(references() > 0 ? this : nullptr);
  AttributeId const attribute = pending_;
  try {
    Expect scope(0);
    handleNotification(activity);
  } catch (...) {
    NotifierList::handOver(*this, attribute);
  }
}

bool PtrInterface::NotifieeConst::zelOnAttribute(AttributeId id, U32& pending) {
  if (!activity_ || (!activity_->defer() && !queued_)) return false;
  ++pending;
  if (pending_ == kAttributeNone) {
    pending_ = id;
  } else if (pending_ != id && pending_ != kAttributeEverything) {
    pending_ = kAttributeSeveral;
  }
  if (!queued_) activity_->enqueue(this);
  return true;
}

// ---------------------------------------------------------------------------

ActivityConfig::~ActivityConfig() {
  for (auto* n : queue_) {
    if (n) n->queued_ = false;
  }
  releaseHandedBack();
}

void ActivityConfig::releaseOnItsThread(Ptr<PtrInterface const> reference) {
  if (!reference) return;
  std::lock_guard<std::mutex> const lock(handedBackLock_);
  handedBack_.push_back(std::move(reference));
  hasHandedBack_.store(true, std::memory_order_release);
}

void ActivityConfig::releaseHandedBack() {
  if (!hasHandedBack_.load(std::memory_order_acquire)) return;
  std::vector<Ptr<PtrInterface const>> going;
  {
    std::lock_guard<std::mutex> const lock(handedBackLock_);
    going.swap(handedBack_);
    hasHandedBack_.store(false, std::memory_order_relaxed);
  }
  // Released here, outside the lock: a destructor may hand back more.
  going.clear();
}

bool ActivityConfig::pending() const noexcept {
  return std::any_of(queue_.begin(), queue_.end(), [](auto* n) { return n != nullptr; });
}

void ActivityConfig::enqueue(PtrInterface::NotifieeConst* n) {
  n->queued_ = true;
  queue_.push_back(n);
}

void ActivityConfig::dequeue(PtrInterface::NotifieeConst* n) noexcept {
  std::replace(queue_.begin(), queue_.end(), n, static_cast<PtrInterface::NotifieeConst*>(nullptr));
  n->queued_ = false;
}

void ActivityConfig::doRunPending() {
  Ptr<ActivityConfig> self;  // a handler may drop the last reference
  if (references() > 0) self = this;
  releaseHandedBack();
  while (!queue_.empty()) {
    PtrInterface::NotifieeConst* n = queue_.front();
    queue_.pop_front();
    if (!n) continue;
    n->queued_ = false;
    n->runQueuedWork(this);
  }
}

Ptr<ActivityConfig> activityConfigFactory(Name name) { return new ActivityConfig(std::move(name)); }

bool PtrInterface::NotifieeConst::zelChangeOnItsWay() const noexcept {
  return queued_ || (registered_ && list_ && list_->due(serial_));
}

}  // namespace Zel
