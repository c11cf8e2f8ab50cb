"""The census's answer on the upset page (`upset --census --curves`): the
extrapolated failure probability per run against the rate, per
implementation with its 95 % band, beside the direct study's points; the
operating point and the target; the scrubbed block against its scrub
interval. Every value is the census command's (its extrapolation, target
search and mission model); the page only draws and compares them."""

from .inputs import CURVES, IMPLEMENTATIONS, ReportError
from .page import Cell, h, num, table
from .text import general

BAND_ALPHA = 0.18
TARGET_COLOUR = "#444444"
NO_SCRUB_COLOUR = "#1f77b4"


def estimate_text(e, low, high):
    return f"{general(e, 3)} [{general(low, 3)}, {general(high, 3)}]"


class Curves:
    """A curves file read and checked: per curve its points by
    implementation, in the file's order."""

    def __init__(self, table):
        self.table = table
        t = table.read_all()
        self.path = t.path
        self.points = {c: {} for c in CURVES}  # curve: {implementation: [row dicts]}
        last_curve = -1
        for row in range(t.rows):
            curve = t["curve"][row]
            at = CURVES.index(curve)
            if at < last_curve:
                raise ReportError(f"{t.where(row)}: a {curve} row after the {CURVES[last_curve]} rows: "
                                  "rows out of order")
            last_curve = at
            point = {name: t[name][row] for name in ("implementation", "scrub_every", "rate",
                                                      "rate_per_bit_per_day", "days", "target",
                                                      "estimate", "low", "high")}
            point["scrub_every"] = int(point["scrub_every"])
            for name in ("rate", "estimate", "low", "high"):
                point[name] = float(point[name])
            if not (0 <= point["low"] <= point["estimate"] <= point["high"] <= 1):
                raise ReportError(f"{t.where(row)}: expected 0 <= low <= estimate <= high <= 1")
            point["line"] = t.where(row)
            self.points[curve].setdefault(point["implementation"], []).append(point)
        rates = self.points["rate"]
        if not rates:
            raise ReportError(f"{self.path}: no rate rows: not a census's curves")
        self.implementations = [i for i in IMPLEMENTATIONS if i in rates]
        first = [p["rate"] for p in rates[self.implementations[0]]]
        for implementation, found in rates.items():
            mine = [p["rate"] for p in found]
            if mine != first:
                raise ReportError(f"{found[0]['line']}: the {implementation} rates are not the "
                                  f"{self.implementations[0]} rates: rows missing or out of order")
            if any(b <= a for a, b in zip(mine, mine[1:])):
                raise ReportError(f"{found[0]['line']}: the {implementation} rates do not ascend")
        operating = {p["rate"] for found in self.points["operating"].values() for p in found}
        if len(operating) > 1:
            raise ReportError(f"{self.path}: more than one operating rate")
        self.operating = operating.pop() if operating else None
        scrubbed = {p["scrub_every"] for p in rates.get("tmr-scrubbed", [])}
        self.scrub_every = scrubbed.pop() if scrubbed else 0
        days = [p["rate_per_bit_per_day"] for p in rates[self.implementations[0]]]
        # Rates per bit per day over per bit per step, with a control period.
        self.per_day = days[0] / first[0] if days[0] is not None and first[0] > 0 else None
        self.scrub = self.points["scrub"].get("tmr-scrubbed", [])
        every = [p["scrub_every"] for p in self.scrub]
        if any(b <= a for a, b in zip(every, every[1:])):
            raise ReportError(f"{self.scrub[0]['line']}: the scrub intervals do not ascend")
        targets = {p["target"] for found in self.points["target"].values() for p in found}
        self.target = targets.pop() if len(targets) == 1 else None
        self.mission_days = next((p["days"] for found in self.points["mission"].values() for p in found), None)

    def at(self, curve, implementation, rate):
        """The point of `curve` at exactly `rate`, or None."""
        return next((p for p in self.points[curve].get(implementation, []) if p["rate"] == rate), None)

    def check_against(self, t, scrub):
        """Refuses a census of another study than the upset report `t`."""
        if t.closed_loop:
            raise ReportError(f"{self.path}: the curves are the open-loop census's; {t.path} is an upset "
                              "study with --fly")
        theirs = (getattr(t.table, "provenance", None) or {}).get("inputs")
        mine = (self.table.provenance or {}).get("inputs")
        if theirs is not None and mine is not None and [d for _, d in theirs] != [d for _, d in mine]:
            raise ReportError(f"{self.path}: a census of other inputs than {t.path} "
                              "(their SHA-256 differ): not the same scenario")
        if scrub and self.scrub_every and scrub != self.scrub_every:
            raise ReportError(f"{self.path}: the census scrubs every {self.scrub_every} steps, "
                              f"{t.path} every {scrub}")


