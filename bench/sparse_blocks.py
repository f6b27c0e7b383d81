#!/usr/bin/env python3
"""The boundary value and sensitivity Jacobians as dense or sparse point blocks.

    bench/sparse_blocks.py BUILD [--repeat N] [--threshold] [--targets] [--hexadecane]

--threshold: `-s` with --linear-solver dense and sparse (which also choose the point blocks) on
mechanisms from 10 to 203 species, stoichiometric in air at 1000 K and 20 atm, -r 1e-10
-a 1e-14: the in-process seconds of the boundary value solve and of the sensitivity phase
(BUILD/bench_stages, best of --repeat), their sum's ratio sparse / dense, and the whole
process's peak memory of each.
--targets: n-heptane (654 species, -t 2e-3) ignition only, `-s` (with and without the S_k's error
estimate) and `-s -g 1` with the default choice, the whole process (best of --repeat) and its peak memory, with the ratios to the
ignition-only run against their targets (2 and 4); with --hexadecane also n-hexadecane (2,115,
-t 3e-3) `-s` once, under `ulimit -v 4000000`, against 10 minutes and 2 GB.
Both when neither is given.
"""
import argparse
import os
import re
import resource
import tempfile

import targets
from linear_solver_threshold import AIR, CASES
from measure import measured

# The ignition run's threshold cases up to 203 species (dense blocks beyond take minutes).
THRESHOLD = CASES[:6]
HEPTANE = CASES[-1]
HEXADECANE = ("n-hexadecane-nc16-h34-2115-13339.yaml", "nc16h34:1", 3e-3)


def case_args(mech, fuel, t1):
    return ["-T", "1000", "-P", "20", "-m", mech, "--phi", "1", "--fuel", fuel, "--oxidizer",
            AIR, "-t", str(t1), "-r", "1e-10", "-a", "1e-14"]


def threshold(build, work, repeat):
    tausens, stages = os.path.join(build, "tausens"), os.path.join(build, "bench_stages")
    print(f"{'mechanism':30s} {'dense bvp+sens s':>17s} {'sparse bvp+sens s':>18s} {'ratio':>6s} "
          f"{'dense MB':>9s} {'sparse MB':>9s}")
    for mech, fuel, t1 in THRESHOLD:
        row = {}
        for kind in ("dense", "sparse"):
            args = case_args(mech, fuel, t1) + ["-s", "--linear-solver", kind]
            best = None
            for _ in range(repeat):
                s = targets.stage_times(stages, args, work)
                spent = s["bvp"] + s["sens"]
                best = spent if best is None else min(best, spent)
            _, rss, _ = targets.timed([tausens, *args], work, 1)
            row[kind] = (best, rss / 1e3)
        d, s = row["dense"], row["sparse"]
        print(f"{mech:30s} {d[0]:17.3f} {s[0]:18.3f} {s[0] / d[0]:6.2f} {d[1]:9.1f} {s[1]:9.1f}")


def limited(kb):
    """A preexec_fn that caps the child's address space at kb kilobytes."""
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (kb * 1024, kb * 1024))


def heptane_targets(build, work, repeat):
    tausens = os.path.join(build, "tausens")
    base = case_args(*HEPTANE)
    print(f"{'n-heptane run':32s} {'s':>7s} {'peak MB':>8s} {'ratio':>6s} {'target':>7s}")
    ignition, rss, _ = targets.timed([tausens, *base], work, repeat)
    print(f"{'ignition only':32s} {ignition:7.2f} {rss / 1e3:8.1f}")
    for extra, target in ((["-s"], 2.0), (["-s", "--error-estimate", "none"], 2.0),
                          (["-s", "-g", "1"], 4.0)):
        wall, rss, out = targets.timed([tausens, *base, *extra], work, repeat)
        ratio = wall / ignition
        print(f"{' '.join(extra):32s} {wall:7.2f} {rss / 1e3:8.1f} {ratio:6.2f} {target:7.1f} "
              f"{targets.verdict(ratio <= target)}")


def hexadecane(build, work):
    tausens = os.path.join(build, "tausens")
    cwd = os.path.join(work, "hexadecane")
    os.makedirs(cwd, exist_ok=True)
    argv = [tausens, *case_args(*HEXADECANE), "-s"]
    wall, rss, out, _ = measured(argv, cwd, preexec_fn=limited(4000000))
    ok = wall <= 600 and rss <= 2e6
    delay = re.search(r"\nKinSOL Ignition Delay:\s*(\S+?)s\n", out)
    print(f"n-hexadecane -s: {wall:.1f} s, peak {rss / 1e3:.1f} MB, KinSOL delay "
          f"{delay.group(1) if delay else 'none'} (targets 600 s, 2000 MB: "
          f"{targets.verdict(ok)})")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--threshold", action="store_true")
    ap.add_argument("--targets", action="store_true")
    ap.add_argument("--hexadecane", action="store_true")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    work = tempfile.mkdtemp(prefix="tausens-sparse-blocks-")
    both = not a.threshold and not a.targets
    if a.threshold or both:
        threshold(build, work, a.repeat)
    if a.targets or both:
        heptane_targets(build, work, a.repeat)
        if a.hexadecane:
            hexadecane(build, work)


if __name__ == "__main__":
    main()
