// The places of the null models (places.h).
#include "places.h"

namespace compperm {
namespace engine {

namespace {

// The records r or the cells c (one of them given) of a design.
struct either {
  const design *r;
  const cells_design *c;
  int ngrp() const { return r ? r->ngrp : c->ngrp; }
  int nunit() const { return r ? r->nunit : c->nunit; }
  int nrec() const { return r ? r->nrec : 0; }
};

bool unit_dealing(null_model null) {
  return null == null_model::across || null == null_model::acrosswithin;
}

int stream_count(null_model null, either d) {
  return null == null_model::between || null == null_model::across ? 1
                                                                   : d.ngrp() + 1;
}

int place_count(null_model null, either d) {
  return unit_dealing(null) ? d.nunit() : d.nrec();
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

// The unit maps of the cells: every unit's group (0 without cells, as
// index_cells maps it) and subgroup, from slot 1.
void unit_maps(const cells_design &c, int *ugrp, int *usub) {
  for (int u = 1; u <= c.nunit; ++u) ugrp[u] = usub[u] = 0;
  for (int q = 0; q < c.ncell; ++q) ugrp[c.unit[q]] = c.grp[c.unit[q] - 1];
  if (c.has_sub)
    for (int u = 1; u <= c.nunit; ++u) usub[u] = c.sub[u - 1];
}

}  // namespace

places::places(null_model null, const design &d) : places(null, &d, nullptr) {}

places::places(null_model null, const cells_design &c)
    : places(null, nullptr, unit_dealing(null) ? &c : nullptr) {}

places::places(null_model null, const tallied_design &d)
    : places(null,
             !d.ok() || !d.has_levels(null) || unit_dealing(null)
                 ? nullptr
                 : d.records(null),
             d.ok() && d.has_levels(null) && unit_dealing(null) ? &d.cells()
                                                                : nullptr) {}

// The streams' starts need one slot more than their number for the
// bucketing's end (start[ngrp + 1]).
places::places(null_model null, const design *r, const cells_design *c)
    : start(r || c ? stream_count(null, either{r, c}) + 1 : 0),
      labels(r || c ? place_count(null, either{r, c}) : 0),
      items(r || c ? place_count(null, either{r, c}) : 0) {
  if ((r == nullptr && c == nullptr) || !start.ok() || !labels.ok() || !items.ok())
    return;
  const either e{r, c};
  switch (null) {
    case null_model::between:
      one_stream(r->grp, r->nrec, 0, *this);
      maxlabel = r->ngrp;
      break;
    case null_model::within:
      bucket(r->grp, r->unit, r->nrec, r->ngrp, 0, *this);
      maxlabel = r->nunit;
      break;
    case null_model::across:
    case null_model::acrosswithin: {
      const owned_intvec ugrp(e.nunit()), usub(e.nunit());
      if (!ugrp.ok() || !usub.ok()) return;
      if (r != nullptr) unit_maps(*r, ugrp.get(), usub.get());
      else unit_maps(*c, ugrp.get(), usub.get());
      units = true;
      if (null == null_model::across) {
        one_stream(ugrp.get() + 1, e.nunit(), 1, *this);
        maxlabel = e.ngrp();
      } else {
        bucket(ugrp.get() + 1, usub.get() + 1, e.nunit(), e.ngrp(), 1, *this);
        maxlabel = r ? r->nsub : c->nsub;
      }
      break;
    }
  }
  ok_ = true;
}

}  // namespace engine
}  // namespace compperm
