// Random tables with given margins: log-factorials, the hypergeometric draw
// (inversion from the mode for laws of small variance, ratio of uniforms
// for the others), and the cell-by-cell table.
#include "table_sampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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

std::int64_t log_factorial_bytes(std::int64_t largest) {
  return log_factorial_slots(largest) *
         static_cast<std::int64_t>(sizeof(double) + 2 * sizeof(std::int64_t));
}

double scaled_factorial(double log_value, std::int64_t &exponent) {
  const double ln2 = 0.69314718055994530942;
  exponent = static_cast<std::int64_t>(std::floor(log_value / ln2));
  return std::exp(log_value - static_cast<double>(exponent) * ln2);
}

bool log_factorials::reserve(std::int64_t largest) {
  std::free(table_);
  std::free(scaled_);
  table_ = nullptr;
  scaled_ = nullptr;
  size_ = log_factorial_slots(largest);
  if (size_ > 0) {
    table_ = static_cast<double *>(
        zalloc(static_cast<std::size_t>(size_), sizeof(double)));
    scaled_ = static_cast<scaled_slot *>(
        zalloc(static_cast<std::size_t>(size_), sizeof(scaled_slot)));
  }
  if (table_ == nullptr || scaled_ == nullptr) {
    std::free(table_);
    std::free(scaled_);
    table_ = nullptr;
    scaled_ = nullptr;
    size_ = 0;
  }
  return table_ != nullptr || log_factorial_slots(largest) == 0;
}

log_factorials::~log_factorials() {
  std::free(table_);
  std::free(scaled_);
}

namespace {

// The hypergeometric law of one draw: `draws` (R) items taken without
// replacement from c successes and M failures, K = c + M, on the support
// lo..hi, with P(x + 1) / P(x) = (c - x)(R - x) / ((x + 1)(M - R + x + 1)).
struct hyper_law {
  std::int64_t R, c, M, lo, hi;
};

// -ln(x! (c - x)! (R - x)! (M - R + x)!): ln P(x) up to a constant of the
// law, from the table of log-factorials.
double log_weight(const log_factorials &lf, const hyper_law &h, std::int64_t x) {
  return -(((lf(x) + lf(h.c - x)) + lf(h.R - x)) + lf(h.M - h.R + x));
}

// The mode floor((R + 1)(c + 1) / (K + 2)), clamped to lo..hi. Where the
// product fits 64 bits it is an integer quotient, exact; beyond, the
// quotient in doubles is a guess, exact up to its rounding, moved while a
// neighbour is more probable, compared over 128-bit integers (exact, no
// division), so the result is a true mode for every margin.
std::int64_t hyper_mode(const hyper_law &h) {
  using wide = __int128;
  const std::int64_t K = h.c + h.M;
  std::int64_t m;
  const bool narrow = h.R < (std::int64_t{1} << 31) && h.c < (std::int64_t{1} << 31);
  if (narrow) {
    m = static_cast<std::int64_t>(static_cast<std::uint64_t>(h.R + 1) *
                                  static_cast<std::uint64_t>(h.c + 1) /
                                  static_cast<std::uint64_t>(K + 2));
  } else {
    m = static_cast<std::int64_t>((static_cast<double>(h.R) + 1.0) *
                                  (static_cast<double>(h.c) + 1.0) /
                                  (static_cast<double>(K) + 2.0));
  }
  if (m < h.lo) m = h.lo;
  if (m > h.hi) m = h.hi;
  if (narrow) return m;
  // P(m + 1) > P(m) iff (c - m)(R - m) > (m + 1)(M - R + m + 1).
  while (m < h.hi && static_cast<wide>(h.c - m) * (h.R - m) >
                         static_cast<wide>(m + 1) * (h.M - h.R + m + 1))
    ++m;
  // P(m - 1) > P(m) iff m (M - R + m) > (c - m + 1)(R - m + 1).
  while (m > h.lo && static_cast<wide>(m) * (h.M - h.R + m) >
                         static_cast<wide>(h.c - m + 1) * (h.R - m + 1))
    --m;
  return m;
}

// x 2^e, for x of a few units and any e: exact where the result is a
// normal double (a product by 2^e built from its bits), else by ldexp
// (0 far below, infinity far above).
double times_power_of_two(double x, std::int64_t e) {
  if (e >= -1000 && e <= 1000) {
    const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return x * scale;
  }
  return std::ldexp(x, e < 0 ? -2200 : 2200);
}

// P(x) = C(c, x) C(M, R - x) / C(K, R)
//      = c! M! R! (K - R)! / (x! (c - x)! (R - x)! (M - R + x)! K!),
// each factorial as F 2^E (log_factorials::scaled): the F multiplied and
// divided, the E added, one scaling by a power of two.
double hyper_probability(const log_factorials &lf, const hyper_law &h, std::int64_t x) {
  const std::int64_t K = h.c + h.M;
  std::int64_t e0, e1, e2, e3, e4, e5, e6, e7, e8;
  const double num = (lf.scaled(h.c, e0) * lf.scaled(h.M, e1)) *
                     (lf.scaled(h.R, e2) * lf.scaled(K - h.R, e3));
  const double den = ((lf.scaled(x, e4) * lf.scaled(h.c - x, e5)) *
                      (lf.scaled(h.R - x, e6) * lf.scaled(h.M - h.R + x, e7))) *
                     lf.scaled(K, e8);
  const std::int64_t e = ((e0 + e1) + (e2 + e3)) - (((e4 + e5) + (e6 + e7)) + e8);
  return times_power_of_two(num / den, e);
}

}  // namespace

