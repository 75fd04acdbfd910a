#!/bin/sh
# Stage of tools/test-all.sh: the package's R-level tests inside R under
# valgrind (tools/valgrind-r.sh). Installs valgrind when missing. Takes the
# package the r-tests stage installed into .lib (the same tarball, built
# once), or, where it is missing or older than the sources (this stage run
# alone), lets valgrind-r.sh build one of its own.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
COMPPERM_EXTRA_PACKAGES="valgrind" sh tools/install-deps.sh || exit 1
so="$root/.lib/compperm/libs/compperm.so"
if [ -f "$so" ] &&
   [ -z "$(find R src inst data DESCRIPTION NAMESPACE -newer "$so" -print 2>/dev/null | head -1)" ]; then
  sh tools/valgrind-r.sh "$root/.lib"
else
  sh tools/valgrind-r.sh
fi
