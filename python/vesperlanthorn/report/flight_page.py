"""The page of a flight (`fly -o`): body rate, pointing error and actuator
commands against time, with the mission's phases and its fault spells, and
a second flight (its twin) beside it when given. With the mission file the
phases carry their names, the pointing bounds are drawn, and each phase
gets the verdict the command's summary gives it (met or failed), its
largest pointing error counted from its settle time. A flight in a
mission's environment also shows the steps inside the South Atlantic
Anomaly and in eclipse (bands along the time axis, shares in the summary)
and the disturbance torque."""

import itertools
import math
import os

import numpy as np

from .. import _block
from . import figures
from .inputs import ReportError
from .page import Cell, code, facts, figure, h, num, table
from .text import counted, exact1, general

DEG = 180.0 / math.pi
LEFT_COLOUR = "#6a1b9a"  # the step the flight leaves its twin: apart from the axes' colours
BOUND_COLOUR = "#c62828"
# The columns that are the flight itself (not its inputs or its fault count):
# where a flight leaves its twin.
RATE = ("rate_x_rad_s", "rate_y_rad_s", "rate_z_rad_s")
STATE = (RATE + tuple(f"q_{i}" for i in range(4))
         + tuple(f"out{p}_{i}" for p in range(3) for i in range(3))
         + tuple(f"{n}_{a}_{u}" for n, u in (("dipole", "am2"), ("wheel_torque", "nm"),
                                             ("wheel_momentum", "nms")) for a in "xyz"))


BUCKETS = 1500  # a long flight is drawn from each stretch's lowest and highest point
SPELLS_SHOWN = 8
#: What the figure draws: (columns, scale, title), a plot each.
ERROR = "pointing_error_rad"
PLOTS = ((RATE, DEG), ((ERROR,), DEG),
         (("dipole_x_am2", "dipole_y_am2", "dipole_z_am2"), 1.0),
         (("wheel_torque_x_nm", "wheel_torque_y_nm", "wheel_torque_z_nm"), 1.0))
USED = (("step", "time_s", "phase", "mode", "faults") + STATE + (ERROR,)
        + tuple(name for names, _ in PLOTS for name in names))
#: What a flight in a mission's environment adds: where it was at each
#: step's start, and the disturbance torque over the step (N m, body axes).
SAA, ECLIPSE = "in_saa", "in_eclipse"
TORQUE = ("disturbance_torque_x_nm", "disturbance_torque_y_nm", "disturbance_torque_z_nm")
ENVIRONMENT_USED = (SAA, ECLIPSE) + TORQUE
# The bands along the bottom of each plot against time: (column, colour,
# legend label, the band's span as fractions of the plot's height).
BANDS = ((ECLIPSE, "#37474f", "in eclipse", (0.0, 0.045)),
         (SAA, "#00897b", "inside the SAA", (0.045, 0.09)))


def _has_environment(t):
    return SAA in t.header


class _Lines:
    """The figure's series of one flight, thinned as they are read: the
    pointing error both as it is and as its magnitude, for the log scale
    that only the whole flight can choose."""

    def __init__(self, n, environment=False):
        self.environment = environment
        self.series = {name: figures.Envelope(n, BUCKETS) for names, _ in PLOTS for name in names}
        for name in TORQUE if environment else ():
            self.series[name] = figures.Envelope(n, BUCKETS)
        self.magnitude = figures.Envelope(n, BUCKETS)
        self.all_positive = True  # every finite pointing error above 0
        self.any_finite = False
        self.last_time = None

    def add(self, c):
        time = np.asarray(c["time_s"], dtype=float)
        for names, scale in PLOTS:
            for name in names:
                self.series[name].add(c.start, time, figures.finite(c[name]) * scale)
        for name in TORQUE if self.environment else ():
            self.series[name].add(c.start, time, figures.finite(c[name]))
        error = c[ERROR]
        self.magnitude.add(c.start, time, figures.finite(np.abs(error)) * DEG)
        finite = error[np.isfinite(error)]
        self.any_finite = self.any_finite or finite.size > 0
        self.all_positive = self.all_positive and bool(np.all(finite > 0))
        self.last_time = float(time[-1])

    def log_error(self):
        return self.any_finite and self.all_positive

    def points(self, name, log):
        if name == ERROR and log:
            return self.magnitude.points()
        return self.series[name].points()


