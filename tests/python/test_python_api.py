"""tausens.ignition against the command line, which is the oracle: the same inputs must give
the same printed digits and the same files. ctest puts the built package on PYTHONPATH."""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import _thread
import warnings

import pytest

from conftest import tausens_binary

tausens = pytest.importorskip("tausens")

H2AIR = "H2:1.0,N2:3.76,O2:1.0"
HISTORY = [(0.0, 1.0, 0.0), (5e-4, 1.05, 100.0), (1e-3, 1.1, 100.0)]

# Each case: the command line's words and the same inputs for tausens.ignition.
CASES = {
    "sensitivities": (
        ["-T", "1200", "-P", "1", "-m", "gri30.yaml", "-c", H2AIR, "-t", "1e-3", "-s", "-S",
         "--thermo"],
        dict(mechanism="gri30.yaml", T=1200.0, P_atm=1.0, X=H2AIR, time=1e-3,
             sensitivities=True, species_sensitivities=True, thermo=True)),
    "equivalence ratio, constant volume": (
        ["-T", "1100", "-P", "2.5", "-m", "h2o2.yaml", "--phi", "0.7", "--fuel", "H2:1",
         "--oxidizer", "O2:1,N2:3.76", "-t", "2e-3", "-v", "-s", "-g", "5"],
        dict(mechanism="h2o2.yaml", T=1100.0, P_atm=2.5, phi=0.7, fuel="H2:1",
             oxidizer={"O2": 1, "N2": 3.76}, time=2e-3, constant_volume=True,
             sensitivities=True, grid_every=5)),
    "adjoint": (
        ["-T", "1200", "-P", "1", "-m", "h2o2.yaml", "-c", H2AIR, "-t", "1e-3", "-s", "--method",
         "adjoint"],
        dict(mechanism="h2o2.yaml", T=1200.0, P_atm=1.0, X=H2AIR, time=1e-3, sensitivities=True,
             method="adjoint")),
    "pressure history": (
        ["-T", "1100", "-P", "1", "-m", "h2o2.yaml", "-c", H2AIR, "-d", "-s"],
        dict(mechanism="h2o2.yaml", T=1100.0, X=H2AIR, pressure_history=HISTORY,
             sensitivities=True)),
}


def command_line(tmp_path, args):
    """The command line's run in a directory of its own: its output and its files."""
    directory = tmp_path / "cli"
    directory.mkdir(parents=True)
    (directory / "dPdt.dat").write_text("".join(f"{t} {p} {r}\n" for t, p, r in HISTORY))
    done = subprocess.run([tausens_binary(), *args], cwd=directory, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)
    files = {p.name: p.read_text() for p in directory.iterdir()
             if p.name not in ("dPdt.dat", ".tausens.lock")}
    return done, files


def without_timings(summary_text):
    """summary.json without what differs from run to run: the timings and the run id."""
    summary = json.loads(summary_text)
    del summary["wall_time_s"], summary["cpu_time_s"], summary["run_id"]
    return summary


def printed(stdout, label):
    """The number the command line printed after `label`, as text."""
    match = re.search(re.escape(label) + r"\s*(\S+?)\s*(s|K)?$", stdout, re.M)
    return match.group(1)


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_values_and_files_are_the_command_lines(case, tmp_path):
    args, kwargs = CASES[case]
    cli, cli_files = command_line(tmp_path, args)
    assert cli.returncode == 0, cli.stderr
    r = tausens.ignition(**kwargs)

    # The printed digits.
    assert f"{r.ignition_delay:.6e}" == printed(cli.stdout, "Ignition Delay:")
    if kwargs.get("method") == "adjoint":
        assert f"{r.adjoint_ignition_delay:.6e}" == \
            printed(cli.stdout, "Adjoint Ignition Delay (T = Tign):")
    else:
        assert f"{r.bvp_ignition_delay:.6e}" == printed(cli.stdout, "KinSOL Ignition Delay:")
    assert f"{r.ignition_temperature:.6e}" == printed(cli.stdout, "Ignition Temperature:")
    for line in re.findall(r"^Reaction +(\d+): +(\S+)$", cli.stdout, re.M):
        row = r.sensitivities[r.sensitivities["index"] == int(line[0])].iloc[0]
        assert f"{row['S']:.6e}" == line[1]
    # What it would have printed, and every file, but the timings.
    assert r.log.split("Elapsed cpu time")[0] == \
        cli.stdout.split("Elapsed cpu time")[0].replace("No: of rows with numbers: 3\n", "")
    assert set(r.files) == set(cli_files)
    for name, text in cli_files.items():
        if name == "summary.json":
            assert without_timings(r.files[name]) == without_timings(text)
            assert r.summary["bvp"] == json.loads(text)["bvp"]
        else:
            assert r.files[name] == text, name

    # The tables hold the files' numbers.
    ranked = list(csv.DictReader(cli_files["sensitivities.csv"].splitlines()))
    assert list(r.sensitivities["index"]) == [int(row["reaction"]) for row in ranked]
    assert list(r.sensitivities["number"]) == [int(row["reaction"]) + 1 for row in ranked]
    assert list(r.sensitivities["S"]) == [float(row["S"]) for row in ranked]
    assert list(r.sensitivities["S_error"]) == [float(row["S_error"]) for row in ranked]
    assert list(r.sensitivities["rank"]) == list(range(1, len(ranked) + 1))
    history = cli_files["output.dat"].splitlines()
    species = history[1].split()[3:]
    assert list(r.history.columns) == ["t", "T", "P"] + species
    assert len(r.history) == len(history) - 2
    assert list(r.history.iloc[-1]) == [float(v) for v in history[-1].split()]
    density = [line.rstrip("\t").split("\t")
               for line in cli_files["sensitivityDensity.dat"].splitlines()]
    assert list(r.density.columns) == ["h", "t", "T"] + [t.strip() for t in density[0][3:]]
    assert r.density.values.tolist() == [[float(v) for v in row] for row in density[1:]]
    if "speciesSensitivities.dat" in cli_files and cli_files["speciesSensitivities.dat"]:
        S = r.species_sensitivities
        block = cli_files["speciesSensitivities.dat"].split("\n\n\n")[1].splitlines()
        rows = S[S["reaction"] == int(block[0][1:].split(":")[0])]
        assert rows.iloc[:, 2:].values.tolist() == \
            [[float(v) for v in line.rstrip("\t").split("\t")] for line in block[3:]]
    assert r.to_dict()["summary"] == r.summary
    json.dumps(r.to_dict())  # JSON-ready


