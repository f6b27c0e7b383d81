"""What the figures of tausens-plot and tausens-sweep share: pyplot without a display, the
options of a figure (how many reactions, title, size, formats, resolution), its text sized
for the size asked for, and each figure saved (by default as SVG and PNG)."""
import contextlib
import textwrap
from dataclasses import dataclass

from ..files.staged import replace_file

FORMATS = ("svg", "png")
KNOWN_FORMATS = ("svg", "png", "pdf")
DPI = 150
BASE_FONT_PT = 10.0  # matplotlib's own


@dataclass
class FigureOptions:
    """None: each figure's own choice."""
    top: int = None            # reactions (or species) shown
    title: str = None          # instead of each figure's own title; "" for none
    size: tuple = None         # (width, height) in inches
    formats: tuple = FORMATS
    dpi: int = DPI
    species: tuple = None      # the species panel's species (tausens-plot --species)


def parse_size(text):
    """--size W,H (inches) of a figure; ValueError saying what is expected."""
    try:
        w, h = (float(x) for x in text.split(","))
    except ValueError:
        raise ValueError(f"expected W,H in inches, such as 3.5,2.6, not {text!r}")
    if not (0.5 <= w <= 50 and 0.5 <= h <= 50):
        raise ValueError(f"expected a width and height of 0.5 to 50 in, not {text!r}")
    return w, h


def parse_formats(text):
    """--format svg,png,pdf: the files of each figure, each once, in the order given."""
    formats = tuple(f.strip().lower() for f in text.split(","))
    unknown = [f for f in formats if f not in KNOWN_FORMATS]
    if unknown or not formats:
        raise ValueError(f"expected some of {','.join(KNOWN_FORMATS)}, not {text!r}")
    return tuple(dict.fromkeys(formats))


def parse_species(text):
    """--species OH,HO2,...: species names, each once, in the order given."""
    names = tuple(dict.fromkeys(n.strip() for n in text.split(",")))
    if not names or "" in names:
        raise ValueError(f"expected species names separated by commas, such as OH,HO2, not "
                         f"{text!r}")
    return names


def parse_whole(text, low, high):
    """A whole number from low to high (--top, --dpi)."""
    if not text.isdigit() or not low <= int(text) <= high:
        raise ValueError(f"expected a whole number from {low} to {high}, not {text!r}")
    return int(text)


# --dpi's bounds.
DPI_RANGE = (30, 2400)


class Style:
    """A figure's size and text: its own size (natural), or the one asked for, with every
    font scaled by the ratio of their widths (within 0.7 and 1.6), so that a journal
    column's figure stays legible (about 6 to 7 pt) and a slide's reads from the back."""

    def __init__(self, opts, natural):
        self.opts, self.natural = opts, tuple(natural)
        self.size = tuple(opts.size) if opts.size else tuple(natural)
        self.scale = min(max(self.size[0] / natural[0], 0.7), 1.6) if opts.size else 1.0

    def pt(self, points):
        return points * self.scale

    def chars(self, share, points=9.0):
        """How many characters of text in `points` fill `share` of the figure's width."""
        return max(16, int(share * self.size[0] * 72 / (0.55 * self.pt(points))))

    def count(self, default):
        return self.opts.top or default

    def title(self, *lines):
        """The figure's title: its lines, or the --title text instead ('' for none)."""
        return "\n".join(lines) if self.opts.title is None else self.opts.title

    def suptitle(self, fig, title, points=9.0, share=0.98, wrap=True):
        """The figure's title (none when empty), its lines wrapped (unless not `wrap`) to
        `share` of the figure's width: centred, or with a share less than the whole from the
        left edge (over panels that something beside them does not reach above)."""
        if title:
            lines = [textwrap.fill(line, width=self.chars(share, points)) if wrap else line
                     for line in title.split("\n")]
            where = {} if share >= 0.98 else {"x": 0.01, "ha": "left"}
            fig.suptitle("\n".join(lines), fontsize=self.pt(points), **where)

    @contextlib.contextmanager
    def fonts(self):
        import matplotlib
        with matplotlib.rc_context({"font.size": self.pt(BASE_FONT_PT)}):
            yield


class FigureError(Exception):
    """matplotlib is missing or a figure cannot be written: the message says which."""


def pyplot():
    try:
        import matplotlib
    except ImportError:
        raise FigureError("matplotlib is not installed (deps/bootstrap.sh installs it)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def save(fig, stem, written, opts=None):
    """Writes stem.EXT for each format, appends their paths to written and closes the
    figure. Each file is renamed into place: a link at its name is replaced, not followed."""
    opts = opts or FigureOptions()
    for ext in opts.formats:
        path = f"{stem}.{ext}"
        # No date in the SVG or PDF: an unchanged figure is an unchanged file.
        metadata = {"Date": None} if ext == "svg" else {"CreationDate": None} \
            if ext == "pdf" else None
        try:
            # A size asked for is the size written; else the figure's own, trimmed.
            replace_file(path, lambda f: fig.savefig(
                f, format=ext, dpi=opts.dpi, bbox_inches=None if opts.size else "tight",
                pad_inches=0.15, metadata=metadata), mode="wb")
        except OSError as e:
            raise FigureError(f"{path}: cannot write the figure: {e.strerror}")
        written.append(path)
    import matplotlib.pyplot as plt
    plt.close(fig)
