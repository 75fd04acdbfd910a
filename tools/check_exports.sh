#!/bin/sh
# The one check of the export list src/exports (one name a line, the single
# statement of what the library exports):
#   - the public header inst/include/compperm.h declares exactly these
#     names, each once;
#   - the shared library LIBRARY defines exactly these dynamic symbols;
#   - and it holds none of the test seams (fixed clock, queued draws,
#     failing allocations), which only the test build compiles in.
# Run by CTest on the CMake build and by tools/test-all.sh on the library the
# R package installed. Prints the differences and fails when there are any.
# Usage: check_exports.sh LIBRARY
root=$(cd "$(dirname "$0")/.." && pwd)
lib=$1
list=$root/src/exports
header=$root/inst/include/compperm.h
if [ $# -ne 1 ] || [ ! -f "$lib" ]; then
  echo "usage: check_exports.sh LIBRARY" >&2
  exit 2
fi
want=$(mktemp); declared=$(mktemp); got=$(mktemp)
trap 'rm -f "$want" "$declared" "$got"' EXIT
sed -e 's/[[:space:]]//g' -e '/^$/d' "$list" | sort > "$want"
status=0
if [ "$(uniq -d "$want")" != "" ]; then
  echo "names listed twice in $list: $(uniq -d "$want" | tr '\n' ' ')" >&2
  status=1
fi
# "COMPPERM_API <type> [*]<name>(" at the start of a line.
sed -n 's/^COMPPERM_API[[:space:]].*[[:space:]*]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' \
  "$header" | sort > "$declared"
if ! diff -u "$want" "$declared"; then
  echo "declarations of $header differ from $list (- listed only, + declared only)" >&2
  status=1
fi
nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u > "$got"
if ! diff -u "$want" "$got"; then
  echo "exported symbols of $lib differ from $list (- listed only, + exported only)" >&2
  status=1
fi
if nm -C "$lib" 2>/dev/null | grep -q 'testing_seam'; then
  echo "$lib contains test seams (built with COMPPERM_TEST_SEAMS)" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "exports match: $(wc -l < "$want") names, declared and exported; no test seams"
exit "$status"
