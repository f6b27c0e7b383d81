#!/usr/bin/env python3
"""The two sensitivity methods side by side: --method adjoint and --method bvp at -g 10, 3, 1.

    methods.py TAUSENS [--repeat N] [--ndodecane] [--only TEXT] [--bf-h H] [--bf-rtol R]
               [--fwd-h H] [--ct-rtol R] [--ct-atol A] [--sens-rtol R] [--sens-atol A]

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

Beside them what a user of Cantera's Python package would run instead (cantera_methods.py, in
a process of its own, timed without the interpreter's start): its ignition-only run to the
crossing of tausens's Tign (from summary.json), CVODES forward sensitivities to every
reaction (the state at --ct-rtol/--ct-atol, default 1e-12 and 1e-20, brute_force.py's: at an
atol of 1e-14 the radicals' early mass fractions make one-sided differences noisy; the
sensitivities at --sens-rtol/--sens-atol, default 1e-6) and forward brute force (one-sided, multiplier 1 + H at
--fwd-h, default 1e-3; timed once), their cost relative to tausens's ignition-only run and to
Cantera's. For the boundary value method, also the worst errors of S - S_error, the value its
estimate points at. The case with an imposed pressure history (-d) has tausens's own
integration as the oracle, Cantera's network not imposing one: central brute force on copies
of the mechanism with one reaction's rate scaled by 1 +- H (perturbed_mechanism.py), each
delay the crossing of Tign interpolated in output.dat's step; no Cantera rows there.
"""
import csv
import argparse
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cantera_reference  # noqa: E402
import measure  # noqa: E402
import perturbed_mechanism  # noqa: E402

CANTERA_METHODS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cantera_methods.py")
# The imposed-pressure case: H2/air from 2 atm rising at 1e4 atm/s until 2e-4 s.
RAMP = "# t P dPdt\n" + "".join(f"{t!r} {2 + 1e4 * t!r} 1e4\n" for t in (0, 5e-5, 1e-4, 2e-4))

CASES = [
    # name, mechanism, phase, composition, T0 (K), P (atm), t1 (s; None: the history's),
    # constant volume, dPdt.dat (None: none)
    ("h2o2 H2/air 1000 K 1 atm", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1000.0, 1.0, 1e-2,
     False, None),
    ("h2o2 H2/air 1200 K 1 atm -v", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1200.0, 1.0, 1e-2,
     True, None),
    ("gri30 H2/air 1200 K 1 atm", "gri30.yaml", None, "H2:1.0,N2:3.76,O2:1.0", 1200.0, 1.0,
     1e-3, False, None),
    # The first solve fails here and the retry on the grid with midpoints is accepted.
    ("h2o2 H2/air 1300 K 10 atm", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1300.0, 10.0, 1e-2,
     False, None),
    ("gri30 CH4/air 1300 K 10 atm -v", "gri30.yaml", None, "CH4:1,O2:2,N2:7.52", 1300.0, 10.0,
     1e-2, True, None),
    ("gri30 C2H6/air 1300 K 10 atm -v", "gri30.yaml", None, "C2H6:1,O2:3.5,N2:13.16", 1300.0,
     10.0, 1e-2, True, None),
    ("h2o2 H2/air 1100 K 2 atm -d ramp", "h2o2.yaml", None, "H2:2,O2:1,N2:3.76", 1100.0, 2.0,
     None, False, RAMP),
]
NDODECANE = ("nDodecane 1000 K 10 atm", "nDodecane_Reitz.yaml", "nDodecane_IG",
             "c12h26:1,o2:18.5,n2:69.56", 1000.0, 10.0, 1e-2, False, None)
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


def crossing(directory):
    """The first crossing of Tign in output.dat, interpolated linearly in the step."""
    with open(os.path.join(directory, "summary.json")) as f:
        Tign = json.load(f)["Tign_K"]
    t_prev = T_prev = None
    with open(os.path.join(directory, "output.dat")) as f:
        for line in f:
            fields = line.split()
            try:
                t, T = float(fields[0]), float(fields[1])
            except (ValueError, IndexError):
                continue
            if T >= Tign:
                return t_prev + (Tign - T_prev) * (t - t_prev) / (T - T_prev)
            t_prev, T_prev = t, T
    return float("nan")


def tausens_brute_force(tausens, base, mech, phase, nrxns, h, directory):
    """The delay and central brute-force S_k by tausens's own integration, on copies of the
    mechanism with one reaction's rate scaled by 1 +- h."""
    copy = os.path.join(directory, "scaled.yaml")
    argv = [copy if a == mech else a for a in base]

    def tau(k, m):
        perturbed_mechanism.write_scaled(mech, phase, k, m, copy)
        measure.measured(argv, directory)
        return crossing(directory)

    S = {k: cantera_reference.central_difference(tau(k, 1 + h), tau(k, 1 - h), h)
         for k in range(nrxns)}
    return tau(-1, 1.0), S


def reference_run(a, mech, phase, comp, T0, P, cv, base, history, d):
    """Brute force's delay and S_k, and the oracle's name."""
    if history is None:
        tau, sens = cantera_reference.sensitivities(mech, comp, T0, P, cv, a.bf_rtol, 1e-20,
                                                    a.bf_h, phase=phase)
        return tau, {k: s for k, s, _ in sens}
    nrxns = cantera_reference.solution(mech, phase).n_reactions
    return tausens_brute_force(os.path.abspath(base[0]), base, mech, phase, nrxns, a.bf_h, d)


