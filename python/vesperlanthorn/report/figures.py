"""Figures as inline SVG, drawn with matplotlib without pyplot or a display.

Text becomes paths (no font is needed to show it), the file carries no date,
and every id inside a figure gets the figure's own prefix, so that several
figures can share one page without their clip paths and glyphs colliding.
"""

import bisect
import io
import re

import numpy as np
from matplotlib import rc_context
from matplotlib.figure import Figure

STYLE = {
    "svg.fonttype": "path",
    "svg.hashsalt": "vesperlanthorn",
    "font.size": 9,
    "axes.titlesize": 10,
    "axes.spines.top": False,
    "axes.spines.right": False,
    "axes.grid": True,
    "grid.alpha": 0.3,
    "legend.fontsize": 8,
    "legend.frameon": False,
}

#: Colours of the three components of a vector, and of the kinds.
COMPONENTS = ("#1f77b4", "#d62728", "#2ca02c")
FAULT_COLOUR = "#f4a261"
DIFF_COLOUR = "#b3261e"
SCRIPT_COLOUR = "#6a1b9a"
MODE_COLOURS = {0: "#cfe3f5", 1: "#d8efd3", 2: "#f6e0b5", 3: "#e4e4e4"}


def new_figure(width, height, rows=1, ratios=None, sharex=True, cols=1, sharey=False):
    """A figure and its axes (a list, row by row, top to bottom)."""
    with rc_context(STYLE):
        fig = Figure(figsize=(width, height), layout="constrained")
        axes = fig.subplots(rows, cols, sharex=sharex, sharey=sharey, squeeze=False,
                            gridspec_kw={"height_ratios": ratios} if ratios else None)
    return fig, list(axes.ravel())


_ID = re.compile(r'\bid="([^"]+)"')
_CLIP_ID = re.compile(r"p[0-9a-f]{10}")
_METADATA = re.compile(r"\s*<metadata>.*?</metadata>", re.S)
# matplotlib names a clip path by a hash of its rectangle to the last bit,
# and the layout's last bits vary from process to process: the clip paths
# are numbered in order instead, so that the same figure is the same text.
_CLIP_ID = re.compile(r'<clipPath id="(p[0-9a-f]{10})">')


def to_svg(fig, name, label):
    """The figure as an <svg> element for the page, its ids prefixed."""
    buffer = io.StringIO()
    with rc_context(STYLE):
        fig.savefig(buffer, format="svg", metadata={"Date": None, "Creator": None})
    svg = buffer.getvalue()
    svg = svg[svg.index("<svg"):]
    svg = _METADATA.sub("", svg, count=1)  # the RDF block says nothing a reader needs
    clips = {old: f"clip{n}" for n, old in enumerate(dict.fromkeys(_CLIP_ID.findall(svg)))}
    if clips:
        svg = re.sub(r'(\bid="|#)(' + "|".join(clips) + r')\b', lambda m: m.group(1) + clips[m.group(2)],
                     svg)
    prefix = f"{name}-"
    found = _ID.findall(svg)
    ids = set(found)
    if ids:
        # A clip path's id hashes the text of its transform, which can name
        # an object's address: number those in order of appearance instead,
        # so that the same figure always gives the same page.
        clips = {i: f"clip{n}" for n, i in enumerate(dict.fromkeys(i for i in found if _CLIP_ID.fullmatch(i)))}
        pattern = re.compile(r'(\bid="|#)(' + "|".join(sorted(map(re.escape, ids), key=len,
                                                                  reverse=True)) + r')\b')
        svg = pattern.sub(lambda m: m.group(1) + prefix + clips.get(m.group(2), m.group(2)), svg)
    return svg.replace("<svg ", f'<svg role="img" aria-label="{label}" ', 1)


def runs_of(values):
    """(start, stop, value) of each stretch of equal values, stop exclusive."""
    values = np.asarray(values)
    if values.size == 0:
        return []
    edges = np.flatnonzero(values[1:] != values[:-1]) + 1
    starts = np.concatenate(([0], edges))
    stops = np.concatenate((edges, [values.size]))
    return [(int(a), int(b), values[a].item()) for a, b in zip(starts, stops)]


class Stretches:
    """runs_of() of values read a chunk at a time: [start, stop, value, x at
    start] of each stretch, and `x_end`, the x where the last one stops.
    Beyond `limit` stretches (a long input that changes often) the short
    ones, narrower than `width` rows, are merged, so that what is kept stays
    bounded: gaps between two stretches of the value `join` are closed
    (a mask's stretches stay shown); any other short stretch joins the one
    before it."""

    def __init__(self, limit=None, width=1, join=None):
        self.items = []
        self.limit, self.width, self.join = limit, width, join
        self.x_end = None

    def add(self, start, values, x):
        for a, b, value in runs_of(values):
            last = self.items[-1] if self.items else None
            if last is not None and last[2] == value and last[1] == start + a:
                last[1] = start + b
            else:
                self.items.append([start + a, start + b, value, float(x[a])])
        if self.limit is not None and len(self.items) > self.limit:
            self._merge()

    def _merge(self):
        merged = []
        for item in self.items:
            short = item[1] - item[0] < self.width
            if merged and self.join is not None and merged[-1][2] == self.join and item[2] == self.join:
                merged[-1][1] = item[1]  # a short gap closed before it
                continue
            if merged and short and item[2] != self.join:
                merged[-1][1] = item[1]
                continue
            merged.append(item)
        self.items = merged

    def closed(self):
        """The stretches as (x at start, x at stop, value), with the end's x."""
        ends = [item[3] for item in self.items[1:]] + [self.x_end]
        return [(item[3], end, item[2]) for item, end in zip(self.items, ends)]


