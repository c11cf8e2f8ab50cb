"""The page of an upset study (`upset -o`): failure share against rate on
log-log axes for the TMR block, the single copy and the scrubbed what-if,
with their Wilson intervals, and the TMR : single-copy ratio."""

import os

from matplotlib.lines import Line2D

from . import figures
from .inputs import IMPLEMENTATIONS, ReportError
from .page import Cell, facts, figure, h, num, table
from .text import exact, exact1, general, interval, kinds_text, percent

STYLE = {
    "single-copy": ("single copy (no redundancy)", "#d62728", "o", 0.93),
    "tmr": ("TMR block", "#1f77b4", "s", 1.0),
    "tmr-scrubbed": ("TMR block, scrubbed every {k} steps (what-if)", "#2ca02c", "^", 1.07),
}
KINDS = (("zero-sign", "zero_sign"), ("pi-flip", "pi_flip"), ("sign-flip", "sign_flip"),
         ("other", "other"))


RATIO_LABELS = {"tmr": "TMR block : single copy",
                "tmr-scrubbed": "TMR block scrubbed (what-if) : single copy"}


def _rate_limits(order):
    positive = [r for r in order if r > 0] or [1.0]
    return min(positive) / 1.6, max(positive) * 1.6


def _groups(t):
    """{rate: {implementation: row}}, checking the command's order of rows."""
    order, groups = [], {}
    scrubbed = "tmr-scrubbed" in t["implementation"]
    expected = [i for i in IMPLEMENTATIONS if scrubbed or i != "tmr-scrubbed"]
    for row in range(t.rows):
        rate, implementation = float(t["rate"][row]), t["implementation"][row]
        if row % len(expected) == 0:
            if rate in groups:
                raise ReportError(f"{t.where(row)}: rate {t['rate'][row]} again: rows out of order")
            order.append(rate)
            groups[rate] = {}
        want = expected[row % len(expected)]
        if implementation != want or rate != order[-1]:
            raise ReportError(f"{t.where(row)}: expected the {want} row of rate {order[-1]} here: "
                              "rows missing or out of order")
        groups[rate][implementation] = row
    if len(groups[order[-1]]) != len(expected):
        raise ReportError(f"{t.path}: the rows of rate {order[-1]} end early: the file is truncated")
    for name in ("runs", "steps"):
        if len(set(t[name].tolist())) != 1:
            raise ReportError(f"{t.path}: the rows differ in {name}: not one study")
    return order, groups, expected


def _share_figure(t, order, groups, implementations, scrub):
    fig, (ax,) = figures.new_figure(8.5, 6.0)
    for implementation in implementations:
        label, colour, marker, shift = STYLE[implementation]
        rows = [groups[r][implementation] for r in order]
        xs = [order[i] * shift for i in range(len(order))]
        seen = [i for i, row in enumerate(rows) if t["failed_share"][row] > 0 and order[i] > 0]
        if seen:
            share = [t["failed_share"][rows[i]] for i in seen]
            low = [t["failed_low"][rows[i]] for i in seen]
            high = [t["failed_high"][rows[i]] for i in seen]
            ax.errorbar([xs[i] for i in seen], share,
                        yerr=[[s - lo for s, lo in zip(share, low)], [hi - s for s, hi in zip(share, high)]],
                        color=colour, marker=marker, ms=5, lw=1.4, capsize=3, label=label.format(k=scrub))
        none = [i for i, row in enumerate(rows) if t["failed_share"][row] == 0 and order[i] > 0]
        if none:
            ax.plot([xs[i] for i in none], [t["failed_high"][rows[i]] for i in none], ls="none",
                    marker="v", mfc="none", color=colour, ms=7,
                    label=None if seen else label.format(k=scrub))
    handles, labels = ax.get_legend_handles_labels()
    handles.append(Line2D([], [], ls="none", marker="v", mfc="none", color="black"))
    labels.append("no failing run: upper end of the 95 % interval")
    ax.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, -0.14), ncols=2)
    ax.set_xscale("log")
    ax.set_xlim(*_rate_limits(order))
    ax.set_yscale("log")
    ax.set_xlabel("upset rate λ per bit per control step")
    ax.set_ylabel("share of runs with a wrong output")
    ax.set_title("Failure share against upset rate (error bars: 95 % Wilson intervals)", loc="left")
    return figures.to_svg(fig, "shares", "Failure share against upset rate, log-log")