def summary_items(curves, order, implementations):
    """The census's facts for the page's summary."""
    items = [("census", h("every single flip counted, runs with 2 or more upsets sampled, and "
                          "the failure probability per run extrapolated to any rate with a 95 % band "
                          "(upset --census --curves)"))]
    if curves.operating is not None:
        positive = [r for r in order if r > 0]
        if positive:
            low, high = min(positive) / curves.operating, max(positive) / curves.operating
            items.append(("acceleration", h(f"the direct study's rates are {general(low, 3)} to "
                                            f"{general(high, 3)} times the operating rate")))
        shown = ", ".join(f"{i} {estimate_text(p['estimate'], p['low'], p['high'])}"
                          for i in curves.implementations
                          for p in curves.points["operating"].get(i, []))
        items.append(("at the operating rate", h("failure probability per run " + shown)))
    if curves.mission_days is not None:
        shown = ", ".join(f"{i} {estimate_text(p['estimate'], p['low'], p['high'])}"
                          for i in curves.implementations for p in curves.points["mission"].get(i, []))
        items.append((f"over {general(curves.mission_days)} days", h("failure probability over the mission "
                                                                     + shown)))
    if curves.target is not None:
        shown = ", ".join(f"{i} {_rate_text(p['rate'], curves.per_day)}"
                          for i in curves.implementations for p in curves.points["target"].get(i, []))
        items.append(("target", h(f"failure probability per run at most {general(curves.target)}: the "
                                  f"highest rate {shown}")))
    longest = longest_under_target(curves)
    if longest is not None:
        items.append(("scrub for the target", h(longest[1])))
    return items


def _rate_text(rate, per_day):
    if rate >= 1.0:
        return "any rate"
    text = f"{general(rate, 3)}/bit/step"
    if per_day is not None:
        text += f" ({general(rate * per_day, 3)}/bit/day)"
    return text


def longest_under_target(curves):
    """(the point or None, its words) for the scrub curve with a target."""
    if not curves.scrub or curves.scrub[0]["target"] is None:
        return None
    target = curves.scrub[0]["target"]
    over = "over the mission" if curves.scrub[0]["days"] is not None else "per run"
    under = [p for p in curves.scrub if p["high"] <= target]
    if under:
        p = under[-1]
        return p, (f"scrub every {p['scrub_every']} steps or more often: the longest interval whose "
                   f"failure probability {over} stays at or below {general(target)} (upper end "
                   f"{general(p['high'], 3)})")
    best = min(curves.scrub, key=lambda p: p["high"])
    return None, (f"none of the {len(curves.scrub)} intervals tried keeps the failure probability {over} "
                  f"at or below {general(target)}: the lowest upper end is {general(best['high'], 3)}, "
                  f"every {best['scrub_every']} steps")


#: The implementations' short names in the census figure's legend.
SHORT = {"tmr": "TMR block", "tmr-scrubbed": "TMR scrubbed every {k} steps", "single-copy": "single copy"}


