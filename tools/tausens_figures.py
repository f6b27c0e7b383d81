"""What the figures of tausens-plot and tausens-sweep share: pyplot without a display, and
each figure saved (by default as SVG and PNG)."""
from tausens_files import replace_file

FORMATS = ("svg", "png")
DPI = 150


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


def save(fig, stem, written, formats=FORMATS, dpi=DPI):
    """Writes stem.EXT for each format, appends their paths to written and closes the
    figure. Each file is renamed into place: a link at its name is replaced, not followed."""
    for ext in formats:
        path = f"{stem}.{ext}"
        # No date in the SVG or PDF: an unchanged figure is an unchanged file.
        metadata = {"Date": None} if ext == "svg" else {"CreationDate": None} \
            if ext == "pdf" else None
        try:
            replace_file(path, lambda f: fig.savefig(f, format=ext, dpi=dpi, bbox_inches="tight",
                                                     pad_inches=0.15, metadata=metadata),
                         mode="wb")
        except OSError as e:
            raise FigureError(f"{path}: cannot write the figure: {e.strerror}")
        written.append(path)
    import matplotlib.pyplot as plt
    plt.close(fig)
