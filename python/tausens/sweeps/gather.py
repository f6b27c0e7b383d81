"""The gather of a sweep (`tausens-sweep gather` and `figure NAME`): the cases' result.json
collected into sweep.csv, their sensitivities (and thermochemistry) tables into long tables,
and the figures of the sweep."""
import contextlib
import csv
import json
import os
import textwrap

from ..files.staged import replace_file, staged
from ..figures.text import case_title, mixture, reaction_label, short_stream
from ..figures.style import FigureOptions, Style, pyplot, save
from ..files.lock import RunDirectory
from .case import summary_in

TOP = 5  # reactions per case in sweep.csv and the sensitivity map
LEGEND_INCHES = 2.8  # the sensitivity map's legend beside its panels


class GatherError(Exception):
    """A case's files are not those of its result: the message names the case."""


# The long tables: every row of a table of each case's run, with the case's keys first.
# file of the sweep: (the case's file, the 0-based index column, the 1-based number, added
# after the index where the case's binary does not write it)
LONG_TABLES = {"sweep-sensitivities.csv": ("sensitivities.csv", "reaction", "number_from_1"),
               "sweep-thermo-sensitivities.csv": ("thermo-sensitivities.csv", "species", None)}
CASE_KEYS = ["case", "T0_K", "P_atm", "phi"]


def long_tables(sweep):
    """The long tables a sweep writes: with -s, and with --thermo."""
    return [name for name, on in zip(LONG_TABLES, (sweep["sensitivities"],
                                                   sweep.get("thermo", False))) if on]


def _read_results(config):
    return [_read_case(name)[0] for name in config["cases"]]


def _read_case(name, tables=()):
    """A case's result.json, checked under its directory's lock (shared, as tausens-plot takes
    it) against the run whose files are there (a tausens run started there by hand since the
    case ran would mix two runs in the tables), and the rows of the case's files of `tables`
    of an ok case ({long table: (columns, rows)}), read under the same lock."""
    directory = os.path.abspath(os.path.join("cases", name))
    with open(os.path.join(directory, "result.json"), encoding="utf-8") as f:
        result = json.load(f)
    found = {}
    with RunDirectory(directory):
        there = summary_in(directory)
        ran = (result.get("summary") or {}).get("run_id")
        if there is not None and ran and there.get("run_id") != ran:
            raise GatherError(f"{directory}: its files are of run "
                              f"{there.get('run_id')}, not of the case's run {ran}: run the "
                              "sweep again")
        for table in tables if result["status"] == "ok" else ():
            path = os.path.join(directory, LONG_TABLES[table][0])
            if os.path.exists(path):
                with open(path, newline="", encoding="utf-8") as f:
                    reader = csv.DictReader(f)
                    found[table] = (reader.fieldnames, list(reader))
    return result, found


class _LongTable:
    """One long table being written: its columns come from the first case that has the
    table (the runs of one binary write the same columns), a 1-based number beside the
    0-based index, and the case's keys before them; rows by index within each case."""

    def __init__(self, name, f):
        self.name, self.f, self.writer = name, f, None
        _, self.index, self.number = LONG_TABLES[name]

    def _start(self, columns):
        if self.number and self.number not in columns:
            at = columns.index(self.index) + 1 if self.index in columns else len(columns)
            columns = columns[:at] + [self.number] + columns[at:]
        self.writer = csv.DictWriter(self.f, CASE_KEYS + columns, restval="",
                                     extrasaction="ignore", lineterminator="\n")
        self.writer.writeheader()

    def add(self, result, columns, rows):
        if self.writer is None:
            self._start(list(columns))
        keys = {"case": result["name"], "T0_K": result["T0_K"], "P_atm": result["P_atm"],
                "phi": "" if result["phi"] is None else result["phi"]}
        for row in sorted(rows, key=lambda r: int(r[self.index])):
            if self.number and not row.get(self.number):
                row = dict(row, **{self.number: int(row[self.index]) + 1})
            self.writer.writerow({**keys, **row})

    def close(self):
        if self.writer is None:  # no case has the table: its columns as tausens writes them
            self._start(["rank", self.index] + (["equation", "S"] if self.number else
                                                ["name", "dlntau_dHf"]))


def write_tables(config):
    """sweep.csv and the long tables, each case read once, under its lock."""
    tables = long_tables(config["sweep"])
    results = []
    with contextlib.ExitStack() as stack:
        writers = [_LongTable(name, stack.enter_context(staged(name, newline="",
                                                               encoding="utf-8")))
                   for name in tables]
        for name in config["cases"]:
            result, found = _read_case(name, tables)
            results.append(result)
            for w in writers:
                if w.name in found:
                    w.add(result, *found[w.name])
        for w in writers:
            w.close()
        write_csv("sweep.csv", config, results)


