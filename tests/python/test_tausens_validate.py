"""tausens-validate end to end on the H2/O2/Ar shock-tube set (h2o2.yaml): the tables it
writes, its delays against Cantera's reactor network with the same facility and definition,
the misfit's gradient against central differences of the misfit, and a table of data files
that cannot be used, each with its message."""
import json
import math
import os
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import CHECKOUT, tausens_binary

VALIDATE = os.path.join(CHECKOUT, "tools", "tausens-validate")
SET = os.path.join(CHECKOUT, "tests", "fixtures", "chemked", "h2-o2-ar")
SET_FILE = "H2O2Ar-shocktube-example.yaml"
MIXTURE = {"H2": 0.00444, "O2": 0.00556, "AR": 0.99}


def run_validate(directory, *args):
    return subprocess.run([VALIDATE, *args, "--tausens", tausens_binary()], cwd=directory,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=600)


@pytest.fixture(scope="module")
def validated(tmp_path_factory):
    """The set copied under a folder whose name has spaces, validated into another."""
    root = tmp_path_factory.mktemp("validate")
    data = root / "data sets" / "h2 o2 ar"
    shutil.copytree(SET, data)
    r = run_validate(root, "data sets", "-m", "h2o2.yaml", "-o", "out dir", "--cores", "2")
    return root, r


def test_writes_tables_and_misfit(validated):
    root, r = validated
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("E = "), r.stdout
    assert "over 1 data sets, 5 of 5 points" in r.stdout
    out = root / "out dir"
    points = pd.read_csv(out / "validation.csv")
    assert len(points) == 5 and (points.status == "ok").all()
    assert (points.definition == "max-dPdt").all()
    assert (points.model == "constant volume").all()
    assert (points.doi == "10.1016/j.ijhydene.2007.04.008").all()
    assert np.allclose(points.ln_ratio, np.log(points.tau_sim_s / points.tau_exp_s))
    sens = pd.read_csv(out / "validation-sensitivities.csv")
    assert sorted(sens.point.unique()) == list(range(5))
    m = json.loads((out / "misfit.json").read_text())
    # E from the table's own columns, independently of the code that wrote misfit.json.
    e = np.mean((points.ln_ratio / points.sigma) ** 2)
    assert m["E"] == pytest.approx(e, rel=1e-12)
    assert m["points_left_out"] == 0
    ranked = [abs(g["dE_dlnk"]) for g in m["gradient"]]
    assert ranked == sorted(ranked, reverse=True)
    assert m["gradient"][0]["shares"] == {f"data sets/h2 o2 ar/{SET_FILE}": 1.0}
    assert m["gradient"][0]["equation"] == "H + O2 <=> O + OH"
    figures = {"set-00-H2O2Ar-shocktube-example.png", "parity.png", "misfit-gradient.png",
               "sensitivity-map.png"}
    assert figures <= {f.name for f in out.iterdir()}
    assert "figures: " in r.stderr
    # A case keeps its summary and sensitivities, not the trajectory (50 MB a run at 654
    # species) nor the reports.
    case = out / "cases" / "0000"
    assert {"result.json", "summary.json"} <= {f.name for f in case.iterdir()}
    assert (case / "sensitivities" / "sensitivities.csv").is_file()
    assert not list(case.rglob("*.dat"))


def test_rerun_reuses_cases(validated):
    root, _ = validated
    first = (root / "out dir" / "validation.csv").read_text()
    stamp = os.path.getmtime(root / "out dir" / "cases" / "0000" / "result.json")
    r = run_validate(root, "data sets", "-m", "h2o2.yaml", "-o", "out dir")
    assert r.returncode == 0, r.stderr
    assert os.path.getmtime(root / "out dir" / "cases" / "0000" / "result.json") == stamp
    assert (root / "out dir" / "validation.csv").read_text() == first


