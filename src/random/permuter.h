// The permutation source the workers of the composition tests are given.
//
// A worker draws every permutation it needs through carry(n, carried, k, g,
// keys): carried[1..n] holds x(1..n) on entry and x(pi(1..n)) on return,
// pi being permutation k of stream g (g the group code in the nested
// designs, 0 otherwise). Between permutations it asks stop() whether to go
// on, so that a long call can end early (an interrupt from the user) and
// release its storage on the way out like any other return.
//
// Two sources:
//   key_sort_permuter  the seeded key sort of getpermutation (permutation.h),
//                      as the host entry points have always drawn: it ignores
//                      g, so the sequence of seedings is that of the call;
//   stream_permuter    Fisher-Yates on the counter-based stream of
//                      permutation first + k - 1, index g (stream.h), so that
//                      permutation number m of a run is the same in every
//                      call that covers m.
#ifndef COMPPERM_RANDOM_PERMUTER_H
#define COMPPERM_RANDOM_PERMUTER_H

#include <cstdint>

#include "permutation.h"
#include "stream.h"

namespace compperm {

// Asked between permutations whether the run is to stop.
class stop_poll {
 public:
  virtual bool stop() = 0;

 protected:
  ~stop_poll() = default;
};

class permuter {
 public:
  // carried[1..n] := carried[pi(1..n)], pi permutation k of stream g. keys
  // is working storage of n slots after slot 0 where needs_keys().
  virtual void carry(int n, int *carried, int k, int g, int *keys) = 0;
  // Whether carry uses its key vector (the workers then obtain one).
  virtual bool needs_keys() const = 0;
  // True when the worker is to stop before its next permutation: once the
  // poll has said stop, stop stays true (and the poll is not asked again).
  bool stop() {
    if (!stopped_ && poll_ != nullptr) stopped_ = poll_->stop();
    return stopped_;
  }
  bool stopped() const { return stopped_; }
  void set_poll(stop_poll *poll) { poll_ = poll; }

 protected:
  ~permuter() = default;

 private:
  stop_poll *poll_ = nullptr;
  bool stopped_ = false;
};

// The key sort of the host entry points: draw_carried(n, carried, k, keys).
class key_sort_permuter final : public permuter {
 public:
  void carry(int n, int *carried, int k, int, int *keys) override {
    draw_carried(n, carried, k, keys);
  }
  bool needs_keys() const override { return true; }
};

// Fisher-Yates (stream_shuffle) on stream_at(key, first + k - 1, g).
class stream_permuter final : public permuter {
 public:
  stream_permuter(std::uint64_t key, std::uint64_t first)
      : key_(key), first_(first) {}
  void carry(int n, int *carried, int k, int g, int *) override {
    stream s = stream_at(key_, first_ + static_cast<std::uint64_t>(k) - 1,
                         static_cast<std::uint32_t>(g));
    stream_shuffle(s, carried, n);
  }
  bool needs_keys() const override { return false; }

 private:
  std::uint64_t key_, first_;
};

// The key vector's length for a source: n where it sorts keys, else 0.
inline int key_slots(const permuter &p, int n) { return p.needs_keys() ? n : 0; }

}  // namespace compperm

#endif
