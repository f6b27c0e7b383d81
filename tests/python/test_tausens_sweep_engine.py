"""tausens-sweep's engine paths: dry runs, the Slurm executor (against stand-ins for the
Slurm commands), an interrupted sweep, the installed copy."""
import json
import os
import shutil
import signal
import stat
import subprocess
import time

import pytest

from conftest import CHECKOUT, tausens_binary
from sweep_support import COMPOSITION, GRID, SLURM_PROFILE, SWEEP, read_cases, read_csv, \
    run_sweep, write_sweep


@pytest.mark.parametrize("extra", [["--dry-run"], ["--", "--profile", SLURM_PROFILE, "-n"]],
                         ids=["local", "slurm"])
def test_a_dry_run_lists_the_case_jobs_and_runs_none(tmp_path, extra):
    path = write_sweep(tmp_path, GRID + COMPOSITION)
    result = run_sweep(path, *extra)
    assert result.returncode == 0, result.stderr
    log = result.stdout + result.stderr
    for i in range(6):
        assert f"rule case_{i}:" in log
    assert "rule gather:" in log
    assert "This was a dry-run" in log
    if "--profile" in extra:
        # The profile's Slurm resources reach every case job.
        assert f"Using profile {SLURM_PROFILE}" in log
        assert log.count("mem_mb=2000") >= 6 and log.count("runtime=60") >= 6
    out = tmp_path / "sweep"
    assert sorted(os.listdir(out / "cases")) == sorted(read_cases(out))
    assert not list((out / "cases").glob("*/result.json"))
    assert not (out / "sweep.csv").exists()
    assert "cases run" not in result.stdout


def test_installed_copy_finds_tausens_beside_it(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", os.environ.get("TAUSENS_BUILD_DIR",
                                                        os.path.join(CHECKOUT, "build")),
                    "--prefix", str(prefix)], check=True, capture_output=True)
    moved = tmp_path / "moved"
    shutil.move(str(prefix), str(moved))
    path = write_sweep(tmp_path, """\
        mechanism: h2o2.yaml
        composition: H2:2,O2:1,N2:3.76
        T0: 1000
        P: 1
        time: 1.0e-2
        """)
    env = {k: v for k, v in os.environ.items() if k != "TAUSENS_BINARY"}
    result = subprocess.run([str(moved / "bin" / "tausens-sweep"), str(path), "--cores", "1"],
                            capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL)
    assert result.returncode == 0, result.stderr
    case = json.loads((tmp_path / "sweep" / "cases" / "T1000K_P1atm" / "case.json").read_text())
    assert case["tausens"] == str(moved / "bin" / "tausens")
    assert read_csv(tmp_path / "sweep" / "sweep.csv")[0]["status"] == "ok"


def test_the_slurm_executor_submits_one_job_per_case(tmp_path):
    """The Slurm path without a cluster: Snakemake's Slurm executor with the profile, against
    stand-ins for sbatch, srun, sacct and sinfo (tests/python/fake_slurm) that run each job
    at once on this machine."""
    local = write_sweep(tmp_path, GRID + COMPOSITION, name="local.yaml")
    assert run_sweep(local).returncode == 0
    path = write_sweep(tmp_path, GRID + COMPOSITION)
    state = tmp_path / "slurm"
    state.mkdir()
    env = dict(os.environ, TAUSENS_BINARY=tausens_binary(), FAKE_SLURM_DIR=str(state),
               PATH=os.pathsep.join([os.path.join(CHECKOUT, "tests", "python", "fake_slurm"),
                                     os.environ["PATH"]]))
    result = subprocess.run([SWEEP, str(path), "--", "--profile",
                             SLURM_PROFILE, "--slurm-init-seconds-before-status-checks", "1"],
                            capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL,
                            timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "tausens-sweep: 6 of 6 cases ok" in result.stdout
    out = tmp_path / "sweep"
    calls = [json.loads(line) for line in (state / "sbatch.log").read_text().splitlines()]
    # One job per case with the profile's resources; the gather and figure rules stay local.
    assert sorted(c[c.index("--comment") + 1] for c in calls) == \
        sorted(f"rule_case_{i}" for i in range(6))
    for call in calls:
        assert call[call.index("-t") + 1] == "60" and call[call.index("--mem") + 1] == "2000"
        assert "--cpus-per-task=1" in call and call[call.index("-D") + 1] == str(out)
        assert "--executor slurm-jobstep" in next(a for a in call if a.startswith("--wrap="))
    assert [p.read_text() for p in state.glob("*.exit")] == ["0\n"] * 6  # every job succeeded
    # The cases' results are those of the local sweep.
    assert [(r["case"], r["ignition_delay_s"], r["S_1"]) for r in read_csv(out / "sweep.csv")] \
        == [(r["case"], r["ignition_delay_s"], r["S_1"])
            for r in read_csv(tmp_path / "local" / "sweep.csv")]


def test_an_interrupted_sweep_resumes_where_it_stopped(tmp_path):
    # The 1100 K case hangs while the file "slow" is there.
    slow = tmp_path / "slow"
    slow.touch()
    script = tmp_path / "slow-tausens"
    script.write_text(f'#!/bin/sh\n'
                      f'case " $* " in *" -T 1100.0 "*) [ -e {slow} ] && sleep 60;; esac\n'
                      f'exec {tausens_binary()} "$@"\n')
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    path = write_sweep(tmp_path, """\
        mechanism: h2o2.yaml
        composition: H2:2,O2:1,N2:3.76
        T0: [1000, 1100]
        P: 1
        time: 1e-2
        """)
    out = tmp_path / "sweep"
    env = dict(os.environ, TAUSENS_BINARY=str(script))
    p = subprocess.Popen([SWEEP, str(path), "--cores", "2"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, env=env, start_new_session=True,
                         stdin=subprocess.DEVNULL)
    # Ctrl-C once Snakemake has the fast case done (its log says so) and the slow one runs.
    def fast_case_done():
        return any("(Rule: case_0)" in log.read_text()
                   for log in out.glob(".snakemake/log/*.snakemake.log"))

    deadline = time.monotonic() + 60
    while not fast_case_done() or not (out / "cases" / "T1100K_P1atm" / "tausens.out").exists():
        assert time.monotonic() < deadline and p.poll() is None
        time.sleep(0.1)
    os.killpg(p.pid, signal.SIGINT)
    _, err = p.communicate(timeout=60)
    assert p.returncode == 130
    assert err.endswith("tausens-sweep: interrupted; run it again to go on\n")
    assert not (out / "cases" / "T1100K_P1atm" / "result.json").exists()
    slow.unlink()
    result = run_sweep(path, binary=str(script))
    assert result.returncode == 0, result.stderr
    assert "tausens-sweep: 1 of 2 cases run, 1 up to date" in result.stdout
    assert [r["status"] for r in read_csv(out / "sweep.csv")] == ["ok", "ok"]