// Inversion from a start near the mode: P(m) from the scaled factorials,
// then the walk adds the probabilities of the values around m, each from
// its neighbour's by the exact ratio of consecutive terms, in the order m,
// m + 1, m - 1, m + 2, m - 2, ... (a side left out once past its bound or
// once its terms underflow to 0), and stops at the value whose running sum
// reaches u. Any fixed order of the support is an exact inversion, so m
// need not be the mode: it is floor((R + 1)(c + 1) / (K + 2)) in doubles,
// clamped to the support, the mode up to the quotient's rounding (no
// integer division). This order keeps the walk about as short as taking
// the more probable value first (2 E|X - m| steps), with no data-dependent
// choice between the sides, and the two sides' terms are independent
// chains. A u beyond the summed probabilities (short of 1 by their
// rounding) is drawn again, which keeps the law the computed probabilities
// normalised.
std::int64_t hypergeometric_by_inversion(stream &s, const log_factorials &lf,
                                         std::int64_t draws, std::int64_t success,
                                         std::int64_t failure) {
  const std::int64_t R = draws, c = success, M = failure;
  const hyper_law h{R, c, M, R > M ? R - M : 0, R < c ? R : c};
  if (h.lo >= h.hi) return h.lo;
  const std::int64_t K = c + M;
  std::int64_t m = static_cast<std::int64_t>(
      ((static_cast<double>(R) + 1.0) * (static_cast<double>(c) + 1.0)) /
      (static_cast<double>(K) + 2.0));
  if (m < h.lo) m = h.lo;
  if (m > h.hi) m = h.hi;
  const double pm = hyper_probability(lf, h, m);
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
    double p_up = pm, p_down = pm;
    bool go_up = up < h.hi, go_down = down > h.lo;
    while (go_up || go_down) {
      if (go_up) {
        p_up = p_up * up_ratio(up);
        ++up;
        sum = sum + p_up;
        if (u <= sum) return up;
        go_up = up < h.hi && p_up > 0.0;
      }
      if (go_down) {
        p_down = p_down * down_ratio(down);
        --down;
        sum = sum + p_down;
        if (u <= sum) return down;
        go_down = down > h.lo && p_down > 0.0;
      }
    }
  }
}

