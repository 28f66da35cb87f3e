"""One error family, one behaviour of a closed switch, reprs, and trace settings refused as ZEL_TRACE's are."""
import pytest

import intfvlanid as iv

SINGLE_READS = {
    "holder": lambda r: r.holder(10),
    "internal_vlan": lambda r: r.internal_vlan("Ethernet1"),
    "vlans": lambda r: r.vlans("Vlan10"),
    "table": lambda r: r.table(),
    "waiting": lambda r: r.waiting(),
    "secondaries": lambda r: r.secondaries(),
    "on_change": lambda r: r.on_change(print),
    "verify": lambda r: r.verify(),
    "generic": lambda r: r.generic(),
    "table_generic": lambda r: r.table_generic(),
    "interface_of": lambda r: r.interface_of(10),
    "vlan_of": lambda r: r.vlan_of("Vlan10"),
}
SWITCH_CALLS = {
    "vlan": lambda sw: sw.vlan(10),
    "delete_vlan": lambda sw: sw.delete_vlan(10),
    "port": lambda sw: sw.port("Ethernet1"),
    "delete_port": lambda sw: sw.delete_port("Ethernet1"),
    "svi": lambda sw: sw.svi(10),
    "delete_svi": lambda sw: sw.delete_svi(10),
    "delete_svi_secondary": lambda sw: sw.delete_svi_secondary(10, 20),
    "primary_vlan": lambda sw: sw.primary_vlan(10),
    "delete_primary_vlan": lambda sw: sw.delete_primary_vlan(10),
    "delete_pvlan_secondary": lambda sw: sw.delete_pvlan_secondary(10, 20),
    "pvlan_state": lambda sw: sw.pvlan_state(),
    "conflicts": lambda sw: sw.conflicts(),
    "batch": lambda sw: sw.batch().__enter__(),
    "root": lambda sw: sw.root("single"),
}


@pytest.mark.parametrize("closing", ["switch", "root"])
@pytest.mark.parametrize("name", sorted(SINGLE_READS))
def test_every_call_of_a_closed_root_raises_the_same_error(closing, name):
    sw = iv.Switch()
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=10)
    root = sw.root("single")
    generic = root.table_generic()
    if closing == "switch":
        sw.close()
    else:
        root.close()
    with pytest.raises(iv.ClosedError, match='the single root "intfVlanId" is closed'):
        SINGLE_READS[name](root)
    with pytest.raises(iv.ClosedError):
        generic.count("internalVlanId")
    assert root.closed and isinstance(iv.ClosedError("x"), RuntimeError)


@pytest.mark.parametrize("name", sorted(SWITCH_CALLS))
def test_every_call_of_a_closed_switch_raises_the_same_error(name):
    sw = iv.Switch(explicit_pvlan=True)
    sw.close()
    with pytest.raises(iv.ClosedError, match="the switch is closed"):
        SWITCH_CALLS[name](sw)
    sw.close()
    assert sw.closed and sw.roots == []


@pytest.mark.parametrize(
    "call, builtin",
    [
        (lambda sw: sw.vlan("10"), TypeError),
        (lambda sw: sw.port(7), TypeError),
        (lambda sw: sw.port(""), ValueError),
        (lambda sw: sw.port("Vlan10"), ValueError),
        (lambda sw: sw.port("Ethernet\ud800"), ValueError),
        (lambda sw: sw.vlan(10, type=2**32), ValueError),
        (lambda sw: sw.svi(10, default=1), TypeError),
        (lambda sw: sw.svi(10, secondaries=[20]), TypeError),
        (lambda sw: sw.primary_vlan(10), RuntimeError),
        (lambda sw: sw.root("both"), ValueError),
        (lambda sw: sw.root(5), TypeError),
        (lambda sw: sw.root("single", name=5), TypeError),
        (lambda sw: sw.root("single").on_change(print, on_error=3), TypeError),
        (lambda sw: sw.root("single").on_change(3), TypeError),
        (lambda sw: sw.root("single").table_generic().read("noSuchAttribute"), KeyError),
        (lambda sw: sw.root("single").table_generic().read(2**100), KeyError),
        (lambda sw: sw.root("single").table_generic().read(1.5), TypeError),
        (lambda sw: sw.root("single").table_generic().read("routedPortName", 1.5), TypeError),
        (lambda sw: iv.type_info("IntfVlanId::Nothing"), KeyError),
        (lambda sw: iv.type_info(5), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.run_scenario(42), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.run_scenario({}, flavour="all"), ValueError),  # type: ignore[arg-type]
        (lambda sw: iv.run_scenario({}, flavour=1), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.run_scenario({}, verify=1), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.run_scenario({}, max_input_size="big"), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.run_scenario({"config": object()}), ValueError),
        (lambda sw: iv.trace(5), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.trace_level("IntfVlanId", "8", True), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.trace_level("IntfVlanId", 8, 1), TypeError),  # type: ignore[arg-type]
        (lambda sw: iv.Switch(explicit_pvlan=1), TypeError),  # type: ignore[arg-type]
    ],
)
def test_every_refusal_is_an_error_of_the_module(sw, call, builtin):
    with pytest.raises(iv.Error) as raised:
        call(sw)
    assert isinstance(raised.value, builtin)


@pytest.mark.parametrize(
    "levels, message",
    [
        ("IntfVlanId/x", 'level "x" is not a number'),
        ("NoSuchFacility/1", 'unknown trace facility "NoSuchFacility"'),
        ("IntfVlanId/3", "level 3 of IntfVlanId does not exist"),
        ("IntfVlanId/32", "32"),
    ],
)
def test_trace_refuses_what_zel_trace_refuses(levels, message):
    with pytest.raises(iv.BadValueError, match=message) as raised:
        iv.trace(levels)
    assert "facilities: IntfVlanId, IntfVlanIdSet" in str(raised.value)


@pytest.mark.parametrize("facility, level, message", [
    ("NoSuchFacility", 1, 'unknown trace facility "NoSuchFacility"'),
    ("IntfVlanId", 3, "level 3 of IntfVlanId does not exist"),
    ("IntfVlanId", 32, 'level "32" is not a number from 0 to 31'),
])
def test_trace_level_refuses_what_zel_trace_refuses(facility, level, message):
    with pytest.raises(iv.BadValueError, match=message):
        iv.trace_level(facility, level, True)


def test_reprs_say_what_each_object_is():
    sw = iv.Switch()
    assert repr(sw) == "<intfvlanid.Switch derived private-VLAN state, no roots>"
    single, set_ = sw.root("single"), sw.root("set", "mine")
    assert repr(single) == '<intfvlanid.SingleRoot "intfVlanId">'
    assert repr(set_) == '<intfvlanid.SetRoot "mine">'
    assert repr(sw) == '<intfvlanid.Switch derived private-VLAN state, roots: single "intfVlanId", set "mine">'
    watch = single.on_change(print)
    assert repr(watch) == '<intfvlanid.Watch of the single table "intfVlanId">'
    watch.close()
    assert repr(watch) == '<intfvlanid.Watch of the single table "intfVlanId", closed>'
    single.close()
    assert repr(single) == '<intfvlanid.SingleRoot "intfVlanId", closed>'
    sw.close()
    assert repr(sw) == "<intfvlanid.Switch derived private-VLAN state, closed>"
    assert repr(iv.Switch(explicit_pvlan=True)) == "<intfvlanid.Switch explicit private-VLAN state, no roots>"
