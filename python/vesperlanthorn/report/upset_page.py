"""The page of an upset study (`upset -o`): failure share against rate on
log-log axes for the TMR block, the single copy and the scrubbed what-if,
with their Clopper-Pearson intervals, and the TMR : single-copy ratio. When
the report knows the control period, the rate axis is also in per bit per
day; when it knows the operating rate, that rate is marked. With a census's
curves (upset --census --curves, upset_curves.py), also the extrapolation
to real rates beside the direct points and the scrub interval."""

import os

from matplotlib.lines import Line2D

from . import figures, upset_curves
from .inputs import IMPLEMENTATIONS, KIND_COLUMNS, KIND_NAMES, ReportError
from .page import Cell, facts, figure, h, num, table
from .text import exact, exact1, general, interval, kinds_text, percent

STYLE = {
    "single-copy": ("single copy (no redundancy)", "#d62728", "o", 0.93),
    "tmr": ("TMR block", "#1f77b4", "s", 1.0),
    "tmr-scrubbed": ("TMR block, scrubbed every {k} steps (what-if)", "#2ca02c", "^", 1.07),
}
KINDS = tuple(zip(KIND_NAMES, KIND_COLUMNS))


SHARE_TEXT = {"failed": "with a wrong output", "wrong_output": "with a wrong output"}
MISSION_FAILED = "whose mission failed"
# How a closed-loop mission failed, as the report's columns name it.
FAILURES = (("detumble not finished", "detumble_not_finished"),
            ("pointing above its bound", "pointing_above_bound"), ("non-finite state", "non_finite"))

RATIO_LABELS = {"tmr": "TMR block : single copy",
                "tmr-scrubbed": "TMR block scrubbed (what-if) : single copy"}


OPERATING_COLOUR = "#6a1b9a"


def _rate_limits(order, operating=None):
    positive = [r for r in order if r > 0] or [1.0]
    if operating is not None:
        positive.append(operating)
    return min(positive) / 1.6, max(positive) * 1.6


class RateAxis:
    """What the report says about its rates beyond per bit per step: the
    factor to per bit per day (with a control period) and the operating
    rate (rate / acceleration, with --operating-rate)."""

    def __init__(self, t, order, groups):
        self.per_day = self.operating = None
        if "rate_per_bit_per_day" not in t.table.header:
            return
        first = next((r for r in order if r > 0), None)
        if first is None:
            return
        row = next(iter(groups[first].values()))
        self.per_day = float(t["rate_per_bit_per_day"][row]) / first
        acceleration = t["acceleration"][row]
        if acceleration is not None and acceleration > 0:
            self.operating = first / acceleration

    def draw(self, ax, order, label_operating=True):
        ax.set_xscale("log")
        ax.set_xlim(*_rate_limits(order, self.operating))
        if self.per_day is not None:
            k = self.per_day
            top = ax.secondary_xaxis("top", functions=(lambda x: x * k, lambda x: x / k))
            top.set_xlabel("the same rate per bit per day", fontsize=9)
            top.set_gid("per-day")
        if self.operating is not None:
            ax.axvline(self.operating, color=OPERATING_COLOUR, lw=1.2, ls="--",
                       label="operating rate" if label_operating else None, gid="operating-rate")

    def take_census(self, curves):
        """The census's operating rate and rate per day where the report
        has none; the same operating rate where it has one."""
        if curves.operating is not None:
            if self.operating is not None and abs(self.operating - curves.operating) > 1e-12 * curves.operating:
                raise ReportError(f"{curves.path}: operating rate {general(curves.operating)} per bit per step, "
                                  f"the upset report's {general(self.operating)}")
            self.operating = curves.operating
        if self.per_day is None:
            self.per_day = curves.per_day

    def text(self):
        """The operating point in words, for the summary."""
        if self.operating is None:
            return None
        shown = f"{general(self.operating)} per bit per step"
        if self.per_day is not None:
            shown += f" ({general(self.operating * self.per_day)} per bit per day)"
        return shown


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


def _direct_points(ax, t, order, groups, implementation, scrub, share="failed", label=None, joined=True):
    """One implementation's shares with their intervals; none in any run:
    the interval's upper end as an open triangle."""
    default, colour, marker, shift = STYLE[implementation]
    label = label or default
    rows = [groups[r][implementation] for r in order]
    xs = [order[i] * shift for i in range(len(order))]
    shares, lows, highs = (t[f"{share}_{p}"] for p in ("share", "low", "high"))
    seen = [i for i, row in enumerate(rows) if shares[row] > 0 and order[i] > 0]
    if seen:
        ys = [shares[rows[i]] for i in seen]
        low = [lows[rows[i]] for i in seen]
        high = [highs[rows[i]] for i in seen]
        ax.errorbar([xs[i] for i in seen], ys,
                    yerr=[[s - lo for s, lo in zip(ys, low)], [hi - s for s, hi in zip(ys, high)]],
                    color=colour, marker=marker, ms=5, lw=1.4, capsize=3, label=label.format(k=scrub),
                    **({} if joined else {"ls": "none"}))
    none = [i for i, row in enumerate(rows) if shares[row] == 0 and order[i] > 0]
    if none:
        ax.plot([xs[i] for i in none], [highs[rows[i]] for i in none], ls="none",
                marker="v", mfc="none", color=colour, ms=7,
                label=None if seen else label.format(k=scrub))


