"""Long runs: the GIL released while the engine runs, Ctrl-C as
KeyboardInterrupt within 2 s with nothing left running, two threads at
once giving the sequential results, and ranges spread over worker
processes, an executor or a local dask cluster giving the table of one
process."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import compperm
import compperm._comptest as ct

CHILD = r"""
import os, signal, sys, time
import numpy as np, pandas as pd, compperm
# Python turns SIGINT into KeyboardInterrupt only where SIGINT was not
# ignored when it started; a test run started in the background by a
# non-interactive shell inherits it ignored, so the child takes it back.
signal.signal(signal.SIGINT, signal.default_int_handler)
rng = np.random.default_rng(1)
n = 10 ** 5
d = pd.DataFrame({"c": rng.integers(0, 20, n), "g": rng.integers(0, 10, n)})
n_jobs = int(sys.argv[1])
print("ready", flush=True)
try:
    compperm.comptest(d, "c", "g", nperm=2 * 10 ** 6, seed=1, method="records",
                      n_jobs=n_jobs)
    print("finished", flush=True)
except KeyboardInterrupt:
    t = time.monotonic()
    kids = 0
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                kids += len(f.read().split())
        except FileNotFoundError:     # a thread that ended meanwhile
            pass
    print("interrupted %.6f children %d" % (t, kids), flush=True)
"""


def big_between(seed=1, n=10 ** 5, ncat=20, ngrp=10):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({"c": rng.integers(0, ncat, n), "g": rng.integers(0, ngrp, n),
                         "u": rng.integers(0, 40, n)})


@pytest.mark.parametrize("n_jobs", [1, 2])
def test_ctrl_c_raises_keyboard_interrupt_within_2s(n_jobs, monkeypatch):
    # SIGINT to the child's process group, as a terminal sends Ctrl-C.
    env = dict(os.environ)
    p = subprocess.Popen([sys.executable, "-c", CHILD, str(n_jobs)], stdout=subprocess.PIPE,
                         text=True, start_new_session=True, env=env)
    try:
        assert p.stdout.readline().strip() == "ready"
        time.sleep(1.5)
        assert p.poll() is None, "the run ended before the interrupt"
        sent = time.monotonic()
        os.killpg(p.pid, signal.SIGINT)
        out, _ = p.communicate(timeout=30)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
    words = out.split()
    assert words[0] == "interrupted", out
    assert float(words[1]) - sent < 2.0
    assert words[2:] == ["children", "0"]
    assert p.returncode == 0


def test_gil_released_while_engine_runs():
    # The main thread keeps running Python while another thread's run is in
    # the engine: no gap between its steps is as long as the engine runs
    # between two of its callbacks (0.1 s or more), which take the GIL.
    from compperm._engine_run import build_design, new_run
    from compperm._inputs import records_coded
    coded = records_coded(big_between(), ["c", "g"], ["category", "group"])
    design = build_design(coded.input)
    run = new_run(design, dict(null=0, method=0, seed=3, nperm=20000))
    run.plan(None)
    started, done = threading.Event(), threading.Event()

    def work():
        started.set()
        run.run(None)
        done.set()

    t = threading.Thread(target=work)
    t.start()
    started.wait()
    begin = last = time.perf_counter()
    gap, steps = 0.0, 0
    while not done.is_set():
        now = time.perf_counter()
        gap = max(gap, now - last)
        last = now
        steps += 1
    t.join()
    assert last - begin > 0.5, "the run was too short to tell"
    assert steps > 1000
    assert gap < 0.05


def test_two_threads_give_sequential_results():
    d = big_between(n=20000)
    calls = [dict(null="within", unit="u", seed=5), dict(null="across", unit="u", seed=6,
                                                         effects=True),
             dict(seed=7, method="records"), dict(seed=8, method="tables")]
    alone = [compperm.comptest(d, "c", "g", nperm=1999, **k).table for k in calls]
    got = [None] * len(calls)

    def work(i):
        got[i] = compperm.comptest(d, "c", "g", nperm=1999, **calls[i]).table

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, got):
        pd.testing.assert_frame_equal(a, b, check_exact=True)


SPREAD = [dict(null="across", unit="u", effects=True), dict(null="within", unit="u"),
          dict(null="between", method="tables"), dict(null="between", method="records")]


@pytest.mark.parametrize("args", SPREAD, ids=[a["null"] + "-" + a.get("method", "auto")
                                              for a in SPREAD])
def test_worker_processes_give_one_process_table(args, monkeypatch):
    d = big_between(n=5000)
    one = compperm.comptest(d, "c", "g", nperm=999, seed=11, **args)
    monkeypatch.setattr(ct, "SPREAD_NS", 0)
    two = compperm.comptest(d, "c", "g", nperm=999, seed=11, n_jobs=3, **args)
    pd.testing.assert_frame_equal(one.table, two.table, check_exact=True)
    if one.effects is not None:
        pd.testing.assert_frame_equal(one.effects, two.effects, check_exact=True)


def test_executor_of_threads_gives_one_process_table():
    import concurrent.futures as cf
    d = big_between(n=5000)
    one = compperm.comptest(d, "c", "g", null="across", unit="u", nperm=999, seed=2,
                            effects=True)
    with cf.ThreadPoolExecutor(3) as ex:
        spread = compperm.comptest(d, "c", "g", null="across", unit="u", nperm=999, seed=2,
                                   effects=True, executor=ex)
    pd.testing.assert_frame_equal(one.table, spread.table, check_exact=True)
    pd.testing.assert_frame_equal(one.effects, spread.effects, check_exact=True)


def test_local_dask_cluster_gives_one_process_table():
    distributed = pytest.importorskip("distributed")
    d = big_between(n=5000)
    one = compperm.comptest(d, "c", "g", null="within", unit="u", nperm=999, seed=4)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, host="127.0.0.1") as cluster, \
            distributed.Client(cluster) as client:
        spread = compperm.comptest(d, "c", "g", null="within", unit="u", nperm=999, seed=4,
                                   executor=client.get_executor())
    pd.testing.assert_frame_equal(one.table, spread.table, check_exact=True)


def test_progress_bar_counts_every_permutation(capsys):
    pytest.importorskip("tqdm")
    d = big_between(n=5000)
    compperm.comptest(d, "c", "g", nperm=500, seed=1, method="records", progress=True)
    err = capsys.readouterr().err
    assert "500/500" in err
