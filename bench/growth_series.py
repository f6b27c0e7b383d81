#!/usr/bin/env python3
"""How time and memory grow with the species count: gri30.yaml padded with inert species.

    bench/growth_series.py TAUSENS [--species 200,400,800,1600] [--repeat N] [--no-sens]
                           [--memory-limit-gb G] [--case h2|ch4]

GRI-Mech 3.0 (53 species, 325 reactions) with inert species added up to each count, the
chemistry unchanged: each added species is a copy of argon (its thermo, composition Ar) under a
name of its own, present in none of the reactions and absent from the mixture. tausens runs
the same case on each (gri30.yaml H2/air at 1200 K and 1 atm, -t 1e-3; with --case ch4 CH4/air
at 1400 K, -t 1e-2), ignition only and with -s, each the best wall time of --repeat runs in an
empty directory, with the peak resident memory. Prints per species count the times and the
memory, and beside each the factor over the count before (the growth per doubling when the
counts double; target 2.0). Every run is held to --memory-limit-gb of address space (default 6).
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

from targets import timed

TARGET = 2.0
CASES = {
    "h2": ("H2:1.0,N2:3.76,O2:1.0", 1200.0, 1.0, 1e-3),
    "ch4": ("CH4:1,O2:2,N2:7.52", 1400.0, 1.0, 1e-2),
}


def padded_gri30(species, path):
    """gri30.yaml with inert copies of argon up to `species` species, written to path."""
    import cantera as ct
    gas = ct.Solution("gri30.yaml")
    ar = gas.species("AR")
    added = []
    for i in range(species - gas.n_species):
        s = ct.Species(f"INERT{i + 1:04d}", {"Ar": 1})
        s.thermo = ar.thermo
        added.append(s)
    padded = ct.Solution(thermo="ideal-gas", kinetics="gas", species=gas.species() + added,
                         reactions=gas.reactions())
    padded.write_yaml(path)


def factor(values, i):
    return f"{values[i] / values[i - 1]:6.2f}" if i > 0 else f"{'':6s}"


def write_padded(species, path):
    """padded_gri30 in a process of its own: a child's peak memory counts the pages of the
    process it was forked from, which Cantera's Python package would fill here."""
    subprocess.run([sys.executable, __file__, "--write", str(species), path], check=True)


def main():
    if sys.argv[1:2] == ["--write"]:
        return padded_gri30(int(sys.argv[2]), sys.argv[3])
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--species", default="200,400,800,1600")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--no-sens", action="store_true", help="ignition only, no -s runs")
    ap.add_argument("--memory-limit-gb", type=float, default=6.0)
    ap.add_argument("--case", choices=sorted(CASES), default="h2")
    a = ap.parse_args()
    tausens = os.path.abspath(a.tausens)
    counts = [int(n) for n in a.species.split(",")]
    comp, T0, P, t1 = CASES[a.case]
    work = tempfile.mkdtemp(prefix="tausens-growth-")
    limit = int(a.memory_limit_gb * 2**30)
    # Inherited by every run below.
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    print(f"gri30.yaml padded with inert species, {comp} at {T0:g} K, {P:g} atm, -t {t1:g}; "
          f"best of {a.repeat}; factor = over the count before")
    header = f"{'species':>7s} {'ignition s':>10s} {'factor':>6s} {'MB':>7s} {'factor':>6s}"
    if not a.no_sens:
        header += f" {'-s s':>8s} {'factor':>6s} {'MB':>7s} {'factor':>6s}"
    print(header)
    rows = {"ign": [], "ign_mb": [], "sens": [], "sens_mb": []}
    for i, n in enumerate(counts):
        mech = os.path.join(work, f"gri30-{n}.yaml")
        write_padded(n, mech)
        args = [tausens, "-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", str(t1)]
        wall, rss, _ = timed(args, work, a.repeat)
        rows["ign"].append(wall)
        rows["ign_mb"].append(rss / 1024)
        line = (f"{n:7d} {wall:10.3f} {factor(rows['ign'], i)} {rss / 1024:7.1f} "
                f"{factor(rows['ign_mb'], i)}")
        if not a.no_sens:
            wall, rss, _ = timed(args + ["-s"], work, a.repeat)
            rows["sens"].append(wall)
            rows["sens_mb"].append(rss / 1024)
            line += (f" {wall:8.3f} {factor(rows['sens'], i)} {rss / 1024:7.1f} "
                     f"{factor(rows['sens_mb'], i)}")
        print(line, flush=True)
    worst = {k: max((v[i] / v[i - 1] for i in range(1, len(v))), default=0.0)
             for k, v in rows.items() if v}
    print("\nLargest factor per step: " + ", ".join(f"{k} {w:.2f}" for k, w in worst.items()) +
          f" (target <= {TARGET:.1f} per doubling)")


if __name__ == "__main__":
    sys.exit(main())
