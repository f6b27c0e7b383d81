"""tausens-plot: the figures of a tausens run directory.

Reads summary.json, output.dat and (when a -s -S run wrote it)
speciesSensitivities.dat, and writes each figure as SVG and PNG beside them:

  sensitivities            the leading ignition delay sensitivities (-s runs)
  temperature              T(t) with Tign and the delay marked; mass fractions
  temperature-sensitivity  d ln T / d ln k over the normalised grid (-s -S runs)
  sensitivity-density      cumulative share of each top reaction's S_k against t/tau
                           and against T (-s runs, from sensitivityDensity.dat)
  thermo-sensitivities     the leading d ln tau / d Hf of the species (-s --thermo runs)

The files are read under the directory's lock, .tausens.lock, taken shared: a run cannot
replace them meanwhile. Each must be a regular file of a bounded size (output.dat is read
a line at a time and thinned to HISTORY_ROWS rows), and of the run summary.json describes.

Exit status: 0 when the figures were written, 2 when a file is missing, malformed, not a
regular file, too large or of another run (or a figure cannot be written), 75 when a run
holds the directory's lock, with a message on standard error.
"""

import argparse
import itertools
import json
import math
import os
import stat
import sys
import textwrap

from tausens_figures import FigureError, pyplot, save
from tausens_errors import reported
from tausens_lock import LockError, RunDirectory

# The largest file of each kind read (a tausens run writes far less), and of a line.
MAX_SUMMARY_BYTES = 64 << 20
MAX_DENSITY_BYTES = 256 << 20
MAX_SPECIES_BYTES = 8 << 30    # read a line at a time, two columns kept
MAX_HISTORY_BYTES = 64 << 30   # read a line at a time, HISTORY_ROWS rows kept
MAX_LINE_BYTES = 1 << 20
BLOCK_BYTES = 4 << 20
HISTORY_ROWS = 20000  # rows of output.dat drawn: more than a figure's width in pixels
SENSITIVITY_BARS = 15
LABEL_WIDTH = 48  # characters of an equation label before it wraps
TEMPERATURE_SENSITIVITY_LINES = 5
DENSITY_LINES = 6
SPECIES_LINES = 6
# The time axis of the temperature figure spans this many ignition delays.
DELAYS_SHOWN = 3.0
POSITIVE = "#c0392b"  # S > 0: a faster reaction lengthens the delay
NEGATIVE = "#2166ac"  # S < 0: a faster reaction shortens it
INTEGRATION = "#c0392b"  # the delay of the time integration
BOUNDARY_VALUE = "#2166ac"  # the delay of the boundary value solve


class PlotError(Exception):
    """A file is missing or malformed: the message says which and where."""


# ---------------------------------------------------------------- reading


