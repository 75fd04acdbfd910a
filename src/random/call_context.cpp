// What one call into the library seeds with: the salt, the clock mode and
// the count i of the seedings made so far in the call (source.h).
//
// The settings are read when the outermost call_scope opens and hold until
// it closes, so a seed text set or cleared while a call runs changes
// nothing in it. The process's entropy is taken when a call first needs it
// and again whenever getpid() differs from the process it was taken in: a
// child after fork draws its own salt at its first call, with no fork
// handler to register (one could outlive the library when R unloads it).
//
// Without a seed text, the salt of the n-th call of the process (n = 0, 1,
// ...) is mix(entropy + n * gamma): calls that begin within one tick of
// the clock, which would otherwise seed alike, each draw from a stream of
// their own. A forked child inherits n but takes entropy of its own, so
// children do not repeat each other either.
#include "source.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__linux__) && defined(__has_include)
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#define COMPPERM_HAVE_GETRANDOM 1
#endif
#endif

namespace compperm {

namespace {

struct settings {
  std::uint64_t salt = 0;
  bool clock_zero = false;  // a seed text is in force: the clock reads 0
};

int depth = 0;             // open call_scopes
settings in_force;         // the settings of the open call
std::uint64_t seedings = 0;  // i: seedings made so far in the open call
std::uint64_t calls = 0;     // n: outermost call_scopes opened so far

// The seed text that R set for the calls that follow (use_seed_text); while
// it is set it wins over COMPPERM_SEED.
std::string set_text;
bool text_is_set = false;

#if defined(COMPPERM_TEST_SEAMS)
bool salt_fixed = false;  // test seam
std::uint64_t fixed_salt = 0;
#endif

long entropy_pid = -1;  // the process the entropy below was taken in
std::uint64_t entropy = 0;

long process_id() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

// 64 bits from the operating system: getrandom, else /dev/urandom. Should
// both fail, the wall clock in nanoseconds, the process id and a stack
// address, mixed: not secret, but different between processes and runs.
std::uint64_t read_entropy() {
  std::uint64_t v = 0;
#if defined(COMPPERM_HAVE_GETRANDOM)
  for (int attempt = 0; attempt < 4; ++attempt)
    if (getrandom(&v, sizeof v, 0) == static_cast<long>(sizeof v)) return v;
#endif
#if !defined(_WIN32)
  const int fd = open("/dev/urandom", O_RDONLY);
  if (fd >= 0) {
    const long got = static_cast<long>(read(fd, &v, sizeof v));
    close(fd);
    if (got == static_cast<long>(sizeof v)) return v;
  }
#endif
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const auto here = static_cast<std::uint64_t>(
      reinterpret_cast<std::uintptr_t>(&v));
  return mix64(mix64(now) ^ (static_cast<std::uint64_t>(process_id()) << 20) ^
               here);
}

std::uint64_t process_entropy() {
  const long pid = process_id();
  if (pid != entropy_pid) {
    entropy = read_entropy();
    entropy_pid = pid;
  }
  return entropy;
}

// The seed text in force: R's (use_seed_text), else COMPPERM_SEED's; null
// when neither holds a non-empty text.
const char *seed_text_in_force() {
  const char *text = text_is_set ? set_text.c_str() : std::getenv("COMPPERM_SEED");
  return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// A seed text in force: salt = mix(FNV-1a-64 of its bytes), clock 0.
// None: salt = mix(entropy + n * gamma) for the n-th call, the process
// clock.
settings settings_now() {
  settings s;
  const char *text = seed_text_in_force();
  s.clock_zero = text != nullptr;
#if defined(COMPPERM_TEST_SEAMS)
  if (salt_fixed) {
    s.salt = fixed_salt;
    return s;
  }
#endif
  s.salt = s.clock_zero ? mix64(fnv1a64(text))
                        : mix64(process_entropy() + calls * source_gamma);
  return s;
}

}  // namespace

std::uint64_t fnv1a64(const char *text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char *p = text; *p != '\0'; ++p) {
    h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(*p));
    h *= 0x100000001B3ull;
  }
  return h;
}

call_scope::call_scope() {
  if (depth++ > 0) return;
  in_force = settings_now();
  seedings = 0;
  ++calls;
}

call_scope::~call_scope() { --depth; }

bool use_seed_text(const char *text) {
  try {
    if (text != nullptr && text[0] != '\0') {
      set_text = text;
      text_is_set = true;
    } else {
      set_text.clear();
      text_is_set = false;
    }
  } catch (const std::bad_alloc &) {
    return false;  // set_text is as it was
  }
  return true;
}

const char *seed_text_set() { return text_is_set ? set_text.c_str() : nullptr; }

std::uint64_t next_seeding_base() {
  if (depth == 0) return settings_now().salt;
  const std::uint64_t base = in_force.salt + (seedings << 32);
  ++seedings;
  return base;
}

std::uint64_t current_salt() {
  return depth > 0 ? in_force.salt : settings_now().salt;
}

bool clock_is_zero() {
  return depth > 0 ? in_force.clock_zero : settings_now().clock_zero;
}

#if defined(COMPPERM_TEST_SEAMS)
namespace testing_seam {

void fix_salt(std::uint64_t salt) {
  salt_fixed = true;
  fixed_salt = salt;
}

void release_salt() { salt_fixed = false; }

}  // namespace testing_seam
#endif

}  // namespace compperm
