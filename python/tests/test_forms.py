"""The forms of one design give one result: records, long counts, a count
matrix as numpy, scipy.sparse (never made dense), a DataFrame, and an
AnnData; a pandas Categorical keeps its order, strings go by their bytes."""

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp

import compperm

NULLS = [("between", {}), ("across", dict(unit="trap")), ("within", dict(unit="trap")),
         ("acrosswithin", dict(subgroup="site", unit="trap"))]


def long_of(records, terms):
    return records.groupby(terms, observed=True).size().rename("n").reset_index()


def matrix_of(records, with_site):
    """The traps as units: a units x taxa table (rows "habitat/site/trap")
    and its units' table."""
    key = records["habitat"] + "/" + records["site"] + "/" + records["trap"]
    M = pd.crosstab(key, records["taxon"])
    M.index.name = None
    M.columns.name = None
    parts = M.index.to_series().str.split("/", expand=True)
    obs = pd.DataFrame({"habitat": parts[0], "site": parts[1]}, index=M.index)
    return M, obs


def same(a, b, names=True):
    """The same table to the bit (without the categories' names, for a
    matrix whose columns are unnamed)."""
    ta, tb = a.table, b.table
    if not names:
        ta, tb = ta.drop(columns="term"), tb.drop(columns="term")
    pd.testing.assert_frame_equal(ta, tb, check_exact=True)


@pytest.mark.parametrize("null,design", NULLS, ids=[n for n, _ in NULLS])
def test_records_and_long_counts_agree(records, null, design):
    # Long counts of the traps nested in sites: the units of the records.
    recs = records.assign(trap=records["site"] + records["trap"]) if "subgroup" not in design \
        else records
    terms = ["taxon", "habitat"] + [design[k] for k in ("subgroup", "unit") if k in design]
    a = compperm.comptest(recs, "taxon", "habitat", null=null, seed=3, **design)
    b = compperm.comptest(long_of(recs, terms), "taxon", "habitat", counts="n", null=null,
                          seed=3, **design)
    same(a, b)


@pytest.mark.parametrize("null", ["across", "within", "acrosswithin"])
def test_matrix_forms_agree_with_records(records, null):
    M, obs = matrix_of(records, True)
    sub = "site" if null == "acrosswithin" else None
    recs = records.assign(unit=records["habitat"] + "/" + records["site"] + "/" +
                          records["trap"])
    design = dict(subgroup="site", unit="unit") if sub else dict(unit="unit")
    want = compperm.comptest(recs, "taxon", "habitat", null=null, seed=9, **design)
    forms = {"frame": M, "numpy": None, "csr": sp.csr_matrix(M.to_numpy()),
             "csc": sp.csc_matrix(M.to_numpy())}
    for name, data in forms.items():
        if data is None:
            continue
        o = obs if name == "frame" else obs.reset_index(drop=True)
        if name != "frame":
            # Unnamed rows are numbered by position, as the sorted names are.
            assert list(M.index) == sorted(M.index)
        got = compperm.comptest(data, obs=o, group="habitat", subgroup=sub, null=null, seed=9)
        same(want, got, names=name == "frame")


class Undensifiable(sp.csr_matrix):
    """A CSR matrix that refuses to be made dense."""

    def toarray(self, *a, **k):
        raise AssertionError("densified")

    def todense(self, *a, **k):
        raise AssertionError("densified")

    def __array__(self, *a, **k):
        raise AssertionError("densified")


def test_sparse_matrix_never_made_dense(records):
    M, obs = matrix_of(records, False)
    S = Undensifiable(sp.csr_matrix(M.to_numpy()))
    got = compperm.comptest(S, obs=obs.reset_index(drop=True), group="habitat",
                            null="across", seed=2)
    want = compperm.comptest(M.to_numpy(), obs=obs.reset_index(drop=True), group="habitat",
                             null="across", seed=2)
    same(want, got, names=False)


def test_anndata_records_and_pseudobulk(records):
    anndata = pytest.importorskip("anndata")
    recs = records.assign(unit=records["habitat"] + "/" + records["site"] + "/" +
                          records["trap"])
    obs = recs.set_axis(["c%d" % i for i in range(len(recs))])
    cells = anndata.AnnData(X=sp.csr_matrix((len(obs), 2), dtype=np.float32), obs=obs,
                            dtype=np.float32)
    a = compperm.comptest(cells, category="taxon", group="habitat", unit="unit",
                          null="across", seed=5)
    b = compperm.comptest(recs, "taxon", "habitat", unit="unit", null="across", seed=5)
    same(a, b)
    M, units = matrix_of(records, False)
    bulk = anndata.AnnData(X=Undensifiable(sp.csr_matrix(M.to_numpy(dtype=np.float32))),
                           obs=units, var=pd.DataFrame(index=list(M.columns)),
                           dtype=np.float32)
    c = compperm.comptest(bulk, group="habitat", null="across", seed=5)
    same(b, c)
    assert (c.table["term"] == b.table["term"]).all()


def test_categorical_order_is_kept_strings_go_by_bytes():
    d = pd.DataFrame({"taxon": ["b", "a", "B", "é", "a"] * 6,
                      "habitat": ["x", "y", "z"] * 10})
    plain = compperm.comptest(d, "taxon", "habitat", seed=1, nperm=99)
    # By their UTF-8 bytes: "B" (0x42) < "a" < "b" < "é" (0xc3 0xa9).
    assert list(plain.V.index) == ["B", "a", "b", "é"]
    d["taxon"] = pd.Categorical(d["taxon"], categories=["é", "b", "a", "B", "unused"])
    cat = compperm.comptest(d, "taxon", "habitat", seed=1, nperm=99)
    assert list(cat.V.index) == ["é", "b", "a", "B"]
    assert list(cat.table["share_x"].index) == list(range(7))


