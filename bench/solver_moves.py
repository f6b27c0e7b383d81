#!/usr/bin/env python3
"""How far an ignition-only run's delay moves between two builds, against Cantera's reactor
network at tight tolerances: per case the old and new delays (the printed one, at a solver
step, and summary.json's crossing on CVODE's interpolant, nan for a build without it), their distance from Cantera's
crossing (rtol 1e-13, atol 1e-20; the quadratic through its last three steps) and the
linear solver each build chose.

    taskset -c CPU bench/solver_moves.py OLD NEW
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from large_mechanisms import package_mechanism, stoichiometric_in_air  # noqa: E402
import work_precision as wp  # noqa: E402

CASES = [
    # name, mechanism, fuel, t1 (s), packaged, constant volume
    ("nDodecane cp", "nDodecane_Reitz.yaml", "c12h26:1", 2e-3, False, False),
    ("nDodecane cv", "nDodecane_Reitz.yaml", "c12h26:1", 2e-3, False, True),
    ("dme-propane cp", "dme-propane-122.yaml", "CH3OCH3:1", 2e-3, True, False),
    ("n-heptane cp", "n-heptane-c7h16-654-4846.yaml", "NC7H16:1", 2e-3, True, False),
]


def cantera(path, comp, t1, cv):
    import cantera as ct
    # The ideal-gas phase tausens takes when the file's first one is not.
    phase = "nDodecane_IG" if path == "nDodecane_Reitz.yaml" else None
    gas = ct.Solution(path, phase, transport_model=None)
    gas.TPX = wp.T0, wp.P_ATM * ct.one_atm, comp
    gas.equilibrate("UV" if cv else "HP")
    Tign = wp.T0 + 0.2 * (gas.T - wp.T0)
    gas.TPX = wp.T0, wp.P_ATM * ct.one_atm, comp
    r = (ct.IdealGasReactor if cv else ct.IdealGasConstPressureReactor)(gas, clone=False)
    net = ct.ReactorNet([r])
    if gas.n_species >= wp.LARGE_FROM:
        r = (ct.IdealGasMoleReactor if cv else ct.IdealGasConstPressureMoleReactor)(
            gas, clone=False)
        net = ct.ReactorNet([r])
        net.preconditioner = ct.AdaptivePreconditioner()
    net.rtol, net.atol = 1e-13, 1e-20
    last = [(0.0, wp.T0)]
    while net.time <= t1:
        last = (last + [(net.step(), r.T)])[-3:]
        if last[-1][1] >= Tign:
            return wp.crossing_in_step(last, Tign)
    return float("nan")


def tausens(binary, args, work):
    p = subprocess.run([binary, *args], cwd=work, capture_output=True, text=True, check=True)
    with open(os.path.join(work, "summary.json")) as f:
        s = json.load(f)
    # A build without the ignition block: its printed delay only.
    return (s["ignition_delay_s"], (s.get("ignition") or {}).get("delay_s", math.nan),
            s["statistics"]["cvode"])


def main():
    warnings.simplefilter("ignore")  # the mechanisms' deprecations, on every load
    old, new = (os.path.abspath(a) for a in sys.argv[1:3])
    work = tempfile.mkdtemp(prefix="tausens-moves-")
    print(f"{'case':16s} {'solver old/new':>15s} {'steps old/new':>14s} {'printed moved':>13s} "
          f"{'old from Cantera':>16s} {'new from Cantera':>16s} {'interp. old':>11s} "
          f"{'interp. new':>11s}")
    for name, mech, fuel, t1, packaged, cv in CASES:
        comp = stoichiometric_in_air(new, mech, fuel, work)
        args = ["-T", str(wp.T0), "-P", str(wp.P_ATM), "-m", mech, "-c", comp, "-t", str(t1)]
        args += ["-v"] * cv
        o, n = tausens(old, args, work), tausens(new, args, work)
        ref = cantera(package_mechanism(mech) if packaged else mech, comp, t1, cv)
        print(f"{name:16s} {o[2]['linear_solver'] + '/' + n[2]['linear_solver']:>15s} "
              f"{str(o[2]['nst']) + '/' + str(n[2]['nst']):>14s} {abs(n[0] / o[0] - 1):13.1e} "
              f"{abs(o[0] / ref - 1):16.1e} {abs(n[0] / ref - 1):16.1e} "
              f"{abs(o[1] / ref - 1):11.1e} {abs(n[1] / ref - 1):11.1e}", flush=True)


if __name__ == "__main__":
    main()