def _extrapolated_figure(t, order, groups, implementations, scrub, axis, curves):
    """The census's curves with their bands, the direct points on the same
    axes, the operating point and the target."""
    fig, (ax,) = figures.new_figure(8.5, 6.5)
    upset_curves.draw_extrapolation(ax, curves, STYLE, scrub)
    for implementation in implementations:
        _direct_points(ax, t, order, groups, implementation, scrub, joined=False,
                       label=upset_curves.SHORT[implementation] + ", direct (95 %)")
    rates = [p["rate"] for p in curves.points["rate"][curves.implementations[0]]]
    axis.draw(ax, rates)
    handles, labels = ax.get_legend_handles_labels()
    handles.append(Line2D([], [], ls="none", marker="v", mfc="none", color="black"))
    labels.append("direct, none failed: upper end")
    if curves.operating is not None:
        handles.append(Line2D([], [], ls="none", marker="D", mec="black", mfc="white"))
        labels.append("census at the operating rate")
    if curves.target is not None and any(p["rate"] < 1.0 for found in curves.points["target"].values()
                                         for p in found):
        handles.append(Line2D([], [], ls="none", marker="x", color="black"))
        labels.append("highest rate meeting the target")
    ax.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, -0.12), ncols=2)
    ax.set_yscale("log")
    ax.set_xlabel("upset rate λ per bit per control step")
    ax.set_ylabel("failure probability per run")
    ax.set_title("Failure probability per run: census and direct study", loc="left")
    return figures.to_svg(fig, "extrapolated", "Failure probability per run against upset rate, "
                          "extrapolated from the census beside the direct study, log-log")


def _share_figure(t, order, groups, implementations, scrub, share="failed", what=None, axis=None):
    """`share`_share with its interval against rate, one curve per implementation."""
    fig, (ax,) = figures.new_figure(8.5, 6.0)
    for implementation in implementations:
        _direct_points(ax, t, order, groups, implementation, scrub, share)
    if axis is not None:
        axis.draw(ax, order)
    handles, labels = ax.get_legend_handles_labels()
    order_of = {STYLE[i][0].format(k=scrub): n for n, i in enumerate(("single-copy", "tmr", "tmr-scrubbed"))}
    order_of["operating rate"] = 8
    handles, labels = map(list, zip(*sorted(zip(handles, labels), key=lambda p: order_of.get(p[1], 9))))
    handles.append(Line2D([], [], ls="none", marker="v", mfc="none", color="black"))
    labels.append("none in any run: upper end of the 95 % interval")
    ax.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, -0.14), ncols=2)
    ax.set_xscale("log")
    if axis is None:
        ax.set_xlim(*_rate_limits(order))
    ax.set_yscale("log")
    ax.set_xlabel("upset rate λ per bit per control step")
    what = what or SHARE_TEXT[share]
    ax.set_ylabel(f"share of runs {what}")
    ax.set_title(f"Runs {what}, against upset rate (error bars: 95 % Clopper-Pearson intervals)", loc="left")
    return figures.to_svg(fig, share, f"Share of runs {what} against upset rate, log-log")


def _ratio_figure(t, order, groups, implementations, axis=None):
    fig, (ax,) = figures.new_figure(8.5, 4.2)
    found = {}
    for implementation in implementations:
        if implementation != "single-copy":
            points = [(r, t["failure_ratio_to_single_copy"][groups[r][implementation]]) for r in order]
            found[implementation] = [(r, v) for r, v in points if v is not None and r > 0]
    values = [v for points in found.values() for _, v in points if v > 0]
    low, high = min(values + [1.0]) / 3, max(values + [1.0]) * 3
    for implementation, points in found.items():
        label, colour, marker, shift = STYLE[implementation]
        positive = [(r * shift, v) for r, v in points if v > 0]
        if positive:
            ax.plot(*zip(*positive), color=colour, marker=marker, lw=1.4, ms=5,
                    label=RATIO_LABELS[implementation])
        never = [r * shift for r, v in points if v == 0]
        if never:  # ratio 0: drawn on the bottom edge
            ax.plot(never, [low] * len(never), ls="none", marker="v", mfc="none", ms=7, color=colour,
                    clip_on=False, label=f"{RATIO_LABELS[implementation].split(' :')[0]}: none failed (0)")
    ax.axhline(1.0, color="grey", lw=0.8, ls=":")
    ax.set_xscale("log")
    ax.set_xlim(*_rate_limits(order))
    if axis is not None:
        axis.draw(ax, order)
    ax.set_yscale("log")
    ax.set_ylim(low, high)
    if found and any(found.values()):
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.2), ncols=2)
    else:
        ax.text(0.5, 0.5, "the single copy failed at no rate: no ratio",
                ha="center", va="center", transform=ax.transAxes, color="grey")
    ax.set_xlabel("upset rate λ per bit per control step")
    ax.set_ylabel("TMR : single copy")
    ax.set_title("Failure share of the TMR block over the single copy's (1: no gain)", loc="left")
    return figures.to_svg(fig, "ratio", "The TMR : single-copy ratio of failure shares against rate")


