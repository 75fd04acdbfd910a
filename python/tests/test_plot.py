"""Plots: the permutation distributions of a run with kept rows, and the
effects as a heat map with a colour key; refusals where there is nothing
to draw."""

import pytest

import compperm

mpl = pytest.importorskip("matplotlib")
mpl.use("Agg")


def test_permutation_panels_one_per_category(records, tmp_path):
    res = compperm.comptest(records, "taxon", "habitat", seed=1, nperm=199, keep=True)
    assert res.perm.shape == (199, len(res.V))
    fig = res.plot()
    shown = [ax for ax in fig.axes if ax.get_visible()]
    assert len(shown) == len(res.V)
    # The observed value is drawn in each panel, and the p-value titled.
    for ax, cat, p in zip(shown, res.V.index, res.p_value):
        assert ax.get_title().startswith(cat)
        assert any(abs(l.get_xdata()[0] - res.V[cat]) < 1e-15 for l in ax.lines)
    fig.savefig(tmp_path / "perm.png")
    one = res.plot(which="ant")
    assert len([ax for ax in one.axes if ax.get_visible()]) == 1


def test_effects_heat_map_with_key(records, tmp_path):
    res = compperm.comptest(records, "taxon", "habitat", seed=1, nperm=199)
    fig = res.plot("effects")
    ax = fig.axes[0]
    assert ax.get_title() == "z of the shares by group"
    assert [t.get_text() for t in ax.get_yticklabels()] == list(dict.fromkeys(
        res.effects["level"]))
    assert len(fig.axes) == 2        # the heat map and its colour key
    fig.savefig(tmp_path / "effects.png")


def test_nothing_to_draw_is_refused(records):
    res = compperm.comptest(records, "taxon", "habitat", seed=1, nperm=99)
    with pytest.raises(ValueError, match="keep=True"):
        res.plot()
    across = compperm.comptest(records, "taxon", "habitat", unit="trap", null="across",
                               seed=1, nperm=99, effects=False)
    # By default across forms its effects, so the plot has them to draw.
    assert compperm.comptest(records, "taxon", "habitat", unit="trap", null="across",
                             seed=1, nperm=99).effects is not None
    with pytest.raises(ValueError, match="unless effects=False"):
        across.plot("effects")
    with pytest.raises(ValueError, match="'what'"):
        res.plot("bars")
