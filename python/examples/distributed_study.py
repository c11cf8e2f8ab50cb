"""A campaign and an upset study on a Dask cluster, as a script.

    /usr/bin/python3 python/examples/distributed_study.py [tcp://SCHEDULER:8786]

Without a scheduler's address it starts a LocalCluster on this machine. A
script that starts a cluster keeps its work under the main guard: Dask's
worker processes import the script again, and without the guard each of
them would start a cluster of its own ("Nanny failed to start").
"""
import logging
import sys

from dask.distributed import Client, LocalCluster

from vesperlanthorn import distributed


def main(argv):
    if len(argv) > 1:
        client, cluster = Client(argv[1]), None
    else:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None,
                               silence_logs=logging.CRITICAL)
        client = Client(cluster)
    try:
        report = distributed.campaign(runs=400, seed=7, client=client, progress=False)
        print(report.attrs["summary"])
        upsets = distributed.upset(rates=[1e-6, 1e-5], runs=200, seed=3, scrub_every=10,
                                   client=client, progress=False)
        print(upsets[["rate", "implementation", "failed_runs", "runs"]].to_string(index=False))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    main(sys.argv)