def _share_cell(t, name, row):
    k = int(t[f"{name}_runs"][row])
    return num(k, f"{k} ({percent(t[f'{name}_share'][row])}) "
                  f"{interval(t[f'{name}_low'][row], t[f'{name}_high'][row])}")


def _failures_table(t, order, groups, implementations):
    """Closed loop: how the missions failed, per rate and implementation."""
    rows = []
    for r in order:
        for implementation in implementations:
            row = groups[r][implementation]
            step = t["mean_failure_step"][row]
            rows.append([num(r, h(exact1(r))), implementation, _share_cell(t, "failed", row)]
                        + [_share_cell(t, c, row) for _, c in FAILURES]
                        + [num(step, general(step)), _share_cell(t, "wrong_output", row)])
    return table(["rate", "implementation", "missions failed [95 % interval]"]
                 + [f"{label} [95 % interval]" for label, _ in FAILURES]
                 + ["mean step the failure was certain", "wrong output [95 % interval]"], rows,
                 numeric=tuple(range(0, 8)), table_id="missions")


def build(page, tables, seed=None):
    if len(tables["upset"]) > 1:
        raise ReportError(f"{tables['upset'][1].path}: a second upset report; one page shows one study")
    # An upset study has a row per rate and implementation: few, all shown.
    t = tables["upset"][0].read_all()
    order, groups, implementations = _groups(t)
    scrub = next((int(t["scrub_every"][row]) for row in range(t.rows) if t["scrub_every"][row]), 0)
    curves = None
    if "curves" in tables:
        if len(tables["curves"]) > 1:
            raise ReportError(f"{tables['curves'][1].path}: a second census's curves; one page shows one")
        curves = upset_curves.Curves(tables["curves"][0])
        curves.check_against(t, scrub)
        scrub = scrub or curves.scrub_every
    runs, steps = int(t["runs"][0]), int(t["steps"][0])
    bits = {i: int(t["bits"][groups[order[0]][i]]) for i in implementations}
    closed = t.closed_loop
    failed_text = MISSION_FAILED if closed else SHARE_TEXT["failed"]
    page.title = f"Upsets{' in closed loop' if closed else ''}: {os.path.basename(t.path)}"
    page.lead = (f"{runs} runs {'flying a mission of ' if closed else 'of '}{steps} "
                 f"{'control steps (the fault-free flight)' if closed else 'steps'} per rate and "
                 f"implementation, at {len(order)} rates from {general(order[0])} to "
                 f"{general(order[-1])} per bit per step.")
    items = [("rates", h(", ".join(exact([r for r in order])))),
             ("runs per point", h(f"{runs}, {steps} steps each" + (" in the fault-free flight" if closed else ""))),
             ("bits the upsets hit", h(f"TMR block {bits['tmr']}, single copy {bits['single-copy']}"))]
    if closed:
        items.append(("a run fails", h("when its mission fails: a pointing phase above its bound from "
                                       "settle_s on, a detumble that did not finish, or a non-finite "
                                       "state (upset --fly)")))
    else:
        items.append(("a run fails", h("when any output of any step differs from its own fault-free "
                                       "run (two NaNs count as the same value)")))
    axis = RateAxis(t, order, groups)
    if curves is not None:
        axis.take_census(curves)
    if axis.per_day is not None:
        items.append(("rates per bit per day", h(", ".join(
            general(float(t["rate_per_bit_per_day"][next(iter(groups[r].values()))])) for r in order))))
    if axis.operating is not None:
        items.append(("operating rate", h(axis.text() + ", marked on the rate axes")))
    if scrub:
        items.append(("tmr-scrubbed", h(f"what-if, not the block's behaviour: every {scrub} steps "
                                        "each Triple re-voted into all three copies")))
    if curves is not None:
        items += upset_curves.summary_items(curves, order, implementations)
    page.section("Summary", facts(items))
    shift = ("Points of one rate are set a little apart so that their intervals do not overlap.")
    figures_html = [figure(_share_figure(t, order, groups, implementations, scrub, "failed", failed_text,
                                         axis),
                           ("A run fails when its mission fails, flown with the implementation in the "
                            "loop. " if closed else
                            "A run fails when any output of any step differs from its own fault-free "
                            "run (two NaNs count as the same value). ") + shift, "failed")]
    if closed:
        figures_html.append(figure(
            _share_figure(t, order, groups, implementations, scrub, "wrong_output", axis=axis),
            "The outputs against each implementation's own fault-free flight (same start, same "
            "noise): a wrong output need not fail the mission. " + shift, "wrong_output"))
    figures_html.append(figure(_ratio_figure(t, order, groups, implementations, axis),
                               "Below 1 the redundancy helps. Open triangles on the bottom edge: rates "
                               "at which the single copy failed and the TMR block never did (ratio 0); "
                               "rates at which the single copy never failed have no ratio.", "ratio"))
    page.section("Failure share", *figures_html)
    if curves is not None:
        _census_sections(page, t, order, groups, implementations, scrub, axis, curves)
    if closed:
        page.section("How the missions failed",
                     "<p>A run can fail in more than one way.</p>",
                     _failures_table(t, order, groups, implementations))
    rows = []
    for r in order:
        for implementation in implementations:
            row = groups[r][implementation]
            kinds = kinds_text((k, int(t[f"{c}_runs"][row])) for k, c in KINDS)
            ratio = t["failure_ratio_to_single_copy"][row]
            mwtf = float(t["mean_work_to_failure"][row])
            rows.append([num(r, h(exact1(r))), implementation,
                         num(float(t["upsets_per_run"][row]), general(float(t["upsets_per_run"][row]), 3)),
                         _share_cell(t, "failed", row),
                         kinds, num(float(t["wrong_at_end_share"][row]), percent(t["wrong_at_end_share"][row])),
                         num(t["mean_first_wrong_step"][row], general(t["mean_first_wrong_step"][row])),
                         num(mwtf if mwtf != float("inf") else 1e300,
                             "none failed" if mwtf == float("inf") else general(mwtf)),
                         num(float(t["latent_share"][row]), percent(t["latent_share"][row])),
                         Cell("" if ratio is None else h(general(ratio, 3)), sort="" if ratio is None else ratio,
                              numeric=True)])
    page.section("All rows", table(
        ["rate", "implementation", "upsets per run",
         f"{'missions failed' if closed else 'failing runs'} [95 % interval]", "kinds (runs)",
         "wrong at the end", "mean first wrong step",
         f"mean work to failure ({'steps flown' if closed else 'steps'})",
         "runs with latent corruption", "TMR : single copy"], rows,
        numeric=(0, 2, 3, 5, 6, 7, 8, 9), table_id="upsets"))


