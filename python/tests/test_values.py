"""Values: what the command refuses the module refuses, with the command's words."""
import enum

import pytest

import intfvlanid as iv

MODES = "access or 0, trunk or 1, routed or 5"
TYPES = "normal or 0, isolated or 1, community or 2"
LARGEST_MAX_INPUT = 2**62


def test_modes_and_types_are_int_enums_with_the_platform_names():
    assert issubclass(iv.SwitchportMode, enum.IntEnum) and issubclass(iv.VlanType, enum.IntEnum)
    assert {m.name.lower(): int(m) for m in iv.SwitchportMode} == {"access": 0, "trunk": 1, "routed": 5}
    assert {t.name.lower(): int(t) for t in iv.VlanType} == {"normal": 0, "isolated": 1, "community": 2}
    assert iv.ROUTED is iv.SwitchportMode.ROUTED and iv.NORMAL is iv.VlanType.NORMAL


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda sw: sw.port("Ethernet1", mode=2), f"mode: must be a switchport mode ({MODES}), not 2"),
        (lambda sw: sw.port("Ethernet1", mode=7), f"mode: must be a switchport mode ({MODES}), not 7"),
        (lambda sw: sw.vlan(10, type=9), f"type: must be a VLAN type ({TYPES}), not 9"),
        (lambda sw: sw.vlan(10, type=2**40), f"type: must be a VLAN type ({TYPES}), not {2**40}"),
        (lambda sw: sw.vlan(20, primary=-5), "primary: VLAN -5 is outside 0..4094"),
        (lambda sw: sw.vlan(20, primary=4095), "primary: VLAN 4095 is outside 0..4094"),
        (lambda sw: sw.vlan(0), "vlan: VLAN 0 is outside 1..4094"),
        (lambda sw: sw.vlan(-1), "vlan: VLAN -1 is outside 1..4094"),
        (lambda sw: sw.port("Ethernet1", native_vlan=5000), "native_vlan: VLAN 5000 is outside 1..4094"),
        (lambda sw: sw.svi(10, secondaries={4095: True}), "secondaries: VLAN 4095 is outside 1..4094"),
        (lambda sw: sw.delete_svi_secondary(10, 0), "secondary: VLAN 0 is outside 1..4094"),
        (lambda sw: sw.root("set").holder(0), "vlan: VLAN 0 is outside 1..4094"),
    ],
)
def test_a_value_the_command_refuses_is_refused_naming_argument_and_value(sw, call, message):
    with pytest.raises(iv.RangeError) as raised:
        call(sw)
    assert str(raised.value) == message


def test_the_enums_are_taken_where_ints_are(sw, flavour):
    sw.vlan(10)
    sw.vlan(20, type=iv.VlanType.ISOLATED, primary=10)
    sw.port("Ethernet1", mode=iv.SwitchportMode.ROUTED, native_vlan=100)
    sw.port("Ethernet2", mode=iv.SwitchportMode.TRUNK)
    root = sw.root(flavour)
    assert root.holder(100) == "Ethernet1"
    assert root.vlans("Vlan10") == {10, 20}


@pytest.mark.parametrize("length, refused", [(64, False), (65, True), (1000, True)])
def test_interface_names_keep_to_the_commands_limit(sw, length, refused):
    name = "Ethernet" + "1" * (length - len("Ethernet"))
    root = sw.root("single")
    for call in (lambda: sw.port(name, mode=iv.ROUTED, native_vlan=100), lambda: root.vlans(name),
                 lambda: root.internal_vlan(name)):
        if refused:
            with pytest.raises(iv.BadValueError, match=f"interface name is {length} bytes long; at most 64"):
                call()
        else:
            call()


@pytest.mark.parametrize(
    "scenario, keywords, error, message",
    [
        ("", {}, iv.BadValueError, "scenario: the file name is empty"),
        ({}, {"max_input_size": 0}, iv.BadValueError,
         f"max_input_size: 0 is not a byte count from 1 to {LARGEST_MAX_INPUT}"),
        ({}, {"max_input_size": LARGEST_MAX_INPUT + 1}, iv.BadValueError,
         f"max_input_size: {LARGEST_MAX_INPUT + 1} is not a byte count from 1 to {LARGEST_MAX_INPUT}"),
        ({}, {"max_input_size": -1}, iv.BadValueError,
         f"max_input_size: -1 is not a byte count from 1 to {LARGEST_MAX_INPUT}"),
    ],
)
def test_run_scenario_refuses_what_the_command_refuses(scenario, keywords, error, message):
    with pytest.raises(error) as raised:
        iv.run_scenario(scenario, **keywords)
    assert str(raised.value) == message


def test_the_largest_max_input_size_is_taken():
    assert iv.run_scenario({}, max_input_size=LARGEST_MAX_INPUT) == iv.run_scenario({})


@pytest.mark.parametrize("attribute", [1000, 2**31 - 1, -7, 2**64])
def test_a_generic_read_of_an_unknown_id_is_a_key_error(sw, attribute):
    table = sw.root("single").table_generic()
    with pytest.raises(KeyError, match="has no attribute with id"):
        table.read(attribute)
