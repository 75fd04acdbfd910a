"""The same data, seed and method give R's comptest() results to the bit:
observed V and T, counts, p-values and adjusted p-values, for every null
model, from records (factors and strings), long counts, a count matrix
(named rows, rows by position, numpy, scipy.sparse, a DataFrame) and an
AnnData (records in obs; a units x taxa X). R wrote the expected values
(tests/r_fixture.R)."""

import os

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp

import compperm
from conftest import as_factors, fixture_dir, r_levels


def load():
    folder = fixture_dir()
    levels = r_levels(folder)
    pit = pd.read_csv(os.path.join(folder, "pitfall.csv"), dtype=str)
    M = pd.read_csv(os.path.join(folder, "matrix.csv"), index_col="row")
    units = pd.read_csv(os.path.join(folder, "units.csv"), index_col="row", dtype=str)
    units.index.name = None
    M.index.name = None
    long = pd.read_csv(os.path.join(folder, "long.csv"), dtype={"habitat": str,
                                                                "trap": str, "taxon": str})
    exp = pd.read_csv(os.path.join(folder, "expected.csv"), dtype=str)
    terms = {}
    with open(os.path.join(folder, "terms.txt")) as f:
        for line in f:
            p = line.rstrip("\n").split("|")
            terms[p[0]] = p[1:]
    return dict(levels=levels, pit=pit, M=M, units=units, long=long, exp=exp,
                terms=terms)


@pytest.fixture(scope="module")
def r():
    return load()


def expected(r, case, what):
    e = r["exp"]
    v = e[(e["case"] == case) & (e["what"] == what)].sort_values("i", key=lambda s: s.astype(int))
    return np.array([np.nan if x == "NA" else float.fromhex(x) for x in v["value"]])


def same_bits(a, b):
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.int64), b.view(np.int64))


def check(r, case, res):
    """Every value R wrote for the case, to the bit."""
    # Unnamed columns are numbered from 0 in Python, from 1 in R.
    if not case.startswith(("unnamed", "small")):
        assert list(res.V.index) == r["terms"][case]
    assert res.nperm == int(expected(r, case, "nperm")[0])
    assert ("records", "tables").index(res.method) == int(expected(r, case, "method")[0])
    for what, got in (("V", res.V), ("T", res.T), ("count", res.count),
                      ("p", res.p_value), ("adj", res.adj_p_value)):
        want = expected(r, case, what)
        got = np.asarray(got, dtype=np.float64)
        assert same_bits(np.nan_to_num(got, nan=-1), np.nan_to_num(want, nan=-1)), \
            "%s %s: %r != %r" % (case, what, got.tolist(), want.tolist())
    z = expected(r, case, "z")
    if len(z):
        assert res.effects is not None
        assert same_bits(np.nan_to_num(res.effects["z"], nan=-1), np.nan_to_num(z, nan=-1))
        assert same_bits(res.effects["mean"], expected(r, case, "mean"))


def factors(r):
    return as_factors(r["pit"], r["levels"])


def units(r):
    return as_factors(r["units"], r["levels"])


RECORD_CASES = [
    ("records_between", dict(), {}),
    ("records_between_tables", dict(), dict(method="tables")),
    ("records_across", dict(unit="trap"), dict(null="across", effects=True)),
    ("records_within", dict(unit="trap"), dict(null="within")),
    ("records_within_tables", dict(unit="trap"), dict(null="within", method="tables")),
    ("records_acrosswithin", dict(subgroup="site", unit="trap"), dict(null="acrosswithin")),
]


@pytest.mark.parametrize("case,design,args", RECORD_CASES, ids=[c[0] for c in RECORD_CASES])
def test_records_as_r(r, case, design, args):
    res = compperm.comptest(factors(r), "taxon", "habitat", seed=7, **design, **args)
    check(r, case, res)


@pytest.mark.parametrize("case,design,args", RECORD_CASES, ids=[c[0] for c in RECORD_CASES])
def test_anndata_records_as_r(r, case, design, args):
    anndata = pytest.importorskip("anndata")
    obs = factors(r)
    obs.index = ["cell%d" % i for i in range(len(obs))]
    X = sp.csr_matrix((len(obs), 3), dtype=np.float32)
    adata = anndata.AnnData(X=X, obs=obs, dtype=np.float32)
    res = compperm.comptest(adata, category="taxon", group="habitat", seed=7, **design,
                            **args)
    check(r, case, res)


def test_strings_ordered_by_bytes_as_r(r):
    # Plain strings: R orders them by their bytes, whatever the locale.
    res = compperm.comptest(r["pit"], "taxon", "habitat", unit="trap", null="across",
                            seed=-12)
    check(r, "strings_across", res)


def test_minp_as_r(r):
    res = compperm.comptest(r["pit"], "taxon", "habitat", seed=3, adjust="minP")
    check(r, "strings_minp", res)


MATRIX_CASES = [("between", None), ("across", None), ("within", None),
                ("acrosswithin", "site")]


@pytest.mark.parametrize("null,subgroup", MATRIX_CASES, ids=[c[0] for c in MATRIX_CASES])
def test_named_matrix_as_r(r, null, subgroup):
    M, obs = r["M"], units(r)
    res = compperm.comptest(M, obs=obs, group="habitat", subgroup=subgroup, null=null,
                            seed=7)
    check(r, "matrix_" + null, res)


