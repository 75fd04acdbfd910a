"""The example data of the package, as the R package ships them."""

import os

import pandas as pd

# The factor levels of R's pitfall, in their order.
PITFALL_LEVELS = {
    "taxon": ["beetle", "spider", "ant", "woodlouse", "millipede", "springtail"],
    "habitat": ["grassland", "hedgerow", "woodland"],
    "site": ["1", "2", "3"],
    "trap": ["T%d" % i for i in range(1, 13)],
}


def pitfall():
    """R's pitfall: 373 arthropods caught in pitfall traps, one row per
    animal (taxon; habitat, site within habitat, trap within site), every
    column a Categorical of R's levels, so that a seeded run gives R's
    results for the same design."""
    path = os.path.join(os.path.dirname(__file__), "data", "pitfall.csv")
    d = pd.read_csv(path, dtype=str)
    for v, levels in PITFALL_LEVELS.items():
        d[v] = pd.Categorical(d[v], categories=levels)
    return d
