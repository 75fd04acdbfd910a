#!/bin/sh
# The CMake build and the R package build give bit-identical results: the
# deterministic host calls on the bundled data, printed in hexadecimal
# floating point by both, must agree. Needs build/ (native stage) and .lib/
# (R stage) from tools/test-all.sh. A seed text fixes the permutations, so
# the permuted rows and counts of every test are compared as well.
set -e
export COMPPERM_SEED=bitwise-1
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
R_LIBS="$root/.lib" Rscript tools/bitwise/observed.R "$work/codes.txt" > "$work/r.txt"
c++ -std=c++17 -O2 -o "$work/observed" tools/bitwise/observed.cpp -ldl
"$work/observed" "$root/build/libcompperm.so" "$work/codes.txt" > "$work/cmake.txt"
if ! diff -u "$work/r.txt" "$work/cmake.txt"; then
  echo "R build and CMake build differ (- R, + CMake)" >&2
  exit 1
fi
echo "bit-identical across builds: $(cut -d' ' -f1 "$work/r.txt" | tr '\n' ' ')"