class _Spells:
    """The fault spells (stretches of steps with faults): their number and
    the first few."""

    def __init__(self):
        self.count, self.first, self.steps, self._open = 0, [], 0, None

    def add(self, start, mask):
        self.steps += int(np.sum(mask))
        for a, b, on in figures.runs_of(mask):
            if not on:
                continue
            if self._open is not None and self._open[1] == start + a:
                self._open[1] = start + b
                continue
            self.count += 1
            self._open = [start + a, start + b]
            if len(self.first) < SPELLS_SHOWN:
                self.first.append(self._open)

    def text(self):
        """"steps 40–239, 392–591, 900": the first few of many."""
        parts = [str(a) if b - a == 1 else f"{a}–{b - 1}" for a, b in self.first]
        more = f" and {self.count - SPELLS_SHOWN} more spells" if self.count > SPELLS_SHOWN else ""
        return "steps " + ", ".join(parts) + more


class _Environment:
    """Where the flight was, gathered as the steps pass: the stretches and
    the steps inside the SAA and in eclipse."""

    def __init__(self, width):
        self.stretches = {name: figures.Stretches(4 * BUCKETS, width, join=True) for name, *_ in BANDS}
        self.steps = {name: 0 for name, *_ in BANDS}

    def add(self, c, time):
        for name, stretches in self.stretches.items():
            mask = np.asarray(c[name]) > 0
            stretches.add(c.start, mask, time)
            self.steps[name] += int(np.sum(mask))

    def end(self, x_end):
        for stretches in self.stretches.values():
            stretches.x_end = x_end

    def text(self, n):
        """As the command's summary line puts it: the share of the steps that
        began there."""
        saa, eclipse = self.steps[SAA], self.steps[ECLIPSE]
        return (f"inside the SAA {100.0 * (saa / n):.1f} % of the time ({counted(saa, 'step')}), "
                f"in eclipse {100.0 * (eclipse / n):.1f} % ({counted(eclipse, 'step')})")

    def draw(self, ax, plot):
        """The bands along the bottom of a plot against time (their ids
        "saa-<plot>-<i>", "eclipse-<plot>-<i>")."""
        for name, colour, _, (low, high) in BANDS:
            on = [(left, right) for left, right, inside in self.stretches[name].closed() if inside]
            for i, (left, right) in enumerate(on):
                ax.axvspan(left, right, ymin=low, ymax=high, color=colour, alpha=0.75, lw=0,
                           gid=f"{name.removeprefix('in_')}-{plot}-{i}")

    @staticmethod
    def handles():
        from matplotlib.patches import Patch

        return [Patch(color=colour, alpha=0.75, label=label) for _, colour, label, _ in BANDS]


