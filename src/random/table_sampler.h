// Random two-way count tables with given row and column totals, each table
// x drawn with its multiple hypergeometric probability
//   P(x) = prod_i r_i! prod_j c_j! / (N! prod_ij x_ij!),
// the law of the group-by-category table when the category labels of N
// records are shuffled among them (r the group sizes, c the category
// totals).
//
// The table is drawn line by line along its longer side (column by column
// when it has at least as many columns as rows, else row by row), each line
// split among the cells of the shorter side (Patefield's scheme, on
// whichever side is longer). Take the columns as the lines: given columns
// 1..j-1, the rows' remaining totals r'_i add up to the records not yet
// placed, and column j takes c_j of them as a draw without replacement, so
// its cells have the multivariate hypergeometric law
//   P(x_1j .. x_nj) = prod_i C(r'_i, x_ij) / C(sum_i r'_i, c_j).
// The last column takes what is left of each row. The product of these
// conditional laws is P(x). A line is drawn in one of two exact ways:
//   - dealt item by item (a line of few records, on a short side of few
//     cells): each of its records is one uniform integer below the records
//     not yet placed, which picks the cross line it falls in;
//   - split cell by cell: given x_1j .. x_i-1,j, the cell x_ij is
//     hypergeometric, the number of records of row i among the R records of
//     the line still to place, drawn from r'_i records of row i and
//     M = sum_{l>i} r'_l of the later rows:
//       P(x_ij = x) = C(r'_i, x) C(M, R - x) / C(r'_i + M, R),
//     and the line's last cell takes what is left of R.
// A long side of many small lines (species of a forest plot by habitat)
// is dealt in about one uniform a record, where the cell-by-cell split
// would take a hypergeometric draw a cell.
//
// Each hypergeometric draw is exact in law and of bounded expected cost.
// A law with few items of one kind (few successes, draws, failures or
// records left undrawn) is drawn item by item, a uniform integer each; a
// law of small variance by inversion from one uniform, walking from the
// mode (its probability a ratio of factorials held as F 2^E) by the exact
// ratio of consecutive terms (a few steps); a
// law of larger variance, where that walk grows with the standard
// deviation, by the ratio of uniforms, whose expected number of points
// (pairs of uniforms) is about 1.4 whatever the variance, each point kept
// or refused against the exact log-probability from log-factorials
// (table_sampler.cpp derives the construction and its bounds).
//
// All margins and cells are 64-bit, so totals past 2^31 are drawn as well
// as small ones; the draws come from a counter-based stream (stream.h), so
// a table is a function of its margins and its stream only.
#ifndef COMPPERM_RANDOM_TABLE_SAMPLER_H
#define COMPPERM_RANDOM_TABLE_SAMPLER_H

#include <cstdint>

#include "permuter.h"
#include "stream.h"

namespace compperm {

// The stop poll asked inside one long piece of work (a table of millions
// of cells takes seconds) as well as between permutations: the work is
// counted in cells, and the poll is asked once every `interval` cells, at
// the end of a line, so that a small table asks nothing and the cost is an
// addition and a comparison a line. Once the poll has said stop, stop
// stays true (interrupt_poll takes the interrupt when it answers, and
// would not see it again). No poll: never stops.
class work_poll {
 public:
  static constexpr std::int64_t interval = std::int64_t{1} << 16;
  explicit work_poll(stop_poll *poll) : poll_(poll) {}
  // Counts `cells` more cells done; true when the run is to stop.
  bool stop(std::int64_t cells) {
    if (poll_ == nullptr) return false;
    if (stopped_) return true;
    done_ += cells;
    if (done_ < interval) return false;
    done_ = 0;
    stopped_ = poll_->stop();
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  stop_poll *poll_;
  std::int64_t done_ = 0;
  bool stopped_ = false;
};

// ln n! for n >= 0: exact factorials (n <= 18, where n! is a whole double)
// and their logarithm; beyond, Stirling's series for ln Gamma(z), z = n + 1,
//   (z - 1/2) ln z - z + ln(2 pi) / 2 + 1/(12 z) - 1/(360 z^3)
//     + 1/(1260 z^5) - 1/(1680 z^7) + 1/(1188 z^9),
// whose next term is below 2e-16 from z = 19 on.
double log_factorial(std::int64_t n);

// n! written as F 2^E with E = floor(ln n! / ln 2) and
// F = exp(ln n! - E ln 2), near [1, 2), from ln n! (`log_value`): a
// factorial of any size as a double and an exponent that cannot overflow,
// so that a ratio of factorials is a few products and one quotient, scaled
// by a power of two, with no exponential. F carries the relative error of
// exp over the rounding of ln n! (about the error ln n! itself carries
// into a sum of log-factorials taken to the exponential).
double scaled_factorial(double log_value, std::int64_t &exponent);

// ln n! through a table of the values already met, and n! as F 2^E
// (scaled_factorial) through a second one: slot n holds log_factorial(n)
// once asked for (0 until then: ln n! > 0 for n >= 2), and F, E once asked
// for (F = 0 until then: F >= 1/2). The rest is computed each time. The
// tables are sized by the largest total a call draws with, up to 2^20 slots
// (24 bytes a slot, 24 MB), and filled lazily, so a call pays only for the
// values its tables use. Every value is the function's, so the draws do not
// depend on the table's size; where the tables cannot be obtained every
// value is computed afresh, the same.
class log_factorials {
 public:
  log_factorials() = default;
  explicit log_factorials(std::int64_t largest) { reserve(largest); }
  ~log_factorials();
  // Fresh, empty tables for totals up to `largest`; false (and no tables)
  // when their storage cannot be obtained.
  bool reserve(std::int64_t largest);
  // Slots of the tables in hand.
  std::int64_t slots() const { return size_; }
  log_factorials(const log_factorials &) = delete;
  log_factorials &operator=(const log_factorials &) = delete;

