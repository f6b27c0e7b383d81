#!/usr/bin/env python3
"""tausens.ignition against the command line for the same runs: the median wall time of each
over alternating repeats, side by side, and the package's overhead in per cent.

  bench/python_overhead.py [--build BUILD] [--repeat N]

BUILD (default build/) holds the tausens binary and python/ with the package. The command
line's time is that of its whole process (start-up and writing its files included); the
package's is that of the call in this process (the mechanism is read on every call, as the
command line reads it; the tables are read from the files when first used, not here).
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

from measure import measured

CASES = [
    ("H2/air gri30 1200 K -s",
     ["-T", "1200", "-P", "1", "-m", "gri30.yaml", "-c", "H2:1.0,N2:3.76,O2:1.0", "-t", "1e-3",
      "-s"],
     dict(mechanism="gri30.yaml", T=1200.0, P_atm=1.0, X="H2:1.0,N2:3.76,O2:1.0", time=1e-3,
          sensitivities=True)),
    ("CH4/air gri30 1400 K -s -S",
     ["-T", "1400", "-P", "1", "-m", "gri30.yaml", "-c", "CH4:1,O2:2,N2:7.52", "-t", "1e-2",
      "-s", "-S"],
     dict(mechanism="gri30.yaml", T=1400.0, P_atm=1.0, X="CH4:1,O2:2,N2:7.52", time=1e-2,
          sensitivities=True, species_sensitivities=True)),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, os.pardir, "build"))
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import tausens

    print(f"{'case':30} {'command line (s)':>17} {'tausens.ignition (s)':>21} {'overhead':>9}")
    for name, words, kwargs in CASES:
        cli, api = [], []
        with tempfile.TemporaryDirectory() as scratch:
            for _ in range(args.repeat):
                cli.append(measured([os.path.join(build, "tausens"), *words], scratch)[0])
                start = time.perf_counter()
                tausens.ignition(**kwargs)
                api.append(time.perf_counter() - start)
        c, a = statistics.median(cli), statistics.median(api)
        print(f"{name:30} {c:17.3f} {a:21.3f} {100 * (a - c) / c:+8.1f}%")


if __name__ == "__main__":
    main()
