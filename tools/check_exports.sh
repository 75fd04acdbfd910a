#!/bin/sh
# The one check of the export list src/exports (one name a line, the single
# statement of what the library exports):
#   - the public headers inst/include/compperm.h (the toolkit and the host
#     entry points) and inst/include/compperm_run.h (the run API) declare
#     exactly these names between them, each once;
#   - src/rapi/init.cpp offers exactly these names to other R packages
#     (its COMPPERM_CCALLABLE lines, R_GetCCallable's table);
#   - the shared library LIBRARY defines exactly these dynamic symbols, and
#     the library of the R package R_init_compperm besides (R calls it on
#     loading the library; the CMake library has no R in it);
#   - and it holds none of the test seams (fixed clock, queued draws,
#     failing allocations), which only the test build compiles in.
# Run by CTest on the CMake build and by tools/test-all.sh on the library the
# R package installed. Prints the differences and fails when there are any.
# Usage: check_exports.sh [--r-package] LIBRARY
#   --r-package: LIBRARY is the R package's. Taken as given when LIBRARY is
#   compperm.so (or .dll, .dylib) in the libs folder of an installed package.
root=$(cd "$(dirname "$0")/.." && pwd)
rpackage=no
if [ "${1:-}" = "--r-package" ]; then rpackage=yes; shift; fi
lib=$1
list=$root/src/exports
header=$root/inst/include/compperm.h
run_header=$root/inst/include/compperm_run.h
init=$root/src/rapi/init.cpp
if [ $# -ne 1 ] || [ ! -f "$lib" ]; then
  echo "usage: check_exports.sh [--r-package] LIBRARY" >&2
  exit 2
fi
case $lib in
  */libs/compperm.so | */libs/*/compperm.so | */libs/compperm.dll | \
  */libs/*/compperm.dll | */libs/compperm.dylib) rpackage=yes ;;
esac
want=$(mktemp); declared=$(mktemp); got=$(mktemp); offered=$(mktemp)
wantlib=$(mktemp)
trap 'rm -f "$want" "$declared" "$got" "$offered" "$wantlib"' EXIT
sed -e 's/[[:space:]]//g' -e '/^$/d' "$list" | sort > "$want"
status=0
if [ "$(uniq -d "$want")" != "" ]; then
  echo "names listed twice in $list: $(uniq -d "$want" | tr '\n' ' ')" >&2
  status=1
fi
# "COMPPERM_API <type> [*]<name>(" at the start of a line, in either header;
# a name declared twice (in one header or in both) is a fault of its own.
sed -n 's/^COMPPERM_API[[:space:]].*[[:space:]*]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' \
  "$header" "$run_header" | sort > "$declared"
if [ "$(uniq -d "$declared")" != "" ]; then
  echo "names declared twice in the headers: $(uniq -d "$declared" | tr '\n' ' ')" >&2
  status=1
fi
if ! diff -u "$want" "$declared"; then
  echo "declarations of $header and $run_header differ from $list (- listed only, + declared only)" >&2
  status=1
fi
sed -n 's/^[[:space:]]*COMPPERM_CCALLABLE(\([A-Za-z_][A-Za-z0-9_]*\)),*[[:space:]]*$/\1/p' \
  "$init" | sort > "$offered"
if ! diff -u "$want" "$offered"; then
  echo "C-callables of $init differ from $list (- listed only, + offered only)" >&2
  status=1
fi
if [ "$rpackage" = yes ]; then
  { cat "$want"; echo R_init_compperm; } | sort > "$wantlib"
else
  cp "$want" "$wantlib"
fi
nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u > "$got"
if ! diff -u "$wantlib" "$got"; then
  echo "exported symbols of $lib differ from $list (- listed only, + exported only)" >&2
  status=1
fi
if nm -C "$lib" 2>/dev/null | grep -q 'testing_seam'; then
  echo "$lib contains test seams (built with COMPPERM_TEST_SEAMS)" >&2
  status=1
fi
build=CMake; [ "$rpackage" = yes ] && build="R package (and R_init_compperm)"
[ "$status" -eq 0 ] && echo "exports match: $(wc -l < "$want") names, declared, offered as C-callables and exported by the $build library; no test seams"
exit "$status"