def _value(summary, *keys):
    v = summary
    for k in keys:
        if not isinstance(v, dict):
            return None
        v = v.get(k)
    return v


def write_csv(path, config, results):
    sens = config["sweep"]["sensitivities"]
    # The tolerances are the run's own (summary.json's inputs): the sweep's or tausens's.
    header = ["case", "T0_K", "P_atm", "phi", "composition", "atol", "rtol", "ftol", "t1_s",
              "Tign_K", "ignition_delay_s", "bvp_ignition_delay_s", "status", "message",
              "wall_time_s"]
    if sens:
        for r in range(1, TOP + 1):
            header += [f"reaction_{r}", f"equation_{r}", f"S_{r}"]

    def text(v):
        if v is None:
            return ""
        return repr(float(v)) if isinstance(v, float) else str(v)

    def rows(f):
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for res in results:
            s = res.get("summary") or {}
            row = [res["name"], res["T0_K"], res["P_atm"], res["phi"],
                   _value(s, "inputs", "composition"),
                   *[_value(s, "inputs", k) for k in ("atol", "rtol", "ftol")],
                   _value(s, "inputs", "t1_s"),
                   _value(s, "Tign_K"),
                   _value(s, "ignition_delay_s"), _value(s, "bvp", "ignition_delay_s"),
                   res["status"], res["message"], _value(s, "wall_time_s")]
            if sens:
                ranked = (s.get("sensitivities") or [])[:TOP]
                for k in range(TOP):
                    row += ([ranked[k]["reaction"], ranked[k]["equation"], ranked[k]["S"]]
                            if k < len(ranked) else [None, None, None])
            w.writerow([text(v) for v in row])
    replace_file(path, rows, newline="", encoding="utf-8")


def _groups(results):
    """(P, phi) -> the results of that pressure and mixture, by T0."""
    groups = {}
    for r in results:
        groups.setdefault((r["P_atm"], r["phi"]), []).append(r)
    for g in groups.values():
        g.sort(key=lambda r: r["T0_K"])
    return dict(sorted(groups.items(), key=lambda kv: (kv[0][1] or 0, kv[0][0])))


def _group_label(P, phi):
    return f"P = {P:g} atm" + (f", φ = {phi:g}" if phi is not None else "")


def _title(config):
    """The sweep's case as a person writes it; phi, T0 and P are the axes and panels."""
    s = config["sweep"]
    words = (mixture(s["composition"]) if "composition" in s
             else f"{short_stream(s['fuel'])}/{short_stream(s['oxidizer'])}")
    return case_title(s["mechanism"], words,
                      mode="constant-volume" if s["constant_volume"] else "constant-pressure")


def _thousand_over(x):
    # matplotlib also probes the secondary axis at 0.
    import numpy as np
    x = np.asarray(x, dtype=float)
    with np.errstate(divide="ignore"):
        return 1000.0 / x


def figure_options(config):
    """The options of the sweep's figures (tausens-sweep's --size, --format, --dpi, --title)."""
    return FigureOptions(**config.get("figures", {}))


def plot_delays(plt, config, results, written):
    opts = figure_options(config)
    style = Style(opts, (7.0, 5.0))
    with style.fonts():
        _draw_delays(plt, style, config, results, written)


def _draw_delays(plt, style, config, results, written):
    # A size asked for is kept: the layout then fits the labels inside it.
    fig, ax = plt.subplots(figsize=style.size, layout="constrained" if style.opts.size else None)
    plotted = 0
    for (P, phi), group in _groups(results).items():
        pts = [(1000.0 / r["T0_K"], r["summary"]["ignition_delay_s"]) for r in group
               if r["summary"] and r["summary"].get("ignition_delay_s")]
        if pts:
            x, y = zip(*pts)
            ax.plot(x, y, "o-", label=_group_label(P, phi))
            plotted += 1
    ax.set_yscale("log")
    ax.set_xlabel("1000 / T0 (1/K)")
    ax.set_ylabel("ignition delay (s)")
    ax.grid(True, which="both", alpha=0.3)
    if plotted:
        ax.legend(title=None, fontsize=style.pt(9))
        # T0 itself along the top.
        top = ax.secondary_xaxis("top", functions=(_thousand_over, _thousand_over))
        top.set_xlabel("T0 (K)")
    else:
        ax.text(0.5, 0.5, "no case ignited", ha="center", va="center", transform=ax.transAxes)
    failed = sum(r["status"] != "ok" for r in results)
    note = f" ({failed} of {len(results)} cases failed: see sweep.csv)" if failed else ""
    title = style.title(f"Ignition delay: {_title(config)}{note}")
    if style.opts.size:
        # A size asked for: wrapped to the axes, centred under it and pushed right by the
        # y label (the figure's own size is trimmed to whatever the line needs).
        title = "\n".join(textwrap.fill(line, width=style.chars(0.8, 10))
                          for line in title.split("\n"))
    ax.set_title(title, fontsize=style.pt(10), pad=12)
    save(fig, "ignition-delay", written, style.opts)


