#!/bin/sh
# Stage of tools/test-all.sh: the Python package (python/). Installs what it
# needs from Debian, builds the package offline into a fresh virtual
# environment of the system Python (build-python/venv), writes the R side of
# the identity tests with the R package of the r-tests stage (.lib; built
# here when missing) and runs the pytest tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${COMPPERM_JOBS:-$(nproc 2>/dev/null || echo 2)}

need=""
for p in python3-venv python3-pybind11 python3-numpy python3-pandas python3-scipy \
         python3-pytest python3-setuptools python3-wheel; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
# Optional: AnnData input, progress bars, plots, a local dask cluster.
optional=""
for p in python3-anndata python3-tqdm python3-matplotlib python3-distributed; do
  dpkg -s "$p" >/dev/null 2>&1 || optional="$optional $p"
done
if [ -n "$need$optional" ]; then
  apt-get update >/dev/null
fi
if [ -n "$need" ]; then
  apt-get install -y $need >/dev/null
fi
for p in $optional; do
  apt-get install -y "$p" >/dev/null 2>&1 ||
    echo "test-extra-python: $p not installed; its tests are skipped"
done

work=build-python
rm -rf "$work" python/build python/compperm.egg-info
mkdir -p "$work"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
NPY_NUM_BUILD_JOBS=$jobs "$work/venv/bin/pip" install --no-build-isolation --no-index \
  ./python >"$work/pip.log" 2>&1 || { tail -40 "$work/pip.log"; exit 1; }

# The R package of the r-tests stage, or, where it is missing or older than
# the sources (this stage run alone), one built for this stage.
rlib="$root/.lib"
so="$rlib/compperm/libs/compperm.so"
if [ ! -f "$so" ] || [ -n "$(find src R -newer "$so" -print 2>/dev/null | head -1)" ]; then
  rlib="$root/$work/rlib"
  sh tools/r-install.sh "$rlib" >/dev/null
fi
R_LIBS="$rlib" Rscript python/tests/r_fixture.R "$root/$work/r-fixture"

# From the stage's folder, so that the installed package is the one tested.
cd "$work"
COMPPERM_R_FIXTURE="$root/$work/r-fixture" COMPPERM_REQUIRE_R_FIXTURE=1 \
COMPPERM_FULL_TESTS=${COMPPERM_FULL_TESTS:-true} \
  venv/bin/python -m pytest -q -p no:cacheprovider "$root/python/tests"
