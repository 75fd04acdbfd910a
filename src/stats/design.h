// The records of a composition test, as the host entry points hand them to
// the workers.
#ifndef COMPPERM_STATS_DESIGN_H
#define COMPPERM_STATS_DESIGN_H

namespace compperm {

// Record r (r = 0..nrec-1) has category cat[r] in 1..ncat and group grp[r]
// in 1..ngrp and, where the design has those levels, subgroup sub[r] in
// 1..nsub and unit unit[r] in 1..nunit (units nested in subgroups nested in
// groups). A level the design does not have has null codes and size 0.
// npermut is the number as the host passed it. The workers trust every size
// and code; the host checks them (host::usable) before calling.
//
// units_by_code: the within test numbers each group's units (the rows of
// its table) by increasing unit code rather than by first occurrence in
// record order, so that the observed values and the tables do not depend
// on the order of the records. The R front end's runs set it (its codes
// number the units by one rule for records and counts alike); the .C
// entry points leave it off and keep the first-occurrence rows.
struct design {
  const int *cat = nullptr;
  const int *grp = nullptr;
  const int *sub = nullptr;
  const int *unit = nullptr;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0, nrec = 0, npermut = 0;
  bool has_sub = false, has_unit = false;
  bool units_by_code = false;
};

}  // namespace compperm

#endif
