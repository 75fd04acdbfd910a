// Level recoding in one pass: every code is numbered by the rank of its first
// occurrence, level(i) = 1 + (number of distinct codes met before the first
// occurrence of code(i)).
//
// The numbering depends only on equality of codes and on their order, so a
// lookup structure that answers "seen before, and with which level?" in
// constant time gives exactly the numbering of a scan over the list of
// distinct codes found so far, at a cost linear in n instead of n * k.
// Two lookups are provided:
//   - a code-indexed table, for codes known to lie in 1..hi (the unit and
//     subgroup codes of the nested tests, already checked at the boundary);
//   - an open-addressing hash table, for arbitrary 32-bit codes (the exported
//     unduplicint and changeintlevels).
// Both work in storage the caller obtained, so that neither allocates.
#ifndef COMPPERM_ORDER_LEVELS_H
#define COMPPERM_ORDER_LEVELS_H

namespace compperm {

// Codes code[0..n-1], each in 1..hi. level[i] (if level is not null) receives
// the first-occurrence level of code[i]. seen has hi + 1 slots and must be
// all zero on entry; it is all zero again on return (it is cleared by a
// second pass over the codes, so the cost is linear in n, not in hi).
// Returns k, the number of distinct codes.
int levels_by_table(const int *code, int n, int *level, int *seen);

// Codes code[0..n-1], each in 1..hi, numbered by increasing code instead:
// level[i] = 1 + (number of distinct codes below code[i]). seen (hi + 1
// slots, all zero on entry and again on return) and distinct (room for the
// k distinct codes, at most n) are working storage. Linear in n plus a
// sort of the k distinct codes. Returns k.
int levels_by_code(const int *code, int n, int *level, int *seen,
                   int *distinct);

// The largest n levels_by_hash accepts, and the number of slots (a power of
// two, at least 2n so that probes stay short) its table needs for n codes.
constexpr int max_hashed_codes = 1 << 28;
int hash_slots(int n);

// Codes code[0..n-1], any 32-bit values, n <= max_hashed_codes. level[i]
// (if not null) receives the first-occurrence level of code[i]; distinct[0..k-1]
// (if not null) receives the distinct codes in order of first occurrence.
// table has 2 * hash_slots(n) ints, all zero on entry (a slot pair holds a
// code and its level; level 0 marks a free slot); it is left dirty.
// Returns k.
int levels_by_hash(const int *code, int n, int *level, int *distinct,
                   int *table);

// The same numbering without any working storage, by scanning back over the
// codes already seen: level[i] is the level of the first j < i with
// code[j] == code[i], or the next new level. Quadratic; the fallback when
// storage for a lookup cannot be obtained. Returns k.
int levels_by_scan(const int *code, int n, int *level);

// The distinct codes in order of first occurrence, without working storage:
// each code is compared with the list found so far. Quadratic. Returns k.
int distinct_by_scan(const int *code, int n, int *distinct);

}  // namespace compperm

#endif
