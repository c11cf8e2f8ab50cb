"""The page of a flight (`fly -o`): body rate, pointing error and actuator
commands against time, with the mission's phases and its fault spells, and
a second flight (its twin) beside it when given."""

import math
import os

import numpy as np

from .. import _block
from . import figures
from .inputs import ReportError
from .page import code, facts, figure, h, num, table
from .text import counted, exact1, general, spans

DEG = 180.0 / math.pi
LEFT_COLOUR = "#6a1b9a"  # the step the flight leaves its twin: apart from the axes' colours
# The columns that are the flight itself (not its inputs or its fault count):
# where a flight leaves its twin.
STATE = (tuple(f"rate_{i}" for i in range(3)) + tuple(f"q_{i}" for i in range(4))
         + tuple(f"out{p}_{i}" for p in range(3) for i in range(3))
         + tuple(f"{n}_{i}" for n in ("dipole", "wheel_torque", "wheel_momentum") for i in range(3)))


def _period(t):
    return float(t["time"][1] - t["time"][0]) if t.rows > 1 else float("nan")


def _check_twin(main, twin):
    start = ("rate_0", "rate_1", "rate_2", "q_0", "q_1", "q_2", "q_3")
    same_start = all(not _block._differs(main[c][:1], twin[c][:1])[0] for c in start)
    if not same_start or (main.rows > 1 and twin.rows > 1 and _period(main) != _period(twin)):
        raise ReportError(f"{twin.path}: starts from another state or steps at another period "
                          f"than {main.path}: not a flight of the same mission to compare with")


def _left_at(main, twin):
    """The first step at which the flight differs from the twin, or None."""
    n = min(main.rows, twin.rows)
    first = None
    for c in STATE:
        where = np.flatnonzero(_block._differs(main[c][:n], twin[c][:n]))
        if where.size and (first is None or where[0] < first):
            first = int(where[0])
    if first is None and main.rows != twin.rows:
        first = n
    return first


def _spells(steps, shown=8):
    """"steps 40–239, 392–591, 900": the fault spells, the first few of many."""
    parts = spans(steps).split(", ")
    more = f" and {len(parts) - shown} more spells" if len(parts) > shown else ""
    return "steps " + ", ".join(parts[:shown]) + more


def _phase_label(phase, mode):
    return f"phase {phase} · mode {mode}"


def _figure(t, twin, left_at):
    from matplotlib.lines import Line2D

    time = np.asarray(t["time"], dtype=float)
    fault_mask = np.asarray(t["faults"]) > 0
    fig, axes = figures.new_figure(10, 9.6, rows=6, ratios=[0.2, 0.16, 1, 1, 0.8, 0.8])
    handles = figures.handles([f"axis {a}" for a in "xyz"], twin="twin" if twin is not None else None,
                              faults="steps with faults" if fault_mask.any() else None)
    if left_at is not None:
        handles.append(Line2D([], [], color=LEFT_COLOUR, lw=1.2, ls="-.", label="leaves the twin"))
    figures.legend_row(axes[0], handles, ncols=6)
    labels = [_phase_label(p, m) for p, m in zip(t["phase"].tolist(), t["mode"].tolist())]
    figures.band(axes[1], time, labels,
                 lambda name: figures.MODE_COLOURS.get(int(name[-1]), figures.MODE_COLOURS[3]), "phase")

    def lines(ax, other, names, scale=1.0, log=False):
        figures.shade(ax, time, fault_mask, figures.FAULT_COLOUR)
        if left_at is not None:
            ax.axvline(time[left_at] if left_at < t.rows else time[-1], color=LEFT_COLOUR, lw=1.2, ls="-.")
        for j, name in enumerate(names):
            y = figures.finite(np.abs(t[name]) if log else t[name]) * scale
            colour = figures.COMPONENTS[j] if len(names) > 1 else "#333333"
            ax.plot(*figures.envelope(time, y), color=colour, lw=1.0)
            if other is not None:
                y = figures.finite(np.abs(other[name]) if log else other[name]) * scale
                ax.plot(*figures.envelope(other["time"], y), color="black", lw=0.8,
                        ls=(0, (3, 3)), alpha=0.6)
        if log:
            ax.set_yscale("log")

    lines(axes[2], twin, ("rate_0", "rate_1", "rate_2"), DEG)
    axes[2].set_title("body rate, deg/s", loc="left")
    finite_error = np.asarray(t["pointing_error"])[np.isfinite(t["pointing_error"])]
    log_error = finite_error.size > 0 and bool(np.all(finite_error > 0))
    lines(axes[3], twin, ("pointing_error",), DEG, log=log_error)
    axes[3].set_title("pointing error, deg" + (" (log scale; none in mode 0)" if log_error else
                                                " (none in mode 0)"), loc="left")
    lines(axes[4], twin, ("dipole_0", "dipole_1", "dipole_2"))
    axes[4].set_title("magnetorquer dipole, A m² (mode 0)", loc="left")
    lines(axes[5], twin, ("wheel_torque_0", "wheel_torque_1", "wheel_torque_2"))
    axes[5].set_title("wheel torque, N m (modes 1 and 2)", loc="left")
    axes[-1].set_xlabel("time, s")
    end = max(time[-1], float(twin["time"][-1]) if twin is not None else time[-1])
    axes[-1].set_xlim(time[0], end + (_period(t) if t.rows > 1 else 1.0))
    return figures.to_svg(fig, "flight", "Body rate, pointing error and actuator commands against time")


