"""What a run found: the numbers of summary.json and the tables of its output files, read
from the same text the command line writes."""

import json

from .files import tables as _tables


class _Table:
    """A table of the result, read from one of the run's files when first asked for (None
    when the run did not write that file)."""

    def __init__(self, name, read):
        self.name, self.read = name, read

    def __get__(self, result, owner=None):
        if result is None:
            return self
        if self.name not in result._tables:
            text = result.files.get(self.name)
            result._tables[self.name] = self.read(text.encode()) if text else None
        return result._tables[self.name]


class IgnitionResult:
    """One run's results. Times in s, temperatures in K, pressures in Pa.

    Attributes (None where the run did not get that far):
      outcome                 how the run ended, in one word (summary.json outcome): 'ok',
                              'no-heat-release', 'no-ignition', 'bvp-skipped', ... (those
                              that raise SolverError are in its result)
      outcome_message         why, in words (summary.json message; None for 'ok')
      ignition_delay          the time integration's delay (summary.json ignition_delay_s)
      bvp_ignition_delay      the boundary value solve's delay (bvp.ignition_delay_s)
      adjoint_ignition_delay  with method='adjoint', the adjoint's (adjoint.ignition_delay_s)
      definition, definition_delay, first_stage_delay, delay_after_compression, proxy
                              summary.json's ignition block: the ignition definition
                              (ignition=), its delay from t = 0 (on CVODE's interpolant),
                              a two-stage ignition's first stage, the delay from a volume
                              history's end of compression, the ground state followed in
                              place of a missing excited state
      ignition_temperature    the threshold T0 + (Teq - T0)/5 (Tign_K)
      equilibrium_temperature the adiabatic equilibrium temperature (Teq_K)
      summary                 summary.json as a dict
      solver_stats            summary["statistics"]: CVODE's and KINSOL's counters
      history                 output.dat: columns t, T, P and a mass fraction per species
      sensitivities           S_k = d ln tau / d ln k, ranked (sensitivities.csv): rank,
                              index (from 0, as the command line numbers reactions), number
                              (from 1), equation, duplicate, duplicate_group (the number of
                              the group's first reaction), S, S_error (S's estimated
                              error; NaN where the run made none)
      merged_sensitivities    one row per duplicate group (sensitivities-merged.csv): the
                              same columns, members in place of duplicate_group
      thermo_sensitivities    with thermo=True: rank, index, name, dlntau_dHf (per kJ/mol)
      uncertainty             with uncertainty=FILE: uncertainty.json as a dict: sigma_ln_tau,
                              interval_95_s (s), and inputs, each rate's sigma_ln_k, S and
                              share of the variance, largest share first
      density                 sensitivityDensity.dat: h, t, T and a column per top reaction
      species_sensitivities   with species_sensitivities=True: a long table, one row per
                              reaction and grid point (reaction, equation, t, T, species...)
      files                   every output file's text, by name
      log                     what the command line would have printed on standard output
      notes                   its lines on standard error (notes, warnings), as a list
    """

    def __init__(self, files, log, err):
        self.files = files
        self.log = log
        self.notes = [line for line in err.splitlines() if line.strip()]
        self._tables = {}
        self.summary = json.loads(files["summary.json"]) if "summary.json" in files else None
        s = self.summary or {}
        self.outcome = s.get("outcome")
        self.outcome_message = s.get("message")
        self.ignition_delay = s.get("ignition_delay_s")
        self.bvp_ignition_delay = (s.get("bvp") or {}).get("ignition_delay_s")
        self.adjoint_ignition_delay = (s.get("adjoint") or {}).get("ignition_delay_s")
        block = s.get("ignition") or {}
        self.definition = block.get("definition")
        self.definition_delay = block.get("delay_s")
        self.first_stage_delay = block.get("first_stage_delay_s")
        self.delay_after_compression = block.get("delay_after_compression_s")
        self.proxy = block.get("proxy")
        self.ignition_temperature = s.get("Tign_K")
        self.equilibrium_temperature = s.get("Teq_K")
        self.solver_stats = s.get("statistics")

    history = _Table("output.dat", _tables.history)
    sensitivities = _Table("sensitivities.csv", _tables.sensitivities)
    merged_sensitivities = _Table("sensitivities-merged.csv",
                                  lambda data: _tables.sensitivities(data, "members"))
    thermo_sensitivities = _Table("thermo-sensitivities.csv", _tables.thermo_sensitivities)
    density = _Table("sensitivityDensity.dat", _tables.density)
    uncertainty = _Table("uncertainty.json", json.loads)
    species_sensitivities = _Table("speciesSensitivities.dat", _tables.species_sensitivities)

    def to_dict(self):
        """The scalars, the summary and the tables as lists of records: JSON-ready."""
        def records(table):
            return None if table is None else table.to_dict(orient="records")
        return {
            "ignition_delay": self.ignition_delay,
            "bvp_ignition_delay": self.bvp_ignition_delay,
            "adjoint_ignition_delay": self.adjoint_ignition_delay,
            "definition": self.definition,
            "definition_delay": self.definition_delay,
            "first_stage_delay": self.first_stage_delay,
            "delay_after_compression": self.delay_after_compression,
            "proxy": self.proxy,
            "ignition_temperature": self.ignition_temperature,
            "equilibrium_temperature": self.equilibrium_temperature,
            "summary": self.summary,
            "sensitivities": records(self.sensitivities),
            "thermo_sensitivities": records(self.thermo_sensitivities),
            "uncertainty": self.uncertainty,
            "notes": self.notes,
        }

    def plot_sensitivities(self, ax=None, top=15):
        """Bars of the `top` largest |S_k| on `ax` (a new figure, titled, when None), drawn by
        tausens-plot's own code for sensitivities.png; returns the axes."""
        from .figures import run as figures
        from .figures.style import FigureOptions
        options = FigureOptions(top=top)
        bars = figures.sensitivity_bars(self.summary, options) if self.summary and \
            self.summary.get("sensitivities") else None
        if bars is None:
            raise ValueError("this run has no sensitivities (run it with sensitivities=True)")
        style, labels, values, xlabel, legend, title = bars
        with style.fonts():
            if ax is None:
                import matplotlib.pyplot as plt
                fig, ax = plt.subplots(figsize=style.size, layout="constrained")
                style.suptitle(fig, title)
            figures.draw_signed_bars(ax, style, labels, values, xlabel, legend)
        return ax

    def __repr__(self):
        def seconds(v):
            return "None" if v is None else f"{v:.6e} s"
        return (f"IgnitionResult(ignition_delay={seconds(self.ignition_delay)}, "
                f"bvp_ignition_delay={seconds(self.bvp_ignition_delay)})")
