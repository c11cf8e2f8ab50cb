"""The page of one run: `run -o`, with its scenario, its twin's outputs, its
differences and its fault script when given."""

import os

import numpy as np

from .. import _block
from . import figures
from .inputs import OUTPUT_COLUMNS, ReportError
from .page import Cell, code, facts, figure, h, num, table
from .text import counted, exact, kinds_text, mode_name, spans

PORTS = (("out0", "command (out0)"), ("out1", "field of the last mode-0 step (out1)"),
         ("out2", "Euler angles, rad (out2)"))
DIFF_ROWS_SHOWN = 500


def _matrix(t, columns):
    return np.column_stack([t[c] for c in columns])


def _check_rows(main, other, what):
    if other.rows != main.rows:
        raise ReportError(f"{other.path}: {other.rows} rows, but {main.path} has {main.rows} steps: "
                          f"not {what} of the same run")


def _differences(outputs, twin, diff, outputs_path):
    """(step, output, kind) rows: from the twin when given, else from --diff."""
    if twin is not None:
        steps, columns, kinds = _block._differences(outputs, twin)
        found = list(zip(steps.tolist(), columns.tolist(), kinds))
    else:
        found = []
    if diff is None:
        return found
    listed = [(s, OUTPUT_COLUMNS.index(o), k)
              for s, o, k in zip(diff["step"].tolist(), diff["output"], diff["kind"])]
    for row, (s, o, _) in enumerate(listed):
        if s >= len(outputs) or _block._differs(diff["faulty"][row:row + 1], outputs[s, o:o + 1])[0]:
            raise ReportError(f"{diff.where(row)}: the faulty value of step {s} {OUTPUT_COLUMNS[o]} "
                              f"is not the one in {outputs_path}: the differences of another run")
    if twin is not None and listed != found:
        raise ReportError(f"{diff.path}: lists {len(listed)} differing values, but the outputs "
                          f"against the twin's show {len(found)}: the files are not of one run")
    return listed


def _figure(steps, outputs, twin, modes, fault_mask, script_steps, found):
    from matplotlib.lines import Line2D

    fig, axes = figures.new_figure(10, 8.4, rows=5, ratios=[0.2, 0.16, 1, 1, 1])
    handles = figures.handles([f"component {j}" for j in range(3)],
                              twin="fault-free twin" if twin is not None else None,
                              faults="injector's fault steps" if fault_mask.any() else None)
    if script_steps:
        handles.append(Line2D([], [], color=figures.SCRIPT_COLOUR, lw=1, label="fault-script write"))
    if found:
        handles.append(Line2D([], [], color=figures.DIFF_COLOUR, marker="x", ls="none",
                              label="differs from the twin"))
    figures.legend_row(axes[0], handles, ncols=4)
    if modes is not None:
        figures.band(axes[1], steps, [mode_name(int(m)) for m in modes], _mode_colour, "mode")
    else:
        axes[1].set_axis_off()
        axes[1].text(0.5, 0.5, "modes: no scenario given", ha="center", va="center",
                     transform=axes[1].transAxes, fontsize=8, color="grey")
    for port, ax in enumerate(axes[2:]):
        name, title = PORTS[port]
        figures.shade(ax, steps, fault_mask, figures.FAULT_COLOUR)
        for s in script_steps:
            ax.axvline(s + 0.5, color=figures.SCRIPT_COLOUR, lw=0.9, alpha=0.8)
        for j in range(3):
            k = 3 * port + j
            ax.plot(steps, figures.finite(outputs[:, k]), color=figures.COMPONENTS[j], lw=1.1)
            if twin is not None:
                ax.plot(steps, figures.finite(twin[:, k]), color="black", lw=0.8, ls=(0, (3, 3)),
                        alpha=0.55)
        mine = [(s, k) for s, k, _ in found if 3 * port <= k < 3 * port + 3]
        if mine:
            ax.scatter([s for s, _ in mine], figures.finite([outputs[s, k] for s, k in mine]),
                       marker="x", s=28, color=figures.DIFF_COLOUR, zorder=5, lw=1.2)
        ax.set_title(title, loc="left")
    axes[-1].set_xlabel("step")
    axes[-1].set_xlim(steps[0], steps[-1] + 1)
    return figures.to_svg(fig, "outputs", "The three outputs against step")


def _mode_colour(name):
    return figures.MODE_COLOURS.get(int(name[-1]) if name[-1].isdigit() else 3)


