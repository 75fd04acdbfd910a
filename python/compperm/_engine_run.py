"""The engine's run through compperm._engine: a design built from a
`Coded`, a run's parameters set, its plan read, and the permutations of a
range run -- in this process or in a worker, where `run_range` is the
task a pool or a cluster is handed.

Every refusal of the engine becomes a Python exception: MemoryError for
storage it cannot have, ValueError for the rest, KeyboardInterrupt where
Ctrl-C stopped it.
"""

import numpy as np

from . import _engine

STORAGE = ("no_storage", "beyond_memory")


def translate(err):
    """The Python exception of an EngineError(status, words)."""
    status, words = err.args[0], err.args[1] if len(err.args) > 1 else ""
    text = words or status.replace("_", " ")
    if status in STORAGE:
        return MemoryError(text)
    if status == "interrupted":
        return KeyboardInterrupt()
    if status in ("internal", "bad_state", "bad_argument"):
        return RuntimeError("the engine refused a call (%s): %s" % (status, text))
    return ValueError(text)


def build_design(inp, fault_words=None):
    """The engine's design of the coded input (a dict, _inputs.Coded.input).
    fault_words(status, words), where given, may word a refusal in the
    front end's own terms (None: the engine's words)."""
    try:
        if inp["form"] == "records":
            return _engine.Design.records(inp["cat"], inp["ncat"], inp["grp"], inp["ngrp"],
                                          inp["sub"], inp["nsub"], inp["unit"],
                                          inp["nunit"], False)
        if inp["form"] == "table":
            return _engine.Design.table(inp["layout"], inp["nrow"], inp["ncol"], inp["ptr"],
                                        inp["row"], inp["col"], inp["x"], inp["row_unit"],
                                        inp["nunit"], inp["unit_grp"], inp["ngrp"],
                                        inp["unit_sub"], inp["nsub"],
                                        inp.get("by_entry", False))
        return _engine.Design.cells(inp["cell_unit"], inp["cell_cat"], inp["cell_count"],
                                    inp["ncat"], inp["nunit"], inp["unit_grp"],
                                    inp["ngrp"], inp["unit_sub"], inp["nsub"])
    except _engine.EngineError as e:
        own = fault_words(*e.args[:2]) if fault_words is not None and len(e.args) > 1 \
            else None
        raise (own if own is not None else translate(e)) from None


def new_run(design, params):
    """A run on design with params (name -> int, the engine's values)."""
    run = _engine.Run(design)
    for name, value in params.items():
        try:
            run.set(name, int(value))
        except _engine.EngineError as e:
            raise translate(e) from None
    return run


def call(fn, *args):
    """fn(*args), an EngineError raised as its Python exception."""
    try:
        return fn(*args)
    except _engine.EngineError as e:
        raise translate(e) from None


def range_answers(run, effects_pass, keep_rows):
    """What a range gives to add up: counts (or rows), share and limbs."""
    out = {"count": None, "rows": None, "share": None, "limbs": None}
    if keep_rows:
        out["rows"] = call(run.answer, "rows")
    else:
        out["count"] = call(run.answer, "counts")
    if effects_pass:
        out["share"] = call(run.answer, "share")
        out["limbs"] = call(run.answer, "limbs")
    return out


def run_range(inp, params, first, count, effects_pass, keep_rows):
    """Permutations first..first + count - 1 of the run of params on the
    design of inp, in whichever process runs this: their counts or rows,
    and the effects' share and limbs. Ranges of one run add up (counts,
    limbs) or join (rows) to the whole run."""
    design = build_design(inp)
    p = dict(params)
    p["first"] = first
    p["count"] = count
    run = new_run(design, p)
    call(run.run, None)
    return range_answers(run, effects_pass, keep_rows)


def combine_effects(shares, limbs, nperm, levels, ncat):
    """The effects pass combined: the limbs of the ranges added (exact in
    doubles for fewer than 2^21 ranges), carried into normal form and read
    as the sums S1, S2 of every cell; then mean = s + S1 / B,
    sd = sqrt(max(S2 / B - (S1 / B)^2, 0)), z = (s - mean) / sd (NaN where
    not finite), each levels x categories."""
    share = np.asarray(shares, dtype=np.float64).reshape(ncat, levels).T
    L = np.sum(np.asarray(limbs, dtype=np.float64), axis=0).reshape(-1, 4).T.copy()
    for i in range(3):
        carry = np.floor(L[i] / 2.0 ** 32)
        L[i] = L[i] - carry * 2.0 ** 32
        L[i + 1] = L[i + 1] + carry
    value = (((L[3] * 2.0 ** 32 + L[2]) * 2.0 ** 32 + L[1]) * 2.0 ** 32 + L[0]) * 2.0 ** -62
    S1 = value[0::2] / nperm
    S2 = value[1::2] / nperm
    s = share.T.reshape(-1)
    mean = s + S1
    sd = np.sqrt(np.maximum(S2 - S1 * S1, 0))
    with np.errstate(divide="ignore", invalid="ignore"):
        z = (s - mean) / sd
    z[~np.isfinite(z)] = np.nan

    def mat(v):
        return v.reshape(ncat, levels).T
    return dict(share=share, mean=mat(mean), sd=mat(sd), z=mat(z))


# A worker process of comptest's own pool holds its run's input, handed
# over once when the process starts (never through the task queue), and
# the design built from it on its first range.
_worker = {}


def worker_start(inp, params):
    """The pool's initializer: the run this worker serves."""
    _worker.clear()
    _worker.update(inp=inp, params=params, design=None)


def worker_range(first, count, effects_pass, keep_rows):
    """run_range on the worker's own run (worker_start)."""
    if _worker["design"] is None:
        _worker["design"] = build_design(_worker["inp"])
    p = dict(_worker["params"])
    p["first"] = first
    p["count"] = count
    run = new_run(_worker["design"], p)
    call(run.run, None)
    return range_answers(run, effects_pass, keep_rows)
