#!/bin/sh
# Builds the package tarball and installs it into a private library.
# Usage: r-install.sh [LIBDIR]   (default: .lib in the repository root)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
lib=${1:-$root/.lib}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$lib"
(cd "$work" && R CMD build --no-build-vignettes "$root" >/dev/null)
tarball=$(ls "$work"/compperm_*.tar.gz)
R CMD INSTALL --no-test-load -l "$lib" "$tarball" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"; exit 1; }
cp "$tarball" "$root/" 2>/dev/null || true
echo "installed compperm into $lib"
