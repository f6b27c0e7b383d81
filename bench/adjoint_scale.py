#!/usr/bin/env python3
"""The adjoint's cost against the ignition run's, from 10 to 7,171 species.

    adjoint_scale.py TAUSENS [--repeat N] [--cpu C] [--only TEXT] [--large] [--mmc5]
                     [--brute N [--modes cp,cv]] [--old OLD_TAUSENS]

Every case stoichiometric in air (tausens's --phi 1) at 1000 K and 20 atm, -r 1e-10 -a 1e-14:
h2o2.yaml and gri30.yaml H2/air, nDodecane_Reitz.yaml, n-heptane (654 species); with
--large also iso-octane (874) and n-hexadecane (2,115); with --mmc5 mmc5 (7,171). Per case
three whole tausens processes, pinned to one core (taskset -c C) and taking turns, --repeat
times: the ignition run alone, -s --method adjoint (with its error estimate) and the same with
--error-estimate none. Printed: the best wall time of each, the adjoint's best time over the
ignition run's (target 2.0 with the estimate, 1.6 without) and the range of that ratio within
each turn, the peak memory of each and its ratio (target 2.0), the backward steps. With --old,
the same adjoint run of an older build beside it (its best time, its ratio to this build's
ignition run, and the largest |S_k - S_k(old)| / max |S_k|).

With --brute N: the top N reactions by |S_k| of the adjoint run, each by brute force in
Cantera's reactor network (bench/cantera_reference.py: central differences, multipliers
1 +- 1e-2, rtol 1e-13, atol 1e-20), at constant pressure and at constant volume (--modes: either
alone), and the worst |S_k / S_k(brute force) - 1| over them (target 0.5 %).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

TOLERANCES = ["-r", "1e-10", "-a", "1e-14"]
CASES = [
    # name, mechanism, phase (None: the file's first), fuel, t1 (s)
    ("h2o2 H2/air", "h2o2.yaml", None, "H2:1", 1e-2),
    ("gri30 H2/air", "gri30.yaml", None, "H2:1", 1e-2),
    ("nDodecane", "nDodecane_Reitz.yaml", "nDodecane_IG", "c12h26:1", 1e-2),
    ("n-heptane", "n-heptane-c7h16-654-4846.yaml", None, "NC7H16:1", 2e-3),
]
LARGE = [
    ("iso-octane", "ic8-874.yaml", None, "IC8H18:1", 3e-3),
    ("n-hexadecane", "n-hexadecane-nc16-h34-2115-13339.yaml", None, "nc16h34:1", 3e-3),
]
MMC5 = [("mmc5", "mmc5-7171-38324.yaml", None, "c20h42-2:1", 3e-3)]
TARGET_WITH, TARGET_WITHOUT, TARGET_MEMORY, TARGET_BRUTE = 2.0, 1.6, 2.0, 5e-3


def mechanism_path(mech):
    """The file Cantera's Python package loads: the cantera-adaptive-testing package's
    mechanisms by path, Cantera's own by name."""
    import importlib.util
    spec = importlib.util.find_spec("cantera_adaptive_testing")
    if spec is not None:
        path = os.path.join(list(spec.submodule_search_locations)[0], "mechanisms", mech)
        if os.path.exists(path):
            return path
    return mech


def case_args(tausens, mech, fuel, t1, work):
    """-m ... -c (the stoichiometric mole fractions, from tausens's echo) ... -t t1."""
    m = [mech]
    p = subprocess.run([tausens, "-T", "1000", "-P", "20", "-m", *m, "--phi", "1", "--fuel", fuel,
                        "--oxidizer", "O2:1,N2:3.76", "-t", "-1"], cwd=work,
                       capture_output=True, text=True)
    found = re.search(r"\ncomp: (\S+)\n", p.stdout)
    if p.returncode != 0 or not found:
        sys.exit(f"tausens could not set up {mech}:\n{p.stderr}")
    return ["-T", "1000", "-P", "20", "-m", *m, "-c", found.group(1), "-t", str(t1),
            *TOLERANCES], found.group(1)


def printed_sensitivities(out):
    return {int(k): float(v) for k, v in re.findall(r"^Reaction\s+(\d+):\s+(\S+)", out, re.M)}


def run(argv, work, cpu):
    wall, rss, out, _ = measure.measured(["taskset", "-c", str(cpu), *argv], work)
    return wall, rss, out


def backward_steps(work):
    with open(os.path.join(work, "summary.json")) as f:
        s = json.load(f)
    stats = (s.get("adjoint") or {}).get("statistics") or {}
    return stats.get("nst")


def brute_force(mech, phase, comp, cv, reactions):
    """{k: S_k} by brute force for the reactions (cantera_reference.py's central differences)."""
    import cantera_reference as cr
    gas = cr.solution(mechanism_path(mech), phase)
    Tign = cr.ignition_temperature(gas, comp, 1000.0, 20.0, cv)
    return {k: cr.reaction_sensitivity(gas, comp, 1000.0, 20.0, cv, Tign, k, 1e-2, 1e-13, 1e-20,
                                       1.0) for k in reactions}


