#!/usr/bin/python3
"""Speed-up of a campaign on a Dask LocalCluster against the command's own
--jobs, side by side in one run, and the cost of a Dask task.

    PYTHONPATH=build-release/python scripts/measure-distributed.py \\
        build-release/command/vesperlanthorn [RUNS]

For each worker count W (1, 2, 4, 8 and every core): the command with
--jobs W, then vesperlanthorn.distributed.campaign on a LocalCluster of W
single-threaded worker processes (4 shards per worker; the cluster's start
is timed apart). Every report is checked to be the command's, byte for
byte. Then the overhead of a task: many shards of one run each.
"""

import logging
import os
import subprocess
import sys
import time

from dask.distributed import Client, LocalCluster

from vesperlanthorn import distributed as vd


def main():
    command = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 24000
    cores = len(os.sched_getaffinity(0))
    study = ["--runs", str(runs), "--faults", "1", "--seed", "7"]
    print("campaign of %d runs of the built-in scenario (400 steps), --faults 1, %d cores"
          % (runs, cores))
    print("%8s %12s %12s %10s %10s %12s" % ("workers", "command s", "Dask s", "cmd x", "Dask x",
                                           "cluster up s"))
    base = {}
    reference = None
    for workers in sorted({1, 2, 4, 8, cores}):
        if workers > cores:
            continue
        start = time.perf_counter()
        done = subprocess.run([command, "campaign", *study, "--jobs", str(workers), "-o", "-"],
                              check=True, capture_output=True)
        own = time.perf_counter() - start
        reference = reference or done.stdout
        assert done.stdout == reference
        start = time.perf_counter()
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None,
                               silence_logs=logging.CRITICAL)
        client = Client(cluster)
        up = time.perf_counter() - start
        start = time.perf_counter()
        report, _ = vd.run_study("campaign", study, client=client, shards=4 * workers,
                                 progress=False, as_frame=False)
        dask = time.perf_counter() - start
        assert report == reference
        if workers == 1:
            base = {"own": own, "dask": dask}
        print("%8d %12.2f %12.2f %10.2f %10.2f %12.2f" % (workers, own, dask, base["own"] / own,
                                                          base["own"] / dask, up))
        if workers == cores:
            overhead(client, workers, base["own"] / runs)
        client.close()
        cluster.close()


def overhead(client, workers, per_run):
    """Shards of one run each: what a task costs beyond its runs."""
    for shards in (workers * 20, workers * 100):
        start = time.perf_counter()
        vd.run_study("campaign", ["--runs", str(shards), "--faults", "1"], client=client,
                     shards=shards, progress=False, as_frame=False)
        wall = time.perf_counter() - start
        cost = (wall * workers - shards * per_run) / shards
        print("%d tasks of 1 run on %d workers: %.2f s, %.2f ms a task beyond its run "
              "(a run: %.3f ms)" % (shards, workers, wall, 1e3 * cost, 1e3 * per_run))


if __name__ == "__main__":
    main()
