"""One bench run: Python's comptest() beside R's on the same designs and
methods, and beside two ways a Python user might write the test by hand:
a plain numpy loop (rng.permutation, then np.bincount of the permuted
table) and scipy.stats.permutation_test with a vectorised statistic.

    build-python/venv/bin/python python/bench/bench_vs_r.py [R_LIBS]

The designs: between on 10^5 records in 10 groups x 20 categories by both
methods, within and across on the same records in 50 units a group; 999
permutations each, the median of three calls. R runs in one Rscript
process on the same data (read once, not timed), the engine being the
same, so the ratio is what the front ends add.
"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import compperm

NPERM = 999
DESIGNS = [
    ("between", "records", "c ~ g", dict()),
    ("between", "tables", "c ~ g", dict()),
    ("within", "records", "c ~ g / u", dict(unit="u")),
    ("across", "records", "c ~ g / u", dict(unit="u")),
]


def records(n=10 ** 5, ngrp=10, ncat=20, nunit=50, seed=1):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({"c": rng.integers(1, ncat + 1, n), "g": rng.integers(1, ngrp + 1, n),
                         "u": rng.integers(1, nunit + 1, n)})


def median_time(fn, times=3):
    out = []
    for _ in range(times):
        t = time.perf_counter()
        fn()
        out.append(time.perf_counter() - t)
    return float(np.median(out))


def python_times(d):
    res = {}
    for null, method, _, design in DESIGNS:
        res[(null, method)] = median_time(lambda: compperm.comptest(
            d, "c", "g", null=null, method=method, nperm=NPERM, seed=1, **design))
    return res


R_SCRIPT = r"""
suppressPackageStartupMessages(library(compperm))
d <- read.csv(commandArgs(TRUE)[1])
designs <- read.csv(commandArgs(TRUE)[2], stringsAsFactors = FALSE)
for (k in seq_len(nrow(designs))) {
  f <- as.formula(designs$formula[k])
  t <- replicate(3, system.time(comptest(f, d, null = designs$null[k],
                                         method = designs$method[k], nperm = %d,
                                         seed = 1, progress = FALSE))[["elapsed"]])
  cat(designs$null[k], designs$method[k], median(t), "\n")
}
"""


def r_times(d, r_libs):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "d.csv")
        d.to_csv(data, index=False)
        designs = os.path.join(tmp, "designs.csv")
        pd.DataFrame([dict(null=n, method=m, formula=f) for n, m, f, _ in DESIGNS]).to_csv(
            designs, index=False)
        script = os.path.join(tmp, "bench.R")
        with open(script, "w") as f:
            f.write(R_SCRIPT % NPERM)
        env = dict(os.environ, R_LIBS=r_libs)
        out = subprocess.run(["Rscript", script, data, designs], capture_output=True, text=True,
                             env=env, check=True).stdout
    res = {}
    for line in out.split("\n"):
        parts = line.split()
        if len(parts) == 3:
            res[(parts[0], parts[1])] = float(parts[2])
    return res


def profile_variances(tab):
    """V of each category of a groups x categories table (the last two axes),
    the table over its total: sum over groups of r_i (p_ij / r_i - c_j)^2."""
    p = tab / tab.sum(axis=(-2, -1), keepdims=True)
    r = p.sum(axis=-1, keepdims=True)
    c = p.sum(axis=-2, keepdims=True)
    return (r * (p / r - c) ** 2).sum(axis=-2)


def numpy_loop(d, ngrp=10, ncat=20):
    """Between by hand: each permutation shuffles the categories among the
    records and tallies the table with bincount."""
    rng = np.random.default_rng(1)
    cat = d["c"].to_numpy() - 1
    grp = d["g"].to_numpy() - 1
    base = grp * ncat
    obs = profile_variances(np.bincount(base + cat, minlength=ngrp * ncat)
                            .reshape(ngrp, ncat).astype(float))
    count = np.zeros(ncat)
    for _ in range(NPERM):
        tab = np.bincount(base + rng.permutation(cat), minlength=ngrp * ncat)
        count += profile_variances(tab.reshape(ngrp, ncat).astype(float)) >= obs
    return (count + 1) / (NPERM + 1)


def scipy_test(d, ngrp=10, ncat=20):
    """Between with scipy.stats.permutation_test: the categories permuted
    among the records ("pairings" of one sample), the statistic vectorised
    over a batch of permutations (V of the first category)."""
    from scipy.stats import permutation_test
    cat = d["c"].to_numpy() - 1
    base = (d["g"].to_numpy() - 1) * ncat

    def stat(x, axis):
        x = np.moveaxis(np.asarray(x), axis, -1)
        flat = x.reshape(-1, x.shape[-1])
        tabs = np.zeros((flat.shape[0], ngrp * ncat))
        for b in range(flat.shape[0]):
            tabs[b] = np.bincount(base + flat[b], minlength=ngrp * ncat)
        v = profile_variances(tabs.reshape(-1, ngrp, ncat))[:, 0]
        return v.reshape(x.shape[:-1])

    return permutation_test((cat,), stat, permutation_type="pairings", vectorized=True,
                            n_resamples=NPERM, alternative="greater", batch=50,
                            random_state=1).pvalue


def main():
    r_libs = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("R_LIBS", ".lib")
    d = records()
    print("cores: %d; %d records, 10 groups x 20 categories, 50 units a group; "
          "%d permutations, median of 3" % (os.cpu_count(), len(d), NPERM))
    py = python_times(d)
    rr = r_times(d, r_libs)
    print("%-10s %-8s %9s %9s %7s" % ("null", "method", "Python s", "R s", "ratio"))
    for null, method, _, _ in DESIGNS:
        k = (null, method)
        print("%-10s %-8s %9.3f %9.3f %7.2f" % (null, method, py[k], rr.get(k, np.nan),
                                                py[k] / rr.get(k, np.nan)))
    loop = median_time(lambda: numpy_loop(d), times=1)
    sp_t = median_time(lambda: scipy_test(d), times=1)
    best = min(py[("between", "records")], py[("between", "tables")])
    print("between by a numpy loop: %.2f s (%.0fx Python's comptest, %.3f s)"
          % (loop, loop / best, best))
    print("between by scipy.stats.permutation_test, vectorised: %.2f s (%.0fx)"
          % (sp_t, sp_t / best))


if __name__ == "__main__":
    main()
