#!/bin/sh
# The everyday check. With no NAME: the native library and its unit tests
# (the CMake build in build/, rebuilt incrementally), then the quick set of
# the R tests: every file of tests/testthat except the slow ones listed
# below. With NAMEs: those R test files only, slow or not.
#
# The R package is built without its vignette and installed into
# build-quick/lib only when its sources changed since the last install: a
# hash of R/, src/, inst/, data/, DESCRIPTION, NAMESPACE, configure and the
# R version is kept beside it (build-quick/sources.sha256) and compared.
# The test files then run in parallel, one R process each, the longest of
# the last run first; each file's time, counts and (on failure) its output
# are printed. tools/test-all.sh runs everything, the slow files included.
#
# Usage: test-quick.sh [NAME...]   NAME: comptest, test-comptest.R or
#                                  tests/testthat/test-comptest.R
# Environment: COMPPERM_JOBS (parallel compile jobs and test processes,
# default the number of cores), COMPPERM_BUILD (native build folder, default
# build), COMPPERM_QUICK_DIR (package library and logs, default build-quick).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${COMPPERM_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${COMPPERM_BUILD:-build}
work=${COMPPERM_QUICK_DIR:-build-quick}
case $work in /*) ;; *) work="$root/$work" ;; esac
lib="$work/lib"
stamp="$work/sources.sha256"

# One test file in its own R process (the xargs workers call the script
# again with --file): prints "seconds passed failed skipped errors file" on
# the last line of its log, which the summary below reads.
if [ "${1:-}" = "--file" ]; then
  file=$2; log="$work/logs/$(basename "$file" .R).log"
  start=$(date +%s.%N)
  R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript -e '
    f <- commandArgs(TRUE)[1]
    res <- as.data.frame(testthat::test_file(f, package = "compperm",
                                             load_package = "installed",
                                             reporter = "summary"))
    cat(sprintf("\n@counts %d %d %d %d\n", sum(res$passed), sum(res$failed),
                sum(res$skipped), sum(res$error)))' "$file" >"$log" 2>&1 || true
  end=$(date +%s.%N)
  counts=$(sed -n 's/^@counts //p' "$log" | tail -1)
  # A file whose R process died before the counts counts as one error.
  [ -n "$counts" ] || counts="0 0 0 1"
  echo "$start $end $counts $file" |
    awk '{ printf "%.1f %s %s %s %s %s\n", $2 - $1, $3, $4, $5, $6, $7 }' >>"$log"
  exit 0
fi

# Files left to the full stages of tools/test-all.sh (r-tests, valgrind),
# with why. Each of them takes over about 5 s alone on 15 cores, or starts
# worker processes or sends signals, which the quick run does not do.
slow="
interrupts          sends SIGINT to R processes and waits them out (18 s)
progress-interrupt  interrupts runs through progress handlers (14 s)
tables              seeded tables-method draws checked against sample() (20 s)
output-docs         runs the help pages' examples (14 s)
containers          loads the Bioconductor container packages (9 s)
shuffle-quality     distribution checks of many shuffles (8 s)
exact               complete enumerations of small designs (7 s)
"
slow_names=$(echo "$slow" | awk 'NF { print $1 }')

# The files to run.
files=""
if [ $# -gt 0 ]; then
  for name in "$@"; do
    n=$(basename "$name" .R); n=${n#test-}
    f="tests/testthat/test-$n.R"
    [ -f "$f" ] || { echo "test-quick.sh: no test file $f" >&2; exit 2; }
    files="$files $f"
  done
else
  for n in $slow_names; do
    [ -f "tests/testthat/test-$n.R" ] ||
      echo "test-quick.sh: the slow list names test-$n.R, which is not there" >&2
  done
  for f in tests/testthat/test-*.R; do
    n=$(basename "$f" .R); n=${n#test-}
    case " $(echo $slow_names) " in *" $n "*) continue ;; esac
    files="$files $f"
  done
fi

if [ $# -eq 0 ]; then
  echo "=== native"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  ctest --test-dir "$build" --output-on-failure -j "$jobs" | tail -3
fi

echo "=== r-tests"
# What the installed package is made of, with the generated files of
# configure and the compiler left out.
sources=$( { R --version | head -1
             find R src inst data DESCRIPTION NAMESPACE configure -type f \
               ! -name '*.o' ! -name '*.so' ! -name '*.dll' ! -name Makevars \
               ! -name compperm.map ! -name compperm-win.def 2>/dev/null |
               LC_ALL=C sort | xargs sha256sum; } | sha256sum | cut -d' ' -f1)
mkdir -p "$work"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sources" ] &&
   [ -f "$lib/compperm/DESCRIPTION" ]; then
  echo "sources unchanged since the last install: reusing $lib"
else
  # A fresh tarball (R CMD build cleans src/), so that no object compiled
  # against an older header is reused; the hash is the one taken before
  # the build, so an edit made during it rebuilds next time.
  rm -rf "$stamp" "$lib" "$work/pkg" && mkdir -p "$lib" "$work/pkg"
  (cd "$work/pkg" && R CMD build --no-build-vignettes --no-manual "$root" >build.log 2>&1) ||
    { cat "$work/pkg/build.log"; exit 1; }
  MAKEFLAGS="-j$jobs" R CMD INSTALL --no-test-load -l "$lib" "$work"/pkg/compperm_*.tar.gz \
    >"$work/pkg/install.log" 2>&1 || { cat "$work/pkg/install.log"; exit 1; }
  echo "$sources" >"$stamp"
  echo "installed the package into $lib"
fi

# The longest files of the last run start first, so that no long one is
# left to run alone at the end; files not timed yet come first of all.
times="$work/times.txt"
[ -f "$times" ] || : >"$times"
ordered=$(for f in $files; do
  t=$(awk -v f="$f" '$2 == f { print $1 }' "$times")
  echo "${t:-999} $f"
done | sort -rn | awk '{ print $2 }')

rm -rf "$work/logs" && mkdir -p "$work/logs"
start=$(date +%s.%N)
echo "$ordered" | xargs -P "$jobs" -n 1 sh "$root/tools/test-quick.sh" --file
end=$(date +%s.%N)

# Per file: seconds, passed, failed, skipped, errors; the failures' output.
results=$(for f in $ordered; do tail -1 "$work/logs/$(basename "$f" .R).log"; done)
echo "$results" | awk '{ print $1, $6 }' >"$times.new" && mv "$times.new" "$times"
echo "$results" | sort -rn | awk '{ printf "%6.1f s  %5d passed %3d failed %3d skipped  %s\n",
                                      $1, $2, $3 + $5, $4, $6 }'
bad=$(echo "$results" | awk '$3 + $5 > 0 { print $6 }')
for f in $bad; do
  echo "--- $f"
  cat "$work/logs/$(basename "$f" .R).log"
done
echo "$results" | awk -v wall="$(echo "$start $end" | awk '{ print $2 - $1 }')" -v n="$(echo "$files" | wc -w)" '
  { p += $2; f += $3 + $5; s += $4 }
  END { printf "R tests (%d files, %.1f s on the clock): %d passed, %d failed, %d skipped\n",
               n, wall, p, f, s }'
[ -z "$bad" ] || { echo "=== quick tests: FAILED"; exit 1; }
echo "=== quick tests: ok"
