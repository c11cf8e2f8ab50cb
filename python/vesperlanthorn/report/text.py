"""Numbers and names as the pages write them."""

import math

import numpy as np

from .. import _block


def exact(values):
    """Doubles in the command's own spelling (shortest round trip, NaN payloads)."""
    return _block._format_doubles(np.asarray(values, dtype=np.float64).ravel())


def exact1(value):
    return exact([value])[0]


def percent(share, digits=2):
    """0.01234 as "1.23 %"; small shares keep two significant digits."""
    if share is None or (isinstance(share, float) and math.isnan(share)):
        return "–"
    value = 100.0 * share
    if value != 0 and abs(value) < 10 ** -digits:
        return f"{value:.2g} %"
    return f"{value:.{digits}f} %"


def interval(low, high, digits=2):
    return f"[{percent(low, digits)}, {percent(high, digits)}]"


def counted(n, singular, plural=None):
    return f"{n} {singular if n == 1 else (plural or singular + 's')}"


def kinds_text(pairs):
    """"zero-sign 3, pi-flip 1" from (kind, count) pairs, leaving out zeros."""
    shown = [f"{kind} {count}" for kind, count in pairs if count]
    return ", ".join(shown) if shown else "none"


def general(x, digits=4):
    """A figure for reading (not for copying): 4 significant digits."""
    if x is None or (isinstance(x, float) and math.isnan(x)):
        return "–"
    if isinstance(x, float) and math.isinf(x):
        return "∞" if x > 0 else "−∞"
    return f"{x:.{digits}g}"


def spans(steps):
    """"40-279, 300" from sorted step numbers."""
    steps = list(steps)
    if not steps:
        return "none"
    parts, start, last = [], steps[0], steps[0]
    for s in steps[1:] + [None]:
        if s is not None and s == last + 1:
            last = s
            continue
        parts.append(str(start) if start == last else f"{start}–{last}")
        if s is not None:
            start = last = s
    return ", ".join(parts)


def mode_name(mode):
    return f"mode {mode}" if mode in (0, 1, 2) else "no law"
