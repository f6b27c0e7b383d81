"""The figures of one tausens run (tausens-plot), drawn from what tausens.files.run read."""
import math
import os
import textwrap

from .text import REACTION_NUMBERS, case_title, mixture, reaction_label
from .style import FigureError, Style, save

SENSITIVITY_BARS = 15
LABEL_WIDTH = 48  # characters of an equation label before it wraps, at a figure's own size
TEMPERATURE_SENSITIVITY_LINES = 5
DENSITY_LINES = 6
SPECIES_LINES = 6
# The radicals whose build-up is the induction: the species panel's, unless others are named.
RADICALS = ("OH", "HO2", "H2O2")
# A first-stage ignition: a rise of T of at least this much (a cool flame's is some 100 K)...
FIRST_STAGE_RISE_K = 10.0
# ... at its steepest, before a lull where dT/dt falls under this share of that.
FIRST_STAGE_LULL = 0.1
FIRST_STAGE = "#7b3294"
# The time axis of the temperature figure spans this many ignition delays.
DELAYS_SHOWN = 3.0
POSITIVE = "#c0392b"  # S > 0: a faster reaction lengthens the delay
NEGATIVE = "#2166ac"  # S < 0: a faster reaction shortens it
INTEGRATION = "#c0392b"  # the delay of the time integration
BOUNDARY_VALUE = "#2166ac"  # the delay of the boundary value solve


def _seconds(value):
    return f"{value:.3e} s" if value is not None else "not reached"


def _case(summary):
    """The case as a person writes it: mechanism, mixture, T0, P, reactor."""
    inputs = summary["inputs"]
    words = mixture(inputs["composition"], inputs.get("fuel"), inputs.get("oxidizer"),
                    inputs.get("phi"))
    return case_title(inputs["mechanism"], words, inputs["T0_K"], inputs["P_atm"],
                      inputs["mode"])


def _adjoint(summary):
    return summary["inputs"].get("method") == "adjoint"


def _of(summary):
    """The delay the sensitivities are of: the boundary value solve's, or with --method
    adjoint the integration's."""
    return "τ: the integration delay" if _adjoint(summary) else "τ: the boundary value delay"


def _delays(summary, sensitivities):
    """Both delays; with sensitivities, the one they are of first and named so."""
    ivp = f"{_seconds(summary['ignition_delay_s'])} (integration)"
    bvp = summary["bvp"]["ignition_delay_s"]
    if sensitivities and _adjoint(summary):
        return f"τ = {ivp[:-1]}: the sensitivities are of it, by its adjoint)"
    if bvp is None:
        return f"τ = {ivp}"
    if sensitivities:
        return f"τ = {_seconds(bvp)} (boundary value solve: the sensitivities are of it); {ivp}"
    return f"τ = {ivp}, {_seconds(bvp)} (boundary value solve)"


def plot_sensitivities(plt, summary, directory, written, opts):
    bars = sensitivity_bars(summary, opts)
    if bars is not None:
        _signed_bars(plt, *bars, os.path.join(directory, "sensitivities"), written)


def bar_entries(summary):
    """The ranked S_k a bar each: a duplicate group as one bar with its sum (the run's merged
    ranking), or each reaction where the summary has no merged ranking (an older run's)."""
    merged = summary.get("sensitivities_merged")
    ranked = merged if merged is not None else summary["sensitivities"]
    return ranked, merged is not None


def sensitivity_bars(summary, opts):
    """What sensitivities.png draws: (style, labels, values, xlabel, legend, title), or None
    when no reaction has a sensitivity."""
    ranked, grouped = bar_entries(summary)
    entries = [e for e in ranked if e["S"] is not None]
    entries.sort(key=lambda e: -abs(e["S"]))
    top = entries[:opts.top or SENSITIVITY_BARS]
    if not top:
        return None
    # Long equations wrap at their spaces rather than squeeze the bars.
    names = [reaction_label(e) for e in top]
    labels = [textwrap.fill(name, width=LABEL_WIDTH) for name in names]
    longest = max(len(line) for label in labels for line in label.split("\n"))
    slot = max(0.42, 0.08 + 0.17 * max(label.count("\n") + 1 for label in labels))
    style = Style(opts, (5.0 + 0.075 * longest, 1.9 + slot * len(top)))
    if opts.size:
        labels = [textwrap.fill(name, width=style.chars(0.3)) for name in names]
    shown = f"top {len(top)} of {len(ranked)} " + \
        ("reactions and duplicate groups by |S| (a group: one bar, the sum of its S); "
         if grouped else "reactions by |S|; ") + REACTION_NUMBERS
    return (style, labels, [e["S"] for e in top],
            f"normalised sensitivity  S = d ln τ / d ln k  ({_of(summary)})",
            ("S > 0: a faster reaction lengthens τ", "S < 0: a faster reaction shortens τ"),
            style.title(_case(summary), _delays(summary, True), shown))


