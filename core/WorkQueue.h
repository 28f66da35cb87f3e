// core/WorkQueue.h - lets work that reaches a root while it is busy wait
// its turn.
//
// The framework delivers every change inside the write that makes it, so a
// host's callback (a table or VLAN-set notifiee, a trace writer) runs in the
// middle of a root's own work and may write an input, tear the root down or
// swap one of its inputs. Whatever such a callback sets off is queued here and
// run, in arrival order, once the work in progress returns: the table ends as
// the same changes applied one after the other would leave it. Nothing is
// queued, and nothing allocated, while nobody re-enters.
//
//   WorkQueue turns;
//   turns.run([&] { grant(); });       // a callback inside grant() that
//                                      // reaches run() only queues its work,
//                                      // which runs before run() returns
//
// No flavour policy: each root of either flavour has one.
#pragma once

#include <cassert>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ZelBase.h"

namespace IntfVlanIdCore {

// A count held on an object for the span of a turn, so that a callback that
// drops the last other reference frees nothing under the turn.
using TurnHold = Zel::SpanHold;

// The keys of a collection as they stand. A sweep whose per-key work calls
// out to host code walks these rather than the collection: a callback may
// grow it, and a collection that grows may be laid out anew, which an
// iterator in the middle of it survives only by skipping ahead.
template <class Iterator>
auto keysOf(Iterator it) {
  std::vector<std::decay_t<decltype(it.key())>> keys;
  for (; it; ++it) keys.push_back(it.key());
  return keys;
}

class WorkQueue {
 public:
  WorkQueue() = default;
  WorkQueue(WorkQueue const&) = delete;
  WorkQueue& operator=(WorkQueue const&) = delete;

  // True while a turn runs: work handed to run() now waits.
  bool busy() const noexcept { return busy_; }
  // How many items wait behind what runs now.
  std::size_t waiting() const noexcept { return waiting_.size() - next_; }

  // Runs `work` now when no turn runs, then whatever queued meanwhile;
  // inside a turn, queues it. An exception ends the turn; what still waits
  // runs with the next turn.
  template <class Fn>
  void run(Fn&& work) {
    if (busy_) {
      queue(std::forward<Fn>(work));
    } else {
      runIdle(work);
    }
  }
  // The two halves of run(), for a caller that tested busy() itself and has
  // more to do on one side (keeping objects alive for the turn).
  template <class Fn>
  void queue(Fn&& work) {
    waiting_.emplace_back(std::forward<Fn>(work));
  }
  template <class Fn>
  [[gnu::always_inline]] void runIdle(Fn& work) {
    assert(!busy_ && "runIdle() inside a turn");
    Turn const turn(*this);
    work();
    if (!waiting_.empty()) [[unlikely]] drain();
  }

 private:
  struct Turn {
    explicit Turn(WorkQueue& q) noexcept : queue(q) { queue.busy_ = true; }
    ~Turn() { queue.busy_ = false; }
    Turn(Turn const&) = delete;
    Turn& operator=(Turn const&) = delete;
    WorkQueue& queue;
  };
  void drain();

  std::vector<std::function<void()>> waiting_;
  std::size_t next_ = 0;  // the first item of waiting_ still to run
  bool busy_ = false;
};

}  // namespace IntfVlanIdCore
