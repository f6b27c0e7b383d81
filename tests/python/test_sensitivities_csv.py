"""sensitivities.csv as a script reads it: Python's csv module, nothing custom."""
import csv
import json
import re


def test_one_row_per_reaction_ranked_and_agreeing_with_the_other_outputs(species_run):
    directory, stdout = species_run
    summary = json.loads((directory / "summary.json").read_text())
    with open(directory / "sensitivities.csv", newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f)
        assert reader.fieldnames == ["rank", "reaction", "equation", "S"]
        rows = list(reader)

    n = summary["n_reactions"]
    assert n == 29
    assert len(rows) == n
    assert [int(r["rank"]) for r in rows] == list(range(1, n + 1))
    assert sorted(int(r["reaction"]) for r in rows) == list(range(n))
    magnitudes = [abs(float(r["S"])) for r in rows]
    assert magnitudes == sorted(magnitudes, reverse=True)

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

    # Every equation is a quoted field.
    raw = (directory / "sensitivities.csv").read_text().splitlines()[1:]
    assert all(re.fullmatch(r'\d+,\d+,"[^"]*",\S+', line) for line in raw), raw
