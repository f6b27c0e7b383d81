"""The Snakemake workflow of a sweep: the output directory (locked for the sweep; sweep.json,
watched.json, cases/*/case.json and a Snakefile with one rule for the cases, the gather rule
and a figure rule), and Snakemake run on it under a supervisor, on local cores or with the
executor options given after "--" (a profile such as tools/slurm, say)."""
import csv
import dataclasses
import hashlib
import json
import os
import re
import shlex
import shutil
import sys
import tempfile

from ..figures.style import FigureOptions
from ..files.staged import write_text
from ..files.lock import take
from .case import Run, error_message, run_tausens, summary_in
from .cores import available_cores
from .file import SweepError, cases, mechanism_argument
from .inputs import command_line, estimate_inputs
from .gather import long_tables
from .supervisor import STOPPED, supervise

from .entry import ENTRY

# The package's directory: the binary is looked for from there.
PACKAGE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))


def _write_if_changed(path, text):
    """Leaves an unchanged file alone, so that its time stamp does not make work."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return False
    except OSError:
        pass
    write_text(path, text)
    return True


def figure_stems(sensitivities):
    return ["ignition-delay"] + (["sensitivity-map"] if sensitivities else [])


def figure_names(sweep, figures):
    return [name for job in final_jobs(sweep, figures)[1:] for name in job]


def final_jobs(sweep, figures):
    """The files of each job after the cases: the gather's tables, then each figure's (in
    the formats of the FigureOptions `figures`)."""
    return [["sweep.csv"] + long_tables(sweep)] + \
        [[f"{stem}.{ext}" for ext in figures.formats]
         for stem in figure_stems(sweep["sensitivities"])]


def _command(*words):
    """A shell command for the Snakefile: quoted for the shell, braces doubled for Snakemake,
    which formats the command (a checkout in a directory named a{b} stays a{b})."""
    return " ".join(shlex.quote(w) for w in words).replace("{", "{{").replace("}", "}}")


def snakefile(sweep, figures):
    """The workflow: the cases (their names, priorities) come from sweep.json and no path
    of the user's reaches a rule, so that no name can be taken for a wildcard."""
    run = _command(sys.executable, ENTRY)
    sensitivities = sweep["sensitivities"]
    tables = ["sweep.csv"] + long_tables(sweep)
    outputs = tables + figure_names(sweep, figures)
    stems = "|".join(re.escape(n) for n in figure_stems(sensitivities))
    return f"""\
# Written by tausens-sweep; rewritten whenever the sweep file changes.
# One job per case (tausens in cases/<name>/), then the gather and the figures.
import json
import os

with open("sweep.json", encoding="utf-8") as f:
    SWEEP = json.load(f)
RESULTS = [f"cases/{{name}}/result.json" for name in SWEEP["cases"]]
PRIORITY = dict(zip(SWEEP["cases"], SWEEP["priorities"]))

localrules: all, gather, figure

wildcard_constraints:
    case="[^/]+"


rule all:
    input: {", ".join(json.dumps(n) for n in outputs)}


def case_input(wildcards):
    # watched.json stands for the binary and the mechanism; retry is there for a failed case.
    directory = f"cases/{{wildcards.case}}"
    retry = f"{{directory}}/retry"
    return [f"{{directory}}/case.json", "watched.json"] + ([retry] if os.path.exists(retry) else [])


rule case:
    input: case_input
    output: "cases/{{case}}/result.json"
    log: "cases/{{case}}/tausens.err"
    threads: 1
    # The coldest cases, the longest as a rule, start first: the last to finish are short.
    priority: lambda wildcards: PRIORITY[wildcards.case]
    group: "cases"
    shell: {json.dumps(f"exec {run} run-case cases/{{wildcards.case}}/case.json {{output}}")}


rule gather:
    input: "sweep.json", RESULTS
    output: {", ".join(json.dumps(n) for n in tables)}
    shell: {json.dumps(f"exec {run} gather sweep.json")}


rule figure:
    input: "sweep.json", RESULTS
    output: {", ".join(json.dumps("{figure}." + ext) for ext in figures.formats)}
    wildcard_constraints:
        figure={json.dumps(stems)}
    shell: {json.dumps(f"exec {run} figure {{wildcards.figure}} sweep.json")}
"""