def _signed_bars(plt, style, labels, values, xlabel, legend, title, stem, written):
    """draw_signed_bars on a figure of its own, titled and saved."""
    with style.fonts():
        fig, ax = plt.subplots(figsize=style.size, layout="constrained")
        draw_signed_bars(ax, style, labels, values, xlabel, legend)
        style.suptitle(fig, title)
        save(fig, stem, written, style.opts)


def draw_signed_bars(ax, style, labels, values, xlabel, legend):
    """Horizontal bars on ax, largest first at the top, red where positive and blue where not,
    each with its value, on a linear axis: a bar's length is its value, whatever the others'.
    Call it within style.fonts()."""
    colours = [POSITIVE if v > 0 else NEGATIVE for v in values]
    positions = list(range(len(values)))
    bars = ax.barh(positions, values, color=colours, height=0.7)
    ax.set_yticks(positions, labels, fontsize=style.pt(9))
    ax.invert_yaxis()  # rank 1 at the top
    ax.axvline(0.0, color="black", linewidth=0.8)
    ax.bar_label(bars, labels=[f"{v:.3g}" for v in values], padding=3,
                 fontsize=style.pt(8))
    low, high = min(values + [0.0]), max(values + [0.0])
    # Room beside the longest bars for their values.
    span = (high - low) or 1.0
    margin = 0.18 + 0.04 * (len(f"{max(values, key=abs):.3g}") - 3)
    ax.set_xlim(low - margin * span * (low < 0), high + margin * span * (high > 0))
    ax.set_xlabel(textwrap.fill(xlabel, width=style.chars(0.55)), fontsize=style.pt(9))
    ax.grid(axis="x", linewidth=0.4, alpha=0.6)
    ax.set_axisbelow(True)
    from matplotlib.patches import Patch
    ax.legend(handles=[Patch(color=POSITIVE, label=legend[0]),
                       Patch(color=NEGATIVE, label=legend[1])],
              loc="lower center", bbox_to_anchor=(0.5, 1.0),
              ncol=2 if style.size[0] >= 6 else 1, fontsize=style.pt(8), frameon=False)


def _time_unit(t_max):
    for scale, name in ((1.0, "s"), (1e-3, "ms"), (1e-6, "µs")):
        if t_max >= scale:
            return scale, name
    return 1e-9, "ns"


def first_stage(times, temperature, t_main):
    """The time of a first-stage ignition before the main one (the delay t_main; else the
    steepest rise of T): the steepest rise of T before it, by at least FIRST_STAGE_RISE_K,
    that a lull (dT/dt under FIRST_STAGE_LULL of it) separates from the main ignition's
    steepest rise; None when there is none (a single-stage ignition)."""
    slopes = [((times[i] + times[i + 1]) / 2, (temperature[i + 1] - temperature[i]) /
               (times[i + 1] - times[i]), temperature[i + 1] - temperature[0])
              for i in range(len(times) - 1) if times[i + 1] > times[i]]
    if not slopes:
        return None
    main = max(range(len(slopes)), key=lambda i: slopes[i][1])
    if t_main is not None:
        # The main ignition's steepest rise: after t_main's last lull, at or beyond t_main.
        main = max((i for i, s in enumerate(slopes) if s[0] >= t_main), default=main,
                   key=lambda i: slopes[i][1])
    best, lull = None, math.inf
    for i in range(main - 1, -1, -1):  # backwards, the lull after each point known
        t, slope, rise = slopes[i]
        if rise >= FIRST_STAGE_RISE_K and slope > 0 and lull < FIRST_STAGE_LULL * slope and \
                (t_main is None or t < t_main) and (best is None or slope > slopes[best][1]):
            best = i
        lull = min(lull, slope)
    return None if best is None else slopes[best][0]


