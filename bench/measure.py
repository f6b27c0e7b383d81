"""Measured runs of the benchmarks' processes: wall clock and peak resident memory."""
import json
import os
import subprocess
import sys
import time

REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cantera_reference.py")


def measured(argv, cwd, preexec_fn=None):
    """One run of argv in cwd (preexec_fn run in the child first): (wall seconds, peak
    resident set in kB, standard output, standard error); a failed run ends the benchmark."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, preexec_fn=preexec_fn)
    out = p.stdout.read()
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{argv[0]} failed ({code}):\n{err}")
    return wall, usage.ru_maxrss, out, err


def reference(args, cwd, repeat, script=REFERENCE):
    """The best of `repeat` runs of cantera_reference.py (or `script`) ARGS, each in a Python
    process of its own, by their in-process time: its JSON record, with the whole process's
    wall time ("wall") and peak resident set ("process_rss_kb", the interpreter's included)."""
    best = None
    for _ in range(repeat):
        wall, rss, out, _ = measured([sys.executable, script, *args], cwd)
        r = json.loads(out.strip().splitlines()[-1])
        r["wall"], r["process_rss_kb"] = wall, rss
        if best is None or r["time"] < best["time"]:
            best = r
    return best
