#!/usr/bin/env python3
"""Brute-force thermochemistry sensitivities against tausens --thermo.

For species i, its enthalpy of formation is shifted by +-dH (default 1 kJ/mol) through
Cantera's species-thermo API: a copy of the species whose NASA polynomials (7- or
9-coefficient) carry the shift in their enthalpy constant, installed with
Solution.modify_species. With the shifted thermo the whole case is recomputed as a user
would see it: the adiabatic equilibrium and so Tign = T0 + 0.2 (Teq - T0), then the
integration in Cantera's reactor network to the first crossing of Tign (interpolated in the
step, as in cantera_reference.py). Then

    d ln tau / d Hf_i = [ln tau(+dH) - ln tau(-dH)] / (2 dH)      (per kJ/mol).

The original Species object is put back after each species.

With TAUSENS given, runs `tausens -s --thermo [-g G]` in a scratch directory and prints its
values (thermo-sensitivities.csv) beside the brute force ones, for the species with the
largest |value| (--top, default 5) or those named with --species.

  thermo_brute_force.py [--tausens TAUSENS] [--grid G] [--species NAME ...] [--top N]
                        [--dH KJ_PER_MOL] [--case MECH COMP T0 P T1] [-v]
"""
import argparse
import csv
import io
import math
import os
import sys

import cantera as ct

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brute_force  # noqa: E402
import cantera_reference  # noqa: E402


def shifted(species, dH):
    """A copy of species with its enthalpy of formation raised by dH (J/kmol)."""
    s = ct.Species.from_dict(species.input_data)
    t = species.thermo
    c = t.coeffs.copy()
    if isinstance(t, ct.NasaPoly2):
        # [Tmid, high range a1..a7, low range a1..a7]; a6 is H/R's constant.
        c[6] += dH / ct.gas_constant
        c[13] += dH / ct.gas_constant
        s.thermo = ct.NasaPoly2(t.min_temp, t.max_temp, t.reference_pressure, c)
    elif isinstance(t, ct.Nasa9PolyMultiTempRegion):
        # [n, then per region: Tmin, Tmax, a1..a9]; a8 is H/R's constant.
        n = int(c[0])
        for r in range(n):
            c[1 + 11 * r + 2 + 7] += dH / ct.gas_constant
        s.thermo = ct.Nasa9PolyMultiTempRegion(t.min_temp, t.max_temp, t.reference_pressure, c)
    else:
        raise SystemExit(f"species {species.name}: thermo {type(t).__name__} not handled")
    return s


def delay_with(gas, case, cv, rtol, atol):
    mech, comp, T0, P, _ = case
    Tign = cantera_reference.ignition_temperature(gas, comp, T0, P, cv)
    return cantera_reference.delay(gas, comp, T0, P, cv, Tign, rtol, atol, 1.0)


def thermo_sensitivity(gas, case, cv, i, dH, rtol, atol):
    original = gas.species(i)
    h298 = gas.standard_enthalpies_RT  # touch the state so a stale cache would show
    del h298
    taus = []
    for sign in (+1, -1):
        gas.modify_species(i, shifted(original, sign * dH * 1e6))
        taus.append(delay_with(gas, case, cv, rtol, atol))
    gas.modify_species(i, original)
    return (math.log(taus[0]) - math.log(taus[1])) / (2 * dH)


def run_tausens(tausens, case, cv, grid):
    text = brute_force.tausens_output(tausens, case, cv, grid, ["--thermo"],
                                      "thermo-sensitivities.csv")
    return {r["name"]: float(r["dlntau_dHf"]) for r in csv.DictReader(io.StringIO(text))}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    brute_force.add_case_options(ap)
    ap.add_argument("--species", nargs="+")
    ap.add_argument("--top", type=int, default=5)
    ap.add_argument("--dH", type=float, default=1.0, help="shift in kJ/mol (default 1)")
    a, case = brute_force.parsed_case(ap)
    mech, comp, T0, P, _ = case
    gas = cantera_reference.solution(mech)

    program = run_tausens(os.path.abspath(a.tausens), case, a.v, a.grid) if a.tausens else None
    names = a.species
    if not names:
        if program is not None:
            names = sorted(program, key=lambda n: -abs(program[n]))[: a.top]
        else:
            names = gas.species_names
    base = delay_with(gas, case, a.v, a.rtol, a.atol)
    print(f"# {mech} {comp} T0 = {T0} K, P = {P} atm; tau = {base:.6e} s; "
          f"Hf shifted by +-{a.dH:g} kJ/mol; tausens -g {a.grid or 'default'}")
    print(f"{'species':>10s} {'brute force':>14s}" +
          (f" {'tausens':>14s} {'difference':>10s}" if program else "") + "   (d ln tau / d Hf, per kJ/mol)")
    for name in names:
        s = thermo_sensitivity(gas, case, a.v, gas.species_index(name), a.dH, a.rtol, a.atol)
        line = f"{name:>10s} {s:14.6e}"
        if program:
            p = program[name]
            line += f" {p:14.6e} {100 * (p / s - 1) if s else math.nan:+9.1f}%"
        print(line)


if __name__ == "__main__":
    sys.exit(main())
