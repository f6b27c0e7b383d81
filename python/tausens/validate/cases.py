"""Each data point as one tausens run: the facility its apparatus needs, the definition its
data set states, the end time from the measured delay, and the run itself (through the
sweep's case runner), retried once with a longer end time when the mixture has not ignited."""
import json
import os
import re

# The end time: this multiple of the measured delay (plus the compression time), and on
# the one retry of a run that has not ignited, the second.
END_FACTORS = (10.0, 100.0)
# What tausens says when -s cannot follow a definition other than the threshold.
THRESHOLD_ONLY = "-s computes the sensitivities of the threshold delay only"


def sweep_case():
    """The sweep's case runner (running tausens in a directory, reading its outcome)."""
    from ..sweeps import case
    return case


def _outcome(runner, args, status, stderr, summary):
    """The status word and message of one run of args, as the sweep judges its cases."""
    inputs = {"sensitivities": "-s" in args,
              "method": args[args.index("--method") + 1] if "--method" in args else None}
    return runner.judge(inputs, runner.Run(status, stderr, summary))


def tausens_options(binary):
    """The long options this tausens knows (from its --help), to map facilities onto."""
    import subprocess
    try:
        text = subprocess.run([binary, "--help"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60).stdout
    except (OSError, subprocess.SubprocessError):
        return set()
    return set(re.findall(r"^\s+(--[a-z-]+)", text, re.M))


def _excited_spellings(target):
    """An excited state's names in mechanisms, as tausens looks for them."""
    base = target[:-1]
    return [base + "*", base + "(A)", base + "V"]


def definition(p, species_names):
    """(--ignition DEF, --proxy SPECIES or None, why refused or "") for a point's
    ignition-type."""
    target, kind = p.target.strip(), p.type.strip().lower()
    lower = {n.lower(): n for n in species_names}
    proxy = None
    if target.lower() in ("pressure", "p"):
        q = "P"
    elif target.lower() in ("temperature", "t"):
        q = "T"
    else:
        if target.endswith("*"):
            have = next((lower[s.lower()] for s in _excited_spellings(target)
                         if s.lower() in lower), None)
            if have is None:
                ground = lower.get(target[:-1].lower())
                if ground is None:
                    return None, None, (f"the target {target} and its ground state are "
                                        "not in the mechanism")
                proxy = ground
            q = have or target
        else:
            q = lower.get(target.lower())
            if q is None:
                return None, None, f"the target {target} is not in the mechanism"
    if kind == "d/dt max":
        d = {"P": "max-dPdt", "T": "max-dTdt"}.get(q, f"max-slope:{q}")
    elif kind == "d/dt max extrapolated":
        d = f"extrapolated:{q}"
    elif kind == "max" and q not in ("P", "T"):
        d = f"max:{q}"
    elif kind == "1/2 max" and q not in ("P", "T"):
        d = f"half-max:{q}"
    else:
        return None, None, f"no ignition definition for target {target}, type {p.type}"
    return d, proxy, ""


def facility(p, options):
    """(tausens arguments for the reactor, model label, why refused or "")."""
    apparatus = p.apparatus
    if apparatus == "shock tube":
        if p.pressure_rise_per_s:
            if "--pressure-rise" not in options:
                return None, "pressure rise", (
                    f"a pressure rise of {p.pressure_rise_per_s:g}/s needs --pressure-rise, "
                    "which this tausens lacks")
            return ["--pressure-rise", repr(p.pressure_rise_per_s)], \
                "pressure rise", ""
        return ["-v"], "constant volume", ""
    if apparatus == "rapid compression machine":
        if p.volume_history:
            if "--volume-history" not in options:
                return None, "volume history", ("a volume history needs --volume-history, "
                                                "which this tausens lacks")
            args = ["--volume-history", "volume-history.txt"]
            if p.compression_time_s is not None:
                args += ["--eoc", repr(p.compression_time_s)]
            return args, "volume history", ""
        return ["-v"], "compressed state", ""
    return None, "", f"apparatus {apparatus!r} has no facility model"


def composition_text(p, gas):
    """-c for the point: relative mole numbers (mass fractions converted through the
    mechanism's molecular weights)."""
    amounts = dict(p.mapped)
    if p.composition_kind == "mass fraction":
        mw = dict(zip(gas.species_names, gas.molecular_weights))
        amounts = {s: y / mw[s] for s, y in amounts.items()}
    return ",".join(f"{s}:{v!r}" for s, v in amounts.items() if v > 0)


def plan(points, gas, mechanism, options, sensitivities):
    """Each point's case: its arguments (without -t) or why it cannot run."""
    cases = []
    for n, p in enumerate(points):
        case = {"name": f"{n:04d}", "point": n, "refused": p.refused}
        reactor, p.model, why = facility(p, options)
        d, proxy, why_def = definition(p, gas.species_names)
        p.definition, p.proxy = d, proxy
        case["refused"] = case["refused"] or why or why_def
        if not case["refused"]:
            args = ["-T", repr(p.T_K), "-P", repr(p.P_atm), "-m", mechanism,
                    "-c", composition_text(p, gas), *reactor, "--ignition", d]
            if proxy:
                args += ["--proxy", proxy]
            case["args"] = args
            case["sensitivities"] = sensitivities
            case["end_s"] = [f * p.tau_exp_s + (p.compression_time_s or 0.0)
                             for f in END_FACTORS]
            if p.volume_history:
                case["volume_history"] = p.volume_history
        cases.append(case)
    return cases


# What a case keeps of a tausens run: its summary, its sensitivity table, what it printed.
# The trajectory and the reports (output.dat is some 50 MB for 654 species) go as soon as
# the run is read, or the cases of a few hundred points would fill a disk.
KEPT = {"summary.json", "sensitivities.csv", "tausens.out", "tausens.err", "result.json",
        "volume-history.txt", ".tausens.lock"}


def _prune(directory):
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if name not in KEPT and os.path.isfile(path):
            os.remove(path)


def _delay(summary):
    ign = (summary or {}).get("ignition") or {}
    after = ign.get("delay_after_compression_s")
    return after if after is not None else ign.get("delay_s")


def _read_sensitivities(directory):
    import csv
    path = os.path.join(directory, "sensitivities.csv")
    try:
        with open(path, encoding="utf-8", newline="") as f:
            return [{"index": int(r["index_from_0"]), "number": int(r["number_from_1"]),
                     "equation": r["equation"], "S": float(r["S"]),
                     "S_error": float(r["S_error"]) if r.get("S_error") else None}
                    for r in csv.DictReader(f)]
    except (OSError, KeyError, ValueError):
        return None


def run_case(case, binary, directory):
    """Runs one case in directory (kept for resuming: result.json is reused when its
    arguments are the same); returns its result."""
    os.makedirs(directory, exist_ok=True)
    done = os.path.join(directory, "result.json")
    key = {"args": case["args"], "binary": os.path.realpath(binary),
           "sensitivities": case["sensitivities"]}
    try:
        with open(done, encoding="utf-8") as f:
            old = json.load(f)
        if old.get("key") == key:
            return old
    except (OSError, ValueError):
        pass
    runner = sweep_case()
    if "volume_history" in case:
        with open(os.path.join(directory, "volume-history.txt"), "w") as f:
            f.write("# time (s)   volume\n")
            f.writelines(f"{t!r} {v!r}\n" for t, v in case["volume_history"])
    result = {"key": key, "status": "error", "message": "", "tau_sim_s": None,
              "S_definition": None, "sensitivities": None}
    summary = None
    for end in case["end_s"]:
        args = case["args"] + ["-t", repr(end)]
        status, stderr, summary = runner.run_tausens(binary, args, directory)
        _prune(directory)
        word, message = _outcome(runner, args, status, stderr, summary)
        result.update(status=word, message=message, end_s=end)
        if word != "no-ignition":
            break
    if result["status"] != "ok":
        return _write(done, result)
    result["tau_sim_s"] = _delay(summary)
    result["proxy"] = ((summary or {}).get("ignition") or {}).get("proxy")
    if case["sensitivities"]:
        result.update(_gradient_run(case, binary, directory, runner, result["end_s"]))
    return _write(done, result)


def _gradient_run(case, binary, directory, runner, end):
    """-s for the case's own definition through the adjoint; where this tausens follows only
    the threshold delay with -s, the threshold's sensitivities, said so in S_definition."""
    d = case["args"][case["args"].index("--ignition") + 1]
    s_dir = os.path.join(directory, "sensitivities")
    os.makedirs(s_dir, exist_ok=True)
    args = case["args"] + ["-t", repr(end), "-s", "--method", "adjoint", "-q"]
    if "volume_history" in case:
        args[args.index("volume-history.txt")] = os.path.join(directory, "volume-history.txt")
    status, stderr, summary = runner.run_tausens(binary, args, s_dir)
    used = d
    if status != 0 and THRESHOLD_ONLY in stderr:
        i = args.index("--ignition")
        args = args[:i] + args[i + 2:]
        if "--proxy" in args:
            j = args.index("--proxy")
            args = args[:j] + args[j + 2:]
        status, stderr, summary = runner.run_tausens(binary, args, s_dir)
        used = "T-threshold"
    _prune(s_dir)
    word, message = _outcome(runner, args, status, stderr, summary)
    if word != "ok":
        return {"S_definition": used, "S_message": f"sensitivity run: {message}"}
    return {"S_definition": used, "S_message": "",
            "sensitivities": _read_sensitivities(s_dir)}


def _write(path, result):
    from ..files.staged import write_text
    write_text(path, json.dumps(result, indent=1) + "\n")
    return result
