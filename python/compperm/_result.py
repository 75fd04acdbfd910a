"""The result of comptest(): the observed values, the counts and p-values
(formed as R forms them, to the bit), the Monte Carlo intervals, the
shares of every category overall and in each group, the effects, and how
the run was made."""

import numpy as np
import pandas as pd

from . import _engine
from ._coding import label_text

# What one permutation does under each null model, in words.
NULL_WORDS = {
    "between": "category labels shuffled among all records",
    "across": "whole units dealt out at random among the groups",
    "within": "category labels shuffled among the records of each group",
    "acrosswithin": "whole units dealt out at random among the subgroups of each group",
}
# What an enumeration's arrangements are made of.
EXACT_ITEMS = {"between": "records' categories", "across": "units",
               "within": "records' categories within groups",
               "acrosswithin": "units within groups"}
LEVEL = 0.99


def holm(p):
    """Holm's step-down adjustment, as R's p.adjust(p, "holm"): NaN left
    out and kept; the order of p stable in ties."""
    p = np.asarray(p, dtype=np.float64)
    out = np.full(len(p), np.nan)
    ok = ~np.isnan(p)
    q = p[ok]
    n = len(q)
    if n == 0:
        return out
    o = np.argsort(q, kind="stable")
    i = np.arange(1, n + 1)
    adj = np.minimum(1.0, np.maximum.accumulate((n - i + 1) * q[o]))
    res = np.empty(n)
    res[o] = adj
    out[ok] = res
    return out


def clopper_pearson(count, n, level=LEVEL):
    """The Clopper-Pearson interval of count successes in n trials, by
    element (NaN where the count is)."""
    from scipy.stats import beta
    count = np.asarray(count, dtype=np.float64)
    a = (1 - level) / 2
    with np.errstate(invalid="ignore", divide="ignore"):
        lo = np.where(count == 0, 0.0, beta.ppf(a, count, n - count + 1))
        hi = np.where(count == n, 1.0, beta.ppf(1 - a, count + 1, n - count))
    lo[np.isnan(count)] = np.nan
    hi[np.isnan(count)] = np.nan
    return lo, hi


