#!/usr/bin/env python3
"""Cantera's reference integration, as a user of its Python package runs it: the reactor
network stepped from T0, whose ignition delay and brute-force sensitivities the benchmarks
hold tausens against.

tau is the time at which T first reaches Tign = T0 + 0.2 (Teq - T0), interpolated linearly in
the step; a brute-force sensitivity is the central difference

    S_k = [ln tau(m_k = 1 + h) - ln tau(m_k = 1 - h)] / [ln(1 + h) - ln(1 - h)].

Run as a script, it times one reference computation in a Python process of its own (the
interpreter's start and `import cantera` left out) and prints a JSON line with the time,
the counts and the process's peak memory (rss_kb):

  cantera_reference.py MODE MECH PHASE COMP T0 P_ATM T1 RTOL ATOL

  ivp          load the mechanism and step a constant-pressure reactor until t > T1
               (steps, Jacobians)
  adaptive     the same with Cantera's path for large mechanisms: the moles-based
               IdealGasConstPressureMoleReactor, GMRES with the AdaptivePreconditioner and
               the derivative settings of Cantera's own example (third-body and falloff
               derivatives skipped)
  multipliers  that, then again with each reaction's multiplier at 1 + h and 1 - h
               (2 nrxns + 1 integrations, each to T1)
  brute        the brute-force sensitivities of every reaction, each integration stopped
               at the crossing of Tign (T1: the latest end)

with h = 1e-3; an empty PHASE is the file's first phase.
"""
import json
import math
import resource
import sys
import time

import cantera as ct

H = 1e-3  # the multiplier step of the timed runs


def solution(mech, phase=None):
    return ct.Solution(mech, phase or None, transport_model=None)


def ignition_temperature(gas, comp, T0, P, cv):
    """Tign from the adiabatic equilibrium (UV with cv, HP otherwise) of gas's thermo."""
    gas.TPX = T0, P * ct.one_atm, comp
    gas.equilibrate("UV" if cv else "HP")
    return T0 + 0.2 * (gas.T - T0)


def crossing(net, r, T0, Tign, t_end, sample=lambda: None):
    """Steps net from T0 to the first crossing of Tign by reactor r's temperature: the time
    interpolated linearly in the step, the step's weight w of its end in it, its slope dT/dt
    and sample() at its start and end (NaN and Nones if T never gets there)."""
    t_prev, T_prev, before = 0.0, T0, sample()
    while net.time < t_end:
        t = net.step()
        T, after = r.T, sample()
        if T >= Tign:
            w = (Tign - T_prev) / (T - T_prev)
            return t_prev + w * (t - t_prev), w, (T - T_prev) / (t - t_prev), before, after
        t_prev, T_prev, before = t, T, after
    return math.nan, math.nan, math.nan, None, None


def network(r, rtol, atol):
    net = ct.ReactorNet([r])
    net.rtol, net.atol = rtol, atol
    return net


def crossing_time(r, T0, Tign, rtol, atol, t_end):
    """Steps reactor r from T0 to the first crossing of Tign, interpolated in the step."""
    return crossing(network(r, rtol, atol), r, T0, Tign, t_end)[0]


def reactor(gas, comp, T0, P, cv):
    """The reactor of the case (constant volume or constant pressure) on gas, set to T0, P."""
    gas.TPX = T0, P * ct.one_atm, comp
    return (ct.IdealGasReactor if cv else ct.IdealGasConstPressureReactor)(gas, clone=False)


def delay(gas, comp, T0, P, cv, Tign, rtol, atol, t_end):
    return crossing_time(reactor(gas, comp, T0, P, cv), T0, Tign, rtol, atol, t_end)


def central_difference(tau_up, tau_down, h):
    """S from the delays with a multiplier at 1 + h and at 1 - h."""
    return (math.log(tau_up) - math.log(tau_down)) / (math.log(1 + h) - math.log(1 - h))


def reaction_sensitivity(gas, comp, T0, P, cv, Tign, k, h, rtol, atol, t_end):
    """S_k by brute force; reaction k's multiplier is 1 again after."""
    taus = []
    for m in (1 + h, 1 - h):
        gas.set_multiplier(m, k)
        taus.append(delay(gas, comp, T0, P, cv, Tign, rtol, atol, t_end))
    gas.set_multiplier(1.0, k)
    return central_difference(*taus, h)


def sensitivities(mech, comp, T0, P, cv, rtol, atol, h, t_end=1.0, phase=None):
    """tau and [(k, S_k, equation)] for every reaction."""
    gas = solution(mech, phase)
    Tign = ignition_temperature(gas, comp, T0, P, cv)
    base = delay(gas, comp, T0, P, cv, Tign, rtol, atol, t_end)
    return base, [(k, reaction_sensitivity(gas, comp, T0, P, cv, Tign, k, h, rtol, atol, t_end),
                   gas.reaction(k).equation) for k in range(gas.n_reactions)]


def integrate(gas, comp, T0, P, t1, rtol, atol, adaptive=False):
    """A constant-pressure reactor stepped from T0 until its time passes t1: the network and
    its number of steps. adaptive: the moles-based reactor with the adaptive preconditioner."""
    gas.TPX = T0, P * ct.one_atm, comp
    if adaptive:
        r = ct.IdealGasConstPressureMoleReactor(gas, clone=False)
        net = ct.ReactorNet([r])
        net.preconditioner = ct.AdaptivePreconditioner()
        net.derivative_settings = {"skip-third-bodies": True, "skip-falloff": True}
    else:
        r = ct.IdealGasConstPressureReactor(gas, clone=False)
        net = ct.ReactorNet([r])
    net.rtol, net.atol = rtol, atol
    steps = 0
    while net.time <= t1:
        net.step()
        steps += 1
    return net, steps


def timed(mode, mech, phase, comp, T0, P, t1, rtol, atol):
    """One timed computation of the command line's MODE: its JSON record."""
    start = time.perf_counter()
    if mode == "brute":
        _, sens = sensitivities(mech, comp, T0, P, False, rtol, atol, H, t_end=t1, phase=phase)
        record = {"time": time.perf_counter() - start, "integrations": 2 * len(sens) + 1}
    else:
        gas = solution(mech, phase)
        net, steps = integrate(gas, comp, T0, P, t1, rtol, atol, adaptive=mode == "adaptive")
        n = 1
        if mode == "multipliers":
            for k in range(gas.n_reactions):
                for m in (1 + H, 1 - H):
                    gas.set_multiplier(m, k)
                    integrate(gas, comp, T0, P, t1, rtol, atol)
                gas.set_multiplier(1.0, k)
                n += 2
        record = {"time": time.perf_counter() - start, "steps": steps, "integrations": n,
                  # The adaptive path's Jacobians are its preconditioner's.
                  "jacobians": net.solver_stats.get(
                      "prec_evals" if mode == "adaptive" else "jac_evals", -1)}
    record["rss_kb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    return record


def main(argv):
    if len(argv) != 9 or argv[0] not in ("ivp", "adaptive", "multipliers", "brute"):
        sys.exit(__doc__)
    mode, mech, phase, comp = argv[:4]
    print(json.dumps(timed(mode, mech, phase, comp, *map(float, argv[4:]))))


if __name__ == "__main__":
    main(sys.argv[1:])
