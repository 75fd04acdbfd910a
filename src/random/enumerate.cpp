// Complete enumeration of arrangements (enumerate.h).
#include "enumerate.h"

#include <limits>

namespace compperm {

double multiset_arrangements(const int *c, int L) {
  using wide = unsigned __int128;
  const std::uint64_t cap = static_cast<std::uint64_t>(max_arrangements);
  std::uint64_t a = 1, m = 0;
  for (int l = 1; l <= L; ++l)
    for (int j = 1; j <= c[l]; ++j) {
      ++m;
      const wide next = static_cast<wide>(a) * m / static_cast<unsigned>(j);
      if (next > cap) return std::numeric_limits<double>::infinity();
      a = static_cast<std::uint64_t>(next);
    }
  return static_cast<double>(a);
}

// At position i, the sequences that put label l there number
// T c_l / m, T those of the remaining m items: the rank falls in the run of
// the first label whose sequences it does not pass.
void multiset_unrank(std::uint64_t r, double A, int *c, int L, int n, int *M) {
  using wide = unsigned __int128;
  std::uint64_t total = static_cast<std::uint64_t>(A);
  std::uint64_t m = static_cast<std::uint64_t>(n);
  for (int i = 1; i <= n; ++i, --m) {
    for (int l = 1; l <= L; ++l) {
      if (c[l] == 0) continue;
      const std::uint64_t t = static_cast<std::uint64_t>(
          static_cast<wide>(total) * static_cast<unsigned>(c[l]) / m);
      if (r < t) {
        M[i] = l;
        --c[l];
        total = t;
        break;
      }
      r -= t;
    }
  }
  for (int i = 1; i <= n; ++i) ++c[M[i]];
}

// The successor of M: the last i with M[i] < M[i+1] takes the smallest
// label above it among M[i+1..n] (the last such, the suffix being
// non-increasing), and the suffix, still non-increasing, is reversed into
// increasing order. Without such an i, M is the last sequence and its
// reversal the first.
int multiset_successor(int *M, int n) {
  int i = n - 1;
  while (i >= 1 && M[i] >= M[i + 1]) --i;
  if (i >= 1) {
    int j = n;
    while (M[j] <= M[i]) --j;
    const int t = M[i];
    M[i] = M[j];
    M[j] = t;
  }
  for (int a = i + 1, b = n; a < b; ++a, --b) {
    const int t = M[a];
    M[a] = M[b];
    M[b] = t;
  }
  return i >= 1 ? i : 1;
}

enumerating_permuter::enumerating_permuter(int nstream, const int *start,
                                           const int *labels, int maxlabel,
                                           std::uint64_t first)
    : nstream_(nstream),
      first_(first),
      pos0_(nstream + 1),
      lab0_(nstream),
      nlab_(nstream),
      count_(nstream),
      radix_(nstream),
      mult_(start[nstream]),
      run_(start[nstream]),
      slots_(start[nstream]),
      carried_(nstream),
      last_(nstream),
      within_(nstream),
      drawn_(start[nstream]),
      dest_(start[nstream]),
      items_(start[nstream]),
      later_(start[nstream]) {
  const owned_intvec id(maxlabel + 1), stamp(maxlabel + 1), cursor(start[nstream]);
  if (!pos0_.ok() || !lab0_.ok() || !nlab_.ok() || !count_.ok() ||
      !radix_.ok() || !mult_.ok() || !run_.ok() || !slots_.ok() ||
      !carried_.ok() || !last_.ok() || !within_.ok() || !drawn_.ok() ||
      !dest_.ok() || !items_.ok() || !later_.ok() || !id.ok() || !stamp.ok() ||
      !cursor.ok())
    return;
  int labs = 0;  // labels of the streams before g
  for (int g = 0; g < nstream; ++g) {
    const int p0 = start[g], n = start[g + 1] - p0;
    // Labels numbered 1..L by first occurrence; their multiplicities.
    int L = 0;
    for (int p = 0; p < n; ++p) {
      const int x = labels[p0 + p];
      if (stamp[x + 1] != g + 1) {
        stamp[x + 1] = g + 1;
        id[x + 1] = ++L;
      }
      drawn_[p0 + p + 1] = id[x + 1];  // the dense labels, for a moment
      ++mult_[labs + id[x + 1]];
    }
    // Each label's run of slots, then the positions (1..n) in order.
    int at = p0 + 1;
    for (int l = 1; l <= L; ++l) {
      run_[labs + l] = at;
      cursor[labs + l] = at;
      at += mult_[labs + l];
    }
    for (int p = 0; p < n; ++p) slots_[cursor[labs + drawn_[p0 + p + 1]]++] = p + 1;
    pos0_[g + 1] = p0;
    pos0_[g + 2] = p0 + n;
    lab0_[g + 1] = labs;
    nlab_[g + 1] = L;
    count_[g + 1] = multiset_arrangements(mult_.get() + labs, L);
    radix_[g + 1] = total_;
    total_ = total_ * count_[g + 1];
    if (total_ > max_arrangements) total_ = std::numeric_limits<double>::infinity();
    labs += L;
  }
  ok_ = true;
}

// Item u's position is the next free one of its label's run: the run's
// first slot plus the items of that label before u, which are the label's
// multiplicity less one less those after u. The items are walked from the
// last, counting each label's items behind them.
void enumerating_permuter::place(int s, int from) {
  const int p0 = pos0_[s], n = pos0_[s + 1] - p0, labs = lab0_[s];
  const int *M = drawn_.get() + p0;
  int *dest = dest_.get() + p0;
  int *later = later_.get() + labs;
  for (int u = n; u >= from; --u) {
    const int l = M[u];
    dest[u] = slots_[run_[labs + l] + mult_[labs + l] - 1 - later[l]];
    ++later[l];
  }
  for (int u = from; u <= n; ++u) later[M[u]] = 0;
}

// The digit of stream slot s moves once every radix ranks; a rank that
// follows the last one carried moves it by one, or not at all.
void enumerating_permuter::arrange(int s, std::uint64_t r) {
  const std::uint64_t radix = static_cast<std::uint64_t>(radix_[s]);
  const int p0 = pos0_[s], n = pos0_[s + 1] - p0;
  int *M = drawn_.get() + p0;
  if (carried_[s] && r == last_[s]) return;
  if (carried_[s] && r == last_[s] + 1) {
    last_[s] = r;
    if (++within_[s] < radix) return;
    within_[s] = 0;
    if (n >= 1) place(s, multiset_successor(M, n));
    return;
  }
  const std::uint64_t A = static_cast<std::uint64_t>(count_[s]);
  multiset_unrank((r / radix) % A, count_[s], mult_.get() + lab0_[s], nlab_[s],
                  n, M);
  place(s, 1);
  carried_[s] = 1;
  last_[s] = r;
  within_[s] = r % radix;
}

void enumerating_permuter::carry(int n, int *carried, int k, int g, int *) {
  if (g < 0 || g >= nstream_ || total_ > max_arrangements) return;
  const int s = g + 1;
  if (n != pos0_[s + 1] - pos0_[s]) return;
  arrange(s, first_ - 1 + static_cast<std::uint64_t>(k) - 1);
  const int *dest = dest_.get() + pos0_[s];
  for (int u = 1; u <= n; ++u) items_[u] = carried[u];
  for (int u = 1; u <= n; ++u) carried[dest[u]] = items_[u];
}

}  // namespace compperm
