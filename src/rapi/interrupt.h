// The engine's stop poll for the routines R calls: R_CheckUserInterrupt
// inside R_ToplevelExec, at most every ~10-20 ms of wall time.
//
// An interrupt makes R_CheckUserInterrupt jump to the innermost top-level
// context; R_ToplevelExec sets one up around it (with R's handler stack
// emptied), so the jump ends there and it returns FALSE instead of leaving
// the C++ frames behind without their destructors. The engine then stops
// at its next permutation (random/permuter.h: stop_poll) and returns
// through every destructor; the routine returns NULL and the R wrapper
// raises the interrupt in R (R/engine.R: engine_result).
//
// The clock is read every `stride` permutations, the stride adapted so that
// reads come some 10 ms apart whatever a permutation costs: doubled while
// they come faster than 5 ms, halved while slower than 20 ms. A read costs
// tens of nanoseconds, R_ToplevelExec about a microsecond.
#ifndef COMPPERM_RAPI_INTERRUPT_H
#define COMPPERM_RAPI_INTERRUPT_H

#include <chrono>

#include "rapi.h"
#include "../random/permuter.h"

namespace compperm {
namespace rapi {

inline void check_interrupt(void *) { R_CheckUserInterrupt(); }

class interrupt_poll final : public stop_poll {
 public:
  using clock = std::chrono::steady_clock;
  bool stop() override {
    if (--countdown_ > 0) return false;
    const clock::time_point now = clock::now();
    const double ms =
        std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    if (ms < 5 && stride_ < (1 << 20)) stride_ *= 2;
    else if (ms > 20 && stride_ > 1) stride_ /= 2;
    countdown_ = stride_;
    stopped_ = R_ToplevelExec(check_interrupt, nullptr) == FALSE;
    return stopped_;
  }
  // Whether a poll has answered "stop" (a routine whose worker also fails
  // for want of storage tells the two apart by it).
  bool stopped() const { return stopped_; }

 private:
  clock::time_point last_ = clock::now();
  long stride_ = 1, countdown_ = 1;
  bool stopped_ = false;
};

}  // namespace rapi
}  // namespace compperm

#endif
