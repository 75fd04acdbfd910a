"""comptest_pairwise(): which pairs of groups differ. Each pair of groups is
tested by comptest() under the same null model on the records (between)
or units (across) of those two groups only, as R's comptest_pairwise()
tests them (the same seeds, the same results); within each term (every
category, then T1, T2, T3) the pairs' p-values are adjusted by Holm's
method over the pairs."""

import warnings

import numpy as np
import pandas as pd

from ._coding import as_codes, label_text, missing
from . import _engine
from ._comptest import NULLS, SEED_LIMIT, check_seed, choose, comptest, draw_seed, is_anndata
from ._inputs import column, default_index
from ._result import holm

TOP = int(SEED_LIMIT)


def pair_seed(seed, a, b):
    """The seed of the pair of groups a < b (their positions among the
    groups, from 1) in a run of seed S: (S mod 2^53 + a 2^32 + b) mod 2^53,
    so that distinct pairs of one run get distinct seeds."""
    return (seed % TOP + (a * 2 ** 32 + b) % TOP) % TOP


def comptest_pairwise(data, category=None, group=None, subgroup=None, unit=None,
                      counts=None, *, obs=None, null=None, nperm=999, seed=None, **kwargs):
    """comptest() on every pair of groups (null "between" or "across"):
    a DataFrame with one row per term and pair of groups (pair, group1,
    group2, term, statistic, p_value, adj_p_value -- Holm over the pairs
    within the term -- and the pair's seed), ordered by term, then pair."""
    if group is None:
        raise TypeError("'group' must name the column of the groups")
    if null is not None:
        null = choose(null, NULLS, "null")
        # A pooled null model permutes inside each group: it never sets
        # one group against another.
        if _engine.model_fact(NULLS.index(null), "pooled"):
            raise ValueError(
                'comptest_pairwise compares groups under null="between" or "across"; '
                'under "%s" the permutations stay inside each group and do not compare '
                "groups with one another" % null)
    seed = check_seed(seed)
    if seed is None:
        seed = draw_seed()
    if "adjust" in kwargs:
        raise TypeError("'adjust' is not taken: the pairs' p-values are adjusted by "
                        "Holm's method over the pairs")
    # The rows (records, cells or units) and each one's group.
    if is_anndata(data):
        rows = data.obs
    elif obs is not None:
        rows = obs
    else:
        if not isinstance(data, pd.DataFrame):
            raise TypeError("'data' must be a pandas DataFrame, a count matrix with "
                            "obs=, or an AnnData; not %s" % type(data).__name__)
        rows = data
    g = column(rows, group, "group")
    held = ~missing(g)
    codes, groups = as_codes(g[held], "group")
    code = np.zeros(len(g), dtype=np.int64)
    code[held] = codes
    n = len(groups)
    if n < 3:
        raise ValueError("'group' = %r has %d groups: pairwise comparisons need at "
                         "least three" % (group, n))
    pairs = [(a, b) for a in range(1, n) for b in range(a + 1, n + 1)]
    runs = []
    for a, b in pairs:
        chosen = (code == a) | (code == b)
        s = pair_seed(seed, a, b)
        if is_anndata(data):
            part = data[chosen]
            args = dict()
        elif obs is not None:
            part = subset_rows(data, chosen)
            o = obs.loc[chosen]
            if not isinstance(data, pd.DataFrame) and default_index(obs.index):
                # Unnamed rows stay paired by position, in their order.
                o = o.reset_index(drop=True)
            args = dict(obs=o)
        else:
            part = data.loc[chosen]
            args = dict()
        name = "%s vs %s" % (label_text(groups[a - 1]), label_text(groups[b - 1]))
        try:
            res = comptest(part, category, group, subgroup=subgroup, unit=unit,
                           counts=counts, null=null, nperm=nperm, seed=s, adjust="none",
                           **args, **kwargs)
        except ValueError as e:
            if "single category" not in str(e):
                raise
            warnings.warn("pair %r is not tested: %s; its rows are NaN" % (name, e))
            res = None
        runs.append((a, b, name, s, res))
    # Every category of the tested pairs, in the design's order.
    cats = []
    for *_, res in runs:
        if res is not None:
            for c in res.V.index:
                if c not in cats:
                    cats.append(c)
    order = category_order(runs, cats)
    terms = order + ["T1", "T2", "T3"]
    out = []
    for a, b, name, s, res in runs:
        if res is None:
            stat = p = [np.nan] * len(terms)
        else:
            v = res.V.reindex(order).to_numpy()
            pv = pd.Series(res.p_value[:len(res.V)], index=res.V.index).reindex(order)
            stat = list(v) + list(res.T.to_numpy())
            p = list(pv.to_numpy()) + list(res.p_value[len(res.V):])
        out.append(pd.DataFrame({"pair": name, "group1": label_text(groups[a - 1]),
                                 "group2": label_text(groups[b - 1]), "term": terms,
                                 "statistic": stat, "p_value": p, "seed": s}))
    table = pd.concat(out, ignore_index=True)
    table["adj_p_value"] = table.groupby("term", sort=False)["p_value"].transform(
        lambda p: pd.Series(holm(p.to_numpy()), index=p.index))
    table["term"] = pd.Categorical(table["term"], categories=terms)
    table = table.sort_values("term", kind="stable").reset_index(drop=True)
    table["term"] = table["term"].astype(str)
    return table[["pair", "group1", "group2", "term", "statistic", "p_value",
                  "adj_p_value", "seed"]]


def category_order(runs, cats):
    """The categories in the design's order: that of the first pair that
    holds them all, else the order they are met in."""
    for *_, res in runs:
        if res is not None and set(res.V.index) == set(cats):
            return list(res.V.index)
    return cats


def subset_rows(M, chosen):
    """The rows `chosen` of a count matrix (numpy, scipy.sparse, DataFrame)."""
    if isinstance(M, pd.DataFrame):
        return M.loc[chosen]
    try:
        import scipy.sparse as sp
        if sp.issparse(M):
            return M.tocsr()[np.flatnonzero(chosen)]
    except ImportError:     # pragma: no cover
        pass
    return np.asarray(M)[chosen]
