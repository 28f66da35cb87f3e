"""The type stubs name what the module has, so that editors show the truth."""
import ast
import pathlib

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
            stubbed.update(t.id for t in targets if isinstance(t, ast.Name))
    assert public(dir(iv)) == stubbed - ALIASES


def test_every_method_has_a_stub():
    for node in stub_tree().body:
        if not isinstance(node, ast.ClassDef) or node.name in ALIASES:
            continue
        cls = getattr(iv, node.name)
        if issubclass(cls, BaseException):
            continue
        stubbed = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        own = public(name for name in vars(cls))
        assert own <= stubbed | {"__enter__", "__exit__"}, node.name
