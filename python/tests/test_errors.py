"""Bad input is refused before the engine runs, as a Python exception of
the right kind whose words name the argument and the first bad value."""

import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp

import compperm
import compperm._comptest as ct


def units_frame():
    return pd.DataFrame({"habitat": ["a", "a", "b", "b"], "site": ["x", "y", "x", "y"]})


def matrix():
    return np.array([[3, 1, 0], [2, 2, 1], [0, 4, 1], [1, 5, 2]], dtype=float)


def with_value(M, i, j, v):
    M = M.copy()
    M[i, j] = v
    return M


REC = dict(category="taxon", group="habitat")
CASES = [
    # (id, call, exception, words the message must hold)
    ("data not a frame", lambda d: compperm.comptest([1, 2], **REC), TypeError, ["'data'", "list"]),
    ("no such column", lambda d: compperm.comptest(d, "taxa", "habitat"), KeyError,
     ["'category'", "'taxa'"]),
    ("no group", lambda d: compperm.comptest(d, "taxon"), TypeError, ["'group'"]),
    ("nperm 0", lambda d: compperm.comptest(d, **REC, nperm=0), ValueError, ["'nperm'", "0"]),
    ("nperm fraction", lambda d: compperm.comptest(d, **REC, nperm=9.5), ValueError,
     ["'nperm'", "9.5"]),
    ("nperm bool", lambda d: compperm.comptest(d, **REC, nperm=True), TypeError,
     ["'nperm'", "True"]),
    ("nperm too many", lambda d: compperm.comptest(d, **REC, nperm=2 ** 31), ValueError,
     ["'nperm'", "2147483648"]),
    ("seed beyond 2^53", lambda d: compperm.comptest(d, **REC, seed=2 ** 53 + 1), ValueError,
     ["'seed'", "9007199254740993"]),
    ("seed fraction", lambda d: compperm.comptest(d, **REC, seed=0.5), ValueError,
     ["'seed'", "0.5"]),
    ("seed text", lambda d: compperm.comptest(d, **REC, seed="7"), TypeError, ["'seed'", "'7'"]),
    ("null unknown", lambda d: compperm.comptest(d, **REC, null="among"), ValueError,
     ["'null'", "'among'"]),
    ("null of another depth", lambda d: compperm.comptest(d, **REC, unit="trap", null="between"),
     ValueError, ['null="between"', "unit="]),
    ("null to choose", lambda d: compperm.comptest(d, **REC, unit="trap"), ValueError,
     ['null="across"', 'null="within"']),
    ("subgroup without unit", lambda d: compperm.comptest(d, **REC, subgroup="site",
                                                           null="acrosswithin"),
     ValueError, ["'subgroup'", "'unit'"]),
    ("method not served", lambda d: compperm.comptest(d, **REC, unit="trap", null="across",
                                                       method="tables"),
     ValueError, ['method="tables"', 'null="across"']),
    ("adjust unknown", lambda d: compperm.comptest(d, **REC, adjust="BH"), ValueError,
     ["'adjust'", "'BH'"]),
    ("exact unknown", lambda d: compperm.comptest(d, **REC, exact="yes"), ValueError,
     ["'exact'", "'yes'"]),
    ("effects not a flag", lambda d: compperm.comptest(d, **REC, effects=1), TypeError,
     ["'effects'", "1"]),
    ("n_jobs 0", lambda d: compperm.comptest(d, **REC, n_jobs=0), ValueError, ["'n_jobs'", "0"]),
    ("executor not one", lambda d: compperm.comptest(d, **REC, executor="pool"), TypeError,
     ["'executor'", "str"]),
    ("single group", lambda d: compperm.comptest(d.assign(habitat="a"), **REC), ValueError,
     ["'habitat'", "single group", "'a'"]),
    ("single category", lambda d: compperm.comptest(d.assign(taxon="ant"), **REC), ValueError,
     ["'taxon'", "single category", "'ant'"]),
    ("mixed labels", lambda d: compperm.comptest(d.assign(taxon=["a", 1] * (len(d) // 2)), **REC),
     TypeError, ["'category'", "mixes"]),
    ("group lost to missing values",
     lambda d: compperm.comptest(d.assign(taxon=np.where(d.habitat == "woodland", None, d.taxon)),
                                 **REC), ValueError, ["'woodland'", "'group'", "missing"]),
    ("too many arrangements",
     lambda d: compperm.comptest(d, **REC, exact=True), ValueError, ["arrangements"]),
    ("long counts negative",
     lambda d: compperm.comptest(d.assign(n=-1), **REC, counts="n", null="between"), ValueError,
     ["'counts'", "counts >= 0", "-1"]),
    ("long counts, a unit of zeros",
     lambda d: compperm.comptest(d.assign(n=np.where((d.habitat == "hedgerow") & (d.trap == "t1"),
                                                     0, 1)), **REC, unit="trap", counts="n",
                                 null="across"), ValueError,
     ["unit 't1' has no records", "'counts'"]),
    ("long counts, one category with records",
     lambda d: compperm.comptest(d.assign(n=np.where(d.taxon == "ant", 2, 0)), **REC,
                                 counts="n", null="between"), ValueError,
     ["'category'", "single category with records", "'ant'"]),
    ("long counts not numbers",
     lambda d: compperm.comptest(d.assign(n="1"), **REC, counts="n", null="between"), TypeError,
     ["'counts'"]),
    ("count matrix, no null", lambda d: compperm.comptest(matrix(), obs=units_frame(),
                                                           group="habitat"),
     ValueError, ["no default null model", 'null="across"']),
    ("count matrix negative", lambda d: compperm.comptest(with_value(matrix(), 2, 1, -3),
                                                           obs=units_frame(), group="habitat",
                                                           null="across"),
     ValueError, ["'data'", "counts >= 0", "data[2, 1]", "-3"]),
    ("count matrix fraction", lambda d: compperm.comptest(
        sp.csr_matrix(with_value(matrix(), 1, 2, 0.5)), obs=units_frame(), group="habitat",
        null="across"), ValueError, ["whole counts", "data[1, 2]", "0.5"]),
    ("count matrix negative as COO", lambda d: compperm.comptest(
        sp.coo_matrix(with_value(matrix(), 2, 1, -3)), obs=units_frame(), group="habitat",
        null="across"), ValueError, ["'data'", "counts >= 0", "data[2, 1]", "-3"]),
    ("count matrix past 2^53 in all", lambda d: compperm.comptest(
        sp.csc_matrix(with_value(with_value(matrix(), 0, 1, 2.0 ** 52), 1, 2, 2.0 ** 52)),
        obs=units_frame(), group="habitat", null="across"), ValueError,
     ["'data'", "fewer than 2^53 records", "data[1, 2]"]),
    ("count matrix missing", lambda d: compperm.comptest(with_value(matrix(), 0, 0, np.nan),
                                                          obs=units_frame(), group="habitat",
                                                          null="across"),
     ValueError, ["not missing values", "data[0, 0]"]),
    ("count matrix empty unit", lambda d: compperm.comptest(
        np.vstack([matrix(), np.zeros((1, 3))]),
        obs=pd.concat([units_frame(), pd.DataFrame({"habitat": ["b"], "site": ["z"]})],
                      ignore_index=True), group="habitat", null="across"),
     ValueError, ["unit '4'", "no records"]),
    ("count matrix rows differ", lambda d: compperm.comptest(matrix(), obs=units_frame().head(3),
                                                              group="habitat", null="across"),
     ValueError, ["4 rows", "'obs' 3"]),
    ("count matrix row names differ", lambda d: compperm.comptest(
        pd.DataFrame(matrix(), index=["u1", "u2", "u3", "u4"]),
        obs=units_frame().set_axis(["u1", "u3", "u2", "u4"]), group="habitat", null="across"),
     ValueError, ["row 1 is 'u2' in 'data' but 'u3' in 'obs'", "obs.loc[data.index]"]),
    ("count matrix with category", lambda d: compperm.comptest(matrix(), "taxon",
                                                                obs=units_frame(),
                                                                group="habitat", null="across"),
     ValueError, ["'category'", "columns"]),
    ("count matrix of text", lambda d: compperm.comptest(np.array([["1", "2"], ["3", "4"]]),
                                                          obs=units_frame().head(2),
                                                          group="habitat", null="across"),
     TypeError, ["'data'", "counts"]),
]


@pytest.mark.parametrize("call,exc,words", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_refusals_name_argument_and_value(records, call, exc, words):
    with pytest.raises(exc) as info:
        call(records)
    text = str(info.value)
    for w in words:
        assert w in text, "%r not in %r" % (w, text)


def test_storage_beyond_memory_is_memory_error(records, monkeypatch):
    # A run whose storage is beyond the memory the system says it has.
    monkeypatch.setattr(ct, "MEMORY_CHECK_BYTES", 0)
    monkeypatch.setattr(ct, "memory_available", lambda: 1000.0)
    with pytest.raises(MemoryError, match="more than the 1.0 kB of memory available"):
        compperm.comptest(records, "taxon", "habitat", seed=1)



OTHER = [
    ("inertia X text", lambda: compperm.inertia_test(np.array([["a"], ["b"]]), [1, 2]),
     TypeError, ["'X'"]),
    ("inertia X not finite", lambda: compperm.inertia_test(np.array([[1.0], [np.inf]]), [1, 2]),
     ValueError, ["'X'", "X[1, 0]", "inf"]),
    ("inertia classes length", lambda: compperm.inertia_test(np.ones((3, 2)), [1, 2]),
     ValueError, ["'classes'", "length 2", "3 rows"]),
    ("inertia one class", lambda: compperm.inertia_test(np.ones((3, 2)), ["a"] * 3),
     ValueError, ["'classes'", "single class", "'a'"]),
    ("inertia row weight 0", lambda: compperm.inertia_test(np.ones((3, 2)), [1, 2, 2],
                                                           row_w=[1, 0, 1]),
     ValueError, ["'row_w'", "row_w[1]", "0.0"]),
    ("inertia missing class", lambda: compperm.inertia_test(np.ones((3, 2)), [1, None, 2]),
     ValueError, ["'classes'", "classes[1]"]),
    ("profile empty row", lambda: compperm.profile_variance(np.array([[1, 2], [0, 0]])),
     ValueError, ["'table'", "row 1", "empty"]),
    ("profile fraction", lambda: compperm.profile_variance(np.array([[1, 2.5], [1, 1]])),
     ValueError, ["'table'", "whole counts", "table[0, 1]", "2.5"]),
    ("profile total", lambda: compperm.profile_variance(np.array([[1, 2], [1, 1]]), total=0),
     ValueError, ["'total'", "0"]),
    ("pairwise within", lambda: compperm.comptest_pairwise(
        pd.DataFrame({"c": ["a", "b"] * 6, "g": list("xyz") * 4, "u": ["1"] * 12}), "c", "g",
        unit="u", null="within"), ValueError, ['null="between" or "across"', '"within"']),
    ("pairwise two groups", lambda: compperm.comptest_pairwise(
        pd.DataFrame({"c": ["a", "b"] * 6, "g": list("xy") * 6}), "c", "g"),
     ValueError, ["'group'", "2 groups", "at least three"]),
]


@pytest.mark.parametrize("call,exc,words", [c[1:] for c in OTHER], ids=[c[0] for c in OTHER])
def test_other_refusals_name_argument_and_value(call, exc, words):
    with pytest.raises(exc) as info:
        call()
    for w in words:
        assert w in str(info.value), "%r not in %r" % (w, str(info.value))


@pytest.mark.parametrize("null", ["within", "acrosswithin"])
def test_pairwise_refuses_the_pooled_null_models(null):
    # Pooled null models permute inside each group and set no pair of
    # groups against each other: refused by the engine's own fact.
    with pytest.raises(ValueError, match='under "%s" the permutations stay inside' % null):
        compperm.comptest_pairwise(compperm.pitfall(), category="taxon", group="habitat",
                                   unit="trap", null=null)
