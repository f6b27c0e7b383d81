"""The commands tausens-plot and tausens-sweep of an installed wheel, and the modules they
share with the package (the figures, the sweep file's reader), installed in tools/ beside
this file."""
import os
import sys


def tool_module(name):
    """One of the modules in tools/ (which import each other by their own names)."""
    import importlib
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools")
    if tools not in sys.path:
        sys.path.insert(0, tools)
    return importlib.import_module(name)


def plot():
    sys.exit(tool_module("tausens_plot").main())


def sweep():
    sys.exit(tool_module("tausens_sweep").main())
