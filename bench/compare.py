#!/usr/bin/env python3
"""tausens side by side with what a user would otherwise run: Cantera's own reactor network.

  compare.py TAUSENS BENCH_STAGES [--quick] [--repeat N]

1. Time integration: `tausens` without -s against Cantera's ReactorNet stepped with step()
   to the same end time at the same tolerances (rtol = atol = 1e-14).
2. Boundary value solve: the stage times of one -s run (bench_stages) and KINSOL iterations.
3. Sensitivities: `tausens -s` against brute force, 2 x nrxns + 1 integrations with
   ReactorNet (the same tolerances, multipliers 1 +- 1e-3; cantera_reference.py).
Times are wall-clock seconds, best of --repeat runs; peak memory is the maximum resident
set size of the process (Cantera's includes the Python interpreter).
"""
import argparse
import json
import os
import re
import subprocess
import tempfile

from measure import measured, reference

CASES = [
    # name, mechanism, composition, T0 (K), P (atm), t1 (s)
    ("H2/air h2o2.yaml", "h2o2.yaml", "H2:2,O2:1,N2:3.76", 1000.0, 1.0, 1e-2),
    ("H2/air gri30.yaml", "gri30.yaml", "H2:1.0,N2:3.76,O2:1.0", 1200.0, 1.0, 1e-3),
    ("CH4/air gri30.yaml", "gri30.yaml", "CH4:1,O2:2,N2:7.52", 1400.0, 1.0, 1e-2),
]
RTOL = ATOL = 1e-14


def timed(argv, cwd, repeat):
    """The run of argv with the best wall time of `repeat`: (wall, peak kB, stdout, stderr)."""
    best = None
    for _ in range(repeat):
        run = measured(argv, cwd)
        if best is None or run[0] < best[0]:
            best = run
    return best


def tausens_args(case, extra=()):
    _, mech, comp, T0, P, t1 = case
    return ["-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", str(t1), *extra]


def cantera(case, mode, repeat, work):
    """Cantera in a Python process of its own: in-process time (mechanism load and
    integration) and whole-process wall time (interpreter start and import too)."""
    _, mech, comp, T0, P, t1 = case
    return reference([mode, mech, "", comp, str(T0), str(P), str(t1), str(RTOL), str(ATOL)],
                     work, repeat)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tausens")
    ap.add_argument("stages")
    ap.add_argument("--quick", action="store_true", help="skip brute force on gri30.yaml")
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    tausens, stages = os.path.abspath(a.tausens), os.path.abspath(a.stages)
    work = tempfile.mkdtemp(prefix="tausens-bench-")

    print("1. Time integration (tausens without -s vs Cantera ReactorNet.step(), rtol = atol = 1e-14)")
    print("   tausens: whole process; Cantera: in-process (load + integration) and whole process")
    print(f"{'case':22s} {'tausens s':>10s} {'Cantera s':>10s} {'ratio':>6s} {'Cantera':>8s} "
          f"{'ratio':>6s} {'tausens MB':>10s} {'Cantera MB':>10s} {'steps':>12s}")
    for case in CASES:
        wall, rss, out, _ = timed([tausens, *tausens_args(case)], work, a.repeat)
        nst = re.search(r"nst = (\d+)", out).group(1)
        ct_r = cantera(case, "ivp", a.repeat, work)
        print(f"{case[0]:22s} {wall:10.3f} {ct_r['time']:10.3f} {wall / ct_r['time']:6.2f} "
              f"{ct_r['wall']:8.3f} {wall / ct_r['wall']:6.2f} "
              f"{rss / 1024:10.1f} {ct_r['process_rss_kb'] / 1024:10.1f} "
              f"{nst + '/' + str(ct_r['steps']):>12s}")

    print("\n2. Stages of one -s run (in-process, seconds)")
    print(f"{'case':22s} {'set-up':>8s} {'integr.':>8s} {'BVP':>8s} {'sens.':>8s} "
          f"{'BVP/int':>8s} {'(BVP+sens)/int':>14s} {'npts':>5s} {'KINSOL nni':>10s}")
    for case in CASES:
        best = None
        for _ in range(a.repeat):
            err = subprocess.run([stages, *tausens_args(case, ["-s"])], cwd=work, check=True,
                                 capture_output=True, text=True).stderr
            r = json.loads(err.strip().splitlines()[-1])
            if best is None or r["ivp"] + r["bvp"] + r["sens"] < best["ivp"] + best["bvp"] + best["sens"]:
                best = r
        out = subprocess.run([tausens, *tausens_args(case, ["-s"])], cwd=work, check=True,
                             capture_output=True, text=True).stdout
        nni = re.search(r"nni      = +(\d+)", out).group(1)
        r = best
        print(f"{case[0]:22s} {r['setup']:8.3f} {r['ivp']:8.3f} {r['bvp']:8.3f} {r['sens']:8.3f} "
              f"{r['bvp'] / r['ivp']:8.2f} {(r['bvp'] + r['sens']) / r['ivp']:14.2f} {r['npts']:5d} {nni:>10s}")

    print("\n3. Sensitivities (tausens -s vs brute force with Cantera ReactorNet)")
    print(f"{'case':22s} {'tausens -s':>10s} {'-s / no -s':>10s} {'brute s':>9s} {'runs':>5s} "
          f"{'speed-up':>8s} {'tausens MB':>10s} {'brute MB':>9s}")
    for case in CASES:
        if a.quick and "gri30" in case[1]:
            continue
        wall_s, rss_s, _, _ = timed([tausens, *tausens_args(case, ["-s"])], work, a.repeat)
        wall_0, _, _, _ = timed([tausens, *tausens_args(case)], work, a.repeat)
        bf = cantera(case, "multipliers", 1, work)
        print(f"{case[0]:22s} {wall_s:10.3f} {wall_s / wall_0:10.2f} {bf['time']:9.2f} "
              f"{bf['integrations']:5d} {bf['time'] / wall_s:8.1f} {rss_s / 1024:10.1f} "
              f"{bf['process_rss_kb'] / 1024:9.1f}")


if __name__ == "__main__":
    main()
