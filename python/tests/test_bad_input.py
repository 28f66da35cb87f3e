"""Bad input: a Python exception with the library's message, never a crash."""
import pytest

import intfvlanid as iv

VLAN_RANGE = "VlanId::value < 1 or > 4094 not allowed"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda sw: sw.vlan(0), iv.RangeError, "vlan: VLAN 0 is outside 1..4094"),
        (lambda sw: sw.vlan(4095), iv.RangeError, "vlan: VLAN 4095 is outside 1..4094"),
        (lambda sw: sw.vlan(-1), iv.RangeError, "vlan: VLAN -1 is outside 1..4094"),
        (lambda sw: sw.vlan(2**80), iv.RangeError, f"vlan: VLAN {2**80} is outside 1..4094"),
        (lambda sw: sw.vlan(2**300), iv.RangeError, "vlan: VLAN (a number of 301 bits) is outside 1..4094"),
        (lambda sw: sw.vlan(20, primary=4095), iv.RangeError, "primary: VLAN 4095 is outside 0..4094"),
        (lambda sw: sw.port("Ethernet1", native_vlan=5000), iv.RangeError, "native_vlan: VLAN 5000 is outside 1..4094"),
        (lambda sw: sw.svi(10, secondaries={4095: True}), iv.RangeError, "secondaries: VLAN 4095 is outside 1..4094"),
        (lambda sw: sw.vlan(10, type=2**32), ValueError, "type: must be a VLAN type"),
        (lambda sw: sw.vlan("10"), TypeError, "vlan must be an int, not str"),
        (lambda sw: sw.vlan(True), TypeError, "vlan must be an int, not bool"),
        (lambda sw: sw.port("Ethernet1", mode="routed"), TypeError, "mode must be an int"),
        (lambda sw: sw.svi(10, default=1), TypeError, "default must be a bool"),
        (lambda sw: sw.svi(10, secondaries=[20]), TypeError, "dict"),
        (lambda sw: sw.port(""), ValueError, "interface name is empty"),
        (lambda sw: sw.port(7), TypeError, "intf must be a str"),
        (lambda sw: sw.port("Ether\x1b[2Jnet1"), ValueError, "control character"),
        (lambda sw: sw.port("Ethernet\x851"), ValueError, "control character"),
        (lambda sw: sw.port("Ethernet\x9f"), ValueError, "control character"),
        (lambda sw: sw.port("Ethernet\ud8001"), ValueError, "lone surrogate"),
        (lambda sw: sw.delete_port("Ethernet\udcff"), ValueError, "lone surrogate"),
        (lambda sw: sw.root("set").vlans("Ethernet\ud800"), ValueError, "lone surrogate"),
        (lambda sw: sw.port("Vlan10"), ValueError, "Vlan10 is a VLAN interface"),
        (lambda sw: sw.root("both"), ValueError, "flavour must be"),
        (lambda sw: sw.root("set").holder(0), iv.RangeError, "vlan: VLAN 0 is outside 1..4094"),
        (lambda sw: sw.primary_vlan(10), iv.NotAllowedError, "derived"),
        (lambda sw: sw.root("single").on_change(print, on_error=3), TypeError, "on_error"),
    ],
)
def test_bad_input_is_refused_with_the_reason(sw, call, error, message):
    with pytest.raises(error, match=None) as raised:
        call(sw)
    assert message in str(raised.value)
    assert "\x1b" not in str(raised.value)
    # Nothing half-done: the switch still works.
    root = sw.root("single")
    sw.port("Ethernet9", mode=iv.ROUTED, native_vlan=900)
    assert root.holder(900) == "Ethernet9"
    root.verify()


def test_library_errors_share_one_base():
    for error in (iv.RangeError, iv.ConversionError, iv.NameInUseError, iv.GenericTypeError, iv.ConstError,
                  iv.BadIndexError, iv.NotSupportedError, iv.UnknownArgError, iv.AuditError, iv.ScenarioError):
        assert issubclass(error, iv.Error)
    assert issubclass(iv.RangeError, ValueError) and issubclass(iv.GenericTypeError, TypeError)
    assert issubclass(iv.AuditError, AssertionError)


def test_a_closed_switch_refuses_inputs_and_roots():
    sw = iv.Switch()
    sw.close()
    sw.close()
    with pytest.raises(iv.ClosedError, match="closed"):
        sw.vlan(10)
    with pytest.raises(iv.ClosedError, match="closed"):
        sw.root("single")


def test_a_closed_root_refuses_what_needs_the_root():
    sw = iv.Switch()
    single, set_ = sw.root("single"), sw.root("set")
    single.close()
    set_.close()
    for call in (single.verify, single.table, single.waiting, single.generic, set_.table,
                 lambda: set_.holder(10), lambda: single.holder(10), lambda: set_.vlans("Vlan10")):
        with pytest.raises(iv.ClosedError, match="closed"):
            call()


def test_any_integer_type_is_a_number(sw):
    import enum

    class Vlans(enum.IntEnum):
        SERVERS = 100

    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=Vlans.SERVERS)
    root = sw.root("single")
    assert root.holder(Vlans.SERVERS) == "Ethernet1"
