// First-occurrence level numbering: code-indexed, hashed and scanning forms.
#include "levels.h"

#include <algorithm>
#include <cstdint>

namespace compperm {

int levels_by_table(const int *code, int n, int *level, int *seen) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    int &s = seen[code[i]];
    if (s == 0) s = ++k;
    if (level != nullptr) level[i] = s;
  }
  for (int i = 0; i < n; ++i) seen[code[i]] = 0;
  return k;
}

int levels_by_code(const int *code, int n, int *level, int *seen,
                   int *distinct) {
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (seen[code[i]] == 0) {
      seen[code[i]] = 1;
      distinct[k++] = code[i];
    }
  std::sort(distinct, distinct + k);
  for (int q = 0; q < k; ++q) seen[distinct[q]] = q + 1;
  for (int i = 0; i < n; ++i) level[i] = seen[code[i]];
  for (int q = 0; q < k; ++q) seen[distinct[q]] = 0;
  return k;
}

int hash_slots(int n) {
  int slots = 2;
  while (slots < 2 * n) slots *= 2;
  return slots;
}

namespace {

// Fibonacci hashing: the top `bits` bits of code * 2^32 / golden ratio, which
// spreads runs of consecutive codes and multiples of powers of two evenly.
inline unsigned home_slot(int code, int bits) {
  return (static_cast<std::uint32_t>(code) * 2654435769u) >> (32 - bits);
}

}  // namespace

int levels_by_hash(const int *code, int n, int *level, int *distinct,
                   int *table) {
  const int slots = hash_slots(n);
  int bits = 0;
  while ((1 << bits) < slots) ++bits;
  const unsigned mask = static_cast<unsigned>(slots) - 1u;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const int c = code[i];
    // Linear probing; at most n of the >= 2n slots are taken, so a free slot
    // always ends the probe.
    unsigned s = home_slot(c, bits);
    while (table[2 * s + 1] != 0 && table[2 * s] != c) s = (s + 1u) & mask;
    if (table[2 * s + 1] == 0) {
      table[2 * s] = c;
      table[2 * s + 1] = ++k;
      if (distinct != nullptr) distinct[k - 1] = c;
    }
    if (level != nullptr) level[i] = table[2 * s + 1];
  }
  return k;
}

int levels_by_scan(const int *code, int n, int *level) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    int j = 0;
    while (j < i && code[j] != code[i]) ++j;
    level[i] = j < i ? level[j] : ++k;
  }
  return k;
}

int distinct_by_scan(const int *code, int n, int *distinct) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    int j = 0;
    while (j < k && distinct[j] != code[i]) ++j;
    if (j == k) distinct[k++] = code[i];
  }
  return k;
}

}  // namespace compperm
