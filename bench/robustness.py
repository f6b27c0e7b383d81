#!/usr/bin/env python3
"""Robustness of the boundary value solve over a grid of conditions.

    bench/robustness.py TAUSENS [--old OLD] [--phi 0.5 1] [--no-brute-force]

h2o2.yaml H2/air at T0 = 1000, 1125, ..., 2000 K and 1, 10 and 40 atm (27 cases per
equivalence ratio), with -t 0.1. Each case is run with -s on the default grid; it counts as a success when
the run prints sensitivities, as "no ignition" when the integration says so, and as a failure
otherwise (the first line of standard error is shown). A success shows which solve gave it (the
first, or the retry its note names: line search, midpoints, or the trajectory sampled again
from the marched guess or the integration's states, with that grid's steps per sample) and the
KinSOL delay against the integration's. For every success, the leading
reaction is run again with -g 1 and compared with brute force in Cantera's reactor network
(central differences of that one reaction). With --old, an earlier binary is run on the same
cases and its outcome shown beside.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

import cantera_reference

MECH = "h2o2.yaml"
TEMPERATURES = [1000 + 125 * i for i in range(9)]
PRESSURES = [1.0, 10.0, 40.0]


def composition(phi):
    return f"H2:{2 * phi:g},O2:1,N2:3.76"


RETRIES = {"with a line search": "line search", "on the denser grid": "midpoints",
           "from the marched guess": "marched", "from the integration's own states": "states"}


def solved_by(stdout, stderr):
    """Which solve converged, and its KinSOL delay against the integration's."""
    m = re.search(r"Note: the retry (.*) converged\n", stderr)
    how = RETRIES.get(m.group(1), m.group(1)) if m else "first"
    grids = re.findall(r"a sample every (\d+) solver steps from a thousandth", stderr)
    if how in ("marched", "states") and grids:
        how += f", every {grids[-1]}"
    ivp = re.search(r"\nIgnition Delay: +(\S+)s", stdout)
    bvp = re.search(r"KinSOL Ignition Delay: +(\S+)s", stdout)
    off = f"{100 * (float(bvp.group(1)) / float(ivp.group(1)) - 1):+6.1f} %" if ivp and bvp else ""
    return f"{how:<17} {off:>8}"


def run(tausens, comp, T0, P, grid=None):
    args = [tausens, "-T", str(T0), "-P", str(P), "-m", MECH, "-c", comp, "-t", "1e-1", "-s"]
    if grid:
        args += ["-g", str(grid)]
    with tempfile.TemporaryDirectory() as d:
        p = subprocess.run(args, cwd=d, capture_output=True, text=True)
    sens = {int(k): float(v) for k, v in re.findall(r"\nReaction +(\d+): +(\S+)", p.stdout)}
    sens = {k: s for k, s in sens.items() if math.isfinite(s)}
    if "\nIgnition Delay:" not in p.stdout:
        return "no ignition", {}, ""
    if sens:
        return "ok", sens, solved_by(p.stdout, p.stderr)
    first = next((line for line in p.stderr.splitlines() if line.strip()), "")
    return "failed", {}, first[:70]


def brute_force_one(comp, T0, P, k, h=1e-3):
    gas = cantera_reference.solution(MECH)
    Tign = cantera_reference.ignition_temperature(gas, comp, T0, P, False)
    return cantera_reference.reaction_sensitivity(gas, comp, T0, P, False, Tign, k, h, 1e-12,
                                                  1e-20, 1e-1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--old", help="an earlier tausens binary to run beside")
    ap.add_argument("--phi", type=float, nargs="+", default=[0.5, 1.0])
    ap.add_argument("--no-brute-force", action="store_true")
    a = ap.parse_args()
    new = os.path.abspath(a.tausens)
    old = os.path.abspath(a.old) if a.old else None
    for phi in a.phi:
        comp = composition(phi)
        counts = {"ok": 0, "no ignition": 0, "failed": 0}
        old_ok = 0
        worst = 0.0
        print(f"\nphi = {phi:g} ({comp})")
        print(f"{'T0':>6} {'P':>5}  {'outcome':<12}"
              + (f" {'earlier':<12}" if old else "")
              + f"  {'solved by':<17} {'KinSOL':>8}  leading k: S_k(-g 1) brute force  error")
        for P in PRESSURES:
            for T0 in TEMPERATURES:
                outcome, sens, why = run(new, comp, T0, P)
                counts[outcome] += 1
                line = f"{T0:>6} {P:>5g}  {outcome:<12}"
                if old:
                    o, _, _ = run(old, comp, T0, P)
                    old_ok += o == "ok"
                    line += f" {o:<12}"
                if outcome == "ok":
                    line += f"  {why}"
                if outcome == "ok" and not a.no_brute_force:
                    k = max(sens, key=lambda r: abs(sens[r]))
                    _, fine, _ = run(new, comp, T0, P, grid=1)
                    bf = brute_force_one(comp, T0, P, k)
                    if k in fine:
                        err = abs(fine[k] / bf - 1)
                        worst = max(worst, err)
                        line += f"  {k:>3}: {fine[k]:+.4f} {bf:+.4f}  {100 * err:5.1f} %"
                    else:
                        line += f"  {k:>3}: -g 1 gave no sensitivities"
                elif outcome != "ok" and why:
                    line += f"  {why}"
                print(line, flush=True)
        total = sum(counts.values())
        print(f"sensitivities in {counts['ok']} of {total}, no ignition in "
              f"{counts['no ignition']}, failed {counts['failed']}"
              + (f"; earlier binary: sensitivities in {old_ok} of {total}" if old else "")
              + ("" if a.no_brute_force else
                 f"; worst leading-reaction error with -g 1: {100 * worst:.1f} %"))


if __name__ == "__main__":
    sys.exit(main())
