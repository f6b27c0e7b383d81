"""The error function of a mechanism against the data sets and its gradient:
E = mean over sets of the mean over their points of ((ln tau_exp - ln tau_sim) / sigma)^2,
dE/d ln k_j = mean over sets of the mean over points of 2 (ln tau_sim - ln tau_exp) S_j / sigma^2."""
import math

import numpy as np

# The smallest sigma of ln tau taken for a point (10 %): a fitted scatter below it would
# let one set's few points dominate E.
SIGMA_FLOOR = 0.1


def sigmas(points):
    """Each point's sigma of ln tau and where it came from: the point's stated uncertainty,
    else its data set's scatter about a least-squares line of ln tau against 1/T (three or
    more points), never below SIGMA_FLOOR."""
    by_set = {}
    for i, p in enumerate(points):
        by_set.setdefault(p.file, []).append(i)
    out = [None] * len(points)
    for members in by_set.values():
        scatter = None
        if len(members) >= 3:
            x = np.array([1.0 / points[i].T_K for i in members])
            y = np.array([math.log(points[i].tau_exp_s) for i in members])
            if np.ptp(x) > 0:
                a = np.vstack([np.ones_like(x), x]).T
                resid = y - a @ np.linalg.lstsq(a, y, rcond=None)[0]
                scatter = float(np.sqrt(resid @ resid / (len(members) - 2)))
        for i in members:
            p = points[i]
            if p.sigma_stated is not None:
                s, src = p.sigma_stated, "stated"
            elif scatter is not None:
                s, src = scatter, "scatter"
            else:
                s, src = SIGMA_FLOOR, "floor"
            if s < SIGMA_FLOOR:
                s, src = SIGMA_FLOOR, src + ", floor"
            out[i] = (s, src)
    return out


def misfit(rows, sens, n_reactions, top=None):
    """E per set and overall, and dE/d ln k per reaction ranked with each set's share.
    rows: one dict per point (file, status, ln_ratio, sigma); sens: point -> {index: S}."""
    sets = {}
    for i, r in enumerate(rows):
        sets.setdefault(r["file"], []).append(i)
    per_set, grad_sets = [], {}
    for f, members in sets.items():
        used = [i for i in members if rows[i]["status"] == "ok"]
        entry = {"file": f, "points": len(members), "used": len(used),
                 "left_out": len(members) - len(used), "E": None}
        if used:
            entry["E"] = float(np.mean([(rows[i]["ln_ratio"] / rows[i]["sigma"]) ** 2
                                        for i in used]))
            with_s = [i for i in used if i in sens]
            if with_s and len(with_s) == len(used):
                g = np.zeros(n_reactions)
                for i in with_s:
                    for k, s in sens[i].items():
                        g[k] += 2.0 * rows[i]["ln_ratio"] * s / rows[i]["sigma"] ** 2
                grad_sets[f] = g / len(with_s)
            entry["gradient"] = f in grad_sets
        per_set.append(entry)
    scored = [s for s in per_set if s["E"] is not None]
    result = {"E": float(np.mean([s["E"] for s in scored])) if scored else None,
              "sets": per_set, "sets_used": len(scored),
              "points": len(rows), "points_used": sum(s["used"] for s in per_set),
              "points_left_out": sum(s["left_out"] for s in per_set),
              "gradient": None}
    if scored and len(grad_sets) == len(scored):
        total = sum(grad_sets.values()) / len(scored)
        order = np.argsort(-np.abs(total))
        if top:
            order = order[:top]
        result["gradient"] = [
            {"rank": r + 1, "index": int(k), "dE_dlnk": float(total[k]),
             "shares": {f: float(g[k] / len(scored) / total[k]) if total[k] else None
                        for f, g in grad_sets.items()}}
            for r, k in enumerate(order)]
    elif scored:
        result["gradient_missing"] = sorted(s["file"] for s in scored
                                            if s["file"] not in grad_sets)
    return result
