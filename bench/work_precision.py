#!/usr/bin/env python3
"""Work against precision of the ignition delay: tausens and Cantera at several tolerances,
the time each takes at the same error, whole process and in-process.

    taskset -c CPU bench/work_precision.py [--build BUILD] [--mechanisms NAMES] [--rtols LIST]
                                           [--repeat N] [--repeat-small N] [--figure PNG]
                                           [--no-in-process]

Stoichiometric in air at 1000 K and 20 atm, constant pressure, ignition only. For every
mechanism (--mechanisms, comma-separated, of: h2o2, gri30, nDodecane, n-heptane, iso-octane,
n-hexadecane, mmc5; default h2o2,gri30,n-heptane,iso-octane) and every relative tolerance
(--rtols, default 1e-5 to 1e-11; atol 1e-14 throughout):

- tausens with the automatic linear solver and with --linear-solver gmres: its whole process
  (wall clock, each run in an empty directory), and tausens.ignition in this interpreter;
  its delay is summary.json's ignition.delay_s (the crossing of Tign on CVODE's interpolant);
- Cantera: below 200 species IdealGasConstPressureReactor (its dense direct solver), from 200
  IdealGasConstPressureMoleReactor with the AdaptivePreconditioner and GMRES (the derivative
  settings of Cantera's own example), the mechanism loaded and the reactor stepped past the
  same end time, the crossing of the same Tign on the quadratic through its last three step
  points (linear interpolation alone leaves up to 3e-7 on n-heptane); timed in a
  Python process of its own with the interpreter's start and `import cantera` left out (for
  "whole process"), and in this interpreter beside tausens.ignition (for "in-process").

The error is |delay / reference - 1|, the reference the mean of both tools at rtol 1e-13,
atol 1e-20 (their gap is printed: errors below it are not resolved). Each configuration's
points make a Pareto front (no faster point as accurate); the time at a matched error is
interpolated on it, log time linear in log error, at the errors 1e-8, 1e-7, 1e-6 and 1e-5
where both fronts reach. Times are the best of --repeat runs (--repeat-small below 200
species, whose runs take milliseconds), the tools taking turns. Prints
every point, then the ratios tausens / Cantera at matched error against their targets (the
large mechanisms <= 0.7 whole process and in-process, the small ones <= 0.8 in-process), and
draws the fronts into --figure.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from large_mechanisms import package_mechanism, stoichiometric_in_air  # noqa: E402
from measure import measured  # noqa: E402

AIR = "O2:1,N2:3.76"
T0, P_ATM = 1000.0, 20.0
ATOL = 1e-14
TIGHT = (1e-13, 1e-20)
MATCHED = [1e-8, 1e-7, 1e-6, 1e-5]
LARGE_FROM = 200  # species: Cantera's preconditioned path, and the 0.7 target
TARGET_LARGE, TARGET_SMALL = 0.7, 0.8
MECHANISMS = {
    # name: mechanism (tausens's -m), fuel, t1 (s), in cantera-adaptive-testing
    "h2o2": ("h2o2.yaml", "H2:1", 1e-2, False),
    "gri30": ("gri30.yaml", "CH4:1", 6e-2, False),
    "nDodecane": ("nDodecane_Reitz.yaml", "c12h26:1", 2e-3, False),
    "n-heptane": ("n-heptane-c7h16-654-4846.yaml", "NC7H16:1", 2e-3, True),
    "iso-octane": ("ic8-874.yaml", "IC8H18:1", 3e-3, True),
    "n-hexadecane": ("n-hexadecane-nc16-h34-2115-13339.yaml", "nc16h34:1", 3e-3, True),
    "mmc5": ("mmc5-7171-38324.yaml", "c20h42-2:1", 3e-3, True),
}


# --- Cantera ---------------------------------------------------------------------------------

def crossing_in_step(points, Tign):
    """The time at which the quadratic through the last three (t, T) step points reaches
    Tign inside the last step (linear when there are two), by bisection."""
    (t1, T1), (t2, T2) = points[-2], points[-1]
    if len(points) < 3:
        return t1 + (Tign - T1) / (T2 - T1) * (t2 - t1)
    t0, T0_ = points[-3]

    def T(t):
        return (T0_ * (t - t1) * (t - t2) / ((t0 - t1) * (t0 - t2)) +
                T1 * (t - t0) * (t - t2) / ((t1 - t0) * (t1 - t2)) +
                T2 * (t - t0) * (t - t1) / ((t2 - t0) * (t2 - t1)))
    lo, hi = t1, t2
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if T(mid) < Tign else (lo, mid)
    return 0.5 * (lo + hi)


def cantera_delay(mech, comp, t1, rtol, atol, precon):
    """Load the mechanism, step its constant-pressure reactor past t1: the crossing of
    Tign = T0 + 0.2 (Teq - T0), quadratic in the last three step points, and the steps."""
    import cantera as ct
    gas = ct.Solution(mech, transport_model=None)
    gas.TPX = T0, P_ATM * ct.one_atm, comp
    gas.equilibrate("HP")
    Tign = T0 + 0.2 * (gas.T - T0)
    gas.TPX = T0, P_ATM * ct.one_atm, comp
    if precon:
        r = ct.IdealGasConstPressureMoleReactor(gas, clone=False)
        net = ct.ReactorNet([r])
        net.preconditioner = ct.AdaptivePreconditioner()
        net.derivative_settings = {"skip-third-bodies": True, "skip-falloff": True}
    else:
        r = ct.IdealGasConstPressureReactor(gas, clone=False)
        net = ct.ReactorNet([r])
    net.rtol, net.atol = rtol, atol
    last, delay, steps = [(0.0, T0)], math.nan, 0
    while net.time <= t1:
        t = net.step()
        steps += 1
        if math.isnan(delay):
            last = (last + [(t, r.T)])[-3:]
            if last[-1][1] >= Tign:
                delay = crossing_in_step(last, Tign)
    return delay, steps


def cantera_child(argv):
    """--cantera-child MECH COMP T1 RTOL ATOL PRECON: one timed run, a JSON line."""
    mech, comp, t1, rtol, atol, precon = argv
    import cantera  # noqa: F401  (its import is not timed)
    start = time.perf_counter()
    delay, steps = cantera_delay(mech, comp, float(t1), float(rtol), float(atol), precon == "1")
    print(json.dumps({"time": time.perf_counter() - start, "delay": delay, "steps": steps}))


def cantera_process(case, rtol, atol, work):
    out = measured([sys.executable, os.path.abspath(__file__), "--cantera-child", case["path"],
                    case["comp"], str(case["t1"]), str(rtol), str(atol),
                    "1" if case["precon"] else "0"], work)[2]
    r = json.loads(out.strip().splitlines()[-1])
    return r["time"], r["delay"], r["steps"]


def cantera_in_process(case, rtol, atol):
    start = time.perf_counter()
    delay, steps = cantera_delay(case["path"], case["comp"], case["t1"], rtol, atol,
                                 case["precon"])
    return time.perf_counter() - start, delay, steps


# --- tausens ---------------------------------------------------------------------------------

def tausens_args(case, rtol, atol, solver):
    return ["-T", str(T0), "-P", str(P_ATM), "-m", case["mech"], "-c", case["comp"], "-t",
            str(case["t1"]), "-r", str(rtol), "-a", str(atol), "--linear-solver", solver]


def tausens_process(tausens, case, rtol, atol, solver, work):
    cwd = os.path.join(work, "last")
    shutil.rmtree(cwd, ignore_errors=True)
    os.makedirs(cwd)
    wall = measured([tausens, *tausens_args(case, rtol, atol, solver)], cwd)[0]
    with open(os.path.join(cwd, "summary.json")) as f:
        s = json.load(f)
    return wall, s["ignition"]["delay_s"], s["statistics"]["cvode"]["nst"]


def tausens_in_process(api, case, rtol, atol, solver):
    start = time.perf_counter()
    r = api.ignition(case["mech"], T0, P_ATM, case["comp"], time=case["t1"], rtol=rtol,
                     atol=atol, linear_solver=solver)
    return time.perf_counter() - start, r.definition_delay, None


# --- fronts ----------------------------------------------------------------------------------

def front(points):
    """The Pareto front of (time, error) points: by time, each more accurate than all faster."""
    kept, best = [], math.inf
    for t, e in sorted(points):
        if e < best:
            kept.append((t, e))
            best = e
    return kept


def time_at(points, error):
    """The time at the error on the front, log time linear in log error; None outside it."""
    f = front([(t, e) for t, e in points if e > 0])
    for (t0, e0), (t1, e1) in zip(f, f[1:]):
        if e1 <= error <= e0:
            w = (math.log(error) - math.log(e0)) / (math.log(e1) - math.log(e0))
            return math.exp(math.log(t0) + w * (math.log(t1) - math.log(t0)))
    return None


# --- the run ---------------------------------------------------------------------------------

def best_of(repeat, run):
    """The fastest of repeat runs (the delays of one configuration are the same each time)."""
    return min((run() for _ in range(repeat)), key=lambda r: r[0])


def measure_case(name, case, tausens, api, rtols, repeat, in_process, work):
    tools = {"tausens auto": "auto", "tausens gmres": "gmres"}
    cantera_name = "Cantera precon" if case["precon"] else "Cantera dense"
    # The reference: both tools tight (tausens's automatic solver).
    rt, at = TIGHT
    ref_t = tausens_process(tausens, case, rt, at, "auto", work)[1]
    ref_c = cantera_process(case, rt, at, work)[1]
    reference = 0.5 * (ref_t + ref_c)
    gap = abs(ref_t / ref_c - 1)
    print(f"\n{name} ({case['species']} species): reference delay {reference:.10e} s, the "
          f"tools' tight delays {gap:.1e} apart", flush=True)
    modes = ["whole process"] + (["in-process"] if in_process else [])
    points = {m: {k: [] for k in [*tools, cantera_name]} for m in modes}
    print(f"  {'rtol':>7s} {'configuration':16s} {'mode':14s} {'time s':>8s} {'error':>9s} "
          f"{'steps':>6s}")
    for rtol in rtols:
        for mode in modes:
            runs = {}
            for _ in range(repeat):  # taking turns
                for tool, solver in tools.items():
                    r = (tausens_process(tausens, case, rtol, ATOL, solver, work)
                         if mode == "whole process" else
                         tausens_in_process(api, case, rtol, ATOL, solver))
                    runs[tool] = min(runs.get(tool, r), r, key=lambda x: x[0])
                r = (cantera_process(case, rtol, ATOL, work) if mode == "whole process" else
                     cantera_in_process(case, rtol, ATOL))
                runs[cantera_name] = min(runs.get(cantera_name, r), r, key=lambda x: x[0])
            for tool, (t, delay, steps) in runs.items():
                error = abs(delay / reference - 1) if delay else math.inf
                points[mode][tool].append((t, error))
                print(f"  {rtol:7.0e} {tool:16s} {mode:14s} {t:8.3f} {error:9.2e} "
                      f"{steps if steps is not None else '':>6}", flush=True)
    return {"name": name, "species": case["species"], "cantera": cantera_name, "gap": gap,
            "points": points}


def ratios(result):
    """[(mode, tool, error, ratio)] at the matched errors both fronts reach."""
    out = []
    for mode, by_tool in result["points"].items():
        cantera = by_tool[result["cantera"]]
        for tool, pts in by_tool.items():
            if tool == result["cantera"]:
                continue
            for e in MATCHED:
                a, b = time_at(pts, e), time_at(cantera, e)
                out.append((mode, tool, e, a / b if a and b else None))
    return out


def report(results):
    print("\nTime at matched error, tausens / Cantera (none: a front does not reach it)")
    print(f"{'mechanism':14s} {'mode':14s} {'configuration':14s} " +
          " ".join(f"{e:>7.0e}" for e in MATCHED) + f" {'target':>7s} {'met':>5s}")
    verdicts = []
    for r in results:
        large = r["species"] >= LARGE_FROM
        rows = {}
        for mode, tool, e, x in ratios(r):
            rows.setdefault((mode, tool), {})[e] = x
        for (mode, tool), by_e in rows.items():
            target = TARGET_LARGE if large else (TARGET_SMALL if mode == "in-process" else None)
            got = [x for x in by_e.values() if x is not None]
            met = "" if target is None or not got else (
                "yes" if max(got) <= target else "no")
            if target is not None and got:
                verdicts.append((r["name"], mode, tool, max(got), target))
            print(f"{r['name']:14s} {mode:14s} {tool[8:]:14s} " +
                  " ".join(f"{by_e[e]:7.2f}" if by_e[e] is not None else f"{'none':>7s}"
                           for e in MATCHED) +
                  (f" {target:7.1f} {met:>5s}" if target is not None else ""))
    print(f"(vs Cantera: {', '.join(sorted({r['name'] + ' ' + r['cantera'][8:] for r in results}))})")
    return verdicts


def draw(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker
    modes = list(results[0]["points"])
    fig, axes = plt.subplots(len(modes), len(results), figsize=(3.6 * len(results),
                             3.3 * len(modes)), squeeze=False)
    style = {"tausens auto": ("C0", "o"), "tausens gmres": ("C2", "s"),
             "Cantera dense": ("C3", "^"), "Cantera precon": ("C3", "^")}
    for j, r in enumerate(results):
        for i, mode in enumerate(modes):
            ax = axes[i][j]
            for tool, pts in r["points"][mode].items():
                colour, marker = style[tool]
                pts = [(t, e) for t, e in pts if e > 0 and math.isfinite(e)]
                ax.plot([e for _, e in pts], [t for t, _ in pts], marker, color=colour,
                        alpha=0.35, markersize=4)
                f = sorted(front(pts), key=lambda p: p[1])
                ax.plot([e for _, e in f], [t for t, _ in f], "-", marker=marker, color=colour,
                        label=tool, markersize=4)
            ax.axvspan(1e-8, 1e-5, color="0.92", zorder=0)
            ax.set_xscale("log")
            ax.set_yscale("log")
            ax.yaxis.set_major_locator(matplotlib.ticker.LogLocator(subs=(1.0, 2.0, 5.0)))
            ax.yaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda y, _: f"{y:g}"))
            ax.yaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
            ax.invert_xaxis()
            ax.set_title(f"{r['name']} ({r['species']} sp.), {mode}", fontsize=9)
            ax.set_xlabel("relative error of the delay", fontsize=8)
            if j == 0:
                ax.set_ylabel("time (s)", fontsize=8)
            ax.tick_params(labelsize=7)
            ax.grid(True, which="major", alpha=0.3)
            ax.legend(fontsize=7, loc="upper left")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print(f"\nfigure: {path}")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--cantera-child":
        return cantera_child(sys.argv[2:])
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(HERE, os.pardir, "build"))
    ap.add_argument("--mechanisms", default="h2o2,gri30,n-heptane,iso-octane")
    ap.add_argument("--rtols", default="1e-5,1e-6,1e-7,1e-8,1e-9,1e-10,1e-11")
    ap.add_argument("--repeat", type=int, default=2)
    ap.add_argument("--repeat-small", type=int, default=6)
    ap.add_argument("--figure", default="work_precision.png")
    ap.add_argument("--no-in-process", action="store_true")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    tausens = os.path.join(build, "tausens")
    names = a.mechanisms.split(",")
    unknown = [n for n in names if n not in MECHANISMS]
    if unknown:
        sys.exit(f"unknown mechanisms {unknown}: choose from {', '.join(MECHANISMS)}")
    rtols = [float(x) for x in a.rtols.split(",")]
    api = None
    if not a.no_in_process:
        sys.path.insert(0, os.path.join(build, "python"))
        import tausens as api
    print(f"CPUs: {sorted(os.sched_getaffinity(0))}; atol {ATOL:g}; best of {a.repeat} "
          f"({a.repeat_small} below {LARGE_FROM} species)")
    work = tempfile.mkdtemp(prefix="tausens-work-precision-")
    results = []
    for name in names:
        mech, fuel, t1, packaged = MECHANISMS[name]
        comp = stoichiometric_in_air(tausens, mech, fuel, work)
        import cantera as ct
        path = package_mechanism(mech) if packaged else mech
        species = ct.Solution(path, transport_model=None).n_species
        case = {"mech": mech, "path": path,
                "comp": comp, "t1": t1, "species": species, "precon": species >= LARGE_FROM}
        repeat = a.repeat if case["precon"] else a.repeat_small
        results.append(measure_case(name, case, tausens, api, rtols, repeat,
                                    not a.no_in_process, work))
    verdicts = report(results)
    print("\nTargets (the largest ratio over the matched errors):")
    for name, mode, tool, worst, target in verdicts:
        print(f"  {name:14s} {mode:14s} {tool:14s} {worst:5.2f} <= {target:.1f}: "
              f"{'met' if worst <= target else 'missed'}")
    draw(results, a.figure)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
