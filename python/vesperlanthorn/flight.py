"""Flying the block: a spacecraft with the block in its loop.

``fly(mission)`` flies a mission (a dict with the structure of a mission
file, a path to one, or None for the command's built-in mission) exactly as
``vesperlanthorn fly`` does, and returns the trajectory and the summary
figures. See docs/flight.md for the mission keys, their
units and defaults, and the conventions.
"""

import collections
import errno
import numbers
import os

import numpy as np

from . import _block
from ._frames import _fault_rows, _pandas
from ._progress import progress_for

#: The trajectory's columns that hold whole numbers (int64 in the result);
#: in_saa and in_eclipse only come with a mission's environment.
INTEGER_COLUMNS = ("step", "phase", "mode", "in7", "in8", "faults", "in_saa", "in_eclipse")

Flight = collections.namedtuple("Flight", ["trajectory", "summary"])
Flight.__doc__ = """The result of fly(): the trajectory (a dict of column name to a 1-D
numpy array, or a pandas DataFrame) and the summary (a dict)."""


class MissionNotFoundError(FileNotFoundError, ValueError):
    """A mission file that is not there: a FileNotFoundError, as open()
    raises it, and a ValueError, as every other bad mission is."""


class FlightError(RuntimeError):
    """The spacecraft's state went non-finite. ``step`` and ``time_s`` say
    where; ``trajectory`` holds the steps up to and including that one and
    ``summary`` the figures so far."""

    def __init__(self, message, step, time_s, trajectory, summary):
        super().__init__(message)
        self.step = step
        self.time_s = time_s
        self.trajectory = trajectory
        self.summary = summary


def _whole_number(name, value, bits):
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"fly: {name} must be an integer, got {type(value).__name__}")
    value = int(value)
    if not 0 <= value < 2 ** bits:
        raise ValueError(f"fly: {name} must be 0 to {2 ** bits - 1}, got {value}")
    return value


def _trajectory(columns, data, dataframe):
    table = {}
    for i, name in enumerate(columns):
        column = data[:, i]
        table[name] = column.astype(np.int64) if name in INTEGER_COLUMNS else column
    if dataframe:
        return _pandas().DataFrame(table)  # only when asked for
    return table


def fly(mission=None, *, seed=None, noise_seed=None, twin=False, fault_script=None,
        via_block=False, dataframe=False, progress=False, controller=None):
    """fly(mission=None, *, seed=None, noise_seed=None, twin=False, fault_script=None, via_block=False, dataframe=False, progress=False, controller=None) -> Flight

    Flies ``mission`` with the block in the loop, from a freshly loaded
    block, and puts the block's state back as it was afterwards (the C
    library's generator is left where the flight leaves it).

    mission       a dict with the mission file's structure (``{"flight":
                  {...}, "spacecraft": {...}, "phase": [{...}, ...]}``), a
                  path to a mission file, or None for the built-in mission.
    seed          srand(seed) before the first step, like ``fly --seed``.
    noise_seed    the sensors' noise seed instead of the mission's.
    twin          also fly the fault-free twin; the summary's "twin" says
                  whether and where the flight left it.
    fault_script  instead of the mission's fault_script: a fault-script
                  file (rows step,element,copy,value), rows (step, element,
                  copy, value) or a DataFrame with those columns; a value
                  is a number or "flip:BIT"; steps count control steps
                  from 0. With a law for controller, the rows name the
                  law's elements (``name``, or ``name[k]`` for value k of a
                  longer one; copy 1 to the law's copies), checked as the
                  file's rows are.
    via_block     every step through the block interface (the same flight).
    dataframe     return the trajectory as a pandas DataFrame.
    progress      show the flight's progress on standard error: a tqdm bar
                  where tqdm is installed, else a plain line every 5 s.
    controller    the law in the loop instead of the mission's [controller]
                  table: a dict like that table, ``{"law": "block"}`` (the
                  default), a built-in law's name or a law plugin's path
                  (relative to the working directory), and the law's
                  parameters as further keys. A law other than the block
                  flies without the block's injector and takes no fault
                  script or via_block; the summary's "law" names it.

    Returns ``Flight(trajectory, summary)``: the trajectory's columns are
    those of ``fly -o`` (step, time_s, phase, mode, rate_x_rad_s ..
    rate_z_rad_s, q_0 .. q_3, pointing_error_rad, in0_0 .. in8, out0_0 ..
    out2_2, dipole_x_am2 .., wheel_torque_x_nm .., wheel_momentum_x_nms ..,
    faults), and after them, when the mission has the environment's tables
    ([mission] epoch, [environment], [disturbances], [orbit] kind, [sensors]
    gyro, as the built-in mission does), in_saa, in_eclipse (0 or 1, int64)
    and disturbance_torque_x_nm .. _z_nm: bit for bit what the command
    writes. The summary gives per phase the detumble or settling time and
    final error, the faults, the twin comparison, the mission failure
    predicate (``summary["failed"]``, ``summary["failures"]``) and, with
    the environment, ``summary["environment"]``: the steps that began inside
    the SAA and in eclipse (``saa_steps``, ``eclipse_steps``) and their
    shares of all steps (``saa_share``, ``eclipse_share``, 0 to 1); None
    without it.

    Raises ValueError for a bad mission (the message names the key),
    TypeError for a value of the wrong kind, and FlightError when the
    spacecraft's state goes non-finite.
    """
    seed = _whole_number("seed", seed, 32)
    noise_seed = _whole_number("noise_seed", noise_seed, 64)
    if isinstance(mission, (str, os.PathLike)) and not os.path.exists(mission):
        raise MissionNotFoundError(errno.ENOENT, "cannot open the mission file: no such file",
                                   os.fspath(mission))
    bar = progress_for(progress, "fly", "steps")
    try:
        columns, data, summary = _block._fly(mission, seed, noise_seed, bool(twin),
                                             _fault_rows(fault_script, "fly: fault_script"),
                                             bool(via_block), bar, controller)
    finally:
        if bar is not None:
            bar.close()
    trajectory = _trajectory(columns, data, dataframe)
    problem = summary["non_finite"]
    if problem is not None:
        raise FlightError(problem["message"], problem["step"], problem["time_s"], trajectory,
                          summary)
    return Flight(trajectory, summary)


def read_trajectory(path, *, as_frame=False):
    """read_trajectory(path, *, as_frame=False)

    A trajectory of ``vesperlanthorn fly -o``, read by the command's own
    number reader: every double exactly as written (negative zeros, NaN
    payloads), which pandas.read_csv does not promise. Trajectories written
    before the units were in the column names (time, rate_0,
    pointing_error, ...) are read too; either way the columns come back
    under today's names (time_s, rate_x_rad_s, pointing_error_rad, ...).
    A trajectory of a mission with the environment has its five columns
    (in_saa, in_eclipse, disturbance_torque_x_nm ..) after faults. Returns what fly() gives as its trajectory: a dict of column name to a
    1-D numpy array (the whole-number columns as int64), or with
    as_frame=True a pandas DataFrame. ValueError names the file, line and
    column of a bad field; OSError when the file cannot be read.
    """
    columns, data = _block._read_trajectory(path)
    return _trajectory(columns, data, as_frame)
