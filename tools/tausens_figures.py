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

SENSITIVITY_BARS = 15
LABEL_WIDTH = 48  # characters of an equation label before it wraps
POSITIVE = "#c0392b"  # S > 0: a faster reaction lengthens the delay
NEGATIVE = "#2166ac"  # S < 0: a faster reaction shortens it
# How the bars of the ignition delay sensitivities are labelled.
SENSITIVITY_BARS_STYLE = {
    "margin": 0.18,
    "xlabel": "normalised sensitivity  S = d ln τ / d ln k",
    "legend": ("S > 0: a faster reaction lengthens τ", "S < 0: a faster reaction shortens τ"),
}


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


def sensitivity_bars(entries, top=SENSITIVITY_BARS):
    """The labels and values of the `top` largest |S| of summary.json's sensitivities."""
    import textwrap
    entries = [e for e in entries if e["S"] is not None]
    entries.sort(key=lambda e: -abs(e["S"]))
    chosen = entries[:top]
    # Long equations wrap at their spaces rather than squeeze the bars.
    labels = [textwrap.fill(e["equation"], width=LABEL_WIDTH) + f"  [{e['reaction']}]"
              for e in chosen]
    return labels, [e["S"] for e in chosen]


def sensitivity_figure_size(labels):
    """Inches that fit the labels of sensitivity_bars beside their bars."""
    longest = max(len(line) for label in labels for line in label.split("\n"))
    slot = max(0.42, 0.08 + 0.17 * max(label.count("\n") + 1 for label in labels))
    return (5.0 + 0.075 * longest, 1.9 + slot * len(labels))


def signed_bars(ax, labels, values, margin, xlabel, legend):
    """Horizontal bars on ax, largest first at the top, red where positive and blue where not;
    legend names the two colours."""
    colours = [POSITIVE if v > 0 else NEGATIVE for v in values]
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