def build(page, tables, seed=None):
    tables = {kind: [t.read_all() for t in found] for kind, found in tables.items()}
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
    outputs = _matrix(main, OUTPUT_COLUMNS)
    twin = None
    if twin_table is not None:
        _check_rows(main, twin_table, "the twin")
        twin = _matrix(twin_table, OUTPUT_COLUMNS)
    modes = None
    steps = np.arange(main.rows)
    fault_mask = np.zeros(main.rows, dtype=bool)
    script_steps = []
    if scenario is not None:
        _check_rows(main, scenario, "the scenario")
        modes = _block._mode_numbers(scenario["in6"])
        fault_mask |= (scenario["in7"] == 1) & (scenario["in8"] > 0)
    if script is not None:
        bad = np.flatnonzero(script["step"] >= main.rows)
        if bad.size:
            raise ReportError(f"{script.where(int(bad[0]))}: step {int(script['step'][bad[0]])} is beyond "
                              f"the {main.rows} steps of {main.path}")
        script_steps = sorted(set(script["step"].tolist()))
    found = _differences(outputs, twin, diff, main.path)

    name = os.path.basename(main.path)
    page.title = f"Run: {name}"
    compared = twin is not None or diff is not None
    differing_steps = sorted({s for s, _, _ in found})
    if compared:
        page.lead = (f"{counted(main.rows, 'step')}; {counted(len(found), 'output value')} of "
                     f"{9 * main.rows} differ from the fault-free twin, in "
                     f"{counted(len(differing_steps), 'step')}.")
    else:
        page.lead = f"{counted(main.rows, 'step')}; no twin given, so no differences are marked."
    items = [("steps", h(main.rows))]
    if modes is not None:
        counts = [(mode_name(m), int(np.sum(modes == m))) for m in (0, 1, 2)]
        counts.append(("no law", int(np.sum(modes > 2))))
        items.append(("steps by mode", h(kinds_text(counts))))
        requested = int(np.sum(np.where(scenario["in7"] == 1, scenario["in8"], 0)))
        items.append(("faults asked for", h(f"{requested} in {int(np.sum((scenario['in7'] == 1) & (scenario['in8'] > 0)))} steps "
                                              "(in7 = 1, in8 faults)")))
    if script is not None:
        items.append(("fault-script writes", h(f"{script.rows} in steps {spans(script_steps)}")))
    if compared:
        by_kind = [(k, sum(1 for _, _, x in found if x == k)) for k in ("zero-sign", "pi-flip", "sign-flip", "other")]
        items.append(("differing values", h(f"{len(found)} ({kinds_text(by_kind)})") +
                      (f"; first in step {differing_steps[0]}" if found else "")))
    items.append(("NaN outputs", h(int(np.sum(np.isnan(outputs))))))
    page.section("Summary", facts(items))

    caption = ("The nine outputs against step. " +
               ("The strip on top gives the mode each step's in6 selects. " if modes is not None else "") +
               ("Shaded: the steps in which the injector runs (in7 = 1 and in8 > 0). " if fault_mask.any() else "") +
               ("Vertical lines: the steps of fault-script writes. " if script_steps else "") +
               ("" if fault_mask.any() or script_steps else
                "No fault steps are known: give the scenario or the fault script. ") +
               ("Dashed: the fault-free twin; ✕: a value that differs from it (same bits, or both NaN, "
                "count as the same; +0 against −0 differs)." if compared else ""))
    page.section("Outputs", figure(_figure(steps, outputs, twin, modes, fault_mask, script_steps, found), caption, "outputs"))

    if compared:
        shown = found[:DIFF_ROWS_SHOWN]
        if twin is not None:
            twin_values = [twin[s, k] for s, k, _ in shown]
        else:  # the differences as --diff listed them, in the same order
            twin_values = diff["twin"][:len(shown)]
        faulty = exact([outputs[s, k] for s, k, _ in shown])
        rows = [[num(s), Cell(code(OUTPUT_COLUMNS[k])), Cell(code(f)), Cell(code(t)), kind]
                for (s, k, kind), f, t in zip(shown, faulty, exact(twin_values))]
        note = (f"<p class=note>The first {DIFF_ROWS_SHOWN} of {len(found)}.</p>"
                if len(found) > len(shown) else "")
        body = (table(["step", "output", "faulty", "twin", "kind"], rows, numeric=(0,),
                      table_id="differences") + note
                if found else "<p>None: every output value has the twin's bits.</p>")
        page.section("Differing values", body)


def _one(tables, kind):
    found = tables.get(kind, [])
    if len(found) > 1:
        raise ReportError(f"{found[1].path}: a second {kind} file; a run page takes one")
    return found[0] if found else None


def tables_any(tables):
    return next(t for ts in tables.values() for t in ts)