class _Phases:
    """One row per phase, gathered as the steps pass: its mode, span,
    faults and how it ended."""

    def __init__(self, mission=None):
        # [phase, mode, first time, steps, faults, last time, last rate, last, largest, next step,
        #  judged: [steps after settling, largest after settling, steps below the rate threshold at the end]]
        self.rows = []
        self.mission = mission

    def _judge(self, last, since, rate, error):
        """What the summary counts for the verdict, over these rows of a
        phase: the largest error from settle_s on (a NaN wins), the steps
        below the detumble threshold at the end."""
        plan = self.mission.phases[last[0] - 1]
        judged = last[10]
        if last[1] in (1, 2):
            after = error[since >= plan["settle_s"]]
            if after.size:
                top = float(np.max(after))  # NaN when any is
                judged[1] = top if judged[0] == 0 or math.isnan(judged[1]) else (
                    top if math.isnan(top) else max(judged[1], top))
                judged[0] += after.size
        elif last[1] == 0:
            above = np.flatnonzero(~(rate < plan["rate_threshold_rad_s"]))
            judged[2] = judged[2] + rate.size if not above.size else rate.size - 1 - int(above[-1])

    def add(self, c, period):
        time = np.asarray(c["time_s"], dtype=float)
        # The norm as the summary takes it: (x² + y²) + z².
        radians = np.sqrt(sum(np.asarray(c[name], dtype=float) ** 2 for name in RATE))
        rate = radians * DEG
        error = np.asarray(c[ERROR], dtype=float)
        for start, stop, phase in figures.runs_of(c["phase"]):
            last = self.rows[-1] if self.rows else None
            if last is None or last[0] != phase or last[9] != c.start + start:
                last = [phase, int(c["mode"][start]), float(time[start]), 0, 0, None, None, None, None,
                        c.start + start, [0, math.nan, 0]]
                self.rows.append(last)
            if self.mission is not None:
                self._judge(last, time[start:stop] - last[2], radians[start:stop], error[start:stop])
            last[3] += stop - start
            last[4] += int(np.sum(c["faults"][start:stop]))
            last[5] = float(time[stop - 1])
            last[6] = float(rate[stop - 1])
            pointing = error[start:stop][np.isfinite(error[start:stop])] * DEG
            if pointing.size:
                last[7] = float(pointing[-1])
                top = float(pointing.max())
                last[8] = top if last[8] is None else max(last[8], top)
            last[9] = c.start + stop

    def verdict(self, row):
        """True (met), False (failed) or None (no bound: mode 3), as the
        summary judges the phase."""
        plan = self.mission.phases[row[0] - 1]
        steps, largest, below = row[10]
        if row[1] in (1, 2):
            return steps > 0 and largest <= plan["bound_rad"]
        if row[1] == 0:
            return below >= plan["hold_steps"]
        return None

    def verdicts(self):
        return [self.verdict(r) for r in self.rows]

    def table(self, period):
        if self.mission is not None:
            return self._judged_table(period)
        rows = []
        for phase, mode, first, steps, faults, end, rate, final, largest, _, _ in self.rows:
            span = f"{general(first, 6)} – {general(end + period, 6)}"
            rows.append([num(phase), num(mode), num(first, span), num(steps), num(faults),
                         num(rate, general(rate, 3)),
                         num(final, general(final, 3) if final is not None else "–"),
                         num(largest, general(largest, 3) if largest is not None else "–")])
        return table(["phase", "mode", "time, s", "steps", "faults", "final rate, deg/s",
                      "final pointing error, deg", "largest pointing error, deg"], rows,
                     numeric=tuple(range(8)), table_id="phases")

    def _judged_table(self, period):
        rows = []
        for row in self.rows:
            phase, mode, first, steps, faults, end, rate, final, _, _, judged = row
            plan = self.mission.phases[phase - 1]
            span = f"{general(first, 6)} – {general(end + period, 6)}"
            verdict = self.verdict(row)
            if mode in (1, 2):
                need = f"within {general(plan['bound_rad'] * DEG, 3)}° from {general(plan['settle_s'], 6)} s"
                largest = judged[1] * DEG if judged[0] else None
                shown = (general(largest, 3) if largest is not None else "not reached")
            elif mode == 0:
                need = (f"below {general(plan['rate_threshold_rad_s'] * DEG, 3)} deg/s for "
                        f"{counted(plan['hold_steps'], 'step')}")
                largest, shown = None, "–"
            else:
                need, largest, shown = "no bound (no law)", None, "–"
            mark = ("–" if verdict is None else '<span class="ok">met</span>' if verdict
                    else '<span class="bad">failed</span>')
            rows.append([num(phase), h(plan["name"]), num(mode), num(first, span), num(steps),
                         num(faults), h(need), num(rate, general(rate, 3)),
                         num(final, general(final, 3) if final is not None else "–"),
                         num(largest, shown), Cell(mark)])
        return table(["phase", "name", "mode", "time, s", "steps", "faults", "to meet",
                      "final rate, deg/s", "final pointing error, deg",
                      "largest pointing error from settling, deg", "verdict"], rows,
                     numeric=(0, 2, 3, 4, 5, 7, 8, 9), table_id="phases")


def _start(t):
    """The first rows of a flight: (its first chunk's columns, its period)."""
    c = next(t.chunks(("time_s",) + STATE))
    period = float(c["time_s"][1] - c["time_s"][0]) if c.rows > 1 else float("nan")
    return c, period


def _check_twin(main, twin):
    start = RATE + ("q_0", "q_1", "q_2", "q_3")
    (first, period), (other, other_period) = _start(main), _start(twin)
    same_start = all(not _block._differs(first[c][:1], other[c][:1])[0] for c in start)
    if not same_start or (first.rows > 1 and other.rows > 1 and period != other_period):
        raise ReportError(f"{twin.path}: starts from another state or steps at another period "
                          f"than {main.path}: not a flight of the same mission to compare with")


def _left(c, other, found):
    """The first step of these rows at which the flight differs from the twin."""
    n = min(c.rows, other.rows)
    first = None
    for name in STATE:
        where = np.flatnonzero(_block._differs(c[name][:n], other[name][:n]))
        if where.size and (first is None or where[0] < first):
            first = int(where[0])
    return found if first is None else c.start + first


