"""run() lets other Python threads run while it steps."""

import threading
import time

import numpy as np

import vesperlanthorn as vl


def test_another_thread_runs_during_a_long_run():
    # Long enough (a few tenths of a second) that the interpreter's 5 ms
    # switch interval alone could not account for the other thread's time.
    scenario = np.tile(vl.default_scenario(), (1000, 1))
    started, finished = threading.Event(), threading.Event()
    span = {}

    def long_run():
        started.set()
        t0 = time.perf_counter()
        vl.run(scenario)
        span["run"] = time.perf_counter() - t0
        finished.set()

    worker = threading.Thread(target=long_run)
    worker.start()
    started.wait()
    ticks = []
    while not finished.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    # With the GIL held through the run this thread would get at most a
    # slice or two; released, it keeps ticking for the whole run.
    assert len(ticks) > 1000
    assert ticks[-1] - ticks[0] > 0.5 * span["run"]
