"""tausens-sweep's engine paths: dry runs, the Slurm executor (against stand-ins for the
Slurm commands), an interrupted sweep, the installed copy."""
import fcntl
import json
import re
import os
import shutil
import signal
import stat
import subprocess
import time

import pytest

from conftest import CHECKOUT, tausens_binary
from sweep_support import COMPOSITION, GRID, SLURM_PROFILE, SWEEP, TWO_CASES, read_cases, \
    read_csv, run_sweep, write_sweep


# --dry-run alone: the sweep's own plan; with Snakemake's options (-- -n): Snakemake's.
@pytest.mark.parametrize("extra", [["--dry-run"], ["--", "-n"],
                                   ["--", "--profile", SLURM_PROFILE, "-n"]],
                         ids=["plan", "local", "slurm"])
def test_a_dry_run_lists_the_case_jobs_and_runs_none(tmp_path, extra):
    path = write_sweep(tmp_path, GRID + COMPOSITION)
    result = run_sweep(path, *extra)
    assert result.returncode == 0, result.stderr
    log = result.stdout + result.stderr
    out = tmp_path / "sweep"
    if extra == ["--dry-run"]:
        assert result.stdout.splitlines()[1:] == [
            "tausens-sweep: dry run: 6 of 6 cases would run, 0 up to date",
            *[f"  {name}: no result yet" for name in read_cases(out)],
            "tausens-sweep: then written: sweep.csv, sweep-sensitivities.csv, "
            "ignition-delay.svg, ignition-delay.png, sensitivity-map.svg, sensitivity-map.png",
            "This was a dry-run: nothing ran. Snakemake's own plan, with each job's resources: "
            "the same command with -- -n"]
        assert not (out / ".snakemake").exists()
    else:
        for name in read_cases(out):
            assert f"wildcards: case={name}\n" in log
        assert log.count("rule case:\n") == 6
        assert "rule gather:" in log
    assert "This was a dry-run" in log
    if "--profile" in extra:
        # The profile's Slurm resources reach every case job.
        assert f"Using profile {SLURM_PROFILE}" in log
        assert log.count("mem_mb=2000") >= 6 and log.count("runtime=60") >= 6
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


def doc_commands(section):
    """The commands of the first sh block of a section of doc/sweeps.md, comments left out."""
    text = open(os.path.join(CHECKOUT, "doc", "sweeps.md"), encoding="utf-8").read()
    block = text.split(f"## {section}\n", 1)[1].split("```sh\n", 1)[1].split("```", 1)[0]
    return [line.split("  #")[0].strip() for line in block.splitlines() if line.strip()]


# What a command of the recipe may take before it counts as hung. Unloaded, submitting and
# gathering takes some 15 s: each Slurm job starts one Snakemake for its group and then, one
# case after another, one more per case (the job step runs them with --jobs 1), and the
# executor's status checks come 10 s further apart each time no job has finished (1, 12, 33,
# 64, 105 s...). A machine loaded many times over (sanitizer builds, several test suites at
# once) stretches every Snakemake start, so the bound is far above that, and below ctest's
# for the whole file (tests/CMakeLists.txt).
RECIPE_COMMAND_LIMIT_S = 1200


