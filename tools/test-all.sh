#!/bin/sh
# Builds everything and runs every test of compperm:
#   1. native build (CMake, -O2) and its unit tests (CTest), export check
#   2. sanitizer build (ASan + UBSan + LSan) and the same unit tests
#   3. the R package: build, install, R-level tests (testthat through .C),
#      export check of the installed library
#   4. R CMD check of the built tarball: no ERROR and no WARNING allowed
# Installs missing system packages first (needs root on a fresh machine).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
passed=0; failed=0; failures=""
stage() {
  name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); echo "=== $name: ok"
  else failed=$((failed + 1)); failures="$failures $name"; echo "=== $name: FAILED"; fi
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
rlevel() {
  rm -rf .lib && sh tools/r-install.sh "$root/.lib" &&
  sh tools/check_exports.sh .lib/compperm/libs/compperm.so &&
  R_LIBS="$root/.lib" Rscript -e '
    res <- testthat::test_dir("tests/testthat", package = "compperm",
                              load_package = "installed", stop_on_failure = TRUE)
    df <- as.data.frame(res)
    cat(sprintf("R tests: %d passed, %d failed, %d skipped\n",
                sum(df$passed), sum(df$failed), sum(df$skipped)))'
}
rcheck() {
  tarball=$(ls -t compperm_*.tar.gz 2>/dev/null | head -1)
  [ -n "$tarball" ] || { echo "no tarball"; return 1; }
  dir=$(mktemp -d)
  cp "$tarball" "$dir/"
  (cd "$dir" && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false _R_CHECK_SYSTEM_CLOCK_=false \
     R CMD check --no-manual ${COMPPERM_CHECK_ARGS:---as-cran} "$(basename "$tarball")" >check.out 2>&1)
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
for extra in tools/test-extra-*.sh; do
  [ -f "$extra" ] && stage "$(basename "$extra" .sh)" sh "$extra"
done

echo "failed stages:${failures:- none}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
