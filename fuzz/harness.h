// Shared pieces of the host entry point fuzzers.
//
// A harness turns the fuzzer's bytes into what R could pass through .C:
// sizes (small, zero, negative, R's NA_integer_ = INT_MIN, huge), codes (in
// range, 0, negative, one above the range, INT_MIN), reals (small counts,
// NaN, infinities, -0.0, subnormals, extremes) and a small npermut. Every
// host array is its own heap block of exactly the length its sizes describe
// (none for a length of zero or less), so AddressSanitizer's redzones turn
// any read or write past either end into a fault. After the call the
// harness checks that every input array is bit for bit what it was, and
// that the output holds only what the entry point's rule allows. A failed
// check prints what failed and aborts, which libFuzzer reports as a crash.
//
// The byte stream is read front to back; past its end every choice is 0,
// so short inputs are valid too.
#ifndef COMPPERM_FUZZ_HARNESS_H
#define COMPPERM_FUZZ_HARNESS_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "compperm.h"
#include "storage/zalloc.h"

// Every fuzzer runs with these AddressSanitizer defaults (the environment
// can add to them): a request beyond 1 GiB fails as on a machine without the
// memory, returning null to the library, which must survive it.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024:"
         "detect_leaks=1";
}

namespace fuzz {

using index = std::int64_t;

// No host array longer than this: R could pass more, but the fuzzer learns
// nothing from it that a short array does not show, and runs slower.
constexpr index max_array = index{1} << 12;

[[noreturn]] inline void fail(const char *what, index at = -1) {
  std::fprintf(stderr, "\n*** harness check failed: %s", what);
  if (at >= 0) std::fprintf(stderr, " (position %lld)", (long long)at);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The fuzzer's bytes, read as a sequence of choices.
struct choices {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at = 0;

  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w = (w << 8) | byte();
    return w;
  }
};

// A size: most bytes give -2..typical, the others a special value.
inline int size(choices &c, int typical) {
  static const int special[] = {
      0,       1,       2,         -1,          -2,      INT_MIN, INT_MIN + 1,
      INT_MAX, INT_MAX - 1, 1 << 30, 1 << 16,   65537,   46341,   32768,
      3,       4,       5,         7,           8,       16,      31,
      32,      33,      63,        64,          100,     255,     256,
      1000,    -1000,   9,         10};
  const int b = c.byte();
  if (b < 224) return b % (typical + 3) - 2;
  return special[b - 224];
}

// A code meant for the range 1..hi: mostly inside it, sometimes just
// outside or far outside.
inline int code(choices &c, int hi) {
  const int b = c.byte();
  if (b < 232) return hi >= 1 ? 1 + b % hi : b % 3 - 1;
  const index above = index{hi} + 1;
  switch (b - 232) {
    case 0: return 0;
    case 1: return -1;
    case 2: return above > INT_MAX ? INT_MIN : static_cast<int>(above);
    case 3: return INT_MIN;  // NA_integer_
    case 4: return INT_MAX;
    case 5: return hi;
    case 6: return hi > INT_MIN ? -hi : 0;
    case 7: return 2;
    case 8: return hi > INT_MIN ? hi - 1 : 0;
    default: return 1;
  }
}

// A real: mostly a small whole number (counts, weights), sometimes a value
// at the edge of IEEE 754 or arbitrary bits.
inline double real(choices &c) {
  const int b = c.byte();
  if (b < 160) return static_cast<double>(b % 10);
  switch (b - 160) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return -std::numeric_limits<double>::quiet_NaN();
    case 2: return std::numeric_limits<double>::infinity();
    case 3: return -std::numeric_limits<double>::infinity();
    case 4: return -0.0;
    case 5: return std::numeric_limits<double>::denorm_min();
    case 6: return -std::numeric_limits<double>::denorm_min();
    case 7: return std::numeric_limits<double>::min();
    case 8: return std::numeric_limits<double>::max();
    case 9: return -std::numeric_limits<double>::max();
    case 10: return 0.5;
    case 11: return 2.9;
    case 12: return -1.0;
    case 13: return 0.25;
    case 14: return 1e-300;
    case 15: return 1e300;
    case 16: return 0.1;
    case 17: return 2147483648.0;   // just above INT_MAX
    case 18: return -2147483649.0;  // just below INT_MIN
    case 19: return 1.0 - 1e-16;
    case 20: {
      const std::uint64_t bits =
          (std::uint64_t{c.word()} << 32) | std::uint64_t{c.word()};
      double x;
      std::memcpy(&x, &bits, sizeof x);
      return x;
    }
    default: return static_cast<double>(b - 180);  // 0..75
  }
}

