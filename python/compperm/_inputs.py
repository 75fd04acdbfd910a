"""The forms a design comes in, coded as the engine takes them.

- records: a DataFrame of one row per record (an AnnData's obs);
- long counts: a DataFrame of one row per cell, `counts` naming the column
  of counts;
- a count matrix: units x categories (numpy, scipy.sparse, a DataFrame, an
  AnnData's X) with `obs`, a DataFrame of the units.

Each gives a `Coded`: the engine's input (form "records": label codes of
every record, nested by the engine; form "table": a count matrix as it
is held, or long counts as the entries of a units x categories table,
which the engine orders into its cells and checks; the units numbered
here) and the labels of every code, numbered as R's comptest() numbers
them (_coding.py).
"""

import re

import numpy as np
import pandas as pd

from ._coding import as_codes, first_of, label_text, missing, nest_codes

# The largest total of a count design: whole numbers below it add exactly.
COUNT_LIMIT = 2.0 ** 53


class Coded:
    """The coded design: `form` ("records" or "table"), `input` (the
    arrays and sizes the engine's design takes) and `levels` (the labels
    of the codes: cat, grp, and sub, unit or sub_labels, unit_labels)."""

    def __init__(self, form, input, levels, nrec):
        self.form = form
        self.input = input
        self.levels = levels
        self.nrec = nrec
        # For form "table": the front end's words for the engine's refusal
        # of its counts, and the checks once the design is built (which
        # count its records).
        self.fault_words = None
        self.built = None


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


def long_coded(frame, terms, args, counts):
    """Long counts: one row per cell, the column `counts` its count. The
    rows go to the engine as the entries of a units x categories table
    (form "table", layout "entries"), which orders them, adds up the rows
    of one cell and checks them; the units are numbered here."""
    n = numeric_counts(column(frame, counts, "counts"), "counts")
    rows = frame.index
    check_counts(n, "counts", lambda k: "row %r" % (rows[k],))
    frame = frame.assign(**{"\0counts": n})
    frame = drop_missing(frame, terms[1:] + terms[:1], args[1], "records")
    n = frame["\0counts"].to_numpy()
    cat, cat_levels = as_codes(frame[terms[0]], args[0])
    cols = [frame[t] for t in terms[1:]]
    term_args = args[1:]
    if len(terms) == 2:
        cols = cols + cols      # each group one unit
        term_args = term_args + [args[1]]
    code, unit_grp, unit_sub, nsub, grp_levels, sub_labels, unit_labels, _ = \
        nested_units(cols, term_args)
    nunit = len(unit_labels)
    inp = dict(form="table", layout="entries", nrow=nunit, ncol=len(cat_levels),
               ptr=None, row=(code - 1).astype(np.int32),
               col=(np.asarray(cat) - 1).astype(np.int32),
               x=np.ascontiguousarray(n, dtype=np.float64),
               row_unit=np.arange(1, nunit + 1, dtype=np.int32), nunit=nunit,
               unit_grp=unit_grp, ngrp=len(grp_levels), unit_sub=unit_sub, nsub=nsub,
               ncat=len(cat_levels), by_entry=True)
    lv = dict(cat=list(cat_levels), grp=grp_levels, sub_labels=sub_labels,
              unit_labels=unit_labels)
    coded = Coded("table", inp, lv, None)
    coded.fault_words = table_fault_words(unit_labels, "counts")
    coded.built = lambda design: table_built(coded, design, args[1], args[0])
    return coded


def default_index(index):
    """Whether a pandas index is the automatic one, 0..n-1."""
    return isinstance(index, pd.RangeIndex) and index.start == 0 and index.step == 1


INT32_MAX = 2 ** 31 - 1


def as_index(a, bound, what):
    """A sparse matrix's indices (or pointers) as the engine takes them,
    int32: as held where they are int32 already, else converted once their
    values are seen to lie in 0..bound."""
    a = np.asarray(a)
    if a.dtype == np.int32:
        return a
    if a.dtype.kind not in "iu":
        raise TypeError("'data' must be a sparse matrix with integer indices, not %s"
                        % a.dtype)
    if len(a) and (int(a.min()) < 0 or int(a.max()) > bound):
        raise ValueError("'data' has %s outside 0..%d" % (what, bound))
    return a.astype(np.int32)


