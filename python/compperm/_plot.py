"""Plots of a comptest() result with matplotlib, as R's plot() draws them:
the permutation distribution of each category's V with its observed value
(a run with keep=True), and the effects as a heat map of z with a colour
key."""

import math

import numpy as np


def pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("plotting needs matplotlib (Debian: python3-matplotlib)") from None
    return plt


def panel_positions(res, which):
    """The categories drawn: `which` (names or positions), or all of them up
    to 16, else the 16 of smallest p-value."""
    cats = list(res.V.index)
    k = len(cats)
    if which is None:
        if k <= 16:
            return list(range(k))
        return sorted(np.argsort(res.p_value[:k], kind="stable")[:16].tolist())
    out = []
    for w in ([which] if isinstance(which, (str, int)) else which):
        if isinstance(w, str):
            if w not in cats:
                raise KeyError("'which' names %r, not a category of the result" % w)
            out.append(cats.index(w))
        else:
            if not 0 <= int(w) < k:
                raise ValueError("'which' holds %r, not a position 0..%d" % (w, k - 1))
            out.append(int(w))
    return out


def plot_permutations(res, which=None, bins="sturges", figsize=None):
    """A histogram of the permuted V of each category drawn, the observed V
    as a red line and the p-value in the panel's title."""
    if res.perm is None:
        raise ValueError("no permuted values kept: run comptest() with keep=True to "
                         "plot them")
    plt = pyplot()
    panels = panel_positions(res, which)
    n = len(panels)
    ncol = math.ceil(math.sqrt(n))
    nrow = math.ceil(n / ncol)
    fig, axes = plt.subplots(nrow, ncol, figsize=figsize or (3.2 * ncol, 2.6 * nrow),
                             squeeze=False)
    about = ('null model "%s", %s' % (res.null, "all %.0f arrangements" % res.nperm
                                      if res.enumerated else "%d permutations" % res.nperm))
    for ax in axes.flat[n:]:
        ax.set_visible(False)
    for ax, j in zip(axes.flat, panels):
        v = res.perm.iloc[:, j].to_numpy()
        obs = res.V.iloc[j]
        ax.hist(v[np.isfinite(v)], bins=bins, color="0.85", edgecolor="0.4")
        ax.axvline(obs, color="red", lw=2)
        ax.set_title("%s  p = %.3g" % (res.V.index[j], res.p_value[j]), fontsize=10)
    fig.suptitle("%s (red: observed)" % about, fontsize=11, fontweight="bold")
    fig.supxlabel("profile variance V")
    fig.supylabel("Frequency")
    fig.tight_layout()
    return fig


def plot_effects(res, ax=None, figsize=None):
    """A heat map of z, levels by categories: red above the null mean, blue
    below, each cell's value written in it, the colours spanning -lim..lim
    (lim the largest |z|, at least 3) so that white is z = 0, with a key."""
    if res.effects is None:
        raise ValueError("this result has no effects: comptest() forms them unless "
                         "effects=False, and by default not for more than 10^6 "
                         "levels x categories")
    plt = pyplot()
    from matplotlib.colors import BoundaryNorm, LinearSegmentedColormap
    d = res.effects
    levels = list(dict.fromkeys(d["level"]))
    cats = list(dict.fromkeys(d["category"]))
    z = d["z"].to_numpy().reshape(len(cats), len(levels)).T
    finite = z[np.isfinite(z)]
    lim = max(3.0, float(np.max(np.abs(finite))) if finite.size else 3.0)
    cmap = LinearSegmentedColormap.from_list("blue_red", ["#2166ac", "#ffffff", "#b2182b"],
                                             N=21)
    breaks = np.linspace(-lim, lim, 22)
    norm = BoundaryNorm(breaks, cmap.N)
    own = ax is None
    if own:
        fig, ax = plt.subplots(figsize=figsize or (2.5 + 0.7 * len(cats),
                                                   2 + 0.35 * len(levels)))
    else:
        fig = ax.figure
    im = ax.imshow(np.ma.masked_invalid(z), cmap=cmap, norm=norm, aspect="auto")
    ax.set_xticks(range(len(cats)), cats, rotation=90)
    ax.set_yticks(range(len(levels)), levels)
    small = len(levels) * len(cats) <= 600
    for i in range(len(levels)):
        for j in range(len(cats)):
            if small and np.isfinite(z[i, j]):
                r, g, b, _ = cmap(norm(z[i, j]))
                dark = 0.299 * r + 0.587 * g + 0.114 * b < 0.5
                ax.text(j, i, "%.1f" % z[i, j], ha="center", va="center", fontsize=7,
                        color="white" if dark else "black")
    level = {"between": "group", "across": "group", "within": "unit"}.get(res.null,
                                                                           "subgroup")
    ax.set_title("z of the shares by %s" % level)
    key = fig.colorbar(im, ax=ax, ticks=[-lim, -lim / 2, 0, lim / 2, lim], format="%.1f")
    key.set_label("z")
    if own:
        fig.tight_layout()
    return fig
