// changeintlevels (hash lookup, linear in n) against the literal scans
// over the list of distinct codes (n * k): 10^5 distinct codes, and 10^6
// codes taking 10^3 distinct values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "compperm.h"
#include "reference/levels.h"
#include "storage/owned.h"

namespace {

// n codes drawn from `distinct` random 32-bit values (all of them appear
// when distinct == n, in random order).
std::vector<int> codes(int n, int distinct) {
  std::mt19937 gen(4242);
  std::vector<int> pool(distinct);
  for (int &v : pool) v = static_cast<int>(gen());
  std::vector<int> out(n);
  if (distinct == n) {
    out = pool;
  } else {
    for (int &v : out) v = pool[gen() % distinct];
  }
  return out;
}

template <void (*Recode)(intvec, intvec)>
void BM_ChangeIntLevels(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int distinct = static_cast<int>(state.range(1));
  const std::vector<int> c = codes(n, distinct);
  compperm::owned_intvec src(n), dst(n);
  std::copy(c.begin(), c.end(), src.get() + 1);
  for (auto _ : state) {
    Recode(src.get(), dst.get());
    benchmark::ClobberMemory();
  }
  state.counters["k"] = distinct;
}

void Fast(intvec s, intvec d) { changeintlevels(s, d); }
void Literal(intvec s, intvec d) { reference::changeintlevels(s, d); }

BENCHMARK_TEMPLATE(BM_ChangeIntLevels, Fast)
    ->Args({100000, 100000})
    ->Args({1000000, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ChangeIntLevels, Literal)
    ->Args({100000, 100000})
    ->Args({1000000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
