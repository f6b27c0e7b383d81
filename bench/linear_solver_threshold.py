#!/usr/bin/env python3
"""The sizes from which the ignition run's sparse solver beats the dense one, and GMRES the
sparse one.

    taskset -c CPU bench/linear_solver_threshold.py TAUSENS [--repeat N] [--tight]

Ignition only, the whole tausens process with --linear-solver dense, sparse and gmres on
mechanisms from 10 to 654 species, stoichiometric in air at 1000 K and 20 atm, -r 1e-10
-a 1e-14 (with --tight: the default -r 1e-14 -a 1e-14); best of --repeat runs, taking turns.
Prints the times, the ratios sparse/dense and gmres/sparse, the solver steps of each and how
far the sparse and gmres delays are from the dense one.
"""
import argparse
import os
import re
import tempfile

import targets

AIR = "O2:1,N2:3.76"
CASES = [
    # mechanism, fuel, t1 (s)
    ("h2o2.yaml", "H2:1", 1e-2),
    ("gri30.yaml", "CH4:1", 6e-2),
    ("n-dodecane-65.yaml", "NC12H26:1", 2e-3),
    ("nDodecane_Reitz.yaml", "c12h26:1", 2e-3),
    ("dme-propane-122.yaml", "CH3OCH3:1", 2e-3),
    ("jetA-detailed-NOx-203.yaml", "POSF10325:1", 3e-3),
    ("i-pentanol-511.yaml", "ic5h11oh:1", 2e-3),
    ("n-heptane-c7h16-654-4846.yaml", "NC7H16:1", 2e-3),
]


def run(tausens, mech, fuel, t1, solver, tolerances, work, repeat):
    args = [tausens, "-T", "1000", "-P", "20", "-m", mech, "--phi", "1", "--fuel", fuel,
            "--oxidizer", AIR, "-t", str(t1), *tolerances, "--linear-solver", solver]
    wall, _, out = targets.timed(args, work, repeat)
    delay = float(re.search(r"\nIgnition Delay:\s*(\S+?)s\n", out).group(1))
    steps = int(re.search(r"nst = (\d+)", out).group(1))
    # The header's fields after time, T and P (each ends with a tab).
    with open(os.path.join(work, "last", "output.dat")) as f:
        species = len(re.search(r"\n *#time\(s\)\t(.*)\n", f.read()).group(1).split("\t")) - 3
    return wall, delay, steps, species


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tight", action="store_true")
    a = ap.parse_args()
    tolerances = [] if a.tight else ["-r", "1e-10", "-a", "1e-14"]
    work = tempfile.mkdtemp(prefix="tausens-threshold-")
    print(f"{'mechanism':32s} {'species':>7s} {'dense s':>8s} {'sparse s':>8s} {'gmres s':>8s} "
          f"{'sp/de':>6s} {'gm/sp':>6s} {'steps d/s/g':>16s} {'sparse apart':>12s} "
          f"{'gmres apart':>11s}")
    for mech, fuel, t1 in CASES:
        best = {}
        for _ in range(a.repeat):
            for solver in ("dense", "sparse", "gmres"):
                r = run(os.path.abspath(a.tausens), mech, fuel, t1, solver, tolerances, work, 1)
                if solver not in best or r[0] < best[solver][0]:
                    best[solver] = r
        d, s, g = best["dense"], best["sparse"], best["gmres"]
        steps = f"{d[2]}/{s[2]}/{g[2]}"
        print(f"{mech:32s} {d[3]:7d} {d[0]:8.3f} {s[0]:8.3f} {g[0]:8.3f} {s[0] / d[0]:6.2f} "
              f"{g[0] / s[0]:6.2f} {steps:>16s} {abs(s[1] / d[1] - 1):12.1e} "
              f"{abs(g[1] / d[1] - 1):11.1e}", flush=True)


if __name__ == "__main__":
    main()
