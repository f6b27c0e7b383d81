"""tausens-sweep end to end: real sweeps of h2o2.yaml run by Snakemake on local cores; their
results, re-runs, failing cases and bad sweep files."""
import base64
import csv
import fcntl
import json
import os
import re
import shutil
import stat
import subprocess
import textwrap

import pytest

from conftest import run_tausens, tausens_binary
from sweep_support import COMPOSITION, GRID, PHI, SWEEP, TWO_CASES, read_cases, read_csv, \
    run_sweep, write_sweep
from test_tausens_plot import check_figure, png_size, svg_text

FIGURES = ["ignition-delay", "sensitivity-map"]


def result_times(out):
    return {name: os.stat(out / "cases" / name / "result.json").st_mtime_ns
            for name in os.listdir(out / "cases")}
@pytest.fixture(scope="module", params=["composition", "phi"])
def grid_sweep(request, tmp_path_factory):
    """The 3 x 2 sweep, run once per way of giving the mixture: its file, output and run."""
    directory = tmp_path_factory.mktemp(f"sweep_{request.param}")
    path = write_sweep(directory, GRID + (COMPOSITION if request.param == "composition" else PHI))
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    return request.param, path, directory / "sweep", result


@pytest.fixture
def sweep_copy(grid_sweep, tmp_path):
    """A copy of the sweep file and its output (time stamps kept) that a test may change."""
    _, path, out, _ = grid_sweep
    shutil.copy2(path, tmp_path / "sweep.yaml")
    shutil.copytree(out, tmp_path / "sweep", symlinks=True)
    return tmp_path / "sweep.yaml", tmp_path / "sweep"


def test_sweep_delays_equal_single_runs(grid_sweep, tmp_path):
    mixture, _, out, result = grid_sweep
    assert "tausens-sweep: 6 cases in" in result.stdout
    assert "tausens-sweep: 6 of 6 cases run, 0 up to date" in result.stdout
    assert "tausens-sweep: 6 of 6 cases ok; wrote" in result.stdout
    rows = read_csv(out / "sweep.csv")
    suffix = "_phi1" if mixture == "phi" else ""
    assert [r["case"] for r in rows] == [f"T{T}K_P{P}atm{suffix}" for P in (1, 10)
                                         for T in (1000, 1100, 1200)]
    mix = (["-c", "H2:2,O2:1,N2:3.76"] if mixture == "composition"
           else ["--phi", "1", "--fuel", "H2:1", "--oxidizer", "O2:1,N2:3.76"])
    for row in rows:
        single = tmp_path / row["case"]
        single.mkdir()
        run_tausens(single, "-T", row["T0_K"], "-P", row["P_atm"], "-m", "h2o2.yaml", *mix,
                    "-t", "1e-2", "-s")
        summary = json.loads((single / "summary.json").read_text())
        assert row["status"] == "ok" and row["message"] == ""
        assert float(row["ignition_delay_s"]) == summary["ignition_delay_s"], row["case"]
        assert float(row["bvp_ignition_delay_s"]) == summary["bvp"]["ignition_delay_s"]
        assert float(row["Tign_K"]) == summary["Tign_K"]
        assert float(row["t1_s"]) == 1e-2
        assert row["composition"] == summary["inputs"]["composition"]
        assert [float(row[k]) for k in ("atol", "rtol", "ftol")] == \
            [summary["inputs"][k] for k in ("atol", "rtol", "ftol")]
        assert row["phi"] == ("1.0" if mixture == "phi" else "")
        for k, entry in enumerate(summary["sensitivities"][:5], start=1):
            assert (int(row[f"reaction_{k}"]), row[f"equation_{k}"], float(row[f"S_{k}"])) == \
                (entry["reaction"], entry["equation"], entry["S"])
    # Hotter is faster at both pressures.
    for P in ("1.0", "10.0"):
        delays = [float(r["ignition_delay_s"]) for r in rows if r["P_atm"] == P]
        assert delays == sorted(delays, reverse=True)
    for name in FIGURES:
        check_figure(out, name)
    # The map's panels: one per P (columns) and phi (rows), titled so.
    panels = (out / "sensitivity-map.svg").read_text()
    for P in (1, 10):
        assert f"<!-- P = {P} atm{', φ = 1' if mixture == 'phi' else ''} -->" in panels
    # The title, wrapped to the panels' width: a comment of the SVG per line.
    title = " ".join(re.findall(r"<!-- (.*?) -->", panels))
    assert "h2o2.yaml, " + ("29.6 % H2 in air" if mixture == "composition" else "H2/air") \
        + ", constant pressure" in title


@pytest.mark.parametrize("options, files, check", [
    # A journal column at 200 dpi, with a title of one's own: exactly that many pixels.
    (["--size", "3.5,2.8", "--dpi", "200", "--title", "H2/air, 1 and 10 atm"], {"svg", "png"},
     lambda out: [png_size(out / f"{n}.png") for n in FIGURES] == [(700, 560)] * 2
     and all("H2/air, 1 and 10 atm" in svg_text(out, n) and "h2o2.yaml, " not in
             svg_text(out, n) for n in FIGURES)),
    (["--format", "pdf"], {"pdf"},
     lambda out: all((out / f"{n}.pdf").read_bytes().startswith(b"%PDF") for n in FIGURES)),
], ids=["size, dpi and title", "pdf"])
def test_the_sweeps_figures_take_tausens_plots_options(sweep_copy, options, files, check):
    path, out = sweep_copy
    for name in FIGURES:
        for ext in ("svg", "png"):
            (out / f"{name}.{ext}").unlink()
    result = run_sweep(path, *options)
    assert result.returncode == 0, result.stderr
    assert "tausens-sweep: 0 of 6 cases run, 6 up to date" in result.stdout
    made = {n.rsplit(".", 1)[1] for n in os.listdir(out) if n.rsplit(".", 1)[0] in FIGURES}
    assert made == files
    assert result.stdout.rstrip().endswith(", ".join(str(out / f"{n}.{e}") for n in FIGURES
                                                     for e in options_formats(options)))
    assert check(out)


