"""The README's Python example runs as it stands."""
import os
import pathlib
import re

import pytest

README = pathlib.Path(os.environ.get("INTFVLAN_SOURCE_DIR", pathlib.Path(__file__).parents[2])) / "README.md"


def test_the_readme_example_runs():
    if not README.exists():
        pytest.skip(f"{README} is not there")
    section = README.read_text().split("\n## Python\n", 1)
    if len(section) < 2:
        pytest.skip("the README has no Python section")
    example = re.search(r"```python\n(.*?)```", section[1], re.S)
    assert example, "the Python section holds no example"
    exec(compile(example.group(1), str(README), "exec"), {})
