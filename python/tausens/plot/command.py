"""tausens-plot: the figures of a tausens run directory.

Reads summary.json, output.dat and (when a -s -S run wrote it)
speciesSensitivities.dat, and writes each figure beside them (SVG and PNG, or the --format
asked for; --top, --title, --size and --dpi shape them):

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
import sys

from .._reported import reported
from .._version import version
from ..figures.style import DPI_RANGE, FigureError, FigureOptions, parse_formats, \
    parse_size, parse_species, parse_whole, pyplot
from ..files.lock import LockError
from ..figures.run import chosen_species, plot_sensitivities, plot_sensitivity_density, \
    plot_temperature, plot_temperature_sensitivity, plot_thermo_sensitivities
from ..files.run import PlotError, read_run


def plot_run(directory, opts=None):
    """Draws every figure the run's files allow; returns the paths written."""
    opts = opts or FigureOptions()
    summary, species, rows, blocks, density = read_run(directory)
    if opts.species:  # names that are not the run's end it before any figure is drawn
        chosen_species(species, rows, [], opts.species)
    plt = pyplot()
    written = []
    notes = []
    if summary["sensitivities"]:
        plot_sensitivities(plt, summary, directory, written, opts)
    else:
        notes.append("no reaction sensitivities in this run (a successful -s run has them): "
                     "no sensitivities figure")
    if len(rows) > 1:
        plot_temperature(plt, summary, species, rows, directory, written, opts)
    else:
        notes.append("output.dat holds only the initial state (the integration took no step): "
                     "no temperature figure")
    if blocks:
        plot_temperature_sensitivity(plt, summary, blocks, directory, written, opts)
    else:
        notes.append("speciesSensitivities.dat is empty (a -s -S run fills it): "
                     "no temperature-sensitivity figure")
    if density:
        plot_sensitivity_density(plt, summary, density, directory, written, opts)
    else:
        notes.append("no sensitivityDensity.dat (a successful -s run writes it): "
                     "no sensitivity-density figure")
    if summary.get("thermo_sensitivities"):
        plot_thermo_sensitivities(plt, summary, directory, written, opts)
    else:
        notes.append("no thermochemistry sensitivities in this run (a -s --thermo run has them): "
                     "no thermo-sensitivities figure")
    return written, notes


def _argument(parse, *bounds):
    """An argparse type from one of the figure module's parsers."""
    def argument(text):
        try:
            return parse(text, *bounds)
        except ValueError as e:
            raise argparse.ArgumentTypeError(str(e))
    return argument


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="tausens-plot",
        description="Draws the figures of a tausens run directory (by default as SVG and "
                    "PNG) beside its files.")
    parser.add_argument("directory", nargs="?", default=".",
                        help="the directory the run wrote its files to (default: .)")
    parser.add_argument("--top", type=_argument(parse_whole, 1, 1000), metavar="N",
                        help="reactions (or species) in each figure (default: 15 bars, "
                             "5 or 6 lines)")
    parser.add_argument("--title", metavar="TEXT",
                        help="every figure's title instead of its own, which names the case "
                             "and the delays ('' for none)")
    parser.add_argument("--size", type=_argument(parse_size), metavar="W,H",
                        help="every figure's size in inches, e.g. 3.5,2.8 for a journal "
                             "column or 10,5.6 for a slide (default: each figure's own)")
    parser.add_argument("--format", type=_argument(parse_formats),
                        default=FigureOptions.formats,
                        metavar="svg,png,pdf", help="the files of each figure (default: svg,png)")
    parser.add_argument("--species", type=_argument(parse_species), metavar="A,B,...",
                        help="the species of the temperature figure's mass fraction panel "
                             "(default: the radicals OH, HO2 and H2O2, where the mechanism has "
                             "them)")
    parser.add_argument("--dpi", type=_argument(parse_whole, *DPI_RANGE),
                        default=FigureOptions.dpi,
                        help="resolution of the PNG files (default: %(default)s)")
    parser.add_argument("--version", action="version", version=f"tausens-plot {version()}",
                        help="print the version of tausens it belongs to and exit")
    args = parser.parse_args(argv)
    opts = FigureOptions(top=args.top, title=args.title, size=args.size, formats=args.format,
                         dpi=args.dpi, species=args.species)
    try:
        # OSError: a read that failed midway, say.
        return reported("tausens-plot", lambda: _draw(args.directory, opts),
                        {LockError: None, (PlotError, FigureError, OSError): 2})
    except Exception as e:  # content that none of the checks foresaw
        print(f"tausens-plot: cannot draw the figures of {args.directory}: "
              f"{type(e).__name__}: {e}", file=sys.stderr)
        return 2


def _draw(directory, opts):
    written, notes = plot_run(directory, opts)
    for note in notes:
        print(f"tausens-plot: {note}")
    for path in written:
        print(path)
    return 0
