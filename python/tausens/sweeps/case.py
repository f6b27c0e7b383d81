"""One case of a sweep, however it runs: tausens-sweep's `run-case` (the binary in the case's
directory) and tausens.sweep (tausens.ignition in a worker) walk its runs here (an estimate run
first where the end time is a factor of the delay) and judge each by one rule."""
import collections
import json
import os
import re
import subprocess
import time

from ..files.staged import write_text
from .inputs import command_line, estimate_inputs

# One run of a case: the exit status (None: the binary could not be started), what tausens said
# on standard error, summary.json (None where there is none), the ranked sensitivities of an
# in-process run (records), and whether the run raised an error that the summary need not show.
Run = collections.namedtuple("Run", ["status", "message", "summary", "table", "failed"],
                             defaults=[None, False])


def error_message(text):
    """What went wrong, from tausens's standard error: its "Error:" line and, for an
    error of Cantera (boxed, the first line naming the thrower), the line after the thrower."""
    lines = [ln.strip() for ln in text.splitlines() if ln.strip() and not set(ln.strip()) <= {"*"}]
    parts = []
    for i, ln in enumerate(lines):
        if ln.startswith("Error:") and not parts:
            head = ln[len("Error:"):].strip().rstrip(":")
            if head:
                parts.append(head)
        if re.match(r"\w+Error thrown by ", ln) and i + 1 < len(lines):
            parts.append(lines[i + 1])
            break
    if parts:
        return ": ".join(parts)
    return lines[-1] if lines else ""


def _remove_stale(directory):
    for stale in ("summary.json", "sensitivities.csv", "thermo-sensitivities.csv"):
        try:
            os.remove(os.path.join(directory, stale))
        except FileNotFoundError:
            pass


def summary_in(directory):
    """The summary.json of the run in directory, or None where there is none to read."""
    try:
        with open(os.path.join(directory, "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
    except (OSError, ValueError):
        return None
    return summary if isinstance(summary, dict) else None


def run_tausens(binary, args, directory):
    """Runs tausens in directory: (exit status or None, standard error, summary or None). The
    standard error is read through a pipe, then kept in tausens.err where there is room: on a
    full disk the message that says so is not lost with the file."""
    _remove_stale(directory)
    try:
        with open(os.path.join(directory, "tausens.out"), "w") as out:
            done = subprocess.run([binary, *args], cwd=directory, stdout=out,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    except OSError as e:
        return None, f"cannot run {binary}: {e.strerror}", None
    stderr_text = done.stderr.decode("utf-8", errors="replace")
    try:
        with open(os.path.join(directory, "tausens.err"), "w", encoding="utf-8") as err:
            err.write(stderr_text)
    except OSError:
        pass  # the message goes on in the case's result
    return done.returncode, stderr_text, summary_in(directory)


def judge(inputs, run):
    """The status word and message of one run of inputs: the run's own outcome word where its
    summary.json has one (ok, no-ignition, bvp-failed, memory, output-failed, ...), else what
    its exit status, standard error and summary say together (a binary of before the word).
    With the word, the message is the more specific of the two: what they say (the end time,
    the equilibrium temperature, the solver's error line) where they name the same outcome,
    else the summary's message."""
    found = _judged(inputs, run)
    outcome = (run.summary or {}).get("outcome")
    if run.status is None or run.status < 0 or not isinstance(outcome, str) or not outcome:
        return found
    if outcome == "ok":
        return found if found[0] != "ok" and (run.failed or run.status != 0) else ("ok", "")
    if found[0] == outcome:
        return found
    message = run.summary.get("message")
    return outcome, message if isinstance(message, str) and message else \
        error_message(run.message) or "no message"


def _judged(inputs, run):
    """judge's rule for a binary of before the outcome word."""
    if run.status is None:
        return "error", run.message
    said = error_message(run.message) or "no message"
    if run.status < 0:
        return "error", f"tausens was killed by signal {-run.status}"
    if run.status != 0:
        return "error", f"tausens ended with status {run.status}: {said}"
    summary = run.summary
    if summary is None:
        return "error", "tausens wrote no summary.json"
    if summary.get("ignition_delay_s") is None and not run.failed:
        note = next((ln[len("Note: "):] for ln in run.message.splitlines()
                     if ln.startswith("Note: the mixture releases no heat")), None)
        if note:
            return "no-heat-release", note
        t1 = summary.get("inputs", {}).get("t1_s")
        return "no-ignition", (f"no ignition within t1 = {t1:g} s"
                               if isinstance(t1, (int, float)) else "no ignition")
    # With method adjoint the sensitivities come from the adjoint of the integration.
    adjoint = inputs.get("method") == "adjoint"
    solve = summary.get("adjoint" if adjoint else "bvp") or {}
    if inputs.get("sensitivities") and not solve.get("solved"):
        why = f" ({solve['failure']})" if solve.get("failure") else ""
        if adjoint:
            return "adjoint-failed", f"the adjoint integration failed{why}: {said}"
        return "bvp-failed", f"the boundary value solve failed{why}: {said}"
    if inputs.get("sensitivities") and summary.get("sensitivities") is None:
        return "sensitivities-failed", f"no sensitivities: {said}"
    if run.failed:
        return "error", said
    return "ok", ""


def walk(case, run):
    """Runs a case (a dict of cases(): its inputs, and its time factor and the estimate run's
    end time where -t is a factor of the delay) by run(inputs, where), where is "estimate" for
    the estimate run and None for the case's own; returns (result: status, message,
    exit_status, summary and estimate_s, the last run's table)."""
    inputs = case["inputs"]
    result = {}
    if "time_factor" in case:
        estimate = estimate_inputs(inputs, case["estimate_time_s"])
        found = run(estimate, "estimate")
        status, message = judge(estimate, found)
        if status != "ok":
            result.update(status=status, message=f"estimate run: {message}",
                          exit_status=found.status, summary=found.summary)
            return result, None
        result["estimate_s"] = found.summary["ignition_delay_s"]
        inputs = dict(inputs, time=case["time_factor"] * result["estimate_s"])
    found = run(inputs, None)
    status, message = judge(inputs, found)
    result.update(status=status, message=message, exit_status=found.status,
                  summary=found.summary)
    return result, found.table


def run_case(case_path, result_path):
    """`run-case`: runs one case's tausens binary in the case's directory (its estimate run in
    estimate/) and records the outcome in result.json; always returns 0."""
    with open(case_path, encoding="utf-8") as f:
        case = json.load(f)
    d = os.path.dirname(os.path.abspath(case_path))

    def binary(inputs, where):
        directory = d if where is None else os.path.join(d, where)
        os.makedirs(directory, exist_ok=True)
        return Run(*run_tausens(case["tausens"], command_line(inputs), directory))

    _remove_stale(d)
    result = {k: case[k] for k in ("name", "T0_K", "P_atm", "phi")}
    result["started"] = time.time()
    result.update(walk(case, binary)[0])
    result["finished"] = time.time()
    write_text(result_path, json.dumps(result, indent=1) + "\n")
    return 0
