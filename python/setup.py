# The extension compperm._engine: the binding (src/engine_module.cpp) over
# the C run API (inst/include/compperm_run.h), compiled together with the
# engine's own sources -- every .cpp of the repository's src/ folders but
# src/rapi/, the routines only R calls -- with the flags of every other
# build: no fused multiply-add, no fast-math, so that every formula rounds
# as written and the results are R's to the bit.
#
# The sources are found one folder up (this package lives in python/ of the
# repository; pip builds a local folder in place), or where
# COMPPERM_SOURCE_DIR points.
import glob
import os

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.environ.get("COMPPERM_SOURCE_DIR", os.path.dirname(here))
src = os.path.join(root, "src")
if not os.path.isfile(os.path.join(root, "inst", "include", "compperm_run.h")):
    raise SystemExit(
        "compperm: the engine's sources are not at %s; build from the "
        "repository's python/ folder or set COMPPERM_SOURCE_DIR" % root)

engine_sources = sorted(
    p for p in glob.glob(os.path.join(src, "*", "*.cpp"))
    if os.path.basename(os.path.dirname(p)) != "rapi")
# Paths relative to this folder, as setuptools wants them.
engine_sources = [os.path.relpath(p, here) for p in engine_sources]
# A changed header rebuilds the extension too.
headers = [os.path.relpath(p, here) for p in
           glob.glob(os.path.join(src, "*", "*.h")) +
           glob.glob(os.path.join(root, "inst", "include", "*.h"))]

# The engine's sources compile in parallel (NPY_NUM_BUILD_JOBS, or every
# core): the extension is one module of some sixty files.
ParallelCompile("NPY_NUM_BUILD_JOBS", default=os.cpu_count() or 2).install()

ext = Pybind11Extension(
    "compperm._engine",
    ["src/engine_module.cpp"] + engine_sources,
    include_dirs=[os.path.relpath(os.path.join(root, "inst", "include"), here),
                  os.path.relpath(src, here)],
    depends=headers,
    cxx_std=17,
    extra_compile_args=["-O2", "-ffp-contract=off", "-fno-fast-math"],
)

setup(ext_modules=[ext], cmdclass={"build_ext": build_ext})
