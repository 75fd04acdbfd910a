#!/bin/sh
# Stage of tools/test-all.sh: the CMake build installs into a fresh prefix,
# and a separate project (tests/consumer) finds it with find_package,
# links compperm::compperm and calls the library through the installed
# header. Also checks that the installed library exports exactly the list.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S . -B "$work/build" -DCOMPPERM_TESTS=OFF -DCOMPPERM_BENCHMARKS=OFF >/dev/null
cmake --build "$work/build" -j 8 >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
ls "$work/prefix/include/compperm.h" >/dev/null
lib=$(ls "$work"/prefix/lib*/libcompperm.so | head -1)
sh tools/check_exports.sh "$lib"
cmake -S tests/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH="$(dirname "$lib")" "$work/consumer/consumer"
echo "installed package found, linked and called"
