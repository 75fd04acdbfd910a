"""comptest(): the permutation test of category composition for records
nested in units, subgroups and groups, from a DataFrame of records or of
long counts, a units x categories count matrix with its units' table, or
an AnnData -- the design coded as R codes it, the run the engine's, the
result R's to the bit for the same data, seed and method.
"""

import concurrent.futures as cf
import math
import numbers
import os
import random

import numpy as np
import pandas as pd

from . import _engine
from ._coding import label_text
from ._engine_run import (build_design, call, combine_effects, new_run,
                          range_answers, run_range, translate, worker_range,
                          worker_start)
from ._inputs import Coded, column, long_coded, matrix_coded, records_coded
from ._result import CompTest

NULLS = tuple(_engine.table("models"))
METHODS = ("auto",) + tuple(_engine.table("methods"))
ADJUST = ("holm", "minP", "none")
SEED_LIMIT = _engine.constant("seed_limit")
MAX_NPERM = 2 ** 31 - 2
# Below this many bytes a run is not checked against the memory available
# (reading the system's figure costs more than a small run).
MEMORY_CHECK_BYTES = 2.0 ** 28
# A run whose estimated cost is below this many ns is not spread over
# workers: starting them costs more.
SPREAD_NS = 2e8


def depth_of(null):
    return _engine.model_fact(NULLS.index(null), "depth")


def choose(value, choices, arg):
    """value, one of choices (exact names), else ValueError naming arg."""
    if not isinstance(value, str) or value not in choices:
        raise ValueError("'%s' must be one of %s, not %r"
                         % (arg, ", ".join('"%s"' % c for c in choices), value))
    return value


