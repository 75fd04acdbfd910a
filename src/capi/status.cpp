// The statuses of the C run API and their fixed names, the version, and
// the words a handle keeps of its last refusal.
#include <cstdio>

#include "handles.h"

namespace compperm {
namespace capi {

compperm_status words::set(compperm_status s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return s;
}

}  // namespace capi
}  // namespace compperm

// The engine's statuses keep the engine's names (engine::status_text); the
// API's own follow them.
extern "C" const char *compperm_status_text(compperm_status status) {
  static const char *const own[] = {"bad_design", "bad_parameter", "bad_argument",
                                    "bad_state", "not_available", "internal"};
  const int i = static_cast<int>(status);
  const int engine_count = compperm::engine::status_count;
  if (i >= 0 && i < engine_count)
    return compperm::engine::status_text(static_cast<compperm::engine::status>(i));
  if (i >= engine_count && i <= static_cast<int>(COMPPERM_INTERNAL))
    return own[i - engine_count];
  return "unknown";
}

extern "C" const char *compperm_version(void) { return COMPPERM_VERSION_STRING; }

extern "C" compperm_status compperm_version_number(int *number) {
  if (number == nullptr) return COMPPERM_BAD_ARGUMENT;
  *number = 10000 * COMPPERM_VERSION_MAJOR + 100 * COMPPERM_VERSION_MINOR +
            COMPPERM_VERSION_PATCH;
  return COMPPERM_OK;
}
