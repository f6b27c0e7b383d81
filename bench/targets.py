#!/usr/bin/env python3
"""tausens against the alternatives a user would otherwise run, with the ratios it aims at.

    bench/targets.py TAUSENS [--old OLD_TAUSENS] [--repeat N] [--quick]

1. Ignition only: the whole tausens process (wall clock) against Cantera's Python package
   loading the mechanism and integrating with ReactorNet.step() over the same span at the same
   tolerances (rtol = atol = 1e-14), timed inside a fresh Python process (interpreter start and
   `import cantera` left out). Target: ratio <= 1.0.
2. -s against the ignition-only run of the same case: <= 2 on h2o2.yaml, <= 3 on gri30.yaml,
   <= 4 on nDodecane_Reitz.yaml.
3. -s against brute force through Cantera's reactor network (2 nrxns + 1 integrations, each
   stopped where T crosses Tign, multipliers 1 +- 1e-3; bench/cantera_reference.py) on
   gri30.yaml: speed-up >= 100. Skipped with --quick.
4. -s -S against -s: the extra seconds, the size of speciesSensitivities.dat and the rate at
   which the extra time produced it.
5. Peak resident memory of -s runs, against OLD_TAUSENS (the build before these changes) when
   given: ratio <= 1.2.
Times are the best of --repeat runs, each tausens run in an empty directory. Prints the figures side by side and a summary of the ratios.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from measure import measured, reference

CASES = [
    # name, mechanism, phase, composition, T0 (K), P (atm), t1 (s), -s target
    ("h2o2 H2/air 1000 K", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1000.0, 1.0, 1e-2, 2.0),
    ("gri30 H2/air 1200 K", "gri30.yaml", None, "H2:1.0,N2:3.76,O2:1.0", 1200.0, 1.0, 1e-3, 3.0),
    ("gri30 CH4/air 1400 K", "gri30.yaml", None, "CH4:1,O2:2,N2:7.52", 1400.0, 1.0, 1e-2, 3.0),
    ("nDodecane 1000 K 10 atm", "nDodecane_Reitz.yaml", "nDodecane_IG",
     "c12h26:1,o2:18.5,n2:69.56", 1000.0, 10.0, 1e-2, 4.0),
]
TOL = 1e-14


def timed(argv, work, repeat):
    """Best wall time over `repeat` runs, the largest peak RSS (kB), and the last stdout.
    Each run starts in an empty directory (work/last), as a first run of a case would."""
    best, rss, out = None, 0, ""
    cwd = os.path.join(work, "last")
    for _ in range(repeat):
        shutil.rmtree(cwd, ignore_errors=True)
        os.makedirs(cwd)
        wall, peak, out, _ = measured(argv, cwd)
        best = wall if best is None else min(best, wall)
        rss = max(rss, peak)
    return best, rss, out


def stage_times(stages, args, work):
    """One in-process run of bench_stages: its JSON line of stage times."""
    cwd = os.path.join(work, "last")
    shutil.rmtree(cwd, ignore_errors=True)
    os.makedirs(cwd)
    p = subprocess.run([stages, *args], cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"{stages} failed ({p.returncode}):\n{p.stderr}")
    return json.loads(p.stderr.strip().splitlines()[-1])


def tausens_args(case, extra=()):
    _, mech, _, comp, T0, P, t1, _ = case
    return ["-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", str(t1), *extra]


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--old", help="the tausens build to compare peak memory with")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--quick", action="store_true", help="skip brute force")
    ap.add_argument("--only", help="run only cases whose name contains this text")
    a = ap.parse_args()
    tausens = os.path.abspath(a.tausens)
    old = os.path.abspath(a.old) if a.old else None
    work = tempfile.mkdtemp(prefix="tausens-targets-")
    cases = [c for c in CASES if not a.only or a.only in c[0]]
    summary = []

    print("1. Ignition only: tausens (whole process) vs Cantera Python (load + integration, "
          "in-process)")
    print(f"{'case':24s} {'tausens s':>10s} {'Cantera s':>10s} {'ratio':>6s} "
          f"{'steps':>13s} {'Jacobians':>10s}")
    ivp = {}
    for case in cases:
        wall, _, out = timed([tausens, *tausens_args(case)], work, a.repeat)
        nst = re.search(r"nst = (\d+)", out).group(1)
        nje = re.search(r"nje = (\d+)", out).group(1)
        _, mech, phase, comp, T0, P, t1, _ = case
        ct_r = reference(["ivp", mech, phase or "", comp, str(T0), str(P), str(t1), str(TOL),
                          str(TOL)], work, a.repeat)
        ratio = wall / ct_r["time"]
        ivp[case[0]] = wall
        print(f"{case[0]:24s} {wall:10.3f} {ct_r['time']:10.3f} {ratio:6.2f} "
              f"{nst + '/' + str(ct_r['steps']):>13s} {nje + '/' + str(ct_r['jacobians']):>10s}")
        summary.append((f"ignition only, {case[0]}", ratio, "<= 1.0", ratio <= 1.0))

    print("\n2. Sensitivities: tausens -s vs the ignition-only run")
    print(f"{'case':24s} {'-s s':>8s} {'no -s s':>8s} {'ratio':>6s} {'target':>7s} "
          f"{'-s MB':>7s} {'old -s MB':>9s} {'MB ratio':>8s}")
    sens = {}
    for case in cases:
        wall, rss, _ = timed([tausens, *tausens_args(case, ["-s"])], work, a.repeat)
        sens[case[0]] = wall
        ratio = wall / ivp[case[0]]
        old_mb = mb_ratio = ""
        if old:
            _, old_rss, _ = timed([old, *tausens_args(case, ["-s"])], work, 1)
            old_mb, mb_ratio = f"{old_rss / 1024:9.1f}", f"{rss / old_rss:8.2f}"
            summary.append((f"peak memory of -s vs the old build, {case[0]}", rss / old_rss,
                            "<= 1.2", rss / old_rss <= 1.2))
        print(f"{case[0]:24s} {wall:8.3f} {ivp[case[0]]:8.3f} {ratio:6.2f} {case[7]:7.1f} "
              f"{rss / 1024:7.1f} {old_mb:>9s} {mb_ratio:>8s}")
        summary.append((f"-s vs ignition only, {case[0]}", ratio, f"<= {case[7]:g}",
                        ratio <= case[7]))

    if not a.quick:
        print("\n3. Sensitivities: tausens -s vs brute force through Cantera's reactor network")
        print(f"{'case':24s} {'-s s':>8s} {'brute s':>9s} {'runs':>5s} {'speed-up':>9s} "
              f"{'brute MB':>9s}")
        for case in cases:
            if "gri30" not in case[1]:
                continue
            _, mech, _, comp, T0, P, _, _ = case
            # Each integration stopped at the crossing of Tign, or at 1 s.
            bf = reference(["brute", mech, "", comp, str(T0), str(P), "1.0", str(TOL), str(TOL)],
                           work, 1)
            speedup = bf["time"] / sens[case[0]]
            print(f"{case[0]:24s} {sens[case[0]]:8.3f} {bf['time']:9.2f} {bf['integrations']:5d} "
                  f"{speedup:9.1f} {bf['rss_kb'] / 1024:9.1f}")
            summary.append((f"brute force vs -s, {case[0]}", speedup, ">= 100", speedup >= 100))

    print("\n4. Species report: tausens -s -S vs -s (whole process); in-process (bench_stages): "
          "the sensitivity stage's extra time with -S, the report's writing alone, the rest "
          "(right-hand sides and solves)")
    print(f"{'case':24s} {'-s -S s':>8s} {'-s s':>8s} {'extra s':>8s} {'report MB':>10s} "
          f"{'MB/s':>7s} {'stage +s':>9s} {'write s':>8s} {'solves s':>9s}")
    stages = os.path.join(os.path.dirname(tausens), "bench_stages")
    for case in cases:
        wall, _, _ = timed([tausens, *tausens_args(case, ["-s", "-S"])], work, a.repeat)
        size = os.path.getsize(os.path.join(work, "last", "speciesSensitivities.dat")) / 1e6
        extra = max(wall - sens[case[0]], 1e-9)
        plain = [stage_times(stages, tausens_args(case, ["-s"]), work) for _ in range(a.repeat)]
        full = [stage_times(stages, tausens_args(case, ["-s", "-S"]), work)
                for _ in range(a.repeat)]
        stage = min(r["sens"] for r in full) - min(r["sens"] for r in plain)
        write = min(r["speciesWrite"] for r in full)
        solves = max(stage - write, 0.0)
        print(f"{case[0]:24s} {wall:8.3f} {sens[case[0]]:8.3f} {extra:8.3f} {size:10.1f} "
              f"{size / extra:7.0f} {stage:9.3f} {write:8.3f} {solves:9.3f}")
        summary.append((f"species report: its solves vs writing it, {case[0]}",
                        solves / max(write, 1e-9), "<= 1.0", solves <= write))

    print("\nSummary (ratio, target)")
    for what, value, target, ok in summary:
        print(f"  {what:58s} {value:8.2f}  {target:7s} {verdict(ok)}")


if __name__ == "__main__":
    main()