  double operator()(std::int64_t n) const {
    if (n < 2) return 0.0;
    if (n >= size_) return log_factorial(n);
    double v = table_[n];
    if (v == 0.0) table_[n] = v = log_factorial(n);
    return v;
  }

  // n! = F 2^E: returns F, E into `exponent`.
  double scaled(std::int64_t n, std::int64_t &exponent) const {
    if (n < 2) {
      exponent = 0;
      return 1.0;
    }
    if (n >= size_) return scaled_factorial(log_factorial(n), exponent);
    scaled_slot &z = scaled_[n];
    if (z.F == 0.0) z.F = scaled_factorial((*this)(n), z.E);
    exponent = z.E;
    return z.F;
  }

 private:
  struct scaled_slot {
    double F;
    std::int64_t E;
  };
  double *table_ = nullptr;
  scaled_slot *scaled_ = nullptr;
  std::int64_t size_ = 0;
};

// The bytes of the tables of log-factorials a call with grand total
// `largest` obtains.
std::int64_t log_factorial_bytes(std::int64_t largest);

// The largest table of log-factorials a call with grand total `largest`
// obtains, in slots.
std::int64_t log_factorial_slots(std::int64_t largest);

// One hypergeometric draw: the number of successes among `draws` items
// taken without replacement from `success` successes and `failure` others
// (draws <= success + failure, all >= 0). Laws where the least of c, R, M
// and K - R (K = c + M) is at most hypergeometric_items are drawn item by
// item; of the others, those of variance below
// hypergeometric_ratio_variance by inversion, the rest by the ratio of
// uniforms. The variance R c M (K - R) / (K^2 (K - 1)) is compared as
// ((R c) M)(K - R) < V0 ((K K)(K - 1)) in doubles.
std::int64_t draw_hypergeometric(stream &s, const log_factorials &lf,
                                 std::int64_t draws, std::int64_t success,
                                 std::int64_t failure);

// The variance from which a hypergeometric draw is by the ratio of
// uniforms: below it the walk of the inversion (about 1.6 standard
// deviations of steps, a division each) costs less than the setting up of
// the ratio of uniforms (the mode's and the bounds' log-probabilities).
constexpr double hypergeometric_ratio_variance = 256.0;

// The most items drawn one at a time (a uniform integer each): below it a
// law is cheaper drawn item by item than by the inversion's nine
// factorials and its walk.
constexpr std::int64_t hypergeometric_items = 12;

// The three draws of draw_hypergeometric, each exact in law for every
// hypergeometric law (same arguments): item by item, by inversion from the
// mode, and by the ratio of uniforms. Each draws from s alone.
std::int64_t hypergeometric_by_items(stream &s, std::int64_t draws, std::int64_t success,
                                     std::int64_t failure);
std::int64_t hypergeometric_by_inversion(stream &s, const log_factorials &lf,
                                         std::int64_t draws, std::int64_t success,
                                         std::int64_t failure);
std::int64_t hypergeometric_by_ratio(stream &s, const log_factorials &lf,
                                     std::int64_t draws, std::int64_t success,
                                     std::int64_t failure);

// The most records of a line dealt item by item, and the most cells of the
// shorter side it is dealt among: a record dealt costs a uniform integer
// and a compare and a subtraction a cell (the running sums held in
// registers, hence the few cells), a line split costs a hypergeometric
// draw a cell (its probability at the mode from scaled factorials and a
// walk, with a mispredicted exit), some ten times a dealt record's cost on
// the five-row table of a forest plot by habitat.
constexpr std::int64_t table_deal_items = 64;
constexpr int table_deal_cells = 8;

// True when draw_table deals a line of `total` records among `short_side`
// cells item by item (at least two cells, both within the limits above),
// false when it splits the line cell by cell.
bool table_deals_line(std::int64_t total, int short_side);

// A random table with row totals row[0..nrow-1] and column totals
// col[0..ncol-1] (non-negative, the same sum, nrow, ncol >= 1) into
// x[i * ncol + j] (row-major). rest (min(nrow, ncol) slots; ncol is always
// enough) is working storage; lf must cover the grand total. Lines are
// drawn in increasing order along the longer side, and each split in
// increasing order of the shorter side's cells. The poll, if any, is told
// of each line's cells as the line is done; false (x part drawn) when it
// said stop. Polling takes no draw: the table is the same with a poll or
// without.
bool draw_table(stream &s, const log_factorials &lf, const std::int64_t *row,
                int nrow, const std::int64_t *col, int ncol, std::int64_t *x,
                std::int64_t *rest, work_poll *poll = nullptr);

}  // namespace compperm

#endif
