#!/bin/sh
# Builds the package tarball and installs it into a private library.
# Usage: r-install.sh [LIBDIR]   (default: .lib in the repository root)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
lib=${1:-$root/.lib}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$lib"
# Building the vignette installs the package once more, into R CMD build's
# scratch library: compile both installs on a few cores unless the caller
# chose otherwise.
MAKEFLAGS=${MAKEFLAGS:--j4}
export MAKEFLAGS
# The tarball carries the built vignette (inst/doc), as R CMD check and
# users expect: R CMD build installs the package into a scratch library and
# knits vignettes/compperm.Rmd (knitr, rmarkdown and pandoc, from
# tools/install-deps.sh).
(cd "$work" && R CMD build "$root" >"$work/build.log" 2>&1) || {
  cat "$work/build.log"; exit 1; }
tarball=$(ls "$work"/compperm_*.tar.gz)
R CMD INSTALL --no-test-load -l "$lib" "$tarball" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"; exit 1; }
cp "$tarball" "$root/" 2>/dev/null || true
echo "installed compperm into $lib"