def plot_sensitivity_map(plt, config, results, written):
    """S_k against T0 for every reaction in a top TOP of some case: a grid of panels, one row
    per phi and one column per P, their axes shared, one colour per reaction throughout."""
    groups = _groups(results)
    leaders = {}
    for r in results:
        for e in ((r["summary"] or {}).get("sensitivities") or [])[:TOP]:
            leaders.setdefault(e["reaction"], e)
    reactions = sorted(leaders)
    pressures = sorted({P for P, _ in groups})
    phis = sorted({phi for _, phi in groups}, key=lambda phi: phi or 0)
    rows, cols = len(phis), len(pressures)
    style = Style(figure_options(config), (3.2 * cols + LEGEND_INCHES, 2.7 * rows + 0.9))
    with style.fonts():
        _draw_map(plt, style, config, groups, reactions, leaders, pressures, phis, written)


def _draw_map(plt, style, config, groups, reactions, leaders, pressures, phis, written):
    rows, cols = len(phis), len(pressures)
    fig, axes = plt.subplots(rows, cols, figsize=style.size, squeeze=False, sharex=True,
                             sharey=True, layout="constrained")
    narrow = style.size[0] < style.natural[0]
    cmap = plt.get_cmap("tab10" if len(reactions) <= 10 else "tab20")
    colours = {k: cmap(i % cmap.N) for i, k in enumerate(reactions)}
    handles = {}
    for (P, phi), group in groups.items():
        ax = axes[phis.index(phi)][pressures.index(P)]
        for k in reactions:
            pts = []
            for r in group:
                table = (r["summary"] or {}).get("sensitivities")
                if table:
                    S = {e["reaction"]: e["S"] for e in table}.get(k)
                    if S is not None:
                        pts.append((r["T0_K"], S))
            if pts:
                x, y = zip(*pts)
                (line,) = ax.plot(x, y, "o-", ms=3.5, color=colours[k])
                handles[k] = line
    for i, phi in enumerate(phis):
        for j, P in enumerate(pressures):
            ax = axes[i][j]
            ax.axhline(0.0, color="0.5", lw=0.8)
            ax.set_title(_group_label(P, phi), fontsize=style.pt(10))
            ax.grid(True, alpha=0.3)
            if (P, phi) not in groups:
                ax.text(0.5, 0.5, "no case", ha="center", va="center", transform=ax.transAxes)
        if not narrow:
            axes[i][0].set_ylabel("S = d ln τ / d ln k")
    if narrow:  # one label for the rows, which are too short for one each
        fig.supylabel("S = d ln τ / d ln k", fontsize=style.pt(10))
    for ax in axes[-1]:
        ax.set_xlabel("T0 (K)")
    if handles:
        # Beside the panels, or below them, smaller, in a figure narrower than its own size
        # (a journal column), where the panels need the width.
        fig.legend([handles[k] for k in reactions if k in handles],
                   [reaction_label(leaders[k]) for k in reactions if k in handles],
                   loc="outside lower center" if narrow else "outside right upper",
                   ncols=2 if narrow else 1, fontsize=style.pt(6.5 if narrow else 8),
                   frameon=False, **({"columnspacing": 1.0, "handlelength": 1.5} if narrow
                                     else {}))
    else:
        axes[0][0].text(0.5, 0.5, "no case has sensitivities", ha="center", va="center",
                        transform=axes[0][0].transAxes)
    # Over the panels only, wrapped to their width (with room to spare: the characters'
    # width is an estimate): the legend beside them reaches up to the top.
    legend_share = 0.0 if narrow else LEGEND_INCHES * style.scale / style.size[0]
    # With method adjoint the S_k are the adjoint's, of the integration's delay.
    of = "the integration delay τ, by its adjoint" \
        if config["sweep"].get("method") == "adjoint" else "the boundary value delay τ"
    style.suptitle(fig, style.title(f"Sensitivity of {of}: {_title(config)}",
                                    f"the reactions in a top {TOP} of some case; "
                                    "R: reaction number, 1-based"), points=10.0,
                   share=min(0.98, max(0.4, 0.9 * (1.0 - legend_share))))
    save(fig, "sensitivity-map", written, style.opts)


FIGURES = {"ignition-delay": plot_delays, "sensitivity-map": plot_sensitivity_map}


def gather(config_path, figure=None):
    """Writes sweep.csv and the long tables, or with figure one of the figures (their rules run
    side by side)."""
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    if figure is None:
        write_tables(config)
        return 0
    FIGURES[figure](pyplot(), config, _read_results(config), [])
    return 0