// The number of permutations, kept small so that runs stay fast, with
// zero, negative values and NA_integer_.
inline int npermut(choices &c) {
  const int b = c.byte();
  if (b < 240) return b % 12 - 2;
  static const int special[] = {INT_MIN, INT_MIN + 1, -1000, -1, 0, 1, 2,
                                16,      20,          24,    3,  4, 5, 6,
                                7,       8};
  return special[b - 240];
}

// Length described by two sizes: their product when both are positive.
inline index product(int a, int b) {
  return a > 0 && b > 0 ? index{a} * index{b} : 0;
}

// One host array: a heap block of exactly n elements (n <= 0: an empty
// block, any access to which faults), with a copy of its contents taken by
// snapshot() for the after-call comparison.
template <typename T>
struct host_array {
  T *p;
  index n;
  std::vector<T> before;

  explicit host_array(index len) : n(len > 0 ? len : 0) {
    p = static_cast<T *>(std::malloc(static_cast<std::size_t>(n) * sizeof(T)));
    if (p == nullptr && n > 0) fail("harness could not allocate");
  }
  ~host_array() { std::free(p); }
  host_array(const host_array &) = delete;
  host_array &operator=(const host_array &) = delete;

  T &operator[](index i) { return p[i]; }
  void snapshot() { before.assign(p, p + n); }
  // Bitwise, so that a NaN compares equal to itself.
  void expect_unchanged(const char *name) const {
    if (n > 0 && std::memcmp(p, before.data(), n * sizeof(T)) != 0) {
      for (index i = 0; i < n; ++i)
        if (std::memcmp(p + i, &before[i], sizeof(T)) != 0) fail(name, i);
    }
  }
};

// A host scalar: an array of one element.
inline void set_scalar(host_array<int> &a, int v) {
  a[0] = v;
  a.snapshot();
}

inline bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// --- rules for the output ----------------------------------------------

// Every position of res[0..n-1] is NaN: the mark of rejected input.
inline void expect_nan(const double *res, index n, const char *what) {
  for (index i = 0; i < n; ++i)
    if (!std::isnan(res[i])) fail(what, i);
}

// res[from..n-1] hold exactly what want holds there.
inline void expect_bits(const double *res, const double *want, index n,
                        const char *what, index from = 0) {
  for (index i = from; i < n; ++i)
    if (!same_bits(res[i], want[i])) fail(what, i);
}

// An added-to count output: every position grew from prior by a whole
// number of permutations, 0..max(npermut, 0).
inline void expect_counts(const double *res, const double *prior, index n,
                          int npermut, const char *what) {
  const double most = npermut > 0 ? npermut : 0;
  for (index i = 0; i < n; ++i) {
    const double k = res[i] - prior[i];
    if (!(k >= 0.0 && k <= most && k == std::floor(k))) fail(what, i);
  }
}

// A profile variance of counts over a positive number of records: in
// 0..1 (the squared deviation of a share, weighted by shares that sum to at
// most 1), or NaN where a row of the table is empty.
inline void expect_variances(const double *res, index n, const char *what) {
  for (index i = 0; i < n; ++i)
    if (!std::isnan(res[i]) && !(res[i] >= 0.0 && res[i] <= 1.0 + 1e-9))
      fail(what, i);
}

// --- allocation failure --------------------------------------------------

// With every allocation after the first `ok` failing, a call must either
// give exactly the reference output (no request failed) or NaN in every
// position of the output (the documented mark; an added-to output gets
// NaN added, which is NaN as well). `call` fills res from `prefill`.
template <typename Call>
void expect_survives_allocation_failure(Call call, host_array<double> &res,
                                        const std::vector<double> &prefill,
                                        const std::vector<double> &reference,
                                        long ok) {
  if (res.n > 0) std::memcpy(res.p, prefill.data(), res.n * sizeof(double));
  compperm::testing_seam::fail_allocations_after(ok);
  call();
  compperm::testing_seam::fail_allocations_after(-1);
  bool same = true;
  for (index i = 0; i < res.n && same; ++i)
    same = same_bits(res[i], reference[i]);
  if (!same) expect_nan(res.p, res.n, "output after a failed allocation");
}

// Reads the allocation-failure choice: -1 (none, most inputs) or the
// number of requests allowed to succeed.
inline long allocation_budget(choices &c) {
  const int b = c.byte();
  return b < 160 ? -1 : b - 160;
}

}  // namespace fuzz

#endif