def cantera_max_dpdt(T, P_atm, t_end, multiplier=None):
    """Cantera's constant-volume reactor at tight tolerances; the delay at the largest dP/dt
    (evaluated from each step's state, its peak placed by a parabola through the three
    steps around it)."""
    import cantera as ct
    gas = ct.Solution("h2o2.yaml")
    if multiplier:
        gas.set_multiplier(multiplier[1], multiplier[0])
    gas.TPX = T, P_atm * ct.one_atm, MIXTURE
    reactor = ct.IdealGasReactor(gas, clone=False)
    net = ct.ReactorNet([reactor])
    net.rtol, net.atol = 1e-12, 1e-20
    ts, rates = [], []
    while net.time < t_end:
        net.step()
        wdot = gas.net_production_rates
        dTdt = -np.dot(gas.partial_molar_int_energies, wdot) / (gas.density * gas.cv_mass)
        rates.append(ct.gas_constant * (gas.density / gas.mean_molecular_weight * dTdt
                                        + gas.T * wdot.sum()))
        ts.append(net.time)
    i = int(np.argmax(rates))
    c = np.polyfit(ts[i - 1:i + 2], rates[i - 1:i + 2], 2)
    return -c[1] / (2 * c[0])


def test_delays_match_cantera(validated):
    root, _ = validated
    points = pd.read_csv(root / "out dir" / "validation.csv")
    for p in points.itertuples():
        ref = cantera_max_dpdt(p.T_K, p.P_atm, 10 * p.tau_exp_s)
        assert p.tau_sim_s == pytest.approx(ref, rel=1e-3), p


def cantera_threshold(T, P_atm, t_end, multiplier=None):
    """Cantera's constant-volume reactor: the first time T reaches T0 + 0.2 (Teq - T0), Teq
    of the mixture's equilibrium at constant internal energy and volume (linear between
    steps, which at these tolerances are a tiny fraction of the delay)."""
    import cantera as ct
    gas = ct.Solution("h2o2.yaml")
    gas.TPX = T, P_atm * ct.one_atm, MIXTURE
    gas.equilibrate("UV")
    threshold = T + 0.2 * (gas.T - T)
    if multiplier:
        gas.set_multiplier(multiplier[1], multiplier[0])
    gas.TPX = T, P_atm * ct.one_atm, MIXTURE
    net = ct.ReactorNet([ct.IdealGasReactor(gas, clone=False)])
    net.rtol, net.atol = 1e-12, 1e-20
    t, temperature = 0.0, T
    while net.time < t_end:
        net.step()
        if gas.T > threshold:
            return t + (threshold - temperature) * (net.time - t) / (gas.T - temperature)
        t, temperature = net.time, gas.T
    raise AssertionError("no ignition")


def test_gradient_matches_central_differences(validated):
    """dE/d ln k of the top reactions against brute force: each point re-run in Cantera with
    one rate scaled by 1 +- 1e-2. Where tausens's -s follows the data set's definition, that
    is the central difference of E itself; where the threshold delay's sensitivities stand in
    (S_definition T-threshold), the same sums with the threshold delay's differences."""
    root, _ = validated
    points = pd.read_csv(root / "out dir" / "validation.csv")
    m = json.loads((root / "out dir" / "misfit.json").read_text())
    h = 1e-2
    dlnk = math.log(1 + h) - math.log(1 - h)

    def delay(p, scaled):
        if p.S_definition == "T-threshold":
            return cantera_threshold(p.T_K, p.P_atm, 10 * p.tau_exp_s, scaled)
        assert p.S_definition == p.definition == "max-dPdt"
        return cantera_max_dpdt(p.T_K, p.P_atm, 10 * p.tau_exp_s, scaled)

    for g in m["gradient"][:3]:
        k = g["index"]
        brute = np.mean([2 * p.ln_ratio / p.sigma ** 2 *
                         (math.log(delay(p, (k, 1 + h))) - math.log(delay(p, (k, 1 - h))))
                         / dlnk for p in points.itertuples()])
        assert g["dE_dlnk"] == pytest.approx(brute, rel=1e-2), g


def _edit(text, old, new):
    assert old in text, old
    return text.replace(old, new, 1)


def _rcm_with_volumes(rows):
    """The set's first point as a rapid compression machine's, with this volume history."""
    def change(text):
        text = _edit(text, "kind: shock tube", "kind: rapid compression machine")
        values = "".join(f"        - - {t}\n          - {v}\n" for t, v in rows)
        return _edit(text, "    equivalence-ratio: 0.4\n",
                     "    equivalence-ratio: 0.4\n    volume-history:\n"
                     "      time: {units: s, column: 0}\n"
                     "      volume: {units: cm3, column: 1}\n"
                     "      values:\n" + values)
    return change