def open_input(path, limit, missing):
    """One of the run's files, opened for reading in binary: a regular file (a FIFO, a device
    or a directory is refused before anything is read from it, and never hangs the open) of
    at most `limit` bytes. `missing` says what an absent file means."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except FileNotFoundError:
        raise PlotError(f"{path}: no such file ({missing})")
    except OSError as e:
        raise PlotError(f"{path}: {e.strerror}")
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode):
        os.close(fd)
        raise PlotError(f"{path}: not a regular file")
    if st.st_size > limit:
        os.close(fd)
        raise PlotError(f"{path}: {st.st_size} bytes, more than the {limit} a tausens run "
                        "writes there")
    return os.fdopen(fd, "rb")


def read_summary(directory):
    path = os.path.join(directory, "summary.json")
    with open_input(path, MAX_SUMMARY_BYTES,
                    f"is {directory} the directory of a tausens run?") as f:
        try:
            summary = json.loads(f.read().decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            raise PlotError(f"{path}: not valid JSON ({e})")
    if not isinstance(summary, dict):
        raise PlotError(f"{path}: expected a JSON object")

    def need(obj, key, kinds, where):
        if not isinstance(obj, dict) or key not in obj:
            raise PlotError(f"{path}: missing key '{where}{key}'")
        value = obj[key]
        if not isinstance(value, kinds) or isinstance(value, bool) and bool not in kinds:
            raise PlotError(f"{path}: '{where}{key}' has an unexpected value {value!r}")
        # JSON has no NaN or infinity, but Python's reader takes them.
        if isinstance(value, float) and not math.isfinite(value):
            raise PlotError(f"{path}: '{where}{key}' is {value!r}, not a finite number")
        return value

    def delay(obj, key, where):
        value = need(obj, key, number + (type(None),), where)
        if value is not None and value < 0:
            raise PlotError(f"{path}: '{where}{key}' is {value!r}, not a delay (negative)")

    number = (int, float)
    inputs = need(summary, "inputs", (dict,), "")
    for key in ("T0_K", "P_atm"):
        need(inputs, key, number, "inputs.")
    for key in ("mechanism", "composition", "mode"):
        need(inputs, key, (str,), "inputs.")
    need(summary, "Tign_K", number, "")
    delay(summary, "ignition_delay_s", "")
    bvp = need(summary, "bvp", (dict,), "")
    delay(bvp, "ignition_delay_s", "bvp.")
    ranked = need(summary, "sensitivities", (list, type(None)), "")
    for i, entry in enumerate(ranked or []):
        where = f"sensitivities[{i}]."
        need(entry, "reaction", (int,), where)
        need(entry, "equation", (str,), where)
        need(entry, "S", number + (type(None),), where)
    thermo = summary.get("thermo_sensitivities")  # absent in older summaries
    if thermo is not None:
        if not isinstance(thermo, list):
            raise PlotError(f"{path}: 'thermo_sensitivities' has an unexpected value {thermo!r}")
        for i, entry in enumerate(thermo):
            where = f"thermo_sensitivities[{i}]."
            need(entry, "name", (str,), where)
            need(entry, "dlntau_dHf", number + (type(None),), where)
    return summary


def check_member(summary, path, f):
    """A file that summary.json lists among its run's must have the size it gives there: else
    it is another run's, and the figures would mix two runs."""
    listed = {e.get("name"): e.get("bytes") for e in summary.get("files") or []
              if isinstance(e, dict)}
    size = os.fstat(f.fileno()).st_size
    expected = listed.get(os.path.basename(path))
    if isinstance(expected, int) and expected >= 0 and expected != size:
        raise PlotError(f"{path}: {size} bytes, but summary.json gives {expected} for its run "
                        f"({summary.get('run_id', 'no id')}): the files are of two runs")


def _lines(path, f, what, first=1):
    """(line number, bytes) of each line of one of tausens's tables, read a line at a time
    (`what` names the table in a complaint)."""
    lineno = first - 1
    while True:
        raw = f.readline(MAX_LINE_BYTES + 1)
        if not raw:
            return
        lineno += 1
        if len(raw) > MAX_LINE_BYTES:
            raise PlotError(f"{path}, line {lineno}: longer than {MAX_LINE_BYTES} bytes: not a "
                            f"tausens {what}")
        yield lineno, raw


def _split(path, raw, what):
    """The tab-separated fields of a line ([] for an empty one)."""
    try:
        line = raw.decode("utf-8").rstrip("\r\n")
    except UnicodeDecodeError as e:
        raise PlotError(f"{path}: not a tausens {what} ({e})")
    return _fields(line.split("\t")) if line else []


def _rows(path, f, what, first=1):
    for lineno, raw in _lines(path, f, what, first):
        yield lineno, _split(path, raw, what)


def _numbers(path, lineno, fields):
    try:
        return [float(x) for x in fields]
    except ValueError:
        bad = next(x for x in fields if not _is_number(x))
        raise PlotError(f"{path}, line {lineno}: '{bad.strip()}' is not a number")


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def _fields(row):
    # Every line of the tables ends with a tab, which leaves one empty field.
    if row and row[-1] == "":
        row = row[:-1]
    return row


def _line_blocks(path, f, what, first):
    """The rest of a table in blocks of lines, read a few megabytes at a time: (number of the
    block's first line, [each line's bytes, without its newline], the tabs in those lines)."""
    lineno, carry = first, b""
    while True:
        block = f.read(BLOCK_BYTES)
        text = carry + block
        lines = text.split(b"\n")
        carry = lines.pop() if block else b""
        if not block and lines == [b""]:
            return
        if max(map(len, lines), default=0) > MAX_LINE_BYTES or len(carry) > MAX_LINE_BYTES:
            long = next((i for i, x in enumerate(lines) if len(x) > MAX_LINE_BYTES), len(lines))
            raise PlotError(f"{path}, line {lineno + long}: longer than {MAX_LINE_BYTES} "
                            f"bytes: not a tausens {what}")
        if lines:
            yield lineno, lines, text.count(b"\t") - carry.count(b"\t")
        lineno += len(lines)
        if not block:
            return


