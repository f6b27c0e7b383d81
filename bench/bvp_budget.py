#!/usr/bin/env python3
"""The boundary value stage within its budget, where the method cannot solve: n-heptane's
two-stage ignitions.

    bvp_budget.py TAUSENS [--cpu C] [--only TEXT] [--old OLD_TAUSENS]

n-heptane (n-heptane-c7h16-654-4846.yaml) in air, phi 1, 20 atm: 800 K to 2.2 ms, the same
with -g 3, and 700 K to 7.3 ms. Per case, whole tausens processes pinned to one core (taskset
-c C), one after the other: the ignition run alone, -s with the defaults (the boundary value
solve and its retries until their budget, then the adjoint's S_k standing in) and -s --method
adjoint. Printed: each wall time and its ratio to the ignition run's, how the -s run ended
(the stand-in note), the largest |S_k(-s) - S_k(adjoint)| / max |S_k|, and the adjoint's sum of
S_k (the sum rule: -1). With --old, the -s run of an older build beside it (it ran its
retries for 57 to 89 minutes and more: expect a long wait).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

MECH = "n-heptane-c7h16-654-4846.yaml"
COMP = "NC7H16:1,O2:11,N2:41.36"
CASES = [
    ("800 K", ["-T", "800", "-P", "20", "-t", "0.0022"]),
    ("800 K -g 3", ["-T", "800", "-P", "20", "-t", "0.0022", "-g", "3"]),
    ("700 K", ["-T", "700", "-P", "20", "-t", "0.0073"]),
]


def run(binary, args, cpu, where):
    os.makedirs(where, exist_ok=True)
    start = time.monotonic()
    p = subprocess.run(["taskset", "-c", str(cpu), binary, "-m", MECH, "-c", COMP] + args,
                       cwd=where, capture_output=True, text=True)
    wall = time.monotonic() - start
    summary = None
    path = os.path.join(where, "summary.json")
    if os.path.exists(path):
        summary = json.load(open(path))
    return p, wall, summary


def sensitivities(summary):
    if not summary or not summary.get("sensitivities"):
        return {}
    return {e["reaction"]: e["S"] for e in summary["sensitivities"]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("tausens")
    ap.add_argument("--cpu", type=int, default=0)
    ap.add_argument("--only", default="")
    ap.add_argument("--old")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in CASES:
            if a.only not in name:
                continue
            here = os.path.join(tmp, name.replace(" ", "_"))
            _, ign, _ = run(a.tausens, args, a.cpu, here + "/ign")
            p, s, ss = run(a.tausens, args + ["-s"], a.cpu, here + "/s")
            _, adj, sa = run(a.tausens, args + ["-s", "--method", "adjoint"], a.cpu,
                             here + "/adj")
            S, A = sensitivities(ss), sensitivities(sa)
            largest = max((abs(v) for v in A.values()), default=float("nan"))
            diff = max((abs(S[k] - A[k]) for k in A if k in S), default=float("nan"))
            ended = next((line for line in p.stderr.splitlines() if "instead" in line or
                          line.startswith("Error: no sensitivities")), "(no stand-in)")
            ended = re.sub(r"\s+", " ", ended)[:150]
            print(f"{name:11s} ignition {ign:7.1f} s | -s {s:7.1f} s ({s / ign:5.1f} x) "
                  f"method {ss.get('sensitivity_method') if ss else None} | adjoint {adj:6.1f} s "
                  f"({adj / ign:4.1f} x) | max |S-S_adj|/max {diff / largest:.1e} | "
                  f"adjoint's sum {sum(A.values()):.6f}")
            print(f"            -s: {ended}")
            if a.old:
                _, old, so = run(a.old, args + ["-s"], a.cpu, here + "/old")
                O = sensitivities(so)
                odiff = max((abs(O[k] - A[k]) for k in A if k in O), default=float("nan"))
                print(f"            old -s {old:7.1f} s ({old / ign:6.1f} x), max |S-S_adj|/max "
                      f"{odiff / largest:.1e}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