@pytest.mark.parametrize("null,subgroup", MATRIX_CASES, ids=[c[0] for c in MATRIX_CASES])
def test_anndata_matrix_as_r(r, null, subgroup):
    anndata = pytest.importorskip("anndata")
    M, obs = r["M"], units(r)
    adata = anndata.AnnData(X=sp.csr_matrix(M.to_numpy(dtype=np.float32)), obs=obs,
                            dtype=np.float32,
                            var=pd.DataFrame(index=list(M.columns)))
    res = compperm.comptest(adata, group="habitat", subgroup=subgroup, null=null, seed=7)
    check(r, "matrix_" + null, res)


@pytest.mark.parametrize("form", ["numpy", "csr", "csc", "frame"])
@pytest.mark.parametrize("null,subgroup", [("across", None), ("acrosswithin", "site")])
def test_unnamed_matrix_as_r(r, form, null, subgroup):
    # Rows paired by position and units numbered by their row numbers.
    M = r["M"].to_numpy()
    obs = units(r).reset_index(drop=True)
    data = {"numpy": M, "csr": sp.csr_matrix(M), "csc": sp.csc_matrix(M),
            "frame": pd.DataFrame(M)}[form]
    res = compperm.comptest(data, obs=obs, group="habitat", subgroup=subgroup, null=null,
                            seed=7)
    check(r, "unnamed_" + null, res)


def test_enumeration_as_r(r):
    # Two groups of three units: all 20 arrangements, p = count / 20.
    rows = [0, 1, 2, 12, 13, 14]
    obs = units(r).iloc[rows].reset_index(drop=True)
    res = compperm.comptest(r["M"].to_numpy()[rows], obs=obs, group="habitat",
                            null="across", seed=7)
    assert res.enumerated and res.nperm == 20
    check(r, "small_across", res)


@pytest.mark.parametrize("null", ["across", "between"])
def test_long_counts_as_r(r, null):
    long = as_factors(r["long"], r["levels"])
    unit = {"unit": "trap"} if null == "across" else {}
    res = compperm.comptest(long, "taxon", "habitat", counts="n", null=null, seed=7, **unit)
    check(r, "long_" + null, res)


PAIR_CASES = [
    ("pairs_between", lambda r: compperm.comptest_pairwise(factors(r), "taxon", "habitat",
                                                           seed=7)),
    ("pairs_across", lambda r: compperm.comptest_pairwise(factors(r), "taxon", "habitat",
                                                          unit="trap", null="across",
                                                          seed=2 ** 40 + 3)),
    ("pairs_matrix", lambda r: compperm.comptest_pairwise(
        sp.csr_matrix(r["M"].to_numpy()), obs=units(r).reset_index(drop=True),
        group="habitat", null="across", seed=11)),
]


@pytest.mark.parametrize("case,call", PAIR_CASES, ids=[c[0] for c in PAIR_CASES])
def test_pairwise_as_r(r, case, call):
    want = pd.read_csv(os.path.join(fixture_dir(), "pairwise.csv"), dtype=str)
    want = want[want["case"] == case].reset_index(drop=True)
    got = call(r)
    assert list(got["pair"]) == list(want["pair"])
    if case != "pairs_matrix":
        assert list(got["term"]) == list(want["term"])
    for col, wcol in (("statistic", "observed"), ("p_value", "p"), ("adj_p_value", "adj"),
                      ("seed", "seed")):
        w = np.array([np.nan if x == "NA" else float.fromhex(x) for x in want[wcol]])
        assert same_bits(np.nan_to_num(got[col].to_numpy(dtype=float), nan=-1),
                         np.nan_to_num(w, nan=-1)), col


def test_profile_variance_as_r(r):
    want = pd.read_csv(os.path.join(fixture_dir(), "profile.csv"), dtype=str)
    d = factors(r)
    tab = pd.crosstab(d["habitat"], d["taxon"])
    for what, total in (("sum", None), ("total", 1000)):
        w = [float.fromhex(x) for x in want.loc[want["what"] == what, "value"]]
        got = compperm.profile_variance(tab, total=total)
        assert list(got.index) == r["levels"]["taxon"]
        assert same_bits(got.to_numpy(), w)


@pytest.mark.parametrize("case", ["centred", "uncentred"])
def test_inertia_as_r(r, case):
    want = pd.read_csv(os.path.join(fixture_dir(), "inertia.csv"), dtype=str)
    want = want[want["case"] == case].iloc[0]
    M = r["M"].to_numpy(dtype=float)
    P = M / M.sum(axis=1, keepdims=True)
    classes = units(r)["habitat"]
    if case == "centred":
        res = compperm.inertia_test(P, classes, seed=7)
    else:
        res = compperm.inertia_test(P, units(r)["site"], row_w=M.sum(axis=1) / M.sum(),
                                    col_w=np.arange(1, 7), center=False, nperm=499, seed=-3)
    assert same_bits([res.statistic], [float.fromhex(want["statistic"])])
    assert res.count == int(float(want["count"]))
    assert same_bits([res.p_value], [float.fromhex(want["p"])])
    assert same_bits([res.perm[-1]], [float.fromhex(want["last"])])
