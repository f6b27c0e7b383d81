"""The figures of a validation (PNG, in the output directory): per data set ln tau against
1000/T, measured with error bars and simulated; a parity plot; the largest |dE/d ln k| as
labelled bars; a heat map of S over the points and the leading reactions."""
import math
import os

import numpy as np

TOP_BARS = 20
TOP_MAP = 15


def _pyplot():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def _safe(name):
    return "".join(c if c.isalnum() or c in "-_." else "_" for c in name)


def data_set_figures(points, directory, plt):
    names = []
    for n, (file, rows) in enumerate(points.groupby("file", sort=False)):
        fig, ax = plt.subplots(figsize=(6, 4.2))
        x = 1000.0 / rows.T_K
        lo = rows.tau_exp_s * (1 - np.exp(-rows.sigma))
        hi = rows.tau_exp_s * (np.exp(rows.sigma) - 1)
        ax.errorbar(x, rows.tau_exp_s, yerr=[lo, hi], fmt="o", color="k", capsize=3,
                    label="measured (±σ)")
        ok = rows[rows.status == "ok"].sort_values("T_K")
        if len(ok):
            ax.plot(1000.0 / ok.T_K, ok.tau_sim_s, "s-", color="tab:red", mfc="none",
                    label="simulated")
        ax.set_yscale("log")
        ax.set_xlabel("1000 / T  [1/K]")
        ax.set_ylabel("ignition delay τ  [s]")
        first = rows.iloc[0]
        ax.set_title(f"{os.path.basename(file)}\n{first.apparatus}, {first.definition or ''}, "
                     f"P ≈ {rows.P_atm.median():.3g} atm", fontsize=9)
        ax.legend(fontsize=8)
        fig.tight_layout()
        name = f"set-{n:02d}-{_safe(os.path.splitext(os.path.basename(file))[0])}.png"
        fig.savefig(os.path.join(directory, name), dpi=120)
        plt.close(fig)
        names.append(name)
    return names


def parity_figure(points, directory, plt):
    ok = points[points.status == "ok"]
    if ok.empty:
        return []
    fig, ax = plt.subplots(figsize=(5, 5))
    lo = min(ok.tau_exp_s.min(), ok.tau_sim_s.min()) / 3
    hi = max(ok.tau_exp_s.max(), ok.tau_sim_s.max()) * 3
    line = np.array([lo, hi])
    ax.fill_between(line, line / 2, line * 2, color="0.9", label="within a factor 2")
    ax.plot(line, line, color="0.4", lw=1)
    for file, rows in ok.groupby("file", sort=False):
        ax.plot(rows.tau_exp_s, rows.tau_sim_s, "o", mfc="none",
                label=os.path.basename(file)[:40])
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlim(lo, hi)
    ax.set_ylim(lo, hi)
    ax.set_xlabel("measured τ_exp  [s]")
    ax.set_ylabel("simulated τ_sim  [s]")
    if ok.file.nunique() <= 12:
        ax.legend(fontsize=7, loc="upper left")
    fig.tight_layout()
    fig.savefig(os.path.join(directory, "parity.png"), dpi=120)
    plt.close(fig)
    return ["parity.png"]


def gradient_figure(misfit, directory, plt):
    ranked = (misfit.get("gradient") or [])[:TOP_BARS]
    if not ranked:
        return []
    fig, ax = plt.subplots(figsize=(7.5, 0.32 * len(ranked) + 1.2))
    values = [g["dE_dlnk"] for g in ranked]
    labels = [f"{g['number']}: {g['equation']}" for g in ranked]
    y = np.arange(len(ranked))
    ax.barh(y, values, color=["tab:blue" if v < 0 else "tab:red" for v in values])
    ax.set_yticks(y, labels, fontsize=8)
    ax.invert_yaxis()
    ax.axvline(0, color="k", lw=0.8)
    ax.set_xlabel("dE / d ln k  (negative: a faster reaction lowers E)")
    fig.tight_layout()
    fig.savefig(os.path.join(directory, "misfit-gradient.png"), dpi=120)
    plt.close(fig)
    return ["misfit-gradient.png"]


def sensitivity_map(points, sensitivities, misfit, directory, plt):
    ranked = (misfit.get("gradient") or [])[:TOP_MAP]
    if not ranked or sensitivities.empty:
        return []
    index = [g["index"] for g in ranked]
    rows = sorted(sensitivities.point.unique())
    table = sensitivities.pivot_table(index="point", columns="reaction_index", values="S")
    table = table.reindex(index=rows, columns=index).fillna(0.0)
    fig, ax = plt.subplots(figsize=(0.45 * len(index) + 3, 0.22 * len(rows) + 2.2))
    bound = float(np.abs(table.values).max()) or 1.0
    im = ax.imshow(table.values, aspect="auto", cmap="RdBu_r", vmin=-bound, vmax=bound)
    ax.set_xticks(range(len(index)), [str(g["number"]) for g in ranked], fontsize=8)
    label = points.set_index("point")
    ax.set_yticks(range(len(rows)), [f"{r}: {label.T_K[r]:.0f} K" for r in rows],
                  fontsize=7 if len(rows) < 40 else 4)
    ax.set_xlabel("reaction (number from 1), by |dE/d ln k|")
    ax.set_ylabel("data point")
    fig.colorbar(im, ax=ax, label="S = d ln τ / d ln k")
    fig.tight_layout()
    fig.savefig(os.path.join(directory, "sensitivity-map.png"), dpi=120)
    plt.close(fig)
    return ["sensitivity-map.png"]


def draw(result, directory):
    """Every figure of result (ValidationResult) into directory; their file names."""
    plt = _pyplot()
    names = data_set_figures(result.points, directory, plt)
    names += parity_figure(result.points, directory, plt)
    names += gradient_figure(result.misfit, directory, plt)
    names += sensitivity_map(result.points, result.sensitivities, result.misfit,
                             directory, plt)
    return names
