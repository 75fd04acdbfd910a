"""The coding of labels: the rules by which R's comptest() numbers the
categories, groups, subgroups and units of a design, written once for
Python so that the same data give the engine the same codes.

- A pandas Categorical keeps its categories' order, as a factor keeps its
  levels (categories no record carries are dropped by the engine, or here
  for the count forms).
- Strings are ordered by their UTF-8 bytes, whatever the locale. Python
  orders str by code points, and UTF-8 keeps the order of code points, so
  the sorted set of the strings is the order of their bytes.
- Numbers are ordered numerically; booleans False before True. Reals whose
  15-significant-digit texts agree are one level (R names a real by that
  text, so 0.1 + 0.2 and 0.3 are one level there too).
- Units are nested in their subgroups (or groups) and subgroups in their
  groups: a pair (outer, label) names one item, and the pairs are numbered
  in the order of the outer code, then of the label's code.
"""

import numpy as np
import pandas as pd


def missing(x):
    """Which values of a column are missing (None, NaN, NaT, pd.NA)."""
    return np.asarray(pd.isna(x), dtype=bool)


def as_codes(x, name):
    """Codes 1..k (int32) of the values of column x, and its k levels.

    x holds no missing value (they are dropped before). `name` names the
    variable in messages.
    """
    if isinstance(x, pd.Series):
        values = x.array
    else:
        values = x
    if isinstance(values, pd.Categorical) or isinstance(
            getattr(values, "dtype", None), pd.CategoricalDtype):
        cat = pd.Categorical(values)
        codes = np.asarray(cat.codes, dtype=np.int64)
        levels = list(cat.categories)
        used = np.bincount(codes, minlength=len(levels)) > 0
        if not used.all():
            renumber = np.cumsum(used)
            codes = renumber[codes] - 1
            levels = [v for v, u in zip(levels, used) if u]
        return (codes + 1).astype(np.int32), levels
    arr = np.asarray(values) if not isinstance(values, pd.api.extensions.ExtensionArray) \
        else values
    kind = getattr(arr.dtype, "kind", "O")
    if kind == "c" or kind == "V":
        raise TypeError(
            "variable '%s' must hold labels (strings, integers or a "
            "Categorical), not %s values" % (name, arr.dtype))
    if kind == "O" or kind in "US":
        objs = np.asarray(arr, dtype=object)
        types = {type(v) for v in objs[:1000]}
        if len(objs) > 1000:
            types |= {type(v) for v in objs[::max(1, len(objs) // 1000)]}
        # Strings and bytes are ordered by their bytes; any other object
        # must be one kind of number.
        if any(t not in (str, np.str_) for t in types):
            if all(t in (bytes, np.bytes_) for t in types):
                pass
            elif all(issubclass(t, (int, np.integer, bool, np.bool_)) for t in types):
                return as_codes(pd.Series(objs.astype(np.int64)), name)
            elif all(issubclass(t, (float, int, np.number)) for t in types):
                return as_codes(pd.Series(objs.astype(np.float64)), name)
            else:
                first = next(v for v in objs if type(v) not in (str, np.str_))
                raise TypeError(
                    "variable '%s' must hold labels of one kind (strings, or "
                    "numbers): it mixes strings with %r, a %s"
                    % (name, first, type(first).__name__))
        try:
            codes, uniques = pd.factorize(objs, sort=True)
        except TypeError as e:
            raise TypeError("variable '%s' mixes labels that cannot be "
                            "ordered: %s" % (name, e)) from None
        return (codes + 1).astype(np.int32), list(uniques)
    if kind == "f":
        codes, uniques = pd.factorize(np.asarray(arr, dtype=np.float64), sort=True)
        names = ["%.15g" % v for v in uniques]
        # Sorted reals that share a name are next to one another.
        fresh = np.ones(len(names), dtype=bool)
        fresh[1:] = [names[i] != names[i - 1] for i in range(1, len(names))]
        group = np.cumsum(fresh)
        levels = [float(names[i]) for i in np.flatnonzero(fresh)]
        return group[codes].astype(np.int32), levels
    if kind in "iu" and len(arr):
        # Whole numbers of a short range: coded through a table of the range.
        a = np.asarray(arr)
        lo, hi = int(a.min()), int(a.max())
        if hi - lo <= 2 * len(a) + 1024:
            present = np.bincount(a - lo, minlength=hi - lo + 1) > 0
            rank = np.cumsum(present, dtype=np.int64)
            levels = (np.flatnonzero(present) + lo).tolist()
            return rank[a - lo].astype(np.int32), levels
    codes, uniques = pd.factorize(arr, sort=True)
    return (np.asarray(codes) + 1).astype(np.int32), list(uniques)


def nest_codes(outer, inner):
    """Codes of the pairs (outer[r], inner[r]) that occur, numbered 1, 2, ...
    in the order of outer, then inner (int32)."""
    outer = np.asarray(outer, dtype=np.int64)
    inner = np.asarray(inner, dtype=np.int64)
    m = int(inner.max())
    key = (outer - 1) * m + inner
    _, code = np.unique(key, return_inverse=True)
    return (code + 1).astype(np.int32)


def first_of(codes, n):
    """The position of the first item of each code 1..n."""
    first = np.full(n, -1, dtype=np.int64)
    pos = np.arange(len(codes) - 1, -1, -1)
    first[np.asarray(codes)[::-1] - 1] = pos
    return first


def label_text(v):
    """A level as text, for names and messages."""
    if isinstance(v, bytes):
        return v.decode("utf-8", "backslashreplace")
    if isinstance(v, float) and v == int(v) and abs(v) < 1e15:
        return str(int(v))
    return str(v)