def _ratio_figure(t, order, groups, implementations):
    fig, (ax,) = figures.new_figure(8.5, 3.6)
    drawn = False
    for implementation in implementations:
        if implementation == "single-copy":
            continue
        label, colour, marker, _ = STYLE[implementation]
        points = [(r, t["failure_ratio_to_single_copy"][groups[r][implementation]]) for r in order]
        positive = [(r, v) for r, v in points if v is not None and v > 0 and r > 0]
        if positive:
            ax.plot(*zip(*positive), color=colour, marker=marker, lw=1.4, ms=5,
                    label=RATIO_LABELS[implementation])
            drawn = True
    ax.axhline(1.0, color="grey", lw=0.8, ls=":")
    ax.set_xscale("log")
    ax.set_xlim(*_rate_limits(order))
    if drawn:
        ax.set_yscale("log")
        ax.legend(loc="lower right")
    else:
        ax.text(0.5, 0.5, "the TMR block failed at no rate at which the single copy failed",
                ha="center", va="center", transform=ax.transAxes, color="grey")
    ax.set_xlabel("upset rate λ per bit per control step")
    ax.set_ylabel("TMR : single copy")
    ax.set_title("Failure share of the TMR block over the single copy's (1: no gain)", loc="left")
    return figures.to_svg(fig, "ratio", "The TMR : single-copy ratio of failure shares against rate")


def build(page, tables, seed=None):
    t = tables["upset"][0]
    if len(tables["upset"]) > 1:
        raise ReportError(f"{tables['upset'][1].path}: a second upset report; one page shows one study")
    order, groups, implementations = _groups(t)
    scrub = next((int(t["scrub_every"][row]) for row in range(t.rows) if t["scrub_every"][row]), 0)
    runs, steps = int(t["runs"][0]), int(t["steps"][0])
    bits = {i: int(t["bits"][groups[order[0]][i]]) for i in implementations}
    page.title = f"Upsets: {os.path.basename(t.path)}"
    page.lead = (f"{runs} runs of {steps} steps per rate and implementation, at "
                 f"{len(order)} rates from {general(order[0])} to {general(order[-1])} per bit per step.")
    items = [("rates", h(", ".join(exact([r for r in order])))),
             ("runs per point", h(f"{runs}, {steps} steps each")),
             ("bits the upsets hit", h(f"TMR block {bits['tmr']}, single copy {bits['single-copy']}"))]
    if scrub:
        items.append(("tmr-scrubbed", h(f"what-if, not the block's behaviour: every {scrub} steps "
                                        "each Triple re-voted into all three copies")))
    page.section("Summary", facts(items))
    page.section("Failure share",
                 figure(_share_figure(t, order, groups, implementations, scrub),
                        "A run fails when any output of any step differs from its own fault-free "
                        "run (two NaNs count as the same value). Points of one rate are set a "
                        "little apart so that their intervals do not overlap.", "shares"),
                 figure(_ratio_figure(t, order, groups, implementations),
                        "Below 1 the redundancy helps; rates at which the TMR block never failed "
                        "(ratio 0) or the single copy never failed (no ratio) are left out, the "
                        "table has them.", "ratio"))
    rows = []
    for r in order:
        for implementation in implementations:
            row = groups[r][implementation]
            failed = int(t["failed_runs"][row])
            kinds = kinds_text((k, int(t[f"{c}_runs"][row])) for k, c in KINDS)
            ratio = t["failure_ratio_to_single_copy"][row]
            mwtf = float(t["mean_work_to_failure"][row])
            rows.append([num(r, h(exact1(r))), implementation,
                         num(float(t["upsets_per_run"][row]), general(float(t["upsets_per_run"][row]), 3)),
                         num(failed, f"{failed} ({percent(t['failed_share'][row])}) "
                                     f"{interval(t['failed_low'][row], t['failed_high'][row])}"),
                         kinds, num(float(t["wrong_at_end_share"][row]), percent(t["wrong_at_end_share"][row])),
                         num(t["mean_first_wrong_step"][row], general(t["mean_first_wrong_step"][row])),
                         num(mwtf if mwtf != float("inf") else 1e300,
                             "none failed" if mwtf == float("inf") else general(mwtf)),
                         num(float(t["latent_share"][row]), percent(t["latent_share"][row])),
                         Cell("" if ratio is None else h(general(ratio, 3)), sort="" if ratio is None else ratio,
                              numeric=True)])
    page.section("All rows", table(
        ["rate", "implementation", "upsets per run", "failing runs [95 % interval]", "kinds (runs)",
         "wrong at the end", "mean first wrong step", "mean work to failure (steps)",
         "runs with latent corruption", "TMR : single copy"], rows,
        numeric=(0, 2, 3, 5, 6, 7, 8, 9), table_id="upsets"))