def _phase_label(phase, mode, mission=None):
    if mission is not None:
        return f"{mission.phases[phase - 1]['name']} · mode {mode}"
    return f"phase {phase} · mode {mode}"


def _check_mission(t, mission, period):
    """The mission must be the one flown: its control period, and each
    phase the flight entered in the mission's mode."""
    if len(mission) > 1:
        raise ReportError(f"{mission[1].path}: a flight page takes one mission file")
    m = mission[0]
    if not math.isnan(period) and period != m.control_period_s:
        raise ReportError(f"{m.path}: a control period of {exact1(m.control_period_s)} s, but "
                          f"{t.path} steps at {exact1(period)} s: not the mission of this flight")
    return m


def _check_phase(t, m, c):
    for phase, mode in zip(c["phase"].tolist(), c["mode"].tolist()):
        if phase > len(m.phases) or m.phases[phase - 1]["mode"] != mode:
            theirs = ("has " + counted(len(m.phases), "phase") if phase > len(m.phases)
                      else f"flies phase {phase} in mode {m.phases[phase - 1]['mode']}")
            raise ReportError(f"{m.path}: {theirs}, but {t.path} flies phase {phase} in mode "
                              f"{mode}: not the mission of this flight")


def _bounds(ax, table_rows, mission, period):
    """Each pointing phase's bound: solid from its settle time, where the
    verdict counts, dotted before."""
    drawn = False
    for row in table_rows.rows:
        if row[1] not in (1, 2):
            continue
        plan = mission.phases[row[0] - 1]
        bound, start, end = plan["bound_rad"] * DEG, row[2], row[5] + period
        settle = min(end, start + plan["settle_s"])
        if settle > start:
            ax.hlines(bound, start, settle, color=BOUND_COLOUR, lw=1.0, ls=":")
        if end > settle:
            ax.hlines(bound, settle, end, color=BOUND_COLOUR, lw=1.2, gid=f"bound-{row[0]}")
        drawn = True
    return drawn


def _figure(n, lines, twin_lines, phases, faults, left_at, first_time, end, period,
            table_rows=None, mission=None, environment=None):
    from matplotlib.lines import Line2D

    fig, axes = figures.new_figure(10, 9.6, rows=6, ratios=[0.2, 0.16, 1, 1, 0.8, 0.8])
    has_faults = any(on for _, _, on in faults.closed())
    handles = figures.handles([f"axis {a}" for a in "xyz"], twin="twin" if twin_lines is not None else None,
                              faults="steps with faults" if has_faults else None)
    if left_at is not None:
        handles.append(Line2D([], [], color=LEFT_COLOUR, lw=1.2, ls="-.", label="leaves the twin"))
    if mission is not None and any(r[1] in (1, 2) for r in table_rows.rows):
        handles.append(Line2D([], [], color=BOUND_COLOUR, lw=1.2, label="bound from settling"))
    if environment is not None:
        handles += environment.handles()
    figures.legend_row(axes[0], handles, ncols=6 if environment is None else 7)
    figures.band_stretches(axes[1], phases,
                           lambda name: figures.MODE_COLOURS.get(int(name[-1]), figures.MODE_COLOURS[3]),
                           "phase")

    log_error = lines.log_error()  # the twin is drawn on the flight's scale

    def draw(ax, names, plot):
        if has_faults:
            figures.shade_stretches(ax, faults, figures.FAULT_COLOUR)
        if environment is not None:
            environment.draw(ax, plot)
        if left_at is not None:
            ax.axvline(left_at[1], color=LEFT_COLOUR, lw=1.2, ls="-.")
        for j, name in enumerate(names):
            colour = figures.COMPONENTS[j] if len(names) > 1 else "#333333"
            ax.plot(*lines.points(name, log_error), color=colour, lw=1.0)
            if twin_lines is not None:
                ax.plot(*twin_lines.points(name, log_error), color="black", lw=0.8, ls=(0, (3, 3)),
                        alpha=0.6)
        if names == (ERROR,) and log_error:
            ax.set_yscale("log")

    for plot, (ax, (names, _)) in enumerate(zip(axes[2:], PLOTS)):
        draw(ax, names, plot)
    if mission is not None:
        _bounds(axes[3], table_rows, mission, period)
    axes[2].set_title("body rate, deg/s", loc="left")
    axes[3].set_title("pointing error, deg" + (" (log scale; none in mode 0)" if log_error else
                                                " (none in mode 0)"), loc="left")
    axes[4].set_title("magnetorquer dipole, A m² (mode 0)", loc="left")
    axes[5].set_title("wheel torque, N m (modes 1 and 2)", loc="left")
    axes[-1].set_xlabel("time, s")
    axes[-1].set_xlim(first_time, end + (period if n > 1 else 1.0))
    return figures.to_svg(fig, "flight", "Body rate, pointing error and actuator commands against time")


