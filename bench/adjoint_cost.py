#!/usr/bin/env python3
"""What the sensitivity density and --thermo add to a tausens -s run.

    adjoint_cost.py BUILD [--base BASE_BUILD] [--repeat N]

BUILD (and BASE_BUILD) are build directories holding tausens and bench_stages. For each case:

- the stage times of one -s run in-process (bench_stages; best of --repeat for each stage):
  the whole run and its sensitivity phase, with and without --thermo; --thermo's cost is the
  difference of the phases, as a share of the whole -s run;
- with --base, a build without the density (the commit before it, say): its sensitivity phase,
  and the density's cost (this build's phase less the base's, the file's write included) as a
  share of the whole -s run;
- the size of sensitivityDensity.dat (the default top 20, and --density-top 0).

The commands take turns, so that a change in the machine's load hits them alike. The
alternative a user would otherwise run is brute force: for --thermo 2 x nsp + 1 integrations
(thermo_brute_force.py), for the density 2 runs per reaction and temperature window
(windowed_brute_force.py).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

CASES = [
    # name, mechanism, composition, T0 (K), P (atm), t1 (s)
    ("H2/air gri30.yaml (usage example)", "gri30.yaml", "H2:1.0,N2:3.76,O2:1.0", 1200.0, 1.0,
     1e-3),
    ("CH4/air gri30.yaml", "gri30.yaml", "CH4:1,O2:2,N2:7.52", 1400.0, 1.0, 1e-2),
    ("H2/air h2o2.yaml", "h2o2.yaml", "H2:2,O2:1,N2:3.76", 1000.0, 1.0, 1e-2),
]


def stages(argv, directory):
    p = subprocess.run(argv, cwd=directory, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode}):\n{p.stderr}")
    r = json.loads(p.stderr.strip().splitlines()[-1])
    r["total"] = r["setup"] + r["ivp"] + r["bvp"] + r["sens"]
    return r


def best(commands, repeat, directory):
    runs = [[] for _ in commands]
    for _ in range(repeat):
        for i, argv in enumerate(commands):
            runs[i].append(stages(argv, directory))
    return [{key: min(r[key] for r in rs) for key in ("total", "sens")} for rs in runs]


def density_size(tausens, args, directory):
    subprocess.run([tausens, *args], cwd=directory, capture_output=True, check=True)
    return os.path.getsize(os.path.join(directory, "sensitivityDensity.dat"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--base")
    ap.add_argument("--repeat", type=int, default=9)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    base = os.path.abspath(a.base) if a.base else None
    print(f"in-process stage times in ms, best of {a.repeat}; build {build}"
          + (f", base {base}" if base else ""))
    print(f"{'case':34s} {'-s run':>7s} {'phase':>6s} {'+thermo':>8s} {'thermo':>7s}"
          + (f" {'base phase':>10s} {'density':>8s}" if base else "")
          + f" {'density file':>12s} {'top 0':>10s}")
    with tempfile.TemporaryDirectory() as d:
        for name, mech, comp, T0, P, t1 in CASES:
            args = ["-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", str(t1), "-s"]
            commands = [[os.path.join(build, "bench_stages"), *args],
                        [os.path.join(build, "bench_stages"), *args, "--thermo"]]
            if base:
                commands.append([os.path.join(base, "bench_stages"), *args])
            r = best(commands, a.repeat, d)
            run, phase, thermo = r[0]["total"], r[0]["sens"], r[1]["sens"]
            line = (f"{name:34s} {1e3 * run:7.1f} {1e3 * phase:6.1f} {1e3 * thermo:8.1f} "
                    f"{100 * (thermo - phase) / run:+6.1f}%")
            if base:
                line += f" {1e3 * r[2]['sens']:10.1f} {100 * (phase - r[2]['sens']) / run:+7.1f}%"
            tausens = os.path.join(build, "tausens")
            line += (f" {density_size(tausens, args, d) / 1e3:9.1f} kB "
                     f"{density_size(tausens, [*args, '--density-top', '0'], d) / 1e3:7.1f} kB")
            print(line)


if __name__ == "__main__":
    main()
