"""inertia_test(): permutation test of the between-class inertia of a
weighted table, as R's inertia_test() runs it (the same scaling, seed and
engine, so the same statistic, count and p-value).

The statistic is s = sum_k w_k sum_j q_j m_kj^2, w_k the summed row weight
of class k and m_kj its weighted class mean of column j: the between-class
inertia when the columns are centred with the row weights (center=True).
The engine tests the centred table either way (the uncentred statistic
only adds a term no permutation changes), scaled by powers of two into the
middle of the doubles. Each permutation deals the rows, each with its
weight, to the classes' places.
"""

import math
import warnings

import numpy as np
import pandas as pd

from . import _engine
from ._coding import as_codes, label_text, missing
from ._comptest import MAX_NPERM, Progress, check_seed, draw_seed, flag, whole

TIE_MARGIN = _engine.constant("tie_margin")
# The most permutations one call of the engine computes.
PIECE = 32768
DOUBLE_MIN = np.finfo(np.float64).tiny


def times_pow2(x, e):
    """x * 2^e, exact wherever the result is a normal double."""
    x = np.asarray(x, dtype=np.float64)
    while e > 1000:
        x = x * 2.0 ** 1000
        e -= 1000
    while e < -1000:
        x = x * 2.0 ** -1000
        e += 1000
    return x * 2.0 ** e


def pow2_exponent(x):
    """e with 2^e <= max |x| < 2^(e + 1), about (0 for a zero x)."""
    big = float(np.max(np.abs(x)))
    return math.floor(math.log2(big)) if big > 0 else 0


def ld_sum(x, axis=None):
    """A sum added in order in extended precision, then rounded to a double,
    as R adds (sum(), colSums())."""
    a = np.asarray(x, dtype=np.longdouble)
    if axis is None:
        a = a.reshape(-1)
        axis = 0
    if a.shape[axis] == 0:
        return np.zeros(np.delete(a.shape, axis)) if a.ndim > 1 else 0.0
    return np.cumsum(a, axis=axis).take(-1, axis=axis).astype(np.float64)


def scaling(X, row_w, col_w, center):
    """The table and weights the engine tests (see R's inertia_scaling):
    X2 centred with the scaled row weights and scaled to a largest entry
    near 1, the weights scaled near 1, and the exponents back to the user's
    units."""
    a = pow2_exponent(X)
    b = pow2_exponent(row_w)
    c = pow2_exponent(col_w)
    X = times_pow2(X, -a)
    w = times_pow2(row_w, -b)
    q = times_pow2(col_w, -c)
    given = float(times_pow2(np.max(np.abs(X)), a))
    sums = ld_sum(X * w[:, None], axis=0)
    m = sums / ld_sum(w)
    if center:
        bad = ~np.isfinite(times_pow2(sums, a + b))
        if bad.any():
            j = int(np.flatnonzero(bad)[0])
            raise ValueError("centring 'X' overflows double precision: the weighted sum "
                             "of column %d ('X' times 'row_w') is %r; rescale 'X'"
                             % (j, float(times_pow2(sums[j], a + b))))
    X = X - m[None, :]
    if center:
        bad = ~np.isfinite(times_pow2(X, a))
        if bad.any():
            i, j = np.argwhere(bad)[0]
            raise ValueError("centring 'X' overflows double precision: X[%d, %d] minus "
                             "its column mean is %r; rescale 'X'"
                             % (i, j, float(times_pow2(X[i, j], a))))
    d = pow2_exponent(X)
    big = float(times_pow2(np.max(np.abs(X)), a)) if center else given
    shift = 0.0 if center else float(ld_sum(w) * ld_sum(q * m * m))
    return dict(X=times_pow2(X, -d), w=w, q=q, center=center, d=d, e=2 * (a + d) + b + c,
                e_shift=2 * a + b + c, shift=shift, big=big)


def in_units(v, sc):
    """Values of the engine's scaled, centred statistic in the user's units."""
    if sc["center"]:
        return times_pow2(v, sc["e"])
    return times_pow2(times_pow2(v, 2 * sc["d"]) + sc["shift"], sc["e_shift"])


def magnitudes(sc, row_w, col_w):
    return {"X": 2 * math.log10(sc["big"]) if sc["big"] > 0 else -math.inf,
            "row_w": math.log10(float(ld_sum(row_w))),
            "col_w": math.log10(float(ld_sum(col_w))) if ld_sum(col_w) > 0 else -math.inf}


def check_underflow(obs, sc, row_w, col_w):
    e = sc["e"] if sc["center"] else sc["e_shift"]
    v = obs if sc["center"] else float(times_pow2(obs, 2 * sc["d"])) + sc["shift"]
    if not math.isfinite(v) or v <= 0 or times_pow2(v, e) >= DOUBLE_MIN:
        return
    scale = magnitudes(sc, row_w, col_w)
    raise ValueError("the inertia underflows double precision (about %.2g), below the "
                     "smallest normal double: it shrinks with the squares of 'X' (largest "
                     "|X| %r), with 'row_w' and with 'col_w'; rescale %r"
                     % (v * 2.0 ** max(e, -1074), sc["big"], min(scale, key=scale.get)))


def check_overflow(obs, over, nperm, sc, row_w, col_w):
    if math.isfinite(obs) and not over:
        return
    scale = magnitudes(sc, row_w, col_w)
    raise ValueError("the inertia overflows double precision (observed %r%s): it grows "
                     "with the squares of 'X' (largest |X| %r), with 'row_w' and with "
                     "'col_w'; rescale %r"
                     % (obs, "" if over is None else ", %d of %d permuted values not finite"
                        % (over, nperm), sc["big"], max(scale, key=scale.get)))


