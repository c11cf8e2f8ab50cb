"""The census of every single bit flip and its extrapolation to real rates:
`vesperlanthorn upset --census` from Python."""

import os

from . import _block


def _args(scenario, scrub_every, k_upsets, k_runs, seed, jobs):
    from .distributed import _option, _text

    args = [] if scenario is None else [_text(scenario)]
    _option(args, "--scrub-every", scrub_every)
    _option(args, "--k-upsets", list(k_upsets) if not isinstance(k_upsets, str) else k_upsets)
    _option(args, "--k-runs", k_runs)
    _option(args, "--seed", seed)
    # One process unless asked: forked workers under an interpreter with
    # threads of its own are not worth the risk by default.
    _option(args, "--jobs", 1 if jobs is None else jobs)
    return args


def census(scenario=None, *, scrub_every=None, k_upsets=(2, 3), k_runs=1000, seed=None, jobs=None,
           mission=None, controller=None, draws=None):
    """census(scenario=None, *, scrub_every=None, k_upsets=(2, 3), k_runs=1000,
    seed=None, jobs=None, mission=None, controller=None, draws=None) -> pandas.DataFrame

    `vesperlanthorn upset --census` in this process (open loop; the built-in
    scenario without one): the report's rows, one per implementation,
    store, element, copy and bit, as the command's -o writes them (read
    exactly, as read_report does). scrub_every is steps (int; seconds as
    str need no control period here, so give steps). jobs: worker
    processes (None: one).

    attrs["coefficients"] is a DataFrame with a row per implementation:
    bits, steps, c1 (failing (bit, step) pairs), c1_zero_sign_only, latent
    (flips that leave the state wrong at the end without failing),
    scrub_every, and per sampled k the failing runs failed_k<k> of runs,
    seed. extrapolate() takes the frame.

    Closed loop (`upset --census --fly`) when mission or controller is
    given: mission as fly() takes it (a dict with the mission file's
    structure, a path, or None for the built-in mission), controller as
    fly(controller=) takes it (a dict like the [controller] table, or None
    for the mission's). The single flips are sampled by strata, draws per
    stratum of the mean population (None: 8). The rows are the command's,
    one per implementation and stratum; attrs["coefficients"] has per
    implementation bits, steps, strata, draws, c1 with c1_low and c1_high
    (its 95 % interval), scrub_every, failed_k<k>, runs and seed.
    """
    from .distributed import _option, _text, read_report

    if mission is not None or controller is not None:
        if scenario is not None:
            raise ValueError("census: a scenario is open loop, a mission closed loop; give one of them")
        args = _args(None, scrub_every, k_upsets, k_runs, seed, jobs)
        _option(args, "--draws", draws)
        if isinstance(mission, (str, os.PathLike)):
            args.insert(0, _text(mission))
        report, rows = _block._census_flight(args, mission, controller)
        return _framed(read_report(report), rows)
    if draws is not None:
        raise ValueError("census: draws are the closed-loop census's; give mission= or controller=")

    report, rows = _block._census(_args(scenario, scrub_every, k_upsets, k_runs, seed, jobs))
    return _framed(read_report(report), rows)


def _framed(frame, rows):
    import pandas

    coefficients = []
    for row in rows:
        flat = {k: v for k, v in row.items() if k not in ("ks", "failed")}
        for k, f in zip(row["ks"], row["failed"]):
            flat["failed_k%d" % k] = f
        coefficients.append(flat)
    frame.attrs["coefficients"] = pandas.DataFrame(coefficients)
    frame.attrs["ks"] = list(rows[0]["ks"]) if rows else []
    return frame


def extrapolate(census, rate, days=None, control_period=None):
    """extrapolate(census, rate, days=None, control_period=None) -> pandas.DataFrame

    Per implementation of a census() frame (or its coefficients frame): the
    failure probability per run at rate (per bit per step, a float) with its
    95 % interval, as the command prints it; with days and control_period
    (seconds) also over days of passes of the scenario taken as independent:
    1 - (1 - p)^passes, the interval end by end (the summary's "passes
    alone"; the command's mission figure adds the copies that outlive a
    pass, which need the census's latent flips). A closed-loop census()
    frame (its strata's rows with their coefficients) gives the failure
    probability per flight at rate only.
    """
    import pandas

    coefficients = census.attrs["coefficients"] if "coefficients" in census.attrs else census
    if (days is None) != (control_period is None):
        raise ValueError("extrapolate: days and control_period go together")
    ks = sorted(int(c[len("failed_k"):]) for c in coefficients.columns if c.startswith("failed_k"))
    out = []
    if "strata" in coefficients.columns:
        if "population" not in census.columns:
            raise ValueError("extrapolate: a closed-loop census's c1 comes from its strata: give the census() frame")
        if days is not None:
            raise ValueError("extrapolate: over a mission of passes only for the open-loop census")
        for _, row in coefficients.iterrows():
            mine = census[census["implementation"] == row["implementation"]]
            x = dict(_block._extrapolate_strata(float(rate), int(row["bits"]), int(row["steps"]),
                                                [int(v) for v in mine["population"]],
                                                [int(v) for v in mine["draws"]], [int(v) for v in mine["failing"]],
                                                ks, [int(row["failed_k%d" % k]) for k in ks], int(row["runs"])))
            x["implementation"] = row["implementation"]
            out.append(x)
        frame = pandas.DataFrame(out)
        return frame[["implementation"] + [c for c in frame.columns if c != "implementation"]]
    for _, row in coefficients.iterrows():
        x = _block._extrapolate(float(rate), int(row["bits"]), int(row["steps"]), int(row["c1"]), ks,
                                [int(row["failed_k%d" % k]) for k in ks], int(row["runs"]),
                                None if days is None else float(days),
                                None if control_period is None else float(control_period))
        x = dict(x)
        x["implementation"] = row["implementation"]
        out.append(x)
    frame = pandas.DataFrame(out)
    return frame[["implementation"] + [c for c in frame.columns if c != "implementation"]]
