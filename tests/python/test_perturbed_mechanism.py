"""The benchmarks' scaled copies of a mechanism against Cantera's own multipliers: reaction k's
forward rate constant m times as large, every other reaction's as it was, at several states."""
import os
import sys

import pytest

ct = pytest.importorskip("cantera")

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "bench"))
import perturbed_mechanism  # noqa: E402

STATES = [(900.0, 0.5), (1500.0, 10.0), (2200.0, 40.0)]  # K, atm
H2AIR = "H2:2,O2:1,N2:3.76,H2O:0.3,AR:0.2"


def rate_constants(mech, T, P):
    gas = ct.Solution(mech, transport_model=None)
    gas.TPX = T, P * ct.one_atm, H2AIR
    return gas.forward_rate_constants


# h2o2.yaml: 2 a three-body rate with efficiencies, 10 plain Arrhenius, 21 Troe falloff, 24 one
# of a duplicate pair (its partner 25 must stay as it was).
@pytest.mark.parametrize("k", [0, 10, 21, 24])
def test_one_reaction_scaled_by_the_multiplier(tmp_path, k):
    m = 1.37
    path = str(tmp_path / "scaled.yaml")
    perturbed_mechanism.write_scaled("h2o2.yaml", None, k, m, path)
    for T, P in STATES:
        expected = rate_constants("h2o2.yaml", T, P)
        expected[k] *= m
        assert rate_constants(path, T, P) == pytest.approx(expected, rel=1e-12)


def pressure_dependent_fixture(path):
    """h2o2.yaml's species with a PLOG and a Chebyshev reaction: (path, their indices)."""
    species = ct.Solution("h2o2.yaml", transport_model=None).species()
    plog = ct.PlogRate([(0.1 * ct.one_atm, ct.ArrheniusRate(1e10, 0.5, 4e7)),
                        (10 * ct.one_atm, ct.ArrheniusRate(5e11, -0.3, 6e7))])
    cheb = ct.ChebyshevRate((300, 3000), (0.01 * ct.one_atm, 100 * ct.one_atm),
                            [[8.0, 0.3, -0.1], [-0.6, 0.2, 0.05], [0.1, -0.02, 0.01]])
    reactions = [ct.Reaction(equation="H2 + O <=> H + OH", rate=plog),
                 ct.Reaction(equation="H + O2 <=> O + OH", rate=cheb)]
    ct.Solution(thermo="ideal-gas", kinetics="gas", species=species,
                reactions=reactions).write_yaml(path)
    return path, {"PLOG": 0, "Chebyshev": 1}


def test_plog_and_chebyshev_scaled_at_every_pressure(tmp_path):
    mech, kinds = pressure_dependent_fixture(str(tmp_path / "pdep.yaml"))
    for kind, k in kinds.items():
        path = str(tmp_path / f"{kind}.yaml")
        perturbed_mechanism.write_scaled(mech, None, k, 0.8, path)
        for T, P in STATES:
            expected = rate_constants(mech, T, P)
            expected[k] *= 0.8
            assert rate_constants(path, T, P) == pytest.approx(expected, rel=1e-12), kind