def test_two_runs_on_two_threads_equal_the_same_runs_in_turn():
    cases = [CASES["sensitivities"][1], CASES["pressure history"][1]]
    alone = [tausens.ignition(**kwargs) for kwargs in cases]
    together = [None] * len(cases)

    def run(i):
        together[i] = tausens.ignition(**cases[i])
    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(cases))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        # Each its own thread's processor time, which its elapsed time bounds.
        assert 0.0 < b.summary["cpu_time_s"] <= b.summary["wall_time_s"] + 1e-3
        assert b.log.split("Elapsed cpu time")[0] == a.log.split("Elapsed cpu time")[0]
        assert without_timings(b.files["summary.json"]) == \
            without_timings(a.files["summary.json"])
        for name in a.files:
            if name != "summary.json":
                assert b.files[name] == a.files[name], name


def test_the_processor_time_is_the_runs_threads_not_the_processs():
    # A thread that burns processor time all along the run: a clock of the process would give
    # the run about twice its elapsed time, the run's thread's cannot give more than it.
    done = threading.Event()

    def burn():
        while not done.is_set():
            pass
    burner = threading.Thread(target=burn)
    burner.start()
    try:
        r = tausens.ignition(**CASES["sensitivities"][1])
    finally:
        done.set()
        burner.join()
    assert 0.0 < r.summary["cpu_time_s"] <= r.summary["wall_time_s"] + 1e-3


H2O2 = dict(mechanism="h2o2.yaml", T=1000.0, P_atm=1.0, X=H2AIR)
BASE = ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", H2AIR]
MIXTURE = ["-T", "1000", "-P", "1", "-m", "h2o2.yaml"]
GRID_RULE = "must be a positive whole number of solver steps between grid samples"
TOP_RULE = "must be a whole number of reactions (0 for all)"
METHOD_RULE = ("must be bvp (the boundary value problem, the default) or adjoint (the adjoint "
               "of the time integration)")
PHI_RULE = "must be a positive finite equivalence ratio"
EMPTY_PATH = "is an empty path: give a mechanism file, or a name on Cantera's data path such as " \
             "gri30.yaml"
NUL = "contains a NUL character, which would end the text there"

