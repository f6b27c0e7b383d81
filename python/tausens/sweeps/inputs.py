"""One mapping from a sweep's keys to one run's inputs: the keywords of tausens.ignition, which
tausens.sweep passes as they are, and the words of the command line for each, which a case of
tausens-sweep runs. A case's inputs are one dict of keywords either way."""

# keyword, option, kind; in the order the words go on a case's command line.
OPTIONS = (
    ("T", "-T", float), ("P_atm", "-P", float), ("mechanism", "-m", str),
    ("time", "-t", float), ("atol", "-a", float), ("rtol", "-r", float), ("ftol", "-f", float),
    ("constant_volume", "-v", bool), ("force", "--force", bool),
    ("sensitivities", "-s", bool), ("species_sensitivities", "-S", bool),
    ("thermo", "--thermo", bool), ("method", "--method", str), ("grid_every", "-g", int),
    ("X", "-c", str), ("phi", "--phi", float), ("fuel", "--fuel", str),
    ("oxidizer", "--oxidizer", str),
)
# What -s adds: a case's estimate run and the mixture check leave it out.
SENSITIVITY = ("sensitivities", "species_sensitivities", "thermo", "method")
# The sweep file's key of each keyword that is not the keyword itself (tolerances are
# {atol, rtol, ftol}).
SWEEP_KEYS = {"X": "composition", "grid_every": "grid"}


def common_inputs(sweep, mechanism):
    """The inputs every case of a checked sweep shares (all but T0, P and phi); a time of
    {factor, max} is the case runner's, which sets it from an estimate run."""
    inputs = {"mechanism": mechanism}
    for keyword, _, kind in OPTIONS:
        value = sweep.get(SWEEP_KEYS.get(keyword, keyword))
        if keyword in ("T", "P_atm", "mechanism", "phi") or value is None or \
                kind is bool and not value or keyword == "time" and isinstance(value, dict):
            continue
        inputs[keyword] = value
    inputs.update(sweep.get("tolerances", {}))
    return inputs


def case_inputs(common, T0, P, phi):
    inputs = dict(common, T=T0, P_atm=P)
    if phi is not None:
        inputs["phi"] = phi
    return inputs


def estimate_inputs(inputs, end_time):
    """The same integration without the stages of -s, to end_time: the delay the case's own
    run reaches."""
    return dict({k: v for k, v in inputs.items() if k not in SENSITIVITY}, time=end_time)


def command_line(inputs):
    """The command line's words for inputs, in OPTIONS's order."""
    words = []
    for keyword, option, kind in OPTIONS:
        value = inputs.get(keyword)
        if value is None or value is False:
            continue
        if kind is bool:
            words.append(option)
        else:
            words += [option, repr(float(value)) if kind is float else str(value)]
    return words