def _stretches(x, values):
    x = np.asarray(x, dtype=float)
    found = Stretches()
    found.add(0, values, x)
    step = x[1] - x[0] if x.size > 1 else 1.0
    found.x_end = x[-1] + step if x.size else 0.0
    return found


def shade(ax, x, mask, colour, label=None, alpha=0.35):
    """Shades the stretches where mask holds, each x to the next x."""
    if np.asarray(x).size == 0 or not np.any(mask):
        return
    shade_stretches(ax, _stretches(x, np.asarray(mask, dtype=bool)), colour, label, alpha)


def shade_stretches(ax, stretches, colour, label=None, alpha=0.35):
    """Shades the stretches of True of a mask's Stretches."""
    for left, right, on in stretches.closed():
        if on:
            ax.axvspan(left, right, color=colour, alpha=alpha, lw=0, label=label)
            label = None


def band(ax, x, labels, colours, title):
    """A strip of labelled stretches (modes, phases) above the plots."""
    band_stretches(ax, _stretches(x, labels), colours, title)


def band_stretches(ax, stretches, colours, title):
    """band() of labels gathered as Stretches."""
    closed = stretches.closed()
    span = (closed[-1][1] - closed[0][0]) if closed else 1.0
    for left, right, value in closed:
        ax.axvspan(left, right, color=colours(value), lw=0)
        ax.axvline(left, color="white", lw=1)
        if (right - left) / span > 0.045:
            ax.text((left + right) / 2, 0.5, str(value), ha="center", va="center",
                    fontsize=8, clip_on=True)
    ax.set_yticks([])
    ax.set_ylim(0, 1)
    ax.grid(False)
    ax.set_ylabel(title, rotation=0, ha="right", va="center", fontsize=8)
    for side in ("left", "bottom"):
        ax.spines[side].set_visible(False)
    ax.tick_params(axis="x", length=0)


def handles(components, twin=None, faults=None):
    """Legend entries: one line per component, then the twin's dashes and
    the fault shading when there are any (their labels)."""
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    out = [Line2D([], [], color=c, lw=1.4, label=name) for name, c in zip(components, COMPONENTS)]
    if twin:
        out.append(Line2D([], [], color="black", lw=0.8, ls=(0, (3, 3)), label=twin))
    if faults:
        out.append(Patch(color=FAULT_COLOUR, alpha=0.35, label=faults))
    return out


def legend_row(ax, handles, ncols=6):
    """An axes given over to one legend for the whole figure."""
    ax.set_axis_off()
    ax.legend(handles=handles, loc="center", ncols=min(ncols, len(handles)), fontsize=8,
              handlelength=2.2)


def finite(values):
    """The values with infinities as gaps, as NaNs already are."""
    values = np.asarray(values, dtype=float)
    return np.where(np.isfinite(values), values, np.nan)