# Each case: the command line's words (None where it cannot say it) and its message on
# standard error; the same inputs for tausens.ignition and its message, naming keywords.
REJECTED = {
    "negative amount": (
        ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:-1,O2:1"],
        "Error: composition 'H2:-1,O2:1' (species 'H2'): amounts must be non-negative numbers",
        dict(H2O2, X="H2:-1,O2:1"), None),
    "missing mechanism": (
        ["-T", "1000", "-P", "1", "-m", "no-such.yaml", "-c", H2AIR], None,
        dict(H2O2, mechanism="no-such.yaml"), None),
    "tolerance out of range": (
        BASE + ["-a", "0.1"],
        "Error: the absolute tolerance (-a) must be a number from 1e-30 to 1e-06, not 0.1",
        dict(H2O2, atol=0.1),
        "Error: the absolute tolerance (atol) must be a number from 1e-30 to 1e-06, not 0.1"),
    "pressure rows out of order": (
        ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", H2AIR, "-d"], None,
        dict(mechanism="h2o2.yaml", T=1000.0, X=H2AIR,
             pressure_history=[(0, 1, 0), (2e-3, 1, 0), (1e-3, 1, 0)]), None),
    "implausible pressure": (
        BASE[:2] + ["-P", "2000"] + BASE[4:],
        "Error: -P is in atm; 2000 atm is 2.03e+08 Pa, above the 1000 atm accepted without "
        "--force. Give --force to run at 2000 atm anyway",
        dict(H2O2, P_atm=2000.0),
        "Error: P_atm is in atm; 2000 atm is 2.03e+08 Pa, above the 1000 atm accepted without "
        "force=True. Give force=True to run at 2000 atm anyway"),
    "species sensitivities by the adjoint": (
        BASE + ["-s", "-S", "--method", "adjoint"],
        "Error: -S (species sensitivities) needs the boundary value method: it cannot be "
        "combined with --method adjoint",
        dict(H2O2, sensitivities=True, species_sensitivities=True, method="adjoint"),
        "Error: species_sensitivities=True (species sensitivities) needs the boundary value "
        "method: it cannot be combined with method='adjoint'"),
    "grid_every 0": (BASE + ["-g", "0"], f"Error: -g {GRID_RULE}, not '0'",
                     dict(H2O2, grid_every=0), f"Error: grid_every {GRID_RULE}, not 0"),
    "grid_every -3": (BASE + ["-g", "-3"], f"Error: -g {GRID_RULE}, not '-3'",
                      dict(H2O2, grid_every=-3), f"Error: grid_every {GRID_RULE}, not -3"),
    "grid_every 2.7": (BASE + ["-g", "2.7"], f"Error: -g {GRID_RULE}, not '2.7'",
                       dict(H2O2, grid_every=2.7),
                       "Error: grid_every must be a whole number (an int), not 2.7"),
    "grid_every 2**31": (BASE + ["-g", "2147483648"], f"Error: -g {GRID_RULE}, not '2147483648'",
                         dict(H2O2, grid_every=2**31),
                         f"Error: grid_every {GRID_RULE}, not 2147483648"),
    "density_top -1": (BASE + ["--density-top", "-1"], f"Error: --density-top {TOP_RULE}, not '-1'",
                       dict(H2O2, density_top=-1), f"Error: density_top {TOP_RULE}, not -1"),
    "density_top 1.5": (BASE + ["--density-top", "1.5"],
                        f"Error: --density-top {TOP_RULE}, not '1.5'",
                        dict(H2O2, density_top=1.5),
                        "Error: density_top must be a whole number (an int), not 1.5"),
    "species_top without species sensitivities": (
        BASE + ["-s", "--species-top", "3"],
        "Error: --species-top bounds the species sensitivities: give it with -S",
        dict(H2O2, sensitivities=True, species_top=3),
        "Error: species_top bounds the species sensitivities: give it with "
        "species_sensitivities=True"),
    "species_top -1": (BASE + ["-s", "-S", "--species-top", "-1"],
                       f"Error: --species-top {TOP_RULE}, not '-1'",
                       dict(H2O2, sensitivities=True, species_sensitivities=True, species_top=-1),
                       f"Error: species_top {TOP_RULE}, not -1"),
    "forced pressure whose rates overflow": (
        BASE[:2] + ["-P", "1e300", "--force"] + BASE[4:],
        "Error: the initial state at 1e+300 atm and 1000 K is beyond what double precision "
        "holds: its reaction rates or heat release are not finite numbers, so it cannot be "
        "integrated; give a lower pressure",
        dict(H2O2, P_atm=1e300, force=True), None),
    "force 'no'": (None, None, dict(H2O2, force="no"),
                   "Error: force must be True or False, not 'no'"),
    "sensitivities 1": (None, None, dict(H2O2, sensitivities=1),
                        "Error: sensitivities must be True or False, not 1"),
    "T as text": (None, None, dict(H2O2, T="1000"), "Error: T must be a number, not '1000'"),
    "output_dir ''": (
        BASE + ["-o", ""],
        "Error: -o needs a directory: an empty one is not taken for the working directory "
        "(leave -o out to write there)",
        dict(H2O2, output_dir=""),
        "Error: output_dir needs a directory: an empty one is not taken for the working "
        "directory (give '.' to write there, None to write nothing to disk)"),
    "NUL in the composition": (None, None, dict(H2O2, X="H2:1\0,O2:1"), f"Error: X {NUL}"),
    "NUL in the mechanism": (None, None, dict(H2O2, mechanism="h2o2.yaml\0x"),
                             f"Error: mechanism {NUL}"),
    "empty mechanism": (BASE[:4] + ["-m", ""] + BASE[6:], f"Error: -m {EMPTY_PATH}",
                        dict(H2O2, mechanism=""), f"Error: mechanism {EMPTY_PATH}"),
    "mechanism None": (None, None, dict(H2O2, mechanism=None),
                       "Error: mechanism must be a mechanism file (a path, or a name on "
                       "Cantera's data path such as 'gri30.yaml') or a cantera.Solution, not "
                       "None"),
    "unknown method": (BASE + ["--method", "fast"], f"Error: --method {METHOD_RULE}, not 'fast'",
                       dict(H2O2, method="fast"), f"Error: method {METHOD_RULE}, not 'fast'"),
    "unknown error estimate": (
        BASE + ["--error-estimate", "maybe"],
        "Error: --error-estimate must be auto or none, not 'maybe'",
        dict(H2O2, error_estimate="maybe"),
        "Error: error_estimate must be auto or none, not 'maybe'"),
    "unknown linear solver": (
        BASE + ["--linear-solver", "lu"],
        "Error: --linear-solver must be dense, sparse, gmres or auto, not 'lu'",
        dict(H2O2, linear_solver="lu"),
        "Error: linear_solver must be dense, sparse, gmres or auto, not 'lu'"),
    "composition two ways": (
        BASE + ["--phi", "1", "--fuel", "H2:1", "--oxidizer", "O2:1"],
        "Error: -c and --phi/--fuel/--oxidizer are alternatives: give the composition one way "
        "only",
        dict(H2O2, phi=1.0, fuel="H2:1", oxidizer="O2:1"),
        "Error: X and phi/fuel/oxidizer are alternatives: give the composition one way only"),
    "mixture without oxidizer": (
        MIXTURE + ["--phi", "1", "--fuel", "H2:1"],
        "Error: --phi, --fuel and --oxidizer go together; missing: --oxidizer",
        dict(mechanism="h2o2.yaml", T=1000.0, P_atm=1.0, phi=1.0, fuel="H2:1"),
        "Error: phi, fuel and oxidizer go together; missing: oxidizer"),
    "uncertainty without sensitivities": (
        BASE + ["--uncertainty", "u.csv"],
        "Error: --uncertainty budgets the delay's uncertainty from the reaction sensitivities: "
        "give it with -s",
        dict(H2O2, uncertainty="u.csv"),
        "Error: uncertainty budgets the delay's uncertainty from the reaction sensitivities: "
        "give it with sensitivities=True"),
    "negative phi": (
        MIXTURE + ["--phi", "-1", "--fuel", "H2:1", "--oxidizer", "O2:1"],
        f"Error: --phi {PHI_RULE}, not '-1'",
        dict(mechanism="h2o2.yaml", T=1000.0, P_atm=1.0, phi=-1, fuel="H2:1", oxidizer="O2:1"),
        f"Error: phi {PHI_RULE}, not -1"),
}