def _census_sections(page, t, order, groups, implementations, scrub, axis, curves):
    """The census's answer: its curves beside the direct points, the
    operating point and the target, the scrub interval."""
    caption = ("Lines: the failure probability per run extrapolated from the census (every single flip "
               "counted, runs with exactly k upsets sampled), bands its 95 % interval, which holds at any "
               "rate (every k not sampled counts as possibly failing). Points: the direct study's failing "
               "shares with their 95 % Clopper-Pearson intervals.")
    if curves.operating is not None:
        caption += " Diamonds: the operating rate (dashed line)."
    if curves.target is not None:
        caption += " Dotted: the target; crosses: the highest rate per implementation that meets it."
    parts = [figure(_extrapolated_figure(t, order, groups, implementations, scrub, axis, curves), caption,
                    "extrapolated"),
             "<h3>The direct study against the census, rate by rate</h3>",
             upset_curves.direct_table(curves, t, order, groups, implementations)]
    if curves.operating is not None:
        parts += [f"<h3>At the operating rate, {h(axis.text())}</h3>", upset_curves.operating_table(curves)]
        if curves.mission_days is not None:
            parts.append('<p class="note">Over the mission the passes fail independently; where flips '
                         "leave a wrong copy at a pass's end (latent), that is a lower bound: the census "
                         "summary says where.</p>")
    page.section("Extrapolated to real rates", *parts, section_id="census")
    if curves.scrub:
        over = "over the mission" if curves.scrub[0]["days"] is not None else "per run"
        caption = (f"The scrubbed block's failure probability {over} at the operating rate, from a census "
                   "and k-upset runs of its own at every interval tried; dashed: the block without a scrub.")
        page.section("Scrub interval", figure(upset_curves.scrub_figure(curves, figures, STYLE), caption, "scrub"),
                     upset_curves.scrub_table(curves), section_id="scrub-interval")