def read_time_history(directory, summary):
    """output.dat: the species names and the rows (time, T, P, mass fractions), at most
    HISTORY_ROWS of them: a longer history is thinned evenly (its last row kept), in one pass
    that parses only the rows it keeps and checks the width of every other."""
    path = os.path.join(directory, "output.dat")
    what = "time history"
    with open_input(path, MAX_HISTORY_BYTES, "every tausens run writes it") as f:
        check_member(summary, path, f)
        size = os.fstat(f.fileno()).st_size
        head = [fields for _, fields in itertools.islice(_rows(path, f, what), 2)]
        titles = [t.strip() for t in head[1]] if len(head) == 2 else []
        if len(head) < 2:
            raise PlotError(f"{path}: too short for a tausens time history "
                            f"({len(head)} lines, at least 3 expected)")
        if titles[:3] != ["#time(s)", "Temp(K)", "Pressure(Pa)"] or len(titles) < 4:
            raise PlotError(f"{path}, line 2: expected the column titles "
                            "#time(s), Temp(K), Pressure(Pa) and the species")

        def parsed(lineno, raw):
            fields = _split(path, raw, what)
            if len(fields) != len(titles):
                raise PlotError(f"{path}, line {lineno}: {len(fields)} values, "
                                f"{len(titles)} expected")
            return _numbers(path, lineno, fields)

        rows, stride, tabs, last = [], None, None, None
        start = f.tell()
        for lineno, lines, block_tabs in _line_blocks(path, f, what, first=3):
            if stride is None:
                # Every row is as long as the first (a fixed format): the rows to keep.
                stride = max(1, math.ceil((size - start) / (len(lines[0]) + 1) / HISTORY_ROWS))
                tabs = lines[0].count(b"\t")
            # The rows' widths by their tabs, all at once; where they do not add up, a row
            # that differs says what is wrong with it.
            if block_tabs != tabs * len(lines):
                for i in (i for i, x in enumerate(lines) if x.count(b"\t") != tabs):
                    parsed(lineno + i, lines[i])
            offset = -(lineno - 3) % stride
            rows += [parsed(lineno + i, lines[i]) for i in range(offset, len(lines), stride)]
            last = (lineno + len(lines) - 1, lines[-1])
        if last is None:
            raise PlotError(f"{path}: too short for a tausens time history "
                            "(2 lines, at least 3 expected)")
        if (last[0] - 3) % stride:
            rows.append(parsed(*last))
    return titles[3:], rows


def _optional_input(directory, name, limit, summary):
    """A file only some runs write: opened as open_input does, or None when it is absent."""
    path = os.path.join(directory, name)
    if not os.path.lexists(path):
        return path, None
    f = open_input(path, limit, "")
    check_member(summary, path, f)
    return path, f


def read_species_sensitivities(directory, summary):
    """speciesSensitivities.dat: [(reaction, equation, times, dlnT)], or None when empty.
    Read a line at a time, keeping the first two columns: the file can be large."""
    path, f = _optional_input(directory, "speciesSensitivities.dat", MAX_SPECIES_BYTES, summary)
    if f is None:
        return None
    blocks = []
    with f:
        rows = _rows(path, f, "species sensitivity report")
        for lineno, fields in rows:
            if not fields:  # the two empty lines after each block
                continue
            number, colon, equation = fields[0].partition(":")
            if not number.startswith("#") or not colon or not number[1:].isdigit():
                raise PlotError(f"{path}, line {lineno}: expected a block title '#k: equation'")
            titles = [fields for _, fields in itertools.islice(rows, 2)]
            if len(titles) < 2 or [t.strip() for t in titles[1][:2]] != ["#time(s)", "Temp(K)"]:
                raise PlotError(f"{path}, line {lineno + 2}: expected the column titles of "
                                f"block {number}")
            width = len(titles[1])
            times, dlnT = [], []
            end = lineno + 2
            for end, fields in rows:
                if not fields:
                    break
                if len(fields) != width:
                    raise PlotError(f"{path}, line {end}: {len(fields)} values, {width} expected")
                t, s = _numbers(path, end, fields[:2])
                times.append(t)
                dlnT.append(s)
            else:
                end += 1
            if not times:
                raise PlotError(f"{path}, line {end}: block {number} has no rows")
            blocks.append((int(number[1:]), equation.strip(), times, dlnT))
    return blocks or None


