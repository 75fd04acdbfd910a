// The places a null model deals its items among, in the order its worker
// holds them, and the item each place holds in the data:
//
//   between       one stream: the records (item: the record), labelled by
//                 group;
//   across        one stream: the units by code (item: the unit),
//                 labelled by group;
//   within        stream g: group g's records in record order, labelled
//                 by unit;
//   acrosswithin  stream g: group g's units in increasing code, labelled
//                 by subgroup.
// A unit's group and subgroup are those of its last record, as the
// workers take them (from cells: the unit's own, and group 0, in no
// stream, for a unit without cells, as index_cells maps it). The labels
// are the level the null model permutes at: groups, units or subgroups,
// by their codes.
//
// A tallied design (design.h) gives the places of the records its
// records method deals: the canonical records for between and within,
// the units of its cells for across and acrosswithin.
#ifndef COMPPERM_ENGINE_PLACES_H
#define COMPPERM_ENGINE_PLACES_H

#include "design.h"
#include "engine.h"
#include "../storage/owned.h"

namespace compperm {
namespace engine {

// Stream g has places start[g] .. start[g+1] - 1 (0-based, from slot 1 of
// the owners), place p labelled labels[p] in 0..maxlabel and holding item
// items[p] in the data (a record 0..nrec-1, or a unit code).
struct places {
  places(null_model null, const design &d);
  // The units of the cells: across and acrosswithin (not ok() for the
  // others).
  places(null_model null, const cells_design &c);
  // The places of d's records method (not ok() when d lacks the null's
  // levels or its canonical records cannot be formed).
  places(null_model null, const tallied_design &d);
  bool ok() const { return ok_; }
  const int *start_of() const { return start.get() + 1; }
  const int *labels_of() const { return labels.get() + 1; }
  const int *items_of() const { return items.get() + 1; }
  owned_intvec start, labels, items;
  int nstream = 1, maxlabel = 0;
  bool units = false;  // whether the items are units (else records)

 private:
  // From the records r or (the unit-dealing models, r null) the cells c.
  places(null_model null, const design *r, const cells_design *c);
  bool ok_ = false;
};

}  // namespace engine
}  // namespace compperm

#endif
