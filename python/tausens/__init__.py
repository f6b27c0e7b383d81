"""tausens from Python: the ignition delay of a homogeneous adiabatic reactor and its
sensitivities, computed by the same core as the command line `tausens`, with the same numbers.

    import tausens
    r = tausens.ignition("gri30.yaml", 1200.0, 1.0, "H2:1.0,N2:3.76,O2:1.0", time=1e-3,
                         sensitivities=True)
    r.ignition_delay, r.bvp_ignition_delay
    r.sensitivities.head()

See doc/python.md for the whole interface. The package also holds the commands tausens-plot
(tausens.plot) and tausens-sweep (tausens.sweeps), and the readers of a run's files
(tausens.files): they run without the extension, which is loaded when a run is first asked for.
"""

import importlib as _importlib

from ._errors import (CanteraWarning, DirectoryBusyError, Error, InputError, OutputError,
                      SolverError)

# What needs the extension (or pandas), by the module that holds it: imported when first used.
_LAZY = {"ignition": "._ignition", "ONE_ATMOSPHERE": "._ignition", "IgnitionResult": "._result",
         "sweep": ".sweeps.api", "SweepResult": ".sweeps.api", "__version__": "._version"}


def __getattr__(name):
    if name not in _LAZY:
        raise AttributeError(f"module 'tausens' has no attribute {name!r}")
    module = _importlib.import_module(_LAZY[name], __name__)
    value = module.version() if name == "__version__" else getattr(module, name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(list(globals()) + list(_LAZY))


__all__ = ["ignition", "IgnitionResult", "sweep", "SweepResult", "Error", "InputError", "SolverError", "OutputError",
           "DirectoryBusyError", "CanteraWarning", "ONE_ATMOSPHERE", "__version__"]