def chosen_species(species, rows, shown, named):
    """The species panel's: those named (any case), else the radicals of RADICALS the
    mechanism has, else the species that change most (inert diluents left out)."""
    index = {name.upper(): k for k, name in enumerate(species)}
    if named:
        unknown = [n for n in named if n.upper() not in index]
        if unknown:
            raise FigureError(f"--species: {', '.join(unknown)}: not a species of this run "
                              f"({len(species)} species in output.dat)")
        return [index[n.upper()] for n in named]
    radicals = [index[n] for n in RADICALS if n in index]
    if radicals:
        return radicals

    def peak(k):
        values = [rows[i][3 + k] for i in shown]
        high, low = max(values), min(values)
        return high if high - low > 1e-3 * abs(high) else 0.0
    order = sorted(range(len(species)), key=lambda k: -peak(k))
    return [k for k in order if peak(k) > 0][:SPECIES_LINES]


def plot_temperature(plt, summary, species, rows, directory, written, opts):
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
    style = Style(opts, (7.5, 7.0))
    with style.fonts():
        fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=style.size,
                                          gridspec_kw={"height_ratios": [1.0, 1.1]},
                                          layout="constrained")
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
        early = first_stage(times, temperature, delay)
        if early is not None:
            top.axvline(early / scale, color=FIRST_STAGE, linestyle="--", linewidth=1.2,
                        label=f"first stage ≈ {early:.3e} s (steepest rise of T before a lull)")
        top.set_ylabel("temperature (K)")
        top.legend(loc="best", fontsize=style.pt(8))
        top.grid(linewidth=0.4, alpha=0.6)

        chosen = chosen_species(species, rows, shown, opts.species)
        highest = 0.0
        for k in chosen:
            y = [rows[i][3 + k] for i in shown]
            highest = max([highest] + y)
            bottom.plot(x, [v if v > 0 else math.nan for v in y], linewidth=1.2,
                        label=species[k])
        bottom.set_yscale("log")
        if chosen:
            if highest > 0:
                bottom.set_ylim(max(highest * 1e-7, 1e-30), highest * 2.0)
            bottom.legend(loc="center left", bbox_to_anchor=(1.01, 0.5), fontsize=style.pt(8))
        for t, colour, line in ((delay, INTEGRATION, ":"), (bvp_delay, BOUNDARY_VALUE, "-."),
                                (early, FIRST_STAGE, "--")):
            if t is not None:
                bottom.axvline(t / scale, color=colour, linestyle=line, linewidth=1.0)
        bottom.set_ylabel("mass fraction")
        bottom.set_xlabel(f"time ({unit})")
        bottom.grid(linewidth=0.4, alpha=0.6)
        bottom.set_xlim(0.0, t_max / scale)
        style.suptitle(fig, style.title(_case(summary), _delays(summary, False)))
        save(fig, os.path.join(directory, "temperature"), written, opts)


def plot_temperature_sensitivity(plt, summary, blocks, directory, written, opts):
    usable = [b for b in blocks if b[2][-1] > 0]
    if not usable:
        return

    def peak(block):
        return max((abs(s) for s in block[3] if math.isfinite(s)), default=0.0)
    top = sorted(usable, key=lambda b: -peak(b))[:opts.top or TEMPERATURE_SENSITIVITY_LINES]
    style = Style(opts, (7.5, 4.8))
    with style.fonts():
        fig, ax = plt.subplots(figsize=style.size, layout="constrained")
        for reaction, equation, times, dlnT in top:
            x = [t / times[-1] for t in times]
            label = textwrap.fill(reaction_label({"reaction": reaction, "equation": equation}),
                                  width=style.chars(0.9, 8))
            ax.plot(x, dlnT, linewidth=1.3, label=label)
        ax.axhline(0.0, color="black", linewidth=0.8)
        ax.set_xlim(0.0, 1.0)
        ax.set_xlabel(f"normalised time t / τ  ({_of(summary)})")
        # Taken at a fixed t/τ, with τ moving with k: not a sensitivity at a fixed time.
        ax.set_ylabel("d ln T / d ln k  at fixed t / τ")
        ax.grid(linewidth=0.4, alpha=0.6)
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.16),
                  ncol=2 if len(top) > 5 and style.size[0] >= 7 else 1,
                  fontsize=style.pt(8), frameon=False)
        style.suptitle(fig, style.title(_case(summary), _delays(summary, True),
                                        f"top {len(top)} of {len(blocks)} reactions by peak "
                                        f"|d ln T / d ln k|; {REACTION_NUMBERS}"))
        save(fig, os.path.join(directory, "temperature-sensitivity"), written, opts)