@pytest.mark.parametrize("case", REJECTED, ids=list(REJECTED))
def test_rejected_inputs_raise_with_the_command_lines_message(case, tmp_path, monkeypatch):
    """Both front ends refuse the inputs with one message, each in its own names (the
    command line's where it cannot say them, Python's where only it can): status 255 and
    nothing written on the command line, InputError in Python."""
    args, cli_message, kwargs, py_message = REJECTED[case]
    directory = tmp_path / "cli"
    directory.mkdir()
    (directory / "dPdt.dat").write_text("0 1 0\n2e-3 1 0\n1e-3 1 0\n")
    if args is not None:
        cli = subprocess.run([tausens_binary(), *args], cwd=directory, capture_output=True,
                             text=True, stdin=subprocess.DEVNULL)
        assert cli.returncode == 255
        assert sorted(p.name for p in directory.iterdir()) in (["dPdt.dat"],
                                                               [".tausens.lock", "dPdt.dat"])
        if cli_message is not None:
            assert cli.stderr.strip() == cli_message
        cli_message = cli.stderr.strip()
        if "pressure_history" in kwargs:  # rows given, not dPdt.dat's lines
            cli_message = cli_message.replace("dPdt.dat, line", "the pressure history, row")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(tausens.InputError) as raised:
        tausens.ignition(**kwargs)
    assert str(raised.value) == (py_message or cli_message)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cli"]  # nothing written by Python
    # The interpreter goes on, and so do runs.
    assert tausens.ignition(**CASES["sensitivities"][1]).ignition_delay > 0


def test_the_uncertainty_budget_is_the_command_lines(tmp_path, monkeypatch):
    """uncertainty= (a str or a path) gives result.uncertainty, uncertainty.json as the
    command line writes it; a file the command line refuses raises its message."""
    budget = tmp_path / "u.csv"
    budget.write_text("reaction,UF\n*,2\n\"H + O2 <=> O + OH\",1.2\n")
    cli = subprocess.run([tausens_binary(), *BASE, "-t", "1e-2", "-s", "--uncertainty",
                          str(budget)], cwd=tmp_path, capture_output=True, text=True,
                         stdin=subprocess.DEVNULL)
    assert cli.returncode == 0, cli.stderr
    expected = json.loads((tmp_path / "uncertainty.json").read_text())
    r = tausens.ignition(**H2O2, time=1e-2, sensitivities=True, uncertainty=budget)
    assert r.uncertainty == expected
    assert r.to_dict()["uncertainty"] == expected
    assert r.uncertainty["inputs"][0]["share"] > 0.5
    assert tausens.ignition(**H2O2, sensitivities=True).uncertainty is None

    budget.write_text("reaction,UF\n*,0\n")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(tausens.InputError) as raised:
        tausens.ignition(**H2O2, sensitivities=True, uncertainty=str(budget))
    assert str(raised.value) == (f"Error: the uncertainty file '{budget}': row 2: UF is k0/kmin "
                                 "and must be above 1, not 0")


def test_every_option_has_its_keyword_with_the_command_lines_default():
    """tausens.ignition takes every option that has a keyword, with the default the command
    line uses (its --help prints them from the same place: compared with the text)."""
    import inspect
    parameters = inspect.signature(tausens.ignition).parameters
    keywords = {k for _, k in tausens._core.option_names() if k}
    assert {"grid_every", "error_estimate", "linear_solver", "output_dir"} <= keywords
    assert set(keywords) <= set(parameters)
    help_text = subprocess.run([tausens_binary(), "--help"], capture_output=True,
                               text=True).stdout
    for keyword, option, printed in (("time", "-t", "10"), ("atol", "-a", "1e-14"),
                                     ("rtol", "-r", "1e-14"), ("ftol", "-f", "1e-13"),
                                     ("grid_every", "-g", "10"),
                                     ("density_top", "--density-top", "20"),
                                     ("error_estimate", "--error-estimate", "auto"),
                                     ("linear_solver", "--linear-solver", "auto")):
        entry = help_text[help_text.index(f"\n  {option} "):]
        assert f"(default {printed}" in entry[:400], option
        assert parameters[keyword].default == type(parameters[keyword].default)(printed)


