#!/usr/bin/env python3
"""Accuracy of the boundary value delay and sensitivities against the grid option -g.

    bench/accuracy.py TAUSENS [--grids 10 3 1]

For each case (h2o2.yaml and gri30.yaml H2/air, 1 atm) and grid, prints the KinSOL delay's
difference from the integration's, the leading five sensitivities against brute force in
Cantera's reactor network (cantera_reference.py, central differences), the largest relative error
over those five, the wall time and the peak memory of the tausens run.
"""
import argparse
import os
import re
import subprocess
import tempfile
import time

import cantera_reference

CASES = [
    ("h2o2.yaml", "H2:2,O2:1,N2:3.76", 1000.0, 1.0, "1e-2"),
    ("gri30.yaml", "H2:1.0,N2:3.76,O2:1.0", 1200.0, 1.0, "1e-3"),
]


def run(tausens, mech, comp, T0, P, t1, grid):
    with tempfile.TemporaryDirectory() as d:
        args = [tausens, "-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", t1, "-s",
                "-g", str(grid)]
        start = time.perf_counter()
        p = subprocess.Popen(args, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True)
        out = p.stdout.read()
        _, _, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
    ivp = float(re.search(r"\nIgnition Delay:\s*(\S+?)s\n", out).group(1))
    bvp = float(re.search(r"KinSOL Ignition Delay:\s*(\S+?)s\n", out).group(1))
    sens = {int(k): float(v) for k, v in re.findall(r"\nReaction +(\d+): +(\S+)", out)}
    npts = int(re.search(r"No: of time-steps: (\d+)", out).group(1))
    return ivp, bvp, sens, npts, wall, usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--grids", type=int, nargs="+", default=[10, 3, 1])
    a = ap.parse_args()
    print("| mechanism | -g | points | KinSOL vs integration delay | top-5 S_k (brute force) "
          "| worst top-5 error | time (s) | peak memory (MB) |")
    print("|---|---|---|---|---|---|---|---|")
    for mech, comp, T0, P, t1 in CASES:
        _, bf = cantera_reference.sensitivities(mech, comp, T0, P, False, 1e-12, 1e-20, 1e-3)
        top = sorted(bf, key=lambda r: -abs(r[1]))[:5]
        for g in a.grids:
            ivp, bvp, sens, npts, wall, mem = run(os.path.abspath(a.tausens), mech, comp, T0, P,
                                                  t1, g)
            cells = ", ".join(f"{k}: {sens[k]:+.3f} ({s:+.3f})" for k, s, _ in top)
            worst = max(abs(sens[k] / s - 1) for k, s, _ in top)
            print(f"| {mech} | {g} | {npts} | {100 * (bvp / ivp - 1):+.1f} % | {cells} "
                  f"| {100 * worst:.1f} % | {wall:.2f} | {mem:.0f} |")


if __name__ == "__main__":
    main()
