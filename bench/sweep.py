#!/usr/bin/env python3
"""A 24-case sweep through tausens-sweep (Snakemake) against the loop a user would
otherwise write: the same tausens runs one after another.

    bench/sweep.py [TAUSENS] [--cores 1,4,all] [--keep DIR]

Cases: gri30.yaml, CH4/air at phi 0.5 and 1, 1 and 10 atm, T0 1100 to 1600 K in 6 steps,
-s, -t 1 s. For every N it prints the sweep's wall time (the whole tausens-sweep command:
the mixture check, Snakemake, the gather rule and the figures) beside the loop's time
divided by N; the tausens runs' own wall time inside the sweep (from their summary.json:
on a busy machine N runs side by side are slower than one alone), divided by N; the fixed
part (from the command's start to the first case's start, and from the last case's end to
the command's end: Snakemake's start, the mixture check, sweep.csv and the figures); and
the engine's overhead per case, (wall - fixed - tausens in the sweep / N) / (cases / N),
and with the fixed part shared out over the cases, (wall - tausens in the sweep / N) /
(cases / N).
"""
import json
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, os.pardir, "tools")
sys.path.insert(0, TOOLS)
import tausens_sweep_file  # noqa: E402

SWEEP = """\
mechanism: gri30.yaml
fuel: CH4:1
oxidizer: O2:1,N2:3.76
phi: [0.5, 1]
T0: {from: 1100, to: 1600, steps: 6}
P: [1, 10]
time: 1
sensitivities: true
"""


def loop(tausens, case_list, scratch):
    """The plain loop: every case's tausens command in a directory of its own."""
    times = []
    for case in case_list:
        d = os.path.join(scratch, "loop", case["name"])
        os.makedirs(d)
        start = time.perf_counter()
        subprocess.run([tausens, *case["args"]], cwd=d, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return times


def timed_sweep(tausens, path, out, cores):
    start = time.perf_counter()
    p = subprocess.run([sys.executable, os.path.join(TOOLS, "tausens-sweep"), path, "--cores",
                        str(cores), "--tausens", tausens, "--output", out],
                       capture_output=True, text=True)
    wall = time.perf_counter() - start
    if p.returncode != 0 or "24 of 24 cases ok" not in p.stdout:
        sys.exit(f"tausens-sweep failed (status {p.returncode}):\n{p.stdout}\n{p.stderr}")
    end = time.time()
    inside, started, finished = 0.0, [], []
    for name in os.listdir(os.path.join(out, "cases")):
        with open(os.path.join(out, "cases", name, "result.json")) as f:
            result = json.load(f)
        inside += result["summary"]["wall_time_s"]
        started.append(result["started"])
        finished.append(result["finished"])
    return wall, inside, min(started) - (end - wall), end - max(finished)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens", nargs="?", default=os.path.join(HERE, os.pardir, "build",
                                                               "tausens"))
    ap.add_argument("--cores", default="1,4,all",
                    help="comma-separated core counts; all = os.cpu_count()")
    ap.add_argument("--keep", help="keep the sweep directories under this directory")
    opts = ap.parse_args()
    tausens = os.path.abspath(opts.tausens)
    cores = [os.cpu_count() if c == "all" else int(c) for c in opts.cores.split(",")]
    scratch = opts.keep or tempfile.mkdtemp(prefix="tausens-bench-sweep-")
    os.makedirs(scratch, exist_ok=True)
    path = os.path.join(scratch, "sweep.yaml")
    with open(path, "w") as f:
        f.write(SWEEP)
    sweep, _ = tausens_sweep_file.read_sweep(path)
    case_list = tausens_sweep_file.cases(sweep, "gri30.yaml")
    n = len(case_list)
    print(f"machine: {os.cpu_count()} cores; load average at start "
          f"{os.getloadavg()[0]:.1f}")
    times = loop(tausens, case_list, scratch)
    serial = sum(times)
    print(f"{n} cases, each on its own (the loop): {serial:.1f} s in all, "
          f"{min(times):.2f} to {max(times):.2f} s, mean {serial / n:.2f} s per case")
    print()
    print(f"{'N':>3}  {'sweep wall (s)':>14}  {'loop / N (s)':>12}  {'ratio':>5}  "
          f"{'tausens in sweep / N (s)':>24}  {'fixed: start + end (s)':>22}  "
          f"{'overhead per case (s)':>21}  "
          f"{'with fixed (s)':>14}  {'load':>4}")
    for N in cores:
        out = os.path.join(scratch, f"sweep-{N}")
        wall, inside, start, tail = timed_sweep(tausens, path, out, N)
        fixed = start + tail
        ideal = serial / N
        per_case = (wall - fixed - inside / N) / (n / N)
        with_fixed = (wall - inside / N) / (n / N)
        print(f"{N:>3}  {wall:>14.1f}  {ideal:>12.1f}  {wall / ideal:>5.2f}  {inside / N:>24.1f}  "
              f"{f'{start:.1f} + {tail:.1f}':>22}  {per_case:>21.2f}  {with_fixed:>14.2f}  "
              f"{os.getloadavg()[0]:>4.1f}", flush=True)
    print()
    print("target: overhead per case <= 2 s")
    if not opts.keep:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