def test_the_outcome_says_how_the_run_ended():
    """A run without an error still says whether it found everything asked for."""
    r = tausens.ignition("h2o2.yaml", 1200.0, 1.0, H2AIR, time=2e-5, sensitivities=True)
    assert (r.outcome, r.ignition_delay, r.sensitivities) == ("no-ignition", None, None)
    assert r.outcome_message == "no ignition within the simulated time"
    r = tausens.ignition("h2o2.yaml", 1200.0, 1.0, "H2:1", time=1e-4)
    assert (r.outcome, r.ignition_delay) == ("no-heat-release", None)
    r = tausens.ignition(**CASES["adjoint"][1])
    assert (r.outcome, r.outcome_message) == ("ok", None)
    assert r.sensitivities is not None


def test_a_failed_solve_raises_with_what_was_found(tmp_path):
    # The boundary value solves of h2o2.yaml that land far off on their own grid are all
    # rescued by the retries on the trajectory sampled again: the failed solve here is an
    # integration that fails (on the one-step fixture at 2000 K its steps shrink to nothing
    # before it ignites, until the solver's step limit).
    mech = os.path.join(os.path.dirname(__file__), os.pardir, "fixtures", "onestep.yaml")
    args = ["-T", "2000", "-P", "1", "-m", mech, "-c", "H2:2,O2:1,AR:5", "-t", "1", "-s"]
    cli, _ = command_line(tmp_path, args)
    assert "Error: the integration reached its limit of 1000000 solver steps" in cli.stderr
    with pytest.raises(tausens.SolverError) as raised:
        tausens.ignition(mech, 2000.0, 1.0, "H2:2,O2:1,AR:5", time=1.0, sensitivities=True)
    assert str(raised.value) == cli.stderr.strip()
    assert "are such that t + h = t on the next step" in str(raised.value)
    result = raised.value.result
    assert result.summary["integration_completed"] is False
    assert result.ignition_delay is None and "Ignition Delay:" not in cli.stdout
    assert result.sensitivities is None and result.bvp_ignition_delay is None


def test_sensitivities_skipped_for_an_integration_failed_after_the_ignition_raise(tmp_path):
    # Tolerances so tight that the solver's step limit comes after the ignition, before the end
    # time: the delay is found, the sensitivities asked for are not.
    kwargs = dict(mechanism="h2o2.yaml", T=1000.0, P_atm=1.0, X="H2:2,O2:1,N2:3.76", time=1e6,
                  atol=1e-30, rtol=1e-15)
    args = ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76", "-t", "1e6",
            "-a", "1e-30", "-r", "1e-15"]
    cli, _ = command_line(tmp_path, args + ["-s"])
    assert "Error: the integration reached its limit of 1000000 solver steps" in cli.stderr
    with pytest.raises(tausens.SolverError) as raised:
        tausens.ignition(**kwargs, sensitivities=True)
    assert str(raised.value) == cli.stderr.strip()
    result = raised.value.result
    assert result.summary["integration_completed"] is False
    assert result.summary["bvp"]["skipped"] == "integration failed"
    assert f"{result.ignition_delay:.6e}" == printed(cli.stdout, "Ignition Delay:")
    assert result.sensitivities is None


def test_output_dir_results_are_the_runs_own_when_another_commits_there_right_after(tmp_path):
    # Another run waits for the directory's lock and, the moment the run releases it, commits
    # its own set there (its files removed, a summary of its own): the result is still the
    # run's, read while it held the lock, never a FileNotFoundError or the other's summary.
    import fcntl
    out = tmp_path / "shared"
    out.mkdir()
    kwargs = dict(mechanism="h2o2.yaml", T=1200.0, P_atm=1.0, X=H2AIR, time=1e-3,
                  output_dir=out)
    tausens.ignition(**kwargs)  # the lock file and a set to replace
    for attempt in range(5):
        waiting = threading.Event()

        def commit_right_after():
            with open(out / ".tausens.lock") as lock:
                waiting.set()
                fcntl.flock(lock, fcntl.LOCK_EX)
                for name in os.listdir(out):
                    if not name.startswith("."):
                        os.unlink(out / name)
                (out / "summary.json").write_text('{"another": "run"}\n')

        other = threading.Thread(target=commit_right_after)
        # The run takes the lock first: the other asks for it only once the run holds it.
        started = threading.Event()
        result = {}

        def run():
            started.set()
            result["r"] = tausens.ignition(**kwargs)

        runner = threading.Thread(target=run)
        runner.start()
        started.wait()
        while not (out / "output.dat").exists() or not any(
                n.startswith(".output.dat.") for n in os.listdir(out)):
            if not runner.is_alive():
                break
            threading.Event().wait(0.001)
        other.start()
        waiting.wait()
        runner.join()
        other.join()
        assert "r" in result, "the run raised"
        r = result["r"]
        assert r.summary is not None and r.summary["inputs"]["T0_K"] == 1200.0
        assert r.ignition_delay is not None and "output.dat" in r.files


@pytest.mark.parametrize("outcome,raises", [
    ("bvp-failed", True), ("integration-failed", True), ("adjoint-failed", True),
    ("sensitivities-failed", True), ("bvp-skipped", False), ("no-ignition", False),
    ("no-heat-release", False), ("ok", False)])
