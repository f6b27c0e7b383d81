"""A copy of a mechanism with one reaction's rate constant scaled: brute force for runs that
only tausens itself integrates (an imposed pressure history, -d), where Cantera's reactor
network and its multipliers cannot follow.

Cantera's own writer writes the copy, so duplicates stay as declared and every other
reaction, species and phase as loaded. The rate constant is scaled at every temperature and
pressure: an Arrhenius (also three-body) rate's pre-exponential factor; a falloff rate's low
and high limits both (their ratio, hence the falloff's shape, unchanged); every pressure's
rate of a PLOG; the constant coefficient of a Chebyshev fit (log10 k gains log10 m).
"""
import math

import cantera as ct


def _arrhenius(rate, m):
    return ct.ArrheniusRate(rate.pre_exponential_factor * m, rate.temperature_exponent,
                            rate.activation_energy)


def scaled_rate(rate, m):
    """A rate object like `rate` with its rate constant m times as large."""
    if isinstance(rate, ct.ArrheniusRate):
        return _arrhenius(rate, m)
    if isinstance(rate, ct.FalloffRate):
        return type(rate)(low=_arrhenius(rate.low_rate, m), high=_arrhenius(rate.high_rate, m),
                          falloff_coeffs=rate.falloff_coeffs)
    if isinstance(rate, ct.PlogRate):
        return ct.PlogRate([(P, _arrhenius(r, m)) for P, r in rate.rates])
    if isinstance(rate, ct.ChebyshevRate):
        data = rate.data.copy()
        data[0, 0] += math.log10(m)
        return ct.ChebyshevRate(rate.temperature_range, rate.pressure_range, data)
    raise NotImplementedError(f"cannot scale a {type(rate).__name__}")


def write_scaled(mech, phase, k, m, path):
    """Writes to `path` the mechanism `mech` (phase `phase`, or its first) with reaction k's
    rate constant scaled by m (k < 0: none, the writer's own copy)."""
    gas = ct.Solution(mech, phase or None, transport_model=None)
    if k >= 0:
        r = gas.reaction(k)
        r.rate = scaled_rate(r.rate, m)
        gas.modify_reaction(k, r)
    gas.write_yaml(path, precision=17)
