"""Preparing a 10^5 units x 10^4 categories CSC count matrix at 1% (10^7
non-zero cells) for the engine: the front end's coding plus the design the
engine builds from it, up to the run's plan, timed before and after the
matrix went to the engine as held.

"before" is a copy of compperm/_inputs.py from a revision that still
converted the matrix to sorted cells in Python, e.g.

    git show d5b52f3:python/compperm/_inputs.py > /tmp/inputs_before.py
    build-python/venv/bin/python python/bench/prep_speed.py /tmp/inputs_before.py [reps]

Both sides run alternately in one process, `reps` times each (default 3);
the medians and their ratio are printed, with each side's peak of
Python-side allocations (tracemalloc: numpy's arrays; the engine's own
storage is not counted) against the matrix's own bytes.
"""

import os
import statistics
import sys
import time
import tracemalloc
import types

import numpy as np
import pandas as pd
import scipy.sparse as sp

import compperm
from compperm import _engine_run, _inputs


def load_before(path):
    """The earlier _inputs module, loaded inside the package (it imports
    ._coding)."""
    mod = types.ModuleType("compperm._inputs_before")
    mod.__package__ = "compperm"
    mod.__file__ = path
    sys.modules[mod.__name__] = mod
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), mod.__dict__)
    return mod


def matrix(rows=100_000, cols=10_000, density=0.01, seed=1):
    """A CSC count matrix of whole counts 1..5, its rows' two groups."""
    rng = np.random.default_rng(seed)
    per_col = int(rows * density)
    indptr = np.arange(0, cols * per_col + 1, per_col, dtype=np.int32)
    indices = np.concatenate([np.sort(rng.choice(rows, per_col, replace=False))
                              for _ in range(cols)]).astype(np.int32)
    data = rng.integers(1, 6, cols * per_col).astype(np.float64)
    M = sp.csc_matrix((data, indices, indptr), shape=(rows, cols))
    obs = pd.DataFrame({"group": pd.Categorical(rng.integers(0, 2, rows).astype(str))})
    return M, obs


def prepare(mod, M, obs):
    """The coded input and the engine's design of it, as comptest makes
    them; the design's sizes."""
    coded = mod.matrix_coded(M, obs, ["group"], ["group"])
    design = _engine_run.build_design(coded.input, getattr(coded, "fault_words", None))
    if getattr(coded, "built", None) is not None:
        coded.built(design)
    return design.size("records"), design.size("cells")


def timed(mod, M, obs):
    """Seconds of one preparation, and its design's sizes."""
    t = time.perf_counter()
    sizes = prepare(mod, M, obs)
    return time.perf_counter() - t, sizes


def peak_bytes(mod, M, obs):
    """The peak of Python-side allocations of one preparation (traced apart
    from the timed ones: tracing slows every allocation)."""
    tracemalloc.start()
    prepare(mod, M, obs)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return peak


def main():
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.exit(__doc__)
    before = load_before(sys.argv[1])
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    M, obs = matrix()
    own = M.data.nbytes + M.indices.nbytes + M.indptr.nbytes
    print("CSC %d x %d, %d non-zero cells (%.0f MB held); %d cores, load %s"
          % (M.shape[0], M.shape[1], M.nnz, own / 1e6, os.cpu_count(),
             " ".join("%.1f" % x for x in os.getloadavg())))
    out = {"before": [], "after": []}
    sizes = {}
    sides = (("before", before), ("after", _inputs))
    for _ in range(reps):
        for name, mod in sides:
            took, sz = timed(mod, M, obs)
            out[name].append(took)
            sizes[name] = sz
    peak = {name: peak_bytes(mod, M, obs) for name, mod in sides}
    if sizes["before"] != sizes["after"]:
        sys.exit("the two designs differ: %r and %r" % (sizes["before"], sizes["after"]))
    med = {}
    for name in ("before", "after"):
        t = statistics.median(out[name])
        p = peak[name]
        med[name] = t
        print("%-6s median %.3f s (of %s), Python-side peak %.0f MB = %.2fx the matrix"
              % (name, t, ", ".join("%.3f" % x for x in out[name]), p / 1e6, p / own))
    print("after / before: %.3f (records %d, cells %d in both)"
          % (med["after"] / med["before"], sizes["after"][0], sizes["after"][1]))


if __name__ == "__main__":
    main()