def _symlog_threshold(series):
    """The symmetric log scale's linear stretch around zero: a power of ten
    three decades below the largest torque, so that small torques of either
    sign stay apart from zero; None when every torque is zero (or none is
    finite): the scale stays linear."""
    values = np.concatenate([np.abs(y[np.isfinite(y)]) for y in series] + [np.zeros(0)])
    top = float(values.max()) if values.size else 0.0
    if not top > 0:
        return None
    return 10.0 ** (math.floor(math.log10(top)) - 3)


def _torque_figure(n, lines, twin_lines, environment, faults, first_time, end, period):
    """The disturbance torque in body axes against time, on a symmetric log
    scale, with the same bands and fault spells as the flight's figure."""
    fig, axes = figures.new_figure(10, 3.6, rows=2, ratios=[0.16, 1])
    has_faults = any(on for _, _, on in faults.closed())
    twin = twin_lines is not None and twin_lines.environment
    handles = figures.handles([f"body {a}" for a in "xyz"], twin="twin" if twin else None,
                              faults="steps with faults" if has_faults else None)
    figures.legend_row(axes[0], handles + environment.handles(), ncols=7)
    ax = axes[1]
    if has_faults:
        figures.shade_stretches(ax, faults, figures.FAULT_COLOUR)
    environment.draw(ax, "torque")
    points = [lines.points(name, False) for name in TORQUE]
    for j, (x, y) in enumerate(points):
        ax.plot(x, y, color=figures.COMPONENTS[j], lw=1.0)
        if twin:
            ax.plot(*twin_lines.points(TORQUE[j], False), color="black", lw=0.8, ls=(0, (3, 3)),
                    alpha=0.6)
    threshold = _symlog_threshold([y for _, y in points])
    if threshold is not None:
        ax.set_yscale("symlog", linthresh=threshold)
        ax.axhspan(-threshold, threshold, color="#eeeeee", lw=0, zorder=0)
    title = "disturbance torque, N m, body axes"
    ax.set_title(title + (f" (symmetric log scale, linear within ±{general(threshold, 3)})"
                          if threshold is not None else " (none in this flight)"), loc="left")
    ax.set_xlabel("time, s")
    ax.set_xlim(first_time, end + (period if n > 1 else 1.0))
    return figures.to_svg(fig, "torque", "Disturbance torque in body axes against time")


