/* The floor of an across-group permutation on a units x categories table of
 * counts, in plain C: what one permutation of whole units among the group
 * slots costs at the least, written without any of the engine's structure.
 *
 * One permutation is the identity 1..nunit, Fisher-Yates on it with the
 * draws of the engine's streams (records_floor.h: floor_stream,
 * floor_below), a zeroed 64-bit group table of ngrp rows of ncat counts,
 * and for every slot v of group map[v] > 0 the non-zero cells of the unit
 * perm[v] added to that group's row. Nothing is measured: the floor is
 * the deal alone.
 *
 * The units are held by their non-zero cells: unit u has cells
 * start[u] .. start[u + 1] - 1 (from 0) of col (categories 1..ncat) and
 * count. The file compiles as C and as C++ (the Google Benchmark cases
 * include it). */
#ifndef COMPPERM_BENCH_ACROSS_FLOOR_H
#define COMPPERM_BENCH_ACROSS_FLOOR_H

#include <stdint.h>
#include <string.h>

#include "records_floor.h"

/* perm[1..nunit] := permutation k of key `key` (the identity shuffled);
 * table[0 .. ngrp * ncat - 1] := the group table of that deal. */
static inline void floor_across_deal(uint64_t key, uint64_t k, int nunit,
                                     int ngrp, int ncat, const int *map,
                                     const int *start, const int *col,
                                     const int64_t *count, int32_t *perm,
                                     int64_t *table) {
  int v;
  for (v = 1; v <= nunit; ++v) perm[v] = v;
  floor_shuffle_plain_int32_t(floor_stream(key, k, 0), perm, nunit);
  memset(table, 0, (size_t)ngrp * (size_t)ncat * sizeof(int64_t));
  for (v = 1; v <= nunit; ++v) {
    const int g = map[v];
    const int u = perm[v];
    int64_t *row;
    int q;
    if (g == 0) continue;
    row = table + (int64_t)(g - 1) * ncat - 1;
    for (q = start[u]; q < start[u + 1]; ++q) row[col[q]] += count[q];
  }
}

#endif
