"""tausens-plot end to end: the real script on the directories of real runs."""
import fcntl
import json
import math
import os
import shutil
import struct
import subprocess
import xml.etree.ElementTree as ET

import pytest

from conftest import H2AIR, PLOT, run_plot, run_tausens, tausens_binary

FIGURES = ["sensitivities", "temperature", "temperature-sensitivity", "sensitivity-density",
           "thermo-sensitivities"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def figures_in(directory):
    return sorted(name for name in os.listdir(directory) if name.endswith((".svg", ".png")))


def check_figure(directory, name):
    svg = directory / f"{name}.svg"
    root = ET.parse(svg).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    assert len(root) > 0
    png = (directory / f"{name}.png").read_bytes()
    assert png.startswith(PNG_SIGNATURE)
    width, height = struct.unpack(">II", png[16:24])  # the IHDR chunk
    assert width > 400 and height > 300, (name, width, height)


def test_a_species_run_gets_every_figure(run_copy):
    result = run_plot(str(run_copy))
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    written = result.stdout.splitlines()
    assert written == [str(run_copy / f"{name}.{ext}") for name in FIGURES
                       for ext in ("svg", "png")]
    for name in FIGURES:
        check_figure(run_copy, name)


@pytest.mark.parametrize("options, figures, notes", [
    (["-s"], ["sensitivities", "temperature", "sensitivity-density"],
     ["speciesSensitivities.dat is empty"]),
    ([], ["temperature"], ["no reaction sensitivities", "speciesSensitivities.dat is empty",
                           "no sensitivityDensity.dat"]),
    (["-s", "-v", "-T", "1200", "--density-top", "2"],
     ["sensitivities", "temperature", "sensitivity-density"],
     ["speciesSensitivities.dat is empty", "no thermochemistry sensitivities"]),
    (["-s", "--thermo"], ["sensitivities", "temperature", "sensitivity-density",
                          "thermo-sensitivities"], ["speciesSensitivities.dat is empty"]),
])
def test_the_figures_follow_what_the_run_wrote(tmp_path, options, figures, notes):
    args = ["-T", "1000", "-P", "1", "-t", "1e-2", *H2AIR, *options]
    run_tausens(tmp_path, *args)
    # Without DIR, the working directory.
    result = subprocess.run([PLOT], cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    for note in notes:
        assert note in result.stdout
    assert figures_in(tmp_path) == sorted(f"{n}.{e}" for n in figures for e in ("svg", "png"))
    for name in figures:
        check_figure(tmp_path, name)


def remove_all(d):
    for name in os.listdir(d):
        os.remove(d / name)


def edit_summary(change):
    def edit(d):
        summary = json.loads((d / "summary.json").read_text())
        change(summary)
        (d / "summary.json").write_text(json.dumps(summary))
    return edit


def cut_last_line(name):
    def edit(d):
        text = (d / name).read_text()
        (d / name).write_text(text[:text.rstrip("\n").rfind("\t", 0, len(text) - 40)])
    return edit


def replace_first(name, old, new):
    def edit(d):
        text = (d / name).read_text()
        assert old in text
        (d / name).write_text(text.replace(old, new, 1))
    return edit


def write(name, data):
    return lambda d: (d / name).write_bytes(data)


def link(name, target):
    def edit(d):
        os.remove(d / name)
        os.symlink(target, d / name)
    return edit


MALFORMED = {
    "empty directory": (remove_all, "summary.json: no such file"),
    "summary.json not JSON": (write("summary.json", b'{"version": '), "not valid JSON"),
    "summary.json not an object": (write("summary.json", b"[1, 2]"), "expected a JSON object"),
    "summary.json without T0": (edit_summary(lambda s: s["inputs"].pop("T0_K")),
                                "missing key 'inputs.T0_K'"),
    "summary.json with a text for a number": (
        edit_summary(lambda s: s.update(Tign_K="hot")), "'Tign_K' has an unexpected value"),
    "summary.json with a bad sensitivity": (
        edit_summary(lambda s: s["sensitivities"][3].pop("equation")),
        "missing key 'sensitivities[3].equation'"),
    "summary.json with a bad thermochemistry entry": (
        edit_summary(lambda s: s.update(thermo_sensitivities=[{"name": "H2"}])),
        "missing key 'thermo_sensitivities[0].dlntau_dHf'"),
    "output.dat missing": (lambda d: os.remove(d / "output.dat"), "output.dat: no such file"),
    "output.dat cut in a row": (cut_last_line("output.dat"), "output.dat, line"),
    "output.dat with a word for a number": (
        replace_first("output.dat", "   0.000000e+00\t", "   zero\t"), "'zero' is not a number"),
    "output.dat without its titles": (write("output.dat", b"#1\t2\t\n"), "too short"),
    "output.dat not text": (write("output.dat", b"\xff\xfe\x00garbage\n" * 4),
                            "not a tausens time history"),
    "species report title": (replace_first("speciesSensitivities.dat", "#0:", "0"),
                             "speciesSensitivities.dat, line 1: expected a block title"),
    "species report cut in a row": (cut_last_line("speciesSensitivities.dat"),
                                    "speciesSensitivities.dat, line"),
    "density without its titles": (replace_first("sensitivityDensity.dat", "#index", "index"),
                                   "sensitivityDensity.dat, line 1: expected the column titles"),
    "density with a bad reaction title": (
        replace_first("sensitivityDensity.dat", "\t10: ", "\tten: "),
        "sensitivityDensity.dat, line 1: expected a reaction title"),
    "density cut in a row": (cut_last_line("sensitivityDensity.dat"),
                             "sensitivityDensity.dat, line"),
    "density with a word for a number": (
        replace_first("sensitivityDensity.dat", "\n1\t", "\none\t"), "'one' is not a number"),
    # Delays that are not: Python's JSON reader takes NaN and Infinity.
    "a NaN delay": (edit_summary(lambda s: s.update(ignition_delay_s=math.nan)),
                    "summary.json: 'ignition_delay_s' is nan, not a finite number"),
    "an infinite boundary value delay": (
        edit_summary(lambda s: s["bvp"].update(ignition_delay_s=math.inf)),
        "summary.json: 'bvp.ignition_delay_s' is inf, not a finite number"),
    "a negative delay": (edit_summary(lambda s: s.update(ignition_delay_s=-1e-4)),
                         "summary.json: 'ignition_delay_s' is -0.0001, not a delay (negative)"),
    "a NaN sensitivity": (edit_summary(lambda s: s["sensitivities"][0].update(S=math.nan)),
                          "summary.json: 'sensitivities[0].S' is nan, not a finite number"),
    # Files that are not regular, too large, or of another run.
    "output.dat a link to /dev/zero": (link("output.dat", "/dev/zero"),
                                       "output.dat: not a regular file"),
    "output.dat a FIFO": (lambda d: (os.remove(d / "output.dat"), os.mkfifo(d / "output.dat")),
                          "output.dat: not a regular file"),
    "summary.json a directory": (lambda d: (os.remove(d / "summary.json"),
                                            os.mkdir(d / "summary.json")),
                                 "summary.json: not a regular file"),
    "summary.json of 65 MB": (lambda d: os.truncate(d / "summary.json", 65 << 20),
                              f"summary.json: {65 << 20} bytes, more than the {64 << 20}"),
    "a line of 2 MB": (write("sensitivityDensity.dat", b"#index" + b" " * (2 << 20) + b"\n"),
                       "sensitivityDensity.dat, line 1: longer than 1048576 bytes"),
    "output.dat of another run": (
        edit_summary(lambda s: s.update(files=[{"name": "output.dat", "bytes": 7}])),
        "output.dat: ", " bytes, but summary.json gives 7 for its run"),
    "an interrupted commit": (write(".tausens.journal", b""),
                              "was stopped while it replaced its results (.tausens.journal is "
                              "there), so they may be two runs' mixed; run tausens there again"),
}


def as_written(d):
    """summary.json's sizes of its run's files made those of the files there, as if the run
    had written them so (where it lists them)."""
    try:
        summary = json.loads((d / "summary.json").read_text())
    except (OSError, ValueError):
        return
    for entry in summary.get("files") or [] if isinstance(summary, dict) else []:
        if (d / entry["name"]).is_file():
            entry["bytes"] = (d / entry["name"]).stat().st_size
    (d / "summary.json").write_text(json.dumps(summary))


@pytest.mark.parametrize("case", MALFORMED.keys())
def test_a_missing_or_malformed_file_is_named_and_ends_with_status_2(run_copy, case):
    damage, *messages = MALFORMED[case]
    for name in figures_in(run_copy):
        os.remove(run_copy / name)
    if "another run" not in case:
        damage = (lambda edit: lambda d: (edit(d), as_written(d)))(damage)
    damage(run_copy)
    result = run_plot(str(run_copy))
    assert result.returncode == 2
    assert result.stderr.startswith("tausens-plot: ")
    for message in messages:
        assert message in result.stderr
    assert "Traceback" not in result.stderr
    assert result.stdout == ""
    assert figures_in(run_copy) == []



def test_a_figure_that_cannot_be_written_is_named_and_ends_with_status_2(run_copy):
    for name in figures_in(run_copy):
        os.remove(run_copy / name)
    (run_copy / "temperature.png").mkdir()
    result = run_plot(str(run_copy))
    assert result.returncode == 2
    assert result.stderr == (f"tausens-plot: {run_copy / 'temperature.png'}: "
                             "cannot write the figure: Is a directory\n")
    assert result.stdout == ""

def test_a_directory_that_is_not_one(tmp_path):
    (tmp_path / "file").write_text("")
    for path in (tmp_path / "file", tmp_path / "missing"):
        result = run_plot(str(path))
        assert result.returncode == 2
        assert result.stderr == f"tausens-plot: {path}: not a directory\n"


@pytest.mark.skipif("TAUSENS_BUILD_DIR" not in os.environ, reason="needs a build directory")
def test_installed_next_to_tausens(run_copy, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", os.environ["TAUSENS_BUILD_DIR"], "--prefix",
                    str(prefix)], check=True, capture_output=True)
    for program in ("tausens", "tausens-plot"):
        assert os.access(prefix / "bin" / program, os.X_OK), program
    assert (prefix / "share" / "doc" / "tausens" / "README.md").is_file()
    # The installed copy, away from the checkout.
    shutil.move(str(prefix), str(tmp_path / "moved"))
    result = run_plot(str(run_copy), plot=str(tmp_path / "moved" / "bin" / "tausens-plot"))
    assert result.returncode == 0, result.stderr
    check_figure(run_copy, "sensitivities")


def test_a_time_history_without_steps_gets_no_temperature_figure(run_copy):
    for name in figures_in(run_copy):
        os.remove(run_copy / name)
    lines = (run_copy / "output.dat").read_text().splitlines(keepends=True)
    (run_copy / "output.dat").write_text("".join(lines[:3]))  # the initial state alone
    as_written(run_copy)
    result = run_plot(str(run_copy))
    assert result.returncode == 0, result.stderr
    assert "output.dat holds only the initial state" in result.stdout
    assert figures_in(run_copy) == sorted(f"{n}.{e}" for n in ("sensitivities",
                                                               "temperature-sensitivity",
                                                               "sensitivity-density",
                                                               "thermo-sensitivities")
                                          for e in ("svg", "png"))


def test_the_density_figure_reads_the_reactions_the_file_names(run_copy):
    for name in figures_in(run_copy):
        os.remove(run_copy / name)
    lines = (run_copy / "sensitivityDensity.dat").read_text().splitlines()
    # Two columns kept: the figure draws what the file holds, whatever the run's top N.
    (run_copy / "sensitivityDensity.dat").write_text(
        "\n".join("\t".join(line.split("\t")[:5]) for line in lines) + "\n")
    as_written(run_copy)
    result = run_plot(str(run_copy))
    assert result.returncode == 0, result.stderr
    check_figure(run_copy, "sensitivity-density")
    svg = (run_copy / "sensitivity-density.svg").read_text()
    assert "top 2 of 29 reactions" in svg
    assert "H + O2 &lt;=&gt; O + OH (R11)" in svg


def test_figures_replace_links_instead_of_writing_through_them(run_copy, tmp_path):
    target = tmp_path / "elsewhere.png"
    target.write_bytes(b"not to be touched")
    os.symlink(target, run_copy / "temperature.png")
    result = run_plot(str(run_copy))
    assert result.returncode == 0, result.stderr
    assert target.read_bytes() == b"not to be touched"
    assert not os.path.islink(run_copy / "temperature.png")
    check_figure(run_copy, "temperature")
    assert not [n for n in os.listdir(run_copy) if n.endswith(".tmp")]


# Blocks of the default size (the whole file in one), and of a kilobyte (a block of rows of
# one width, then rows of another from row 30,000 on): the same rows kept and checked.
@pytest.mark.parametrize("block_bytes, wider_from", [(None, None), (1000, 30000)],
                         ids=["one block", "many blocks, rows of two widths"])
def test_a_long_history_is_thinned_evenly_and_every_row_checked(tmp_path, monkeypatch,
                                                                 block_bytes, wider_from):
    from tausens.files import run as files
    if block_bytes:
        monkeypatch.setattr(files, "BLOCK_BYTES", block_bytes)
    rows = 3 * files.HISTORY_ROWS + 7
    lines = ["#tausens time history\n", "#time(s)\tTemp(K)\tPressure(Pa)\tH2\t\n"]
    lines += [f"{i * 1e-7:15.6e}\t{1000 + i * 1e-3:15.6e}\t{101325.0:15.6e}\t"
              f"{0.5 if wider_from is None or i < wider_from else 1e-300:15.6e}\t\n"
              for i in range(rows)]
    (tmp_path / "output.dat").write_text("".join(lines))
    species, kept = files.read_time_history(str(tmp_path), {})
    assert species == ["H2"]
    # Every fourth row, and the last one.
    assert [round(r[0] / 1e-7) for r in kept] == list(range(0, rows, 4)) + [rows - 1]
    assert kept[5] == [20e-7, 1000.02, 101325.0, 0.5]
    if wider_from:
        assert kept[wider_from // 4][3] == 1e-300 and kept[wider_from // 4 - 1][3] == 0.5
    # A row that is not read for the figure is still checked.
    lines[2 + 4 * 1000 + 1] = lines[2 + 4 * 1000 + 1].replace("\t", "", 1)
    (tmp_path / "output.dat").write_text("".join(lines))
    with pytest.raises(files.PlotError, match=f"output.dat, line {3 + 4001}: 3 values, "
                                              "4 expected"):
        files.read_time_history(str(tmp_path), {})


def hold(path, kind):
    f = open(path, "a")
    fcntl.flock(f, kind | fcntl.LOCK_NB)
    return f


def test_a_directory_a_run_holds_is_refused_with_status_75(run_copy):
    for name in figures_in(run_copy):
        os.remove(run_copy / name)
    # As tausens holds it while it runs.
    with hold(run_copy / ".tausens.lock", fcntl.LOCK_EX):
        result = run_plot(str(run_copy))
    assert result.returncode == 75
    assert result.stderr == (f"tausens-plot: {run_copy}: a tausens run is writing its results "
                             "there (it holds .tausens.lock); wait for it to end\n")
    assert figures_in(run_copy) == []
    # Readers share it.
    with hold(run_copy / ".tausens.lock", fcntl.LOCK_SH):
        assert run_plot(str(run_copy)).returncode == 0


def test_a_reader_holding_the_directory_keeps_tausens_out(run_copy):
    # The same lock as tausens's: a run cannot replace what a reader is reading.
    with hold(run_copy / ".tausens.lock", fcntl.LOCK_SH):
        result = subprocess.run([tausens_binary(), "-T", "1000", "-P", "1", "-t", "1e-2", *H2AIR],
                                cwd=run_copy, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
    assert result.returncode == 75, result.stderr
    assert "a reader of the results holds this directory shared" in result.stderr


@pytest.mark.parametrize("make", [os.mkfifo, lambda p: os.symlink("/dev/null", p), os.mkdir],
                         ids=["FIFO", "link", "directory"])
def test_a_lock_that_is_not_a_regular_file_is_refused(run_copy, make):
    os.remove(run_copy / ".tausens.lock")
    make(run_copy / ".tausens.lock")
    result = run_plot(str(run_copy))
    assert result.returncode == 75
    assert result.stderr == (f"tausens-plot: {run_copy / '.tausens.lock'}: the lock file is not "
                             "a regular file\n")


def svg_text(directory, name):
    # matplotlib writes each text of an SVG as a comment beside its glyphs.
    return (directory / f"{name}.svg").read_text()


def test_the_figures_name_the_case_the_delay_and_every_bar(species_run, tmp_path):
    directory = tmp_path / "run"
    shutil.copytree(species_run[0], directory)
    assert run_plot(str(directory)).returncode == 0
    summary = json.loads((directory / "summary.json").read_text())
    case = "h2o2.yaml, 29.6 % H2 in air, T0 = 1000 K, P = 1 atm, constant pressure"
    bars = svg_text(directory, "sensitivities")
    assert case in bars
    assert f"τ = {summary['bvp']['ignition_delay_s']:.3e} s (boundary value solve: the " \
           "sensitivities are of it)" in bars
    # Every one of the 15 bars, however small, has its value and its reaction numbers (a
    # duplicate group's, all of them).
    for e in summary["sensitivities_merged"][:15]:  # the binary's ranking
        assert f"<!-- {e['S']:.3g} -->" in bars, e
        numbers = " + ".join(f"R{m}" for m in e["members"])
        assert f"({numbers}{', duplicates' if len(e['members']) > 1 else ''})" in bars, e
    temperature = svg_text(directory, "temperature-sensitivity")
    assert "d ln T / d ln k  at fixed t / τ" in temperature
    assert case in temperature


@pytest.mark.parametrize("options, files, check", [
    (["--format", "pdf,png"], {"pdf", "png"}, lambda d: (d / "sensitivities.pdf").read_bytes()
     .startswith(b"%PDF")),
    # A journal column at 300 dpi: exactly that many pixels.
    (["--size", "3.5,2.8", "--dpi", "300", "--format", "png"], {"png"},
     lambda d: png_size(d / "temperature.png") == (1050, 840)),
    (["--top", "3", "--format", "svg"], {"svg"},
     lambda d: svg_text(d, "sensitivities").count("(R") == 3),
    (["--title", "H2/air at 1000 K", "--format", "svg"], {"svg"},
     lambda d: "H2/air at 1000 K" in svg_text(d, "sensitivities")
     and "h2o2.yaml, " not in svg_text(d, "thermo-sensitivities")),
], ids=["format", "size and dpi", "top", "title"])
def test_the_figure_options(run_copy, options, files, check):
    result = run_plot(str(run_copy), *options)
    assert result.returncode == 0, result.stderr
    assert {name.rsplit(".", 1)[1] for name in os.listdir(run_copy)
            if name.rsplit(".", 1)[0] in FIGURES and not name.endswith(".csv")} == files
    assert check(run_copy)


def png_size(path):
    return struct.unpack(">II", path.read_bytes()[16:24])


@pytest.mark.parametrize("options, message", [
    (["--size", "3.5"], "argument --size: expected W,H in inches, such as 3.5,2.6, not '3.5'"),
    (["--size", "0.1,3"], "argument --size: expected a width and height of 0.5 to 50 in"),
    (["--format", "svg,jpg"], "argument --format: expected some of svg,png,pdf, not 'svg,jpg'"),
    (["--top", "0"], "argument --top: expected a whole number from 1 to 1000, not '0'"),
    (["--dpi", "72.5"], "argument --dpi: expected a whole number from 30 to 2400"),
])
def test_a_bad_figure_option_ends_with_status_2(run_copy, options, message):
    result = run_plot(str(run_copy), *options)
    assert result.returncode == 2
    assert message in result.stderr
    assert figures_in(run_copy) == []


def test_the_sensitivities_of_an_adjoint_run_are_of_the_integration_delay(tmp_path):
    run_tausens(tmp_path, "-T", "1000", "-P", "1", "-t", "1e-2", "-s", "--method", "adjoint",
                *H2AIR)
    result = run_plot(str(tmp_path))
    assert result.returncode == 0, result.stderr
    bars = svg_text(tmp_path, "sensitivities")
    summary = json.loads((tmp_path / "summary.json").read_text())
    assert f"τ = {summary['ignition_delay_s']:.3e} s (integration: the sensitivities are of it, " \
           "by its adjoint)" in bars
    # The axis label wraps: a comment of the SVG per line.
    assert "(τ: the integration -->" in bars and "<!-- delay) -->" in bars
    assert "boundary value" not in bars


def test_a_file_of_another_run_is_refused(run_copy, tmp_path):
    # Another run's output.dat beside this run's summary.json, as a reader of a directory
    # being committed to could once see.
    other = tmp_path / "other"
    other.mkdir()
    run_tausens(other, "-T", "1100", "-P", "1", "-t", "1e-2", *H2AIR)
    summary = json.loads((run_copy / "summary.json").read_text())
    if not any(e["name"] == "output.dat" for e in summary.get("files") or []):
        pytest.skip("this tausens lists no files in summary.json")
    shutil.copy(other / "output.dat", run_copy / "output.dat")
    result = run_plot(str(run_copy))
    assert result.returncode == 2
    assert result.stderr.startswith(f"tausens-plot: {run_copy / 'output.dat'}: ")
    assert result.stderr.endswith(f"for its run ({summary['run_id']}): the files are of two "
                                  "runs\n")
    assert figures_in(run_copy) == []


@pytest.mark.parametrize("command", ["tausens-plot", "tausens-sweep"])
def test_version_is_the_binarys(command, tmp_path):
    # From the checkout, where the package's extension is not built beside its sources.
    binary = subprocess.run([tausens_binary(), "--version"], capture_output=True, text=True)
    version = binary.stdout.splitlines()[0].split()[1]
    done = subprocess.run([os.path.join(os.path.dirname(PLOT), command), "--version"],
                          capture_output=True, text=True, cwd=tmp_path, stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"{command} {version}\n", "")
    assert os.listdir(tmp_path) == []


def test_the_bars_are_their_values_on_a_linear_axis_a_duplicate_group_one_bar(species_run):
    from tausens.figures import run as figures
    from tausens.figures.style import FigureOptions, pyplot
    summary = json.loads((species_run[0] / "summary.json").read_text())
    bars = figures.sensitivity_bars(summary, FigureOptions(top=1000))
    plt = pyplot()
    fig, ax = plt.subplots()
    style, labels, values, xlabel, legend, _ = bars
    with style.fonts():
        figures.draw_signed_bars(ax, style, labels, values, xlabel, legend)
    widths = [bar.get_width() for bar in ax.containers[0]]
    plt.close(fig)
    # By hand from the ranking of every reaction: a duplicate group's S is its members' sum.
    sums = {}
    for e in summary["sensitivities"]:
        key = e["duplicate_group"] if e["duplicate"] else e["number_from_1"]
        sums[key] = sums.get(key, 0.0) + e["S"]
    assert ax.get_xscale() == "linear"
    assert sorted(widths) == pytest.approx(sorted(sums.values()), rel=1e-12, abs=1e-300)
    assert len(widths) < len(summary["sensitivities"])  # h2o2.yaml has a duplicate group
    assert sum("duplicates)" in label for label in labels) == \
        len(summary["sensitivities"]) - len(widths)


@pytest.mark.parametrize("values, top, bars", [
    # Ties keep the run's ranking; a missing S is no bar.
    ([0.5, -0.5, 0.25, None, -0.25, 0.0], 10, [0.5, -0.5, 0.25, -0.25, 0.0]),
    ([0.1, -0.3, 0.3, 0.2], 2, [-0.3, 0.3]),
    ([None], 5, None),
], ids=["ties", "top", "none"])
def test_the_bars_are_the_runs_top_by_magnitude(values, top, bars):
    from tausens.figures import run as figures
    from tausens.figures.style import FigureOptions
    entries = [{"reaction": k, "equation": f"R{k}", "S": v, "members": [k + 1]}
               for k, v in enumerate(values)]
    summary = {"inputs": {"mechanism": "m.yaml", "composition": "H2:1", "T0_K": 1000,
                          "P_atm": 1, "mode": "constant-pressure"},
               "ignition_delay_s": 1e-3, "bvp": {"ignition_delay_s": 1e-3},
               "sensitivities": entries, "sensitivities_merged": entries}
    drawn = figures.sensitivity_bars(summary, FigureOptions(top=top))
    assert (drawn and drawn[2]) == bars


@pytest.mark.parametrize("options, shown, left_out", [
    ([], ["OH", "HO2", "H2O2"], ["H2O", "O2"]),
    (["--species", "h2o,O2"], ["H2O", "O2"], ["OH", "HO2"]),
], ids=["the radicals", "species named"])
def test_the_species_panel_shows_the_radicals_or_the_species_named(run_copy, options, shown,
                                                                    left_out):
    result = run_plot(str(run_copy), "--format", "svg", *options)
    assert result.returncode == 0, result.stderr
    text = svg_text(run_copy, "temperature")
    assert all(f"<!-- {name} -->" in text for name in shown)
    assert not any(f"<!-- {name} -->" in text for name in left_out)


def test_a_species_not_of_the_run_draws_nothing(run_copy):
    result = run_plot(str(run_copy), "--species", "OH,C8H18")
    assert result.returncode == 2
    assert result.stderr.startswith("tausens-plot: --species: C8H18: not a species of this run")
    assert figures_in(run_copy) == []


def benchmark_mechanism(name):
    import importlib.util
    spec = importlib.util.find_spec("cantera_adaptive_testing")
    for place in (spec.submodule_search_locations if spec else []):
        path = os.path.join(place, "mechanisms", name)
        if os.path.isfile(path):
            return path
    pytest.skip(f"{name} of cantera-adaptive-testing is not installed")


def crossing(path, temperature):
    """The first time in output.dat when T reaches temperature."""
    with open(path) as f:
        next(f), next(f)  # the column numbers and titles
        for line in f:
            fields = line.split("\t")
            if float(fields[1]) >= temperature:
                return float(fields[0])


def test_a_first_stage_ignition_is_marked_and_a_single_stage_has_none(tmp_path):
    two, one = tmp_path / "two-stage", tmp_path / "one-stage"
    two.mkdir()
    one.mkdir()
    run_tausens(two, "-T", "700", "-P", "20", "-m",
                benchmark_mechanism("n-heptane-c7h16-654-4846.yaml"), "-c",
                "NC7H16:1,O2:11,N2:41.36", "-t", "6e-3")
    run_tausens(one, "-T", "1000", "-P", "1", "-t", "1e-2", *H2AIR)
    for directory in (two, one):
        assert run_plot(str(directory), "--format", "svg").returncode == 0
    marked = [line for line in svg_text(two, "temperature").splitlines() if "first stage" in line]
    assert len(marked) == 1, marked
    t1 = float(marked[0].split("≈ ")[1].split(" s")[0])
    # Within the cool flame's rise (700 K to some 950 K), well before the main ignition.
    assert crossing(two / "output.dat", 720.0) < t1 < crossing(two / "output.dat", 900.0)
    delay = json.loads((two / "summary.json").read_text())["ignition_delay_s"]
    assert t1 < 0.97 * delay
    assert "first stage" not in svg_text(one, "temperature")
