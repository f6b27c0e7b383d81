"""The commands tausens-plot and tausens-sweep of an installed wheel: their modules are
installed in tools/ beside this file."""
import os
import sys


def _tools():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools"))


def plot():
    _tools()
    import tausens_plot
    sys.exit(tausens_plot.main())


def sweep():
    _tools()
    import tausens_sweep
    sys.exit(tausens_sweep.main())
