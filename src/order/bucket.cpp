// Stable bucketing of items by an integer code.
#include "bucket.h"

namespace compperm {

void bucket_by_group(const int *group, int n, int ngrp, int *start,
                     int *order) {
  for (int g = 1; g <= ngrp + 1; ++g) start[g] = 0;
  for (int i = 0; i < n; ++i)
    if (group[i] >= 1) ++start[group[i]];
  // start[g] becomes the first position of group g, then serves as its
  // cursor; after the placing pass it holds the end of g, which is the first
  // position of g + 1, and a shift by one slot restores the starts.
  int pos = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int count = start[g];
    start[g] = pos;
    pos += count;
  }
  for (int i = 0; i < n; ++i)
    if (group[i] >= 1) order[start[group[i]]++] = i;
  for (int g = ngrp; g >= 1; --g) start[g + 1] = start[g];
  start[1] = 0;
}

}  // namespace compperm