def test_the_slurm_recipe_of_the_docs_runs_as_written_with_cases_grouped(tmp_path):
    """The Slurm path without a cluster: the commands of doc/sweeps.md, run as written from
    an installed copy, against stand-ins for sbatch, srun, sacct and sinfo
    (tests/python/fake_slurm) that run each job at once on this machine."""
    local = write_sweep(tmp_path, GRID + COMPOSITION, name="local.yaml")
    assert run_sweep(local).returncode == 0
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", os.environ.get("TAUSENS_BUILD_DIR",
                                                        os.path.join(CHECKOUT, "build")),
                    "--prefix", str(prefix)], check=True, capture_output=True)
    write_sweep(tmp_path, GRID + COMPOSITION + "cases_per_job: 4\n", name="ch4.yaml")
    state = tmp_path / "slurm"
    state.mkdir()
    # The user's edit: the runtime and memory of a case, and status checks from the first
    # second on (the stand-ins know no accounts or partitions).
    editor = tmp_path / "edit"
    editor.write_text('#!/bin/sh\nsed -i -e "s/runtime: 60 /runtime: 30 /" '
                      '-e "s/mem_mb: 2000/mem_mb: 1500/" "$1"\n'
                      'echo "slurm-init-seconds-before-status-checks: 1" >> "$1"\n')
    editor.chmod(0o755)
    env = {k: v for k, v in os.environ.items() if k != "TAUSENS_BINARY"}
    env.update(EDITOR=str(editor), FAKE_SLURM_DIR=str(state),
               PATH=os.pathsep.join([str(prefix / "bin"),
                                     os.path.join(CHECKOUT, "tests", "python", "fake_slurm"),
                                     os.environ["PATH"]]))
    commands = doc_commands("On a Slurm cluster")
    assert len(commands) == 4 and commands[0].startswith("cp -r PREFIX/")
    results = []
    for command in commands:
        results.append(subprocess.run(["bash", "-c", command.replace("PREFIX", str(prefix))],
                                      cwd=tmp_path, capture_output=True, text=True, env=env,
                                      stdin=subprocess.DEVNULL,
                                      timeout=RECIPE_COMMAND_LIMIT_S))
        assert results[-1].returncode == 0, (command, results[-1].stdout, results[-1].stderr)
        if command.endswith(" -n"):  # the dry run submits nothing
            assert "This was a dry-run" in results[-1].stdout + results[-1].stderr
            assert not (state / "sbatch.log").exists()
    assert "tausens-sweep: 6 of 6 cases ok" in results[-1].stdout
    out = tmp_path / "ch4"
    calls = [json.loads(line) for line in (state / "sbatch.log").read_text().splitlines()]
    # Four cases to a job, run one after another by the job step: each job asks for one
    # case's core and memory and the runtime of all its cases; the gather and figure rules
    # stay local.
    assert sorted((next(a for a in c if a.startswith("--cpus-per-task=")),
                   c[c.index("--mem") + 1], c[c.index("-t") + 1]) for c in calls) == \
        [("--cpus-per-task=1", "1500", "120"), ("--cpus-per-task=1", "1500", "60")]
    for call in calls:
        assert call[call.index("-D") + 1] == str(out)
        assert "--executor slurm-jobstep" in next(a for a in call if a.startswith("--wrap="))
    assert [p.read_text() for p in state.glob("*.exit")] == ["0\n"] * 2  # every job succeeded
    # The cases' results are those of the local sweep.
    assert [(r["case"], r["ignition_delay_s"], r["S_1"]) for r in read_csv(out / "sweep.csv")] \
        == [(r["case"], r["ignition_delay_s"], r["S_1"])
            for r in read_csv(tmp_path / "local" / "sweep.csv")]


def slow_sweep(tmp_path):
    """A two-case sweep whose 1100 K case waits while the file "slow" is there, having written
    its process id to slow.pid: the sweep file, the binary, the file and the pid file."""
    slow = tmp_path / "slow"
    slow.touch()
    script = tmp_path / "slow-tausens"
    script.write_text(f'#!/bin/sh\n'
                      f'case " $* " in *" -T 1100.0 "*)\n'
                      f'  echo $$ > {tmp_path / "slow.pid"}\n'
                      f'  while [ -e {slow} ]; do sleep 0.1; done;;\n'
                      f'esac\n'
                      f'exec {tausens_binary()} "$@"\n')
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    path = write_sweep(tmp_path, TWO_CASES)
    return path, script, slow, tmp_path / "slow.pid"


