// Random tables with given margins: log-factorials, the hypergeometric draw
// by inversion from the mode, and the cell-by-cell table.
#include "table_sampler.h"

#include <cmath>
#include <cstdlib>

#include "../storage/zalloc.h"

namespace compperm {

namespace {

// The most slots a table of log-factorials takes (8 MB of doubles).
constexpr std::int64_t most_log_factorial_slots = std::int64_t{1} << 20;

}  // namespace

double log_factorial(std::int64_t n) {
  if (n <= 18) {
    double f = 1.0;
    for (std::int64_t i = 2; i <= n; ++i) f = f * static_cast<double>(i);
    return std::log(f);
  }
  const double z = static_cast<double>(n) + 1.0;
  const double w = 1.0 / z;
  const double w2 = w * w;
  const double series =
      w * (1.0 / 12.0 -
           w2 * (1.0 / 360.0 -
                 w2 * (1.0 / 1260.0 - w2 * (1.0 / 1680.0 - w2 * (1.0 / 1188.0)))));
  const double half_log_two_pi = 0.91893853320467274178;
  return (z - 0.5) * std::log(z) - z + half_log_two_pi + series;
}

std::int64_t log_factorial_slots(std::int64_t largest) {
  if (largest < 0) return 0;
  return largest < most_log_factorial_slots ? largest + 1
                                            : most_log_factorial_slots;
}

bool log_factorials::reserve(std::int64_t largest) {
  std::free(table_);
  table_ = nullptr;
  size_ = log_factorial_slots(largest);
  if (size_ > 0)
    table_ = static_cast<double *>(
        zalloc(static_cast<std::size_t>(size_), sizeof(double)));
  if (table_ == nullptr) size_ = 0;
  return table_ != nullptr || log_factorial_slots(largest) == 0;
}

log_factorials::~log_factorials() { std::free(table_); }

std::int64_t draw_hypergeometric(stream &s, const log_factorials &lf,
                                 std::int64_t draws, std::int64_t success,
                                 std::int64_t failure) {
  const std::int64_t R = draws, c = success, M = failure;
  const std::int64_t lo = R > M ? R - M : 0;
  const std::int64_t hi = R < c ? R : c;
  if (lo >= hi) return lo;
  const std::int64_t K = c + M;
  // Mode floor((R + 1)(c + 1) / (K + 2)), formed over 128 bits.
  std::int64_t m = static_cast<std::int64_t>(
      static_cast<unsigned __int128>(R + 1) * static_cast<unsigned __int128>(c + 1) /
      static_cast<unsigned __int128>(K + 2));
  if (m < lo) m = lo;
  if (m > hi) m = hi;
  // ln P(m) = ln C(c, m) + ln C(M, R - m) - ln C(K, R).
  const double log_pm = (lf(c) - lf(m) - lf(c - m)) +
                        (lf(M) - lf(R - m) - lf(M - R + m)) -
                        (lf(K) - lf(R) - lf(K - R));
  const double pm = std::exp(log_pm);
  // P(x + 1) / P(x) = (c - x)(R - x) / ((x + 1)(M - R + x + 1)), and
  // P(x - 1) / P(x) = x (M - R + x) / ((c - x + 1)(R - x + 1)).
  const auto up_ratio = [&](std::int64_t x) {
    return (static_cast<double>(c - x) * static_cast<double>(R - x)) /
           (static_cast<double>(x + 1) * static_cast<double>(M - R + x + 1));
  };
  const auto down_ratio = [&](std::int64_t x) {
    return (static_cast<double>(x) * static_cast<double>(M - R + x)) /
           (static_cast<double>(c - x + 1) * static_cast<double>(R - x + 1));
  };
  for (;;) {
    const double u = stream_uniform(s);
    double sum = pm;
    if (u <= sum) return m;
    std::int64_t up = m, down = m;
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
    // u lies beyond the summed probabilities (their rounding): draw again.
  }
}

bool draw_table(stream &s, const log_factorials &lf, const std::int64_t *row,
                int nrow, const std::int64_t *col, int ncol, std::int64_t *x,
                std::int64_t *rest, work_poll *poll) {
  std::int64_t left = 0;  // records not yet placed in a row
  for (int j = 0; j < ncol; ++j) {
    rest[j] = col[j];
    left += col[j];
  }
  for (int i = 0; i + 1 < nrow; ++i) {
    std::int64_t *xi = x + static_cast<std::int64_t>(i) * ncol;
    std::int64_t R = row[i];
    std::int64_t tail = left;  // sum of rest[l] over l >= j
    left -= R;
    int j = 0;
    for (; j + 1 < ncol && R > 0; ++j) {
      const std::int64_t c = rest[j];
      tail -= c;
      const std::int64_t v = c == 0 ? 0 : draw_hypergeometric(s, lf, R, c, tail);
      xi[j] = v;
      rest[j] = c - v;
      R -= v;
    }
    for (; j + 1 < ncol; ++j) xi[j] = 0;
    xi[ncol - 1] = R;
    rest[ncol - 1] -= R;
    if (poll != nullptr && poll->stop(ncol)) return false;
  }
  std::int64_t *last = x + static_cast<std::int64_t>(nrow - 1) * ncol;
  for (int j = 0; j < ncol; ++j) last[j] = rest[j];
  return true;
}

}  // namespace compperm