class Envelope:
    """A series of `n` points, given a chunk at a time, thinned for drawing:
    up to 2 * buckets points are kept as they are; beyond, the lowest and
    highest finite point of each of `buckets` stretches as numpy's
    array_split cuts them, so that a spike of one step survives; a stretch
    without a finite value stays a gap (its first point)."""

    def __init__(self, n, buckets=1500):
        self.whole = n <= 2 * buckets
        self.parts = []
        if not self.whole:
            q, r = divmod(n, buckets)
            self.starts = [i * q + min(i, r) for i in range(buckets)] + [n]
            # Per stretch, its first, lowest and highest point: (index, x, y),
            # index -1 while there is none. Arrays, not objects: a long series
            # leaves nothing scattered behind it.
            self.first, self.low, self.high = ((np.full(buckets, -1, dtype=np.int64),
                                                np.zeros(buckets), np.zeros(buckets)) for _ in range(3))

    def add(self, start, x, y):
        x = np.asarray(x, dtype=float)
        y = np.asarray(y, dtype=float)
        if self.whole:
            self.parts.append((x.copy(), y.copy()))
            return
        stop = start + y.size
        b = bisect.bisect_right(self.starts, start) - 1
        buckets = len(self.starts) - 1
        first, low, high = self.first, self.low, self.high
        while b < buckets and self.starts[b] < stop:
            a0, a1 = max(self.starts[b], start) - start, min(self.starts[b + 1], stop) - start
            part = y[a0:a1]
            if first[0][b] < 0:
                first[0][b], first[1][b], first[2][b] = start + a0, x[a0], part[0]
            good = np.flatnonzero(np.isfinite(part))
            if good.size:
                values = part[good]
                i = a0 + int(good[np.argmin(values)])
                if low[0][b] < 0 or y[i] < low[2][b]:
                    low[0][b], low[1][b], low[2][b] = start + i, x[i], y[i]
                i = a0 + int(good[np.argmax(values)])
                if high[0][b] < 0 or y[i] > high[2][b]:
                    high[0][b], high[1][b], high[2][b] = start + i, x[i], y[i]
            b += 1

    def points(self):
        """(x, y) to draw."""
        if self.whole:
            if not self.parts:
                return np.array([]), np.array([])
            return (np.concatenate([p[0] for p in self.parts]),
                    np.concatenate([p[1] for p in self.parts]))
        kept = []
        for b in range(len(self.starts) - 1):
            if self.low[0][b] < 0:
                kept.append(tuple(column[b] for column in self.first))
            else:
                points = {tuple(column[b] for column in self.low), tuple(column[b] for column in self.high)}
                kept.extend(sorted(points, key=lambda p: p[0]))
        return (np.array([p[1] for p in kept], dtype=float), np.array([p[2] for p in kept], dtype=float))


#: A value this many times the series' typical size (its 90th percentile of
#: magnitudes) would flatten the rest: the axis is clipped instead.
OUTLIER_FACTOR = 1e6


class ClippedAxis:
    """The y range of one plot's series, clipped when a few values dwarf the
    rest (1.2e300 among values near 1): the axis spans the other values, and
    the values beyond it are drawn on its edge as triangles, their largest
    named. `limits` is None when nothing needs clipping."""

    def __init__(self, series):
        values = [np.asarray(y, dtype=float) for y in series]
        size = np.concatenate([np.abs(v[np.isfinite(v)]) for v in values] + [np.zeros(0)])
        self.limits = None
        self.beyond = 0
        if not size.size:
            return
        typical = float(np.percentile(size, 90))
        if not typical > 0 or not float(size.max()) > OUTLIER_FACTOR * typical:
            return
        cut = OUTLIER_FACTOR * typical
        kept = np.concatenate([v[np.isfinite(v) & (np.abs(v) <= cut)] for v in values])
        low, high = float(kept.min()), float(kept.max())
        margin = 0.08 * (high - low) if high > low else max(abs(high), 1.0) * 0.1
        self.limits = (low - margin, high + margin)
        self.cut = cut
        far = size[size > cut]
        self.beyond, self.largest = int(far.size), float(far.max())

    def draw(self, ax, x, y, **style):
        """Plots (x, y) on ax, the values beyond the axis on its edge."""
        y = np.asarray(y, dtype=float)
        if self.limits is None:
            ax.plot(x, y, **style)
            return
        low, high = self.limits
        x = np.asarray(x, dtype=float)
        ax.plot(x, np.clip(y, low, high), **style)
        colour = style.get("color")
        for mask, edge, marker in ((y > high, high, "^"), (y < low, low, "v")):
            if np.any(mask):
                ax.plot(x[mask], np.full(int(mask.sum()), edge), ls="none", marker=marker, ms=6,
                        mfc="none", color=colour, clip_on=False)

    def finish(self, ax, name):
        """The axis's limits and its note (an SVG group with the id "clipped-<name>")."""
        if self.limits is None:
            return
        ax.set_ylim(*self.limits)
        ax.text(0.995, 0.96, f"clipped axis: {self.beyond} plotted values beyond it (▲▼), "
                f"up to {self.largest:.3g} in magnitude", transform=ax.transAxes, ha="right",
                va="top", fontsize=8, color="#444444",
                bbox={"facecolor": "white", "edgecolor": "#bbbbbb", "lw": 0.5, "alpha": 0.9},
                gid=f"clipped-{name}")


def keep_labels_inside(fig, ax, labels, right):
    """Widens the x axis (from `right`, its data units) until every label,
    placed to the right of its x, ends inside the figure: long counts next
    to a share near 100 % would otherwise run off the right edge. labels:
    (x, text artist) pairs."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    renderer = FigureCanvasAgg(fig).get_renderer()
    fig.draw(renderer)  # the layout as it will be saved
    box = ax.get_window_extent(renderer)
    edge = fig.bbox.x1 - 2  # a pixel or two of air
    need = right
    for x, text in labels:
        end = text.get_window_extent(renderer).x1
        if end > edge:
            # x sits at box.x0 + x / limit * width; its text is `end - anchor` wide.
            anchor = box.x0 + x / right * box.width
            room = edge - box.x0 - (end - anchor)
            if room > 0:
                need = max(need, x * box.width / room)
    if need > right:
        ax.set_xlim(0, need)