def test_a_failed_solve_raises_and_a_skipped_one_is_the_results_outcome(outcome, raises):
    # A run's result as one that ended so would have it.
    from tausens._ignition import _check_solves
    r = tausens.ignition(**CASES["adjoint"][1])
    r.outcome, r.outcome_message = outcome, "what the summary says"
    if not raises:
        _check_solves(r, {"out": "", "err": ""})
        return
    with pytest.raises(tausens.SolverError) as raised:
        _check_solves(r, {"out": "", "err": ""})
    assert str(raised.value) == "Error: what the summary says"
    assert raised.value.result is r


def test_output_dir_gets_the_command_lines_files(tmp_path):
    args, kwargs = CASES["sensitivities"]
    _, cli_files = command_line(tmp_path, args)
    out = tmp_path / "out" / "run"
    r = tausens.ignition(**kwargs, output_dir=out)
    names = set(os.listdir(out))
    assert names == set(cli_files) | {".tausens.lock"}
    for name, text in cli_files.items():
        written = (out / name).read_text()
        if name == "summary.json":
            assert without_timings(written) == without_timings(text)
        else:
            assert written == text, name
    assert r.files["summary.json"] == (out / "summary.json").read_text()


def test_nothing_is_written_without_output_dir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    tausens.ignition(**CASES["sensitivities"][1])
    assert os.listdir(tmp_path) == []


def test_cantera_warnings_are_python_warnings(tmp_path):
    text = open(os.path.join(os.path.dirname(__file__), os.pardir, "fixtures",
                             "argon.yaml")).read()
    at = text.rindex("- [2.5")
    (tmp_path / "jump.yaml").write_text(text[:at] + "- [2.6" + text[at + 6:])
    cli = subprocess.run([tausens_binary(), "-T", "1000", "-P", "1", "-m", "jump.yaml", "-c",
                          "AR:1"], cwd=tmp_path, capture_output=True, text=True)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = tausens.ignition(str(tmp_path / "jump.yaml"), 1000.0, 1.0, "AR:1")
    messages = [str(w.message) for w in caught if w.category is tausens.CanteraWarning]
    assert len(messages) == 3
    for m in messages:
        assert m.startswith("CanteraWarning: NasaPoly2::validate:")
        assert m + "\n" in cli.stderr
    assert r.ignition_delay is None and r.notes[-1].startswith("Note: the mixture releases no heat")


