// Complete enumeration of the null models' arrangements (arrangements.h).
#include "arrangements.h"

#include "../random/enumerate.h"
#include "../storage/owned.h"

namespace compperm {
namespace engine {

namespace {

// The positions of every stream: stream g has labels start[g] ..
// start[g+1] - 1 (0-based, slots from 1 of the owners), each in
// 0..maxlabel.
struct positions {
  positions(int nstream, int npos) : start(nstream), labels(npos) {}
  bool ok() const { return start.ok() && labels.ok(); }
  owned_intvec start, labels;
  int nstream = 1, maxlabel = 0;
};

// Items (records, or units by code) bucketed into streams by their
// stream code group[i] in 1..ngrp (0: in no stream), in increasing i, each
// labelled label[i]: streams 0..ngrp, stream 0 empty.
void bucket(const int *group, const int *label, int nitem, int ngrp,
            positions &p) {
  int *start = p.start.get() + 1;
  for (int g = 0; g <= ngrp + 1; ++g) start[g] = 0;
  for (int i = 0; i < nitem; ++i)
    if (group[i] != 0) ++start[group[i] + 1];
  for (int g = 1; g <= ngrp + 1; ++g) start[g] += start[g - 1];
  // start[g] is now the first position of stream g; fill them in order.
  for (int i = 0; i < nitem; ++i)
    if (group[i] != 0) p.labels[1 + start[group[i]]++] = label[i];
  for (int g = ngrp + 1; g >= 1; --g) start[g] = start[g - 1];
  start[0] = 0;
  p.nstream = ngrp + 1;
}

// The unit maps of the last record of each unit: grp (and sub), 0 for a
// unit code no record carries. units[1..nunit] from slot 1.
void unit_maps(const design &d, int *ugrp, int *usub) {
  for (int u = 1; u <= d.nunit; ++u) ugrp[u] = usub[u] = 0;
  for (int r = 0; r < d.nrec; ++r) {
    ugrp[d.unit[r]] = d.grp[r];
    if (d.has_sub) usub[d.unit[r]] = d.sub[r];
  }
}

// The positions of the null model on d; false when storage is lacking.
bool null_positions(null_model null, const design &d, positions &p) {
  if (!p.ok()) return false;
  int *start = p.start.get() + 1;
  int *labels = p.labels.get() + 1;
  switch (null) {
    case null_model::between:
      start[0] = 0;
      start[1] = d.nrec;
      for (int r = 0; r < d.nrec; ++r) labels[r] = d.grp[r];
      p.nstream = 1;
      p.maxlabel = d.ngrp;
      return true;
    case null_model::within:
      bucket(d.grp, d.unit, d.nrec, d.ngrp, p);
      p.maxlabel = d.nunit;
      return true;
    case null_model::across:
    case null_model::acrosswithin: {
      const owned_intvec ugrp(d.nunit), usub(d.nunit);
      if (!ugrp.ok() || !usub.ok()) return false;
      unit_maps(d, ugrp.get(), usub.get());
      if (null == null_model::across) {
        start[0] = 0;
        start[1] = d.nunit;
        for (int u = 1; u <= d.nunit; ++u) labels[u - 1] = ugrp[u];
        p.nstream = 1;
        p.maxlabel = d.ngrp;
      } else {
        bucket(ugrp.get() + 1, usub.get() + 1, d.nunit, d.ngrp, p);
        p.maxlabel = d.nsub;
      }
      return true;
    }
  }
  return false;
}

int stream_count(null_model null, const design &d) {
  return null == null_model::between || null == null_model::across ? 1
                                                                   : d.ngrp + 1;
}

int position_count(null_model null, const design &d) {
  return null == null_model::between || null == null_model::within ? d.nrec
                                                                   : d.nunit;
}

}  // namespace

// The streams' positions need one slot more than their number for the
// bucketing's end (start[ngrp + 1]).
outcome arrangements(null_model null, const design &d, double &A) {
  positions p(stream_count(null, d) + 1, position_count(null, d));
  if (!null_positions(null, d, p)) return outcome::no_storage;
  enumerating_permuter src(p.nstream, p.start.get() + 1, p.labels.get() + 1,
                           p.maxlabel, 1);
  if (!src.ok()) return outcome::no_storage;
  A = src.arrangements();
  return outcome::done;
}

outcome exact_counts(null_model null, const design &d, std::uint64_t first,
                     int count, stop_poll *poll, double *res) {
  positions p(stream_count(null, d) + 1, position_count(null, d));
  if (!null_positions(null, d, p)) return outcome::no_storage;
  enumerating_permuter src(p.nstream, p.start.get() + 1, p.labels.get() + 1,
                           p.maxlabel, first);
  if (!src.ok()) return outcome::no_storage;
  return counts(null, d, src, count, poll, res);
}

outcome exact_rows(null_model null, const design &d, std::uint64_t first,
                   int count, stop_poll *poll, double *rows, double *res) {
  positions p(stream_count(null, d) + 1, position_count(null, d));
  if (!null_positions(null, d, p)) return outcome::no_storage;
  enumerating_permuter src(p.nstream, p.start.get() + 1, p.labels.get() + 1,
                           p.maxlabel, first);
  if (!src.ok()) return outcome::no_storage;
  return engine::rows(null, d, src, count, poll, rows, res);
}

}  // namespace engine
}  // namespace compperm
