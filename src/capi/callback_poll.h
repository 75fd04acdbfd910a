// The engine's stop poll (random/permuter.h, stop_poll) for the C run
// API's stop-and-progress callback: the caller's function is called with
// the permutations done and the range's total, once at the start, every
// `interval` of work or so, and once at the end; a nonzero answer stops
// the run at the engine's next poll.
//
// The engine asks the poll between permutations and inside long ones. The
// clock is read only every `stride` asks, the stride adapted so that reads
// come some 5 to 20 ms apart whatever an ask costs (doubled while they come
// faster, halved while slower): a read costs tens of nanoseconds, a
// permutation of a small design less. The stride starts again from 1 at
// each phase of a run (observed values, permutations, min-P), whose asks
// differ in cost. The clock is a function, so the tests can drive it.
#ifndef COMPPERM_CAPI_CALLBACK_POLL_H
#define COMPPERM_CAPI_CALLBACK_POLL_H

#include <chrono>
#include <cstdint>

#include "compperm_run.h"
#include "../random/permuter.h"

namespace compperm {
namespace capi {

// Nanoseconds of a steady clock.
inline std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class callback_poll final : public stop_poll {
 public:
  using clock_fn = std::int64_t (*)();
  static constexpr std::int64_t interval = 100000000;  // 0.1 s
  static constexpr std::int64_t fast = 5000000, slow = 20000000;
  static constexpr long max_stride = 1L << 20;

  callback_poll(compperm_callback fn, void *user, std::int64_t total,
                clock_fn now = steady_ns)
      : fn_(fn), user_(user), now_(now), total_(total) {
    if (fn_ != nullptr) last_read_ = last_call_ = now_();
  }

  // Whether the run is to stop: the callback said so, now or before.
  bool stop() override {
    if (fn_ == nullptr) return false;
    if (stopped_) return true;
    if (--countdown_ > 0) return false;
    const std::int64_t t = now_();
    const std::int64_t since = t - last_read_;
    last_read_ = t;
    if (since < fast && stride_ < max_stride) stride_ *= 2;
    else if (since > slow && stride_ > 1) stride_ /= 2;
    countdown_ = stride_;
    if (t - last_call_ >= interval) call(t);
    return stopped_;
  }

  // A new phase: the stride starts again from 1.
  void phase() { stride_ = countdown_ = 1; }

  // The first call, before any work; false when it says stop.
  bool start() {
    if (fn_ != nullptr && !stopped_) call(now_());
    return !stopped_;
  }

  // done permutations finished: the callback is told when an interval has
  // passed since its last call; false when it says stop.
  bool progress(std::int64_t done) {
    done_ = done;
    if (fn_ == nullptr || stopped_) return !stopped_;
    const std::int64_t t = now_();
    if (t - last_call_ >= interval) call(t);
    return !stopped_;
  }

  // The last call, the range done: its answer is not taken.
  void finish() {
    if (fn_ != nullptr && !stopped_) fn_(user_, total_, total_);
  }

  bool stopped() const { return stopped_; }

 private:
  void call(std::int64_t t) {
    last_call_ = t;
    stopped_ = fn_(user_, done_, total_) != 0;
  }

  compperm_callback fn_;
  void *user_;
  clock_fn now_;
  std::int64_t total_, done_ = 0;
  std::int64_t last_read_ = 0, last_call_ = 0;
  long stride_ = 1, countdown_ = 1;
  bool stopped_ = false;
};

}  // namespace capi
}  // namespace compperm

#endif
