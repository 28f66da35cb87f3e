"""The Python examples of the docs run as they stand.

Every ```python block of README.md and docs/*.md is a whole example and runs
on its own. README.md and docs/python.md must each hold one: an example that
went missing in a move fails here instead of being skipped.
"""
import os
import pathlib
import re

import pytest

SOURCE = pathlib.Path(os.environ.get("INTFVLAN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
MUST_HAVE_AN_EXAMPLE = ("README.md", "docs/python.md")
BLOCK = re.compile(r"^```python\n(.*?)^```$", re.S | re.M)


def documents():
    return [SOURCE / "README.md"] + sorted((SOURCE / "docs").glob("*.md"))


def examples():
    found = []
    for path in documents():
        text = path.read_text()
        for m in BLOCK.finditer(text):
            line = text.count("\n", 0, m.start(1)) + 1
            found.append(pytest.param(path, line, m.group(1), id=f"{path.relative_to(SOURCE)}:{line}"))
    return found


@pytest.mark.parametrize("name", MUST_HAVE_AN_EXAMPLE)
def test_the_document_holds_a_python_example(name):
    path = SOURCE / name
    assert path.exists(), f"{path} is not there"
    assert BLOCK.search(path.read_text()), f"{name} holds no ```python example"


@pytest.mark.parametrize("path,line,code", examples())
def test_the_example_runs(path, line, code):
    # Blank lines first, so that a traceback names the document's own line.
    exec(compile("\n" * (line - 1) + code, str(path), "exec"), {})
