"""Campaigns, sweeps, upset studies and censuses over a Dask cluster.

campaign(), sweep() and upset() take the options of the command of the same
name, census() those of `vesperlanthorn upset --census`, and a
dask.distributed Client. The study is cut into shards (the
command's --shard I/N); each task runs one shard in a worker process through
this module's extension, which runs the command's own code, and returns its
part; the parts are merged as `vesperlanthorn merge` merges them. The result
is a pandas DataFrame of the command's report, row for row and bit for bit,
whatever the cluster, the number of workers or shards, and whichever worker
died on the way (Dask runs a lost shard again; a shard's part depends only
on the study and the shard).

The block is one per process, so workers should run one thread each
(`dask worker --nthreads 1`); without a client a LocalCluster starts one
single-threaded worker process per core. Every worker must import this
package (an installed package, or the build directory on a shared file
system in PYTHONPATH) and see the input files under the same paths.

From the shell, with the command's arguments:

    python3 -m vesperlanthorn.distributed campaign S.csv --runs 100000 -o R.csv \\
        [--scheduler tcp://HOST:PORT] [--shards N]
"""

import io
import logging
import os
import re
import struct
import sys
import time

from . import _block

__all__ = ["campaign", "sweep", "upset", "census", "read_report", "run_study", "main"]


def _option(args, name, value):
    if value is None or value is False:
        return
    args.append(name)
    if value is not True:
        args.append(value if isinstance(value, str) else _text(value))


def _text(value):
    """A number or a list as the command spells it; floats exactly (repr)."""
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, dict):
        return ",".join("%s=%s" % (k, _text(v)) for k, v in value.items())
    if isinstance(value, (list, tuple)):
        return ",".join(_text(v) for v in value)
    return str(value)


def campaign(scenario=None, *, runs, seed=None, faults=None, fault_script=None,
             tolerance=None, client=None, shards=None, progress=True):
    """campaign(scenario=None, *, runs, seed=None, faults=None, fault_script=None,
    tolerance=None, client=None, shards=None, progress=True) -> pandas.DataFrame

    `vesperlanthorn campaign` over Dask: one report row per run. tolerance is
    ABS or (ABS, REL). The summary is in result.attrs["summary"], the report's
    bytes in result.attrs["report"].
    """
    args = [] if scenario is None else [_text(scenario)]
    _option(args, "--runs", runs)
    _option(args, "--seed", seed)
    _option(args, "--faults", faults)
    _option(args, "--fault-script", fault_script)
    _option(args, "--tolerance", tolerance)
    return run_study("campaign", args, client=client, shards=shards, progress=progress)


def sweep(*, modes=None, cases=None, steps=None, flip=None, client=None, shards=None,
          progress=True):
    """sweep(*, modes=None, cases=None, steps=None, flip=None, client=None,
    shards=None, progress=True) -> pandas.DataFrame

    `vesperlanthorn sweep` over Dask: one report row per (mode, site), or per
    (mode, site, copy, bit) with flip (a list of bits).
    """
    args = []
    _option(args, "--modes", modes)
    _option(args, "--cases", cases)
    _option(args, "--steps", steps)
    _option(args, "--flip", flip)
    return run_study("sweep", args, client=client, shards=shards, progress=progress)


