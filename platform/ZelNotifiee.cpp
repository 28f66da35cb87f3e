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
  n->serial_ = nextNotifieeSerial++;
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

void NotifierList::detachAll() noexcept {
  Entries entries = std::move(entries_);
  entries_.clear();
  ++version_;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry const& e = entries[i];
    e.notifiee->registered_ = false;
    e.notifiee->notifier_ = nullptr;
    // A notifiee that held its notifier keeps no reference to a dying one.
    (void)e.notifiee->notifierRef_.release();
  }
}

// ---------------------------------------------------------------------------

PtrInterface::NotifieeConst::~NotifieeConst() {
  if (registered_) {
    if (NotifierList* list = listOf(notifier_)) list->remove(this);
  }
  if (queued_ && activity_) activity_->dequeue(this);
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  if (notifier.ptr() == notifier_) return;
  if (registered_) {
    if (NotifierList* list = listOf(notifier_)) list->remove(this);
  }
  notifier_ = notifier.ptr();
  notifierRef_ = holdsNotifier_ ? notifier : nullptr;
  // Work counted against the old notifier now means "look at everything".
  if (queued_) pending_ = kAttributeEverything;
  if (registered_) {
    if (NotifierList* list = listOf(notifier_)) list->add(this);
  }
}

// Registration is a wish that holds across notifiers: a notifiee registered
// before it has a notifier joins the list of the one it gets.
void PtrInterface::NotifieeConst::isRegisteredNotifieeIs(bool registered) {
  if (registered == registered_) return;
  registered_ = registered;
  if (NotifierList* list = listOf(notifier_)) {
    if (registered) {
      list->add(this);
    } else {
      list->remove(this);
    }
  }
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
  if (auto const* entity = dynamic_cast<Entity const*>(notifier_)) return entity->name();
  return String8();
}

void PtrInterface::NotifieeConst::zelFwkActivityIs(Ptr<ActivityConfig> const& activity) {
  if (activity == activity_) return;
  bool const hadWork = queued_;
  if (queued_) activity_->dequeue(this);
  activity_ = activity;
  if (hadWork && activity_) activity_->enqueue(this);
}

bool PtrInterface::NotifieeConst::zelOnAttribute(AttributeId id, U32& pending) {
  if (!activity_ || !activity_->defer()) return false;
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
  while (!queue_.empty()) {
    PtrInterface::NotifieeConst* n = queue_.front();
    queue_.pop_front();
    if (!n) continue;
    n->queued_ = false;
    Ptr<PtrInterface::NotifieeConst> hold;
    if (n->references() > 0) hold = n;
    n->handleNotification(this);
  }
}

Ptr<ActivityConfig> activityConfigFactory(Name name) { return new ActivityConfig(std::move(name)); }

}  // namespace Zel
