"""The Vesperlanthorn attitude-control block, stepped from Python.

The block itself is the extension module vesperlanthorn._block; this package
re-exports it whole (run, step, read, write, snapshot, restore, seed,
default_scenario, BlockState and the name constants) and adds what is
written in Python around it.
"""

from . import _block
from ._block import *  # noqa: F401,F403 - the block's API is the package's API

from .flight import Flight, FlightError, fly  # noqa: F401 - the closed loop

__doc__ = _block.__doc__
__all__ = [name for name in dir(_block) if not name.startswith("_")]
__all__ += ["Flight", "FlightError", "fly"]
