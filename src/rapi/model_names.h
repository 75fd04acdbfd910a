// Reading the null model a routine's argument names, against the engine's
// table of null models (engine/models.h): the names accepted, and those the
// refusal lists, are the table's, so no routine keeps its own list.
#ifndef COMPPERM_RAPI_MODEL_NAMES_H
#define COMPPERM_RAPI_MODEL_NAMES_H

#include "rapi.h"
#include "../engine/models.h"

namespace compperm {
namespace rapi {

// The null model `null` (one string) names, among those method m serves in
// form f; nullptr, or the message (args.h, fail) listing those names:
// "'null' must be "a", "b" or "c"<where>, not "x"", where being the words
// that say which routines these are ("" for all of them).
const char *read_null(SEXP null, engine::method m, engine::form f,
                      const char *where, engine::null_model &out);

}  // namespace rapi
}  // namespace compperm

#endif
