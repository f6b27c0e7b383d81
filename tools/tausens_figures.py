"""What the figures of tausens-plot and tausens-sweep share: pyplot without a display, and
each figure saved as SVG and PNG."""

FORMATS = ("svg", "png")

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