def draw_extrapolation(ax, curves, style, scrub):
    """The curves and their bands, the operating point and the target."""
    rates = [p["rate"] for p in curves.points["rate"][curves.implementations[0]]]
    floor = _floor(curves)
    for implementation in curves.implementations:
        _, colour, _, _ = style[implementation]
        found = curves.points["rate"][implementation]
        ax.fill_between(rates, [max(p["low"], floor) for p in found], [max(p["high"], floor) for p in found],
                        color=colour, alpha=BAND_ALPHA, lw=0, gid=f"band-{implementation}")
        # Dashed: the scrubbed block's curve often lies on the block's.
        ax.plot(rates, [max(p["estimate"], floor) for p in found], color=colour, lw=1.3,
                ls="--" if implementation == "tmr-scrubbed" else "-",
                label=SHORT[implementation].format(k=scrub) + ", census (band: 95 %)", gid=f"curve-{implementation}")
    if curves.operating is not None:
        for implementation in curves.implementations:
            _, colour, _, _ = style[implementation]
            for p in curves.points["operating"].get(implementation, []):
                e = max(p["estimate"], floor)
                ax.errorbar([p["rate"]], [e], yerr=[[e - max(p["low"], floor)], [max(p["high"], floor) - e]],
                            color=colour, marker="D", ms=6, mec="black", mew=0.6, capsize=3,
                            gid=f"operating-point-{implementation}")
    if curves.target is not None:
        ax.axhline(curves.target, color=TARGET_COLOUR, lw=1.0, ls=":", label="target", gid="target")
        for implementation in curves.implementations:
            _, colour, _, _ = style[implementation]
            for p in curves.points["target"].get(implementation, []):
                if p["rate"] < 1.0:
                    ax.plot([p["rate"]], [curves.target], ls="none", marker="x", ms=8, mew=1.6, color=colour,
                            gid=f"target-rate-{implementation}")
    ax.set_yscale("log")
    ax.set_ylim(floor, 1.5)


def _floor(curves):
    """The y axis's bottom: below the lowest upper end (at the lowest rate);
    the estimates that fall below it at high rates, where the upsets are
    more than the largest k sampled, run along the bottom."""
    values = [p["high"] for found in curves.points["rate"].values() for p in found if p["high"] > 0]
    values += [curves.target] if curves.target is not None else []
    return min(values) / 3 if values else 1e-12


def scrub_figure(curves, figures, style):
    """The scrubbed block's failure probability against its scrub interval."""
    fig, (ax,) = figures.new_figure(8.5, 5.0)
    points = curves.scrub
    every = [p["scrub_every"] for p in points]
    mission = points[0]["days"] is not None
    positive = [v for p in points for v in (p["estimate"], p["low"], p["high"]) if v > 0]
    reference = curves.points["mission" if mission else "operating"].get("tmr", [])
    positive += [p["high"] for p in reference if p["high"] > 0]
    if curves.target is not None:
        positive.append(curves.target)
    floor = min(positive) / 3 if positive else 1e-12
    top = max(positive) * 3 if positive else 1.0
    _, colour, marker, _ = style["tmr-scrubbed"]
    ax.fill_between(every, [max(p["low"], floor) for p in points], [max(p["high"], floor) for p in points],
                    color=colour, alpha=BAND_ALPHA, lw=0, gid="scrub-band")
    ax.plot(every, [max(p["estimate"], floor) for p in points], color=colour, marker=marker, ms=5, lw=1.4,
            label="TMR block scrubbed every K steps (what-if), band: 95 %", gid="scrub-curve")
    for p in reference:
        ax.axhline(p["estimate"], color=NO_SCRUB_COLOUR, lw=1.0, ls="--",
                   label=f"TMR block without a scrub: {estimate_text(p['estimate'], p['low'], p['high'])}",
                   gid="no-scrub")
    if points[0]["target"] is not None:
        ax.axhline(points[0]["target"], color=TARGET_COLOUR, lw=1.0, ls=":", label="target", gid="target")
        longest = longest_under_target(curves)[0]
        if longest is not None:
            ax.axvline(longest["scrub_every"], color=colour, lw=1.0, ls="-.",
                       label=f"longest interval at or below the target: every {longest['scrub_every']} steps",
                       gid="longest")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlim(min(every) / 1.5, max(every) * 1.5)
    ax.set_xticks(every, [str(k) for k in every])
    ax.minorticks_off()
    ax.set_ylim(floor, min(top, 1.5))
    if curves.per_day is not None:
        # The control period, from the rate per day: seconds per step.
        period = 86400.0 / curves.per_day
        top_axis = ax.secondary_xaxis("top", functions=(lambda x: x * period, lambda x: x / period))
        top_axis.set_xlabel("the same interval in seconds", fontsize=9)
        top_axis.set_gid("seconds")
    over = (f"over the mission of {general(points[0]['days'])} days" if mission else "per run")
    ax.set_xlabel("scrub interval K, control steps")
    ax.set_ylabel(f"failure probability {over}")
    ax.set_title(f"The scrubbed block at the operating rate, {over}", loc="left")
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncols=1)
    return figures.to_svg(fig, "scrub", f"Failure probability {over} against the scrub interval, log-log")


