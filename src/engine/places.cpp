// The places of the null models (places.h).
#include "places.h"

namespace compperm {
namespace engine {

namespace {

int stream_count(null_model null, const design &d) {
  return null == null_model::between || null == null_model::across ? 1
                                                                   : d.ngrp + 1;
}

int place_count(null_model null, const design &d) {
  return null == null_model::between || null == null_model::within ? d.nrec
                                                                   : d.nunit;
}

// Items bucketed into streams by their stream code group[i] in 1..ngrp
// (0: in no stream), in increasing i, each labelled label[i] and holding
// item i + base: streams 0..ngrp, stream 0 empty.
void bucket(const int *group, const int *label, int nitem, int ngrp, int base,
            places &p) {
  int *start = p.start.get() + 1;
  for (int g = 0; g <= ngrp + 1; ++g) start[g] = 0;
  for (int i = 0; i < nitem; ++i)
    if (group[i] != 0) ++start[group[i] + 1];
  for (int g = 1; g <= ngrp + 1; ++g) start[g] += start[g - 1];
  // start[g] is now the first place of stream g; fill them in order.
  for (int i = 0; i < nitem; ++i)
    if (group[i] != 0) {
      const int at = 1 + start[group[i]]++;
      p.labels[at] = label[i];
      p.items[at] = i + base;
    }
  for (int g = ngrp + 1; g >= 1; --g) start[g] = start[g - 1];
  start[0] = 0;
  p.nstream = ngrp + 1;
}

// The unit maps of the last record of each unit: grp (and sub), 0 for a
// unit code no record carries, from slot 1.
void unit_maps(const design &d, int *ugrp, int *usub) {
  for (int u = 1; u <= d.nunit; ++u) ugrp[u] = usub[u] = 0;
  for (int r = 0; r < d.nrec; ++r) {
    ugrp[d.unit[r]] = d.grp[r];
    if (d.has_sub) usub[d.unit[r]] = d.sub[r];
  }
}

// One stream of n places labelled label[i], holding item i + base.
void one_stream(const int *label, int n, int base, places &p) {
  p.start[1] = 0;
  p.start[2] = n;
  for (int i = 0; i < n; ++i) {
    p.labels[1 + i] = label[i];
    p.items[1 + i] = i + base;
  }
  p.nstream = 1;
}

}  // namespace

// The streams' starts need one slot more than their number for the
// bucketing's end (start[ngrp + 1]).
places::places(null_model null, const design &d)
    : start(stream_count(null, d) + 1),
      labels(place_count(null, d)),
      items(place_count(null, d)) {
  if (!start.ok() || !labels.ok() || !items.ok()) return;
  switch (null) {
    case null_model::between:
      one_stream(d.grp, d.nrec, 0, *this);
      maxlabel = d.ngrp;
      break;
    case null_model::within:
      bucket(d.grp, d.unit, d.nrec, d.ngrp, 0, *this);
      maxlabel = d.nunit;
      break;
    case null_model::across:
    case null_model::acrosswithin: {
      const owned_intvec ugrp(d.nunit), usub(d.nunit);
      if (!ugrp.ok() || !usub.ok()) return;
      unit_maps(d, ugrp.get(), usub.get());
      units = true;
      if (null == null_model::across) {
        one_stream(ugrp.get() + 1, d.nunit, 1, *this);
        maxlabel = d.ngrp;
      } else {
        bucket(ugrp.get() + 1, usub.get() + 1, d.nunit, d.ngrp, 1, *this);
        maxlabel = d.nsub;
      }
      break;
    }
  }
  ok_ = true;
}


}  // namespace engine
}  // namespace compperm