def count_values(values):
    """The stored counts as doubles (as held where they are already),
    refusing what is not numbers."""
    values = np.asarray(values)
    if values.dtype.kind not in "iuf":
        raise TypeError("'data' must hold counts (numbers), not %s values" % values.dtype)
    return np.ascontiguousarray(values, dtype=np.float64)


def matrix_table(M):
    """A units x categories count matrix as the engine's table holds it,
    never sorted nor made dense here: a dict of layout, ptr, row, col, x
    (the arrays of the layout: a compressed matrix's own, a COO matrix's
    triplets, a dense one's counts column after column), nrow, ncol, and
    the row and column names (None for none)."""
    try:
        import scipy.sparse as sp
    except ImportError:      # pragma: no cover - scipy is a dependency
        sp = None
    table = dict(ptr=None, row=None, col=None)
    if sp is not None and sp.issparse(M):
        if M.ndim != 2:
            raise ValueError("'data' must be a matrix of units x categories")
        nrow, ncol = M.shape
        if nrow > INT32_MAX - 2 or ncol > INT32_MAX - 2:
            raise ValueError("'data' has %d x %d cells: the engine takes at most 2^31 - 3 "
                             "rows and columns" % (nrow, ncol))
        if M.format not in ("csc", "csr", "coo"):
            M = M.tocsc()
        if M.nnz > INT32_MAX:
            raise ValueError("'data' holds %d entries, more than 2^31 - 1" % M.nnz)
        x = count_values(M.data)
        if M.format == "coo":
            table.update(layout="entries", row=as_index(M.row, nrow - 1, "row indices"),
                         col=as_index(M.col, ncol - 1, "column indices"))
        else:
            by_col = M.format == "csc"
            table.update(layout="by_column" if by_col else "by_row",
                         ptr=as_index(M.indptr, INT32_MAX, "pointers"))
            table["row" if by_col else "col"] = as_index(
                M.indices, (nrow if by_col else ncol) - 1, "indices")
        table.update(x=x, nrow=nrow, ncol=ncol, rows=None, cols=None)
        return table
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
    # Column after column, as R reads a matrix (no copy of a matrix held so).
    table.update(layout="dense", x=arr.ravel(order="F"), nrow=arr.shape[0],
                 ncol=arr.shape[1], rows=rows, cols=cols)
    return table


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


def nested_units(terms, term_args):
    """The units' numbers as R numbers them: by group, [subgroup], then
    label (terms: the group, [subgroup] and label of each item, a unit or
    a cell). Returns (unit of each item, unit_grp, unit_sub or None, nsub,
    group levels, subgroup labels or None, the label of each unit)."""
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
    firsts = first_of(code, int(code.max()))
    return (code, grp[firsts].astype(np.int32),
            sub[firsts].astype(np.int32) if sub is not None else None,
            int(sub.max()) if sub is not None else 0, grp_levels, sub_labels,
            [label_levels[c - 1] for c in label[firsts]], firsts)


def number_units(terms, term_args, labels):
    """The units of a count matrix numbered (nested_units; terms the group
    and [subgroup] of each unit, labels their labels, given back in unit
    order as passed)."""
    out = nested_units(list(terms) + [pd.Series(labels)],
                       list(term_args) + ["rows of data"])
    return out[:6] + ([labels[i] for i in out[7]],)


# The engine's words for a table's bad count, a total reaching 2^53 and a
# unit without records (compperm_design_table), read back for the
# front end's own.
COUNT_FAULT = re.compile(r"counts are whole numbers from 0 to below 2\^53: the count of "
                         r"row (\d+), column (\d+) is (\S+)$")
TOTAL_FAULT = re.compile(r"the total reaches it where the count of row (\d+), column "
                         r"(\d+) is (\S+)$")
EMPTY_FAULT = re.compile(r"^unit (\d+) \(unit_grp\[\d+\]\) has no records")