def scrub_table(curves):
    over = "over the mission" if curves.scrub[0]["days"] is not None else "per run"
    target = curves.scrub[0]["target"]
    rows = []
    for p in curves.scrub:
        cells = [num(p["scrub_every"]), num(p["estimate"], h(estimate_text(p["estimate"], p["low"], p["high"])))]
        if target is not None:
            cells.append("at or below" if p["high"] <= target else "above")
        rows.append(cells)
    headers = ["scrub every K steps", f"failure probability {over} [95 %]"]
    if target is not None:
        headers.append(f"upper end against the target {general(target)}")
    return table(headers, rows, numeric=(0, 1), table_id="scrub-intervals")


def direct_table(curves, t, order, groups, implementations):
    """At each direct rate: the direct share with its interval beside the
    extrapolation at the same rate, and whether the two intervals meet."""
    rows = []
    missing = False
    for r in order:
        for implementation in implementations:
            if implementation not in curves.implementations:
                continue
            row = groups[r][implementation]
            share, low, high = (float(t[f"failed_{x}"][row]) for x in ("share", "low", "high"))
            direct = Cell(h(f"{int(t['failed_runs'][row])} of {int(t['runs'][row])}: "
                            + estimate_text(share, low, high)), sort=share, numeric=True)
            p = curves.at("rate", implementation, r)
            if p is None:
                missing = True
                rows.append([num(r, h(general(r))), implementation, direct, Cell("–"), Cell("–")])
                continue
            meet = max(low, p["low"]) <= min(high, p["high"])
            rows.append([num(r, h(general(r))), implementation, direct,
                         num(p["estimate"], h(estimate_text(p["estimate"], p["low"], p["high"]))),
                         Cell('<span class="ok">yes</span>' if meet else '<span class="bad">no</span>')])
    note = ("<p class=\"note\">Rates without an extrapolated value were not among the census's --rates: "
            "give the census the direct study's rates.</p>" if missing else "")
    return table(["rate", "implementation", "direct: failing runs, share [95 %]",
                  "extrapolated [95 %]", "intervals meet"], rows, numeric=(0, 2, 3),
                 table_id="direct-against-census") + note


def operating_table(curves):
    rows = []
    for implementation in curves.implementations:
        cells = [implementation]
        for curve in ("operating", "mission"):
            if curve == "mission" and curves.mission_days is None:
                continue
            p = (curves.points[curve].get(implementation) or [None])[0]
            cells.append(Cell("–") if p is None else num(p["estimate"], h(estimate_text(p["estimate"], p["low"],
                                                                                         p["high"]))))
        if curves.target is not None:
            p = (curves.points["target"].get(implementation) or [None])[0]
            cells.append(Cell("–") if p is None else num(p["rate"], h(_rate_text(p["rate"], curves.per_day))))
        rows.append(cells)
    headers = ["implementation", "per run at the operating rate [95 %]"]
    if curves.mission_days is not None:
        headers.append(f"over the mission of {general(curves.mission_days)} days [95 %]")
    if curves.target is not None:
        headers.append(f"highest rate for at most {general(curves.target)} per run")
    return table(headers, rows, numeric=tuple(range(1, len(headers))), table_id="operating-point")