def cantera_rows(a, mech, phase, comp, T0, P, cv, d, wall0):
    """Cantera's ignition-only run, forward sensitivities and forward brute force: (label,
    delay, S, cost relative to tausens's ignition only, to Cantera's, memory to Cantera's)."""
    with open(os.path.join(d, "summary.json")) as f:
        Tign = json.load(f)["Tign_K"]
    args = [mech, phase or "", comp, str(T0), str(P), "1" if cv else "0", repr(Tign),
            str(a.ct_rtol), str(a.ct_atol), str(a.sens_rtol), str(a.sens_atol), str(a.fwd_h)]
    runs = [(label, measure.reference([mode] + args, d, repeat, script=CANTERA_METHODS))
            for label, mode, repeat in (("ct ignition", "ignition", a.repeat),
                                        ("ct forward", "forward", a.repeat),
                                        ("ct 1-sided", "onesided", 1))]
    t0, m0 = runs[0][1]["time"], runs[0][1]["process_rss_kb"]
    return [(label, r["tau"], dict(enumerate(r["S"])), r["time"] / wall0, r["time"] / t0,
             r["process_rss_kb"] / m0) for label, r in runs]


def pct(x):
    return f"{100 * x:7.3f}%"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tausens")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--ndodecane", action="store_true")
    ap.add_argument("--bf-h", type=float, default=1e-2)
    ap.add_argument("--bf-rtol", type=float, default=1e-13)
    ap.add_argument("--fwd-h", type=float, default=1e-3)
    ap.add_argument("--ct-rtol", type=float, default=1e-12)
    ap.add_argument("--ct-atol", type=float, default=1e-20)
    ap.add_argument("--sens-rtol", type=float, default=1e-6)
    ap.add_argument("--sens-atol", type=float, default=1e-6)
    ap.add_argument("--only", default="", help="the cases whose name holds this text")
    a = ap.parse_args()
    tausens = os.path.abspath(a.tausens)
    cases = [c for c in CASES + ([NDODECANE] if a.ndodecane else []) if a.only in c[0]]
    print(f"{'case':32s} {'method':11s} {'delay (s)':>13s} {'vs bf':>8s} {'top-5':>8s} "
          f"{'est.':>8s} {'top-10':>8s} {'est.':>8s} {'est./actual':>13s} {'S-Se 5':>8s} "
          f"{'S-Se 10':>8s} {'cost':>6s} {'no est.':>7s} {'vs ct':>7s} {'memory':>7s}")
    blank = f"{'':>8s}"
    for name, mech, phase, comp, T0, P, t1, cv, history in cases:
        with tempfile.TemporaryDirectory() as d:
            base = [tausens, "-T", str(T0), "-P", str(P), "-m", mech, "-c", comp]
            base += ["-t", str(t1)] if t1 else []
            base += ["-v"] if cv else []
            if history is not None:
                base.append("-d")
                with open(os.path.join(d, "dPdt.dat"), "w") as f:
                    f.write(history)
            tau, reference = reference_run(a, mech, phase, comp, T0, P, cv, base, history, d)
            wall0, rss0, _ = best_run(base, a.repeat, d)
            oracle = "Cantera's network" if history is None else "tausens's integration"
            print(f"{name:32s} {'ignition':11s} {tau:13.6e} {'':>8s} brute force: {oracle} "
                  f"{wall0:5.2f}s {rss0 / 1024:5.1f}MB")
            for label, extra, delay_label in METHODS:
                try:
                    wall, rss, out = best_run(base + extra, a.repeat, d)
                except SystemExit as failed:  # one method's crash leaves the others' rows
                    print(f"{'':32s} {label:11s} {str(failed).splitlines()[0]}")
                    continue
                S = {int(k): float(v) for k, v in re.findall(r"\nReaction +(\d+): +(\S+)", out)}
                E = estimates(d)
                e5, e10, (lo, hi) = estimate_columns(S, E, reference)
                X = {k: S[k] - E[k] for k in S} if E and label != "adjoint" else {}
                bare, _, _ = best_run(base + extra + ["--error-estimate", "none"], a.repeat, d)
                delay = value_after(out, delay_label)
                x5, x10 = (pct(worst(X, reference, n)) if X else blank for n in (5, 10))
                print(f"{'':32s} {label:11s} {delay:13.6e} {100 * (delay / tau - 1):+7.2f}% "
                      f"{pct(worst(S, reference, 5))} {pct(e5)} {pct(worst(S, reference, 10))} "
                      f"{pct(e10)} {lo:6.2f}-{hi:<6.2f} {x5} {x10} {wall / wall0:5.2f}x "
                      f"{bare / wall0:6.2f}x {'':>7s} {rss / rss0:6.2f}x")
            if history is not None:
                print(f"{'':32s} Cantera: no imposed pressure history in its network")
                continue
            for label, delay, S, cost, ct_cost, mem in cantera_rows(a, mech, phase, comp, T0, P,
                                                                    cv, d, wall0):
                e5, e10 = (pct(worst(S, reference, n)) if S else blank for n in (5, 10))
                print(f"{'':32s} {label:11s} {delay:13.6e} {100 * (delay / tau - 1):+7.2f}% "
                      f"{e5} {blank} {e10} {blank} {'':13s} {blank} {blank} {cost:5.2f}x "
                      f"{'':>7s} {ct_cost:6.2f}x {mem:6.2f}x")
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
