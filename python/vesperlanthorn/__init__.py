"""The Vesperlanthorn attitude-control block, stepped from Python.

The block itself is the extension module vesperlanthorn._block; this package
re-exports it whole (run, step, read, write, snapshot, restore, seed,
default_scenario, BlockState, StepOutputs and the name constants) and adds
what is written in Python around it: run(..., as_frame=True), and
read_scenario() and read_outputs(), which read the command's files exactly.
"""

try:
    from . import _block
    from ._block import *  # noqa: F401,F403 - the block's API is the package's API
    from ._frames import read_outputs, read_scenario, run  # noqa: F401
    from ._version import __version__  # noqa: F401

    from .flight import Flight, FlightError, MissionNotFoundError, fly, read_trajectory  # noqa: F401 - the closed loop
    from ._census import census, extrapolate  # noqa: F401 - every single flip, at real rates
except ImportError as error:
    # Built for Debian's interpreter, where Debian's numpy lives; another
    # python3 first on PATH (pyenv, a virtualenv) finds the package in the
    # same user site but lacks what it needs, or loads a module of another ABI.
    import sys as _sys
    if _sys.executable == "/usr/bin/python3":
        raise
    raise ImportError(
        f"vesperlanthorn is built for Debian's /usr/bin/python3, not {_sys.executable} "
        f"(Python {_sys.version.split()[0]}): run it with /usr/bin/python3 "
        f"({error})") from error

__doc__ = _block.__doc__
__all__ = sorted({name for name in dir(_block) if not name.startswith("_")}
                 | {"read_scenario", "read_outputs", "Flight", "FlightError", "MissionNotFoundError", "fly",
                    "read_trajectory", "census", "extrapolate"})
