#!/bin/sh
# Builds everything and runs every test of compperm, in these stages:
#   native      native build (CMake, RelWithDebInfo) and its unit tests (CTest)
#   sanitizers  sanitizer build (ASan + UBSan + LSan) and the same unit tests
#   r-tests     the R package: build, install into .lib, export check of the
#               installed library, R-level tests (testthat through .C)
#   r-check     R CMD check --as-cran of the built tarball (without its tests
#               when r-tests has just run them on it): no ERROR and no
#               WARNING allowed
#   test-extra-NAME   every tools/test-extra-NAME.sh, in name order
# Usage: test-all.sh [STAGE...]   runs the named stages only, in the order
# above; with no names, all of them. Installs missing system packages first
# (needs root on a fresh machine). Each stage reports its status and its
# seconds on the clock, and a table of them closes the run.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${COMPPERM_JOBS:-$(nproc 2>/dev/null || echo 2)}
passed=0; failed=0; failures=""
extras=""
for extra in tools/test-extra-*.sh; do
  [ -f "$extra" ] && extras="$extras $(basename "$extra" .sh)"
done
all="native sanitizers r-tests r-check$extras"
for name in "$@"; do
  case " $all " in
    *" $name "*) ;;
    *) echo "test-all.sh: no stage '$name'; the stages are: $all" >&2; exit 2 ;;
  esac
done
chosen=${*:-$all}
# Runs one stage when it was chosen, and reports its status and its time on
# the clock, on its own line and in the table printed at the end.
table=""
begun=$(date +%s)
stage() {
  name=$1; shift
  case " $chosen " in *" $name "*) ;; *) return 0 ;; esac
  echo "=== $name"
  t0=$(date +%s)
  if "$@"; then passed=$((passed + 1)); status=ok
  else failed=$((failed + 1)); failures="$failures $name"; status=FAILED; fi
  secs=$(($(date +%s) - t0))
  echo "=== $name: $status ($secs s)"
  table="$table$(printf '%-22s %-7s %6d' "$name" "$status" "$secs")
"
}

sh tools/install-deps.sh || exit 1

native() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build build -j "$jobs" >/dev/null &&
  ctest --test-dir build --output-on-failure -j "$jobs"
}
sanitized() {
  cmake -S . -B build-asan -DCOMPPERM_SANITIZE=ON >/dev/null &&
  cmake --build build-asan -j "$jobs" >/dev/null &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
}
rlevel_tests() {
  # The full run also takes the tests that start worker processes
  # (multisession plans): COMPPERM_FULL_TESTS=true.
  sh tools/check_exports.sh .lib/compperm/libs/compperm.so &&
  COMPPERM_FULL_TESTS=${COMPPERM_FULL_TESTS:-true} R_LIBS="$root/.lib" Rscript -e '
    res <- testthat::test_dir("tests/testthat", package = "compperm",
                              load_package = "installed", stop_on_failure = TRUE)
    df <- as.data.frame(res)
    cat(sprintf("R tests: %d passed, %d failed, %d skipped\n",
                sum(df$passed), sum(df$failed), sum(df$skipped)))'
}
built=""
rlevel() {
  rm -rf .lib && sh tools/r-install.sh "$root/.lib" && built=yes &&
  rlevel_tests
}
rcheck() {
  # The tarball of the r-tests stage of this run, or a fresh one.
  [ -n "$built" ] || { rm -f compperm_*.tar.gz; R CMD build . >/dev/null 2>&1; } ||
    { echo "R CMD build failed"; return 1; }
  tarball=$(ls -t compperm_*.tar.gz 2>/dev/null | head -1)
  [ -n "$tarball" ] || { echo "no tarball"; return 1; }
  # The r-tests stage of this run has just run the whole testthat suite on
  # this very tarball's installation: the check need not run it again.
  tests=""; [ -n "$built" ] && tests="--no-tests"
  dir=$(mktemp -d)
  cp "$tarball" "$dir/"
  (cd "$dir" && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false _R_CHECK_SYSTEM_CLOCK_=false \
     R CMD check --no-manual $tests ${COMPPERM_CHECK_ARGS:---as-cran} "$(basename "$tarball")" >check.out 2>&1)
  log="$dir/compperm.Rcheck/00check.log"
  grep -E "^\* checking .*(NOTE|WARNING|ERROR)|^Status" "$log" 2>/dev/null
  if [ ! -f "$log" ] || grep -qE "^\* .*\.\.\. (WARNING|ERROR)|^Status:.*(WARNING|ERROR)" "$log"; then
    cat "$dir/check.out" | tail -40; rm -rf "$dir"; return 1
  fi
  rm -rf "$dir"
}

stage native native
stage sanitizers sanitized
stage r-tests rlevel
stage r-check rcheck
for extra in $extras; do
  stage "$extra" sh "tools/$extra.sh"
done

printf '\n%-22s %-7s %6s\n' stage status seconds
printf '%s' "$table"
printf '%-22s %-7s %6d\n' "all, on $(nproc 2>/dev/null || echo '?') cores" "" "$(($(date +%s) - begun))"
echo "failed stages:${failures:- none}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