// Ratio of uniforms. Let g(x) = P(floor x) / P(m) on the real line (m the
// mode, so g <= 1) and a = m + 1/2. If (u, v) is uniform on
//   A = {(u, v): 0 < u <= sqrt(g(a + v / u))},
// then x = a + v / u has density proportional to g (the map
// (u, v) -> (u, x) has Jacobian u, and integrating u over 0..sqrt(g(x))
// leaves g(x) / 2), so floor(x) has the law P. A lies in the rectangle
// 0 < u <= 1, -sL <= v <= sR as soon as
//   sR >= sup (x - a) sqrt(g(x)) over x > a,
//   sL >= sup (a - x) sqrt(g(x)) over x < a;
// a point (u, v) drawn uniform on the rectangle and kept when u^2 <= g(x)
// is then uniform on A, whatever the rectangle's size: its size sets only
// the share of points kept. Over the cell [k, k + 1) the supremum of
// (x - a) is k + 1 - a, and of (a - x) is a - k, so
//   sR = max over k >= m of hR(k) = (k - m + 1/2) sqrt(P(k) / P(m)),
//   sL = max over k <= m of hL(k) = (m - k + 1/2) sqrt(P(k) / P(m)).
// The hypergeometric law is log-concave (its ratio of consecutive terms
// decreases in x), a positive linear factor is log-concave, and so are
// products and square roots of log-concave sequences: hR and hL are
// log-concave, hence unimodal, and a k where the next term stops rising
// is the maximum. It is found from a guess (for a normal law the maximum
// of (x - a) sqrt(g) lies sqrt(2) standard deviations from a) by the exact
// ratios of consecutive terms, a step or two, and the bound is taken 1/1000
// wider than computed, so that no rounding in the ratios or in the
// log-factorials can make it short. Each point costs two uniforms and, when
// its x falls in the support, four log-factorials; about 0.7 of the points
// are kept, whatever the variance.
//
// The test u^2 <= g(x), that is 2 ln u <= ln g(x), is decided first by
// ln u <= u - 1 (exact: if 2 (u - 1) <= ln g(x), the point is kept), and by
// the logarithm only when that says nothing.
std::int64_t hypergeometric_by_ratio(stream &s, const log_factorials &lf,
                                     std::int64_t draws, std::int64_t success,
                                     std::int64_t failure) {
  const std::int64_t R = draws, c = success, M = failure;
  const hyper_law h{R, c, M, R > M ? R - M : 0, R < c ? R : c};
  if (h.lo >= h.hi) return h.lo;
  const std::int64_t m = hyper_mode(h);
  const double Kd = static_cast<double>(c + M);
  const double sd = std::sqrt(static_cast<double>(R) * (static_cast<double>(c) / Kd) *
                              (static_cast<double>(M) / Kd) *
                              (static_cast<double>(c + M - R) / (Kd - 1.0)));
  const std::int64_t reach = static_cast<std::int64_t>(1.4142135623730951 * sd);
  // hR(k + 1)^2 > hR(k)^2, k >= m: the right-hand bound still rising.
  const auto rising = [&](std::int64_t k) {
    const double d = static_cast<double>(k - m);
    return (d + 1.5) * (d + 1.5) *
               (static_cast<double>(c - k) * static_cast<double>(R - k)) >
           (d + 0.5) * (d + 0.5) *
               (static_cast<double>(k + 1) * static_cast<double>(M - R + k + 1));
  };
  // hL(k - 1)^2 > hL(k)^2, k <= m: the left-hand bound still rising.
  const auto falling = [&](std::int64_t k) {
    const double e = static_cast<double>(m - k);
    return (e + 1.5) * (e + 1.5) *
               (static_cast<double>(k) * static_cast<double>(M - R + k)) >
           (e + 0.5) * (e + 0.5) *
               (static_cast<double>(c - k + 1) * static_cast<double>(R - k + 1));
  };
  std::int64_t kr = h.hi - m < reach ? h.hi : m + reach;
  if (kr < h.hi && rising(kr)) {
    do ++kr; while (kr < h.hi && rising(kr));
  } else {
    while (kr > m && !rising(kr - 1)) --kr;
  }
  std::int64_t kl = m - h.lo < reach ? h.lo : m - reach;
  if (kl > h.lo && falling(kl)) {
    do --kl; while (kl > h.lo && falling(kl));
  } else {
    while (kl < m && !falling(kl + 1)) ++kl;
  }
  const double base = log_weight(lf, h, m);
  const double sR = static_cast<double>(kr - m) + 0.5;
  const double sL = static_cast<double>(m - kl) + 0.5;
  const double right = 1.001 * (sR * std::exp(0.5 * (log_weight(lf, h, kr) - base)));
  const double left = 1.001 * (sL * std::exp(0.5 * (log_weight(lf, h, kl) - base)));
  const double width = right + left;
  const double a = static_cast<double>(m) + 0.5;
  const double top = static_cast<double>(h.hi) + 1.0;
  const double bottom = static_cast<double>(h.lo);
  for (;;) {
    const double u = stream_uniform(s);
    const double v = stream_uniform(s) * width - left;
    const double x = a + v / u;
    if (!(x >= bottom && x < top)) continue;
    const std::int64_t k = static_cast<std::int64_t>(x);
    const double log_g = log_weight(lf, h, k) - base;
    if (2.0 * (u - 1.0) <= log_g) return k;
    if (2.0 * std::log(u) <= log_g) return k;
  }
}

