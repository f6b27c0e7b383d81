"""The source folders are floors: a file includes only its own floor and the
floors below it, each floor's library links only floors below it, and no
chain of includes comes back to where it started."""
import pathlib
import re

import pytest

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def cmake_floors(text):
    """The floors, lowest first, as the build adds them: the loop of src/CMakeLists.txt
    whose body adds each as a subdirectory."""
    loop = re.search(r"foreach\(\s*(\w+)\s+([^)]*)\)\s*add_subdirectory\(\s*\$\{\1\}\s*\)",
                     text)
    return loop.group(2).split() if loop else []


FLOORS = cmake_floors((SRC / "CMakeLists.txt").read_text())


def project_includes(path):
    """The project headers `path` includes, as paths below src/."""
    found = []
    for name in INCLUDE.findall(path.read_text()):
        target = name if "/" in name else f"{path.parent.name}/{name}"
        if (SRC / target).is_file():
            found.append(target)
    return found


def graph():
    return {str(f.relative_to(SRC)): project_includes(f)
            for floor in FLOORS for f in sorted((SRC / floor).glob("*.[ch]*"))
            if f.suffix in (".h", ".cpp")}


def upward(edges):
    rank = {floor: i for i, floor in enumerate(FLOORS)}
    return [(src, dst) for src, targets in edges.items() for dst in targets
            if rank[dst.split("/")[0]] > rank[src.split("/")[0]]]


def cycle(edges):
    """One chain of includes that returns to its start, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in edges.get(node, []):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt] if nxt in path else [node, nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for start in edges:
        if start not in state:
            found = visit(start, [start])
            if found:
                return found
    return None


def test_the_floors_are_the_builds_and_every_folder_is_one():
    assert FLOORS, "no floor loop found in src/CMakeLists.txt"
    folders = sorted(p.name for p in SRC.iterdir() if p.is_dir())
    assert sorted(FLOORS) == folders


@pytest.mark.parametrize("text, floors", [
    ("foreach(floor core numerics run)\n  add_subdirectory(${floor})\nendforeach()",
     ["core", "numerics", "run"]),
    ("foreach(f a\n        b)\n  add_subdirectory(${f})\nendforeach()", ["a", "b"]),
    ("foreach(f a b)\n  message(${f})\nendforeach()", []),
])
def test_the_floor_order_is_read_from_the_build(text, floors):
    assert cmake_floors(text) == floors


def test_every_source_file_sits_on_a_floor():
    stray = [str(p.relative_to(SRC)) for p in SRC.rglob("*.[ch]*")
             if p.suffix in (".h", ".cpp") and p.parent.name not in FLOORS]
    assert stray == []


def test_no_include_runs_upward_and_none_comes_back():
    edges = graph()
    assert upward(edges) == []
    assert cycle(edges) is None


def test_each_floor_links_only_floors_below():
    rank = {floor: i for i, floor in enumerate(FLOORS)}
    for floor in FLOORS:
        text = (SRC / floor / "CMakeLists.txt").read_text()
        linked = re.search(r"FLOORS([^)]*)\)", text)
        for below in (linked.group(1).split() if linked else []):
            assert rank[below] < rank[floor], f"{floor} links {below}"


@pytest.mark.parametrize("edges, broken", [
    ({"core/a.h": ["run/b.h"], "run/b.h": []}, "upward"),
    ({"reactor/a.h": ["reactor/b.h"], "reactor/b.h": ["reactor/a.h"]}, "cycle"),
    ({"bvp/a.cpp": ["core/b.h", "bvp/a.h"], "bvp/a.h": [], "core/b.h": []}, None),
])
def test_the_checks_see_what_they_look_for(edges, broken):
    assert bool(upward(edges)) == (broken == "upward")
    assert (cycle(edges) is not None) == (broken == "cycle")
