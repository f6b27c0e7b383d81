"""ChemKED species names onto a mechanism's: a key file first, then the exact name, then
the name ignoring case, then the InChI's formula when exactly one mechanism species has
that elemental composition (isomers need the key)."""
import re



class SpeciesError(Exception):
    """Names that could not be mapped (every one, with its file and InChI) or a bad key."""


def read_key(path):
    """--species-key FILE: a YAML mapping of ChemKED name to mechanism name."""
    import yaml
    try:
        with open(path, encoding="utf-8") as f:
            key = yaml.safe_load(f)
    except OSError as e:
        raise SpeciesError(f"{path}: cannot be read: {e.strerror}") from None
    except yaml.YAMLError as e:
        raise SpeciesError(f"{path}: not a YAML file: {str(e).splitlines()[0]}") from None
    if not isinstance(key, dict) or not all(isinstance(k, str) and isinstance(v, str)
                                            for k, v in key.items()):
        raise SpeciesError(f"{path}: a species key is a YAML mapping of ChemKED species "
                           "names to mechanism species names")
    return key


def inchi_formula(inchi):
    """The elemental composition in an InChI's formula layer ('1S/C7H16/...' -> {C: 7,
    H: 16}); None without one. A formula of several parts (salts, mixtures) is not used."""
    if not inchi:
        return None
    layers = inchi.split("/")
    if len(layers) < 2 or "." in layers[1]:
        return None
    counts = {}
    for element, n in re.findall(r"([A-Z][a-z]?)(\d*)", layers[1]):
        counts[element.upper()] = counts.get(element.upper(), 0) + (int(n) if n else 1)
    return counts or None


def _composition(species):
    return {e.upper(): round(n) for e, n in species.composition.items() if n}


def mapper(gas, key=None, key_file=None):
    """A function from (ChemKED name, InChI) to the mechanism's name, or None."""
    names = gas.species_names
    lower = {}
    for n in names:
        lower.setdefault(n.lower(), []).append(n)
    by_formula = {}
    for sp in gas.species():
        by_formula.setdefault(tuple(sorted(_composition(sp).items())), []).append(sp.name)
    key = key or {}
    missing = sorted(v for v in key.values() if v not in names)
    if missing:
        raise SpeciesError(f"{key_file}: names species the mechanism lacks: "
                           + ", ".join(missing))

    def find(name, inchi):
        if name in key:
            return key[name]
        if name in names:
            return name
        if len(lower.get(name.lower(), [])) == 1:
            return lower[name.lower()][0]
        formula = inchi_formula(inchi)
        if formula:
            same = by_formula.get(tuple(sorted(formula.items())), [])
            if len(same) == 1:
                return same[0]
        return None
    return find


def map_points(points, find, mechanism):
    """Each point's composition in mechanism names (point.mapped); SpeciesError listing every
    unmapped name with its file and InChI."""
    unmapped = {}
    for p in points:
        mapped = {}
        for name, amount in p.composition.items():
            m = find(name, p.inchi.get(name))
            if m is None:
                unmapped.setdefault((p.file, name), p.inchi.get(name))
            else:
                mapped[m] = mapped.get(m, 0.0) + amount
        p.mapped = mapped
    if unmapped:
        lines = [f"  {name} (InChI {inchi or 'not given'}) in {file}"
                 for (file, name), inchi in sorted(unmapped.items())]
        raise SpeciesError(f"species of the data not found in {mechanism} (give them in "
                           "--species-key FILE):\n" + "\n".join(lines))
