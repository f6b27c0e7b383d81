"""One case of a sweep (`tausens-sweep run-case`): tausens run in the case's directory
(after an estimate run when -t is a factor of the delay), its outcome in result.json."""
import json
import os
import re
import subprocess
import time

from ..files.staged import write_text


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


def run_tausens(binary, args, directory):
    """Runs tausens in directory: (exit status or None, standard error, summary or None)."""
    _remove_stale(directory)
    try:
        with open(os.path.join(directory, "tausens.out"), "w") as out, \
                open(os.path.join(directory, "tausens.err"), "w") as err:
            status = subprocess.run([binary, *args], cwd=directory, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL).returncode
        with open(os.path.join(directory, "tausens.err"), encoding="utf-8",
                  errors="replace") as f:
            stderr_text = f.read()
    except OSError as e:
        return None, f"cannot run {binary}: {e.strerror}", None
    try:
        with open(os.path.join(directory, "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
    except (OSError, ValueError):
        summary = None
    return status, stderr_text, summary


def _outcome(args, status, stderr_text, summary):
    """The case's status word and message from one tausens run."""
    if status is None:
        return "error", stderr_text
    said = error_message(stderr_text) or "no message"
    if status < 0:
        return "error", f"tausens was killed by signal {-status}"
    if status != 0:
        return "error", f"tausens ended with status {status}: {said}"
    if summary is None:
        return "error", "tausens wrote no summary.json"
    if summary.get("ignition_delay_s") is None:
        note = next((ln[len("Note: "):] for ln in stderr_text.splitlines()
                     if ln.startswith("Note: the mixture releases no heat")), None)
        if note:
            return "no-heat-release", note
        t1 = summary.get("inputs", {}).get("t1_s")
        return "no-ignition", (f"no ignition within t1 = {t1:g} s"
                               if isinstance(t1, (int, float)) else "no ignition")
    # With --method adjoint the sensitivities come from the adjoint of the integration.
    adjoint = "--method" in args and args[args.index("--method") + 1] == "adjoint"
    solve = summary.get("adjoint" if adjoint else "bvp") or {}
    if "-s" in args and not solve.get("solved"):
        why = f" ({solve['failure']})" if solve.get("failure") else ""
        if adjoint:
            return "adjoint-failed", f"the adjoint integration failed{why}: {said}"
        return "bvp-failed", f"the boundary value solve failed{why}: {said}"
    if "-s" in args and summary.get("sensitivities") is None:
        return "sensitivities-failed", f"no sensitivities: {said}"
    return "ok", ""


def run_case(case_path, result_path):
    """Runs tausens for one case and records the outcome; always returns 0."""
    with open(case_path, encoding="utf-8") as f:
        case = json.load(f)
    d = os.path.dirname(os.path.abspath(case_path))
    result = {k: case[k] for k in ("name", "T0_K", "P_atm", "phi")}
    result["started"] = time.time()
    args = case["args"]
    status = None
    if "time_factor" in case:
        e = os.path.join(d, "estimate")
        os.makedirs(e, exist_ok=True)
        run = run_tausens(case["tausens"], case["estimate_args"], e)
        status, message = _outcome(case["estimate_args"], *run)
        if status == "ok":
            result["estimate_s"] = run[2]["ignition_delay_s"]
            args = args + ["-t", repr(case["time_factor"] * result["estimate_s"])]
        else:
            _remove_stale(d)
            result.update(status=status, message=f"estimate run: {message}", exit_status=run[0],
                          summary=run[2])
    if status in (None, "ok"):
        run = run_tausens(case["tausens"], args, d)
        status, message = _outcome(args, *run)
        result.update(status=status, message=message, exit_status=run[0], summary=run[2])
    result["finished"] = time.time()
    write_text(result_path, json.dumps(result, indent=1) + "\n")
    return 0
