#!/bin/sh
# Sets up a fresh machine, installs compperm and runs the main job in R.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh tools/install-deps.sh
sh tools/r-install.sh "$root/.lib" >/dev/null
mkdir -p "$root/output"
COMPPERM_PLOT_DIR="$root/output" R_LIBS="$root/.lib" Rscript tools/main-job.R