def test_numbers_are_ordered_numerically():
    d = pd.DataFrame({"taxon": [10, 9, 100, 9, 10] * 6, "habitat": [2, 10, 1] * 10})
    res = compperm.comptest(d, "taxon", "habitat", seed=1, nperm=99)
    assert list(res.V.index) == ["9", "10", "100"]
    assert [c for c in res.table.columns if c.startswith("share_")] == \
        ["share_1", "share_2", "share_10"]


def test_table_shares_and_columns(records):
    res = compperm.comptest(records, "taxon", "habitat", seed=1)
    t = res.table
    assert list(t.columns[:8]) == ["term", "type", "statistic", "count", "p_value",
                                   "p_value_low", "p_value_high", "adj_p_value"]
    cats = t[t["type"] == "category"]
    share = records["taxon"].value_counts(normalize=True)
    np.testing.assert_allclose(cats.set_index("term")["share"], share[cats["term"]].to_numpy())
    g = records[records["habitat"] == "woodland"]["taxon"].value_counts(normalize=True)
    np.testing.assert_allclose(cats.set_index("term")["share_woodland"],
                               g.reindex(cats["term"]).fillna(0).to_numpy())
    assert (t["p_value_low"] <= t["p_value"]).all() and (t["p_value"] <= t["p_value_high"]).all()
    text = repr(res)
    assert 'null model "between"' in text and "seed 1" in text and "999 permutations" in text


def entries_of(M, rng):
    """The matrix as COO triplets in a shuffled order, the first count
    split in two entries and an explicit 0 added: entries the engine must
    add up and drop."""
    coo = sp.coo_matrix(M)
    r, c, x = list(coo.row), list(coo.col), list(coo.data.astype(np.float64))
    k = int(np.flatnonzero(np.asarray(x) > 1)[0])
    x[k] -= 1
    r, c, x = r + [r[k], 0], c + [c[k], 1], x + [1.0, 0.0]
    order = rng.permutation(len(x))
    return sp.coo_matrix((np.asarray(x)[order], (np.asarray(r)[order], np.asarray(c)[order])),
                         shape=M.shape)


@pytest.mark.parametrize("null", ["across", "acrosswithin"])
def test_every_matrix_layout_gives_the_records_result(records, null):
    M, obs = matrix_of(records, True)
    sub = "site" if null == "acrosswithin" else None
    recs = records.assign(unit=records["habitat"] + "/" + records["site"] + "/" +
                          records["trap"])
    design = dict(subgroup="site", unit="unit") if sub else dict(unit="unit")
    want = compperm.comptest(recs, "taxon", "habitat", null=null, seed=9, effects=True,
                             **design)
    A = M.to_numpy()
    rng = np.random.default_rng(7)
    csc = sp.csc_matrix(A)
    unsorted = csc.copy()
    for c in range(A.shape[1]):      # rows in any order within a column
        a, b = unsorted.indptr[c], unsorted.indptr[c + 1]
        o = a + rng.permutation(b - a)
        unsorted.indices[a:b], unsorted.data[a:b] = unsorted.indices[o], unsorted.data[o]
    unsorted.has_sorted_indices = False
    forms = {"csc": csc, "csc unsorted": unsorted, "csr": sp.csr_matrix(A),
             "coo": entries_of(A, rng), "lil": sp.lil_matrix(A),
             "csc int64": sp.csc_matrix((csc.data, csc.indices.astype(np.int64),
                                         csc.indptr.astype(np.int64)), shape=A.shape),
             "csr int counts": sp.csr_matrix(A.astype(np.int32)),
             "numpy": A, "numpy by column": np.asfortranarray(A)}
    o = obs.reset_index(drop=True)
    for name, data in forms.items():
        got = compperm.comptest(data, obs=o, group="habitat", subgroup=sub, null=null,
                                seed=9, effects=True)
        same(want, got, names=False)
        pd.testing.assert_frame_equal(want.effects.drop(columns="category"),
                                      got.effects.drop(columns="category"),
                                      check_exact=True, obj=name)


def test_count_matrix_reaches_the_engine_as_held(records):
    # The engine takes a CSC, CSR or COO matrix's own arrays and a dense
    # matrix's own counts: nothing sorted, expanded or copied on the way.
    from compperm._inputs import matrix_coded
    M, obs = matrix_of(records, False)
    A = np.asfortranarray(M.to_numpy(dtype=np.float64))
    o = obs.reset_index(drop=True)
    csc, csr, coo = sp.csc_matrix(A), sp.csr_matrix(A), sp.coo_matrix(A)
    held = [(csc, "by_column", [("ptr", csc.indptr), ("row", csc.indices), ("x", csc.data)]),
            (csr, "by_row", [("ptr", csr.indptr), ("col", csr.indices), ("x", csr.data)]),
            (coo, "entries", [("row", coo.row), ("col", coo.col), ("x", coo.data)]),
            (A, "dense", [("x", A)])]
    for data, layout, arrays in held:
        inp = matrix_coded(data, o, ["habitat"], ["group"]).input
        assert inp["form"] == "table" and inp["layout"] == layout
        for key, a in arrays:
            assert np.shares_memory(inp[key], a), (layout, key)