def whole(value, arg, lo, hi, what):
    """value as an int in lo..hi: a whole number (int, or a real holding
    one), never a bool."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("'%s' must be %s, not %r" % (arg, what, value))
    if isinstance(value, numbers.Integral):
        v = int(value)
    else:
        f = float(value)
        if not math.isfinite(f) or f != math.floor(f):
            raise ValueError("'%s' must be %s, not %r" % (arg, what, value))
        v = int(f)
    if not lo <= v <= hi:
        raise ValueError("'%s' must be %s, not %r" % (arg, what, value))
    return v


def flag(value, arg):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError("'%s' must be True or False, not %r" % (arg, value))
    return bool(value)


def check_seed(seed):
    """None, or a whole number of magnitude at most 2^53 (the engine keys
    the run by its decimal numeral, as R's comptest(seed =) does)."""
    if seed is None:
        return None
    v = whole(seed, "seed", -int(SEED_LIMIT), int(SEED_LIMIT),
              "None or a whole number between -2^53 and 2^53")
    return v


def draw_seed():
    """A seed for a run not given one, kept in the result."""
    return random.SystemRandom().randint(1, 2 ** 31 - 1)


def is_anndata(x):
    return type(x).__name__ == "AnnData" and hasattr(x, "obs") and hasattr(x, "X")


def match_null(null, depth, counts_form, arg_shape):
    """The null model: the one of the design's depth where there is one
    (records only: a count design names it), else the caller's, which must
    fit the depth."""
    fits = [m for m in NULLS if depth_of(m) == depth]
    if null is None:
        if counts_form:
            raise ValueError(
                "a count design has no default null model: records counted in units, "
                "shuffled one by one among all records, ignore the units they were "
                "counted in; choose %s" % " or ".join('null="%s"' % m for m in fits))
        if len(fits) > 1:
            raise ValueError("the design nests units in groups: choose %s"
                             % " or ".join('null="%s"' % m for m in fits))
        return fits[0]
    null = choose(null, NULLS, "null")
    if depth_of(null) != depth:
        need = {1: "group= only", 2: "group= and unit=",
                3: "group=, subgroup= and unit="}[depth_of(null)]
        raise ValueError('null="%s" needs %s, not %s' % (null, need, arg_shape))
    return null


def shape_words(subgroup, unit):
    given = ["group="] + (["subgroup="] if subgroup is not None else []) + \
        (["unit="] if unit is not None else [])
    return " and ".join(given)


def read_design(data, category, group, subgroup, unit, counts, obs, null):
    """The coded design, its null model, the names of its variables and the
    form it came in."""
    if group is None:
        raise TypeError("'group' must name the column of the groups")
    matrix = obs is not None
    rownames = colnames = None
    if is_anndata(data):
        if category is not None:
            # Records: one row of obs per record (cell); X is never read.
            if counts is not None:
                raise ValueError("'counts' names a column of long counts, not of an "
                                 "AnnData's obs")
            data = data.obs
        else:
            # The AnnData is a units x categories table of counts.
            if obs is not None:
                raise ValueError("'obs' is the AnnData's own: give it no 'obs'")
            obs = data.obs
            rownames = [str(v) for v in data.obs_names]
            colnames = [str(v) for v in data.var_names]
            data = data.X
            matrix = True
    if matrix:
        if category is not None:
            raise ValueError("'category' is not taken with a count matrix: its "
                             "columns are the categories")
        if counts is not None:
            raise ValueError("'counts' cannot be given with a count matrix: its "
                             "cells are the counts")
        if unit is not None:
            raise ValueError("'unit' is not taken with a count matrix: its rows are "
                             "the units")
        terms = [group] + ([subgroup] if subgroup is not None else [])
        args = ["group"] + (["subgroup"] if subgroup is not None else [])
        depth = len(terms) + 1
        fits = [m for m in NULLS if max(1, depth_of(m) - 1) == len(terms)]
        if null is None:
            raise ValueError(
                "a count design has no default null model: records counted in units, "
                "shuffled one by one among all records, ignore the units they were "
                "counted in; choose %s" % " or ".join('null="%s"' % m for m in fits))
        null = choose(null, NULLS, "null")
        if null not in fits:
            raise ValueError('null="%s" needs %s with a count matrix, not %s'
                             % (null, "group= and subgroup=" if depth_of(null) == 3
                                else "group= only", shape_words(subgroup, None)))
        coded = matrix_coded(data, obs, terms, args, colnames, rownames)
        names = dict(zip(["group", "subgroup"], terms))
        names["unit"] = "rows of data"
        return coded, null, names, "counts"
    if not isinstance(data, pd.DataFrame):
        raise TypeError("'data' must be a pandas DataFrame of records or of long "
                        "counts, a count matrix with obs=, or an AnnData; not %s"
                        % type(data).__name__)
    if category is None:
        raise TypeError("'category' must name the column of the categories")
    if subgroup is not None and unit is None:
        raise ValueError("'subgroup' needs 'unit': the subgroups' null model deals "
                         "whole units")
    terms = [category, group] + ([subgroup] if subgroup is not None else []) + \
        ([unit] if unit is not None else [])
    args = ["category", "group"] + (["subgroup"] if subgroup is not None else []) + \
        (["unit"] if unit is not None else [])
    for t, a in zip(terms, args):
        column(data, t, a)
    if len(set(terms)) != len(terms):
        raise ValueError("'category', 'group', 'subgroup' and 'unit' must name "
                         "different columns")
    depth = len(terms) - 1
    null = match_null(null, depth, counts is not None, shape_words(subgroup, unit))
    if counts is not None:
        if counts in terms:
            raise ValueError("'counts' = %r names a column of the design's labels" % counts)
        coded = long_coded(data, terms, args, counts)
        form = "counts"
    else:
        coded = records_coded(data, terms, args)
        form = "records"
    names = dict(zip(args, terms))
    return coded, null, names, form


def engine_params(null, method, seed, nperm, exact, effects, keep_rows):
    """The run's parameters as the engine takes them."""
    p = {"null": NULLS.index(null),
         "method": _engine.AUTO if method == "auto" else METHODS.index(method) - 1,
         "seed": seed, "nperm": nperm,
         "exact": _engine.AUTO if exact == "auto" else int(bool(exact)),
         "effects": _engine.AUTO if effects is None else int(bool(effects)),
         "keep_rows": int(keep_rows)}
    return p


def memory_available(path="/proc/meminfo"):
    """Bytes of memory available to new allocations (MemAvailable), or
    None where the system does not say."""
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return float(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def show_bytes(b):
    for unit, size in (("GB", 1e9), ("MB", 1e6), ("kB", 1e3)):
        if b >= size:
            return "%.1f %s" % (b / size, unit)
    return "%.0f bytes" % b


def check_storage(run, null, count):
    """MemoryError where a call of `count` permutations of the planned run
    needs a block beyond a 32-bit length, or more bytes than the memory
    available (checked beyond MEMORY_CHECK_BYTES only)."""
    nperm = run.info("nperm")
    bytes_ = run.info("bytes") - (nperm - count) * run.info("bytes_per_perm")
    block = run.info("block")
    if block > 2 ** 31 - 2:
        raise MemoryError("the %s test needs %s of working storage: %s, of %.0f slots, "
                          "is beyond the slots a 32-bit index reaches"
                          % (null, show_bytes(bytes_), run.block_what(), block))
    if bytes_ > MEMORY_CHECK_BYTES:
        avail = memory_available()
        if avail is not None and bytes_ > avail:
            raise MemoryError("the %s test needs %s of working storage, more than the "
                              "%s of memory available" % (null, show_bytes(bytes_),
                                                         show_bytes(avail)))


def plan(design, params, coded, names, null, method):
    """The planned run: the engine's plan of params on design, its refusals
    of a design worded with the design's labels; for "auto", planned again
    knowing the memory available where its storage is large."""
    run = new_run(design, params)
    try:
        run.plan(None)
    except _engine.EngineError as e:
        status = e.args[0]
        if status == "single_group":
            g = coded.levels["grp"][design.codes("kept_grp")[0] - 1]
            raise ValueError("'%s' has a single group, %r: at least two groups are "
                             "needed" % (names["group"], label_text(g))) from None
        if status == "single_category":
            c = coded.levels["cat"][design.codes("kept_cat")[0] - 1]
            raise ValueError("'%s' has a single category, %r: at least two categories "
                             "are needed" % (names.get("category", "data"),
                                             label_text(c))) from None
        raise translate(e) from None
    if method == "auto" and run.info("bytes") > MEMORY_CHECK_BYTES:
        avail = memory_available()
        if avail is not None:
            run = new_run(design, dict(params, available=int(avail)))
            call(run.plan, None)
    return run


class Progress:
    """A tqdm bar over the permutations, where tqdm is installed and a bar
    was asked for; a no-op otherwise."""

    def __init__(self, wanted, total, what):
        self.bar = None
        if wanted:
            try:
                from tqdm.auto import tqdm
            except ImportError:
                tqdm = None
            if tqdm is not None:
                self.bar = tqdm(total=int(total), desc=what, unit="perm")
        self.done = 0

    def to(self, done):
        if self.bar is not None and done > self.done:
            self.bar.update(done - self.done)
            self.done = done

    def add(self, n):
        self.to(self.done + n)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def ranges(nperm, pieces):
    """1..nperm cut into at most `pieces` ranges (first, count)."""
    pieces = max(1, min(int(pieces), nperm))
    step, rest = divmod(nperm, pieces)
    out, first = [], 1
    for i in range(pieces):
        count = step + (1 if i < rest else 0)
        out.append((first, count))
        first += count
    return out


def spread(submit, nperm, tasks, bar):
    """The run's ranges, each handed to submit(first, count) (a future):
    their answers, in range order. On an interrupt or a failure every range
    not started is cancelled."""
    cuts = ranges(nperm, tasks)
    futures = [submit(first, count) for first, count in cuts]
    sizes = dict(zip(futures, [c for _, c in cuts]))
    try:
        for f in cf.as_completed(futures):
            f.result()
            bar.add(sizes[f])
    except BaseException:
        for f in futures:
            f.cancel()
        raise
    return [f.result() for f in futures]


def own_pool(n_jobs, inp, params):
    """n_jobs worker processes that hold the run's input from their start:
    forked where the system forks (the input is not copied), else handed
    over once to each."""
    import multiprocessing as mp
    method = "fork" if "fork" in mp.get_all_start_methods() else None
    return cf.ProcessPoolExecutor(n_jobs, mp_context=mp.get_context(method),
                                  initializer=worker_start, initargs=(inp, params))


def stop_pool(pool):
    """Ends the pool's workers at once (an interrupt or a failure): the
    ranges not started are cancelled, those running are stopped with their
    processes, so that nothing of the run is left running."""
    # The workers first: shutdown() forgets them.
    procs = list((getattr(pool, "_processes", None) or {}).values())
    queue = getattr(pool, "_call_queue", None)
    if queue is not None:
        # Tasks still in the queue's pipe are not waited for at exit.
        queue.cancel_join_thread()
    pool.shutdown(wait=False, cancel_futures=True)
    for proc in procs:
        if proc.is_alive():
            proc.terminate()
    for proc in procs:
        proc.join(5)


def comptest(data, category=None, group=None, subgroup=None, unit=None, counts=None,
             *, obs=None, null=None, nperm=999, seed=None, method="auto",
             adjust="holm", exact="auto", effects=None, keep=False, n_jobs=1,
             executor=None, progress=False):
    """Permutation test of differences in category composition between groups.

    data      a DataFrame of records (one row per record: columns `category`,
              `group` and, where the design has them, `subgroup` and `unit`),
              of long counts (`counts` names the column of counts), a units x
              categories count matrix (numpy, scipy.sparse, DataFrame) with
              `obs` the DataFrame of its units, or an AnnData (records from
              its obs with `category`; without `category`, its X a units x
              categories count matrix and its obs the units).
    null      "between", "across", "within" or "acrosswithin" (None: the one
              null model of the design's depth, for records).
    nperm, seed, method, adjust, exact, effects, keep: as R's comptest().
    n_jobs    worker processes over ranges of the permutations (identical
              results); executor: any concurrent.futures.Executor instead.
    progress  a tqdm bar, where tqdm is installed.
    """
    method = choose(method, METHODS, "method")
    adjust = choose(adjust, ADJUST, "adjust")
    nperm = whole(nperm, "nperm", 1, MAX_NPERM, "a whole number from 1 to 2^31 - 2")
    seed = check_seed(seed)
    if not (isinstance(exact, str) and exact == "auto") and \
            not isinstance(exact, (bool, np.bool_)):
        raise ValueError("'exact' must be \"auto\", True or False, not %r" % (exact,))
    if effects is not None:
        effects = flag(effects, "effects")
    keep = flag(keep, "keep")
    progress = flag(progress, "progress")
    if executor is not None and not isinstance(executor, cf.Executor):
        raise TypeError("'executor' must be a concurrent.futures.Executor, not %s"
                        % type(executor).__name__)
    if isinstance(n_jobs, (bool, np.bool_)) or not isinstance(n_jobs, numbers.Integral) \
            or not (n_jobs >= 1 or n_jobs == -1):
        raise ValueError("'n_jobs' must be a whole number >= 1, or -1 for every core, "
                         "not %r" % (n_jobs,))
    n_jobs = (os.cpu_count() or 1) if n_jobs == -1 else int(n_jobs)

    coded, null, names, form = read_design(data, category, group, subgroup, unit,
                                           counts, obs, null)
    if method != "auto":
        served = [m for m in METHODS[1:]
                  if _engine.model_forms(NULLS.index(null), METHODS.index(m) - 1)]
        if method not in served:
            raise ValueError('method="%s" does not serve null="%s", which needs '
                             'method=%s (or "auto")'
                             % (method, null, " or ".join('"%s"' % m for m in served)))
    if seed is None:
        seed = draw_seed()
    keep_rows = keep or adjust == "minP"
    params = engine_params(null, method, seed, nperm, exact, effects, keep_rows)
    if adjust == "minP":
        params["minp"] = 1
    design = build_design(coded.input, coded.fault_words)
    if coded.built is not None:
        coded.built(design)
    run = plan(design, params, coded, names, null, method)
    planned = run.info("nperm")
    nperm_run = int(planned)
    enumerated = bool(run.info("enumerate"))
    effects_kind = int(run.info("effects"))
    effects_pass = effects_kind == 2
    cost = run.info("cost_ns") * nperm_run
    V, F, T = run.answer("V"), run.answer("F"), run.answer("T")

    workers = executor is not None or (n_jobs > 1 and cost > SPREAD_NS)
    # Kept rows (and min-P over them) are formed in one call.
    if keep_rows:
        workers = False
    bar = Progress(progress, nperm_run, "%s permutations" % null)
    try:
        if workers:
            check_storage(run, null, math.ceil(nperm_run / (4 * max(n_jobs, 1))))
            run_params = dict(params, method=METHODS.index(
                ("records", "tables")[int(run.info("method"))]) - 1,
                exact=int(enumerated))
            if executor is not None:
                parts = spread(lambda first, count: executor.submit(
                    run_range, coded.input, run_params, first, count, effects_pass,
                    keep_rows), nperm_run, 4 * max(1, n_jobs), bar)
            else:
                pool = own_pool(n_jobs, coded.input, run_params)
                try:
                    parts = spread(lambda first, count: pool.submit(
                        worker_range, first, count, effects_pass, keep_rows),
                        nperm_run, 4 * n_jobs, bar)
                except BaseException:
                    stop_pool(pool)
                    raise
                pool.shutdown(wait=True)
        else:
            check_storage(run, null, nperm_run)
            call(run.run, lambda done, total: bar.to(done))
            parts = [range_answers(run, effects_pass, keep_rows)]
            bar.to(nperm_run)
    finally:
        bar.close()

    ncat = len(V)
    if keep_rows:
        # The rows come by columns, nperm x ncat; the counts are the
        # engine's, formed from them as comptest(keep = TRUE) forms them.
        rows = parts[0]["rows"].reshape(ncat, -1).T
        count = call(run.answer, "counts")
    else:
        rows = None
        count = np.sum([p["count"] for p in parts], axis=0)
    minp = run.answer("minp") if adjust == "minP" else None
    levels = int(run.info("effect_levels"))
    if effects_kind == 1:
        fx = dict(share=run.answer("share").reshape(ncat, levels).T,
                  mean=run.answer("mean").reshape(ncat, levels).T,
                  sd=run.answer("sd").reshape(ncat, levels).T,
                  z=run.answer("z").reshape(ncat, levels).T)
    elif effects_pass:
        fx = combine_effects(parts[0]["share"], [p["limbs"] for p in parts], nperm_run,
                             levels, ncat)
    else:
        fx = None
    info = dict(method=("records", "tables")[int(run.info("method"))],
                enumerated=enumerated, arrangements=run.info("arrangements"))
    return CompTest(coded=coded, design=design, null=null, names=names, form=form,
                    V=V, F=F, T=T, count=count, nperm=nperm_run, seed=seed,
                    adjust=adjust, minp=minp, effects=fx, rows=rows if keep else None,
                    info=info)

