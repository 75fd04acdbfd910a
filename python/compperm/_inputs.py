"""The forms a design comes in, coded as the engine takes them.

- records: a DataFrame of one row per record (an AnnData's obs);
- long counts: a DataFrame of one row per cell, `counts` naming the column
  of counts;
- a count matrix: units x categories (numpy, scipy.sparse, a DataFrame, an
  AnnData's X) with `obs`, a DataFrame of the units.

Each gives a `Coded`: the engine's input (form "records": label codes of
every record, nested by the engine; form "cells": the units' non-zero
cells, numbered here) and the labels of every code, numbered as R's
comptest() numbers them (_coding.py).
"""

import numpy as np
import pandas as pd

from ._coding import as_codes, first_of, label_text, missing, nest_codes

# The largest total of a count design: whole numbers below it add exactly.
COUNT_LIMIT = 2.0 ** 53


class Coded:
    """The coded design: `form` ("records" or "cells"), `input` (the
    arrays and sizes the engine's design takes) and `levels` (the labels
    of the codes: cat, grp, and sub, unit or sub_labels, unit_labels)."""

    def __init__(self, form, input, levels, nrec):
        self.form = form
        self.input = input
        self.levels = levels
        self.nrec = nrec


def column(frame, name, arg):
    """frame[name], refusing a name that is not a column."""
    if not isinstance(name, str) and not np.isscalar(name):
        raise TypeError("'%s' must name a column, not %s" % (arg, type(name).__name__))
    if name not in frame.columns:
        raise KeyError("'%s' = %r is not a column of the data (columns: %s)"
                       % (arg, name, ", ".join(map(str, list(frame.columns)[:10]))))
    return frame[name]


def drop_missing(frame, names, group_arg, what):
    """The rows of frame without a missing value in the columns `names`;
    refuses when that takes away every row of a group the data has (the
    group column is names[0]) or every row."""
    bad = np.zeros(len(frame), dtype=bool)
    for n in names:
        bad |= missing(frame[n])
    if bad.any():
        g = frame[names[0]]
        had = pd.unique(g[~missing(g)])
        kept = set(pd.unique(g[~bad]))
        for v in had:
            if v not in kept:
                raise ValueError(
                    "group %r of '%s' has no %s left after removing %s with "
                    "missing values" % (label_text(v), group_arg, what, what))
        frame = frame.loc[~bad]
    if len(frame) == 0:
        raise ValueError("no %s left to test" % what)
    return frame


def records_coded(frame, terms, args):
    """The records of `frame` (columns named by terms: category, group,
    [subgroup], [unit]; args the arguments naming them) as the engine's
    records form: label codes, not nested."""
    frame = drop_missing(frame, terms[1:] + terms[:1], args[1], "records")
    if len(frame) > 2 ** 31 - 3:
        raise ValueError("the data has %d records, more than the engine's 2^31 - 3"
                         % len(frame))
    coded = [as_codes(frame[t], a) for t, a in zip(terms, args)]
    depth = len(terms) - 1
    sub = coded[2] if depth == 3 else None
    unit = coded[depth] if depth >= 2 else None
    inp = dict(form="records", cat=coded[0][0], ncat=len(coded[0][1]),
               grp=coded[1][0], ngrp=len(coded[1][1]),
               sub=sub[0] if sub else None, nsub=len(sub[1]) if sub else 0,
               unit=unit[0] if unit else None, nunit=len(unit[1]) if unit else 0)
    levels = dict(cat=coded[0][1], grp=coded[1][1],
                  sub=sub[1] if sub else None, unit=unit[1] if unit else None)
    return Coded("records", inp, levels, len(frame))


def check_counts(x, name, at):
    """Whole counts >= 0 below 2^53 (x reals), and their total below 2^53:
    refuses the first bad one, naming it through at(k)."""
    def stop(bad, what):
        k = int(np.flatnonzero(bad)[0])
        raise ValueError("'%s' must hold %s: %s is %r" % (name, what, at(k), x[k]))
    if np.isnan(x).any():
        stop(np.isnan(x), "counts, not missing values")
    if not np.isfinite(x).all():
        stop(~np.isfinite(x), "finite counts")
    if (x < 0).any():
        stop(x < 0, "counts >= 0")
    if (x != np.floor(x)).any():
        stop(x != np.floor(x), "whole counts")
    if (x >= COUNT_LIMIT).any():
        stop(x >= COUNT_LIMIT, "counts below 2^53")
    total = np.cumsum(x)
    if len(total) and total[-1] >= COUNT_LIMIT:
        k = int(np.flatnonzero(total >= COUNT_LIMIT)[0])
        raise ValueError("'%s' must hold fewer than 2^53 records in all: its counts "
                         "reach that total at %s, which is %r" % (name, at(k), x[k]))


def numeric_counts(x, name):
    """x as reals, refusing what is not numbers."""
    arr = np.asarray(x)
    if arr.dtype.kind == "b" or arr.dtype.kind not in "iuf":
        raise TypeError("'%s' must hold counts (numbers), not %s values"
                        % (name, arr.dtype))
    return arr.astype(np.float64)


