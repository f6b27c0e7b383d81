"""tausens from Python: the ignition delay of a homogeneous adiabatic reactor and its
sensitivities, computed by the same core as the command line `tausens`, with the same numbers.

    import tausens
    r = tausens.ignition("gri30.yaml", 1200.0, 1.0, "H2:1.0,N2:3.76,O2:1.0", time=1e-3,
                         sensitivities=True)
    r.ignition_delay, r.bvp_ignition_delay
    r.sensitivities.head()

See doc/python.md for the whole interface.
"""

import os as _os

from . import _core
from ._core import version as __version__
from ._errors import (CanteraWarning, DirectoryBusyError, Error, InputError, OutputError,
                      SolverError)
from ._ignition import ONE_ATMOSPHERE, ignition
from ._result import IgnitionResult
from ._sweep import SweepResult, sweep
from .validate import ValidationResult, validate

# A wheel brings Cantera's data files (gri30.yaml, h2o2.yaml, ...) along: looked in last, as by
# the wheel's binary, so that the working directory's and CANTERA_DATA's files come first.
_data = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "cantera-data")
if _os.path.isdir(_data):
    _core.append_data_directory(_data)

__all__ = ["ignition", "IgnitionResult", "sweep", "SweepResult", "validate", "ValidationResult", "Error", "InputError", "SolverError", "OutputError",
           "DirectoryBusyError", "CanteraWarning", "ONE_ATMOSPHERE", "__version__"]
