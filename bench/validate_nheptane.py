#!/usr/bin/env python3
"""tausens-validate on the shared n-heptane data (54 sets, 389 points) with the 654-species
mechanism and the gradient: wall time against the 10-minute target, each case's cost against
its own ignition run, the largest case's peak memory against 300 MB; side by side in one run.

    taskset -c 0-14 python3 bench/validate_nheptane.py --cores 15 [--data DIR] [--tausens PATH]
"""
import argparse
import glob
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
MECHANISM = "n-heptane-c7h16-654-4846.yaml"
# The data sets' InChI fields for n-heptane are InChIKeys, which carry no formula.
KEY = "n-heptane: NC7H16\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cores", type=int, default=len(os.sched_getaffinity(0)))
    p.add_argument("--data", default=os.path.join(CHECKOUT, os.pardir, "shared", "chemked",
                                                  "n-heptane"))
    p.add_argument("--tausens", default=os.path.join(CHECKOUT, "build", "tausens"))
    p.add_argument("--output", help="keep the validation here (default: a temporary one)")
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        out = args.output or os.path.join(tmp, "validation")
        key = os.path.join(tmp, "key.yaml")
        with open(key, "w") as f:
            f.write(KEY)
        start = time.monotonic()
        r = subprocess.run([os.path.join(CHECKOUT, "tools", "tausens-validate"), args.data,
                            "-m", MECHANISM, "--species-key", key, "-o", out,
                            "--cores", str(args.cores), "--tausens", args.tausens],
                           capture_output=True, text=True)
        wall = time.monotonic() - start
        peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        if r.returncode != 0:
            sys.exit(f"tausens-validate ended with {r.returncode}:\n{r.stderr}")
        ratios, plain = [], []
        for case in sorted(glob.glob(os.path.join(out, "cases", "*"))):
            try:
                with open(os.path.join(case, "summary.json")) as f:
                    t_run = json.load(f)["wall_time_s"]
                with open(os.path.join(case, "sensitivities", "summary.json")) as f:
                    t_s = json.load(f)["wall_time_s"]
            except (OSError, KeyError, ValueError):
                continue
            plain.append(t_run)
            ratios.append((t_run + t_s) / t_run)
        with open(os.path.join(out, "misfit.json")) as f:
            m = json.load(f)
    print(r.stdout.strip())
    print(f"\n{'figure':44s} {'measured':>12s} {'target':>10s} {'ratio':>8s}")
    print(f"{'wall time, all points, ' + str(args.cores) + ' cores [s]':44s} {wall:12.1f} "
          f"{600:10.0f} {wall / 600:8.2f}")
    if ratios:
        ratios.sort()
        print(f"{'case cost / its ignition run (median)':44s} {ratios[len(ratios) // 2]:12.2f}")
        print(f"{'case cost / its ignition run (largest)':44s} {ratios[-1]:12.2f}")
        print(f"{'one ignition run, median [s]':44s} {sorted(plain)[len(plain) // 2]:12.2f}")
    print(f"{'peak memory of the largest case [MB]':44s} {peak_mb:12.1f} {300:10.0f} "
          f"{peak_mb / 300:8.2f}")
    print(f"points {m['points']}, used {m['points_used']}, left out {m['points_left_out']}; "
          f"cases with sensitivities {len(ratios)}")


if __name__ == "__main__":
    main()
