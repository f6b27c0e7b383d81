"""What the figures of tausens-plot and tausens-sweep share: pyplot without a display, the
options of a figure (how many reactions, title, size, formats, resolution), its text sized
for the size asked for, and each figure saved (by default as SVG and PNG)."""
import contextlib
from dataclasses import dataclass

from tausens_files import replace_file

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


class Style:
    """A figure's size and text: its own size (natural), or the one asked for, with every
    font scaled by the ratio of their widths (within 0.7 and 1.6), so that a journal
    column's figure stays legible (about 6 to 7 pt) and a slide's reads from the back."""

    def __init__(self, opts, natural):
        self.opts = opts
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
