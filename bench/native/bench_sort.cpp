// The toolkit's sorts with a carried vector on the inputs that made the
// plain midpoint quicksort quadratic, beside that plain quicksort written
// out here (midpoint to lo, a scan moving every key beyond the pivot to
// last + 1, pivot to last, recursion on the left part, loop on the right),
// and on random keys, where both make the same exchanges:
//   trirap on 0/1 keys, trild on all-equal keys (both shallow: the library
//   makes the repeated passes on one pivot value in O(1) each), and
//   trirapideint on organ-pipe keys 1..m, m..1 (deep: the library finishes
//   ranges past the depth bound by a stable sort).
// Both sides run in the same binary on the same inputs, each iteration
// sorting a fresh copy. Sizes 2^12, 2^14, 2^16 show the growth: 16 times
// the time for 4 times the keys in the plain sort, about 4.5 times in the
// library.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "compperm.h"

namespace {

// The plain quicksort with a carried vector, ascending (less) or
// descending (greater), on 1-based arrays.
template <typename Key, typename Beyond>
void plain_sort(Key *keys, int *carried, int lo, int hi, Beyond beyond) {
  while (hi - lo > 0) {
    const int mid = (lo + hi) / 2;
    std::swap(keys[lo], keys[mid]);
    std::swap(carried[lo], carried[mid]);
    const Key pivot = keys[lo];
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i)
      if (beyond(keys[i], pivot)) {
        ++last;
        std::swap(keys[last], keys[i]);
        std::swap(carried[last], carried[i]);
      }
    std::swap(keys[lo], keys[last]);
    std::swap(carried[lo], carried[last]);
    plain_sort(keys, carried, lo, last - 1, beyond);
    lo = last + 1;
  }
}

enum shape { kCoin, kEqual, kOrganPipe, kRandom };

std::vector<double> keys_of(shape s, int n) {
  std::mt19937 gen(77);
  std::vector<double> k(n + 1, 0.0);
  k[0] = n;
  for (int i = 1; i <= n; ++i) {
    switch (s) {
      case kCoin: k[i] = static_cast<double>(gen() % 2); break;
      case kEqual: k[i] = 1.0; break;
      case kOrganPipe: k[i] = i <= (n + 1) / 2 ? i : n + 1 - i; break;
      case kRandom: k[i] = static_cast<double>(gen() % 32768); break;
    }
  }
  return k;
}

// trirap (ascending through trild and a reversal) or the plain descending
// sort and the same reversal.
template <bool Library>
void BM_Trirap(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> keys = keys_of(static_cast<shape>(state.range(1)), n);
  std::vector<double> x(keys.size());
  std::vector<int> c(keys.size());
  for (auto _ : state) {
    std::copy(keys.begin(), keys.end(), x.begin());
    if (Library) {
      trirap(x.data(), c.data());
    } else {
      for (int i = 1; i <= n; ++i) c[i] = i;
      plain_sort(x.data(), c.data(), 1, n, [](double a, double b) { return a > b; });
      std::reverse(x.begin() + 1, x.end());
      std::reverse(c.begin() + 1, c.end());
    }
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
}

template <bool Library>
void BM_Trild(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> keys = keys_of(static_cast<shape>(state.range(1)), n);
  std::vector<double> x(keys.size());
  std::vector<int> c(keys.size());
  for (auto _ : state) {
    std::copy(keys.begin(), keys.end(), x.begin());
    for (int i = 1; i <= n; ++i) c[i] = i;
    if (Library)
      trild(x.data(), c.data(), 1, n);
    else
      plain_sort(x.data(), c.data(), 1, n, [](double a, double b) { return a > b; });
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
}

template <bool Library>
void BM_Trirapideint(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> real = keys_of(static_cast<shape>(state.range(1)), n);
  const std::vector<int> keys(real.begin(), real.end());
  std::vector<int> k(keys.size()), c(keys.size());
  for (auto _ : state) {
    std::copy(keys.begin(), keys.end(), k.begin());
    for (int i = 1; i <= n; ++i) c[i] = i;
    if (Library)
      trirapideint(k.data(), c.data(), 1, n);
    else
      plain_sort(k.data(), c.data(), 1, n, [](int a, int b) { return a < b; });
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
}

void sizes(benchmark::internal::Benchmark *b, shape s) {
  for (const int n : {1 << 12, 1 << 14, 1 << 16}) b->Args({n, s});
  b->Unit(benchmark::kMillisecond);
}

// The worst cases, library then plain, then random keys for both.
BENCHMARK_TEMPLATE(BM_Trirap, true)->Apply([](auto *b) { sizes(b, kCoin); });
BENCHMARK_TEMPLATE(BM_Trirap, false)->Apply([](auto *b) { sizes(b, kCoin); });
BENCHMARK_TEMPLATE(BM_Trild, true)->Apply([](auto *b) { sizes(b, kEqual); });
BENCHMARK_TEMPLATE(BM_Trild, false)->Apply([](auto *b) { sizes(b, kEqual); });
BENCHMARK_TEMPLATE(BM_Trirapideint, true)->Apply([](auto *b) { sizes(b, kOrganPipe); });
BENCHMARK_TEMPLATE(BM_Trirapideint, false)->Apply([](auto *b) { sizes(b, kOrganPipe); });
BENCHMARK_TEMPLATE(BM_Trirap, true)->Apply([](auto *b) { sizes(b, kRandom); });
BENCHMARK_TEMPLATE(BM_Trirap, false)->Apply([](auto *b) { sizes(b, kRandom); });
BENCHMARK_TEMPLATE(BM_Trirapideint, true)->Apply([](auto *b) { sizes(b, kRandom); });
BENCHMARK_TEMPLATE(BM_Trirapideint, false)->Apply([](auto *b) { sizes(b, kRandom); });

}  // namespace
