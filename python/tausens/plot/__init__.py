"""The command tausens-plot: the figures of a tausens run directory (main)."""
from .command import main

__all__ = ["main"]