def cells_codes(unit, cat, count, terms, term_args, cat_levels, unit_labels,
                what, cat_arg):
    """The cells form from cells given by unit (an index into the terms'
    arrays; None: the terms are per cell), category code (1..) and count.
    terms: the group, [subgroup] and unit label of each cell (or unit).
    Units are numbered by group, subgroup, label; cells of one unit and
    category add up, zero cells go, categories without records go; every
    unit must hold records, and two groups and two categories are needed."""
    grp, grp_levels = as_codes(terms[0], term_args[0])
    outer = grp
    sub = sub_labels = None
    if len(terms) == 3:
        sub_label, sub_label_levels = as_codes(terms[1], term_args[1])
        sub = nest_codes(grp, sub_label)
        outer = sub
        firsts = first_of(sub, int(sub.max()))
        sub_labels = [sub_label_levels[c - 1] for c in sub_label[firsts]]
    label, label_levels = as_codes(terms[-1], term_args[-1])
    code = nest_codes(outer, label)
    nunit = int(code.max())
    firsts = first_of(code, nunit)
    unit_grp = grp[firsts]
    unit_sub = sub[firsts] if sub is not None else None
    if unit is None:
        unit = code
        unit_labels = [label_levels[c - 1] for c in label[firsts]]
    else:
        unit = code[unit]
        unit_labels = [unit_labels[i] for i in firsts]
    ncat0 = len(cat_levels)
    key = (unit.astype(np.int64) - 1) * ncat0 + (np.asarray(cat, dtype=np.int64) - 1)
    order = np.argsort(key, kind="stable")
    key = key[order]
    count = np.asarray(count, dtype=np.float64)[order]
    if len(key) > 1 and (key[1:] == key[:-1]).any():
        start = np.flatnonzero(np.r_[True, key[1:] != key[:-1]])
        count = np.add.reduceat(count, start)
        key = key[start]
    nz = count > 0
    key = key[nz]
    count = count[nz]
    unit = (key // ncat0 + 1).astype(np.int32)
    cat = (key % ncat0).astype(np.int64)
    per_unit = np.bincount(unit, minlength=nunit + 1)[1:]
    if (per_unit == 0).any():
        u = int(np.flatnonzero(per_unit == 0)[0])
        raise ValueError("unit %r has no records: all its counts in '%s' are 0"
                         % (label_text(unit_labels[u]), what))
    used = np.bincount(cat, minlength=ncat0) > 0
    cat = (np.cumsum(used)[cat]).astype(np.int32)
    levels = [v for v, u in zip(cat_levels, used) if u]
    ngrp = len(grp_levels)
    if ngrp < 2:
        raise ValueError("'%s' has a single group, %r: at least two groups are "
                         "needed" % (term_args[0], label_text(grp_levels[0])))
    if len(levels) < 2:
        raise ValueError("'%s' has a single category with records, %r: at least "
                         "two categories are needed" % (cat_arg, label_text(levels[0])))
    inp = dict(form="cells", cell_unit=unit, cell_cat=cat, cell_count=count,
               unit_grp=unit_grp.astype(np.int32),
               unit_sub=unit_sub.astype(np.int32) if unit_sub is not None else None,
               ncat=len(levels), ngrp=ngrp,
               nsub=int(sub.max()) if sub is not None else 0, nunit=nunit)
    lv = dict(cat=levels, grp=grp_levels, sub_labels=sub_labels,
              unit_labels=unit_labels)
    return Coded("cells", inp, lv, float(count.sum()))


def long_coded(frame, terms, args, counts):
    """Long counts: one row per cell, the column `counts` its count."""
    n = numeric_counts(column(frame, counts, "counts"), "counts")
    rows = frame.index
    check_counts(n, "counts", lambda k: "row %r" % (rows[k],))
    frame = frame.assign(**{"\0counts": n})
    frame = drop_missing(frame, terms[1:] + terms[:1], args[1], "records")
    n = frame["\0counts"].to_numpy()
    cat, cat_levels = as_codes(frame[terms[0]], args[0])
    cols = [frame[t] for t in terms[1:]]
    if len(terms) == 2:
        cols = cols + cols      # each group one unit
    return cells_codes(None, cat, n, cols, args[1:] + [args[1]], cat_levels, None,
                       "counts", args[0])


def default_index(index):
    """Whether a pandas index is the automatic one, 0..n-1."""
    return isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1


def matrix_entries(M):
    """The entries of a units x categories count matrix: (rows, cols,
    values, nrow, ncol, row names or None, column names or None), the
    sparse forms read from their arrays, never made dense."""
    try:
        import scipy.sparse as sp
    except ImportError:      # pragma: no cover - scipy is a dependency
        sp = None
    if sp is not None and sp.issparse(M):
        if M.ndim != 2:
            raise ValueError("'data' must be a matrix of units x categories")
        coo = M.tocoo(copy=False)
        values = coo.data
        if values.dtype.kind not in "iuf":
            raise TypeError("'data' must hold counts (numbers), not %s values"
                            % values.dtype)
        return (np.asarray(coo.row, dtype=np.int64), np.asarray(coo.col, dtype=np.int64),
                values.astype(np.float64, copy=False), M.shape[0], M.shape[1], None, None)
    if isinstance(M, pd.DataFrame):
        for j, c in enumerate(M.columns):
            kind = M[c].dtype.kind
            if kind not in "iuf":
                raise TypeError("'data' must hold counts (numbers): its column %r "
                                "is %s" % (c, M[c].dtype))
        arr = M.to_numpy(dtype=np.float64)
        rows = None if default_index(M.index) else [str(v) for v in M.index]
        cols = [label_text(c) for c in M.columns]
    else:
        arr = np.asarray(M)
        if arr.ndim != 2:
            raise ValueError("'data' must be a matrix of units x categories, not an "
                             "array of %d dimensions" % arr.ndim)
        if arr.dtype.kind not in "iuf":
            raise TypeError("'data' must hold counts (numbers), not %s values"
                            % arr.dtype)
        arr = arr.astype(np.float64, copy=False)
        rows = cols = None
    # Column after column, as R reads a matrix.
    jj, ii = np.nonzero(np.isnan(arr.T) | (arr.T != 0))
    return (ii.astype(np.int64), jj.astype(np.int64), arr[ii, jj], arr.shape[0],
            arr.shape[1], rows, cols)


def check_rows_match(rows, obs):
    """Row i of the matrix is the unit row i of obs describes. Where either
    side names its rows (the matrix: a DataFrame's index other than the
    automatic 0..n-1; obs likewise), both must name the same units in the
    same order; rows pair by position only when neither does."""
    own_obs = not default_index(obs.index)
    if rows is None and not own_obs:
        return
    n = len(obs)
    in_M = rows if rows is not None else [str(i) for i in range(n)]
    in_obs = [str(v) for v in obs.index]
    bad = [i for i in range(n) if in_M[i] != in_obs[i]]
    if not bad:
        return
    shown = ", ".join("row %d is %r in 'data' but %r in 'obs'" % (i, in_M[i], in_obs[i])
                      for i in bad[:3])
    remedy = ("if the order is right, name the rows alike: obs.index = data.index"
              if rows is not None else
              "if the order is right, give the matrix obs's index, or reset it: "
              "obs.reset_index(drop=True)")
    if rows is not None and set(in_M) == set(in_obs):
        remedy += "; if obs holds the units in another order, put them in the " \
                  "matrix's order: obs.loc[data.index]"
    raise ValueError(
        "the row names of 'data' and of 'obs' differ: %s (%d of the %d rows differ). "
        "Each row of 'data' is the unit that the row of 'obs' at its place "
        "describes, so where either names its rows, both must name the same units "
        "in the same order; %s" % (shown, len(bad), n, remedy))


def matrix_coded(M, obs, terms, args, colnames=None, rownames=None):
    """A units x categories count matrix M and its units' table obs: terms
    names obs's group and [subgroup] columns (args the arguments)."""
    if not isinstance(obs, pd.DataFrame):
        raise TypeError("'obs' must be a pandas DataFrame of the units, not %s"
                        % type(obs).__name__)
    i, j, x, nrow, ncol, rows, cols = matrix_entries(M)
    if rownames is not None:
        rows = rownames
    if colnames is not None:
        cols = colnames
    if nrow != len(obs):
        raise ValueError("'data' has %d rows and 'obs' %d: each row of 'data' is a "
                         "unit, described by the row of 'obs' at its place"
                         % (nrow, len(obs)))
    for t, a in zip(terms, args):
        column(obs, t, a)
    check_rows_match(rows, obs)
    units = obs.reset_index(drop=True)
    units = drop_missing(units, list(terms), args[0], "units")
    kept_rows = units.index.to_numpy()
    unit_of_row = np.zeros(nrow, dtype=np.int64)
    unit_of_row[kept_rows] = np.arange(1, len(kept_rows) + 1)
    keep = unit_of_row[i] > 0
    i, j, x = i[keep], j[keep], x[keep]
    check_counts(x, "data", lambda k: "data[%d, %d]" % (i[k], j[k]))
    nz = x > 0
    labels = [rows[r] for r in kept_rows] if rows is not None else \
        [int(r) for r in kept_rows]
    if rows is not None and len(set(labels)) != len(labels):
        seen = set()
        for v in labels:
            if v in seen:
                raise ValueError("'data' has two rows named %r: each row is one unit" % v)
            seen.add(v)
    cats = cols if cols is not None else [str(c) for c in range(ncol)]
    if len(set(cats)) != len(cats):
        seen = set()
        for v in cats:
            if v in seen:
                raise ValueError("'data' has two columns named %r: each column is "
                                 "one category" % v)
            seen.add(v)
    term_cols = [units[t] for t in terms] + [pd.Series(labels)]
    return cells_codes(unit_of_row[i[nz]] - 1, (j[nz] + 1).astype(np.int32),
                       x[nz], term_cols, list(args) + ["rows of data"], cats, labels,
                       "data", "data")