def plot_sensitivity_density(plt, summary, density, directory, written, opts):
    reactions, times, temperatures, terms = density
    chosen = [j for j in range(len(reactions))
              if sum(terms[j]) != 0][:opts.top or DENSITY_LINES]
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
    style = Style(opts, (10.0, 4.8))
    with style.fonts():
        fig, (left, right) = plt.subplots(1, 2, sharey=True, figsize=style.size,
                                          layout="constrained")
        styles = ["-", "--", "-.", ":"]
        for n, j in enumerate(chosen):
            total = sum(terms[j])
            share, running = [0.0], 0.0
            for v in terms[j]:
                running += v
                share.append(running / total)
            k, equation = reactions[j]
            label = reaction_label({"reaction": k, "equation": textwrap.shorten(
                equation, width=style.chars(0.3, 8))}) + f"  S = {total:.3g}"
            # Reactions with the same profile (the HO2 recombinations, say) stay visible.
            line = styles[n % len(styles)]
            drawn, = left.plot(x_time, share, linewidth=1.4, linestyle=line, label=label)
            right.plot(x_rise, share, linewidth=1.4, linestyle=line, color=drawn.get_color())
        for ax in (left, right):
            ax.axhline(0.0, color="black", linewidth=0.6)
            ax.axhline(1.0, color="#7f7f7f", linestyle="--", linewidth=0.8)
            ax.grid(linewidth=0.4, alpha=0.6)
        left.set_xlim(0.0, 1.0)
        left.set_xlabel(textwrap.fill("normalised time t / τ", width=style.chars(0.45, 10)))
        left.set_ylabel("cumulative share of S_k")
        if span > floor:
            right.set_xscale("log")
            right.set_xlim(floor, span * 1.2)
        right.set_xlabel(textwrap.fill(f"temperature rise T − T0 (K, log scale; T0 = {T0:g} K)",
                                       width=style.chars(0.45, 10)))
        shown = f"top {len(chosen)} of {len(summary['sensitivities'] or [])} reactions by |S_k|"
        fig.legend(*left.get_legend_handles_labels(), loc="outside lower center",
                   ncol=2 if style.size[0] > 6 else 1, fontsize=style.pt(8), frameon=False)
        style.suptitle(fig, style.title(_case(summary), _delays(summary, True),
                                        "where along the induction each S_k accrues; "
                                        f"{shown}; {REACTION_NUMBERS}"))
        save(fig, os.path.join(directory, "sensitivity-density"), written, opts)


def plot_thermo_sensitivities(plt, summary, directory, written, opts):
    entries = [e for e in summary["thermo_sensitivities"] if e["dlntau_dHf"] is not None]
    entries.sort(key=lambda e: -abs(e["dlntau_dHf"]))
    # Rounding noise (an inert diluent's value) is not a bar.
    largest = abs(entries[0]["dlntau_dHf"]) if entries else 0.0
    top = [e for e in entries[:opts.top or SENSITIVITY_BARS]
           if abs(e["dlntau_dHf"]) > 1e-9 * largest]
    if not top:
        return
    style = Style(opts, (7.0, 1.9 + 0.42 * len(top)))
    shown = f"top {len(top)} of {len(summary['thermo_sensitivities'])} species by |d ln τ / d Hf|"
    _signed_bars(plt, style, [e["name"] for e in top], [e["dlntau_dHf"] for e in top],
                 "d ln τ / d Hf  (per kJ/mol of the species' enthalpy of formation; "
                 f"{_of(summary)})",
                 ("> 0: a higher Hf lengthens τ", "< 0: a higher Hf shortens τ"),
                 style.title(_case(summary), _delays(summary, True), shown),
                 os.path.join(directory, "thermo-sensitivities"), written)
