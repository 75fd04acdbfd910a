// getpermutation for n = 10^3, 10^5, 10^6, 10^7 beside a literal version
// written here: two separate vectors (the permutation and the keys), the
// keys obtained fresh and zero-filled for every permutation, the identity,
// the seed k + clock, one source_draw() per key, and the quicksort exactly
// as stated: midpoint to lo, a scan exchanging every key below the pivot
// with last + 1, pivot to last, recursion on the left part, loop on the
// right. Both run the same permutation numbers k = 1, 2, ... with the clock
// fixed, so they sort the same key sequences (and give the same
// permutations, which tests/native/quicksort_test.cpp checks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compperm.h"
#include "random/source.h"
#include "storage/owned.h"

namespace {

void literal_swap(int *v, int i, int j) {
  const int t = v[i];
  v[i] = v[j];
  v[j] = t;
}

void literal_sort(int *keys, int *carried, int lo, int hi) {
  while (hi - lo > 0) {
    const int mid = (lo + hi) / 2;
    literal_swap(keys, lo, mid);
    literal_swap(carried, lo, mid);
    const int pivot = keys[lo];
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i) {
      if (keys[i] < pivot) {
        ++last;
        literal_swap(keys, last, i);
        literal_swap(carried, last, i);
      }
    }
    literal_swap(keys, lo, last);
    literal_swap(carried, lo, last);
    literal_sort(keys, carried, lo, last - 1);
    lo = last + 1;
  }
}

void literal_getpermutation(int *perm, int k) {
  const int n = perm[0];
  int *keys = static_cast<int *>(std::calloc(static_cast<size_t>(n) + 1,
                                             sizeof(int)));
  keys[0] = n;
  for (int i = 1; i <= n; ++i) perm[i] = i;
  compperm::source_seed(static_cast<std::uint32_t>(k) +
                        static_cast<std::uint32_t>(compperm::clock_reading()));
  for (int i = 1; i <= n; ++i) keys[i] = compperm::source_draw();
  literal_sort(keys, perm, 1, n);
  std::free(keys);
}

template <bool Literal>
void BM_getpermutation(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  compperm::testing_seam::fix_clock(0);
  compperm::owned_intvec perm(n);
  int k = 0;
  for (auto _ : state) {
    ++k;
    if (Literal)
      literal_getpermutation(perm.get(), k);
    else
      getpermutation(perm.get(), k);
    benchmark::DoNotOptimize(perm[1]);
  }
  compperm::testing_seam::release_clock();
  state.SetItemsProcessed(state.iterations() * n);
}

double smallest(const std::vector<double> &v) {
  return *std::min_element(v.begin(), v.end());
}

void sizes(benchmark::internal::Benchmark *b) {
  b->Arg(1000)->Arg(100000)->Arg(1000000)->Arg(10000000);
  b->ComputeStatistics("min", smallest)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_getpermutation, false)->Name("getpermutation")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_getpermutation, true)->Name("getpermutation_literal")->Apply(sizes);

}  // namespace