class CompTest:
    """The result of comptest().

    Attributes: `table` (one row per category, then T1, T2, T3: term, type,
    statistic, count, p_value, p_value_low, p_value_high, adj_p_value,
    share, and share_<group> for each group), `effects` (a DataFrame, or
    None), `V`, `T` (Series), `count`, `p_value`, `adj_p_value`, `nperm`,
    `seed`, `null`, `method`, `adjust`, `enumerated`, `arrangements`,
    `sizes`, `variables`, `form`, `perm` (the kept rows, keep=True).
    """

    def __init__(self, coded, design, null, names, form, V, F, T, count, nperm,
                 seed, adjust, minp, effects, rows, info):
        levels = coded.levels
        kept_cat = design.codes("kept_cat")
        kept_grp = design.codes("kept_grp")
        self.categories = [levels["cat"][c - 1] for c in kept_cat]
        self.groups = [levels["grp"][g - 1] for g in kept_grp]
        cats = [label_text(c) for c in self.categories]
        m = len(cats)
        self.null = null
        self.method = info["method"]
        self.enumerated = info["enumerated"]
        self.arrangements = info["arrangements"]
        self.nperm = int(nperm)
        self.seed = seed
        self.adjust = adjust
        self.form = form
        self.variables = dict(names)
        self.V = pd.Series(np.asarray(V, dtype=np.float64), index=cats, name="V")
        self.F = np.asarray(F, dtype=np.float64)
        self.T = pd.Series(np.asarray(T, dtype=np.float64), index=["T1", "T2", "T3"],
                           name="T")
        count = np.asarray(count, dtype=np.float64).copy()
        if self.enumerated:
            p = count / self.nperm
        else:
            p = (count + 1) / (self.nperm + 1)
        undefined = np.isnan(np.concatenate([self.V.to_numpy(), self.T.to_numpy()]))
        count[undefined] = np.nan
        p[undefined] = np.nan
        self.count = count
        self.p_value = p
        p_cat = p[:m]
        if adjust == "holm":
            self.adj_p_value = holm(p_cat)
        elif adjust == "minP":
            self.adj_p_value = np.asarray(minp, dtype=np.float64)
        else:
            self.adj_p_value = p_cat.copy()
        if self.enumerated:
            self.p_value_low, self.p_value_high = p.copy(), p.copy()
        else:
            self.p_value_low, self.p_value_high = clopper_pearson(count, self.nperm)
        self.perm = None if rows is None else pd.DataFrame(rows, columns=cats)
        self.sizes = dict(records=coded.nrec, groups=design.size("groups"),
                          subgroups=design.size("subgroups") or None,
                          units=design.size("units") if design.size("has_units") else None,
                          categories=m)
        self.shares = shares(coded, kept_cat, kept_grp, cats,
                             [label_text(g) for g in self.groups])
        self.effects = None
        if effects is not None:
            self.effects = effects_frame(effects, coded, design, null, cats, self.groups)
        self.table = self._table(cats)

    def _table(self, cats):
        m = len(cats)
        cols = {
            "term": cats + ["T1", "T2", "T3"],
            "type": ["category"] * m + ["summary"] * 3,
            "statistic": np.concatenate([self.V.to_numpy(), self.T.to_numpy()]),
            "count": self.count,
            "p_value": self.p_value,
            "p_value_low": self.p_value_low,
            "p_value_high": self.p_value_high,
            "adj_p_value": np.concatenate([self.adj_p_value, [np.nan] * 3]),
        }
        sh = self.shares
        for col in sh.columns:
            cols[col] = np.concatenate([sh[col].to_numpy(), [np.nan] * 3])
        return pd.DataFrame(cols)

    def __repr__(self):
        m = len(self.V)
        lines = ["", "\tPermutation test of composition, null model \"%s\":" % self.null,
                 "\t%s" % NULL_WORDS.get(self.null, ""), ""]
        v = self.variables
        design = " / ".join("%s '%s'" % (k, v[k]) for k in ("group", "subgroup", "unit")
                            if k in v)
        what = ("category '%s' by %s" % (v["category"], design)) if "category" in v \
            else "count matrix by %s" % design
        s = self.sizes
        parts = ["%s %s" % (fmt_int(s[k]), k) for k in
                 ("records", "groups", "subgroups", "units", "categories")
                 if s.get(k) is not None]
        lines.append("data:  %s (%s%s)" % (what, ", ".join(parts),
                                            "; given as counts" if self.form == "counts"
                                            else ""))
        if self.enumerated:
            lines.append("exact: all %s arrangements of the %s by method \"%s\""
                         % (fmt_int(self.arrangements), EXACT_ITEMS[self.null],
                            self.method))
            lines.append("p-value = (number of arrangements at or above observed) / %s"
                         % fmt_int(self.nperm))
        else:
            lines.append("%d permutations (seed %d) by method \"%s\""
                         % (self.nperm, self.seed, self.method))
            lines.append("p-value = (number at or above observed + 1) / %d"
                         % (self.nperm + 1))
        k = int(np.sum(~np.isnan(self.p_value[:m])))
        if self.adjust == "holm":
            lines.append("adj_p_value: adjusted for %d categories by Holm's step-down "
                         "method" % k)
        elif self.adjust == "minP":
            lines.append("adj_p_value: adjusted for %d categories by Westfall and "
                         "Young's step-down min-P" % k)
        if not self.enumerated:
            lines.append("p_value_low, p_value_high: 99% Monte Carlo (Clopper-Pearson) "
                         "interval")
        lines.append("")
        cols = ["term", "statistic", "count", "p_value", "p_value_low", "p_value_high",
                "adj_p_value"]
        shown = self.table[cols]
        if m > 20:
            order = np.argsort(self.p_value[:m], kind="stable")[:20]
            shown = pd.concat([shown.iloc[np.sort(order)], shown.iloc[m:]])
        with pd.option_context("display.width", 100, "display.max_columns", 20):
            lines.append(shown.to_string(index=False, float_format=lambda x: "%.4g" % x,
                                         na_rep="NA"))
        if m > 20:
            lines.append("(20 of the %d categories shown, those of smallest p-value; "
                         ".table gives them all)" % m)
        return "\n".join(lines) + "\n"

    def plot(self, what="permutations", which=None, ax=None, **kwargs):
        """The permutation distributions with the observed values
        (keep=True), or the effects as a heat map (what="effects")."""
        from ._plot import plot_effects, plot_permutations
        if what == "effects":
            return plot_effects(self, ax=ax, **kwargs)
        if what != "permutations":
            raise ValueError("'what' must be \"permutations\" or \"effects\", not %r"
                             % (what,))
        return plot_permutations(self, which=which, **kwargs)


def fmt_int(x):
    if x is None:
        return "NA"
    x = float(x)
    if np.isinf(x):
        return "more than 2^53"
    return "{:,.0f}".format(x).replace(",", " ")


