// Westfall and Young's step-down min-P adjustment, one category's column in
// hand at a time rather than a (B + 1) x k table of counts.
//
// Two facts make that possible (f is summary.h's tie_floor, non-decreasing,
// with f(x) <= x for every finite x).
//  1. Category j = r_l takes part in the steps i <= l only, whose
//     thresholds c_0,r_i are at most c_0j: a row whose c_bj exceeds c_0j
//     never brings Q_b,i down to its threshold through j. Such rows include
//     every value x below f(o_j): x is reached by itself and by all that
//     reach o_j, so c(x) >= c_0j + 1. The rows that matter hold values
//     x >= f(o_j).
//  2. Their counts c(x) = #{y : y >= f(x)} take only values y >= f(x) >=
//     f(f(o_j)). So the values at or above f(f(o_j)) (about c_0j of the
//     B + 1), sorted, give every count that matters: walking them in
//     increasing order, f of the current value never decreases, and one
//     forward pointer counts the values below it.
// The steps run from the last category r_k back to r_1, each folding its
// rows into the running minima q_b = Q_b,i.
#include "minp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <limits>

#include "summary.h"
#include "../storage/owned.h"
#include "../storage/zalloc.h"

namespace compperm {

namespace {

// A block of n zero-filled T (at least one), released on every path.
template <typename T>
class owned_block {
 public:
  explicit owned_block(int n)
      : p_(static_cast<T *>(zalloc(n < 1 ? 1 : n, sizeof(T)))) {}
  ~owned_block() { std::free(p_); }
  owned_block(const owned_block &) = delete;
  owned_block &operator=(const owned_block &) = delete;
  bool ok() const { return p_ != nullptr; }
  T *get() const { return p_; }