def upset(scenario=None, *, rates, runs, fly=False, seed=None, scrub_every=None,
          store_factors=None, multi_bit=None, stuck_share=None, control_period=None,
          operating_rate=None, controller=None, saa_share=None, client=None, shards=None, progress=True):
    """upset(scenario=None, *, rates, runs, fly=False, seed=None, scrub_every=None,
    store_factors=None, multi_bit=None, stuck_share=None, control_period=None,
    operating_rate=None, controller=None, saa_share=None, client=None, shards=None,
    progress=True) -> pandas.DataFrame

    `vesperlanthorn upset` over Dask: one report row per rate and
    implementation. With fly=True, scenario names a mission (or none: the
    built-in one). store_factors is a dict such as {"signal": 0}.

    rates (a list, or the command's comma-separated text) and operating_rate
    take the command's units as str ("1e-7/bit/day", "2.7e-12/bit/s",
    "500FIT/Mbit", "2.3e-13/bit/step"); a float is per bit per step.
    control_period (seconds, open loop) is needed by units in time;
    scrub_every is steps (int) or seconds as str ("2s"). saa_share (fly=True,
    a mission in its environment) makes each rate an orbit average with that
    share of the upsets inside the South Atlantic Anomaly's region.

    controller (with fly=True) is the law in the loop instead of the
    mission's [controller] table, a dict like that table as fly() takes it:
    {"law": "bdot", "gain_Nms": 0.02}, a built-in law's name or a plugin's
    path, and the law's parameters as further keys (none: its defaults).
    The law's triple form gives the rows tmr (and tmr-scrubbed), its single
    form single-copy.
    """
    args = [] if scenario is None else [_text(scenario)]
    _option(args, "--fly", bool(fly))
    _option(args, "--rates", list(rates) if not isinstance(rates, str) else rates)
    _option(args, "--runs", runs)
    _option(args, "--seed", seed)
    _option(args, "--control-period", control_period)
    _option(args, "--operating-rate", operating_rate)
    _option(args, "--scrub-every", scrub_every)
    _option(args, "--store-factors", store_factors)
    _option(args, "--multi-bit", multi_bit)
    _option(args, "--stuck-share", stuck_share)
    if controller is not None:
        if not isinstance(controller, dict):
            raise TypeError("upset: controller must be a dict like the mission's [controller] table, "
                            "not %s" % type(controller).__name__)
        law = controller.get("law", "block")
        if not isinstance(law, (str, os.PathLike)):
            raise TypeError("upset: controller's law must be a name or a path, not %s" % type(law).__name__)
        # The parameters replace the table's, as fly()'s controller does.
        parameters = {k: v for k, v in controller.items() if k != "law"}
        args += ["--law", _text(law), "--law-parameters", _text(parameters) if parameters else "defaults"]
    _option(args, "--saa-share", saa_share)
    return run_study("upset", args, client=client, shards=shards, progress=progress)


def census(scenario=None, *, scrub_every=None, k_upsets=None, k_runs=None, seed=None, rates=None,
           operating_rate=None, control_period=None, target=None, client=None, shards=None,
           progress=True):
    """census(scenario=None, *, scrub_every=None, k_upsets=None, k_runs=None, seed=None,
    rates=None, operating_rate=None, control_period=None, target=None, client=None,
    shards=None, progress=True) -> pandas.DataFrame

    `vesperlanthorn upset --census` (open loop) over Dask: one report row
    per implementation, store, element, copy and bit; the shards share its
    doubles and its runs with k upsets. The summary, with the extrapolation
    to operating_rate and rates and the rate for target, is in
    result.attrs["summary"]. Rates and scrub_every as upset() takes them;
    k_upsets a list of k. (The mission's model, --mission-days, runs whole:
    use the command.)
    """
    args = [] if scenario is None else [_text(scenario)]
    args.append("--census")
    _option(args, "--scrub-every", scrub_every)
    if k_upsets is not None:
        _option(args, "--k-upsets", list(k_upsets) if not isinstance(k_upsets, str) else k_upsets)
    _option(args, "--k-runs", k_runs)
    _option(args, "--seed", seed)
    if rates is not None:
        _option(args, "--rates", list(rates) if not isinstance(rates, str) else rates)
    _option(args, "--operating-rate", operating_rate)
    _option(args, "--control-period", control_period)
    _option(args, "--target", target)
    return run_study("upset", args, client=client, shards=shards, progress=progress)


def _shard(command, args, index, count):
    """The task: one shard in this worker process; its part."""
    return _block._shard(command, args, index, count)


def _local_client():
    from dask.distributed import Client, LocalCluster

    cores = len(os.sched_getaffinity(0))
    # Quiet: its workers' complaints when it closes are no news to the user.
    cluster = LocalCluster(n_workers=cores, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None,
                           silence_logs=logging.CRITICAL)
    return Client(cluster), cluster


