"""run_scenario gives what `intfvlan run --format json` prints."""
import json
import os
import subprocess
from typing import Any

import pytest

import intfvlanid as iv

COMMAND = os.environ.get("INTFVLAN_COMMAND")
needs_command = pytest.mark.skipif(not COMMAND, reason="INTFVLAN_COMMAND names no intfvlan command")
# The command carries its own sanitizer runtime, if any; what python3 was
# given to load one is not for it.
COMMAND_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def command_output(path, *options):
    assert COMMAND
    done = subprocess.run([COMMAND, "run", str(path), "--format", "json", *options],
                          capture_output=True, text=True, check=True, env=COMMAND_ENV)
    return [json.loads(line) for line in done.stdout.splitlines()]


@needs_command
@pytest.mark.parametrize("options", [(), ("--verify",), ("--teardown",), ("--flavour", "set"),
                                     ("--flavour", "single", "--teardown")])
def test_the_example_scenario_as_the_command_prints_it(tmp_path, options):
    assert COMMAND
    example = tmp_path / "example.json"
    example.write_text(subprocess.run([COMMAND, "example"], capture_output=True, text=True, check=True,
                                      env=COMMAND_ENV).stdout)
    keywords: dict[str, Any] = {"verify": "--verify" in options, "teardown": "--teardown" in options}
    if "--flavour" in options:
        keywords["flavour"] = options[options.index("--flavour") + 1]
    assert iv.run_scenario(example, **keywords) == command_output(example, *options)
    # A dict is the same scenario.
    assert iv.run_scenario(json.loads(example.read_text()), **keywords) == command_output(example, *options)


def test_a_scenario_as_a_dict():
    states = iv.run_scenario({
        "config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 100}}},
        "changes": [
            {"op": "set", "path": "/config/switchIntfConfig/Ethernet2", "value": {"switchportMode": 5, "nativeVlan": 100}},
            {"op": "show"},
            {"op": "delete", "path": "/config/switchIntfConfig/Ethernet1"},
        ],
    }, flavour="single")
    assert [s["step"] for s in states] == [1, 3]
    assert states[0]["single"]["routedPortName"] == {"100": "Ethernet1"}
    assert states[0]["singleNotes"]["waiting"] == [{"intf": "Ethernet2", "vlan": 100, "heldBy": "Ethernet1"}]
    assert states[1]["single"]["routedPortName"] == {"100": "Ethernet2"}
    assert "set" not in states[1]


@pytest.mark.parametrize(
    "scenario, pointer",
    [
        ({"config": {"vlanConfig": {"4095": {}}}}, "/config/vlanConfig/4095"),
        ({"config": {"switchIntfConfig": {"Vlan10": {}}}}, "/config/switchIntfConfig/Vlan10"),
        ({"surprise": 1}, "/surprise"),
        ({"changes": [{"op": "set", "path": "/nowhere", "value": 1}]}, "/changes/0/path"),
    ],
)
def test_bad_scenarios_are_refused_with_the_pointer(scenario, pointer):
    with pytest.raises(iv.ScenarioError) as raised:
        iv.run_scenario(scenario)
    assert raised.value.pointer == pointer
    assert str(raised.value).startswith("<dict>: " + pointer + ": ")


def test_a_file_that_is_not_json(tmp_path):
    bad = tmp_path / "bad.json"
    bad.write_text("{not json")
    with pytest.raises(iv.ScenarioError, match="bad.json"):
        iv.run_scenario(bad)
    with pytest.raises(iv.ScenarioError):
        iv.run_scenario(tmp_path / "missing.json")
    with pytest.raises(TypeError):
        iv.run_scenario(42)  # type: ignore[arg-type]
    with pytest.raises(ValueError, match="flavour"):
        iv.run_scenario({}, flavour="all")  # type: ignore[arg-type]


def test_a_file_error_without_a_position_names_none(tmp_path):
    with pytest.raises(iv.ScenarioError) as raised:
        iv.run_scenario(tmp_path)
    assert str(raised.value) == str(tmp_path) + ": cannot read: is a directory"
    assert raised.value.pointer == ""


def test_a_file_name_that_is_not_utf8(tmp_path):
    # os.fsdecode turns the byte 0xff into a lone surrogate; the file is
    # found by its bytes, and the message shows the byte escaped.
    name = os.fsdecode(os.fsencode(str(tmp_path)) + b"/odd\xff.json")
    with open(os.fsencode(name), "w") as f:
        f.write('{"changes": [{"op": "bogus"}]}')
    with pytest.raises(iv.ScenarioError) as raised:
        iv.run_scenario(name)
    assert raised.value.source == name
    assert str(raised.value).startswith(str(tmp_path) + "/odd\\xff.json: /changes/0/op: unknown op")


def test_a_file_past_max_input_size_is_refused_naming_the_keyword(tmp_path):
    small = tmp_path / "small.json"
    small.write_text('{"changes": []}')
    assert iv.run_scenario(small, max_input_size=15) == iv.run_scenario(small)
    with pytest.raises(iv.ScenarioError) as raised:
        iv.run_scenario(small, max_input_size=14)
    assert str(raised.value) == (
        str(small) + ": larger than the maximum input size of 14 bytes (max_input_size raises it)")
    with pytest.raises(ValueError, match="max_input_size"):
        iv.run_scenario(small, max_input_size=0)
    with pytest.raises(ValueError, match="max_input_size"):
        iv.run_scenario(small, max_input_size=-1)
