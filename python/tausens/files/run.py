"""The files of a tausens run directory as tausens-plot reads them: under the directory's
lock, each a regular file of a bounded size, of the run summary.json describes, and checked
line by line (a malformed one is a PlotError naming the file and the line)."""
import itertools
import json
import math
import os
import stat

from .lock import RunDirectory

# The largest file of each kind read (a tausens run writes far less), and of a line.
MAX_SUMMARY_BYTES = 64 << 20
MAX_DENSITY_BYTES = 256 << 20
MAX_SPECIES_BYTES = 8 << 30    # read a line at a time, two columns kept
MAX_HISTORY_BYTES = 64 << 30   # read a line at a time, HISTORY_ROWS rows kept
MAX_LINE_BYTES = 1 << 20
BLOCK_BYTES = 4 << 20
HISTORY_ROWS = 20000  # rows of output.dat drawn: more than a figure's width in pixels


class PlotError(Exception):
    """A file is missing or malformed: the message says which and where."""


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
    merged = summary.get("sensitivities_merged")  # absent in older summaries
    if merged is not None and not isinstance(merged, list):
        raise PlotError(f"{path}: 'sensitivities_merged' has an unexpected value {merged!r}")
    for key, entries in (("sensitivities", ranked), ("sensitivities_merged", merged)):
        for i, entry in enumerate(entries or []):
            where = f"{key}[{i}]."
            need(entry, "reaction", (int,), where)
            need(entry, "equation", (str,), where)
            need(entry, "S", number + (type(None),), where)
            members = entry.get("members", []) if isinstance(entry, dict) else []
            if not isinstance(members, list) or \
                    not all(isinstance(m, int) and not isinstance(m, bool) for m in members):
                raise PlotError(f"{path}: '{where}members' has an unexpected value {members!r}")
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


def _fixed_width_rows(f, length, parsed, most):
    """The rows of output.dat read where every row has the first one's length and its tabs
    (a fixed format), which slices of a block check in C without splitting it into lines:
    (the rows kept, their stride, the tabs of a row, the last row's (number, bytes) or None,
    the number of the first line not read). At a block where that does not hold, f is left at
    its start for the reading line by line, which says what is wrong."""
    start = f.tell()
    head = f.readline(MAX_LINE_BYTES + 1)
    f.seek(start)
    width = len(head)
    if width < 2 or not head.endswith(b"\n"):
        return [], None, None, None, 3
    stride = 1 if most is None else max(1, math.ceil(length / width / most))
    tabs = head.count(b"\t")
    rows, last, lineno = [], None, 3
    per_block = max(1, BLOCK_BYTES // width)
    while True:
        at = f.tell()
        block = f.read(per_block * width)
        n = len(block) // width
        if not block or len(block) != n * width or block.count(b"\n") != n or \
                block[width - 1::width].count(b"\n") != n or block.count(b"\t") != tabs * n:
            f.seek(at)
            return rows, stride, tabs, last, lineno
        offset = -(lineno - 3) % stride
        rows += [parsed(lineno + i, block[i * width:(i + 1) * width - 1])
                 for i in range(offset, n, stride)]
        last = (lineno + n - 1, block[(n - 1) * width:n * width - 1])
        lineno += n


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
    """output.dat of a run directory, as time_history reads it, thinned to HISTORY_ROWS."""
    path = os.path.join(directory, "output.dat")
    with open_input(path, MAX_HISTORY_BYTES, "every tausens run writes it") as f:
        check_member(summary, path, f)
        return time_history(path, f, os.fstat(f.fileno()).st_size, HISTORY_ROWS)


def time_history(path, f, size, most=None):
    """output.dat (`path` names it in a complaint) from the binary file f of `size` bytes: the
    species names and the rows (time, T, P, mass fractions), every one, or at most `most`: a
    longer history is thinned evenly (its last row kept), in one pass that parses only the
    rows it keeps and checks the width of every other."""
    what = "time history"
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

    start = f.tell()
    rows, stride, tabs, last, first = _fixed_width_rows(f, size - start, parsed, most)
    for lineno, lines, block_tabs in _line_blocks(path, f, what, first=first):
        if stride is None:
            # Every row is as long as the first (a fixed format): the rows to keep.
            stride = 1 if most is None else \
                max(1, math.ceil((size - start) / (len(lines[0]) + 1) / most))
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
    """speciesSensitivities.dat of a run directory: [(reaction, equation, times, dlnT)], or
    None when empty (species_blocks, the first two columns)."""
    path, f = _optional_input(directory, "speciesSensitivities.dat", MAX_SPECIES_BYTES, summary)
    if f is None:
        return None
    with f:
        blocks = species_blocks(path, f)
    return [(k, equation, [r[0] for r in rows], [r[1] for r in rows])
            for k, equation, _, rows in blocks] or None


def species_blocks(path, f, every_column=False):
    """speciesSensitivities.dat from the binary file f: [(reaction, equation, column titles,
    rows)], read a line at a time, keeping of each row the time and d ln T (every column with
    every_column): the file can be large."""
    blocks = []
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
        kept = width if every_column else 2
        values = []
        end = lineno + 2
        for end, fields in rows:
            if not fields:
                break
            if len(fields) != width:
                raise PlotError(f"{path}, line {end}: {len(fields)} values, {width} expected")
            values.append(_numbers(path, end, fields[:kept]))
        else:
            end += 1
        if not values:
            raise PlotError(f"{path}, line {end}: block {number} has no rows")
        blocks.append((int(number[1:]), equation.strip(),
                       [t.strip().lstrip("#") for t in titles[1][:kept]], values))
    return blocks


def read_sensitivity_density(directory, summary):
    """sensitivityDensity.dat: ([(reaction, equation)], times, temperatures, [terms per
    reaction]), or None when the run wrote none."""
    path, f = _optional_input(directory, "sensitivityDensity.dat", MAX_DENSITY_BYTES, summary)
    if f is None:
        return None
    with f:
        reactions, indices, times, temperatures, terms = density_columns(path, f)
    return reactions, times, temperatures, terms


def density_columns(path, f):
    """sensitivityDensity.dat from the binary file f: ([(reaction, equation)], the intervals'
    indices, times, temperatures, [terms per reaction])."""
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
    indices, times, temperatures = [], [], []
    terms = [[] for _ in reactions]
    for lineno, row in enumerate(lines[1:], start=2):
        values = _numbers(path, lineno, row)
        if len(values) != 3 + len(reactions):
            raise PlotError(f"{path}, line {lineno}: {len(values)} values, "
                            f"{3 + len(reactions)} expected")
        indices.append(int(values[0]))
        times.append(values[1])
        temperatures.append(values[2])
        for j, v in enumerate(values[3:]):
            terms[j].append(v)
    if not times:
        raise PlotError(f"{path}: no rows")
    return reactions, indices, times, temperatures, terms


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