MALFORMED = [
    ("missing-delay", lambda t: t.replace("    ignition-delay:\n      - 471.54 us\n", "", 1),
     "not a valid ChemKED file: datapoints: ignition-delay: required field"),
    ("unknown-unit", lambda t: _edit(t, "471.54 us", "471.54 blargs"),
     "'blargs' is not defined in the unit registry"),
    ("wrong-dimension", lambda t: _edit(t, "1164.48 kelvin", "1164.48 meter"),
     "temperature: incompatible units; should be consistent with kelvin"),
    ("sum", lambda t: _edit(t, "- 0.99\n", "- 0.5\n"),
     "composition: Species mole fractions do not sum to 1.0: 0.510000"),
    ("apparatus", lambda t: _edit(t, "kind: shock tube", "kind: flow reactor"),
     "apparatus: kind: unallowed value flow reactor"),
    ("not-yaml", lambda t: t + "  - [unclosed\n", "not a YAML file"),
    ("volume-zero", _rcm_with_volumes([(0.0, 1.0), (0.01, 0.0), (0.02, 0.5)]),
     "data point 1: volume-history: row 2 (time 0.01 s, volume 0): times must increase"),
    ("volume-time-back", _rcm_with_volumes([(0.0, 1.0), (0.02, 0.6), (0.01, 0.5)]),
     "data point 1: volume-history: row 3 (time 0.01 s, volume 0.5): times must increase"),
    ("volume-one-row", _rcm_with_volumes([(0.0, 1.0)]),
     "data point 1: volume-history: fewer than two rows"),
]