def read_sensitivity_density(directory, summary):
    """sensitivityDensity.dat: ([(reaction, equation)], times, temperatures, [terms per
    reaction]), or None when the run wrote none."""
    path, f = _optional_input(directory, "sensitivityDensity.dat", MAX_DENSITY_BYTES, summary)
    if f is None:
        return None
    with f:
        lines = [fields for _, fields in _rows(path, f, "sensitivity density")]
    if not lines or [t.strip() for t in lines[0][:3]] != ["#index", "time(s)", "Temp(K)"]:
        raise PlotError(f"{path}, line 1: expected the column titles #index, time(s), Temp(K) "
                        "and the reactions")
    reactions = []
    for title in lines[0][3:]:
        number, colon, equation = title.partition(":")
        if not colon or not number.strip().isdigit():
            raise PlotError(f"{path}, line 1: expected a reaction title 'k: equation', "
                            f"not '{title}'")
        reactions.append((int(number), equation.strip()))
    times, temperatures = [], []
    terms = [[] for _ in reactions]
    for lineno, row in enumerate(lines[1:], start=2):
        values = _numbers(path, lineno, row)
        if len(values) != 3 + len(reactions):
            raise PlotError(f"{path}, line {lineno}: {len(values)} values, "
                            f"{3 + len(reactions)} expected")
        times.append(values[1])
        temperatures.append(values[2])
        for j, v in enumerate(values[3:]):
            terms[j].append(v)
    if not times:
        raise PlotError(f"{path}: no rows")
    return reactions, times, temperatures, terms


# ---------------------------------------------------------------- drawing


def _seconds(value):
    return f"{value:.3e} s" if value is not None else "not reached"


def _case(summary):
    """The case in words, wrapped for a figure title."""
    inputs = summary["inputs"]
    mechanism = os.path.basename(inputs["mechanism"]) or inputs["mechanism"]
    composition = inputs["composition"].replace(",", ", ")
    first = (f"{mechanism}, T0 = {inputs['T0_K']:g} K, P = {inputs['P_atm']:.4g} atm, "
             f"{inputs['mode']}")
    second = textwrap.wrap(composition, width=90, max_lines=2, placeholder=" …")
    return "\n".join([first] + second)


def _delay_line(summary):
    bvp = summary["bvp"]["ignition_delay_s"]
    ivp = summary["ignition_delay_s"]
    parts = [f"τ = {_seconds(ivp)} (integration)"]
    if bvp is not None:
        parts.append(f"{_seconds(bvp)} (boundary value solve)")
    return ", ".join(parts)


def plot_sensitivities(plt, summary, directory, written):
    entries = [e for e in summary["sensitivities"] if e["S"] is not None]
    entries.sort(key=lambda e: -abs(e["S"]))
    top = entries[:SENSITIVITY_BARS]
    if not top:
        return
    # Long equations wrap at their spaces rather than squeeze the bars.
    labels = [textwrap.fill(e["equation"], width=LABEL_WIDTH) + f"  [{e['reaction']}]"
              for e in top]
    values = [e["S"] for e in top]
    longest = max(len(line) for label in labels for line in label.split("\n"))
    slot = max(0.42, 0.08 + 0.17 * max(label.count("\n") + 1 for label in labels))
    shown = f"top {len(top)} of {len(summary['sensitivities'])} reactions by |S|"
    _signed_bars(plt, (5.0 + 0.075 * longest, 1.9 + slot * len(top)), labels, values, 0.18,
                 "normalised sensitivity  S = d ln τ / d ln k",
                 ("S > 0: a faster reaction lengthens τ", "S < 0: a faster reaction shortens τ"),
                 f"{_case(summary)}\n{_delay_line(summary)}; {shown}",
                 directory, "sensitivities", written)


