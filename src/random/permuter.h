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
//                      call that covers m. It also carries one-byte values
//                      (carry_bytes), which the workers use for codes that
//                      fit in a byte: a quarter of the memory to shuffle.
#ifndef COMPPERM_RANDOM_PERMUTER_H
#define COMPPERM_RANDOM_PERMUTER_H

#include <cstdint>

#include "permutation.h"
#include "stream.h"

namespace compperm {

// Asked whether the run is to stop: between permutations, and inside the
// steps that can take long on their own (a large random table, a column
// of the min-P adjustment), so that a stop is seen within a fraction of
// a second whatever one permutation costs.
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
  // Whether the source has carry_bytes (the workers then may shuffle
  // one-byte codes). False unless a source says otherwise.
  virtual bool carries_bytes() const { return false; }
  // carried[1..n] := carried[pi(1..n)] on one-byte values, pi the
  // permutation carry(n, ..., k, g, ...) applies. Only where
  // carries_bytes(): a source without it leaves carried as it is.
  virtual void carry_bytes(int, std::uint8_t *, int, int) {}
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

// How many steps ahead shuffle_ahead draws a partner: enough steps to
// cover a read from memory (about 100 ns, at 2-5 ns a step), while the
// partners drawn and not yet used take 256 bytes of the stack, which stay in
// the first-level cache.
constexpr int shuffle_lead = 32;  // a power of two

// Asks for the line holding *p to be brought in for writing. Only a hint:
// it changes no value.
template <typename T>
inline void prefetch_for_write(T *p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p, 1);
#else
  (void)p;
#endif
}

// stream_shuffle(s, a, n) exactly: the same draws in the same order, hence
// the same exchanges and the same permutation, with the partner j of step i
// drawn shuffle_lead steps before its exchange and its line prefetched then.
// Past the caches each exchange waits for a read of a[j] from memory; with
// the partners known early those reads overlap one another. The draws do not
// depend on the values exchanged, so drawing them early changes nothing.
// The partners wait in a ring: step i takes slot (n - i) mod shuffle_lead
// and refills it with the partner of step i - shuffle_lead. The stream is
// advanced in a local copy: stores of one-byte values may alias anything,
// and would otherwise send the state through memory at every step.
template <typename T>
inline void shuffle_ahead(stream &s, T *a, std::int64_t n) {
  constexpr std::int64_t lead = shuffle_lead;
  stream local = s;
  std::int64_t ring[shuffle_lead];
  const std::int64_t primed = n - 1 < lead ? n - 1 : lead;
  for (std::int64_t m = 0; m < primed; ++m) {
    ring[m] = 1 + static_cast<std::int64_t>(
                      stream_below(local, static_cast<std::uint64_t>(n - m)));
    prefetch_for_write(a + ring[m]);
  }
  std::int64_t i = n, m = 0;
  for (; i - lead >= 2; --i, m = (m + 1) & (lead - 1)) {
    const std::int64_t j = ring[m];
    ring[m] = 1 + static_cast<std::int64_t>(stream_below(
                      local, static_cast<std::uint64_t>(i - lead)));
    prefetch_for_write(a + ring[m]);
    const T t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
  for (; i >= 2; --i, m = (m + 1) & (lead - 1)) {
    const std::int64_t j = ring[m];
    const T t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
  s = local;
}

// The bytes below which a shuffled vector stays in a core's own cache
// (256 KiB, the smallest second-level cache of current cores): there the
// reads do not wait, and a prefetch is one more instruction per step.
constexpr std::int64_t shuffle_cached_bytes = std::int64_t{1} << 18;

// Fisher-Yates on a[1..n] by the stream, textbook in the cache and drawing
// ahead past it: the same permutation either way. The textbook shuffle too
// advances a local copy of the stream, for the reason shuffle_ahead does.
template <typename T>
inline void shuffle_any(stream &s, T *a, std::int64_t n) {
  if (n * static_cast<std::int64_t>(sizeof(T)) <= shuffle_cached_bytes) {
    stream local = s;
    stream_shuffle(local, a, n);
    s = local;
  } else {
    shuffle_ahead(s, a, n);
  }
}

// Fisher-Yates (stream_shuffle, or shuffle_ahead on long vectors) on
// stream_at(key, first + k - 1, g), on int or on one-byte values.
class stream_permuter final : public permuter {
 public:
  stream_permuter(std::uint64_t key, std::uint64_t first)
      : key_(key), first_(first) {}
  void carry(int n, int *carried, int k, int g, int *) override {
    stream s = at(k, g);
    shuffle_any(s, carried, n);
  }
  bool needs_keys() const override { return false; }
  bool carries_bytes() const override { return true; }
  void carry_bytes(int n, std::uint8_t *carried, int k, int g) override {
    stream s = at(k, g);
    shuffle_any(s, carried, n);
  }

 private:
  stream at(int k, int g) const {
    return stream_at(key_, first_ + static_cast<std::uint64_t>(k) - 1,
                     static_cast<std::uint32_t>(g));
  }
  std::uint64_t key_, first_;
};

// The key vector's length for a source: n where it sorts keys, else 0.
inline int key_slots(const permuter &p, int n) { return p.needs_keys() ? n : 0; }

}  // namespace compperm

#endif
