// Reading a null model's name against the engine's table (model_names.h).
#include "model_names.h"

#include <cstdio>
#include <cstring>

#include "args.h"

namespace compperm {
namespace rapi {

namespace {

// The names of the models m serves in form f, quoted and joined as a list
// in words ("a", "b" or "c") into buf of `size` chars.
void served_names(engine::method m, engine::form f, char *buf, int size) {
  int served = 0;
  for (const engine::model_facts &model : engine::model_table)
    served += engine::serves(model.id, m, f);
  buf[0] = '\0';
  int used = 0, k = 0;
  for (const engine::model_facts &model : engine::model_table) {
    if (!engine::serves(model.id, m, f)) continue;
    const char *sep = k == 0 ? "" : k == served - 1 ? " or " : ", ";
    const int n = std::snprintf(buf + used, size - used, "%s\"%s\"", sep,
                                model.name);
    if (n < 0 || n >= size - used) return;  // cut short: the names are short
    used += n;
    ++k;
  }
}

}  // namespace

const char *read_null(SEXP null, engine::method m, engine::form f,
                      const char *where, engine::null_model &out) {
  const char *s = nullptr;
  if (const char *e = read_string(null, "null", s)) return e;
  engine::null_model named;
  if (engine::model_named(s, named) && engine::serves(named, m, f)) {
    out = named;
    return nullptr;
  }
  char names[256];
  served_names(m, f, names, sizeof names);
  return fail("'null' must be %s%s, not \"%s\"", names, where, s);
}

}  // namespace rapi
}  // namespace compperm
