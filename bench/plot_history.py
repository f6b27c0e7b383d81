#!/usr/bin/env python3
"""tausens-plot on a long time history: its wall time and peak memory.

    bench/plot_history.py [TAUSENS] [--rows 1000000]

A run of h2o2.yaml (H2/air, 1000 K, 1 atm, no -s: the temperature figure alone), whose
output.dat is then replaced by one of ROWS rows in the same format, the run's own rows
interpolated on an even time grid (summary.json's list of files, if it has one, updated).
"""
import argparse
import bisect
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PLOT = os.path.join(HERE, os.pardir, "tools", "tausens-plot")
sys.path.insert(0, HERE)
from measure import measured  # noqa: E402


def long_history(directory, rows):
    path = os.path.join(directory, "output.dat")
    with open(path) as f:
        head = [next(f), next(f)]
        table = [[float(x) for x in line.split("\t") if x.strip()] for line in f]
    times = [r[0] for r in table]
    with open(path, "w") as f:
        f.writelines(head)
        for i in range(rows):
            t = times[-1] * i / (rows - 1)
            k = min(max(bisect.bisect_right(times, t), 1), len(times) - 1)
            w = (t - times[k - 1]) / ((times[k] - times[k - 1]) or 1.0)
            f.write("".join(f"{a + w * (b - a):15.6e}\t" for a, b in zip(table[k - 1], table[k]))
                    + "\n")
    summary_path = os.path.join(directory, "summary.json")
    with open(summary_path) as f:
        summary = json.load(f)
    for entry in summary.get("files") or []:
        if entry.get("name") == "output.dat":
            entry["bytes"] = os.path.getsize(path)
    with open(summary_path, "w") as f:
        json.dump(summary, f)
    return os.path.getsize(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens", nargs="?", default=os.path.join(HERE, os.pardir, "build",
                                                               "tausens"))
    ap.add_argument("--rows", type=int, default=1000000)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="tausens-plot-history-") as d:
        subprocess.run([os.path.abspath(args.tausens), "-T", "1000", "-P", "1", "-t", "1e-2",
                        "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76"], cwd=d, check=True,
                       capture_output=True)
        size = long_history(d, args.rows)
        wall, rss, _, _ = measured([sys.executable, PLOT, d], d)
        print(f"output.dat: {args.rows} rows, {size / 1e6:.0f} MB; tausens-plot: "
              f"{wall:.2f} s, peak RSS {rss / 1024:.0f} MB")


if __name__ == "__main__":
    main()
