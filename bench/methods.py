#!/usr/bin/env python3
"""The two sensitivity methods side by side: --method adjoint and --method bvp at -g 10, 3, 1.

    methods.py TAUSENS [--repeat N] [--ndodecane] [--bf-h H] [--bf-rtol R]

For each case: the delay each method's sensitivities are of (the crossing of Tign for the
adjoint, the KinSOL delay for bvp) against brute force's, the worst relative error over the
top five and top ten S_k of brute force (Cantera's reactor network, central differences with
multipliers 1 +- H at relative tolerance R; defaults 1e-2 and 1e-13, where brute force's own
error on the tenth S_k is below 1e-4), and the cost: the best of N wall times (default 3) and
the peak memory of the whole tausens process (by GNU time), both relative to the ignition-only
run (the same command without -s). Beside each worst error, the run's own estimate of it (the
largest |S_error| / |S_k of brute force| over the same reactions, from sensitivities.csv) and
the range of estimate / actual error over the top five; the cost also without the estimate
(--error-estimate none). With --ndodecane also nDodecane_Reitz.yaml (phase nDodecane_IG),
whose 553 reactions take brute force several minutes.
"""
import csv
import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cantera_reference  # noqa: E402
import measure  # noqa: E402

CASES = [
    # name, mechanism, phase, composition, T0 (K), P (atm), t1 (s), constant volume
    ("h2o2 H2/air 1000 K 1 atm", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1000.0, 1.0, 1e-2,
     False),
    ("h2o2 H2/air 1200 K 1 atm -v", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1200.0, 1.0, 1e-2,
     True),
    ("gri30 H2/air 1200 K 1 atm", "gri30.yaml", None, "H2:1.0,N2:3.76,O2:1.0", 1200.0, 1.0,
     1e-3, False),
    # The first solve fails here and the retry on the grid with midpoints is accepted.
    ("h2o2 H2/air 1300 K 10 atm", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1300.0, 10.0, 1e-2,
     False),
    ("gri30 CH4/air 1300 K 10 atm -v", "gri30.yaml", None, "CH4:1,O2:2,N2:7.52", 1300.0, 10.0,
     1e-2, True),
    ("gri30 C2H6/air 1300 K 10 atm -v", "gri30.yaml", None, "C2H6:1,O2:3.5,N2:13.16", 1300.0,
     10.0, 1e-2, True),
]
NDODECANE = ("nDodecane 1000 K 10 atm", "nDodecane_Reitz.yaml", "nDodecane_IG",
             "c12h26:1,o2:18.5,n2:69.56", 1000.0, 10.0, 1e-2, False)
METHODS = [
    ("adjoint", ["-s", "--method", "adjoint"], "Adjoint Ignition Delay (T = Tign):"),
    ("bvp -g 10", ["-s"], "KinSOL Ignition Delay:"),
    ("bvp -g 3", ["-s", "-g", "3"], "KinSOL Ignition Delay:"),
    ("bvp -g 1", ["-s", "-g", "1"], "KinSOL Ignition Delay:"),
]


def value_after(text, label):
    m = re.search(re.escape(label) + r"\s*(\S+?)s?\n", text)
    return float(m.group(1)) if m else float("nan")


# GNU time, a small process of its own: the peak resident set of a child forked from this
# one would count the pages of the Cantera-loaded interpreter it started as.
TIME = "/usr/bin/time"


def peak_memory(argv, directory):
    """Peak resident set (kB) of one run of argv, by GNU time; NaN without it."""
    if not os.access(TIME, os.X_OK):
        return float("nan")
    _, _, _, err = measure.measured([TIME, "-f", "%M", *argv], directory)
    return float(err.strip().splitlines()[-1])


def best_run(argv, repeat, directory):
    """The fastest of `repeat` runs: (wall seconds, peak kB, standard output)."""
    runs = [measure.measured(argv, directory) for _ in range(repeat)]
    wall, _, out, _ = min(runs, key=lambda r: r[0])
    return wall, peak_memory(argv, directory), out


def top(reference, n):
    return sorted(reference, key=lambda k: -abs(reference[k]))[:n]


def worst(S, reference, n):
    return max(abs(S[k] / reference[k] - 1) for k in top(reference, n)) if S else float("nan")


def estimates(directory):
    """S_error of every reaction from sensitivities.csv; empty without the column's values."""
    path = os.path.join(directory, "sensitivities.csv")
    if not os.path.exists(path):
        return {}
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return {int(r["reaction"]): float(r["S_error"]) for r in rows if r.get("S_error")}


def estimate_columns(S, E, reference):
    """The estimated worst top-5 and top-10 errors, and the range of estimate / actual over
    the top five."""
    if not E or not S:
        return float("nan"), float("nan"), (float("nan"), float("nan"))
    est = [max(abs(E[k] / reference[k]) for k in top(reference, n)) for n in (5, 10)]
    ratios = [abs(E[k]) / abs(S[k] - reference[k]) for k in top(reference, 5)
              if S[k] != reference[k]]
    return est[0], est[1], (min(ratios), max(ratios))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--ndodecane", action="store_true")
    ap.add_argument("--bf-h", type=float, default=1e-2)
    ap.add_argument("--bf-rtol", type=float, default=1e-13)
    a = ap.parse_args()
    tausens = os.path.abspath(a.tausens)
    cases = CASES + ([NDODECANE] if a.ndodecane else [])
    print(f"{'case':32s} {'method':10s} {'delay (s)':>13s} {'vs bf':>8s} {'top-5':>8s} "
          f"{'est.':>8s} {'top-10':>8s} {'est.':>8s} {'est./actual':>13s} {'cost':>6s} "
          f"{'no est.':>7s} {'memory':>7s}")
    with tempfile.TemporaryDirectory() as d:
        for name, mech, phase, comp, T0, P, t1, cv in cases:
            tau, sens = cantera_reference.sensitivities(mech, comp, T0, P, cv, a.bf_rtol, 1e-20,
                                                        a.bf_h, phase=phase)
            reference = {k: s for k, s, _ in sens}
            base = [tausens, "-T", str(T0), "-P", str(P), "-m", mech, "-c", comp, "-t", str(t1)]
            if cv:
                base.append("-v")
            wall0, rss0, _ = best_run(base, a.repeat, d)
            print(f"{name:32s} {'ignition':10s} {tau:13.6e} {'':>8s} {'':>8s} {'':>8s} "
                  f"{'':>8s} {'':>8s} {'':>13s} {wall0:5.2f}s {'':>7s} {rss0 / 1024:5.1f}MB")
            for label, extra, delay_label in METHODS:
                wall, rss, out = best_run(base + extra, a.repeat, d)
                S = {int(k): float(v) for k, v in re.findall(r"\nReaction +(\d+): +(\S+)", out)}
                e5, e10, (lo, hi) = estimate_columns(S, estimates(d), reference)
                bare, _, _ = best_run(base + extra + ["--error-estimate", "none"], a.repeat, d)
                delay = value_after(out, delay_label)
                print(f"{'':32s} {label:10s} {delay:13.6e} {100 * (delay / tau - 1):+7.2f}% "
                      f"{100 * worst(S, reference, 5):7.3f}% {100 * e5:7.3f}% "
                      f"{100 * worst(S, reference, 10):7.3f}% {100 * e10:7.3f}% "
                      f"{lo:6.2f}-{hi:<6.2f} {wall / wall0:5.2f}x {bare / wall0:6.2f}x "
                      f"{rss / rss0:6.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
