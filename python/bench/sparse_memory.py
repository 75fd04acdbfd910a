"""Peak memory of comptest on a 2 x 10^5 units x 10^4 categories CSR count
matrix at 0.5% density (10^7 non-zero cells; dense it would take 16 GB):
the run hands the engine the matrix's arrays as held.

    build-python/venv/bin/python python/bench/sparse_memory.py [nperm]
"""

import resource
import sys
import time

import numpy as np
import pandas as pd
import scipy.sparse as sp

import compperm


def main():
    nperm = int(sys.argv[1]) if len(sys.argv) > 1 else 99
    rows, cols, per_row = 200_000, 10_000, 50
    rng = np.random.default_rng(1)
    indptr = np.arange(0, rows * per_row + 1, per_row, dtype=np.int64)
    indices = rng.integers(0, cols, rows * per_row, dtype=np.int32)
    data = rng.integers(1, 6, rows * per_row).astype(np.float32)
    M = sp.csr_matrix((data, indices, indptr), shape=(rows, cols))
    obs = pd.DataFrame({"group": pd.Categorical(rng.integers(0, 2, rows).astype(str))})
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1e6
    t = time.perf_counter()
    res = compperm.comptest(M, obs=obs, group="group", null="across", nperm=nperm, seed=1)
    took = time.perf_counter() - t
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1e6
    print("CSR %d x %d, %d non-zero cells (dense: %.0f GB), across, %d permutations"
          % (rows, cols, M.nnz, rows * cols * 8 / 1e9, nperm))
    print("peak memory %.2f GB (%.2f GB with the matrix made, before the call); %.1f s"
          % (peak, base, took))
    print("T1 p-value %.4f" % res.table.set_index("term").loc["T1", "p_value"])


if __name__ == "__main__":
    main()
