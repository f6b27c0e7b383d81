#!/usr/bin/env python3
"""tausens-sweep --dry-run on large sweeps: its wall time and peak memory (of the process
tree) from nothing, then again over the directory it wrote.

    bench/sweep_scale.py [TAUSENS] [--cases 1000,10000] [--snakemake]

--dry-run answers from the sweep's own plan; with --snakemake, Snakemake's dry run is timed
instead (tausens-sweep SWEEP -- -n), which builds Snakemake's graph of jobs.

Cases: h2o2.yaml H2/air, a T0 range of 100 steps times as many pressures as make the count.
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SWEEP_COMMAND = os.path.join(HERE, os.pardir, "tools", "tausens-sweep")
sys.path.insert(0, HERE)
from measure import measured  # noqa: E402

SWEEP = """\
mechanism: h2o2.yaml
composition: H2:2,O2:1,N2:3.76
T0: {{from: 900, to: 1400, steps: {temperatures}}}
P: {{from: 1, to: 50, steps: {pressures}}}
time: 1e-2
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens", nargs="?", default=os.path.join(HERE, os.pardir, "build",
                                                               "tausens"))
    ap.add_argument("--cases", default="1000,10000")
    ap.add_argument("--snakemake", action="store_true",
                    help="time Snakemake's dry run (-- -n) instead of the sweep's plan")
    args = ap.parse_args()
    dry_run = ["--", "-n"] if args.snakemake else ["--dry-run"]
    print(f"{'cases':>8} {'run':>6} {'wall (s)':>9} {'peak RSS (MB)':>14}")
    for n in (int(v) for v in args.cases.split(",")):
        temperatures = min(n, 100)
        with tempfile.TemporaryDirectory(prefix="tausens-sweep-scale-") as d:
            path = os.path.join(d, "scale.yaml")
            with open(path, "w") as f:
                f.write(SWEEP.format(temperatures=temperatures, pressures=n // temperatures))
            for run in ("first", "again"):
                # The peak of the process tree (with --snakemake, Snakemake's, the largest).
                wall, rss, _, _ = measured([SWEEP_COMMAND, path, "--tausens",
                                            os.path.abspath(args.tausens), *dry_run], d)
                print(f"{n:>8} {run:>6} {wall:>9.2f} {rss / 1024:>14.0f}", flush=True)


if __name__ == "__main__":
    main()