// Item by item: of the n items of one kind (n the least of c, R, M and
// K - R, the law being the same with successes and draws exchanged, or
// either replaced by its complement), the i-th (i = 0, 1, ...) is drawn
// with probability (places left) / (items left), the places left being
// those of the other kind's count less the items drawn so far and the
// items left K - i. Each step is one integer draw below K - i (Lemire's,
// exact), so the count has exactly the hypergeometric law; it stops when
// no place is left or every item left must be drawn.
std::int64_t hypergeometric_by_items(stream &s, std::int64_t draws, std::int64_t success,
                                     std::int64_t failure) {
  const std::int64_t R = draws, c = success, M = failure, K = c + M;
  // X successes among R draws; by symmetry X is also the successes among
  // the c, of which R are drawn: (items, places) = (c, R) gives X, (R, c)
  // gives X, (M, R) gives R - X, (K - R, c) gives c - X.
  std::int64_t items = c, places = R, flip = 0, sign = 1;
  if (R < items) { items = R; places = c; }
  if (M < items) { items = M; places = R; flip = R; sign = -1; }
  if (K - R < items) { items = K - R; places = c; flip = c; sign = -1; }
  std::int64_t got = 0;
  for (std::int64_t i = 0; i < items; ++i) {
    const std::int64_t left = places - got;
    if (left == 0) break;
    if (left == K - i) { got += items - i; break; }
    if (static_cast<std::int64_t>(stream_below(s, static_cast<std::uint64_t>(K - i))) < left)
      ++got;
  }
  return flip + sign * got;
}

std::int64_t draw_hypergeometric(stream &s, const log_factorials &lf,
                                 std::int64_t draws, std::int64_t success,
                                 std::int64_t failure) {
  const std::int64_t R = draws, c = success, M = failure, K = c + M;
  const std::int64_t lo = R > M ? R - M : 0;
  const std::int64_t hi = R < c ? R : c;
  if (lo >= hi) return lo;
  std::int64_t few = c < R ? c : R;
  if (M < few) few = M;
  if (K - R < few) few = K - R;
  if (few <= hypergeometric_items) return hypergeometric_by_items(s, R, c, M);
  // variance < V0 with the variance R c M (K - R) / (K^2 (K - 1)).
  const double Kd = static_cast<double>(K);
  const double spread = ((static_cast<double>(R) * static_cast<double>(c)) *
                         static_cast<double>(M)) * static_cast<double>(K - R);
  if (spread < hypergeometric_ratio_variance * ((Kd * Kd) * (Kd - 1.0)))
    return hypergeometric_by_inversion(s, lf, R, c, M);
  return hypergeometric_by_ratio(s, lf, R, c, M);
}

