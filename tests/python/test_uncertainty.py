"""--uncertainty: the delay's first-order uncertainty from the rate constants', checked
against a Monte Carlo run of Cantera's reactor network, and the files it refuses."""
import json
import math
import os
import subprocess

import numpy as np
import pytest

from conftest import H2AIR, tausens_binary

T0, P_ATM = 1000.0, 1.0

# Small uncertainties, so that the first order holds; every kind of row.
BUDGET = ("reaction,f\n"
          "# the chain branching step, by equation (spaces as the user writes them)\n"
          "\"H + O2 <=> O + OH\",0.02\n"
          "9,0.04\n"
          "*:three-body,0.03\n"
          "*:falloff,0.05\n"
          "*,0.01\n")


def tausens(directory, *args):
    return subprocess.run([tausens_binary(), *args], cwd=directory, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)


def cantera_delays(multipliers):
    """The delay (T crossing T0 + (Teq - T0)/5) of each row of rate multipliers, by
    Cantera's constant-pressure reactor network."""
    import cantera as ct
    gas = ct.Solution("h2o2.yaml")
    gas.TPX = T0, P_ATM * ct.one_atm, "H2:2,O2:1,N2:3.76"
    gas.equilibrate("HP")
    Tign = T0 + 0.2 * (gas.T - T0)
    delays = []
    for row in multipliers:
        for i, m in enumerate(row):
            gas.set_multiplier(m, i)
        gas.TPX = T0, P_ATM * ct.one_atm, "H2:2,O2:1,N2:3.76"
        reactor = ct.IdealGasConstPressureReactor(gas, energy="on", clone=False)
        net = ct.ReactorNet([reactor])
        net.rtol, net.atol = 1e-10, 1e-20
        t0, T_prev = 0.0, T0
        while True:
            t = net.step()
            if reactor.T >= Tign:
                delays.append(t0 + (t - t0) * (Tign - T_prev) / (reactor.T - T_prev))
                break
            t0, T_prev = t, reactor.T
    return np.array(delays)


@pytest.fixture(scope="module")
def budget_run(tmp_path_factory):
    directory = tmp_path_factory.mktemp("budget")
    (directory / "budget.csv").write_text(BUDGET)
    result = tausens(directory, "-T", str(T0), "-P", str(P_ATM), "-t", "1e-2", "-s", "--method",
                     "adjoint", "--uncertainty", "budget.csv", *H2AIR)
    assert result.returncode == 0, result.stderr
    return directory, result


def test_sigma_and_shares_agree_with_a_monte_carlo_of_the_reactor_network(budget_run):
    directory, _ = budget_run
    budget = json.loads((directory / "uncertainty.json").read_text())
    sigma = np.zeros(29)
    for entry in budget["inputs"]:
        sigma[entry["reaction"]] = entry["sigma_ln_k"]
    rng = np.random.default_rng(20270103)
    samples = 400
    x = rng.standard_normal((samples, 29)) * sigma
    ln_tau = np.log(cantera_delays(np.exp(x)))
    mc_sigma = ln_tau.std(ddof=1)
    print(f"sigma(ln tau): first order {budget['sigma_ln_tau']:.5g}, Monte Carlo {mc_sigma:.5g}"
          f" ({samples} samples)")
    assert budget["sigma_ln_tau"] == pytest.approx(mc_sigma, rel=0.10)

    # Each rate's share from the samples: a least-squares fit of ln tau on the ln k drawn.
    design = np.column_stack([np.ones(samples), x[:, sigma > 0]])
    slopes = np.linalg.lstsq(design, ln_tau, rcond=None)[0][1:]
    mc_share = np.zeros(29)
    mc_share[sigma > 0] = (slopes * sigma[sigma > 0]) ** 2
    mc_top = list(np.argsort(-mc_share)[:3])
    assert [e["reaction"] for e in budget["inputs"][:3]] == mc_top

    tau = budget["ignition_delay_s"]
    s = budget["sigma_ln_tau"]
    assert budget["interval_95_s"] == pytest.approx([tau * math.exp(-1.96 * s),
                                                     tau * math.exp(1.96 * s)], rel=1e-4)
    assert sum(e["share"] for e in budget["inputs"]) == pytest.approx(1.0)


