"""The type stubs name what the module has, so that editors show the truth."""
import ast
import enum
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import intfvlanid as iv

STUBS = pathlib.Path(__file__).resolve().parent.parent / "intfvlanid.pyi"
ALIASES = {"Flavour", "ChangeRecord"}


def stub_tree():
    return ast.parse(STUBS.read_text())


def public(names):
    return {n for n in names if not n.startswith("_") or n == "__version__"}


def test_every_name_of_the_module_has_a_stub_and_back():
    tree = stub_tree()
    stubbed = set()
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            stubbed.add(node.name)
        elif isinstance(node, (ast.AnnAssign, ast.Assign)):
            targets = [node.target] if isinstance(node, ast.AnnAssign) else node.targets
            stubbed.update(t.id for t in targets if isinstance(t, ast.Name))  # type: ignore[attr-defined]
    assert public(dir(iv)) == stubbed - ALIASES


def test_every_method_has_a_stub():
    for node in stub_tree().body:
        if not isinstance(node, ast.ClassDef) or node.name in ALIASES:
            continue
        cls = getattr(iv, node.name)
        if issubclass(cls, (BaseException, enum.Enum)):
            continue
        stubbed = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        own = public(name for name in vars(cls))
        assert own <= stubbed | {"__enter__", "__exit__"}, node.name


SOURCE = pathlib.Path(os.environ.get("INTFVLAN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BLOCK = re.compile(r"^```python\n(.*?)^```$", re.S | re.M)


def test_the_tests_and_examples_type_check_against_the_stubs(tmp_path):
    """mypy --strict over the tests, examples/host.py and every Python example of the docs, against
    intfvlanid.pyi: a stub that drifts from what they call fails here."""
    if shutil.which("mypy") is None:
        pytest.fail("mypy is not installed (Debian package mypy; scripts/setup.sh installs it)")
    files = sorted(str(p) for p in pathlib.Path(__file__).parent.glob("*.py"))
    files.append(str(SOURCE / "examples" / "host.py"))
    for doc in [SOURCE / "README.md"] + sorted((SOURCE / "docs").glob("*.md")):
        for n, block in enumerate(BLOCK.findall(doc.read_text())):
            sample = tmp_path / f"{doc.stem.replace('-', '_')}_sample_{n}.py"
            sample.write_text(block)
            files.append(str(sample))
    # The stubs of the source tree, alone in a folder (not the module beside them); python3's own
    # packages (pytest) for the rest. Tests may leave their own functions unannotated, but every call
    # they make into the module is checked.
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    shutil.copy(STUBS, stubs / STUBS.name)
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONPATH")}
    env["MYPYPATH"] = str(stubs)
    done = subprocess.run(
        ["mypy", "--strict", "--allow-untyped-defs", "--allow-incomplete-defs", "--allow-untyped-calls",
         "--disable-error-code", "var-annotated",
         "--no-incremental", "--cache-dir", os.devnull, "--python-executable", sys.executable, *files],
        capture_output=True, text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