def weights(w, n, name, strict):
    w = np.asarray(w, dtype=np.float64).reshape(-1)
    if len(w) != n:
        raise ValueError("'%s' has length %d but 'X' has %d %s"
                         % (name, len(w), n, "rows" if name == "row_w" else "columns"))
    bad = ~np.isfinite(w) | ((w <= 0) if strict else (w < 0))
    if bad.any():
        k = int(np.flatnonzero(bad)[0])
        raise ValueError("'%s' must be finite and %s 0: %s[%d] is %r"
                         % (name, ">" if strict else ">=", name, k, w[k]))
    if not math.isfinite(float(ld_sum(w))):
        raise ValueError("'%s' sums beyond the largest double: rescale the weights (the "
                         "statistic scales with them, the p-value does not)" % name)
    return w


class InertiaTest:
    """The result of inertia_test(): statistic, count, p_value, nperm, seed,
    center, classes, perm (the permuted values, keep=True)."""

    def __init__(self, **kw):
        self.__dict__.update(kw)

    @property
    def table(self):
        return pd.DataFrame({"statistic": [self.statistic], "count": [self.count],
                             "p_value": [self.p_value], "nperm": [self.nperm],
                             "seed": [self.seed], "center": [self.center]})

    def __repr__(self):
        return ("\n\tPermutation test of between-class inertia\n\n"
                "data:  %d rows, %d columns, %d classes; %s\n"
                "inertia = %.6g, permutations = %d, seed = %d, p-value = %.4g\n"
                "p-value = (number of permuted values reaching the observed one + 1) / %d\n"
                "alternative hypothesis: the classes separate the rows more than at random\n"
                % (self.sizes["rows"], self.sizes["columns"], self.sizes["classes"],
                   "columns centred with the row weights" if self.center else "uncentred",
                   self.statistic, self.nperm, self.seed, self.p_value, self.nperm + 1))


def inertia_test(X, classes, row_w=None, col_w=None, nperm=999, center=True, seed=None,
                 keep=True, progress=False):
    """Permutation test of the between-class inertia of the rows of X
    (numeric, n x p) in `classes`, with row weights row_w (default 1/n)
    and column weights col_w (default 1)."""
    if isinstance(X, pd.DataFrame):
        for c in X.columns:
            if X[c].dtype.kind not in "iuf":
                raise TypeError("'X' must be numeric: column %r is %s" % (c, X[c].dtype))
        X = X.to_numpy(dtype=np.float64)
    X = np.asarray(X)
    if X.ndim != 2 or X.dtype.kind not in "iuf":
        raise TypeError("'X' must be a numeric matrix or DataFrame")
    X = X.astype(np.float64)
    n, p = X.shape
    if n < 2 or p < 1:
        raise ValueError("'X' must have at least two rows and one column, not %d x %d" % (n, p))
    bad = ~np.isfinite(X)
    if bad.any():
        i, j = np.argwhere(bad)[0]
        raise ValueError("'X' must be finite: X[%d, %d] is %r" % (i, j, X[i, j]))
    classes = pd.Series(classes) if not isinstance(classes, pd.Series) else \
        classes.reset_index(drop=True)
    if len(classes) != n:
        raise ValueError("'classes' has length %d but 'X' has %d rows" % (len(classes), n))
    row_w = weights(np.full(n, 1.0 / n) if row_w is None else row_w, n, "row_w", True)
    col_w = weights(np.ones(p) if col_w is None else col_w, p, "col_w", False)
    nperm = whole(nperm, "nperm", 1, MAX_NPERM, "a whole number from 1 to 2^31 - 2")
    center = flag(center, "center")
    keep = flag(keep, "keep")
    seed = check_seed(seed)
    na = missing(classes)
    if na.any():
        raise ValueError("'classes' must not be missing: classes[%d] is missing"
                         % int(np.flatnonzero(na)[0]))
    codes, levels = as_codes(classes, "classes")
    nclass = len(levels)
    if nclass < 2:
        raise ValueError("'classes' has a single class, %r: at least two classes are "
                         "needed" % label_text(levels[0]))
    if nclass == n:
        warnings.warn("every class has a single row: no permutation can change the "
                      "classes, so every permuted value equals the observed one and p is 1")
    sc = scaling(X, row_w, col_w, center)
    if seed is None:
        seed = draw_seed()
    text = str(int(seed))
    Xt = np.ascontiguousarray(sc["X"].T)
    args = (Xt, sc["w"], sc["q"], codes, nclass, text)
    obs_engine = float(_engine.inertia(*args, 1, 0)[0])
    check_underflow(obs_engine, sc, row_w, col_w)
    obs = float(in_units(obs_engine, sc))
    check_overflow(obs, None, nperm, sc, row_w, col_w)
    reach = obs_engine - TIE_MARGIN * abs(obs_engine)
    count = over = 0
    perm = np.empty(nperm) if keep else None
    bar = Progress(progress, nperm, "inertia permutations")
    done = 0
    try:
        while done < nperm:
            m = min(PIECE, nperm - done)
            v = _engine.inertia(*args, 1 + done, m)
            with np.errstate(invalid="ignore"):
                count += int(np.sum(v >= reach)) - int(v[0] >= reach)
            if keep or not np.isfinite(in_units(np.max(v), sc)):
                u = in_units(v[1:], sc)
                over += int(np.sum(~np.isfinite(u)))
                if keep:
                    perm[done:done + m] = u
            done += m
            bar.to(done)
    finally:
        bar.close()
    check_overflow(obs, over, nperm, sc, row_w, col_w)
    return InertiaTest(statistic=obs, count=count, p_value=(count + 1) / (nperm + 1),
                       nperm=nperm, seed=seed, center=center, classes=levels, perm=perm,
                       sizes=dict(rows=n, columns=p, classes=nclass))