def options_formats(options):
    return options[options.index("--format") + 1].split(",") if "--format" in options \
        else ["svg", "png"]


def test_rerunning_an_unchanged_sweep_runs_nothing(sweep_copy):
    path, out = sweep_copy
    before = result_times(out)
    csv_before = os.stat(out / "sweep.csv").st_mtime_ns
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    assert "tausens-sweep: 0 of 6 cases run, 6 up to date" in result.stdout
    assert "Nothing to be done" in result.stdout + result.stderr
    assert result_times(out) == before
    assert os.stat(out / "sweep.csv").st_mtime_ns == csv_before



def snakemake_plan(log):
    """The case jobs and whether the gather runs in the log of Snakemake's dry run."""
    return sorted(re.findall(r"wildcards: case=(\S+)\n", log)), "rule gather:" in log


def own_plan(stdout):
    """The same from the plan of tausens-sweep --dry-run."""
    cases = sorted(re.findall(r"^  (\S+): ", stdout, re.M))
    return cases, "tausens-sweep: then written: sweep.csv" in stdout


def mark_incomplete(out, case):
    # As Snakemake marks a job it started and did not see finish.
    marks = out / ".snakemake" / "incomplete"
    marks.mkdir(parents=True, exist_ok=True)
    name = base64.urlsafe_b64encode(f"cases/{case}/result.json".encode()).decode()
    (marks / name).write_text('{"external_jobid": null}')


def fail_case(out, case):
    result = out / "cases" / case / "result.json"
    result.write_text(result.read_text().replace('"status": "ok"', '"status": "error"'))
    os.utime(result, ns=(1, 1))  # it ran before the failure is noticed


def unlink(*paths):
    for p in paths:
        p.unlink()


def another_binary(path, out, cases):
    # A copy of the binary elsewhere: watched.json and every case's arguments change.
    copy = path.parent / "bin" / "tausens"
    copy.parent.mkdir()
    shutil.copy2(tausens_binary(), copy)
    return str(copy)


# Each change returns the binary the sweep runs with then (None: the usual), and the cases
# that run are read from Snakemake's dry run; the plan must name the same ones (given here
# too, by their index in sweep order).
@pytest.mark.parametrize("change, expected", [
    (lambda path, out, cases: None, []),
    # Not made again for tables and figures that are up to date, unless they run.
    (lambda path, out, cases: unlink(out / "cases" / cases[1] / "result.json"), []),
    (lambda path, out, cases: unlink(out / "cases" / cases[1] / "result.json",
                                     out / "sweep.csv"), [1]),
    # Newer, but the contents Snakemake recorded: nothing to do.
    (lambda path, out, cases: (out / "cases" / cases[2] / "case.json").touch(), []),
    (lambda path, out, cases: (out / "sweep.json").touch(), []),
    (another_binary, list(range(6))),
    (lambda path, out, cases: fail_case(out, cases[3]), [3]),
    (lambda path, out, cases: mark_incomplete(out, cases[4]), [4]),
    (lambda path, out, cases: unlink(out / "sensitivity-map.png"), []),
    # The run's own files gone or replaced: the case runs again.
    (lambda path, out, cases: unlink(out / "cases" / cases[2] / "summary.json"), [2]),
    (lambda path, out, cases: another_summary(out / "cases" / cases[5]), [5]),
], ids=["nothing", "a result missing", "a result and sweep.csv missing", "a case touched",
        "sweep.json touched", "another binary", "a case failed", "a case unfinished",
        "a figure missing", "a summary deleted", "a summary of another run"])
def test_the_dry_runs_plan_is_snakemakes(sweep_copy, change, expected):
    path, out = sweep_copy
    cases = read_cases(out)
    binary = change(path, out, cases)
    ours = run_sweep(path, "--dry-run", binary=binary)
    assert ours.returncode == 0, ours.stderr
    theirs = run_sweep(path, "--", "--dry-run", binary=binary)
    assert theirs.returncode == 0, theirs.stderr
    assert own_plan(ours.stdout) == snakemake_plan(theirs.stdout + theirs.stderr)
    assert own_plan(ours.stdout)[0] == sorted(cases[i] for i in expected)
    assert f"dry run: {len(expected)} of 6 cases would run, {6 - len(expected)} up to date" in \
        ours.stdout
    assert "This was a dry-run" in ours.stdout


def test_a_case_whose_summary_is_gone_runs_again(sweep_copy):
    path, out = sweep_copy
    case = out / "cases" / read_cases(out)[2]
    (case / "summary.json").unlink()
    plan = run_sweep(path, "--dry-run")
    assert f"  {case.name}: its summary.json is gone\n" in plan.stdout, plan.stdout
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    assert "tausens-sweep: 1 of 6 cases run, 5 up to date" in result.stdout
    ran = json.loads((case / "summary.json").read_text())["run_id"]
    assert json.loads((case / "result.json").read_text())["summary"]["run_id"] == ran


def another_summary(case):
    summary = case / "summary.json"
    summary.write_text(summary.read_text().replace('"run_id": "', '"run_id": "another-'))