def start_slow_sweep(path, script):
    """Starts the sweep and returns once Snakemake has the fast case done (its log says so)
    and the slow one waits: the process and the slow case's process id."""
    out = path.parent / "sweep"
    env = dict(os.environ, TAUSENS_BINARY=str(script))
    p = subprocess.Popen([SWEEP, str(path), "--cores", "2"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, env=env, start_new_session=True,
                         stdin=subprocess.DEVNULL)

    def fast_case_done():
        return any("(Rule: case)" in log.read_text()
                   for log in out.glob(".snakemake/log/*.snakemake.log"))

    pid_file = path.parent / "slow.pid"
    deadline = time.monotonic() + 60
    while not fast_case_done() or not pid_file.exists() or not pid_file.read_text().strip():
        assert time.monotonic() < deadline and p.poll() is None, p.communicate()
        time.sleep(0.1)
    return p, int(pid_file.read_text())


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def wait_for(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline
        time.sleep(0.1)


def lock_is_free(path):
    with open(path) as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False


def kill_group(p, case_pid, sig):
    os.killpg(p.pid, sig)


def kill_pid(p, case_pid, sig):
    os.kill(p.pid, sig)


def kill_everything(p, case_pid, sig):
    # As a power cut or the OOM killer would: Snakemake gets no word, and its lock stays.
    os.killpg(os.getpgid(case_pid), sig)
    os.killpg(p.pid, sig)


@pytest.mark.parametrize("kill, sig, status, said", [
    (kill_group, signal.SIGINT, 130, "interrupted"),      # Ctrl-C
    (kill_pid, signal.SIGTERM, 143, "terminated"),
    (kill_pid, signal.SIGKILL, -9, None),
    (kill_everything, signal.SIGKILL, -9, None),
], ids=["INT", "TERM", "KILL", "KILL-all"])
def test_a_stopped_sweep_stops_its_cases_and_resumes_where_it_stopped(tmp_path, kill, sig, status,
                                                                       said):
    path, script, slow, _ = slow_sweep(tmp_path)
    out = tmp_path / "sweep"
    p, case_pid = start_slow_sweep(path, script)
    kill(p, case_pid, sig)
    _, err = p.communicate(timeout=60)
    assert p.returncode == status
    if said:
        assert err.endswith(f"tausens-sweep: {said}; run it again to go on\n")
        # The case processes have ended and the lock is free before the command returns.
        assert not alive(case_pid) and lock_is_free(out / ".tausens-sweep.lock")
    else:
        wait_for(lambda: not alive(case_pid))
        wait_for(lambda: lock_is_free(out / ".tausens-sweep.lock"))
    if kill is kill_everything:
        assert os.listdir(out / ".snakemake" / "locks")  # Snakemake's, stale
    assert not (out / "cases" / "T1100K_P1atm" / "result.json").exists()
    slow.unlink()
    # The same command again, with no --unlock.
    result = run_sweep(path, binary=str(script))
    assert result.returncode == 0, result.stderr
    assert "tausens-sweep: 1 of 2 cases run, 1 up to date" in result.stdout
    assert [r["status"] for r in read_csv(out / "sweep.csv")] == ["ok", "ok"]


def tree(directory):
    """Every file under directory but Snakemake's records: its bytes and time stamp."""
    found = {}
    for root, dirs, files in os.walk(directory):
        dirs[:] = [d for d in dirs if d != ".snakemake"]
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[path] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def test_a_second_sweep_into_a_running_sweeps_directory_is_refused_and_touches_nothing(tmp_path):
    path, script, slow, _ = slow_sweep(tmp_path)
    out = tmp_path / "sweep"
    p, _ = start_slow_sweep(path, script)
    other = write_sweep(tmp_path, path.read_text().replace("T0: [1000, 1100]", "T0: 900"),
                        name="other.yaml")
    before = tree(out)
    result = run_sweep(other, "--output", str(out))
    assert result.returncode == 75
    assert result.stdout == ""
    assert result.stderr == (f"tausens-sweep: {out}: another sweep is running there (it holds "
                             ".tausens-sweep.lock); wait for it to end, or give another "
                             "--output\n")
    assert tree(out) == before
    slow.unlink()
    _, err = p.communicate(timeout=60)
    assert p.returncode == 0, err
    assert [r["case"] for r in read_csv(out / "sweep.csv")] == ["T1000K_P1atm", "T1100K_P1atm"]


def test_the_default_cores_are_those_of_the_affinity_mask(tmp_path):
    # As under taskset -c: two of the machine's cores (or its only one).
    cores = sorted(os.sched_getaffinity(0))[:2]
    path = write_sweep(tmp_path, TWO_CASES)
    env = dict(os.environ, TAUSENS_BINARY=tausens_binary())
    result = subprocess.run([SWEEP, str(path), "--", "-n"], capture_output=True, text=True,
                            env=env, stdin=subprocess.DEVNULL,
                            preexec_fn=lambda: os.sched_setaffinity(0, cores))
    assert result.returncode == 0, result.stderr
    assert re.search(rf" --cores {len(cores)} --keep-going ", result.stdout + result.stderr)


def test_the_readmes_extra_commands_run_as_written(tmp_path):
    """The README's block of more runs, in a checkout of links to this one's build, tools and
    examples, so that what it writes (build/examples) stays in the test's directory."""
    text = open(os.path.join(CHECKOUT, "README.md"), encoding="utf-8").read()
    block = text.split("More runs of the same kind", 1)[1].split("```sh\n", 1)[1]
    block = block.split("```", 1)[0]
    checkout = tmp_path / "checkout"
    (checkout / "build").mkdir(parents=True)
    (checkout / "doc").mkdir()
    (checkout / "build" / "tausens").symlink_to(tausens_binary())
    for name in ("tools", "doc/examples"):
        (checkout / name).symlink_to(os.path.join(CHECKOUT, name))
    env = {k: v for k, v in os.environ.items() if k != "TAUSENS_BINARY"}
    done = subprocess.run(["bash", "-e", "-c", block], cwd=checkout, capture_output=True,
                          text=True, env=env, stdin=subprocess.DEVNULL, timeout=1200)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    examples = checkout / "build" / "examples"
    summary = json.loads((examples / "summary.json").read_text())
    assert summary["inputs"]["mode"] == "imposed-pressure" and summary["inputs"]["t1_s"] == 0.01
    assert (examples / "temperature.png").is_file()
    rows = read_csv(examples / "sweep-demo" / "sweep.csv")
    assert len(rows) == 12 and all(r["status"] == "ok" for r in rows)
    assert "tausens-sweep: 12 of 12 cases ok" in done.stdout
    assert sorted(os.listdir(checkout)) == ["build", "doc", "tools"]
