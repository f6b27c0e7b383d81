"""What the figures of tausens-plot and tausens-sweep share: pyplot without a display, and
each figure saved as SVG and PNG."""

FORMATS = ("svg", "png")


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


def save(fig, stem, written):
    """Writes stem.svg and stem.png, appends their paths to written and closes the figure."""
    for ext in FORMATS:
        path = f"{stem}.{ext}"
        try:
            # No date in the SVG: an unchanged figure is an unchanged file.
            fig.savefig(path, dpi=150, bbox_inches="tight", pad_inches=0.15,
                        metadata={"Date": None} if ext == "svg" else None)
        except OSError as e:
            raise FigureError(f"{path}: cannot write the figure: {e.strerror}")
        written.append(path)
    import matplotlib.pyplot as plt
    plt.close(fig)