@pytest.mark.parametrize("name,change,message", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_file_is_named_with_its_fault(tmp_path, name, change, message):
    text = open(os.path.join(SET, SET_FILE), encoding="utf-8").read()
    bad = tmp_path / f"{name}.yaml"
    bad.write_text(change(text))
    r = run_validate(tmp_path, str(bad), "-m", "h2o2.yaml", "-o", "out")
    assert r.returncode == 2, (r.stdout, r.stderr)
    assert r.stderr.startswith(f"tausens-validate: {bad}"), r.stderr
    assert message in r.stderr, r.stderr
    assert "Traceback" not in r.stderr
    assert not (tmp_path / "out").exists()


def test_unmapped_species_listed_with_file_and_inchi(tmp_path):
    text = open(os.path.join(SET, SET_FILE), encoding="utf-8").read()
    text = _edit(text, "- species-name: Ar\n        InChI: 1S/Ar",
                 "- species-name: Xenon\n        InChI: 1S/Xe")
    text = _edit(text, "- species-name: H2\n", "- species-name: h2\n")  # found ignoring case
    text = _edit(text, "- species-name: O2\n", "- species-name: oxygen\n")  # by its InChI
    (tmp_path / "a.yaml").write_text(text)
    r = run_validate(tmp_path, "a.yaml", "-m", "h2o2.yaml", "-o", "out")
    assert r.returncode == 2
    assert r.stderr.splitlines()[1:] == ["  Xenon (InChI 1S/Xe) in a.yaml"], r.stderr
    (tmp_path / "key.yaml").write_text("Xenon: AR\n")
    r = run_validate(tmp_path, "a.yaml", "-m", "h2o2.yaml", "-o", "out", "--species-key",
                     "key.yaml", "--no-sensitivities")
    assert r.returncode == 0, r.stderr
    points = pd.read_csv(tmp_path / "out" / "validation.csv")
    assert (points.status == "ok").all()


def test_refused_facility_is_a_row_and_left_out_of_the_misfit(tmp_path):
    text = open(os.path.join(SET, SET_FILE), encoding="utf-8").read()
    # The first point's definition has no tausens equivalent: a row with its reason.
    first, rest = text.split("ignition-type: *ign", 1)
    text = first + "ignition-type:\n      target: pressure\n      type: min" + rest
    (tmp_path / "a.yaml").write_text(text)
    r = run_validate(tmp_path, "a.yaml", "-m", "h2o2.yaml", "-o", "out", "--no-sensitivities")
    assert r.returncode == 0, r.stderr
    assert "4 of 5 points (1 left out" in r.stdout
    points = pd.read_csv(tmp_path / "out" / "validation.csv")
    assert list(points.status) == ["refused", "ok", "ok", "ok", "ok"]
    assert points.reason[0] == "no ignition definition for target pressure, type min"
    m = json.loads((tmp_path / "out" / "misfit.json").read_text())
    assert m["points_left_out"] == 1
    assert m["E"] == pytest.approx(np.mean((points.ln_ratio[1:] / points.sigma[1:]) ** 2))


def test_python_validate_returns_the_tables(validated, tmp_path):
    tausens = pytest.importorskip("tausens", reason="the Python package is not built")
    root, _ = validated
    r = tausens.validate(root / "data sets", "h2o2.yaml", output=tmp_path / "py",
                         tausens=tausens_binary(), sensitivities=False, figures=False)
    command = pd.read_csv(root / "out dir" / "validation.csv")
    assert list(r.points.columns) == list(command.columns)
    assert np.allclose(r.points.tau_sim_s, command.tau_sim_s, rtol=1e-12)
    assert r.sensitivities.empty and r.misfit["gradient"] is None
    assert not list((tmp_path / "py").glob("*.png"))
    assert r.misfit["E"] == pytest.approx(
        json.loads((root / "out dir" / "misfit.json").read_text())["E"], rel=1e-12)
    with pytest.raises(tausens.InputError, match="no such file or folder"):
        tausens.validate(tmp_path / "missing", "h2o2.yaml", output=tmp_path / "x")


def test_stated_uncertainties_pressure_rise_and_proxy(tmp_path):
    """Values with uncertainties (pyked's measurements) are read at their nominal values; a
    stated uncertainty of the delay is its sigma; a shock tube's pressure rise is imposed
    (a row saying why where the binary lacks --pressure-rise), and an excited target the
    mechanism lacks is followed through its ground state."""
    text = open(os.path.join(SET, SET_FILE), encoding="utf-8").read()
    text = _edit(text, "      - 1164.48 kelvin\n",
                 "      - 1164.48 kelvin\n      - uncertainty-type: absolute\n"
                 "        uncertainty: 10 kelvin\n")
    text = _edit(text, "      - 471.54 us\n",
                 "      - 471.54 us\n      - uncertainty-type: relative\n"
                 "        uncertainty: 0.2\n")
    text = _edit(text, "      - 448.03 us\n    pressure: *pres\n    composition: *comp\n"
                 "    ignition-type: *ign\n",
                 "      - 448.03 us\n    pressure: *pres\n    composition: *comp\n"
                 "    ignition-type:\n      target: OH*\n      type: d/dt max\n"
                 "    pressure-rise:\n      - 0.04 1/ms\n")
    (tmp_path / "a.yaml").write_text(text)
    r = run_validate(tmp_path, "a.yaml", "-m", "h2o2.yaml", "-o", "out", "--no-sensitivities",
                     "--no-figures")
    assert r.returncode == 0, r.stderr
    points = pd.read_csv(tmp_path / "out" / "validation.csv")
    assert points.T_K[0] == 1164.48
    assert points.sigma[0] == pytest.approx(0.2) and points.sigma_source[0] == "stated"
    assert points.model[1] == "pressure rise"
    assert (points.definition[1], points.proxy[1]) == ("max-slope:OH*", "OH")
    help_text = subprocess.run([tausens_binary(), "--help"], capture_output=True,
                               text=True).stdout
    if "--pressure-rise" in help_text:
        assert points.status[1] == "ok", points.reason[1]
        # A rise of 4 % per ms over the induction time speeds the ignition up.
        assert points.tau_sim_s[1] < points.tau_sim_s[0]
    else:
        assert points.status[1] == "refused"
        assert points.reason[1] == ("a pressure rise of 40/s needs --pressure-rise, which "
                                    "this tausens lacks")
    assert list(points.status[[0, 2, 3, 4]]) == ["ok"] * 4
