"""Shared data of the tests: the pitfall records of the R package (from the
R fixture where the stage wrote one, else a small design made here)."""

import os

import numpy as np
import pandas as pd
import pytest

FIXTURE = os.environ.get("COMPPERM_R_FIXTURE")


def fixture_dir():
    """The R fixture's folder, or a skip (a failure where the stage says the
    fixture must be there)."""
    if FIXTURE and os.path.isdir(FIXTURE):
        return FIXTURE
    if os.environ.get("COMPPERM_REQUIRE_R_FIXTURE"):
        pytest.fail("COMPPERM_R_FIXTURE does not name the R fixture's folder")
    pytest.skip("no R fixture (COMPPERM_R_FIXTURE): the R-identity tests need R")


def r_levels(folder):
    """The factor levels R holds, by variable."""
    out = {}
    with open(os.path.join(folder, "levels.txt")) as f:
        for line in f:
            parts = line.rstrip("\n").split("|")
            out[parts[0]] = parts[1:]
    return out


def as_factors(frame, levels):
    """frame's columns named in levels as Categoricals of R's levels."""
    frame = frame.copy()
    for v, lv in levels.items():
        if v in frame.columns:
            frame[v] = pd.Categorical(frame[v], categories=lv)
    return frame


def made_records(seed=1, n=400):
    """A design made here: 3 groups, 2 sites each, 4 traps a site, 5 taxa
    whose shares differ by group."""
    rng = np.random.default_rng(seed)
    grp = rng.choice(["grassland", "hedgerow", "woodland"], n)
    site = rng.choice(["s1", "s2"], n)
    trap = rng.choice(["t1", "t2", "t3", "t4"], n)
    shares = {"grassland": [.4, .3, .1, .1, .1], "hedgerow": [.2, .2, .2, .2, .2],
              "woodland": [.1, .1, .2, .3, .3]}
    taxa = ["ant", "beetle", "spider", "woodlouse", "millipede"]
    taxon = [rng.choice(taxa, p=shares[g]) for g in grp]
    return pd.DataFrame({"taxon": taxon, "habitat": grp, "site": site, "trap": trap})


@pytest.fixture
def records():
    return made_records()
