"""Orvanex from Python: measurement data files as numpy arrays, and runs,
live streams, plans and analyses through the installed `orvanex`
executable.

    import orvanex
    m = orvanex.run(program="LEVEL(100,2);", period=10)   # period in ms
    m.t, m.current, m.potential                           # s, A, V
    m = orvanex.read("cell.orx")

Units: times in seconds, currents in amperes, potentials in volts, except
where an argument says otherwise (the period of run() and plan() in
milliseconds, the program's values in its axes' units, as the command line
takes them).
"""
from ._measurement import Axis, FileFormatError, Measurement, Record, read
from ._program import (ENVIRONMENT_VARIABLE, ExecutableNotFound, Journal, OrvanexError, Point,
                       RunStream, analyze, find_executable, plan, recover_list, run)

__all__ = ["Axis", "ENVIRONMENT_VARIABLE", "ExecutableNotFound", "FileFormatError", "Journal",
           "Measurement", "OrvanexError", "Point", "Record", "RunStream", "analyze",
           "find_executable", "plan", "read", "recover_list", "run"]
__version__ = "3.0.0"
