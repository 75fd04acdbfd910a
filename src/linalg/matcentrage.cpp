// Choice of a column transformation by a two-letter option.
#include "compperm.h"

namespace {

// True when option's first three bytes are code's two letters and the
// terminating zero byte, compared case-sensitively. Reads at most three
// bytes of option and stops at the first that differs, so it never reads
// past option's own terminating zero.
bool option_is(const char *option, const char *code) {
  for (int k = 0; k < 3; ++k)
    if (option[k] != code[k]) return false;
  return true;
}

}  // namespace

extern "C" {

// "cm" and "fl": ratio to the weighted column mean minus 1 (matmodifcm);
// "cn": weighted standardisation (matmodifcn); "cp": weighted centring
// (matmodifcp); "cs": scaling by the weighted root mean square (matmodifcs);
// "fc": row profiles, then ratio to the weighted mean minus 1 (matmodiffc).
// "nc" and every string that matches no code leave X unchanged, as does a
// null option.
void matcentrage(tab X, vec rw, char *option) {
  if (option == nullptr) return;
  if (option_is(option, "cm") || option_is(option, "fl"))
    matmodifcm(X, rw);
  else if (option_is(option, "cn"))
    matmodifcn(X, rw);
  else if (option_is(option, "cp"))
    matmodifcp(X, rw);
  else if (option_is(option, "cs"))
    matmodifcs(X, rw);
  else if (option_is(option, "fc"))
    matmodiffc(X, rw);
}

}  // extern "C"