def run_rule(out, rule, **wildcards):
    """Runs the command of a rule of the Snakefile, as Snakemake would, for these wildcards."""
    text = (out / "Snakefile").read_text().split(f"rule {rule}:\n", 1)[1]
    shell = json.loads(text.split("    shell: ", 1)[1].splitlines()[0])
    for name, value in wildcards.items():
        shell = shell.replace(f"{{wildcards.{name}}}", value)
    shell = shell.replace("{{", "{").replace("}}", "}")
    return subprocess.run(shell, shell=True, cwd=out, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


def hold_case(case):
    # As a tausens run in the case's directory holds it.
    f = open(case / ".tausens.lock", "a")
    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    return f


def another_run_in_the_case(case):
    for name, run in (("result.json", "a"), ("summary.json", "b")):
        path = case / name
        data = json.loads(path.read_text())
        (data["summary"] if name == "result.json" else data)["run_id"] = run
        path.write_text(json.dumps(data))
    return open(os.devnull)


@pytest.mark.parametrize("method, of", [
    (None, "Sensitivity of the boundary value delay τ: "),
    ("adjoint", "Sensitivity of the integration delay τ, by its adjoint: "),
])
def test_the_sensitivity_map_names_the_delay_its_sensitivities_are_of(sweep_copy, method, of):
    _, out = sweep_copy
    config = json.loads((out / "sweep.json").read_text())
    if method:
        config["sweep"]["method"] = method
    (out / "sweep.json").write_text(json.dumps(config))
    done = run_rule(out, "figure", figure="sensitivity-map")
    assert done.returncode == 0, done.stderr
    text = svg_text(out, "sensitivity-map")
    assert f"<!-- {of}h2o2.yaml, " in text
    assert ("boundary value" in text) == (method is None)


@pytest.mark.parametrize("make, status, message", [
    (hold_case, 75, "a tausens run is writing its results there (it holds .tausens.lock); wait "
                    "for it to end"),
    (another_run_in_the_case, 2, "its files are of run b, not of the case's run a: run the sweep "
                                 "again"),
], ids=["a run holds a case", "a case of another run"])
def test_the_gather_reads_each_case_under_its_lock_and_refuses_a_mix(sweep_copy, make, status,
                                                                      message):
    _, out = sweep_copy
    case = out / "cases" / read_cases(out)[1]
    before = (out / "sweep.csv").read_bytes()
    with make(case):
        result = run_rule(out, "gather")
    assert result.returncode == status
    assert result.stderr == f"tausens-sweep: {case}: {message}\n"
    assert (out / "sweep.csv").read_bytes() == before


def test_a_figure_that_cannot_be_written_is_named_and_ends_with_status_2(sweep_copy):
    _, out = sweep_copy
    (out / "ignition-delay.png").unlink()
    (out / "ignition-delay.png").mkdir()
    result = run_rule(out, "figure", figure="ignition-delay")
    assert result.returncode == 2
    assert result.stderr == ("tausens-sweep: ignition-delay.png: cannot write the figure: "
                             "Is a directory\n")
    assert (out / "ignition-delay.png").is_dir()

@pytest.mark.parametrize("change, ran, total", [
    ("T0: {from: 1000, to: 1300, steps: 4}\n", 2, 8),  # new cases only
    ("time: 2e-2\n", 6, 6),                              # every case's arguments change
])
def test_a_changed_sweep_runs_the_changed_cases(sweep_copy, change, ran, total):
    path, out = sweep_copy
    key = change.split(":")[0]
    lines = [change if ln.startswith(key + ":") else ln
             for ln in path.read_text().splitlines(keepends=True)]
    path.write_text("".join(lines))
    before = result_times(out)
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    assert f"tausens-sweep: {ran} of {total} cases run, {total - ran} up to date" in result.stdout
    after = result_times(out)
    assert sum(after[n] != before.get(n) for n in after if n in read_cases(out)) == ran
    assert len(read_csv(out / "sweep.csv")) == total


def test_a_changed_mechanism_file_runs_every_case_again(tmp_path):
    mechanism = tmp_path / "h2.yaml"
    source = subprocess.run(["python3", "-c", "import cantera; print(cantera.__file__)"],
                            capture_output=True, text=True)
    if source.returncode != 0:
        pytest.skip("the cantera pip package is not installed")
    data = os.path.join(os.path.dirname(source.stdout.strip()), "data", "h2o2.yaml")
    shutil.copy(data, mechanism)
    path = write_sweep(tmp_path, TWO_CASES.replace("h2o2.yaml", "h2.yaml"))
    assert run_sweep(path).returncode == 0
    result = run_sweep(path)
    assert "0 of 2 cases run" in result.stdout
    os.utime(mechanism)  # a newer time stamp alone changes nothing
    assert "0 of 2 cases run" in run_sweep(path).stdout
    with open(mechanism, "a") as f:
        f.write("# edited\n")
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    assert "2 of 2 cases run, 0 up to date" in result.stdout


def fake_tausens(directory, failing_T0):
    """A tausens that fails like a rejected run for one T0 and is the real one otherwise."""
    script = directory / "tausens"
    script.write_text(textwrap.dedent(f"""\
        #!/bin/sh
        case " $* " in
          *" -T {failing_T0} "*)
            echo "Error: something the case cannot survive" >&2
            exit 255;;
        esac
        exec {tausens_binary()} "$@"
        """))
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return script


def test_failing_cases_are_reported_and_leave_the_others_alone(tmp_path):
    path = write_sweep(tmp_path, """\
        mechanism: h2o2.yaml
        composition: H2:2,O2:1,N2:3.76
        T0: [600, 1000, 1100, 3500]
        P: 1
        time: 1.0e-3
        sensitivities: true
        """)
    binary = fake_tausens(tmp_path, "1100.0")
    result = run_sweep(path, binary=str(binary))
    assert result.returncode == 0, result.stderr
    rows = {r["case"]: r for r in read_csv(tmp_path / "sweep" / "sweep.csv")}
    assert (rows["T600K_P1atm"]["status"], rows["T600K_P1atm"]["message"]) == \
        ("no-ignition", "no ignition within t1 = 0.001 s")
    assert rows["T600K_P1atm"]["Tign_K"] != "" and rows["T600K_P1atm"]["ignition_delay_s"] == ""
    assert (rows["T1100K_P1atm"]["status"], rows["T1100K_P1atm"]["message"]) == \
        ("error", "tausens ended with status 255: something the case cannot survive")
    assert rows["T1100K_P1atm"]["ignition_delay_s"] == ""
    # So hot that it dissociates (at the top of h2o2.yaml's thermodynamic data): tausens's note.
    assert rows["T3500K_P1atm"]["status"] == "no-heat-release"
    assert rows["T3500K_P1atm"]["message"].startswith(
        "the mixture releases no heat: its adiabatic equilibrium temperature, 3298.681 K,")
    ok = rows["T1000K_P1atm"]
    assert ok["status"] == "ok" and ok["S_1"] != ""
    single = tmp_path / "single"
    single.mkdir()
    run_tausens(single, "-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76",
                "-t", "1e-3", "-s")
    summary = json.loads((single / "summary.json").read_text())
    assert float(ok["ignition_delay_s"]) == summary["ignition_delay_s"]
    assert "tausens-sweep: case T600K_P1atm: no-ignition: no ignition within t1 = 0.001 s" \
        in result.stdout
    assert "tausens-sweep: case T1100K_P1atm: error: tausens ended with status 255" in result.stdout
    assert "tausens-sweep: 1 of 4 cases ok" in result.stdout
    check_figure(tmp_path / "sweep", "ignition-delay")
    # The failed cases run again, the finished one does not.
    result = run_sweep(path, binary=str(binary))
    assert result.returncode == 0, result.stderr
    assert "tausens-sweep: 3 of 4 cases run, 1 up to date" in result.stdout
    # Another binary is a change of every case: with the real one the error goes away.
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    assert "tausens-sweep: 4 of 4 cases run, 0 up to date" in result.stdout
    rows = {r["case"]: r for r in read_csv(tmp_path / "sweep" / "sweep.csv")}
    assert rows["T1100K_P1atm"]["status"] == "ok"
    assert rows["T600K_P1atm"]["status"] == "no-ignition"


def test_tolerances_reach_every_case_and_sweep_csv(tmp_path):
    path = write_sweep(tmp_path,
                       TWO_CASES + "tolerances: {atol: 1e-12, rtol: 1e-9, ftol: 1e-10}\n")
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    rows = read_csv(tmp_path / "sweep" / "sweep.csv")
    for row in rows:
        single = tmp_path / row["case"]
        single.mkdir()
        run_tausens(single, "-T", row["T0_K"], "-P", "1", "-m", "h2o2.yaml", "-c",
                    "H2:2,O2:1,N2:3.76", "-t", "1e-2", "-a", "1e-12", "-r", "1e-9", "-f", "1e-10")
        summary = json.loads((single / "summary.json").read_text())
        assert (row["atol"], row["rtol"], row["ftol"]) == ("1e-12", "1e-09", "1e-10")
        assert float(row["ignition_delay_s"]) == summary["ignition_delay_s"]


def test_time_as_a_factor_of_the_estimated_delay(tmp_path):
    path = write_sweep(tmp_path, """\
        mechanism: h2o2.yaml
        composition: H2:2,O2:1,N2:3.76
        T0: 1000
        P: 1
        time: {factor: 3, max: 0.1}
        """)
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    (row,) = read_csv(tmp_path / "sweep" / "sweep.csv")
    single = tmp_path / "single"
    single.mkdir()
    run_tausens(single, "-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76",
                "-t", "0.1")
    estimate = json.loads((single / "summary.json").read_text())["ignition_delay_s"]
    assert float(row["t1_s"]) == 3 * estimate
    run_tausens(single, "-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76",
                "-t", row["t1_s"])
    summary = json.loads((single / "summary.json").read_text())
    assert float(row["ignition_delay_s"]) == summary["ignition_delay_s"]
    assert abs(summary["ignition_delay_s"] / estimate - 1) < 1e-4
    # Nothing ignites within max: the estimate says so.
    path.write_text(path.read_text().replace("T0: 1000", "T0: 600"))
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    rows = read_csv(tmp_path / "sweep" / "sweep.csv")
    assert [(r["case"], r["status"], r["message"]) for r in rows] == [
        ("T600K_P1atm", "no-ignition", "estimate run: no ignition within t1 = 0.1 s")]


BASE = {"mechanism": "h2o2.yaml", "composition": "H2:2,O2:1,N2:3.76", "T0": "1000", "P": "1"}


def sweep_text(**changes):
    keys = dict(BASE, **changes)
    return "".join(f"{k}: {v}\n" for k, v in keys.items() if v is not None)


@pytest.mark.parametrize("text, message", [
    (sweep_text(colour="red"), "line 5: colour: unknown key (known keys: mechanism,"),
    (sweep_text(T0=None), "sweep.yaml: T0: missing (a sweep needs mechanism, T0 and P)"),
    (sweep_text(composition=None), "composition: missing (or fuel, oxidizer and phi)"),
    (sweep_text(P="[1, -10]"), "line 4: P: expected a positive number, got -10"),
    (sweep_text(P="[1, 1]"), "line 4: P: a value appears twice"),
    (sweep_text(P="[]"), "line 4: P: expected at least one value"),
    (sweep_text(T0="'1000'"), "line 3: T0: expected a positive number, got '1000'"),
    (sweep_text(T0="{from: 1000, to: 1200}"), "line 3: T0: a range needs from, to and steps; "
                                              "steps is missing"),
    (sweep_text(T0="{from: 1000, to: 1200, steps: 0}"),
     "line 3: T0.steps: expected a whole number of at least 1, got 0"),
    (sweep_text(T0="{from: 1000, to: 1200, by: 100}"),
     "line 3: T0: unknown key 'by' in a range"),
    (sweep_text(T0="{from: 1000, to: 1200, steps: 1}"),
     "line 3: T0.steps: one step needs from equal to to"),
    (sweep_text(T0="{from: 1000, to: 1000, steps: 3}"),
     "line 3: T0: a range of 3 steps needs from and to apart (both are 1000)"),
    (sweep_text(P="{from: 1, to: 1.0000000000001, steps: 3}"),
     "line 4: P: values of the range coincide to 12 digits"),
    (sweep_text(T0="[1000, 1000.0]"), "line 3: T0: a value appears twice"),
    # Nested aliases that would copy out 10^9 nodes, and one that holds itself.
    (sweep_text(colour="&a [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]") + "".join(
        f"{b}: &{b} [{', '.join(['*' + a] * 10)}]\n" for a, b in zip("abcdefgh", "bcdefghi")),
     "sweep.yaml: its YAML aliases stand for more than 100000 nodes"),
    (sweep_text(T0="&t [1000, *t]"), "sweep.yaml: its YAML aliases stand for more than 100000"),
    (sweep_text(T0="{from: 500, to: 2000, steps: 1010}", P="{from: 1, to: 100, steps: 100}"),
     "sweep.yaml: 101000 cases, more than the 100000 a sweep may have (--max-cases N raises "
     "the bound)"),
    # Refused before the range is expanded: ten million values would take half a minute.
    (sweep_text(T0="{from: 1000, to: 1500, steps: 10000000}"),
     "line 3: T0.steps: 10000000 steps, more than the 100000 cases a sweep may have "
     "(--max-cases N raises the bound)"),
    (sweep_text(fuel="H2:1"), "line 5: fuel: composition and fuel/oxidizer/phi are alternatives"),
    (sweep_text(composition=None, fuel="H2:1", oxidizer="O2:1"),
     "line 4: fuel: fuel, oxidizer and phi go together; phi is missing"),
    (sweep_text(time="-1"), "line 5: time: expected a positive number, got -1"),
    (sweep_text(time="{factor: 1}"),
     "line 5: time.factor: expected more than 1 (the run must pass ignition), got 1"),
    (sweep_text(time="{max: 1}"), "line 5: time: expected a number of seconds or {factor, max}; "
                                  "factor is missing"),
    (sweep_text(time="{factor: 2, until: 1}"), "line 5: time.until: unknown key"),
    (sweep_text(constant_volume="maybe"),
     "line 5: constant_volume: expected true or false, got 'maybe'"),
    (sweep_text(sensitivities=1), "line 5: sensitivities: expected true or false, got 1"),
    (sweep_text(grid="0"), "line 5: grid: expected a whole number of solver steps of at least 1"),
    (sweep_text(grid="2.5"), "line 5: grid: expected a whole number of solver steps"),
    (sweep_text(tolerances="{rtol: 1e-8, btol: 1}"),
     "line 5: tolerances.btol: unknown tolerance (expected atol, rtol or ftol)"),
    (sweep_text(tolerances="{atol: 0}"), "line 5: tolerances.atol: expected a positive number"),
    # tausens's own ranges, before any case fails on them.
    (sweep_text(tolerances="{atol: 1e-12,\n  rtol: 0.01}"),
     "line 6: tolerances.rtol: expected 1e-15 to 0.001 (the range tausens accepts), got 0.01"),
    (sweep_text(time="2e6"), "line 5: time: expected 1e-12 to 1e+06 (the range tausens accepts)"),
    (sweep_text(time="{factor: 2, max: 1e-13}"), "line 5: time.max: expected 1e-12 to 1e+06"),
    (sweep_text(tolerances="1e-8"), "line 5: tolerances: expected a mapping with atol, rtol"),
    (sweep_text(species_sensitivities="true"),
     "line 5: species_sensitivities: needs sensitivities: true (-s)"),
    (sweep_text(sensitivities="true", thermo="1"),
     "line 6: thermo: expected true or false, got 1"),
    (sweep_text(sensitivities="true", method="fast"),
     "line 6: method: expected bvp or adjoint, got 'fast'"),
    (sweep_text(sensitivities="true", species_sensitivities="true", method="adjoint"),
     "line 7: method: adjoint gives no species sensitivities: species_sensitivities needs bvp"),
    (sweep_text(grid="3", grid_every="3"),
     "line 5: grid: grid and grid_every are one key (grid_every): give one"),
    (sweep_text(grid_every="0"),
     "line 5: grid_every: expected a whole number of solver steps of at least 1, got 0"),
    (sweep_text(cases_per_job="0"),
     "line 5: cases_per_job: expected a whole number of cases of at least 1, got 0"),
    (sweep_text() + "T0: 1100\n", "line 5: T0: given twice (first on line 3)"),
    (sweep_text(P="[1, 2"), "not valid YAML"),
    ("- mechanism: h2o2.yaml\n", "sweep.yaml: expected a mapping of keys such as mechanism"),
    (sweep_text(mechanism="''"), "line 1: mechanism: expected a non-empty text, got ''"),
    # Found by tausens itself, before any case runs.
    (sweep_text(mechanism="no-such-mechanism.yaml"),
     "line 1: mechanism: tausens cannot use it: Input file no-such-mechanism.yaml not found"),
    (sweep_text(composition="H2:2,XE:1"),
     "line 2: composition: tausens cannot use it: Species 'XE' not found"),
    (sweep_text(composition=None, fuel="H2:1", oxidizer="O2:1,QQ:3", phi=1),
     "line 5: oxidizer: tausens cannot use it: the mixture of --phi 1 --fuel H2:1 "
     "--oxidizer O2:1,QQ:3: Species 'QQ' not found"),
    (sweep_text(composition=None, fuel="O2:1", oxidizer="O2:1", phi=1),
     "line 4: fuel: tausens cannot use it: the mixture of --phi 1 --fuel O2:1 --oxidizer O2:1: "
     "Fuel composition contains too much oxygen"),
])
def test_a_bad_sweep_file_stops_before_anything_runs(tmp_path, text, message):
    path = tmp_path / "sweep.yaml"
    path.write_text(text)
    result = run_sweep(path)
    assert result.returncode == 2, result.stdout + result.stderr
    assert result.stdout == ""
    (line,) = result.stderr.splitlines()
    assert line.startswith(f"tausens-sweep: {path}")
    assert message in line, line
    assert not (tmp_path / "sweep").exists()


def binary_limits_of(mechanism):
    return json.loads(subprocess.run([tausens_binary(), "--limits", "-m", mechanism],
                                     capture_output=True, text=True, check=True).stdout)


# A value at an end of a range of the binary's --limits, or just beyond it (by a millionth),
# with force: true or not: the sweep takes it exactly when the binary does.
@pytest.mark.parametrize("name, end, beyond, force", [
    ("T0_K", 0, False, False), ("T0_K", 0, True, False), ("T0_K", 1, False, False),
    ("T0_K", 1, True, False), ("T0_K", 1, True, True),
    ("P_atm", 1, False, False), ("P_atm", 1, True, False), ("P_atm", 1, True, True),
    ("atol", 1, False, False), ("atol", 1, True, False), ("rtol", 0, False, False),
    ("rtol", 0, True, False), ("ftol", 1, True, False), ("t1_s", 0, False, False),
    ("t1_s", 0, True, False), ("t1_s", 1, True, True),
])
def test_the_sweep_file_takes_the_ranges_the_binary_gives(tmp_path, name, end, beyond, force):
    limits = binary_limits_of("h2o2.yaml")
    value = limits[name][end] * (1 + (1e-6 if end else -1e-6) * beyond)
    key, option = {"T0_K": ("T0", "-T"), "P_atm": ("P", "-P"), "t1_s": ("time", "-t"),
                   "atol": ("tolerances", "-a"), "rtol": ("tolerances", "-r"),
                   "ftol": ("tolerances", "-f")}[name]
    text = f"{{{name}: {value!r}}}" if key == "tolerances" else repr(value)
    changes = {key: text, "force": "true" if force else None}
    path = tmp_path / "sweep.yaml"
    path.write_text(sweep_text(**changes))
    swept = run_sweep(path, "--dry-run")
    args = {"-T": "1000", "-P": "1", "-t": "-1", option: repr(value)}
    single = subprocess.run([tausens_binary(), *[w for kv in args.items() for w in kv],
                             "-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76", "-qq"]
                            + ["--force"] * force, cwd=tmp_path, capture_output=True, text=True,
                            stdin=subprocess.DEVNULL)
    accepted = not beyond or force and name in limits["forced"]
    assert (single.returncode == 0) == accepted, single.stderr
    assert swept.returncode == (0 if accepted else 2), swept.stderr
    if not accepted:
        line = sweep_text(**changes).splitlines().index(f"{key}: {text}") + 1
        named = f"{key}.{name}" if key == "tolerances" else key
        assert swept.stderr.startswith(f"tausens-sweep: {path}, line {line}: {named}: "), \
            swept.stderr
    elif force:
        case = json.loads(next((tmp_path / "sweep" / "cases").glob("*/case.json")).read_text())
        assert "--force" in case["args"]


@pytest.mark.parametrize("text, message", [
    (sweep_text(P="101325"), "line 4: P: P is in atm; 101325 atm is 1.03e+10 Pa, above the 1000 "
                             "atm accepted without force: true. Did you mean 1 atm (101325 Pa)?"),
    (sweep_text(T0="[1000, 12]"), "line 3: T0: T0 is in K; 12 K is outside 300 K to 3500 K, "
                                  "where the thermodynamic data of every species of 'h2o2.yaml' "
                                  "are valid: give temperatures in that range, or force: true"),
    (sweep_text(force="1"), "line 5: force: expected true or false, got 1"),
])
def test_implausible_values_are_refused_with_what_tausens_would_say(tmp_path, text, message):
    path = tmp_path / "sweep.yaml"
    path.write_text(text)
    result = run_sweep(path)
    assert result.returncode == 2
    assert message in result.stderr, result.stderr
    assert not (tmp_path / "sweep").exists()


@pytest.mark.parametrize("args, message", [
    ([], "expected one sweep file"),
    (["a.yaml", "b.yaml"], "expected one sweep file"),
    (["a.yaml", "--cores", "0"], "--cores needs a whole number of at least 1, not '0'"),
    (["a.yaml", "--cores"], "--cores needs a value"),
    (["a.yaml", "--colour"], "unknown option '--colour'"),
    # The figures' options, as tausens-plot says of them.
    (["a.yaml", "--size", "3.5"], "--size: expected W,H in inches, such as 3.5,2.6, not '3.5'"),
    (["a.yaml", "--format", "svg,jpg"], "--format: expected some of svg,png,pdf, not 'svg,jpg'"),
    (["a.yaml", "--dpi", "10"], "--dpi: expected a whole number from 30 to 2400, not '10'"),
    (["a.yaml", "--title"], "--title needs a value"),
])
def test_a_bad_command_line_gets_the_usage_and_status_2(tmp_path, args, message):
    result = subprocess.run([SWEEP, *args], capture_output=True, text=True, cwd=tmp_path,
                            stdin=subprocess.DEVNULL)
    assert result.returncode == 2
    assert result.stderr.startswith(f"tausens-sweep: {message}\nusage: tausens-sweep")
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("bound, status", [(5, 2), (6, 0)])
def test_max_cases_bounds_the_cases_of_a_sweep(tmp_path, bound, status):
    path = write_sweep(tmp_path, GRID + COMPOSITION)
    result = run_sweep(path, "--max-cases", str(bound), "--dry-run")
    assert result.returncode == status, result.stderr
    if status:
        assert result.stderr == (f"tausens-sweep: {path}: 6 cases, more than the 5 a sweep may "
                                 "have (--max-cases N raises the bound)\n")
        assert not (tmp_path / "sweep").exists()
    else:
        assert "This was a dry-run" in result.stdout + result.stderr


def test_names_with_braces_and_wildcards_reach_snakemake_as_they_are(tmp_path):
    """A mechanism, a binary, a sweep file and an output directory whose names Snakemake
    would take for wildcards (braces) or a shell for patterns."""
    source = subprocess.run(["python3", "-c", "import cantera; print(cantera.__file__)"],
                            capture_output=True, text=True)
    if source.returncode != 0:
        pytest.skip("the cantera pip package is not installed")
    here = tmp_path / "sweeps{x}"
    here.mkdir()
    shutil.copy(os.path.join(os.path.dirname(source.stdout.strip()), "data", "h2o2.yaml"),
                here / "m{x}[1]*.yaml")
    binary = tmp_path / "bin{wildcards.case}"
    binary.mkdir()
    (binary / "tausens").symlink_to(tausens_binary())
    path = write_sweep(here, sweep_text(mechanism="'m{x}[1]*.yaml'", T0="[1000, 1100]",
                                        time="1e-2"), name="s{y}.yaml")
    out = tmp_path / "out{case}?"
    result = run_sweep(path, "--output", str(out), binary=str(binary / "tausens"))
    assert result.returncode == 0, result.stdout + result.stderr
    assert "tausens-sweep: 2 of 2 cases ok" in result.stdout
    rows = read_csv(out / "sweep.csv")
    assert [(r["case"], r["status"]) for r in rows] == [("T1000K_P1atm", "ok"),
                                                        ("T1100K_P1atm", "ok")]
    case = json.loads((out / "cases" / "T1000K_P1atm" / "case.json").read_text())
    assert case["args"][case["args"].index("-m") + 1] == str(here / "m{x}[1]*.yaml")
    # An edit of the mechanism is seen through its odd name.
    with open(here / "m{x}[1]*.yaml", "a") as f:
        f.write("# edited\n")
    result = run_sweep(path, "--output", str(out), binary=str(binary / "tausens"))
    assert "tausens-sweep: 2 of 2 cases run, 0 up to date" in result.stdout


def mounted_full(directory, size="16k"):
    """A file system of `size`, filled, on directory (made if missing); None where this user
    cannot mount one."""
    directory.mkdir(parents=True, exist_ok=True)
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}",
                                            "tmpfs", str(directory)],
                                           capture_output=True).returncode != 0:
        return None
    with open(directory / "filler", "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
    return directory


def full_sweep_directory(tmp_path, out):
    return mounted_full(out)


def full_case_directory(tmp_path, out):
    # Room for its case.json (a page), not for what tausens and the case write.
    d = mounted_full(out / "cases" / "T1000K_P1atm", size="4k")
    if d:
        (d / "filler").unlink()
    return d


def unwritable_record(tmp_path, out):
    (out / "sweep.json").mkdir(parents=True)
    return out


@pytest.mark.parametrize("fault, status, file, message", [
    (full_sweep_directory, 2, r"\S+", "cannot write the sweep directory: No space left on "
                                       "device"),
    (full_case_directory, 1, r"cases/T1000K_P1atm/\S*", "No space left on device"),
    (unwritable_record, 2, "sweep.json", "cannot write the sweep directory: Is a directory"),
], ids=["sweep directory full", "case directory full", "sweep.json not writable"])
def test_a_full_disk_or_another_os_error_ends_with_a_message(tmp_path, fault, status, file,
                                                             message):
    path = write_sweep(tmp_path, sweep_text(time="1e-2"))
    out = tmp_path / "sweep"
    if fault(tmp_path, out) is None:
        pytest.skip("cannot mount a small file system here")
    try:
        result = run_sweep(path)
    finally:
        subprocess.run(["umount", str(out / "cases" / "T1000K_P1atm")], capture_output=True)
        subprocess.run(["umount", str(out)], capture_output=True)
    log = result.stdout + result.stderr
    assert result.returncode == status, log
    assert "Traceback" not in log
    # The case's and the gather's messages come through Snakemake's log.
    assert re.search(rf"^tausens-sweep: {re.escape(str(out))}/{file}: {message}$", log,
                     re.MULTILINE), log


def test_a_case_on_a_full_disk_is_reported_by_its_cause_in_sweep_csv(tmp_path):
    # Room for the case's own small files, not for tausens's output.dat: tausens's standard
    # error cannot be written there either, and its message must still reach sweep.csv.
    path = write_sweep(tmp_path, sweep_text(time="1e-2"))
    out = tmp_path / "sweep"
    case = mounted_full(out / "cases" / "T1000K_P1atm", size="64k")
    if case is None:
        pytest.skip("cannot mount a small file system here")
    (case / "filler").unlink()
    try:
        result = run_sweep(path)
        rows = {r["case"]: r for r in read_csv(out / "sweep.csv")}
    finally:
        subprocess.run(["umount", str(case)], capture_output=True)
    assert result.returncode == 0, result.stdout + result.stderr
    full = rows["T1000K_P1atm"]
    assert full["status"] == "error"
    assert full["message"].startswith("tausens ended with status 74: ")
    assert "No space left on device" in full["message"], full["message"]
    assert all(r["status"] == "ok" for name, r in rows.items() if name != "T1000K_P1atm")


def test_a_missing_sweep_file_is_named(tmp_path):
    result = run_sweep(tmp_path / "none.yaml")
    assert result.returncode == 2
    assert result.stderr == (f"tausens-sweep: {tmp_path / 'none.yaml'}: cannot read the sweep "
                             "file: No such file or directory\n")


def read_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def test_the_long_tables_hold_every_reaction_and_species_of_every_case(tmp_path):
    """-s -S --thermo -g 5 from the sweep's keys, and a time factor (whose estimate run leaves
    the sensitivity options out): the long tables against single runs of the same options."""
    path = write_sweep(tmp_path, TWO_CASES.replace("time: 1e-2\n", "time: {factor: 3, max: 0.1}\n")
                       + "sensitivities: true\nspecies_sensitivities: true\nthermo: true\n"
                         "grid_every: 5\n")
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    out = tmp_path / "sweep"
    reactions = read_rows(out / "sweep-sensitivities.csv")
    species = read_rows(out / "sweep-thermo-sensitivities.csv")
    # The columns of the runs' sensitivities.csv, the case's keys before them.
    assert list(reactions[0]) == ["case", "T0_K", "P_atm", "phi", "rank", "reaction", "equation",
                                  "S", "index_from_0", "number_from_1", "duplicate",
                                  "duplicate_group", "S_error"]
    assert list(species[0]) == ["case", "T0_K", "P_atm", "phi", "rank", "species", "name",
                                "dlntau_dHf"]
    for row in read_csv(out / "sweep.csv"):
        single = tmp_path / row["case"]
        single.mkdir()
        run_tausens(single, "-T", row["T0_K"], "-P", row["P_atm"], "-m", "h2o2.yaml",
                    "-t", row["t1_s"], "-s", "-S", "--thermo", "-g", "5",
                    "-c", "H2:2,O2:1,N2:3.76")
        summary = json.loads((single / "summary.json").read_text())
        assert summary["inputs"]["grid_every"] == 5 and summary["inputs"]["species_sensitivities"]
        assert float(row["ignition_delay_s"]) == summary["ignition_delay_s"]
        # Every reaction once, by index, numbered from 1, with the single run's S as written.
        mine = [r for r in reactions if r["case"] == row["case"]]
        theirs = sorted(read_rows(single / "sensitivities.csv"), key=lambda r: int(r["reaction"]))
        assert len(mine) == summary["n_reactions"] == 29
        assert [(r["T0_K"], r["P_atm"], r["phi"]) for r in mine] == \
            [(row["T0_K"], row["P_atm"], "")] * 29
        assert [(int(r["reaction"]), int(r["number_from_1"])) for r in mine] == \
            [(k, k + 1) for k in range(29)]
        columns = list(theirs[0])
        assert [[r[c] for c in columns] for r in mine] == [[r[c] for c in columns]
                                                           for r in theirs]
        # h2o2.yaml's two HO2 recombinations are one duplicate group.
        assert {(r["duplicate"], r["duplicate_group"]) for r in mine
                if r["equation"] == "2 HO2 <=> H2O2 + O2"} == {("true", "27")}
        mine = [r for r in species if r["case"] == row["case"]]
        theirs = sorted(read_rows(single / "thermo-sensitivities.csv"),
                        key=lambda r: int(r["species"]))
        assert [(r["rank"], r["species"], r["name"], r["dlntau_dHf"]) for r in mine] == \
            [(r["rank"], r["species"], r["name"], r["dlntau_dHf"]) for r in theirs]
        assert len(mine) == summary["n_species"]
        assert (out / "cases" / row["case"] / "speciesSensitivities.dat").stat().st_size > 0
    assert "sweep-sensitivities.csv, " in result.stdout and "sweep-thermo-sensitivities.csv" \
        in result.stdout


def test_method_adjoint_reaches_every_case(tmp_path):
    path = write_sweep(tmp_path, TWO_CASES + "sensitivities: true\nmethod: adjoint\n")
    result = run_sweep(path)
    assert result.returncode == 0, result.stderr
    out = tmp_path / "sweep"
    reactions = read_rows(out / "sweep-sensitivities.csv")
    for row in read_csv(out / "sweep.csv"):
        assert row["status"] == "ok", row
        single = tmp_path / row["case"]
        single.mkdir()
        run_tausens(single, "-T", row["T0_K"], "-P", row["P_atm"], "-m", "h2o2.yaml", "-t",
                    "1e-2", "-s", "--method", "adjoint", "-c", "H2:2,O2:1,N2:3.76")
        theirs = {r["reaction"]: r["S"] for r in read_rows(single / "sensitivities.csv")}
        assert {r["reaction"]: r["S"] for r in reactions if r["case"] == row["case"]} == theirs


# How a case's run is judged: by the run's outcome word where its summary has one, else by its
# exit status, standard error and summary (a binary of before the word).
@pytest.mark.parametrize("run, inputs, judged", [
    ((0, "", {"outcome": "ok", "ignition_delay_s": 1e-3}), {}, ("ok", "")),
    # The fields name the same outcome, and more precisely: their message.
    ((0, "", {"outcome": "no-ignition", "message": "no ignition within the simulated time",
              "ignition_delay_s": None, "inputs": {"t1_s": 0.01}}), {},
     ("no-ignition", "no ignition within t1 = 0.01 s")),
    ((1, "Error: not enough memory\n", {"outcome": "memory",
                                        "message": "not enough memory: 5 GB needed"}), {},
     ("memory", "not enough memory: 5 GB needed")),
    ((74, "Error: cannot write output.dat: No space left on device\n",
      {"outcome": "output-failed", "message": ""}), {},
     ("output-failed", "cannot write output.dat: No space left on device")),
    ((0, "", {"ignition_delay_s": None, "inputs": {"t1_s": 0.01}}), {},
     ("no-ignition", "no ignition within t1 = 0.01 s")),
    ((0, "Error: KINSOL failed\n", {"ignition_delay_s": 1e-3, "bvp": {"solved": False,
                                                                     "failure": "diverged"}}),
     {"sensitivities": True}, ("bvp-failed", "the boundary value solve failed (diverged): "
                                             "KINSOL failed")),
    ((74, "", None), {}, ("error", "tausens ended with status 74: no message")),
    ((-9, "", None), {}, ("error", "tausens was killed by signal 9")),
], ids=["ok word", "a word the fields agree with", "a word with its message",
        "a word without a message", "no word, no delay",
        "no word, a failed solve", "a status and nothing said", "a signal"])
def test_a_case_is_judged_by_the_runs_outcome_word_where_it_has_one(run, inputs, judged):
    from tausens.sweeps.case import Run, judge
    assert judge(inputs, Run(*run)) == judged