def build(page, tables, seed=None):
    found = tables["trajectory"]
    if len(found) > 2:
        raise ReportError(f"{found[2].path}: a flight page takes two trajectories at most: "
                          "the flight's, then its twin's")
    t, twin = found[0], (found[1] if len(found) > 1 else None)
    n = t.count_rows()
    if n < 2:
        raise ReportError(f"{t.path}: one control step: too short a flight to draw")
    if twin is not None:
        _check_twin(t, twin)
    period = _start(t)[1]
    mission = _check_mission(t, tables["mission"], period) if "mission" in tables else None
    width = max(1, n // BUCKETS)
    environment = _Environment(width) if _has_environment(t) else None
    used = USED + (ENVIRONMENT_USED if environment is not None else ())
    lines = _Lines(n, environment is not None)
    phases = figures.Stretches(4 * BUCKETS, width)
    faults = figures.Stretches(4 * BUCKETS, width, join=True)
    spells, table_rows = _Spells(), _Phases(mission)
    phase_numbers, total_faults, first_time = set(), 0, None
    left_at = None  # (step, time)
    twin_lines = twin_rows = twin_end = None
    if twin is not None:
        twin_rows = twin.count_rows()
        twin_lines = _Lines(twin_rows, _has_environment(twin))
    twin_chunks = (twin.chunks(USED + (ENVIRONMENT_USED if twin_lines.environment else ()))
                   if twin is not None else itertools.repeat(None))
    main_chunks = t.chunks(used)
    while True:
        c = next(main_chunks, None)
        other = next(twin_chunks, None)
        if c is None and other is None:
            break
        if other is not None:
            twin_lines.add(other)
            twin_end = twin_lines.last_time
        if c is None:
            if left_at is None and other is not None:
                left_at = (n, None)  # the twin flies on
            continue
        time = np.asarray(c["time_s"], dtype=float)
        if first_time is None:
            first_time = float(time[0])
        if mission is not None:
            _check_phase(t, mission, c)
        lines.add(c)
        phases.add(c.start, [_phase_label(p, m, mission)
                             for p, m in zip(c["phase"].tolist(), c["mode"].tolist())], time)
        mask = np.asarray(c["faults"]) > 0
        faults.add(c.start, mask, time)
        spells.add(c.start, mask)
        if environment is not None:
            environment.add(c, time)
        table_rows.add(c, period)
        phase_numbers.update(c["phase"].tolist())
        total_faults += int(np.sum(c["faults"]))
        if twin is not None and left_at is None:
            if other is None:
                left_at = (c.start, float(time[0]))  # the twin ended before
            else:
                step = _left(c, other, None)
                if step is not None:
                    left_at = (step, float(time[step - c.start]))
                elif other.rows != c.rows:
                    step = c.start + min(c.rows, other.rows)
                    left_at = (step, float(time[step - c.start]) if step - c.start < c.rows else None)
    end = lines.last_time
    if left_at is not None and left_at[1] is None:
        left_at = (left_at[0], end)
    faults.x_end = phases.x_end = end + period
    if environment is not None:
        environment.end(end + period)
    fault_steps = spells.steps
    page.title = f"Flight: {os.path.basename(t.path)}"
    lead = (f"{counted(n, 'control step')} of {general(period)} s "
            f"({general(end + period, 6)} s), "
            f"{counted(len(phase_numbers), 'phase')}, "
            f"{counted(total_faults, 'fault')}")
    if mission is not None:
        judged = [v for v in table_rows.verdicts() if v is not None]
        failed = judged.count(False)
        lead += "; every phase met" if not failed else f"; {failed} of {len(judged)} phases failed"
    if twin is not None:
        lead += ("; it never leaves its twin, bit for bit." if left_at is None else
                 f"; it leaves its twin at step {left_at[0]}.")
    else:
        lead += "."
    page.lead = h(lead)
    items = [("control steps", h(f"{n} of {exact1(period)} s")),
             ("faults", h(f"{total_faults} in {fault_steps} steps ({spells.text()})"
                          if fault_steps else "none"))]
    if environment is not None:
        items.append(("environment", h(environment.text(n))))
    if mission is not None:
        items.append(("mission", code(mission.path) + h(f", {counted(len(mission.phases), 'phase')}")))
    if twin is not None:
        items.append(("twin", code(twin.path) + h(f", {twin_rows} control steps")))
        items.append(("leaves the twin", h(
            "never: the same bits in every step they share" if left_at is None else
            f"at step {left_at[0]} (t = {general(left_at[1], 6)} s): "
            "the first step whose rate, attitude, outputs or actuator commands differ")))
    page.section("Summary", facts(items))
    caption = ("Against time: the mission's phases and modes (strip on top), the body rate, the "
               "angle from the attitude the active law aims for, and the actuator commands after "
               "clipping. Shaded: the steps with faults (the injector's and fault-script writes). "
               + ("Dashed: the twin. " if twin is not None else "")
               + ("Long flights are drawn from each stretch's lowest and highest point." if n > 3000 else ""))
    figure_end = max(end, twin_end if twin_end is not None else end)
    if mission is not None:
        caption += (" The pointing bounds of the mission: dotted until the phase's settle time, solid "
                    "from it, where the verdict counts.")
    if environment is not None:
        caption += (" Along the bottom of each plot: the steps that began in eclipse (penumbra "
                    "and umbra) and inside the South Atlantic Anomaly.")
    parts = [figure(_figure(n, lines, twin_lines, phases, faults, left_at, first_time, figure_end,
                            period, table_rows, mission, environment), h(caption), "flight")]
    if environment is not None:
        parts.append(figure(
            _torque_figure(n, lines, twin_lines, environment, faults, first_time, figure_end, period),
            h("The sum of the disturbance torques (gravity gradient, residual dipole, drag, solar "
              "pressure: those the mission switches on) held over each step, in body axes"
              + (", the twin's dashed" if twin_lines is not None and twin_lines.environment else "")
              + ". Bands and shading as above."), "torque"))
    page.section("Flight", *parts)
    page.section("Phases", table_rows.table(period))