def _signed_bars(plt, size, labels, values, margin, xlabel, legend, title, directory, name,
                 written):
    """Horizontal bars, largest first at the top, red where positive and blue where not."""
    colours = [POSITIVE if v > 0 else NEGATIVE for v in values]
    fig, ax = plt.subplots(figsize=size)
    positions = list(range(len(values)))
    bars = ax.barh(positions, values, color=colours, height=0.7)
    ax.set_yticks(positions, labels, fontsize=9)
    ax.invert_yaxis()  # rank 1 at the top
    ax.axvline(0.0, color="black", linewidth=0.8)
    ax.bar_label(bars, labels=[f"{v:.3g}" for v in values], padding=3, fontsize=8)
    low, high = min(values + [0.0]), max(values + [0.0])
    span = (high - low) or 1.0
    ax.set_xlim(low - margin * span * (low < 0), high + margin * span * (high > 0))
    ax.set_xlabel(xlabel)
    ax.grid(axis="x", linewidth=0.4, alpha=0.6)
    ax.set_axisbelow(True)
    from matplotlib.patches import Patch
    ax.legend(handles=[Patch(color=POSITIVE, label=legend[0]),
                       Patch(color=NEGATIVE, label=legend[1])],
              loc="lower center", bbox_to_anchor=(0.5, 1.0), ncol=2, fontsize=8, frameon=False)
    fig.suptitle(title, fontsize=9)
    fig.set_layout_engine("constrained")
    save(fig, os.path.join(directory, name), written)


def _time_unit(t_max):
    for scale, name in ((1.0, "s"), (1e-3, "ms"), (1e-6, "µs")):
        if t_max >= scale:
            return scale, name
    return 1e-9, "ns"


def plot_temperature(plt, summary, species, rows, directory, written):
    times = [r[0] for r in rows]
    temperature = [r[1] for r in rows]
    delay = summary["ignition_delay_s"]
    bvp_delay = summary["bvp"]["ignition_delay_s"]
    t_end = times[-1]
    t_max = min(t_end, DELAYS_SHOWN * delay) if delay else t_end
    if t_max <= 0:
        t_max = t_end if t_end > 0 else 1.0
    scale, unit = _time_unit(t_max)
    shown = [i for i, t in enumerate(times) if t <= t_max * 1.0001]
    x = [times[i] / scale for i in shown]

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(7.5, 7.0),
                                      gridspec_kw={"height_ratios": [1.0, 1.1]})
    top.plot(x, [temperature[i] for i in shown], color="black", linewidth=1.4, label="T")
    tign = summary["Tign_K"]
    top.axhline(tign, color="#7f7f7f", linestyle="--", linewidth=1.0,
                label=f"T_ign = {tign:.1f} K")
    if delay is not None:
        top.axvline(delay / scale, color=INTEGRATION, linestyle=":", linewidth=1.4,
                    label=f"τ = {delay:.3e} s (integration)")
    if bvp_delay is not None:
        top.axvline(bvp_delay / scale, color=BOUNDARY_VALUE, linestyle="-.", linewidth=1.2,
                    label=f"τ = {bvp_delay:.3e} s (boundary value solve)")
    top.set_ylabel("temperature (K)")
    top.legend(loc="best", fontsize=8)
    top.grid(linewidth=0.4, alpha=0.6)

    # The species that change most: inert diluents are left out.
    def peak(k):
        values = [rows[i][3 + k] for i in shown]
        high, low = max(values), min(values)
        return high if high - low > 1e-3 * abs(high) else 0.0
    order = sorted(range(len(species)), key=lambda k: -peak(k))
    chosen = [k for k in order if peak(k) > 0][:SPECIES_LINES]
    for k in chosen:
        y = [rows[i][3 + k] for i in shown]
        bottom.plot(x, [v if v > 0 else math.nan for v in y], linewidth=1.2, label=species[k])
    bottom.set_yscale("log")
    if chosen:
        highest = max(peak(k) for k in chosen)
        bottom.set_ylim(max(highest * 1e-7, 1e-30), highest * 2.0)
        bottom.legend(loc="center left", bbox_to_anchor=(1.01, 0.5), fontsize=8,
                      title="mass fraction", title_fontsize=8)
    for t, colour, style in ((delay, INTEGRATION, ":"), (bvp_delay, BOUNDARY_VALUE, "-.")):
        if t is not None:
            bottom.axvline(t / scale, color=colour, linestyle=style, linewidth=1.0)
    bottom.set_ylabel("mass fraction")
    bottom.set_xlabel(f"time ({unit})")
    bottom.grid(linewidth=0.4, alpha=0.6)
    bottom.set_xlim(0.0, t_max / scale)
    fig.suptitle(f"{_case(summary)}\n{_delay_line(summary)}", fontsize=9)
    fig.set_layout_engine("constrained")
    save(fig, os.path.join(directory, "temperature"), written)


