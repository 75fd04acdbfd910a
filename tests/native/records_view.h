// The design that views records the tests hold as columns.
#ifndef COMPPERM_TESTS_RECORDS_VIEW_H
#define COMPPERM_TESTS_RECORDS_VIEW_H

#include "stats/design.h"

// The design over the columns cat, grp, sub and unit of r (any struct with
// them and the sizes ncat, ngrp, nsub, nunit), all four given; nrec is the
// length of cat. The columns must outlive the design.
template <typename Records>
compperm::design records_view(const Records &r) {
  compperm::design d;
  d.cat = r.cat.data();
  d.grp = r.grp.data();
  d.sub = r.sub.data();
  d.unit = r.unit.data();
  d.ncat = r.ncat;
  d.ngrp = r.ngrp;
  d.nsub = r.nsub;
  d.nunit = r.nunit;
  d.nrec = static_cast<int>(r.cat.size());
  d.has_sub = d.has_unit = true;
  return d;
}

#endif
