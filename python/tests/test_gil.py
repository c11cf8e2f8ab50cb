"""run() lets other Python threads run while it checks and steps, refuses
a scenario too big for memory at once, and Ctrl-C interrupts its checks."""

import signal
import threading
import time

import numpy as np
import pytest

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


def zero_stride_scenario(rows, dtype=np.float64):
    """rows rows that take no memory: every column a broadcast of one value,
    in7 a real int8 column with a bad value (-1) in the last row."""
    columns = {name: np.broadcast_to(dtype(0), (rows,)) for name in vl.SCENARIO_COLUMNS}
    in7 = np.zeros(rows, np.int8)
    in7[-1] = -1
    columns["in7"] = in7
    return columns


def test_a_scenario_whose_outputs_cannot_fit_in_memory_is_refused_at_once():
    huge = np.broadcast_to(vl.default_scenario()[0], (2**40, 23))
    before = vl.snapshot()
    t0 = time.perf_counter()
    with pytest.raises(MemoryError, match="the outputs of 1099511627776 rows need 79.2 TB"):
        vl.run(huge)
    assert time.perf_counter() - t0 < 5.0  # no pass over the rows
    assert vl.snapshot() == before


def test_another_thread_runs_while_run_checks_its_rows():
    scenario = zero_stride_scenario(2**24)
    finished = threading.Event()
    raised = {}

    def check():
        try:
            vl.run(scenario)
        except ValueError as e:
            raised["message"] = str(e)
        finally:
            finished.set()

    worker = threading.Thread(target=check)
    worker.start()
    ticks = 0
    while not finished.is_set():
        ticks += 1
    worker.join()
    assert "row 16777215, column 'in7': -1 is not an unsigned 32-bit integer" in raised["message"]
    # With the GIL held through the check this thread could not count at all.
    assert ticks > 1000


def test_ctrl_c_interrupts_the_check_and_leaves_the_block_as_it_was():
    # int64 columns: every value is checked, which takes about a second.
    scenario = zero_stride_scenario(2**24, np.int64)
    before = vl.snapshot()
    main = threading.get_ident()
    timer = threading.Timer(0.05, lambda: signal.pthread_kill(main, signal.SIGINT))
    timer.start()
    # The last row is bad: had the check run to its end, this would be a
    # ValueError.
    with pytest.raises(KeyboardInterrupt):
        vl.run(scenario)
    timer.join()
    assert vl.snapshot() == before