def table_by_group(inp):
    """A count table's counts added up by group, groups x columns, from
    the matrix as held (one sparse product; whole numbers below 2^53 add
    up exactly in any order)."""
    import scipy.sparse as sp
    nrow, ncol = inp["nrow"], inp["ncol"]
    ru = inp["row_unit"]
    kept = np.flatnonzero(ru > 0)
    g = inp["unit_grp"][ru[kept] - 1].astype(np.int64) - 1
    G = sp.csr_matrix((np.ones(len(kept)), (g, kept)), shape=(inp["ngrp"], nrow))
    lay, x = inp["layout"], inp["x"]
    if lay == "dense":
        M = x.reshape(ncol, nrow).T
    elif lay == "by_column":
        M = sp.csc_matrix((x, inp["row"], inp["ptr"]), shape=(nrow, ncol))
    elif lay == "by_row":
        M = sp.csr_matrix((x, inp["col"], inp["ptr"]), shape=(nrow, ncol))
    else:
        M = sp.coo_matrix((x, (inp["row"], inp["col"])), shape=(nrow, ncol))
    tab = G @ M
    return np.asarray(tab.toarray() if sp.issparse(tab) else tab, dtype=np.float64)


def shares(coded, kept_cat, kept_grp, cats, groups):
    """Each category's share of all records and of each group's records,
    a DataFrame (rows the categories; columns share, share_<group>)."""
    inp = coded.input
    ncat0 = max(int(np.max(kept_cat)), inp["ncat"])
    ngrp0 = max(int(np.max(kept_grp)), inp["ngrp"])
    if inp["form"] == "records":
        key = (inp["grp"].astype(np.int64) - 1) * ncat0 + (inp["cat"] - 1)
        tab = np.bincount(key, minlength=ngrp0 * ncat0).astype(np.float64)
    elif inp["form"] == "table":
        tab = table_by_group(inp)
        ngrp0, ncat0 = tab.shape
    else:
        g = inp["unit_grp"][inp["cell_unit"] - 1].astype(np.int64)
        key = (g - 1) * ncat0 + (inp["cell_cat"] - 1)
        tab = np.bincount(key, weights=inp["cell_count"], minlength=ngrp0 * ncat0)
    tab = tab.reshape(ngrp0, ncat0)[np.ix_(kept_grp - 1, kept_cat - 1)]
    out = {"share": tab.sum(axis=0) / tab.sum()}
    rows = tab.sum(axis=1)
    for gi, g in enumerate(groups):
        out["share_%s" % g] = tab[gi] / rows[gi]
    return pd.DataFrame(out, index=cats)


def level_names(coded, design, level, groups):
    """The names of the effects' levels and their groups: the groups; units
    "group/label" ("group/subgroup/label" with subgroups); subgroups
    "group/label"."""
    lv = coded.levels
    gnames = [label_text(g) for g in groups]
    if level == "group":
        return gnames, gnames
    records = coded.form == "records"
    subs = None
    if design.size("has_subgroups"):
        sub_grp = design.codes("sub_grp")
        sub_label = design.codes("sub_label")
        if records:
            labels = [label_text(lv["sub"][c - 1]) for c in sub_label]
        else:
            labels = [label_text(lv["sub_labels"][c - 1]) for c in sub_label]
        subs = ["%s/%s" % (gnames[g - 1], s) for g, s in zip(sub_grp, labels)]
        sub_group = [gnames[g - 1] for g in sub_grp]
        if level == "subgroup":
            return subs, sub_group
    unit_grp = design.codes("unit_grp")
    unit_label = design.codes("unit_label")
    if records:
        labels = [label_text(lv["unit"][c - 1]) for c in unit_label]
    else:
        labels = [label_text(lv["unit_labels"][c - 1]) for c in unit_label]
    if subs is not None:
        outer = [subs[s - 1] for s in design.codes("unit_sub")]
    else:
        outer = [gnames[g - 1] for g in unit_grp]
    return (["%s/%s" % (o, l) for o, l in zip(outer, labels)],
            [gnames[g - 1] for g in unit_grp])


def effects_frame(e, coded, design, null, cats, groups):
    """The effects, one row per level and category (category outer):
    level, group, category, observed, mean, sd, z."""
    level = _engine.model_level(list(_engine.table("models")).index(null))
    nlev = e["share"].shape[0]
    names, grp = level_names(coded, design, level, groups)
    if len(names) != nlev:
        names = [str(i + 1) for i in range(nlev)]
        grp = [None] * nlev
    k = len(cats)
    flat = lambda a: np.asarray(a).T.reshape(-1)
    return pd.DataFrame({"level": names * k, "group": grp * k,
                         "category": np.repeat(cats, nlev),
                         "observed": flat(e["share"]), "mean": flat(e["mean"]),
                         "sd": flat(e["sd"]), "z": flat(e["z"])})
