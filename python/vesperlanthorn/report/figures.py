"""Figures as inline SVG, drawn with matplotlib without pyplot or a display.

Text becomes paths (no font is needed to show it), the file carries no date,
and every id inside a figure gets the figure's own prefix, so that several
figures can share one page without their clip paths and glyphs colliding.
"""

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
_METADATA = re.compile(r"\s*<metadata>.*?</metadata>", re.S)


def to_svg(fig, name, label):
    """The figure as an <svg> element for the page, its ids prefixed."""
    buffer = io.StringIO()
    with rc_context(STYLE):
        fig.savefig(buffer, format="svg", metadata={"Date": None, "Creator": None})
    svg = buffer.getvalue()
    svg = svg[svg.index("<svg"):]
    svg = _METADATA.sub("", svg, count=1)  # the RDF block says nothing a reader needs
    prefix = f"{name}-"
    ids = set(_ID.findall(svg))
    if ids:
        pattern = re.compile(r'(\bid="|#)(' + "|".join(sorted(map(re.escape, ids), key=len,
                                                                  reverse=True)) + r')\b')
        svg = pattern.sub(lambda m: m.group(1) + prefix + m.group(2), svg)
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


def shade(ax, x, mask, colour, label=None, alpha=0.35):
    """Shades the stretches where mask holds, each x to the next x."""
    x = np.asarray(x, dtype=float)
    if x.size == 0 or not np.any(mask):
        return
    step = x[1] - x[0] if x.size > 1 else 1.0
    for start, stop, on in runs_of(np.asarray(mask, dtype=bool)):
        if on:
            right = x[stop] if stop < x.size else x[-1] + step
            ax.axvspan(x[start], right, color=colour, alpha=alpha, lw=0,
                       label=label)
            label = None


def band(ax, x, labels, colours, title):
    """A strip of labelled stretches (modes, phases) above the plots."""
    x = np.asarray(x, dtype=float)
    step = x[1] - x[0] if x.size > 1 else 1.0
    span = (x[-1] + step - x[0]) if x.size else 1.0
    for start, stop, value in runs_of(labels):
        right = x[stop] if stop < x.size else x[-1] + step
        ax.axvspan(x[start], right, color=colours(value), lw=0)
        ax.axvline(x[start], color="white", lw=1)
        if (right - x[start]) / span > 0.045:
            ax.text((x[start] + right) / 2, 0.5, str(value), ha="center", va="center",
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


def envelope(x, y, buckets=1500):
    """(x, y) thinned for drawing: the lowest and highest point of each of
    `buckets` stretches, so a spike of one step survives; a stretch without
    a finite value stays a gap."""
    x = np.asarray(x, dtype=float)
    y = np.asarray(y, dtype=float)
    if y.size <= 2 * buckets:
        return x, y
    keep = []
    for part in np.array_split(np.arange(y.size), buckets):
        values = y[part]
        good = np.isfinite(values)
        if not good.any():
            keep.append(part[0])
            continue
        low = part[np.flatnonzero(good)[np.argmin(values[good])]]
        high = part[np.flatnonzero(good)[np.argmax(values[good])]]
        keep.extend(sorted({low, high}))
    keep = np.asarray(keep)
    return x[keep], y[keep]