def _parts(client, command, args, shards, progress):
    from dask.distributed import as_completed

    futures = [client.submit(_shard, command, args, i, shards, pure=False,
                             key="vesperlanthorn-%s-shard-%d-of-%d-%s" % (command, i, shards,
                                                                          os.urandom(6).hex()))
               for i in range(1, shards + 1)]
    bar = None
    if progress:
        from tqdm import tqdm
        bar = tqdm(total=shards, unit="shard", desc=command, file=sys.stderr)
    try:
        for _ in as_completed(futures):
            if bar is not None:
                bar.update(1)
    finally:
        if bar is not None:
            bar.close()
    return client.gather(futures)


def run_study(command, args, *, client=None, shards=None, progress=True, as_frame=True):
    """run_study(command, args, *, client=None, shards=None, progress=True, as_frame=True)

    `vesperlanthorn COMMAND ARGS` (campaign, sweep or upset; no --shard,
    --jobs, -o or --examples) in `shards` shards over the client's workers
    (default: 4 per worker, so that a slow or lost worker holds up little).
    Returns the report as a DataFrame (as_frame) or as (report bytes, summary).
    """
    args = [_text(a) for a in args]
    _block._check(command, args)
    own = None
    if client is None:
        client, own = _local_client()
    try:
        if shards is None:
            workers = len(client.scheduler_info()["workers"]) or 1
            shards = 4 * workers
        if not isinstance(shards, int) or shards < 1:
            raise ValueError("shards: expected a whole number of 1 or more, found %r" % (shards,))
        start = time.monotonic()
        parts = _parts(client, command, args, shards, progress)
        # The summary's time is the study's wall time, not its workers' added up.
        report, summary = _block._merge(parts, time.monotonic() - start)
    finally:
        if own is not None:
            client.close()
            own.close()
    if not as_frame:
        return report, summary
    frame = read_report(report)
    frame.attrs["summary"] = summary
    frame.attrs["report"] = report
    return frame


_WHOLE = re.compile(r"-?[0-9]+\Z")
_PAYLOAD = re.compile(r"(-?)nan\(0x([0-9a-f]+)\)\Z")


def _double(text):
    """A double as the command writes it, to the bit (NaN payloads too)."""
    m = _PAYLOAD.match(text)
    if m:
        bits = (int(m.group(1) == "-") << 63) | (0x7FF << 52) | int(m.group(2), 16)
        return struct.unpack("<d", struct.pack("<Q", bits))[0]
    return float(text)


def read_report(report):
    """read_report(report) -> pandas.DataFrame

    A report of campaign, sweep or upset (a path, or its bytes) read exactly:
    columns of whole numbers as int64 (Int64 where some rows are empty),
    columns of doubles as float64 to the bit (-0, NaN sign and payload; an
    empty field as NaN), the rest as text.
    """
    import numpy
    import pandas

    if isinstance(report, (bytes, bytearray)):
        report = io.BytesIO(report)
    elif not hasattr(report, "read"):
        with open(report, "rb") as f:
            report = io.BytesIO(f.read())
    # The provenance lines ("# ...") before the header are not rows.
    data = report.read()
    at = 0
    while data.startswith(b"# ", at) and b"\n" in data[at:]:
        at = data.index(b"\n", at) + 1
    text = pandas.read_csv(io.BytesIO(data[at:]), dtype=str, keep_default_na=False)
    columns = {}
    for name in text.columns:
        values = list(text[name])
        given = [v for v in values if v != ""]
        if given and all(_WHOLE.match(v) for v in given):
            if len(given) == len(values):
                columns[name] = numpy.array([int(v) for v in values], dtype=numpy.int64)
            else:
                columns[name] = pandas.array([int(v) if v else None for v in values], dtype="Int64")
            continue
        try:
            doubles = [_double(v) if v else float("nan") for v in values]
        except ValueError:
            columns[name] = text[name]
            continue
        columns[name] = numpy.array(doubles, dtype=numpy.float64) if given else text[name]
    return pandas.DataFrame(columns)


_VALUED = ("-o", "--scheduler", "--shards")
_COUNT = re.compile(r"[0-9]+\Z")


