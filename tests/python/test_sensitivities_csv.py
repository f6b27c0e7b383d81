"""sensitivities.csv as a script reads it: Python's csv module, nothing custom."""
import csv
import json
import re


def read_ranked_csv(path, fieldnames, value):
    """The rows of a ranked CSV: its header, ranks 1..n and |value| falling, checked."""
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        assert reader.fieldnames == fieldnames
        rows = list(reader)
    assert [int(r["rank"]) for r in rows] == list(range(1, len(rows) + 1))
    magnitudes = [abs(float(r[value])) for r in rows]
    assert magnitudes == sorted(magnitudes, reverse=True)
    return rows


SENSITIVITIES_COLUMNS = ["rank", "reaction", "equation", "S", "index_from_0", "number_from_1",
                         "duplicate", "duplicate_group", "S_error"]
MERGED_COLUMNS = SENSITIVITIES_COLUMNS[:-2] + ["members", "S_error"]


def test_one_row_per_reaction_ranked_and_agreeing_with_the_other_outputs(species_run):
    directory, stdout = species_run
    summary = json.loads((directory / "summary.json").read_text())
    rows = read_ranked_csv(directory / "sensitivities.csv", SENSITIVITIES_COLUMNS, "S")

    n = summary["n_reactions"]
    assert n == 29
    assert len(rows) == n
    assert sorted(int(r["reaction"]) for r in rows) == list(range(n))

    printed = {int(k): v for k, v in re.findall(r"\nReaction +(\d+): (.{15})", stdout)}
    report = {}
    for line in (directory / "ignitionSensitivities.dat").read_text().splitlines():
        number, equation, _ = line.split("\t")
        report[int(number)] = equation.strip('"').strip()
    for row, entry in zip(rows, summary["sensitivities"]):
        k = int(row["reaction"])
        assert row["equation"] == report[k]
        assert f"{float(row['S']):15.6e}" == printed[k]
        # The same double in both machine-readable files.
        assert (entry["reaction"], entry["equation"], entry["S"]) == (k, row["equation"],
                                                                      float(row["S"]))
        assert entry["S_error"] == float(row["S_error"])

    # Every equation is a quoted field.
    raw = (directory / "sensitivities.csv").read_text().splitlines()[1:]
    assert all(re.fullmatch(r'\d+,\d+,"[^"]*",\S+', line) for line in raw), raw


def test_reactions_named_as_cantera_numbers_them_and_duplicates_summed(species_run):
    """index_from_0 is gas.reaction(i)'s i, number_from_1 the number papers give; duplicates
    carry their group, and the merged view sums each group."""
    import cantera as ct
    directory, _ = species_run
    gas = ct.Solution("h2o2.yaml")
    rows = read_ranked_csv(directory / "sensitivities.csv", SENSITIVITIES_COLUMNS, "S")
    groups = {}
    for row in rows:
        i = int(row["index_from_0"])
        reaction = gas.reaction(int(row["number_from_1"]) - 1)
        assert int(row["reaction"]) == i and reaction is not None
        assert row["equation"] == gas.reaction(i).equation
        assert row["duplicate"] == ("true" if reaction.duplicate else "false")
        if reaction.duplicate:
            groups.setdefault(int(row["duplicate_group"]), []).append(row)
        else:
            assert row["duplicate_group"] == ""
    # h2o2.yaml's three pairs, each named by its first member's number.
    assert {g: sorted(int(r["number_from_1"]) for r in m) for g, m in groups.items()} == \
        {24: [24, 29], 25: [25, 26], 27: [27, 28]}

    merged = read_ranked_csv(directory / "sensitivities-merged.csv", MERGED_COLUMNS, "S")
    assert len(merged) == len(rows) - len(groups)
    summary = json.loads((directory / "summary.json").read_text())
    for row, entry in zip(merged, summary["sensitivities_merged"]):
        members = [int(n) for n in row["members"].split()]
        assert entry["members"] == members and entry["S"] == float(row["S"])
        if row["duplicate"] == "true":
            assert sorted(int(r["number_from_1"]) for r in groups[members[0]]) == members
            assert float(row["S"]) == sum(float(r["S"]) for r in sorted(
                groups[members[0]], key=lambda r: int(r["index_from_0"])))
        else:
            assert members == [int(row["number_from_1"])]


def test_thermo_csv_one_row_per_species_ranked_and_agreeing_with_the_other_outputs(species_run):
    directory, stdout = species_run
    summary = json.loads((directory / "summary.json").read_text())
    rows = read_ranked_csv(directory / "thermo-sensitivities.csv",
                           ["rank", "species", "name", "dlntau_dHf"], "dlntau_dHf")
    n = summary["n_species"]
    assert len(rows) == n

    table = {}
    for line in (directory / "thermoSensitivities.dat").read_text().splitlines():
        number, name, value = line.split("\t")
        table[int(number)] = (name.strip('"').strip(), value)
    block = stdout[stdout.index("species by |d ln tau / d Hf|"):]
    for row, entry in zip(rows, summary["thermo_sensitivities"]):
        i = int(row["species"])
        value = float(row["dlntau_dHf"])
        assert table[i] == (row["name"], f"{value:15.6e}")
        assert (entry["species"], entry["name"], entry["dlntau_dHf"]) == (i, row["name"], value)
        if int(row["rank"]) <= 10:
            line = rf" +{row['rank']} +{i}  {re.escape(row['name'])} +{re.escape(f'{value:.6e}')}"
            assert re.search(rf"\n{line}\n", block), line
    raw = (directory / "thermo-sensitivities.csv").read_text().splitlines()[1:]
    assert all(re.fullmatch(r'\d+,\d+,"[^"]*",\S+', line) for line in raw), raw