def test_keyboard_interrupt_stops_the_run_and_leaves_no_temporary_file(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    (out / "summary.json").write_text("{}\n")  # an earlier run's, to be kept

    def interrupt_once_running():
        # The run is under way once its temporary outputs exist.
        while not any(name.startswith(".output.dat.") for name in os.listdir(out)):
            threading.Event().wait(0.01)
        _thread.interrupt_main()
    threading.Thread(target=interrupt_once_running, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        # Methane at 800 K: seconds of integration, long enough to be interrupted.
        tausens.ignition("gri30.yaml", 800.0, 1.0, "CH4:1,O2:2,N2:7.52", time=100.0,
                         sensitivities=True, output_dir=out)
    assert sorted(os.listdir(out)) == [".tausens.lock", "summary.json"]
    assert (out / "summary.json").read_text() == "{}\n"


def test_keyboard_interrupt_stops_a_mechanisms_conversion(tmp_path, monkeypatch):
    # A converter that would take ten minutes: the interrupt must kill it, not wait for it.
    (tmp_path / "bin").mkdir()
    converter = tmp_path / "bin" / "ctml2yaml"
    converter.write_text(f"#!/bin/sh\necho $$ >{tmp_path}/converter.pid.new\n"
                         f"mv {tmp_path}/converter.pid.new {tmp_path}/converter.pid\n"
                         "exec sleep 600\n")
    converter.chmod(0o755)
    monkeypatch.setenv("PATH", f"{tmp_path / 'bin'}:{os.environ['PATH']}")
    monkeypatch.setenv("TMPDIR", str(tmp_path / "tmp"))
    # The sanitizers' run-time, preloaded into this process, would abort the shell.
    monkeypatch.delenv("LD_PRELOAD", raising=False)
    (tmp_path / "tmp").mkdir()
    (tmp_path / "legacy.xml").write_text("<ctml/>\n")
    out = tmp_path / "out"

    def interrupt_once_converting():
        while not (tmp_path / "converter.pid").exists():
            threading.Event().wait(0.01)
        _thread.interrupt_main()
    threading.Thread(target=interrupt_once_converting, daemon=True).start()
    with pytest.raises(KeyboardInterrupt):
        tausens.ignition(str(tmp_path / "legacy.xml"), 1000.0, 1.0, "H2:1,O2:1", output_dir=out)
    with pytest.raises(ProcessLookupError):  # killed and reaped
        os.kill(int((tmp_path / "converter.pid").read_text()), 0)
    assert os.listdir(tmp_path / "tmp") == []  # the converted copy's directory
    assert os.listdir(out) == [".tausens.lock"]


def test_a_solution_stands_for_its_file_and_state():
    ct = pytest.importorskip("cantera")
    gas = ct.Solution("h2o2.yaml")
    gas.TPX = 1100.0, 2 * ct.one_atm, "H2:2,O2:1,N2:3.76"
    inputs = tausens.ignition(gas, time=1e-3).summary["inputs"]
    assert inputs["mechanism"] == gas.source
    assert (inputs["T0_K"], inputs["P_Pa"]) == (gas.T, gas.P)
    assert inputs["composition"] == ",".join(f"{n}:{float(x)!r}" for n, x in
                                             zip(gas.species_names, gas.X) if x > 0)
    # What is given wins over the state.
    inputs = tausens.ignition(gas, T=1000.0, P_atm=3.0, X="H2:1,O2:1", time=1e-3).summary["inputs"]
    assert (inputs["T0_K"], inputs["P_atm"], inputs["composition"]) == (1000.0, 3.0, "H2:1,O2:1")


def test_plot_sensitivities_draws_the_top_bars():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    r = tausens.ignition(**CASES["sensitivities"][1])
    ax = r.plot_sensitivities(top=5)
    labels = [t.get_text() for t in ax.get_yticklabels()]
    assert len(labels) == 5
    top = r.sensitivities.iloc[0]
    assert labels[0].startswith(top["equation"]) and f"R{top['number']}" in labels[0]
    assert [p.get_width() for p in ax.patches] == list(r.sensitivities["S"][:5])


def test_a_sweep_runs_the_sweep_files_cases(tmp_path):
    sweep_file = tmp_path / "sweep.yaml"
    sweep_file.write_text("mechanism: h2o2.yaml\ncomposition: H2:2,O2:1,N2:3.76\n"
                          "T0: [1100, 1200]\nP: [1, 2]\ntime: 1.0e-2\nsensitivities: true\n")
    s = tausens.sweep(sweep_file, processes=2)
    assert list(s.cases["name"]) == ["T1100K_P1atm", "T1200K_P1atm", "T1100K_P2atm",
                                     "T1200K_P2atm"]
    for case in s.cases.itertuples():
        cli, files = command_line(tmp_path / case.name, [
            "-T", repr(float(case.T0_K)), "-P", repr(float(case.P_atm)), "-m", "h2o2.yaml", "-c",
            "H2:2,O2:1,N2:3.76", "-t", "0.01", "-s"])
        assert f"{case.ignition_delay:.6e}" == printed(cli.stdout, "Ignition Delay:")
        ranked = s.sensitivities[s.sensitivities["name"] == case.name]
        assert list(ranked["S"]) == [float(row["S"]) for row in
                                     csv.DictReader(files["sensitivities.csv"].splitlines())]
    # The same keys as arguments, on threads.
    import concurrent.futures
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        again = tausens.sweep(mechanism="h2o2.yaml", composition="H2:2,O2:1,N2:3.76",
                              T0=[1100, 1200], P=[1, 2], time=1e-2, sensitivities=True,
                              executor=pool)
    assert again.cases.equals(s.cases) and again.sensitivities.equals(s.sensitivities)
    with pytest.raises(tausens.InputError, match="^the sweep's arguments: P: missing"):
        tausens.sweep(mechanism="h2o2.yaml", composition="H2:1", T0=1000)


def test_duplicate_groups_are_the_command_lines(tmp_path):
    args, kwargs = CASES["sensitivities"]
    _, cli_files = command_line(tmp_path, args)
    r = tausens.ignition(**kwargs)
    for table, name, group in ((r.sensitivities, "sensitivities.csv", "duplicate_group"),
                               (r.merged_sensitivities, "sensitivities-merged.csv", "members")):
        rows = list(csv.DictReader(cli_files[name].splitlines()))
        assert list(table["number"]) == [int(row["number_from_1"]) for row in rows]
        assert list(table["duplicate"]) == [row["duplicate"] == "true" for row in rows]
        assert list(table[group]) == [row[group] or None for row in rows]
    assert r.sensitivities["duplicate"].any()  # GRI-Mech 3.0 has duplicate reactions


def test_the_commands_and_readers_load_without_the_extension():
    # The extension is on the path (ctest's PYTHONPATH) but nothing of theirs may need it: the
    # checkout's commands run where it is not built.
    script = ("import sys, tausens, tausens.plot, tausens.sweeps.command, tausens.files.run, "
              "tausens.figures.run\n"
              "assert issubclass(tausens.InputError, ValueError)\n"
              "print(sorted(m for m in sys.modules if m.startswith('tausens._')))\n"
              "tausens.ignition\n"
              "print('tausens._core' in sys.modules)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    loaded, after = done.stdout.splitlines()
    assert "tausens._core" not in loaded and "tausens._ignition" not in loaded
    assert after == "True"


# Sweeps tausens-sweep refuses before any case runs: the ranges of the binary, the mixture
# on the first case, the number of cases (the bound raised in each one's own terms).
SWEEP_BASE = "mechanism: h2o2.yaml\ncomposition: H2:2,O2:1,N2:3.76\ntime: 1.0e-3\n"


# The words of tausens-sweep's message that Python's says in its own terms.
@pytest.mark.parametrize("keys, terms", [
    ("T0: [1000, 6000]\nP: 1\n", {}),
    ("T0: 1000\nP: [1, 5000]\n", {}),
    ("T0: 1000\nP: 1\ntolerances: {rtol: 2.0}\n", {}),
    ("T0: 1000\nP: 1\nfuel: H2:1\noxidizer: O2:1,XE:3\nphi: 1\n", {}),
    ("T0: {from: 1000, to: 1500, steps: 10000000}\nP: 1\n",
     {"(--max-cases N raises the bound)": "(max_cases=N raises the bound)"}),
], ids=["T0 beyond the thermo data", "P too high", "a tolerance out of range",
        "an unknown species", "ten million steps"])
def test_a_sweep_is_refused_as_tausens_sweep_refuses_it(tmp_path, keys, terms):
    from sweep_support import run_sweep
    text = SWEEP_BASE + keys
    if "fuel" in keys:
        text = text.replace("composition: H2:2,O2:1,N2:3.76\n", "")
    path = tmp_path / "sweep.yaml"
    path.write_text(text)
    command = run_sweep(path, "--dry-run")
    assert command.returncode == 2, command.stdout
    assert command.stderr.startswith("tausens-sweep: ") and command.stderr.count("\n") == 1
    said = command.stderr[len("tausens-sweep: "):-1]
    with pytest.raises(tausens.InputError) as raised:
        tausens.sweep(path, processes=1)
    for cli_words, python_words in terms.items():
        assert cli_words in said
        said = said.replace(cli_words, python_words)
    assert str(raised.value) == said
    assert not (tmp_path / "sweep").exists()


def test_a_sweep_runs_on_the_cores_of_its_affinity_mask(monkeypatch):
    import concurrent.futures
    workers = []

    class Recording(concurrent.futures.ThreadPoolExecutor):
        def __init__(self, max_workers):
            workers.append(max_workers)
            super().__init__(max_workers)

    monkeypatch.setattr(concurrent.futures, "ProcessPoolExecutor", Recording)
    mask = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(mask)})
    try:
        s = tausens.sweep(mechanism="h2o2.yaml", composition="H2:2,O2:1,N2:3.76", T0=1000,
                          P=1, time=1e-3)
    finally:
        os.sched_setaffinity(0, mask)
    assert workers == [1] and list(s.cases["status"]) == ["ok"]
    assert s.cases["error"].isna().all()


# (The memory and the output raise from the exit status, before the word is read.)
@pytest.mark.parametrize("word, raised", [
    ("ok", None), ("no-ignition", None), ("no-heat-release", None), ("bvp-skipped", None),
    ("bvp-failed", tausens.SolverError), ("integration-failed", tausens.SolverError),
    ("adjoint-failed", tausens.SolverError), ("sensitivities-failed", tausens.SolverError),
])
def test_a_runs_outcome_word_says_which_outcomes_are_errors(word, raised):
    # A summary whose fields alone would pass: only the word can make it an error.
    summary = {"outcome": word, "message": f"the run's {word}", "ignition_delay_s": 1e-3,
               "integration_completed": True, "samples": 10, "inputs": {"sensitivities": False},
               "bvp": {"attempted": False, "solved": False}, "sensitivities": None}
    result = tausens.IgnitionResult({"summary.json": json.dumps(summary)}, "", "")
    outcome = {"out": "", "err": ""}
    if raised is None:
        tausens._ignition._check_solves(result, outcome)
    else:
        with pytest.raises(raised, match=f"^Error: the run's {word}$"):
            tausens._ignition._check_solves(result, outcome)


# The experiments' options: an ignition definition, a shock tube's pressure rise and a
# volume history, each against the command line's run of the same words.
COMPRESSION = "".join(f"{i * 1e-4} {1.0 - 0.4 * min(i, 20) / 20}\n" for i in range(41))
EXPERIMENTS = [
    (["--ignition", "max:OH"], dict(ignition="max:OH")),
    (["--ignition", "max:OH*", "--proxy", "OH"], dict(ignition="max:OH*", proxy="OH")),
    (["--pressure-rise", "200", "--ignition", "extrapolated:T"],
     dict(pressure_rise=200.0, ignition="extrapolated:T")),
    (["--volume-history", "volume.txt", "--ignition", "max-dPdt", "--eoc", "2e-3"],
     dict(volume_history="volume.txt", ignition="max-dPdt", eoc=2e-3)),
]


@pytest.mark.parametrize("words, keywords", EXPERIMENTS, ids=[w[1] for w, _ in EXPERIMENTS])
def test_experiments_options_are_the_command_lines(words, keywords, tmp_path, monkeypatch):
    base = ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", H2AIR]
    directory = tmp_path / "cli"
    directory.mkdir()
    (directory / "volume.txt").write_text(COMPRESSION)
    done = subprocess.run([tausens_binary(), *base, *words, *([] if "volume_history" in keywords
                                                             else ["-t", "6e-4"])],
                          cwd=directory, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    cli = json.loads((directory / "summary.json").read_text())
    monkeypatch.chdir(directory)
    extra = {} if "volume_history" in keywords else dict(time=6e-4)
    r = tausens.ignition("h2o2.yaml", T=1000.0, P_atm=1.0, X=H2AIR, **extra, **keywords)
    assert r.summary["ignition"] == cli["ignition"]
    assert r.definition == keywords["ignition"]
    assert r.definition_delay == cli["ignition"]["delay_s"] and r.definition_delay > 0
    assert r.proxy == keywords.get("proxy")
    assert r.summary["inputs"]["mode"] == cli["inputs"]["mode"]
    if "eoc" in keywords:
        assert r.delay_after_compression == pytest.approx(r.definition_delay - 2e-3, rel=1e-12)
