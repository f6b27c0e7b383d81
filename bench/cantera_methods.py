#!/usr/bin/env python3
"""What a user of Cantera's Python package would run instead of tausens -s, timed in a Python
process of its own (the interpreter's start and `import cantera` left out):

  cantera_methods.py MODE MECH PHASE COMP T0 P_ATM CV TIGN RTOL ATOL SENS_RTOL SENS_ATOL H

  ignition  the reactor network stepped from T0 to the crossing of TIGN (K; tausens's own
            threshold), interpolated linearly in the step, as cantera_reference.py does
  forward   the same with CVODES forward sensitivities to every reaction's multiplier
            (add_sensitivity_reaction, at the network's rtol_sensitivity = SENS_RTOL and
            atol_sensitivity = SENS_ATOL); from the temperature's at the crossing,
            interpolated like it, d tau / d m = -(dT/dm) / (dT/dt) with the step's slope
            dT/dt, and S = d ln tau / d ln m
  onesided  forward brute force: the delay again with each reaction's multiplier at 1 + H,
            S = [ln tau(1 + H) - ln tau] / ln(1 + H) (nrxns + 1 integrations)

CV is 1 for constant volume, 0 for constant pressure; RTOL, ATOL the state's tolerances. Prints
a JSON line: the time, the delay, S (by reaction index) and the process's peak memory (rss_kb).
"""
import json
import math
import resource
import sys
import time

import cantera_reference as ref


def forward_sensitivities(gas, comp, T0, P, cv, Tign, rtol, atol, sens_rtol, sens_atol):
    r = ref.reactor(gas, comp, T0, P, cv)
    net = ref.network(r, rtol, atol)
    for k in range(gas.n_reactions):
        r.add_sensitivity_reaction(k)
    net.rtol_sensitivity, net.atol_sensitivity = sens_rtol, sens_atol
    # Cantera's sensitivity(): d ln T / d m; times T, dT/dm.
    sample = lambda: [r.T * net.sensitivity("temperature", k) for k in range(gas.n_reactions)]  # noqa: E731
    tau, w, slope, before, after = ref.crossing(net, r, T0, Tign, 1.0, sample)
    return tau, [-((1 - w) * a + w * b) / slope / tau for a, b in zip(before, after)]


def onesided(gas, comp, T0, P, cv, Tign, rtol, atol, h):
    tau = ref.delay(gas, comp, T0, P, cv, Tign, rtol, atol, 1.0)
    S = []
    for k in range(gas.n_reactions):
        gas.set_multiplier(1 + h, k)
        S.append(math.log(ref.delay(gas, comp, T0, P, cv, Tign, rtol, atol, 1.0) / tau)
                 / math.log(1 + h))
        gas.set_multiplier(1.0, k)
    return tau, S


def main(argv):
    if len(argv) != 13 or argv[0] not in ("ignition", "forward", "onesided"):
        sys.exit(__doc__)
    mode, mech, phase, comp = argv[:4]
    T0, P = float(argv[4]), float(argv[5])
    cv = argv[6] == "1"
    Tign, rtol, atol, sens_rtol, sens_atol, h = map(float, argv[7:])
    start = time.perf_counter()
    gas = ref.solution(mech, phase)
    S = []
    if mode == "ignition":
        tau = ref.delay(gas, comp, T0, P, cv, Tign, rtol, atol, 1.0)
    elif mode == "forward":
        tau, S = forward_sensitivities(gas, comp, T0, P, cv, Tign, rtol, atol, sens_rtol,
                                       sens_atol)
    else:
        tau, S = onesided(gas, comp, T0, P, cv, Tign, rtol, atol, h)
    print(json.dumps({"time": time.perf_counter() - start, "tau": tau, "S": S,
                      "rss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


if __name__ == "__main__":
    main(sys.argv[1:])
