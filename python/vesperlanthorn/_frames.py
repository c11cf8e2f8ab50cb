"""run() with its outputs as a pandas DataFrame, and the command's files read
exactly.

pandas' own CSV reader parses floats with a fast routine that is not
round-trip exact, reads "-0" in a whole-number column as 0 and turns
"nan(0x...)" payloads into text; read_scenario() and read_outputs() use the
command's own reader instead, so a file comes back bit for bit as the
command wrote it.
"""

import os

from . import _block

__all__ = ["run", "read_scenario", "read_outputs"]

_FAULT_COLUMNS = ("step", "element", "copy", "value")


def _pandas():
    try:
        import pandas
    except ImportError as e:  # pragma: no cover - pandas is a Debian package away
        raise ImportError("as_frame=True needs pandas (Debian package python3-pandas)") from e
    return pandas


def _fault_rows(faults, call="run: faults"):
    """What _block.run and _block._fly take: None, a path as str, or an
    iterable of rows (step, element, copy, value)."""
    if faults is None or isinstance(faults, str):
        return faults
    if isinstance(faults, os.PathLike):
        return os.fspath(faults)
    if hasattr(faults, "keys") and hasattr(faults, "__getitem__"):  # a DataFrame or dict
        missing = [c for c in _FAULT_COLUMNS if c not in faults]
        if missing:
            raise KeyError("%s has no column %r; a mapping needs the columns %s"
                           % (call, missing[0], ", ".join(_FAULT_COLUMNS)))
        return list(zip(*(list(faults[c]) for c in _FAULT_COLUMNS)))
    return faults


def _outputs_frame(outputs):
    pandas = _pandas()
    index = pandas.RangeIndex(len(outputs), name="step")
    return pandas.DataFrame(outputs, columns=list(_block.OUTPUT_COLUMNS), index=index)


def run(scenario, faults=None, *, as_frame=False):
    outputs = _block.run(scenario, _fault_rows(faults))
    return _outputs_frame(outputs) if as_frame else outputs


# The extension's own description, with what the package adds to it.
run.__doc__ = (
    "run(scenario, faults=None, *, as_frame=False) -> numpy.ndarray of shape (N, 9), float64\n"
    + _block.run.__doc__.split("\n", 1)[1]
    + """

faults may also be an os.PathLike, or a mapping (a pandas DataFrame) with
the columns step, element, copy and value. With as_frame=True the result is
a pandas DataFrame with the columns OUTPUT_COLUMNS and the index "step" (0 to
N - 1), as read_outputs(path, as_frame=True) reads the command's output file.""")


def read_scenario(path, *, as_frame=False):
    """read_scenario(path, *, as_frame=False)

    A scenario file of the command (header in0_0 .. in8, one row per step),
    read by the command's own reader: every double exactly as written
    (negative zeros, NaN payloads such as nan(0x1), hex floats), the same
    errors (ValueError naming the file, line and column; OSError when the
    file cannot be read). Returns an (N, 23) float64 array in the order of
    SCENARIO_COLUMNS, in7 and in8 as whole numbers, ready for run(); with
    as_frame=True a pandas DataFrame with those 23 columns (in7 and in8 of
    dtype uint32), which run() takes as it is.
    """
    scenario = _block._read_scenario(path)
    if not as_frame:
        return scenario
    pandas = _pandas()
    frame = pandas.DataFrame(scenario, columns=list(_block.SCENARIO_COLUMNS))
    return frame.astype({"in7": "uint32", "in8": "uint32"})


def read_outputs(path, *, as_frame=False):
    """read_outputs(path, *, as_frame=False)

    An output file of the command (`vesperlanthorn run -o`, header step,
    out0_0 .. out2_2), read exactly as the command wrote it; the steps must
    count from 0. Returns an (N, 9) float64 array in the order of
    OUTPUT_COLUMNS, as run() does; with as_frame=True a pandas DataFrame as
    run(..., as_frame=True) gives.
    """
    outputs = _block._read_outputs(path)
    return _outputs_frame(outputs) if as_frame else outputs
