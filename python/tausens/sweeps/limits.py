"""The ranges tausens accepts, as the binary itself gives them (`tausens --limits -m MECH`,
JSON): the sweep file is checked against them, so that it and the runs cannot disagree."""
import json
import subprocess
import tempfile

from .case import error_message


class LimitsError(Exception):
    """tausens could not give its ranges for the mechanism; the message says why (tausens's
    own words where it said something)."""


def binary_limits(tausens, mechanism):
    """{"T0_K": [lo, hi] (the mechanism's thermodynamic range), "P_atm", "t1_s", "atol",
    "rtol", "ftol": [lo, hi], "forced": the keys --force lifts, ...}."""
    # In a directory of its own: a legacy mechanism's conversion may leave files there.
    with tempfile.TemporaryDirectory(prefix="tausens-sweep-limits-") as d:
        try:
            done = subprocess.run([tausens, "--limits", "-m", mechanism], cwd=d,
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL)
        except OSError as e:
            raise LimitsError(f"cannot run {tausens}: {e.strerror}")
    if done.returncode != 0:
        raise LimitsError(error_message(done.stderr) or
                          f"tausens --limits ended with status {done.returncode}")
    try:
        limits = json.loads(done.stdout)
        if not isinstance(limits, dict):
            raise ValueError("not an object")
    except ValueError as e:
        raise LimitsError(f"tausens --limits gave no JSON ranges ({e})")
    return limits
