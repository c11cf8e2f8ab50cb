"""progress=True for the package's long calls: a tqdm bar on standard error
where tqdm is installed (Debian's python3-tqdm), otherwise a plain line every
five seconds, as the command's --progress writes."""

import sys
import time


class Progress:
    """A callable progress(done, total) for the extension, and close()."""

    def __init__(self, desc, unit):
        self._desc, self._unit = desc, unit
        self._bar = None
        self._start = self._last = time.monotonic()
        try:
            from tqdm import tqdm
        except ImportError:
            tqdm = None
        self._tqdm = tqdm

    def __call__(self, done, total):
        if self._tqdm is not None:
            if self._bar is None:
                self._bar = self._tqdm(total=total or None, desc=self._desc, unit=self._unit,
                                       file=sys.stderr)
            if total and total != self._bar.total:
                self._bar.total = total  # the flight ended before its longest length
            self._bar.update(done - self._bar.n)
            return
        now = time.monotonic()
        if now - self._last < 5 and done < total:
            return
        self._last = now
        rate = done / max(now - self._start, 1e-9)
        left = ", %.0f s left" % ((total - done) / rate) if total and rate > 0 else ""
        print("vesperlanthorn.%s: %d of %d %s, %.0f %s/s%s"
              % (self._desc, done, total, self._unit, rate, self._unit, left), file=sys.stderr)

    def close(self):
        if self._bar is not None:
            self._bar.close()


def progress_for(enabled, desc, unit):
    """A Progress when enabled, else None (the extension then calls nothing)."""
    return Progress(desc, unit) if enabled else None
