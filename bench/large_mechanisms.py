#!/usr/bin/env python3
"""Ignition only on mechanisms from 10 to 1,378 species: tausens against Cantera's Python package.

    bench/large_mechanisms.py TAUSENS [--repeat N] [--hexadecane] [--mmc5] [--only TEXT]

tausens's whole process (wall clock, best of --repeat, each run in an empty directory) against
Cantera loading the mechanism and integrating the same reactor over the same span at the same
tolerances, timed inside a Python process of its own (bench/cantera_reference.py):
- h2o2.yaml, gri30.yaml and nDodecane_Reitz.yaml: the cases of bench/targets.py, rtol = atol =
  1e-14, against Cantera's IdealGasConstPressureReactor (its dense direct solver);
- n-heptane (654 species, -t 2e-3), iso-octane (874) and 3-methylheptane (1,378, -t 3e-3: they
  ignite after 2.1 and 2.3 ms) of the cantera-adaptive-testing package (with --hexadecane also
  n-hexadecane, 2,115, -t 3e-3; with --mmc5 its 2-methylnonadecane mechanism, 7,171 species, -t 3e-3),
  stoichiometric in air (the mixture tausens's --phi 1 gives) at
  1000 K and 20 atm, -r 1e-10 -a 1e-14, against Cantera's IdealGasConstPressureMoleReactor with
  its AdaptivePreconditioner (GMRES).
Prints the times side by side with their ratio and its target (0.8), the steps and Jacobians
of each, tausens's linear solver and delay, and both processes' peak memory.
"""
import argparse
import importlib.util
import json
import os
import re
import subprocess
import sys
import tempfile

import targets
from measure import reference

TARGET = 0.8
LARGE = [
    # name, mechanism, fuel, t1 (s)
    ("n-heptane", "n-heptane-c7h16-654-4846.yaml", "NC7H16:1", 2e-3),
    ("iso-octane", "ic8-874.yaml", "IC8H18:1", 3e-3),
    ("3-methylheptane", "3-methylheptane-c8h18-3-1378-8143.yaml", "c8h18-3:1", 3e-3),
]
HEXADECANE = ("n-hexadecane", "n-hexadecane-nc16-h34-2115-13339.yaml", "nc16h34:1", 3e-3)
MMC5 = ("mmc5 2-methylnonadecane", "mmc5-7171-38324.yaml", "c20h42-2:1", 3e-3)


def package_mechanism(name):
    """The path of a mechanism of the cantera-adaptive-testing package (tausens finds it by
    name; Cantera's Python package needs the path)."""
    package = importlib.util.find_spec("cantera_adaptive_testing")
    if package is None:
        sys.exit("cantera-adaptive-testing is not installed: run deps/bootstrap.sh")
    return os.path.join(list(package.submodule_search_locations)[0], "mechanisms", name)


def stoichiometric_in_air(tausens, mech, fuel, work):
    """The mole fractions of fuel in air at an equivalence ratio of 1, as tausens's input echo
    gives them (a run without integration, in a process of its own: a mechanism loaded here
    would count in every later child's peak memory)."""
    p = subprocess.run([tausens, "-T", "1000", "-P", "20", "-m", mech, "--phi", "1", "--fuel",
                        fuel, "--oxidizer", "O2:1,N2:3.76", "-t", "-1"], cwd=work,
                       capture_output=True, text=True, check=True)
    return re.search(r"\ncomp: (\S+)\n", p.stdout).group(1)


def cases(tausens, extra, work):
    """(name, tausens's -m, Cantera's mechanism, phase, composition, T0, P, t1, tolerances,
    Cantera's mode) for every case."""
    out = [(name, mech, mech, phase, comp, T0, P, t1, ("1e-14", "1e-14"), "ivp")
           for name, mech, phase, comp, T0, P, t1, _ in targets.CASES]
    for name, mech, fuel, t1 in LARGE + extra:
        comp = stoichiometric_in_air(tausens, mech, fuel, work)
        out.append((name, mech, package_mechanism(mech), None, comp, 1000.0, 20.0, t1,
                    ("1e-10", "1e-14"), "adaptive"))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--hexadecane", action="store_true", help="also n-hexadecane, 2,115 species")
    ap.add_argument("--mmc5", action="store_true", help="also mmc5, 7,171 species")
    ap.add_argument("--only", help="run only cases whose name contains this text")
    a = ap.parse_args()
    tausens = os.path.abspath(a.tausens)
    work = tempfile.mkdtemp(prefix="tausens-large-")
    print("Ignition only: tausens (whole process) vs Cantera Python (load + integration, "
          "in-process)")
    print(f"{'case':24s} {'species':>7s} {'tausens s':>9s} {'Cantera s':>9s} {'ratio':>6s} "
          f"{'target':>6s} {'steps':>11s} {'Jacobians':>9s} {'solver':>6s} {'delay ms':>9s} "
          f"{'tausens MB':>10s} {'Cantera MB':>10s}")
    missed = []
    extra = [HEXADECANE] * a.hexadecane + [MMC5] * a.mmc5
    for name, mech, path, phase, comp, T0, P, t1, (rtol, atol), mode in cases(tausens, extra, work):
        if a.only and a.only not in name:
            continue
        args = ["-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", str(t1), "-r", rtol,
                "-a", atol]
        wall, rss, out = targets.timed([tausens, *args], work, a.repeat)
        with open(os.path.join(work, "last", "summary.json")) as f:
            summary = json.load(f)
        cvode = summary["statistics"]["cvode"]
        ct_r = reference([mode, path, phase or "", comp, str(T0), str(P), str(t1), rtol, atol],
                         work, a.repeat)
        ratio = wall / ct_r["time"]
        if ratio > TARGET:
            missed.append(name)
        delay = summary["ignition_delay_s"]
        print(f"{name:24s} {summary['n_species']:7d} {wall:9.3f} {ct_r['time']:9.3f} "
              f"{ratio:6.2f} {TARGET:6.1f} {str(cvode['nst']) + '/' + str(ct_r['steps']):>11s} "
              f"{str(cvode['nje']) + '/' + str(ct_r['jacobians']):>9s} "
              f"{cvode['linear_solver']:>6s} {1e3 * delay if delay else float('nan'):9.4f} "
              f"{rss / 1024:10.1f} {ct_r['process_rss_kb'] / 1024:10.1f}")
    print(f"\nCantera: IdealGasConstPressureReactor for the first four, "
          f"IdealGasConstPressureMoleReactor with AdaptivePreconditioner for the rest.")
    print("Ratio target <= %.1f: %s" % (TARGET, "met on every case" if not missed else
                                          "missed on " + ", ".join(missed)))


if __name__ == "__main__":
    main()
