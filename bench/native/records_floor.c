/* The floor program of bench/records-speed.R: between groups, nrec records
 * with uniform group codes 1..ngrp and category codes 1..ncat, nperm
 * permutations each made of a copy of the codes, a Fisher-Yates shuffle
 * and the tally into a zeroed integer table (records_floor.h), timed for
 * the variants asked for (all that apply by default):
 *   plain4  the textbook shuffle, 32-bit codes;
 *   plain1  the same, one-byte codes (ncat <= 256);
 *   ahead4  partners drawn ahead and prefetched, 32-bit codes;
 *   ahead1  the same, one-byte codes (ncat <= 256).
 * Each is timed reps times, the variants taking turns; one line per
 * variant and repetition:
 *   <variant> <ns per record per permutation>
 * The permutations are those of streams k = 1..nperm of key 1, so every
 * variant makes the same exchanges: the program checks that their tables
 * agree and fails if they do not.
 *
 * Build: cc -O2 -o records_floor records_floor.c
 * Usage: records_floor nrec ngrp ncat nperm reps [variant,variant,...] */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "records_floor.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* n codes 1..m from a portable linear congruential generator. */
static void fill_codes(int *v, int64_t n, int m, uint32_t s) {
  int64_t r;
  for (r = 0; r < n; ++r) {
    s = s * 1103515245u + 12345u;
    v[r] = 1 + (int)((s >> 8) % (uint32_t)m);
  }
}

/* A checksum of the table, so that no variant's work can be dropped and the
 * variants can be seen to agree. */
static uint64_t table_sum(const int *table, int cells) {
  uint64_t h = 0;
  int c;
  for (c = 0; c < cells; ++c) h = h * 1000003u + (uint64_t)table[c];
  return h;
}

/* One variant's permutations. Each is a function of its own (noinline), so
 * that its loops get the registers to themselves rather than share them
 * with every other variant inlined into main. */
#define FLOOR_RUN(T, SHUFFLE, BASE)                                         \
  static __attribute__((noinline)) uint64_t run_##SHUFFLE##_##T(            \
      const T *codes, T *a, const int *grp,                                 \
      int64_t n, int ncat, int cells, int *table, int nperm) {              \
    uint64_t h = 0;                                                         \
    int k;                                                                  \
    for (k = 1; k <= nperm; ++k) {                                          \
      memcpy(a + 1, codes, (size_t)n * sizeof(T));                          \
      floor_shuffle_##SHUFFLE##_##T(floor_stream(1, (uint64_t)k, 0), a, n); \
      memset(table, 0, (size_t)cells * sizeof(int));                        \
      floor_tally_##T(grp, a, n, ncat, BASE, table);                        \
      h += table_sum(table, cells);                                         \
    }                                                                       \
    return h;                                                               \
  }

FLOOR_RUN(int32_t, plain, 1)
FLOOR_RUN(int32_t, ahead, 1)
FLOOR_RUN(uint8_t, plain, 0)
FLOOR_RUN(uint8_t, ahead, 0)

static const char *const variant_names[4] = {"plain4", "plain1", "ahead4",
                                              "ahead1"};

/* Which variants the list (comma-separated names) asks for, into want[];
 * 0 when a name is unknown. */
static int parse_variants(const char *list, int want[4]) {
  int v;
  const char *p = list;
  for (v = 0; v < 4; ++v) want[v] = 0;
  while (*p) {
    size_t len = strcspn(p, ",");
    int found = 0;
    for (v = 0; v < 4; ++v) {
      if (strlen(variant_names[v]) == len && strncmp(p, variant_names[v], len) == 0) {
        want[v] = found = 1;
      }
    }
    if (!found) return 0;
    p += len;
    if (*p == ',') ++p;
  }
  return 1;
}

int main(int argc, char **argv) {
  int64_t n, r;
  int ngrp, ncat, nperm, reps, rep, v, cells, first = -1;
  int want[4] = {1, 1, 1, 1};
  int *grp, *cat32, *a32, *table;
  uint8_t *cat8, *a8;
  uint64_t sums[4] = {0, 0, 0, 0};
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: records_floor nrec ngrp ncat nperm reps [variants]\n");
    return 2;
  }
  n = atoll(argv[1]);
  ngrp = atoi(argv[2]);
  ncat = atoi(argv[3]);
  nperm = atoi(argv[4]);
  reps = atoi(argv[5]);
  if (n < 1 || n > INT32_MAX || ngrp < 1 || ncat < 1 || nperm < 1 || reps < 1 ||
      (int64_t)ngrp * ncat > INT32_MAX) {
    fprintf(stderr, "records_floor: every size must be at least 1 (and fit an int)\n");
    return 2;
  }
  if (argc == 7 && !parse_variants(argv[6], want)) {
    fprintf(stderr, "records_floor: variants are plain4, plain1, ahead4, ahead1\n");
    return 2;
  }
  if (ncat > 256) want[1] = want[3] = 0;
  cells = ngrp * ncat;
  grp = malloc((size_t)n * sizeof(int));
  cat32 = malloc((size_t)n * sizeof(int));
  a32 = malloc((size_t)(n + 1) * sizeof(int));
  cat8 = malloc((size_t)n);
  a8 = malloc((size_t)(n + 1));
  table = malloc((size_t)cells * sizeof(int));
  if (!grp || !cat32 || !a32 || !cat8 || !a8 || !table) {
    fprintf(stderr, "records_floor: out of memory\n");
    return 1;
  }
  fill_codes(grp, n, ngrp, 2);
  fill_codes(cat32, n, ncat, 1);
  for (r = 0; r < n; ++r) cat8[r] = (uint8_t)(cat32[r] - 1);
  for (rep = 0; rep < reps; ++rep) {
    for (v = 0; v < 4; ++v) {
      double t0, t1;
      uint64_t h;
      if (!want[v]) continue;
      t0 = now();
      switch (v) {
        case 0: h = run_plain_int32_t(cat32, a32, grp, n, ncat, cells, table, nperm); break;
        case 1: h = run_plain_uint8_t(cat8, a8, grp, n, ncat, cells, table, nperm); break;
        case 2: h = run_ahead_int32_t(cat32, a32, grp, n, ncat, cells, table, nperm); break;
        default: h = run_ahead_uint8_t(cat8, a8, grp, n, ncat, cells, table, nperm); break;
      }
      t1 = now();
      if (first < 0) first = v;
      sums[v] = h;
      printf("%s %.4f\n", variant_names[v], 1e9 * (t1 - t0) / ((double)n * nperm));
      fflush(stdout);
    }
  }
  for (v = 0; v < 4; ++v) {
    if (want[v] && sums[v] != sums[first]) {
      fprintf(stderr, "records_floor: the variants' tables differ\n");
      return 1;
    }
  }
  free(grp);
  free(cat32);
  free(a32);
  free(cat8);
  free(a8);
  free(table);
  return 0;
}
