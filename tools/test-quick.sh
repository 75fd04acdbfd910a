#!/bin/sh
# The everyday check, about a minute on a tree built before: the native
# library and its unit tests (the CMake build in build/, rebuilt
# incrementally), then the R package built without its vignette, installed
# into .lib and its testthat tests. tools/test-all.sh runs everything.
# Usage: test-quick.sh   (COMPPERM_JOBS parallel compile jobs, default 4)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${COMPPERM_JOBS:-4}

echo "=== native"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" >/dev/null
ctest --test-dir build --output-on-failure -j "$jobs"

echo "=== r-tests"
# A fresh tarball every time (R CMD build cleans src/), so that no object
# compiled against an older header is reused.
work="$root/build-quick"
rm -rf "$work" && mkdir -p "$work" "$root/.lib"
(cd "$work" && R CMD build --no-build-vignettes --no-manual "$root" >build.log 2>&1) || {
  cat "$work/build.log"; exit 1; }
MAKEFLAGS="-j$jobs" R CMD INSTALL --no-test-load -l "$root/.lib" "$work"/compperm_*.tar.gz \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
R_LIBS="$root/.lib${R_LIBS:+:$R_LIBS}" Rscript -e '
  res <- testthat::test_dir("tests/testthat", package = "compperm",
                            load_package = "installed", stop_on_failure = TRUE,
                            reporter = "summary")
  df <- as.data.frame(res)
  cat(sprintf("R tests: %d passed, %d failed, %d skipped\n",
              sum(df$passed), sum(df$failed), sum(df$skipped)))'
echo "=== quick tests: ok"