def _watched(tausens, mechanism):
    """What makes every case run again: a rebuilt binary, a mechanism file of new contents."""
    watched = {}
    try:
        st = os.stat(tausens)
        watched["tausens"] = {"path": tausens, "mtime_ns": st.st_mtime_ns, "bytes": st.st_size}
    except OSError:
        watched["tausens"] = {"path": tausens}
    if os.path.isfile(mechanism):
        digest = hashlib.sha256()
        with open(mechanism, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        watched["mechanism"] = {"path": mechanism, "sha256": digest.hexdigest()}
    return watched


def find_tausens(given):
    if given:
        return os.path.abspath(given)
    if os.environ.get("TAUSENS_BINARY"):
        return os.path.abspath(os.environ["TAUSENS_BINARY"])
    # A wheel's (in the package), the build tree's (whose python/ holds a copy of the
    # package), a checkout's build (python/tausens beside build/), an installed prefix's
    # (share/tausens/python/tausens).
    for candidate in (os.path.join(PACKAGE, "bin", "tausens"),
                      os.path.join(PACKAGE, os.pardir, os.pardir, "tausens"),
                      os.path.join(PACKAGE, os.pardir, os.pardir, "build", "tausens"),
                      os.path.join(PACKAGE, *[os.pardir] * 4, "bin", "tausens")):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.realpath(candidate)
    found = shutil.which("tausens")
    if found:
        return os.path.realpath(found)
    raise SweepError("cannot find the tausens binary: give --tausens PATH or set TAUSENS_BINARY")


def check_mixture(c, sweep, case, run):
    """Runs the first case for no time at all (by run(inputs): a case.Run), so that a mechanism
    tausens cannot read or a species it does not know is a fault of the sweep file, found
    before any case runs."""
    # -t -1 integrates nothing; the method stays, so that a tausens without it is found here.
    inputs = estimate_inputs(case["inputs"], -1.0)
    if "method" in sweep:
        inputs["method"] = sweep["method"]
    found = run(inputs)
    if found.status == 0:
        return
    if found.status is None:
        raise SweepError(found.message)
    message = error_message(found.message) or f"tausens ended with status {found.status}"
    mixture = ["composition"] if "composition" in sweep else ["fuel", "oxidizer"]
    key = "mechanism"
    species = re.search(r"Species '([^']*)' not found", message)
    if species:
        key = next((k for k in mixture
                    if species.group(1) in re.split(r"[:,\s]+", sweep[k])), mixture[0])
    elif message.startswith(("composition", "the mixture of")):
        key = mixture[0]
    elif "method" in sweep and ("--method" in message or "option" in message):
        key = "method"  # the newest option a sweep passes: an older tausens lacks it
    c.fail(key, f"tausens cannot use it: {message}")


def binary_check(tausens):
    """check_mixture's run for the binary: in a directory of its own, removed after."""
    def run(inputs):
        with tempfile.TemporaryDirectory(prefix="tausens-sweep-check-") as d:
            return Run(*run_tausens(tausens, command_line(inputs), d))
    return run


SWEEP_LOCK = ".tausens-sweep.lock"


def output_directory(sweep_path, sweep, output=None):
    base = os.path.dirname(os.path.abspath(sweep_path))
    stem = os.path.splitext(os.path.basename(sweep_path))[0]
    return os.path.abspath(output or os.path.join(base, sweep.get("output", stem)))


def lock_output(out):
    """Makes out and locks it for this sweep before anything is written there: a second
    sweep into it is refused (LockError, status 75) and changes nothing. Snakemake's own lock,
    left by a sweep that was killed, is cleared: under this lock no other sweep is alive."""
    try:
        os.makedirs(out, exist_ok=True)
    except OSError as e:
        raise SweepError(f"{e.filename or out}: cannot make the sweep directory: {e.strerror}")
    lock = take(os.path.join(out, SWEEP_LOCK), shared=False,
                busy_message=f"{out}: another sweep is running there (it holds {SWEEP_LOCK}); "
                             "wait for it to end, or give another --output")
    locks = os.path.join(out, ".snakemake", "locks")
    for name in (os.listdir(locks) if os.path.isdir(locks) else []):
        os.remove(os.path.join(locks, name))
    return lock


def prepare(sweep_path, sweep, checker, tausens, output=None, figures=FigureOptions()):
    """Checks the mixture with tausens, locks the output directory, then writes it:
    sweep.json (with the FigureOptions `figures`), watched.json, cases/*/case.json,
    Snakefile. Returns the directory, its lock and the cases."""
    out = output_directory(sweep_path, sweep, output)
    mechanism = mechanism_argument(sweep_path, sweep["mechanism"])
    case_list = [dict(c, tausens=tausens) for c in cases(sweep, mechanism)]
    check_mixture(checker, sweep, case_list[0], binary_check(tausens))
    lock = lock_output(out)
    # The coldest cases, the longest as a rule, start first.
    ranks = {T: r for r, T in enumerate(sorted({c["T0_K"] for c in case_list}, reverse=True))}
    try:
        os.makedirs(os.path.join(out, "cases"), exist_ok=True)
        for c in case_list:
            d = os.path.join(out, "cases", c["name"])
            os.makedirs(d, exist_ok=True)
            _write_if_changed(os.path.join(d, "case.json"), json.dumps(c, indent=2) + "\n")
            _mark_for_rerun(d)
        config = {"sweep": sweep, "cases": [c["name"] for c in case_list],
                  "priorities": [ranks[c["T0_K"]] for c in case_list],
                  "figures": dataclasses.asdict(figures)}
        _write_if_changed(os.path.join(out, "sweep.json"), json.dumps(config, indent=2) + "\n")
        _write_if_changed(os.path.join(out, "watched.json"),
                          json.dumps(_watched(tausens, mechanism), indent=2) + "\n")
        _write_if_changed(os.path.join(out, "Snakefile"), snakefile(sweep, figures))
    except OSError as e:
        raise SweepError(f"{e.filename or out}: cannot write the sweep directory: {e.strerror}")
    return out, lock, case_list


FAILED = "it failed before"
GONE = "its summary.json is gone"


def _mark_for_rerun(directory):
    """A failed case runs again (its cause may have gone: a changed binary, a full disk), and so
    does one whose run's summary.json is gone or is another run's: its retry file, an input of
    its job, is written (with why) after the result, which Snakemake sees as a changed input. A
    case that is ok and whole has none."""
    retry = os.path.join(directory, "retry")
    try:
        with open(os.path.join(directory, "result.json"), encoding="utf-8") as f:
            result = json.load(f)
    except (OSError, ValueError):
        result = None
    why = None
    if isinstance(result, dict) and result.get("status") != "ok":
        why = FAILED
    elif isinstance(result, dict):
        there = summary_in(directory)
        ran = (result.get("summary") or {}).get("run_id")
        if there is None or ran and there.get("run_id") != ran:
            why = GONE
    if why:
        _write_if_changed(retry, f"{result.get('finished')!r} {why}\n")
    elif os.path.lexists(retry):
        os.remove(retry)


def option_value(extra, *names):
    """The value of the last of Snakemake's options `names` among extra (as --x V or --x=V),
    or None."""
    found = None
    for i, word in enumerate(extra):
        for name in names:
            if word == name and i + 1 < len(extra):
                found = extra[i + 1]
            elif word.startswith(name + "=") and name.startswith("--"):
                found = word[len(name) + 1:]
    return found


def remote_executor(extra):
    """The executor that the options after "--" name, directly or in their profile (a path, or
    a name in Snakemake's profile directories), when it submits jobs (Slurm, say); None for
    local runs."""
    executor = option_value(extra, "--executor", "-e")
    profile = option_value(extra, "--profile") or os.environ.get("SNAKEMAKE_PROFILE")
    if executor is None and profile:
        import yaml
        places = [profile] if os.sep in profile or os.path.isdir(profile) else \
            [os.path.join(d, profile) for d in (os.path.expanduser("~/.config/snakemake"),
                                                "/etc/xdg/snakemake")]
        for place in places:
            try:
                with open(os.path.join(place, "config.yaml"), encoding="utf-8") as f:
                    config = yaml.safe_load(f)
            except (OSError, yaml.YAMLError):
                continue
            if isinstance(config, dict) and isinstance(config.get("executor"), str):
                executor = config["executor"]
            break
    return executor if executor not in (None, "local", "dryrun", "touch") else None


def snakemake_command(out, opts, cases_per_job):
    # --keep-going: a case whose rule fails (not one whose tausens run fails, which is a
    # result) leaves the others running; --rerun-incomplete: a killed sweep resumes;
    # --rerun-triggers mtime: a case runs again for a changed input (its case.json,
    # watched.json or retry file), not for a changed Snakefile.
    cores = str(opts["cores"] or available_cores())
    if remote_executor(opts["extra"]):
        # A cluster job runs its group's cases one after another (the job step of Snakemake's
        # executors does): one core for the group makes it ask for one case's cores and
        # memory and the sum of their runtimes, what it uses. The local gather and figures
        # take --cores.
        cores_options = ["--cores", "1", "--local-cores", cores]
    else:
        cores_options = ["--cores", cores]
    cmd = [sys.executable, "-m", "snakemake", "--snakefile", os.path.join(out, "Snakefile"),
           "--directory", out, *cores_options,
           "--keep-going", "--rerun-incomplete", "--rerun-triggers", "mtime",
           "--group-components", f"cases={cases_per_job}"]
    if opts["dry_run"]:
        cmd.append("--dry-run")
    return cmd + opts["extra"]


def run_snakemake(out, lock, case_list, opts, sweep, figures):
    """Runs Snakemake on out (relative paths after "--", such as a profile, are the caller's)
    and reports the cases; returns the exit status of tausens-sweep."""
    before = {c["name"]: _mtime(out, c["name"]) for c in case_list}
    cmd = snakemake_command(out, opts, sweep["cases_per_job"])
    dry_run = opts["dry_run"] or any(a in ("-n", "--dry-run", "--dryrun") for a in opts["extra"])
    status = supervise(cmd, lock)
    if status in STOPPED:
        print(f"tausens-sweep: {STOPPED[status]}; run it again to go on", file=sys.stderr)
        return status
    if status != 0:
        print(f"tausens-sweep: Snakemake ended with status {status}", file=sys.stderr)
        return 1
    if dry_run:
        return 0
    ran = [n for n in before if _mtime(out, n) != before[n]]
    print(f"tausens-sweep: {len(ran)} of {len(case_list)} cases run, "
          f"{len(case_list) - len(ran)} up to date", flush=True)
    try:
        with open(os.path.join(out, "sweep.csv"), newline="",
                  encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
    except OSError as e:
        print(f"tausens-sweep: cannot read sweep.csv: {e.strerror}", file=sys.stderr)
        return 1
    failed = [r for r in rows if r["status"] != "ok"]
    for r in failed:
        print(f"tausens-sweep: case {r['case']}: {r['status']}: {r['message']}")
    print(f"tausens-sweep: {len(rows) - len(failed)} of {len(rows)} cases ok; wrote "
          + ", ".join(os.path.join(out, n) for n in ["sweep.csv"] + long_tables(sweep)
                      + figure_names(sweep, figures)))
    return 0


def _mtime(out, name):
    try:
        return os.stat(os.path.join(out, "cases", name, "result.json")).st_mtime_ns
    except OSError:
        return None