def _main_options(words):
    """This module's own options, strictly, out of the command's arguments:
    (output, scheduler, shards, progress, the command's arguments)."""
    given = {}
    progress = True
    args = []
    i = 0
    while i < len(words):
        word = words[i]
        name, equals, value = word.partition("=") if word.startswith("--") else (word, "", None)
        i += 1
        if name in _VALUED:
            if not equals:
                if i == len(words):
                    raise ValueError("option %s needs a value" % name)
                value = words[i]
                i += 1
                # "-o --no-progress" is a forgotten value, not a file to write.
                if value.startswith("-") and value != "-":
                    raise ValueError("option %s needs a value, found the option %r (a file whose "
                                     "name begins with '-' can be given as ./%s)"
                                     % (name, value, value))
            if name in given:
                raise ValueError("option %s given twice" % name)
            given[name] = value
        elif name in ("--no-progress", "--quiet"):
            if equals:
                raise ValueError("option %s takes no value" % name)
            progress = False
        else:
            args.append(word)
    shards = given.get("--shards")
    if shards is not None:
        if not _COUNT.match(shards) or int(shards) < 1:
            raise ValueError("--shards: expected a whole number of 1 or more, found %r" % shards)
        shards = int(shards)
    if given.get("-o") == "":
        raise ValueError("-o needs a file name")
    return given.get("-o"), given.get("--scheduler"), shards, progress, args


def main(argv=None):
    """Usage: python3 -m vesperlanthorn.distributed COMMAND ARGS [-o REPORT.csv]
    [--scheduler tcp://HOST:PORT] [--shards N] [--no-progress | --quiet]

    Runs the study `vesperlanthorn COMMAND ARGS` (COMMAND: campaign, sweep
    or upset; ARGS exactly as the command takes them, see `vesperlanthorn
    COMMAND --help`) on a Dask cluster, one shard per task, and merges the
    parts into the command's own report, byte for byte, and its summary.

      -o REPORT.csv        write the report ("-" or /dev/stdout: standard
                           output, the summary then goes to standard error);
                           the command's output rules (links and modes kept,
                           the file complete or absent), checked before the
                           study starts. Without -o no report is written.
      --scheduler ADDRESS  the cluster's scheduler (tcp://HOST:PORT); without
                           it a LocalCluster of one single-threaded worker
                           process per core starts on this machine.
      --shards N           the number of shards (default: 4 per worker).
      --no-progress, --quiet
                           no progress bar (by default a tqdm bar counts the
                           finished shards on standard error).
      -h, --help           this text.

    Exit status: 0 on success, 2 for bad arguments (nothing runs), 1 when the
    report cannot be written."""
    argv = list(sys.argv[1:] if argv is None else argv)
    if not argv or argv[0] in ("-h", "--help") or argv[0] not in ("campaign", "sweep", "upset"):
        # Help asked for goes to standard output; a wrong call gets it on
        # standard error with status 2.
        asked = argv[:1] in (["-h"], ["--help"])
        print(main.__doc__.replace("\n    ", "\n"), file=sys.stdout if asked else sys.stderr)
        return 0 if asked else 2
    command = argv[0]
    client = report_file = None
    try:
        try:
            output, scheduler, shards, progress, args = _main_options(argv[1:])
            _block._check(command, [_text(a) for a in args])
            # The report's target is checked before the study runs: a study
            # is not lost for want of a folder.
            if output is not None:
                report_file = _block._OutputFile(output)
        except (ValueError, OSError) as e:
            print("vesperlanthorn: %s" % e, file=sys.stderr)
            return 2
        try:
            if scheduler is not None:
                from dask.distributed import Client
                client = Client(scheduler)
            report, summary = run_study(command, args, client=client, shards=shards,
                                        progress=progress, as_frame=False)
        except ValueError as e:
            print("vesperlanthorn: %s" % e, file=sys.stderr)
            return 2
        finally:
            if client is not None:
                client.close()
        if report_file is not None:
            report_file.write(report)
            try:
                report_file.commit()
            except OSError as e:
                print("vesperlanthorn: %s" % e, file=sys.stderr)
                return 1
    finally:
        if report_file is not None:
            report_file.close()
    # Not into the report when the report takes standard output.
    to_stdout = output is not None and _block._output_descriptor(output) == 1
    (sys.stderr if to_stdout else sys.stdout).write(summary)
    return 0


if __name__ == "__main__":
    # The package's module, not this __main__ copy, so that the tasks name
    # functions the workers can import.
    from vesperlanthorn.distributed import main as _main

    sys.exit(_main())