 private:
  T *p_;
};

// The values of one column in hand: each a word holding an order key of
// the value rounded to single precision (high half) and its row (low
// half), twice (a radix pass reads one copy and writes the other); the
// values in sorted order; and the counts of the radix passes.
struct column_work {
  explicit column_work(int n)
      : word(n), word2(n), value(n), counts(radix_passes * radix_size) {}
  bool ok() const {
    return word.ok() && word2.ok() && value.ok() && counts.ok();
  }
  static constexpr int radix_bits = 11;
  static constexpr int radix_size = 1 << radix_bits;
  static constexpr int radix_passes = 3;  // 33 bits cover the 32-bit key
  owned_block<std::uint64_t> word, word2;
  owned_block<double> value;
  owned_block<int> counts;
};

// An unsigned integer in the order of the floats, for x not NaN: x rounded
// to single precision (rounding keeps order: x < y never gives
// float(x) > float(y)), its bits with the sign bit set for +0 and above,
// all flipped for -0 and below. Values that round to one float, or are
// equal, share a key and are put in order afterwards.
inline std::uint64_t order_key(double x) {
  const float y = static_cast<float>(x);
  std::uint32_t u;
  std::memcpy(&u, &y, sizeof u);
  u = (u >> 31) != 0 ? ~u : u | (std::uint32_t{1} << 31);
  return static_cast<std::uint64_t>(u) << 32;
}

// Sorts the first m words of w.word by their keys (stable, least
// significant digit first, a pass skipped where every key has the same
// digit), a short column by insertion; the result is in w.word.
void sort_keys(column_work &w, int m) {
  std::uint64_t *word = w.word.get(), *word2 = w.word2.get();
  if (m <= 64) {
    for (int a = 1; a < m; ++a) {
      const std::uint64_t x = word[a];
      int b = a;
      for (; b > 0 && (word[b - 1] >> 32) > (x >> 32); --b) word[b] = word[b - 1];
      word[b] = x;
    }
    return;
  }
  constexpr int bits = column_work::radix_bits, size = column_work::radix_size;
  constexpr int passes = column_work::radix_passes;
  constexpr std::uint64_t mask = size - 1;
  int *counts = w.counts.get();
  for (int q = 0; q < passes * size; ++q) counts[q] = 0;
  for (int t = 0; t < m; ++t) {
    const std::uint64_t key = word[t] >> 32;
    for (int d = 0; d < passes; ++d) ++counts[d * size + ((key >> (bits * d)) & mask)];
  }
  for (int d = 0; d < passes; ++d) {
    int *c = counts + d * size;
    const int shift = 32 + bits * d;
    if (c[(word[0] >> shift) & mask] == m) continue;  // one digit value
    int at = 0;
    for (int v = 0; v < size; ++v) {
      const int here = c[v];
      c[v] = at;
      at += here;
    }
    for (int t = 0; t < m; ++t) word2[c[(word[t] >> shift) & mask]++] = word[t];
    std::swap(word, word2);
  }
  if (word != w.word.get())
    std::memcpy(w.word.get(), word, sizeof(std::uint64_t) * m);
}

// The values of the m sorted words (row 0 the observed value o, row b the
// value x[b-1]) into w.value, in increasing order: a run of words of one
// key (values that round to one float) that is out of order by value is
// sorted by value first.
void sorted_values(column_work &w, int m, double o, const double *x) {
  std::uint64_t *word = w.word.get();
  double *value = w.value.get();
  auto value_of = [&](std::uint64_t wd) {
    const int r = static_cast<int>(wd & 0xffffffffu);
    return r == 0 ? o : x[r - 1];
  };
  for (int t = 0; t < m; ++t) value[t] = value_of(word[t]);
  for (int t = 0; t < m;) {
    int end = t + 1;
    bool in_order = true;
    for (; end < m && (word[end] >> 32) == (word[t] >> 32); ++end)
      in_order = in_order && value[end - 1] <= value[end];
    if (!in_order) {
      std::sort(word + t, word + end, [&](std::uint64_t a, std::uint64_t b) {
        return value_of(a) < value_of(b);
      });
      for (int u = t; u < end; ++u) value[u] = value_of(word[u]);
    }
    t = end;
  }
}

// c_0j: the values of rows 0..B of the column (o, then x[0..nperm-1]) that
// reach o, NaN values never reaching.
int observed_count(double o, const double *x, int nperm) {
  const double floor = tie_floor(o);
  int c = o >= floor ? 1 : 0;
  for (int b = 0; b < nperm; ++b) c += x[b] >= floor ? 1 : 0;
  return c;
}

// Folds category j's rows into the running minima q[0..B]: q_b =
// min(q_b, c_bj) for every row b with x_bj >= f(o) and c_bj <= c0 (fact 1),
// the counts from the values at or above f(f(o)), sorted (fact 2).
void fold_category(double o, const double *x, int nperm, int c0, int *q,
                   column_work &w) {
  const double floor = tie_floor(o);
  const double lowest = tie_floor(floor);
  std::uint64_t *word = w.word.get();
  int k = 0;
  if (o >= lowest) word[k++] = order_key(o);
  for (int b = 0; b < nperm; ++b) {
    // Written always, kept when it qualifies: no branch to mispredict. A
    // NaN fails the comparison, and its word is overwritten.
    word[k] = order_key(x[b]) | static_cast<std::uint64_t>(b + 1);
    k += x[b] >= lowest ? 1 : 0;
  }
  sort_keys(w, k);
  sorted_values(w, k, o, x);
  word = w.word.get();
  const double *value = w.value.get();
  int below = 0;  // #{t' : value[t'] < f(value[t])}
  for (int t = 0; t < k; ++t) {
    const double reference = tie_floor(value[t]);
    while (value[below] < reference) ++below;  // stops at t: f(v) <= v
    if (value[t] < floor) continue;
    const int c = k - below;
    const int r = static_cast<int>(word[t] & 0xffffffffu);
    if (c <= c0 && c < q[r]) q[r] = c;
  }
}

// #{b in 0..n-1 : q_b <= threshold}.
int count_at_most(const int *q, int n, int threshold) {
  int hits = 0;
  for (int b = 0; b < n; ++b) hits += q[b] <= threshold ? 1 : 0;
  return hits;
}

}  // namespace

bool minp_adjust(const double *observed, const double *perm, int nperm,
                 int ncat, double *adj, stop_poll *poll) {
  const int n = nperm + 1;
  owned_intvec c0(ncat), ord(ncat), hits(ncat), q(n);
  column_work w(n);
  if (!c0.ok() || !ord.ok() || !hits.ok() || !q.ok() || !w.ok()) return false;
  auto column = [&](int j) {
    return perm + static_cast<std::int64_t>(j) * nperm;
  };
  int k = 0;  // the categories of defined o_j, in ord[1..k]
  auto stopped = [&] { return poll != nullptr && poll->stop(); };
  for (int j = 0; j < ncat; ++j) {
    if (std::isnan(observed[j])) continue;
    if (stopped()) return false;
    c0[j + 1] = observed_count(observed[j], column(j), nperm);
    ord[++k] = j;
  }
  std::sort(ord.get() + 1, ord.get() + 1 + k, [&](int a, int b) {
    return c0[a + 1] != c0[b + 1] ? c0[a + 1] < c0[b + 1] : a < b;
  });
  int *qb = q.get() + 1;
  for (int b = 0; b < n; ++b) qb[b] = n;
  for (int i = k; i >= 1; --i) {
    const int j = ord[i];
    if (stopped()) return false;
    fold_category(observed[j], column(j), nperm, c0[j + 1], qb, w);
    hits[i] = count_at_most(qb, n, c0[j + 1]);
  }
  int running = 0;  // max(hits_1, ..., hits_i)
  for (int i = 1; i <= k; ++i) {
    const int j = ord[i];
    if (hits[i] > running) running = hits[i];
    const int a = running > c0[j + 1] ? running : c0[j + 1];
    adj[j] = static_cast<double>(a) / static_cast<double>(n);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int j = 0; j < ncat; ++j)
    if (std::isnan(observed[j])) adj[j] = nan;
  return true;
}

}  // namespace compperm
