#!/bin/sh
# Stage of tools/test-all.sh: the package's R-level tests inside R under
# valgrind (tools/valgrind-r.sh). Installs valgrind when missing.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
COMPPERM_EXTRA_PACKAGES="valgrind" sh tools/install-deps.sh || exit 1
sh tools/valgrind-r.sh
