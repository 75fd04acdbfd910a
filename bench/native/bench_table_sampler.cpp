// The random-table sampler, the hypergeometric draw of today beside the
// walk from the mode it replaced (kept here as the reference), on
//   - one hypergeometric law of each standard deviation 2, 8, 16, 32, 128;
//   - a 5 x 225 table of 21 457 records whose column totals fall off as a
//     species-abundance curve (a few in the thousands, many below ten),
//     as the tree counts of a forest plot by habitat;
//   - a 10 x 20 table of 10^6 records, rows equal, columns in proportion
//     to 1..20.
// Counters: ns_per_draw (one hypergeometric) and us_per_table. On a shared
// machine, compare the _min aggregates of repeated runs, e.g.
//   compperm_bench --benchmark_filter=Sampler --benchmark_repetitions=7
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "random/table_sampler.h"

namespace {

using compperm::stream;
using std::int64_t;

// The draw before the ratio of uniforms: inversion from the mode for
// every law (mode by a 128-bit division, P(m) by exp, a division a step).
// Not inlined, so that its setting up is not hoisted out of the bench loop
// (the law is the same every draw), which the library's draw cannot be.
__attribute__((noinline)) int64_t walk_from_mode(stream &s,
                                                 const compperm::log_factorials &lf,
                                                 int64_t R, int64_t c, int64_t M) {
  const int64_t lo = R > M ? R - M : 0;
  const int64_t hi = R < c ? R : c;
  if (lo >= hi) return lo;
  const int64_t K = c + M;
  int64_t m = static_cast<int64_t>(static_cast<unsigned __int128>(R + 1) *
                                   static_cast<unsigned __int128>(c + 1) /
                                   static_cast<unsigned __int128>(K + 2));
  if (m < lo) m = lo;
  if (m > hi) m = hi;
  const double log_pm = (lf(c) - lf(m) - lf(c - m)) + (lf(M) - lf(R - m) - lf(M - R + m)) -
                        (lf(K) - lf(R) - lf(K - R));
  const double pm = std::exp(log_pm);
  const auto up_ratio = [&](int64_t x) {
    return (static_cast<double>(c - x) * static_cast<double>(R - x)) /
           (static_cast<double>(x + 1) * static_cast<double>(M - R + x + 1));
  };
  const auto down_ratio = [&](int64_t x) {
    return (static_cast<double>(x) * static_cast<double>(M - R + x)) /
           (static_cast<double>(c - x + 1) * static_cast<double>(R - x + 1));
  };
  for (;;) {
    const double u = compperm::stream_uniform(s);
    double sum = pm;
    if (u <= sum) return m;
    int64_t up = m, down = m;
    double p_up = up < hi ? pm * up_ratio(up) : 0.0;
    double p_down = down > lo ? pm * down_ratio(down) : 0.0;
    while (p_up > 0.0 || p_down > 0.0) {
      if (p_up >= p_down) {
        ++up;
        sum = sum + p_up;
        if (u <= sum) return up;
        p_up = up < hi ? p_up * up_ratio(up) : 0.0;
      } else {
        --down;
        sum = sum + p_down;
        if (u <= sum) return down;
        p_down = down > lo ? p_down * down_ratio(down) : 0.0;
      }
    }
  }
}

// draw_table's scheme with the reference draw.
void table_by_walk(stream &s, const compperm::log_factorials &lf, const int64_t *row,
                   int nrow, const int64_t *col, int ncol, int64_t *x, int64_t *rest) {
  int64_t left = 0;
  for (int j = 0; j < ncol; ++j) {
    rest[j] = col[j];
    left += col[j];
  }
  for (int i = 0; i + 1 < nrow; ++i) {
    int64_t *xi = x + static_cast<int64_t>(i) * ncol;
    int64_t R = row[i], tail = left;
    left -= R;
    int j = 0;
    for (; j + 1 < ncol && R > 0; ++j) {
      const int64_t c = rest[j];
      tail -= c;
      const int64_t v = c == 0 ? 0 : walk_from_mode(s, lf, R, c, tail);
      xi[j] = v;
      rest[j] = c - v;
      R -= v;
    }
    for (; j + 1 < ncol; ++j) xi[j] = 0;
    xi[ncol - 1] = R;
    rest[ncol - 1] -= R;
  }
  int64_t *last = x + static_cast<int64_t>(nrow - 1) * ncol;
  for (int j = 0; j < ncol; ++j) last[j] = rest[j];
}

// A hypergeometric law of standard deviation about sd: draws = 4 sd^2 + ...
// taken from a population four times as large, half successes.
void law_of_sd(int sd, int64_t &R, int64_t &c, int64_t &M) {
  R = static_cast<int64_t>(sd) * sd * 16 / 3;  // var = R/4 * 3/4
  c = 2 * R;
  M = 2 * R;
}

void BM_SamplerDraw(benchmark::State &state) {
  int64_t R, c, M;
  law_of_sd(static_cast<int>(state.range(0)), R, c, M);
  compperm::log_factorials lf(c + M);
  stream s = compperm::stream_at(compperm::run_key("bench"), 1, 0);
  const bool reference = state.range(1) != 0;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += reference ? walk_from_mode(s, lf, R, c, M)
                     : compperm::draw_hypergeometric(s, lf, R, c, M);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_draw"] = benchmark::Counter(
      1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(reference ? "walk from the mode" : "today's draw");
}
BENCHMARK(BM_SamplerDraw)->ArgsProduct({{2, 8, 16, 32, 128}, {1, 0}});

// Column totals of a species-abundance curve: total_j proportional to
// 1 / (j + 1)^1.6, at least 1, the remainder added to the first.
std::vector<int64_t> abundance_columns(int ncol, int64_t total) {
  std::vector<int64_t> col(ncol);
  double w = 0;
  for (int j = 0; j < ncol; ++j) w += std::pow(j + 1.0, -1.6);
  int64_t sum = 0;
  for (int j = 0; j < ncol; ++j) {
    col[j] = static_cast<int64_t>(total * std::pow(j + 1.0, -1.6) / w);
    if (col[j] < 1) col[j] = 1;
    sum += col[j];
  }
  col[0] += total - sum;
  return col;
}

void run_table(benchmark::State &state, const std::vector<int64_t> &row,
               const std::vector<int64_t> &col) {
  int64_t N = 0;
  for (int64_t r : row) N += r;
  compperm::log_factorials lf(N);
  const int nr = static_cast<int>(row.size()), nc = static_cast<int>(col.size());
  std::vector<int64_t> x(row.size() * col.size()), rest(col.size());
  const bool reference = state.range(0) != 0;
  const uint64_t key = compperm::run_key("bench tables");
  uint64_t k = 0;
  for (auto _ : state) {
    stream s = compperm::stream_at(key, ++k, 0);
    if (reference)
      table_by_walk(s, lf, row.data(), nr, col.data(), nc, x.data(), rest.data());
    else
      compperm::draw_table(s, lf, row.data(), nr, col.data(), nc, x.data(), rest.data());
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["us_per_table"] = benchmark::Counter(
      1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(reference ? "walk from the mode" : "today's draw");
}

void BM_SamplerForestTable(benchmark::State &state) {
  const std::vector<int64_t> col = abundance_columns(225, 21457);
  std::vector<int64_t> row = {4291, 4291, 4291, 4291, 4293};
  run_table(state, row, col);
}
BENCHMARK(BM_SamplerForestTable)->Arg(1)->Arg(0);

void BM_SamplerMillionRecords(benchmark::State &state) {
  std::vector<int64_t> row(10, 100000), col(20);
  int64_t sum = 0;
  for (int j = 0; j < 20; ++j) sum += col[j] = 1000000LL * (j + 1) / 210;
  col[19] += 1000000 - sum;
  run_table(state, row, col);
}
BENCHMARK(BM_SamplerMillionRecords)->Arg(1)->Arg(0);

}  // namespace