def _phases(t):
    """One row per phase: its mode, span, faults and how it ended."""
    rows = []
    time, error = np.asarray(t["time"], dtype=float), np.asarray(t["pointing_error"], dtype=float)
    rate = np.sqrt(sum(np.asarray(t[f"rate_{i}"], dtype=float) ** 2 for i in range(3))) * DEG
    for start, stop, phase in figures.runs_of(t["phase"]):
        mode = int(t["mode"][start])
        span = f"{general(time[start], 6)} – {general(time[stop - 1] + _period(t), 6)}"
        faults = int(np.sum(t["faults"][start:stop]))
        pointing = error[start:stop][np.isfinite(error[start:stop])] * DEG
        rows.append([num(phase), num(mode), num(float(time[start]), span), num(stop - start),
                     num(faults), num(float(rate[stop - 1]), general(float(rate[stop - 1]), 3)),
                     num(float(pointing[-1]) if pointing.size else None,
                         general(float(pointing[-1]), 3) if pointing.size else "–"),
                     num(float(pointing.max()) if pointing.size else None,
                         general(float(pointing.max()), 3) if pointing.size else "–")])
    return table(["phase", "mode", "time, s", "steps", "faults", "final rate, deg/s",
                  "final pointing error, deg", "largest pointing error, deg"], rows,
                 numeric=tuple(range(8)), table_id="phases")


def build(page, tables, seed=None):
    tables = {kind: [t.read_all() for t in found] for kind, found in tables.items()}
    found = tables["trajectory"]
    if len(found) > 2:
        raise ReportError(f"{found[2].path}: a flight page takes two trajectories at most: "
                          "the flight's, then its twin's")
    t, twin = found[0], (found[1] if len(found) > 1 else None)
    if t.rows < 2:
        raise ReportError(f"{t.path}: one control step: too short a flight to draw")
    left_at = None
    if twin is not None:
        _check_twin(t, twin)
        left_at = _left_at(t, twin)
    period = _period(t)
    fault_steps = np.flatnonzero(np.asarray(t["faults"]) > 0).tolist()
    page.title = f"Flight: {os.path.basename(t.path)}"
    lead = (f"{counted(t.rows, 'control step')} of {general(period)} s "
            f"({general(float(t['time'][-1]) + period, 6)} s), "
            f"{counted(len(set(t['phase'].tolist())), 'phase')}, "
            f"{counted(int(np.sum(t['faults'])), 'fault')}")
    if twin is not None:
        lead += ("; it never leaves its twin, bit for bit." if left_at is None else
                 f"; it leaves its twin at step {left_at}.")
    else:
        lead += "."
    page.lead = h(lead)
    items = [("control steps", h(f"{t.rows} of {exact1(period)} s")),
             ("faults", h(f"{int(np.sum(t['faults']))} in {len(fault_steps)} steps ({_spells(fault_steps)})"
                          if fault_steps else "none"))]
    if twin is not None:
        items.append(("twin", code(twin.path) + h(f", {twin.rows} control steps")))
        items.append(("leaves the twin", h(
            "never: the same bits in every step they share" if left_at is None else
            f"at step {left_at} (t = {general(float(t['time'][min(left_at, t.rows - 1)]), 6)} s): "
            "the first step whose rate, attitude, outputs or actuator commands differ")))
    page.section("Summary", facts(items))
    caption = ("Against time: the mission's phases and modes (strip on top), the body rate, the "
               "angle from the attitude the active law aims for, and the actuator commands after "
               "clipping. Shaded: the steps with faults (the injector's and fault-script writes). "
               + ("Dashed: the twin. " if twin is not None else "")
               + ("Long flights are drawn from each stretch's lowest and highest point." if t.rows > 3000 else ""))
    page.section("Flight", figure(_figure(t, twin, left_at), h(caption), "flight"))
    page.section("Phases", _phases(t))