def span(best, values):
    """The ratio of the best times, and its range over the turns."""
    return f"{best:.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=min(os.sched_getaffinity(0)))
    ap.add_argument("--only", help="run only cases whose name contains this text")
    ap.add_argument("--large", action="store_true", help="also iso-octane and n-hexadecane")
    ap.add_argument("--mmc5", action="store_true", help="also mmc5, 7,171 species")
    ap.add_argument("--brute", type=int, default=0, metavar="N",
                    help="the top N reactions against brute force")
    ap.add_argument("--old", help="an older build's tausens, for its adjoint beside this one")
    ap.add_argument("--modes", default="cp,cv",
                    help="the modes of --brute: cp (constant pressure), cv (constant volume)")
    a = ap.parse_args()
    tausens = os.path.abspath(a.tausens)
    old = os.path.abspath(a.old) if a.old else None
    # Removed at exit: the runs' output.dat files reach hundreds of MB on mmc5.
    scratch = tempfile.TemporaryDirectory(prefix="tausens-adjoint-scale-")
    work = scratch.name
    cases = CASES + LARGE * a.large + MMC5 * a.mmc5
    print(f"whole processes on core {a.cpu}, best of {a.repeat} (ratios: range over the turns); "
          f"{' '.join(TOLERANCES)}, 1000 K, 20 atm, phi 1 in air")
    print(f"{'case':14s} {'ignition s':>10s} {'adjoint s':>9s} {'ratio (turns)':>16s} "
          f"{'no est. s':>9s} {'ratio (turns)':>16s} {'ign. MB':>8s} {'adj. MB':>8s} {'ratio':>5s} {'steps back':>10s}"
          + (f" {'old adj. s':>10s} {'old ratio (turns)':>17s} {'S_k diff':>8s}" if old else ""))
    missed = []
    for name, mech, phase, fuel, t1 in cases:
        if a.only and a.only not in name:
            continue
        args, comp = case_args(tausens, mech, fuel, t1, work)
        commands = {"ignition": [tausens, *args],
                    "adjoint": [tausens, *args, "-s", "--method", "adjoint"],
                    "no estimate": [tausens, *args, "-s", "--method", "adjoint",
                                    "--error-estimate", "none"]}
        if old:
            commands["old"] = [old, *args, "-s", "--method", "adjoint"]
        runs = {key: [] for key in commands}
        outputs, steps = {}, None
        for _ in range(a.repeat):
            for key, argv in commands.items():
                wall, rss, out = run(argv, work, a.cpu)
                runs[key].append((wall, rss))
                outputs[key] = out
                if key == "adjoint":
                    steps = backward_steps(work)
        best = {key: min(w for w, _ in r) for key, r in runs.items()}
        peak = {key: max(m for _, m in r) / 1024 for key, r in runs.items()}
        ratio = {key: [r[i][0] / runs["ignition"][i][0] for i in range(a.repeat)]
                 for key, r in runs.items()}
        best_ratio = {key: best[key] / best["ignition"] for key in runs}
        memory = peak["adjoint"] / peak["ignition"]
        line = (f"{name:14s} {best['ignition']:10.3f} {best['adjoint']:9.3f} "
                f"{span(best_ratio['adjoint'], ratio['adjoint']):>16s} {best['no estimate']:9.3f} "
                f"{span(best_ratio['no estimate'], ratio['no estimate']):>16s} {peak['ignition']:8.1f} {peak['adjoint']:8.1f} "
                f"{memory:5.2f} {steps if steps is not None else '-':>10}")
        if old:
            S, S0 = printed_sensitivities(outputs["adjoint"]), printed_sensitivities(outputs["old"])
            largest = max(abs(v) for v in S0.values()) if S0 else float("nan")
            diff = max((abs(S[k] - S0[k]) for k in S0 if k in S), default=float("nan"))
            line += (f" {best['old']:10.3f} {span(best_ratio['old'], ratio['old']):>17s} "
                     f"{diff / largest:8.1e}")
        print(line, flush=True)
        if best_ratio["adjoint"] > TARGET_WITH:
            missed.append(f"{name} with the estimate")
        if best_ratio["no estimate"] > TARGET_WITHOUT:
            missed.append(f"{name} without the estimate")
        if memory > TARGET_MEMORY:
            missed.append(f"{name} memory")
        if a.brute:
            for cv in [mode == "cv" for mode in a.modes.split(",")]:
                p = subprocess.run(["taskset", "-c", str(a.cpu), *commands["adjoint"],
                                    *(["-v"] if cv else [])], cwd=work, capture_output=True,
                                   text=True, check=True)
                S = printed_sensitivities(p.stdout)
                top = sorted(S, key=lambda k: -abs(S[k]))[:a.brute]
                B = brute_force(mech, phase, comp, cv, top)
                worst = max(abs(S[k] / B[k] - 1) for k in top)
                print(f"{'':14s} {'-v' if cv else 'cp'}: top {a.brute} against brute force: worst "
                      f"|S_k / S_bf - 1| = {worst:.2e} (reaction "
                      f"{max(top, key=lambda k: abs(S[k] / B[k] - 1))})", flush=True)
                if worst > TARGET_BRUTE:
                    missed.append(f"{name} {'-v' if cv else 'cp'} against brute force")
    print(f"\nTargets: adjoint <= {TARGET_WITH} x the ignition run with its estimate, <= "
          f"{TARGET_WITHOUT} x without, peak memory <= {TARGET_MEMORY} x"
          + (f", top {a.brute} within {100 * TARGET_BRUTE:.1f} % of brute force" if a.brute else "")
          + ": " + ("met on every case" if not missed else "missed: " + ", ".join(missed)))


if __name__ == "__main__":
    main()
