// core/WorkQueue.cpp - the queue of work that arrived during a turn.
#include "core/WorkQueue.h"

namespace IntfVlanIdCore {

void WorkQueue::drain() {
  // Each item may queue more; the queue grows under the loop, so take the
  // item out before it runs.
  next_ = 0;
  while (next_ < waiting_.size()) {
    std::function<void()> item = std::move(waiting_[next_]);
    ++next_;
    try {
      item();
    } catch (...) {
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(next_));
      next_ = 0;
      throw;
    }
  }
  waiting_.clear();
  next_ = 0;
}

}  // namespace IntfVlanIdCore