def plot_temperature_sensitivity(plt, summary, blocks, directory, written):
    usable = [b for b in blocks if b[2][-1] > 0]
    if not usable:
        return

    def peak(block):
        return max((abs(s) for s in block[3] if math.isfinite(s)), default=0.0)
    top = sorted(usable, key=lambda b: -peak(b))[:TEMPERATURE_SENSITIVITY_LINES]
    fig, ax = plt.subplots(figsize=(7.5, 4.8))
    for reaction, equation, times, dlnT in top:
        x = [t / times[-1] for t in times]
        label = textwrap.fill(equation, width=2 * LABEL_WIDTH) + f"  [{reaction}]"
        ax.plot(x, dlnT, linewidth=1.3, label=label)
    ax.axhline(0.0, color="black", linewidth=0.8)
    ax.set_xlim(0.0, 1.0)
    ax.set_xlabel("normalised time t / τ")
    ax.set_ylabel("temperature sensitivity  d ln T / d ln k")
    ax.grid(linewidth=0.4, alpha=0.6)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=1, fontsize=8,
              frameon=False,
              title=f"top {len(top)} of {len(blocks)} reactions by peak |d ln T / d ln k|"
                    " [reaction number]",
              title_fontsize=8)
    fig.suptitle(f"{_case(summary)}\n{_delay_line(summary)}", fontsize=9)
    fig.set_layout_engine("constrained")
    save(fig, os.path.join(directory, "temperature-sensitivity"), written)


def plot_sensitivity_density(plt, summary, density, directory, written):
    reactions, times, temperatures, terms = density
    chosen = [j for j in range(len(reactions)) if sum(terms[j]) != 0][:DENSITY_LINES]
    if not chosen or times[-1] <= 0:
        return
    T0 = summary["inputs"]["T0_K"]
    x_time = [0.0] + [t / times[-1] for t in times]
    # Most of an induction period passes within a kelvin of T0: the rise on a log scale,
    # from a floor below which (and below T0) a point is drawn at the floor.
    rise = [T - T0 for T in temperatures]
    span = max(rise)
    positive = [r for r in rise if r > 0]
    floor = max(min(positive), 1e-6 * span) if positive else 1e-6
    x_rise = [floor] + [max(r, floor) for r in rise]
    fig, (left, right) = plt.subplots(1, 2, sharey=True, figsize=(10.0, 4.8))
    styles = ["-", "--", "-.", ":"]
    for n, j in enumerate(chosen):
        total = sum(terms[j])
        share, running = [0.0], 0.0
        for v in terms[j]:
            running += v
            share.append(running / total)
        k, equation = reactions[j]
        label = f"{textwrap.shorten(equation, width=LABEL_WIDTH)}  [{k}]  S = {total:.3g}"
        # Reactions with the same profile (the HO2 recombinations, say) stay visible.
        style = styles[n % len(styles)]
        line, = left.plot(x_time, share, linewidth=1.4, linestyle=style, label=label)
        right.plot(x_rise, share, linewidth=1.4, linestyle=style, color=line.get_color())
    for ax in (left, right):
        ax.axhline(0.0, color="black", linewidth=0.6)
        ax.axhline(1.0, color="#7f7f7f", linestyle="--", linewidth=0.8)
        ax.grid(linewidth=0.4, alpha=0.6)
    left.set_xlim(0.0, 1.0)
    left.set_xlabel("normalised time t / τ")
    left.set_ylabel("cumulative share of S_k")
    if span > floor:
        right.set_xscale("log")
        right.set_xlim(floor, span * 1.2)
    right.set_xlabel(f"temperature rise T − T0 (K, log scale; T0 = {T0:g} K)")
    shown = f"top {len(chosen)} of {len(summary['sensitivities'] or [])} reactions by |S_k|"
    fig.legend(*left.get_legend_handles_labels(), loc="lower center",
               bbox_to_anchor=(0.5, -0.02), ncol=2, fontsize=8, frameon=False,
               title=f"{shown} [reaction number]", title_fontsize=8)
    fig.suptitle(f"{_case(summary)}\n{_delay_line(summary)}; where along the induction "
                 "each S_k accrues", fontsize=9)
    fig.set_layout_engine("constrained")
    fig.get_layout_engine().set(rect=(0, 0.16, 1, 0.84))
    save(fig, os.path.join(directory, "sensitivity-density"), written)


