"""profile_variance(): the profile variance V of each column of a table of
counts, as R's profile_variance() forms it (the engine's Vinter)."""

import numpy as np
import pandas as pd

from . import _engine

INT_MAX = 2 ** 31 - 1


def profile_variance(table, total=None):
    """V of each column of `table` (rows the groups, columns the
    categories: a numpy array, a DataFrame or a scipy.sparse matrix of
    counts >= 0, every row holding some) over `total` (the table's sum
    unless given, then every cell a whole count). A Series named by the
    columns where the table names them."""
    names = None
    rows = None
    try:
        import scipy.sparse as sp
        sparse = sp.issparse(table)
    except ImportError:     # pragma: no cover
        sparse = False
    if sparse:
        x = np.asarray(table.toarray(), dtype=np.float64)
    elif isinstance(table, pd.DataFrame):
        for c in table.columns:
            if table[c].dtype.kind not in "iuf":
                raise TypeError("'table' must hold counts in every column: its column %r "
                                "is %s" % (c, table[c].dtype))
        x = table.to_numpy(dtype=np.float64)
        names = [str(c) for c in table.columns]
        rows = [str(r) for r in table.index]
    else:
        x = np.asarray(table)
        if x.ndim != 2 or x.dtype.kind not in "iuf":
            raise TypeError("'table' must be a two-way table of counts, not %s"
                            % (("an array of %d dimensions" % x.ndim) if x.ndim != 2
                               else "%s values" % x.dtype))
        x = x.astype(np.float64)
    if x.shape[0] < 1 or x.shape[1] < 1:
        raise ValueError("'table' must have at least one row and one column, not %d x %d"
                         % x.shape)
    bad = ~np.isfinite(x)
    if bad.any():
        i, j = np.argwhere(bad)[0]
        raise ValueError("'table' must be finite: table[%d, %d] is %r" % (i, j, x[i, j]))
    if (x < 0).any():
        i, j = np.argwhere(x < 0)[0]
        raise ValueError("'table' must be >= 0: table[%d, %d] is %r" % (i, j, x[i, j]))
    empty = x.sum(axis=1) == 0
    if empty.any():
        r = int(np.flatnonzero(empty)[0])
        raise ValueError("'table' must have counts in every row: row %s is empty"
                         % (repr(rows[r]) if rows else r))
    if total is None:
        frac = x != np.trunc(x)
        if frac.any():
            i, j = np.argwhere(frac)[0]
            raise ValueError("'table' must hold whole counts when no 'total' is given: "
                             "table[%d, %d] is %r; pass the counts, or give 'total'"
                             % (i, j, x[i, j]))
        total = x.sum()
        if total > INT_MAX:
            raise ValueError("'table' sums to %.0f, more than the largest 32-bit integer "
                             "the engine takes as its total" % total)
    else:
        if isinstance(total, bool) or not isinstance(total, (int, float, np.number)) or \
                total != int(total) or total < 1 or total > INT_MAX:
            raise ValueError("'total' must be a single whole number from 1 to 2^31 - 1, "
                             "not %r" % (total,))
    v = _engine.profile_variance(np.ascontiguousarray(x), int(total))
    return pd.Series(v, index=names) if names is not None else v
