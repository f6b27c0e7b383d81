"""Every option that --help names is documented where users look for it: README.md and
doc/usage.md by its command-line name, doc/python.md by its keyword of tausens.ignition."""
import os
import re
import subprocess

import pytest

from conftest import CHECKOUT, tausens_binary


def help_options():
    """The options --help lists: each entry's names, such as '-q' and '--quiet'."""
    text = subprocess.run([tausens_binary(), "--help"], capture_output=True, text=True,
                          check=True).stdout
    names = set()
    for entry in re.findall(r"^  (-[\w-]+(?:, --[\w-]+)?)", text, re.M):
        names.update(n.strip() for n in entry.split(","))
    return sorted(names)


def mentions(text, name):
    return re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", text) is not None


def test_help_lists_every_option_of_the_run():
    # The parse of --help itself: a check of the checks below.
    assert {"-T", "-g", "--density-top", "--error-estimate", "--quiet", "--limits"} <= \
        set(help_options())


@pytest.mark.parametrize("document", ["README.md", "doc/usage.md"])
def test_the_command_line_documents_name_every_option(document):
    with open(os.path.join(CHECKOUT, document), encoding="utf-8") as f:
        text = f.read()
    missing = [name for name in help_options() if not mentions(text, name)]
    assert not missing, f"{document} does not name {missing}"


def test_the_python_document_names_every_keyword():
    core = pytest.importorskip("tausens._core")
    with open(os.path.join(CHECKOUT, "doc", "python.md"), encoding="utf-8") as f:
        text = f.read()
    keywords = dict(core.option_names())
    listed = set(help_options())
    assert listed <= set(keywords), "an option of --help is not in the option table"
    assert keywords["-g"] == "grid_every"
    missing = [f"{keywords[name]} ({name})" for name in listed
               if keywords[name] and not mentions(text, f"`{keywords[name]}`")]
    assert not missing, f"doc/python.md does not name {missing}"
