#!/usr/bin/env python3
"""Windowed brute-force sensitivities against tausens's sensitivity density.

A reaction's multiplier is raised to 1 + h (and lowered to 1 - h) only while the temperature
lies in a window, and the central difference of ln tau gives the share of S_k that the window
carries:

    S_k(window) = [ln tau(1 + h) - ln tau(1 - h)] / [ln(1 + h) - ln(1 - h)].

The reactor is Cantera's ExtensibleIdealGasConstPressureReactor (ExtensibleIdealGasReactor
with -v), whose before_eval hook sets reaction k's multiplier from the temperature of the
state about to be evaluated. Every right-hand side evaluation thus sees the windowed rate, so
the integrated problem is exactly dy/dt = f(y; m_k(T(y))), to the integrator's tolerance; the
switch at a window edge is a discontinuity in the right-hand side that CVODE's error control
resolves (no event location). tau is the time at which T first reaches
Tign = T0 + 0.2 (Teq - T0), interpolated linearly in the step, as in cantera_reference.py.

With TAUSENS given, runs `tausens -s --density-top 0 [-g G]` in a scratch directory and sums
its sensitivityDensity.dat over the grid intervals whose temperature (that of the interval's
later point, where the residual evaluates the rates) lies in each window, side by side.

  windowed_brute_force.py [--tausens TAUSENS] [--grid G] [--reactions K ...] [--top N]
                          [--edges T1 T2 ...] [--h H] [--case MECH COMP T0 P T1] [-v]

Defaults: h2o2.yaml H2:2,O2:1,N2:3.76 at 1000 K, 1 atm (-t 1e-2); the top 3 reactions by
|S_k| (from tausens when given, else from whole-range brute force); window edges
T0 + 0.003 (Tign - T0) and T0 + 0.15 (Tign - T0), i.e. three windows.
"""
import argparse
import math
import os
import sys

import cantera as ct

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brute_force  # noqa: E402
import cantera_reference  # noqa: E402


def windowed_delay(gas, comp, T0, P, cv, Tign, k, m, low, high, rtol, atol, t_end):
    """tau with reaction k's multiplier m while low <= T < high (1 elsewhere)."""
    base = ct.ExtensibleIdealGasReactor if cv else ct.ExtensibleIdealGasConstPressureReactor

    class Windowed(base):
        def before_eval(self, t, LHS, RHS):
            T = self.phase.T
            gas.set_multiplier(m if low <= T < high else 1.0, k)

    gas.TPX = T0, P * ct.one_atm, comp
    try:
        return cantera_reference.crossing_time(Windowed(gas, clone=False), T0, Tign, rtol, atol,
                                               t_end)
    finally:
        gas.set_multiplier(1.0, k)


def windowed_sensitivity(gas, case, cv, Tign, k, low, high, h, rtol, atol):
    mech, comp, T0, P, _ = case
    taus = [windowed_delay(gas, comp, T0, P, cv, Tign, k, m, low, high, rtol, atol, 1.0)
            for m in (1 + h, 1 - h)]
    return cantera_reference.central_difference(*taus, h)


def run_tausens(tausens, case, cv, grid):
    """S_k and the density rows (index, t, T, {k: term}) of one tausens -s run."""
    lines = brute_force.tausens_output(tausens, case, cv, grid, ["--density-top", "0"],
                                       "sensitivityDensity.dat").splitlines()
    header = lines[0].split("\t")
    reactions = [int(name.split(":")[0]) for name in header[3:]]
    rows = []
    for line in lines[1:]:
        fields = line.split("\t")
        values = [float(x) for x in fields[3:]]
        rows.append((int(fields[0]), float(fields[1]), float(fields[2]),
                     dict(zip(reactions, values))))
    S = {k: sum(r[3][k] for r in rows) for k in reactions}
    return S, rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    brute_force.add_case_options(ap)
    ap.add_argument("--reactions", type=int, nargs="+")
    ap.add_argument("--top", type=int, default=3)
    ap.add_argument("--edges", type=float, nargs="+", help="window edges in K")
    ap.add_argument("--h", type=float, default=1e-2)
    a, case = brute_force.parsed_case(ap)
    mech, comp, T0, P, _ = case

    gas = cantera_reference.solution(mech)
    Tign = cantera_reference.ignition_temperature(gas, comp, T0, P, a.v)
    edges = a.edges or [T0 + 0.003 * (Tign - T0), T0 + 0.15 * (Tign - T0)]
    bounds = [-math.inf] + sorted(edges) + [math.inf]
    windows = list(zip(bounds[:-1], bounds[1:]))

    density = None
    if a.tausens:
        S, rows = run_tausens(os.path.abspath(a.tausens), case, a.v, a.grid)
        density = rows
    reactions = a.reactions
    if not reactions:
        if density is not None:
            ranked = sorted(S, key=lambda k: -abs(S[k]))
        else:
            _, bf = cantera_reference.sensitivities(mech, comp, T0, P, a.v, a.rtol, a.atol, 1e-3)
            ranked = [k for k, _, _ in sorted(bf, key=lambda r: -abs(r[1]))]
        reactions = ranked[: a.top]

    print(f"# {mech} {comp} T0 = {T0:g} K, P = {P:g} atm, Tign = {Tign:.2f} K; multiplier 1 +- {a.h:g}"
          f" while the temperature is in the window; tausens -g {a.grid or 'default'}")
    print(f"{'reaction':>8s} {'window (K)':>22s} {'brute force':>12s}"
          + (f" {'density sum':>12s} {'difference':>10s} {'% of S_k':>9s}" if density else ""))
    for k in reactions:
        total = 0.0
        for low, high in windows:
            s = windowed_sensitivity(gas, case, a.v, Tign, k, low, high, a.h, a.rtol, a.atol)
            total += s
            label = f"[{low:8.2f}, {high:8.2f})"
            line = f"{k:8d} {label:>22s} {s:12.5f}"
            if density:
                d = sum(r[3][k] for r in density if low <= r[2] < high)
                line += f" {d:12.5f} {100 * (d / s - 1) if s else math.nan:+9.1f}% {100 * d / S[k]:8.1f}%"
            print(line)
        line = f"{k:8d} {'all windows':>22s} {total:12.5f}"
        if density:
            line += f" {S[k]:12.5f} {100 * (S[k] / total - 1):+9.1f}%"
        print(line + f"  {gas.reaction(k).equation}")


if __name__ == "__main__":
    sys.exit(main())
