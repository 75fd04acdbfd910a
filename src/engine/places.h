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
// workers take them. The labels are the level the null model permutes at:
// groups, units or subgroups, by their codes.
#ifndef COMPPERM_ENGINE_PLACES_H
#define COMPPERM_ENGINE_PLACES_H

#include "engine.h"
#include "../storage/owned.h"

namespace compperm {
namespace engine {

// Stream g has places start[g] .. start[g+1] - 1 (0-based, from slot 1 of
// the owners), place p labelled labels[p] in 0..maxlabel and holding item
// items[p] in the data (a record 0..nrec-1, or a unit code).
struct places {
  places(null_model null, const design &d);
  bool ok() const { return ok_; }
  const int *start_of() const { return start.get() + 1; }
  const int *labels_of() const { return labels.get() + 1; }
  const int *items_of() const { return items.get() + 1; }
  owned_intvec start, labels, items;
  int nstream = 1, maxlabel = 0;
  bool units = false;  // whether the items are units (else records)

 private:
  bool ok_ = false;
};

}  // namespace engine
}  // namespace compperm

#endif