def plot_thermo_sensitivities(plt, summary, directory, written):
    entries = [e for e in summary["thermo_sensitivities"] if e["dlntau_dHf"] is not None]
    entries.sort(key=lambda e: -abs(e["dlntau_dHf"]))
    # Rounding noise (an inert diluent's value) is not a bar.
    largest = abs(entries[0]["dlntau_dHf"]) if entries else 0.0
    top = [e for e in entries[:SENSITIVITY_BARS] if abs(e["dlntau_dHf"]) > 1e-9 * largest]
    if not top:
        return
    labels = [e["name"] for e in top]
    values = [e["dlntau_dHf"] for e in top]
    shown = f"top {len(top)} of {len(summary['thermo_sensitivities'])} species by |d ln τ / d Hf|"
    _signed_bars(plt, (7.0, 1.9 + 0.42 * len(top)), labels, values, 0.22,
                 "d ln τ / d Hf  (per kJ/mol of the species' enthalpy of formation)",
                 ("> 0: a higher Hf lengthens τ", "< 0: a higher Hf shortens τ"),
                 f"{_case(summary)}\n{_delay_line(summary)}; {shown}",
                 directory, "thermo-sensitivities", written)


def read_run(directory):
    """The run's files, read under the directory's lock (shared: tausens cannot replace them
    meanwhile) and checked to be of one run."""
    if not os.path.isdir(directory):
        raise PlotError(f"{directory}: not a directory")
    with RunDirectory(directory):
        summary = read_summary(directory)
        species, rows = read_time_history(directory, summary)
        blocks = read_species_sensitivities(directory, summary)
        density = read_sensitivity_density(directory, summary)
    return summary, species, rows, blocks, density


def plot_run(directory):
    """Draws every figure the run's files allow; returns the paths written."""
    summary, species, rows, blocks, density = read_run(directory)
    plt = pyplot()
    written = []
    notes = []
    if summary["sensitivities"]:
        plot_sensitivities(plt, summary, directory, written)
    else:
        notes.append("no reaction sensitivities in this run (a successful -s run has them): "
                     "no sensitivities figure")
    if len(rows) > 1:
        plot_temperature(plt, summary, species, rows, directory, written)
    else:
        notes.append("output.dat holds only the initial state (the integration took no step): "
                     "no temperature figure")
    if blocks:
        plot_temperature_sensitivity(plt, summary, blocks, directory, written)
    else:
        notes.append("speciesSensitivities.dat is empty (a -s -S run fills it): "
                     "no temperature-sensitivity figure")
    if density:
        plot_sensitivity_density(plt, summary, density, directory, written)
    else:
        notes.append("no sensitivityDensity.dat (a successful -s run writes it): "
                     "no sensitivity-density figure")
    if summary.get("thermo_sensitivities"):
        plot_thermo_sensitivities(plt, summary, directory, written)
    else:
        notes.append("no thermochemistry sensitivities in this run (a -s --thermo run has them): "
                     "no thermo-sensitivities figure")
    return written, notes


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="tausens-plot",
        description="Draws the figures of a tausens run directory as SVG and PNG, "
                    "beside its files.")
    parser.add_argument("directory", nargs="?", default=".",
                        help="the directory the run wrote its files to (default: .)")
    args = parser.parse_args(argv)
    try:
        # OSError: a read that failed midway, say.
        return reported("tausens-plot", lambda: _draw(args.directory),
                        {LockError: None, (PlotError, FigureError, OSError): 2})
    except Exception as e:  # content that none of the checks foresaw
        print(f"tausens-plot: cannot draw the figures of {args.directory}: "
              f"{type(e).__name__}: {e}", file=sys.stderr)
        return 2


def _draw(directory):
    written, notes = plot_run(directory)
    for note in notes:
        print(f"tausens-plot: {note}")
    for path in written:
        print(path)
    return 0
