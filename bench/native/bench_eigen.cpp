// The symmetric eigendecomposition on random symmetric matrices of order
// 100, 500 and 1000: DiagobgComp (column-major working copy) and, when the
// reference LAPACK is linked in, its dsyev (all eigenvalues and
// eigenvectors).
//
// Every iteration starts from a fresh copy of the same matrix; the copy is
// made with the timer paused.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "compperm.h"
#include "storage/owned.h"

#ifdef COMPPERM_BENCH_LAPACK
extern "C" void dsyev_(const char *jobz, const char *uplo, const int *n,
                       double *a, const int *lda, double *w, double *work,
                       const int *lwork, int *info);
#endif

namespace {

// Lower triangle and diagonal of a symmetric matrix with entries uniform on
// (-1, 1), row-major n x n, mirrored into the upper triangle.
std::vector<double> random_symmetric(int n) {
  std::mt19937_64 gen(12345 + n);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      a[static_cast<size_t>(i) * n + j] = a[static_cast<size_t>(j) * n + i] =
          u(gen);
  return a;
}

void load(const std::vector<double> &a, int n, const compperm::owned_tab &w) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      w[i][j] = a[static_cast<size_t>(i - 1) * n + (j - 1)];
}

template <void (*Method)(int, tab, vec, int *)>
void BM_Eigen(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = random_symmetric(n);
  compperm::owned_tab w(n, n);
  compperm::owned_vec d(n);
  int rank = 0;
  for (auto _ : state) {
    state.PauseTiming();
    load(a, n, w);
    state.ResumeTiming();
    Method(n, w.get(), d.get(), &rank);
    benchmark::DoNotOptimize(rank);
    benchmark::ClobberMemory();
  }
  state.counters["rank"] = rank;
}

void BM_DiagobgComp(benchmark::State &state) { BM_Eigen<DiagobgComp>(state); }

BENCHMARK(BM_DiagobgComp)->Arg(100)->Arg(500)->Arg(1000)
    ->Unit(benchmark::kMillisecond);

#ifdef COMPPERM_BENCH_LAPACK
// dsyev with jobz = 'V' (eigenvectors), uplo = 'L', on the column-major
// copy (the matrix is symmetric, so row- and column-major agree), with the
// optimal workspace obtained by a size query first.
void BM_Dsyev(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a = random_symmetric(n);
  std::vector<double> m(a.size()), ev(n);
  int info = 0, query = -1;
  double size = 0;
  dsyev_("V", "L", &n, m.data(), &n, ev.data(), &size, &query, &info);
  int lwork = static_cast<int>(size);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    state.PauseTiming();
    m = a;
    state.ResumeTiming();
    dsyev_("V", "L", &n, m.data(), &n, ev.data(), work.data(), &lwork, &info);
    benchmark::DoNotOptimize(info);
    benchmark::ClobberMemory();
  }
  if (info != 0) state.SkipWithError("dsyev did not converge");
}
BENCHMARK(BM_Dsyev)->Arg(100)->Arg(500)->Arg(1000)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