def count_kind(x):
    """What a bad count lacks, in the words of the check of counts."""
    if np.isnan(x):
        return "counts, not missing values"
    if not np.isfinite(x):
        return "finite counts"
    if x < 0:
        return "counts >= 0"
    if x != np.floor(x):
        return "whole counts"
    return "counts below 2^53"


def table_fault_words(unit_labels, what="data"):
    """The front end's exception for the engine's refusal of a count
    matrix's table (status, words), or None for the engine's own words."""
    def words(status, text):
        if status != "bad_design":
            return None
        m = COUNT_FAULT.search(text)
        if m:
            x = np.float64(float(m.group(3)))
            return ValueError("'data' must hold %s: data[%s, %s] is %r"
                              % (count_kind(x), m.group(1), m.group(2), x))
        m = TOTAL_FAULT.search(text)
        if m:
            x = np.float64(float(m.group(3)))
            return ValueError("'data' must hold fewer than 2^53 records in all: its counts "
                              "reach that total at data[%s, %s], which is %r"
                              % (m.group(1), m.group(2), x))
        m = EMPTY_FAULT.search(text)
        if m:
            return ValueError("unit %r has no records: all its counts in '%s' are 0"
                              % (label_text(unit_labels[int(m.group(1)) - 1]), what))
        return None
    return words


def table_built(coded, design, group_arg, cat_arg="data"):
    """The checks of a count matrix once the engine has its design: two
    groups and two categories with records; the records counted."""
    grp_levels = coded.levels["grp"]
    if len(grp_levels) < 2:
        raise ValueError("'%s' has a single group, %r: at least two groups are "
                         "needed" % (group_arg, label_text(grp_levels[0])))
    kept = design.codes("kept_cat")
    if len(kept) < 2:
        raise ValueError("'%s' has a single category with records, %r: at least "
                         "two categories are needed"
                         % (cat_arg, label_text(coded.levels["cat"][kept[0] - 1])))
    coded.nrec = float(design.size("records"))


def matrix_coded(M, obs, terms, args, colnames=None, rownames=None):
    """A units x categories count matrix M and its units' table obs: terms
    names obs's group and [subgroup] columns (args the arguments). The
    matrix goes to the engine as it is held (form "table"); the units are
    numbered here, from obs."""
    if not isinstance(obs, pd.DataFrame):
        raise TypeError("'obs' must be a pandas DataFrame of the units, not %s"
                        % type(obs).__name__)
    t = matrix_table(M)
    nrow, ncol = t["nrow"], t["ncol"]
    rows = t["rows"] if rownames is None else rownames
    cols = t["cols"] if colnames is None else colnames
    if nrow != len(obs):
        raise ValueError("'data' has %d rows and 'obs' %d: each row of 'data' is a "
                         "unit, described by the row of 'obs' at its place"
                         % (nrow, len(obs)))
    for tm, a in zip(terms, args):
        column(obs, tm, a)
    check_rows_match(rows, obs)
    units = obs.reset_index(drop=True)
    units = drop_missing(units, list(terms), args[0], "units")
    kept_rows = units.index.to_numpy()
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
    code, unit_grp, unit_sub, nsub, grp_levels, sub_labels, unit_labels = number_units(
        [units[tm] for tm in terms], list(args), labels)
    row_unit = np.zeros(nrow, dtype=np.int32)
    row_unit[kept_rows] = code
    inp = dict(form="table", layout=t["layout"], nrow=nrow, ncol=ncol, ptr=t["ptr"],
               row=t["row"], col=t["col"], x=t["x"], row_unit=row_unit,
               nunit=len(unit_labels), unit_grp=unit_grp, ngrp=len(grp_levels),
               unit_sub=unit_sub, nsub=nsub, ncat=ncol)
    lv = dict(cat=list(cats), grp=grp_levels, sub_labels=sub_labels,
              unit_labels=unit_labels)
    coded = Coded("table", inp, lv, None)
    coded.fault_words = table_fault_words(unit_labels)
    coded.built = lambda design: table_built(coded, design, args[0])
    return coded
