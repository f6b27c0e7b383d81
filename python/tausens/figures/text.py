"""The words of the figures of tausens-plot and tausens-sweep: the case as a person writes it
in a title, and reactions named as papers name them."""
import os

AIR_N2_PER_O2 = 3.76
REACTION_NUMBERS = "R: reaction number, 1-based (Cantera's index + 1)"


def _parts(composition):
    """'H2:2,O2:1' -> [('H2', 2.0), ('O2', 1.0)]; None for a text that is not one."""
    parts = []
    for item in composition.split(","):
        name, colon, amount = item.strip().partition(":")
        try:
            parts.append((name.strip(), float(amount)))
        except ValueError:
            return None
        if not colon or not name.strip():
            return None
    return parts


def _number(x):
    return f"{x:.3g}"


def mixture(composition, fuel=None, oxidizer=None, phi=None):
    """The mixture in a few words: 'H2/air, φ = 1' for a fuel, an oxidizer and phi; else
    the mole fractions in percent to three digits, the largest first ('29.6 % H2 in air'
    when the rest is air), four species at most."""
    if fuel and oxidizer and phi is not None:
        return f"{short_stream(fuel)}/{short_stream(oxidizer)}, φ = {_number(phi)}"
    parts = _parts(composition)
    total = sum(x for _, x in parts) if parts else 0
    if not parts or total <= 0:
        return composition
    fractions = dict((n, x / total) for n, x in parts)
    o2, n2 = fractions.get("O2", 0), fractions.get("N2", 0)
    air = o2 > 0 and abs(n2 / o2 / AIR_N2_PER_O2 - 1) < 0.01 and len(fractions) > 2
    if air:
        fractions = {n: x for n, x in fractions.items() if n not in ("O2", "N2")}
    shown = sorted(fractions.items(), key=lambda kv: -kv[1])
    words = [f"{_number(100 * x)} % {n}" for n, x in shown[:4]]
    if len(shown) > 4:
        words.append(f"{len(shown) - 4} more")
    return ", ".join(words) + (" in air" if air else "")


def short_stream(stream):
    """A fuel or oxidizer stream as written: 'CH4:1' -> 'CH4', 'O2:1,N2:3.76' -> 'air'."""
    parts = _parts(stream)
    if not parts:
        return stream
    amounts = dict(parts)
    if set(amounts) == {"O2", "N2"} and amounts["O2"] > 0 and \
            abs(amounts["N2"] / amounts["O2"] / AIR_N2_PER_O2 - 1) < 0.01:
        return "air"
    if len(parts) == 1:
        return parts[0][0]
    return " + ".join(f"{_number(x)} {n}" if x != 1 else n for n, x in parts)


def mode_words(mode):
    return {"constant-pressure": "constant pressure", "constant-volume": "constant volume"}.get(
        mode, mode.replace("-", " "))


def case_title(mechanism, mixture_words, T0=None, P=None, mode=None):
    """'gri30.yaml, H2/air, φ = 1, T0 = 1200 K, P = 1 atm, constant pressure'."""
    words = [os.path.basename(mechanism) or mechanism, mixture_words]
    if T0 is not None:
        words.append(f"T0 = {T0:g} K")
    if P is not None:
        words.append(f"P = {P:.4g} atm")
    if mode:
        words.append(mode_words(mode))
    return ", ".join(words)


def reaction_label(entry):
    """'H + O2 <=> O + OH (R11)', '(R27, duplicate)' for a duplicate reaction, '(R27 + R28,
    duplicates)' for a duplicate group; entry has the 0-based index ('reaction'), and a
    'duplicate' flag and the group's 'members' (1-based) where the run gives them."""
    members = entry.get("members") or []
    if len(members) > 1:
        return f"{entry['equation']} ({' + '.join(f'R{m}' for m in members)}, duplicates)"
    number = f"R{entry['reaction'] + 1}"
    if entry.get("duplicate"):
        number += ", duplicate"
    return f"{entry['equation']} ({number})"