def test_each_row_kind_gives_its_reactions_sigma(budget_run):
    """A reaction's own row wins over its type's default, which wins over '*'."""
    import cantera as ct
    directory, result = budget_run
    gas = ct.Solution("h2o2.yaml")
    budget = json.loads((directory / "uncertainty.json").read_text())
    by_reaction = {e["reaction"]: e for e in budget["inputs"]}
    assert sorted(by_reaction) == list(range(gas.n_reactions))
    f = {}
    for i, r in enumerate(gas.reactions()):
        f[i] = (0.02 if r.equation == "H + O2 <=> O + OH" else 0.04 if i == 8 else
                0.03 if r.reaction_type.startswith("three-body") else
                0.05 if r.reaction_type.startswith("falloff") else 0.01)
    for i, e in by_reaction.items():
        assert e["sigma_ln_k"] == pytest.approx(f[i] * math.log(10) / 3, rel=1e-12), e
    sensitivities = {e["reaction"]: e["S"] for e in
                     json.loads((directory / "summary.json").read_text())["sensitivities"]}
    assert all(e["S"] == sensitivities[i] for i, e in by_reaction.items())

    # The ranked block: the same sigma(ln tau) and the largest share first.
    assert f"sigma(ln tau) = {budget['sigma_ln_tau']:.4g};" in result.stdout
    first = budget["inputs"][0]
    assert f"  1 {first['number_from_1']:5d}  {first['equation']}" in result.stdout


def test_uf_is_a_two_sigma_factor(tmp_path):
    (tmp_path / "uf.csv").write_text("reaction,UF\n*,1.5\n")
    result = tausens(tmp_path, "-T", "1000", "-P", "1", "-t", "1e-2", "-s", "--method", "adjoint",
                     "--uncertainty", "uf.csv", *H2AIR)
    assert result.returncode == 0, result.stderr
    budget = json.loads((tmp_path / "uncertainty.json").read_text())
    assert budget["column"] == "UF"
    assert [e["sigma_ln_k"] for e in budget["inputs"]] == pytest.approx([math.log(1.5) / 2] * 29)
    # A run without the option removes the budget of the one before.
    again = tausens(tmp_path, "-T", "1000", "-P", "1", "-t", "1e-2", "-s", *H2AIR)
    assert again.returncode == 0, again.stderr
    assert not (tmp_path / "uncertainty.json").exists()
    assert "Uncertainty of the ignition delay" not in again.stdout


REFUSED = {
    "unknown number": ("reaction,f\n30,0.1\n", "row 2: there is no reaction 30"),
    "number zero": ("reaction,f\n0,0.1\n", "row 2: there is no reaction 0"),
    "unknown equation": ("reaction,f\nH + O3 <=> OH + O2,0.1\n",
                         "row 2: no reaction of the mechanism is 'H + O3 <=> OH + O2'"),
    "duplicate row": ("reaction,f\n11,0.1\nH+O2<=>O+OH,0.2\n",
                      "row 3: gives reaction 11 (H + O2 <=> O + OH) again, after row 2"),
    "duplicate default": ("reaction,f\n*,0.1\n*,0.2\n", "row 3: repeats the default '*' of row 2"),
    "zero factor": ("reaction,f\n1,0\n", "row 2: f must be positive, not 0"),
    "negative factor": ("reaction,f\n1,-0.2\n", "row 2: f must be positive, not -0.2"),
    "UF below 1": ("reaction,UF\n1,0.5\n", "row 2: UF is k0/kmin and must be above 1, not 0.5"),
    "NaN": ("reaction,f\n1,nan\n", "row 2: 'nan' is not a finite number"),
    "unknown column": ("reaction,sigma\n1,0.1\n", "row 1: unknown column 'sigma'"),
    "extra column": ("reaction,f,note\n1,0.1,x\n", "row 1: unknown column 'note'"),
    "unknown type": ("reaction,f\n*:Chebyshev,0.1\n",
                     "row 2: no reaction of the mechanism is of type 'Chebyshev'"),
    "T0 row": ("reaction,f\nT0,0.01\n", "row 2: the uncertainty of T0 is not taken yet"),
    "empty file": ("# no header\n", "it is empty"),
}


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_a_bad_file_is_refused_naming_its_row_and_nothing_is_written(case, tmp_path):
    text, message = REFUSED[case]
    (tmp_path / "u.csv").write_text(text)
    result = tausens(tmp_path, "-T", "1000", "-P", "1", "-s", "--uncertainty", "u.csv", *H2AIR)
    assert result.returncode == 255
    assert f"Error: the uncertainty file 'u.csv': {message}" in result.stderr
    assert sorted(os.listdir(tmp_path)) == [".tausens.lock", "u.csv"]


@pytest.mark.parametrize("args,message", [
    (["--uncertainty", "u.csv"], "--uncertainty budgets the delay's uncertainty from the "
                                 "reaction sensitivities: give it with -s"),
    (["-s", "--uncertainty", "missing.csv"],
     "Error: cannot read the uncertainty file 'missing.csv': No such file or directory"),
])
def test_without_s_or_without_the_file_the_run_is_refused(args, message, tmp_path):
    (tmp_path / "u.csv").write_text("reaction,f\n*,0.1\n")
    result = tausens(tmp_path, "-T", "1000", "-P", "1", *args, *H2AIR)
    assert result.returncode == 255
    assert message in result.stderr
    assert sorted(os.listdir(tmp_path)) == [".tausens.lock", "u.csv"]
