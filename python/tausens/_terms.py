"""The command line's messages in the terms of tausens.ignition: an option named in a message
becomes the keyword that stands for it ("-T is in K" -> "T is in K", "--force" ->
"force=True"), so that a message says what to change in the call."""
import re

# Each option of the command line, and the keyword (a flag: the keyword set to True).
KEYWORDS = {"-T": "T", "-P": "P_atm", "-m": "mechanism", "-c": "X", "--phi": "phi",
            "--fuel": "fuel", "--oxidizer": "oxidizer", "-t": "time", "-a": "atol", "-r": "rtol",
            "-f": "ftol", "-g": "grid_every", "--density-top": "density_top",
            "--method": "method", "--error-estimate": "error_estimate",
            "--linear-solver": "linear_solver", "-o": "output_dir",
            "-d": "pressure_history", "-v": "constant_volume=True", "-s": "sensitivities=True",
            "-S": "species_sensitivities=True", "--thermo": "thermo=True",
            "--force": "force=True"}
# An option as a word of its own: not the minus of a number, nor a hyphen within a name.
_OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*[a-z]|-[A-Za-z])(?![\w-])")


def python_terms(message):
    return _OPTION.sub(lambda m: KEYWORDS.get(m.group(1), m.group(1)), message)