namespace {

// The cells of one line of the table: line a of the long side at
// x + a * along, its cells b = 0..short_side-1 at b * across from there.
struct line_view {
  std::int64_t *x;
  std::int64_t across;
  std::int64_t &operator[](int b) const { return x[b * across]; }
};

// Line of total n dealt item by item among W cells: its n records are
// drawn one at a time, without replacement, from the `left` records not yet
// placed, of which rest[b] lie in cross line b (sum rest[b] = left). A
// uniform integer u below the records still undrawn picks one, and the
// cross line b it falls in, cum[b - 1] <= u < cum[b] with cum the running
// sums of rest, takes it. That is the multivariate hypergeometric law of
// the line given the lines before it, exactly (each record undrawn is
// equally likely at each step). Taking the record from cross line b lowers
// cum[k] by one for every k >= b, which are exactly the k with u < cum[k]
// (the sums increase), so each running sum is updated on its own, with no
// search and no branch; the cells are the falls of the sums at the end.
// W is fixed so that the sums stay in registers.
template <int W>
void deal_line_of(stream &s, std::int64_t n, std::int64_t left, std::int64_t *rest,
                  const line_view &cell) {
  std::int64_t cum[W - 1], start[W - 1];
  std::int64_t run = 0;
  for (int k = 0; k + 1 < W; ++k) {
    run += rest[k];
    cum[k] = start[k] = run;
  }
  for (std::int64_t t = 0; t < n; ++t) {
    const std::int64_t u = static_cast<std::int64_t>(
        stream_below(s, static_cast<std::uint64_t>(left - t)));
#pragma GCC unroll 8
    for (int k = 0; k + 1 < W; ++k) cum[k] -= u < cum[k] ? 1 : 0;
  }
  // Cell b took (start[b] - cum[b]) - (start[b - 1] - cum[b - 1]) records:
  // the fall of the sum up to b less that up to b - 1; the last cell the
  // rest of n.
  std::int64_t before = 0;
  for (int k = 0; k + 1 < W; ++k) {
    const std::int64_t fall = start[k] - cum[k];
    cell[k] = fall - before;
    rest[k] -= fall - before;
    before = fall;
  }
  cell[W - 1] = n - before;
  rest[W - 1] -= n - before;
}

// deal_line_of for the short side's count of cells, 2..table_deal_cells.
void deal_line(stream &s, std::int64_t n, std::int64_t left, std::int64_t *rest,
               int short_side, const line_view &cell) {
  switch (short_side) {
    case 2: deal_line_of<2>(s, n, left, rest, cell); break;
    case 3: deal_line_of<3>(s, n, left, rest, cell); break;
    case 4: deal_line_of<4>(s, n, left, rest, cell); break;
    case 5: deal_line_of<5>(s, n, left, rest, cell); break;
    case 6: deal_line_of<6>(s, n, left, rest, cell); break;
    case 7: deal_line_of<7>(s, n, left, rest, cell); break;
    default: deal_line_of<8>(s, n, left, rest, cell); break;
  }
}

// Line of total n split cell by cell: given cells 0..b-1, cell b is the
// hypergeometric number of the line's R records still to place that fall
// in cross line b, drawn from rest[b] records there and the `tail` records
// of the later cross lines; the last cell takes what is left of R. rest is
// updated.
void split_line(stream &s, const log_factorials &lf, std::int64_t n,
                std::int64_t left, std::int64_t *rest, int short_side,
                const line_view &cell) {
  std::int64_t R = n, tail = left;
  int b = 0;
  for (; b + 1 < short_side && R > 0; ++b) {
    const std::int64_t c = rest[b];
    tail -= c;
    const std::int64_t v = c == 0 ? 0 : draw_hypergeometric(s, lf, R, c, tail);
    cell[b] = v;
    rest[b] = c - v;
    R -= v;
  }
  for (; b + 1 < short_side; ++b) cell[b] = 0;
  cell[short_side - 1] = R;
  rest[short_side - 1] -= R;
}

}  // namespace

bool table_deals_line(std::int64_t total, int short_side) {
  return short_side >= 2 && short_side <= table_deal_cells && total <= table_deal_items;
}

bool draw_table(stream &s, const log_factorials &lf, const std::int64_t *row,
                int nrow, const std::int64_t *col, int ncol, std::int64_t *x,
                std::int64_t *rest, work_poll *poll) {
  // The lines run along the longer side (columns when ncol >= nrow), each
  // split among the cells of the shorter side.
  const bool by_columns = ncol >= nrow;
  const int nlines = by_columns ? ncol : nrow;
  const int short_side = by_columns ? nrow : ncol;
  const std::int64_t *line_total = by_columns ? col : row;
  const std::int64_t *cross_total = by_columns ? row : col;
  const std::int64_t along = by_columns ? 1 : ncol;
  const std::int64_t across = by_columns ? ncol : 1;
  std::int64_t left = 0;  // records not yet placed in a line
  for (int b = 0; b < short_side; ++b) {
    rest[b] = cross_total[b];
    left += cross_total[b];
  }
  for (int a = 0; a + 1 < nlines; ++a) {
    const line_view cell{x + a * along, across};
    const std::int64_t n = line_total[a];
    if (table_deals_line(n, short_side))
      deal_line(s, n, left, rest, short_side, cell);
    else
      split_line(s, lf, n, left, rest, short_side, cell);
    left -= n;
    if (poll != nullptr && poll->stop(short_side)) return false;
  }
  const line_view last{x + static_cast<std::int64_t>(nlines - 1) * along, across};
  for (int b = 0; b < short_side; ++b) last[b] = rest[b];
  return true;
}

}  // namespace compperm
