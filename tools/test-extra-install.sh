#!/bin/sh
# Stage of tools/test-all.sh: the CMake build installs into a fresh prefix,
# and a separate project (tests/consumer) finds it with find_package,
# links compperm::compperm and calls the library through the installed
# headers: the toolkit, the C example of compperm_run.h (compiled from the
# installed header's own text) and data(pitfall) by the run API for every
# null model, whose answers must be those of comptest(seed = 7) that
# tests/consumer/pitfall-seed7.txt holds (tests/testthat/test-capi-pitfall.R
# holds that file to comptest). Also checks that the installed library
# exports exactly the list.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S . -B "$work/build" -DCOMPPERM_TESTS=OFF -DCOMPPERM_BENCHMARKS=OFF >/dev/null
cmake --build "$work/build" -j 8 >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
ls "$work/prefix/include/compperm.h" "$work/prefix/include/compperm_run.h" >/dev/null
lib=$(ls "$work"/prefix/lib*/libcompperm.so | head -1)
sh tools/check_exports.sh "$lib"
cmake -S tests/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH="$(dirname "$lib")" "$work/consumer/consumer"
LD_LIBRARY_PATH="$(dirname "$lib")" "$work/consumer/run_example"
LD_LIBRARY_PATH="$(dirname "$lib")" "$work/consumer/pitfall" \
  tests/consumer/pitfall-codes.txt tests/consumer/pitfall-seed7.txt
echo "installed package found, linked and called"
