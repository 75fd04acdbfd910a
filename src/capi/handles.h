// The handles of the C run API (inst/include/compperm_run.h): a design and
// a run, what each owns, and the guard every entry point runs its body in.
//
// Every block a handle owns comes from the library's allocator
// (storage/zalloc.h), so that a failed allocation is a status like any
// other, and the test build's failure seam reaches the handles as well as
// the engine.
#ifndef COMPPERM_CAPI_HANDLES_H
#define COMPPERM_CAPI_HANDLES_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "compperm_run.h"
#include "../engine/design.h"
#include "../engine/run.h"
#include "../storage/zalloc.h"

namespace compperm {
namespace capi {

// The number of parameters (compperm_param) and of the engine's statuses
// that the API's statuses repeat in order.
constexpr int param_count = COMPPERM_PARAM_AVAILABLE + 1;
static_assert(static_cast<int>(COMPPERM_BEYOND_MEMORY) + 1 == engine::status_count,
              "the API's first statuses are the engine's, in its order");

// The API's status of an engine status (the same number).
inline compperm_status of_engine(engine::status s) {
  return static_cast<compperm_status>(static_cast<int>(s));
}

// The words of a handle's last refusal.
struct words {
  char text[512] = "";
  void clear() { text[0] = '\0'; }
  // Sets the words and returns s.
  compperm_status set(compperm_status s, const char *format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
};

// n doubles from the library's allocator, zero-filled; at least one slot
// is obtained, so that an empty answer still has an address the engine
// accepts. reset drops what was held first.
class reals {
 public:
  reals() = default;
  ~reals() { std::free(data_); }
  reals(const reals &) = delete;
  reals &operator=(const reals &) = delete;
  bool reset(std::int64_t n) {
    release();
    if (n < 0) return false;
    data_ = static_cast<double *>(
        zalloc(static_cast<std::size_t>(n > 0 ? n : 1), sizeof(double)));
    if (data_ == nullptr) return false;
    size_ = n;
    return true;
  }
  void release() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }
  double *get() const { return data_; }
  std::int64_t size() const { return size_; }
  bool held() const { return data_ != nullptr; }
  double &operator[](std::int64_t i) const { return data_[i]; }

 private:
  double *data_ = nullptr;
  std::int64_t size_ = 0;
};

// An object of type T built in storage from the library's allocator
// (null when it cannot be obtained), and its release.
template <typename T>
T *create() {
  void *block = zalloc(1, sizeof(T));
  return block == nullptr ? nullptr : new (block) T();
}
template <typename T>
void destroy(T *p) {
  if (p == nullptr) return;
  p->~T();
  std::free(p);
}

// Runs body() (which returns a status) and turns whatever escapes it into
// a status and the handle's words (w may be null): a failed allocation
// inside the standard library into no_storage, anything else into
// internal.
template <typename Body>
compperm_status guarded(words *w, Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    if (w != nullptr)
      return w->set(COMPPERM_NO_STORAGE, "the library could not obtain working storage");
    return COMPPERM_NO_STORAGE;
  } catch (...) {
    if (w != nullptr)
      return w->set(COMPPERM_INTERNAL, "an unexpected fault inside the library");
    return COMPPERM_INTERNAL;
  }
}

}  // namespace capi
}  // namespace compperm

// A design: the engine's one design of a run, built once and then only
// read, shared by the runs created on it. The engine forms the canonical
// records of between and within on their first use, inside a plan
// (tallied_design::records): the lock makes plans on one design take turns,
// so that the forming happens once, and every later read comes after it.
struct compperm_design {
  compperm::engine::tallied_design d;
  std::mutex plan_lock;
  std::atomic<int> holds{1};  // the creator's, and one per run
  bool built = false;
  compperm::capi::words msg;
};

// A run: its parameters, its callback, its plan and its answers.
struct compperm_run {
  enum class stage { set, planned, ran };

  compperm_design *design = nullptr;
  std::int64_t param[compperm::capi::param_count] = {};
  compperm_callback fn = nullptr;
  void *user = nullptr;

  stage at = stage::set;
  compperm::engine::run_plan plan;
  compperm::engine::message engine_msg;
  compperm::capi::words msg;

  // The plan's answers: observed values, the exact moments of the effects.
  compperm::capi::reals V, f, T, share, mean, sd, z;
  // The run's: counts, kept rows, the pass's limbs, min-P.
  compperm::capi::reals counts, rows, limbs, minp;
  std::uint64_t ran_first = 0;
  std::int64_t ran_count = 0;
  bool whole = false;  // the range run is the whole run 1..nperm
  bool moments = false;  // mean, sd, z hold the effects' moments

  // Drops the answers of the run (to planned) or of the plan and the run
  // (to set), and their storage.
  void drop(stage to);
};

namespace compperm {
namespace capi {

// Gives back one hold on the design (null accepted); the last frees it.
void release_design(compperm_design *design);

}  // namespace capi
}  // namespace compperm

#endif
