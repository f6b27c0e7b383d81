#!/usr/bin/env python3
"""Brute-force reaction sensitivities of the ignition delay with Cantera's reactor network
(cantera_reference.py: S_k = [ln tau(m_k = 1 + h) - ln tau(m_k = 1 - h)] / [ln(1 + h) -
ln(1 - h)], with tau the time at which T first reaches Tign = T0 + 0.2 (Teq - T0),
interpolated linearly in the step), and what the scripts that hold one tausens case against
brute force share: its options and its tausens run.

  brute_force.py MECH COMPOSITION T0 P_ATM [-v] [--rtol R] [--atol A] [--h H] [--top N]
Prints "k S_k equation" for every reaction, or the top N by |S_k|.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from cantera_reference import sensitivities


def add_case_options(ap):
    """The options shared by the scripts that hold one tausens case against brute force."""
    ap.add_argument("--tausens")
    ap.add_argument("--grid", type=int, default=0, help="tausens -g (default: its own)")
    ap.add_argument("--case", nargs=5, metavar=("MECH", "COMP", "T0", "P", "T1"),
                    default=["h2o2.yaml", "H2:2,O2:1,N2:3.76", "1000", "1", "1e-2"])
    ap.add_argument("-v", action="store_true", help="constant volume")


def parsed_case(ap):
    """The command line, brute force's tolerances added as its last options: the options and
    (mech, comp, T0, P, t1) from those of add_case_options."""
    ap.add_argument("--rtol", type=float, default=1e-12)
    ap.add_argument("--atol", type=float, default=1e-20)
    a = ap.parse_args()
    mech, comp, T0, P, t1 = a.case
    return a, (mech, comp, float(T0), float(P), float(t1))


def tausens_output(tausens, case, cv, grid, extra, name):
    """The text of the file `name` that tausens -s (with `extra` options) writes for `case`,
    run in a scratch directory."""
    mech, comp, T0, P, t1 = case
    args = [tausens, "-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", str(t1), "-s",
            *extra]
    if grid:
        args += ["-g", str(grid)]
    if cv:
        args.append("-v")
    with tempfile.TemporaryDirectory() as d:
        p = subprocess.run(args, cwd=d, capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit(f"tausens failed ({p.returncode}):\n{p.stderr}")
        with open(os.path.join(d, name), newline="") as f:
            return f.read()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mech")
    p.add_argument("comp")
    p.add_argument("T0", type=float)
    p.add_argument("P", type=float)
    p.add_argument("-v", action="store_true", help="constant volume")
    p.add_argument("--rtol", type=float, default=1e-12)
    p.add_argument("--atol", type=float, default=1e-20)
    p.add_argument("--h", type=float, default=1e-3)
    p.add_argument("--top", type=int, default=0)
    a = p.parse_args()
    base, sens = sensitivities(a.mech, a.comp, a.T0, a.P, a.v, a.rtol, a.atol, a.h)
    print(f"# tau = {base:.9e} s")
    rows = sorted(sens, key=lambda r: -abs(r[1]))[: a.top] if a.top else sens
    for k, s, eq in rows:
        print(f"{k} {s:.6e} {eq}")


if __name__ == "__main__":
    sys.exit(main())
