#!/bin/sh
# Stage of tools/test-all.sh: builds the libFuzzer harnesses and runs every
# host entry point's fuzzer for a bounded time (COMPPERM_FUZZ_SECONDS, default
# 60 s each). Installs clang and its runtime libraries when missing.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
COMPPERM_EXTRA_PACKAGES="clang libclang-rt-14-dev" sh tools/install-deps.sh || exit 1
sh tools/fuzz.sh "${COMPPERM_FUZZ_SECONDS:-60}"
