"""The case and the reactions as the figures write them, against the words a person writes."""
import pytest

from tausens.figures.text import case_title, mixture, reaction_label


@pytest.mark.parametrize("given, words", [
    # A fuel in air, whatever its amounts: the fuel's share.
    (("H2:2,O2:1,N2:3.76",), "29.6 % H2 in air"),
    (("H2:0.2958579881656805,O2:0.14792899408284024,N2:0.5562130177514794",), "29.6 % H2 in air"),
    (("CH4:1,O2:2,N2:7.52",), "9.51 % CH4 in air"),
    # Not air: every species, the largest first.
    (("H2:1,O2:1,AR:8",), "80 % AR, 10 % H2, 10 % O2"),
    (("A:5,B:4,C:3,D:2,E:1",), "33.3 % A, 26.7 % B, 20 % C, 13.3 % D, 1 more"),
    (("N2:1",), "100 % N2"),
    # A fuel, an oxidizer and phi, as --phi gives them.
    (("CH4:0.1,O2:0.2,N2:0.7", "CH4:1", "O2:1,N2:3.76", 0.5), "CH4/air, φ = 0.5"),
    (("x", "NC7H16:1", "O2:1,AR:3.76", 1.0), "NC7H16/O2 + 3.76 AR, φ = 1"),
    (("not a composition",), "not a composition"),
])
def test_the_mixture_in_a_few_words(given, words):
    assert mixture(*given) == words


def test_the_case_and_a_reaction():
    assert case_title("/data/gri30.yaml", "H2/air, φ = 1", 1200.0, 10.0,
                      "constant-volume") == \
        "gri30.yaml, H2/air, φ = 1, T0 = 1200 K, P = 10 atm, constant volume"
    assert reaction_label({"reaction": 37, "equation": "H + O2 <=> O + OH"}) == \
        "H + O2 <=> O + OH (R38)"
    assert reaction_label({"reaction": 26, "equation": "2 HO2 <=> H2O2 + O2",
                           "duplicate": True}) == "2 HO2 <=> H2O2 + O2 (R27, duplicate)"
    # A duplicate group drawn as one bar: every member's number.
    assert reaction_label({"reaction": 26, "equation": "2 HO2 <=> H2O2 + O2", "duplicate": True,
                           "members": [27, 28]}) == "2 HO2 <=> H2O2 + O2 (R27 + R28, duplicates)"
