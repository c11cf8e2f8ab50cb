"""The page of one run: `run -o`, with its scenario, its twin's outputs, its
differences and its fault script when given."""

import itertools
import os

import numpy as np

from .. import _block
from . import figures
from .inputs import KIND_NAMES, OUTPUT_COLUMNS, ReportError
from .page import Cell, code, facts, figure, h, num, table
from .text import counted, exact, kinds_text, mode_name, spans

PORTS = (("out0", "command (out0)"), ("out1", "field of the last mode-0 step (out1)"),
         ("out2", "Euler angles, rad (out2)"))
DIFF_ROWS_SHOWN = 500


BUCKETS = 1500  # a long run is drawn from each stretch's lowest and highest point
_KIND_CODES = {k: i for i, k in enumerate(KIND_NAMES)}


def _matrix(c, columns):
    return np.column_stack([c[name] for name in columns])


def _check_rows(main, other, what):
    rows, expected = other.count_rows(), main.count_rows()
    if rows != expected:
        raise ReportError(f"{other.path}: {rows} rows, but {main.path} has {expected} steps: "
                          f"not {what} of the same run")


class _Differences:
    """The differing values, gathered a chunk of steps at a time: from the
    twin when given, else as --diff lists them; a --diff file given with the
    twin must list exactly the twin's."""

    def __init__(self, n, diff, outputs_path):
        self.n, self.diff, self.outputs_path = n, diff, outputs_path
        self.count, self.steps, self.first_step = 0, 0, None
        self.by_kind = dict.fromkeys(KIND_NAMES, 0)
        self.shown = []  # (step, output, kind, faulty, twin): the first DIFF_ROWS_SHOWN
        self.marks = {}  # (bucket or step, output) -> (step, value): what the figure marks
        self.width = 1 if n <= 2 * BUCKETS else -(-n // BUCKETS)
        self.listed = self.found = 0
        self._listed = _Listed(diff) if diff is not None else None
        self._mismatch = False

    def add(self, start, outputs, twin):
        stop = start + len(outputs)
        found = None
        if twin is not None:
            steps, columns, kinds = _block._differences(outputs, twin)
            found = (steps + start, columns, np.array([_KIND_CODES[k] for k in kinds], dtype=np.int8))
            self.found += len(steps)
        if self._listed is not None:
            listed = self._listed.take(start, stop)
            self._check(start, outputs, listed)
            self.listed += len(listed[0])
            if found is not None:
                same = all(len(a) == len(b) and np.array_equal(a, b) for a, b in zip(listed[:3], found))
                self._mismatch = self._mismatch or not same
        if found is None:
            steps, columns, kinds, _, twin_values, _ = listed
            self._gather(start, outputs, steps, columns, kinds, lambda i: twin_values[i])
        else:
            steps, columns, kinds = found
            self._gather(start, outputs, steps, columns, kinds, lambda i: twin[steps[i] - start, columns[i]])

    def _check(self, start, outputs, listed):
        steps, columns, _, faulty, _, lines = listed
        if not len(steps):
            return
        early = np.flatnonzero(steps < start)
        if early.size:
            raise ReportError(f"{self.diff.path}:{lines[early[0]]}: step {steps[early[0]]} after a later "
                              "step: rows out of order")
        values = outputs[steps - start, columns]
        bad = np.flatnonzero(_block._differs(faulty, values))
        if bad.size:
            i = int(bad[0])
            raise ReportError(f"{self.diff.path}:{lines[i]}: the faulty value of step {steps[i]} "
                              f"{OUTPUT_COLUMNS[columns[i]]} is not the one in {self.outputs_path}: the "
                              "differences of another run")

    def _gather(self, start, outputs, steps, columns, kinds, twin_value):
        if not len(steps):
            return
        self.count += len(steps)
        self.steps += len(np.unique(steps))
        if self.first_step is None:
            self.first_step = int(steps[0])
        for kind, count in zip(*np.unique(kinds, return_counts=True)):
            self.by_kind[KIND_NAMES[kind]] += int(count)
        for i in range(min(len(steps), DIFF_ROWS_SHOWN - len(self.shown))):
            self.shown.append((int(steps[i]), int(columns[i]), KIND_NAMES[kinds[i]],
                               outputs[steps[i] - start, columns[i]], twin_value(i)))
        for s, k in zip(steps.tolist(), columns.tolist()):
            self.marks.setdefault((s // self.width, k), (s, outputs[s - start, k]))

    def finish(self):
        if self._listed is not None:
            steps, columns, _, _, _, lines = self._listed.take(self.n, None)
            if len(steps):
                raise ReportError(f"{self.diff.path}:{lines[0]}: the faulty value of step {steps[0]} "
                                  f"{OUTPUT_COLUMNS[columns[0]]} is not the one in {self.outputs_path}: "
                                  "the differences of another run")
        if self._mismatch:
            raise ReportError(f"{self.diff.path}: lists {self.listed} differing values, but the outputs "
                              f"against the twin's show {self.found}: the files are not of one run")


class _Listed:
    """A --diff file's rows, handed out by the steps they are of."""

    def __init__(self, diff):
        self._chunks = diff.chunks()
        self._pending = None

    def _next(self):
        c = next(self._chunks, None)
        if c is None:
            return None
        return [c["step"], c.values("output").astype(np.int64), c.values("kind"), c["faulty"],
                c["twin"], c.lines]

    def take(self, start, stop):
        """(steps, outputs, kinds, faulty, twin, lines) of the rows from here
        on whose step is below stop (None: all)."""
        taken = []
        while True:
            if self._pending is None:
                self._pending = self._next()
                if self._pending is None:
                    break
            steps = self._pending[0]
            cut = len(steps) if stop is None else int(np.argmax(steps >= stop)) if np.any(steps >= stop) else len(steps)
            taken.append([column[:cut] for column in self._pending])
            if cut < len(steps):
                self._pending = [column[cut:] for column in self._pending]
                break
            self._pending = None
        if not taken:
            return (np.zeros(0, np.int64), np.zeros(0, np.int64), np.zeros(0, np.int8),
                    np.zeros(0), np.zeros(0), np.zeros(0, np.int64))
        return tuple(np.concatenate(parts) for parts in zip(*taken))


def _figure(n, lines, twin_lines, modes, faults, script_steps, marks, compared):
    from matplotlib.lines import Line2D

    fig, axes = figures.new_figure(10, 8.4, rows=5, ratios=[0.2, 0.16, 1, 1, 1])
    has_faults = any(on for _, _, on in faults.closed())
    handles = figures.handles([f"component {j}" for j in range(3)],
                              twin="fault-free twin" if twin_lines is not None else None,
                              faults="injector's fault steps" if has_faults else None)
    if script_steps:
        handles.append(Line2D([], [], color=figures.SCRIPT_COLOUR, lw=1, label="fault-script write"))
    if marks:
        handles.append(Line2D([], [], color=figures.DIFF_COLOUR, marker="x", ls="none",
                              label="differs from the twin"))
    figures.legend_row(axes[0], handles, ncols=4)
    if modes is not None:
        figures.band_stretches(axes[1], modes, _mode_colour, "mode")
    else:
        axes[1].set_axis_off()
        axes[1].text(0.5, 0.5, "modes: no scenario given", ha="center", va="center",
                     transform=axes[1].transAxes, fontsize=8, color="grey")
    for port, ax in enumerate(axes[2:]):
        name, title = PORTS[port]
        if has_faults:
            figures.shade_stretches(ax, faults, figures.FAULT_COLOUR)
        for s in script_steps:
            ax.axvline(s + 0.5, color=figures.SCRIPT_COLOUR, lw=0.9, alpha=0.8)
        drawn = [lines[3 * port + j].points() for j in range(3)]
        twins = [twin_lines[3 * port + j].points() for j in range(3)] if twin_lines is not None else []
        # A value like 1.2e300 would flatten the rest: such values go on a clipped axis's edge.
        axis = figures.ClippedAxis([y for _, y in drawn + twins])
        for j in range(3):
            axis.draw(ax, *drawn[j], color=figures.COMPONENTS[j], lw=1.1)
            if twins:
                axis.draw(ax, *twins[j], color="black", lw=0.8, ls=(0, (3, 3)), alpha=0.55)
        mine = [(s, v) for (_, k), (s, v) in marks.items() if 3 * port <= k < 3 * port + 3]
        if mine:
            shown = figures.finite([v for _, v in mine])
            if axis.limits is not None:
                shown = np.clip(shown, *axis.limits)
            ax.scatter([s for s, _ in mine], shown,
                       marker="x", s=28, color=figures.DIFF_COLOUR, zorder=5, lw=1.2)
        axis.finish(ax, name)
        ax.set_title(title, loc="left")
    axes[-1].set_xlabel("step")
    axes[-1].set_xlim(0, n)
    return figures.to_svg(fig, "outputs", "The three outputs against step")


def _mode_colour(name):
    return figures.MODE_COLOURS.get(int(name[-1]) if name[-1].isdigit() else 3)


def _one(tables, kind):
    found = tables.get(kind, [])
    if len(found) > 1:
        raise ReportError(f"{found[1].path}: a second {kind} file; a run page takes one")
    return found[0] if found else None


def tables_any(tables):
    return next(t for ts in tables.values() for t in ts)


def build(page, tables, seed=None):
    outputs_tables = tables.get("outputs", [])
    if not outputs_tables:
        raise ReportError(f"{tables_any(tables).path}: a run page needs the run's output file (run -o)")
    if len(outputs_tables) > 2:
        raise ReportError(f"{outputs_tables[2].path}: a run page takes two output files at most: "
                          "the run's, then its twin's")
    main = outputs_tables[0]
    twin_table = outputs_tables[1] if len(outputs_tables) > 1 else None
    scenario = _one(tables, "scenario")
    diff = _one(tables, "diff")
    script = _one(tables, "fault-script")
    n = main.count_rows()
    if twin_table is not None:
        _check_rows(main, twin_table, "the twin")
    if scenario is not None:
        _check_rows(main, scenario, "the scenario")
    script_steps = []
    script_rows = 0
    if script is not None:
        steps = set()
        for c in script.chunks(("step",)):
            bad = np.flatnonzero(c["step"] >= n)
            if bad.size:
                raise ReportError(f"{c.where(int(bad[0]))}: step {int(c['step'][bad[0]])} is beyond "
                                  f"the {n} steps of {main.path}")
            steps.update(c["step"].tolist())
            script_rows += c.rows
        script_steps = sorted(steps)

    width = max(1, n // BUCKETS)
    lines = [figures.Envelope(n, BUCKETS) for _ in OUTPUT_COLUMNS]
    twin_lines = [figures.Envelope(n, BUCKETS) for _ in OUTPUT_COLUMNS] if twin_table is not None else None
    modes = figures.Stretches(4 * BUCKETS, width) if scenario is not None else None
    faults = figures.Stretches(4 * BUCKETS, width, join=True)
    mode_counts = dict.fromkeys(("mode 0", "mode 1", "mode 2", "no law"), 0)
    requested = fault_steps = nan_outputs = 0
    differences = _Differences(n, diff, main.path)
    scenario_chunks = scenario.chunks(("in6", "in7", "in8")) if scenario is not None else itertools.repeat(None)
    twin_chunks = twin_table.chunks(OUTPUT_COLUMNS) if twin_table is not None else itertools.repeat(None)
    for c, t, sc in zip(main.chunks(), twin_chunks, scenario_chunks):
        outputs = _matrix(c, OUTPUT_COLUMNS)
        steps = np.arange(c.start, c.start + c.rows, dtype=float)
        twin = _matrix(t, OUTPUT_COLUMNS) if t is not None else None
        for k in range(len(OUTPUT_COLUMNS)):
            lines[k].add(c.start, steps, figures.finite(outputs[:, k]))
            if twin is not None:
                twin_lines[k].add(c.start, steps, figures.finite(twin[:, k]))
        nan_outputs += int(np.sum(np.isnan(outputs)))
        mask = np.zeros(c.rows, dtype=bool)
        if sc is not None:
            numbers = _block._mode_numbers(sc["in6"])
            modes.add(c.start, [mode_name(int(m)) for m in numbers], steps)
            for m in (0, 1, 2):
                mode_counts[f"mode {m}"] += int(np.sum(numbers == m))
            mode_counts["no law"] += int(np.sum(numbers > 2))
            mask = (sc["in7"] == 1) & (sc["in8"] > 0)
            requested += int(np.sum(np.where(sc["in7"] == 1, sc["in8"], 0)))
            fault_steps += int(np.sum(mask))
        faults.add(c.start, mask, steps)
        if twin is not None or diff is not None:
            differences.add(c.start, outputs, twin)
    differences.finish()
    faults.x_end = float(n)
    if modes is not None:
        modes.x_end = float(n)

    name = os.path.basename(main.path)
    page.title = f"Run: {name}"
    compared = twin_table is not None or diff is not None
    found = differences
    if compared:
        page.lead = (f"{counted(n, 'step')}; {counted(found.count, 'output value')} of "
                     f"{9 * n} differ from the fault-free twin, in "
                     f"{counted(found.steps, 'step')}.")
    else:
        page.lead = f"{counted(n, 'step')}; no twin given, so no differences are marked."
    items = [("steps", h(n))]
    if modes is not None:
        items.append(("steps by mode", h(kinds_text(mode_counts.items()))))
        items.append(("faults asked for", h(f"{requested} in {fault_steps} steps "
                                              "(in7 = 1, in8 faults)")))
    if script is not None:
        items.append(("fault-script writes", h(f"{script_rows} in steps {spans(script_steps)}")))
    if compared:
        items.append(("differing values", h(f"{found.count} ({kinds_text(found.by_kind.items())})") +
                      (f"; first in step {found.first_step}" if found.count else "")))
    items.append(("NaN outputs", h(nan_outputs)))
    page.section("Summary", facts(items))

    has_faults = fault_steps > 0
    caption = ("The nine outputs against step. " +
               ("The strip on top gives the mode each step's in6 selects. " if modes is not None else "") +
               ("Shaded: the steps in which the injector runs (in7 = 1 and in8 > 0). " if has_faults else "") +
               ("Vertical lines: the steps of fault-script writes. " if script_steps else "") +
               ("" if has_faults or script_steps else
                "No fault steps are known: give the scenario or the fault script. ") +
               ("Dashed: the fault-free twin; ✕: a value that differs from it (same bits, or both NaN, "
                "count as the same; +0 against −0 differs)." if compared else "") +
               (f" A run of more than {2 * BUCKETS} steps is drawn from each of {BUCKETS} stretches' "
                "lowest and highest value, and marks one differing value per stretch and output."
                if n > 2 * BUCKETS else ""))
    page.section("Outputs", figure(_figure(n, lines, twin_lines, modes, faults, script_steps,
                                           found.marks, compared), caption, "outputs"))

    if compared:
        shown = found.shown
        faulty = exact([f for *_, f, _ in shown])
        twins = exact([t for *_, t in shown])
        rows = [[num(s), Cell(code(OUTPUT_COLUMNS[k])), Cell(code(f)), Cell(code(t)), kind]
                for (s, k, kind, _, _), f, t in zip(shown, faulty, twins)]
        note = (f"<p class=note>The first {DIFF_ROWS_SHOWN} of {found.count}.</p>"
                if found.count > len(shown) else "")
        body = (table(["step", "output", "faulty", "twin", "kind"], rows, numeric=(0,),
                      table_id="differences") + note
                if found.count else "<p>None: every output value has the twin's bits.</p>")
        page.section("Differing values", body)
