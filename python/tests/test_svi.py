"""Private VLANs: which interface routes each secondary of primary 10 (secondaries 20, 30)."""
import pytest

import intfvlanid as iv


@pytest.fixture
def pvlan(sw):
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)
    sw.vlan(30, type=2, primary=10)
    return sw


def routes(root):
    return {r["vlan"]: (r["routed"], r["intf"]) for r in root.secondaries()}


def test_default_mapping_routes_every_secondary_through_the_primary(pvlan, flavour):
    root = pvlan.root(flavour)
    assert pvlan.pvlan_state() == {10: {20: 1, 30: 2}}
    assert root.vlans("Vlan10") == {10, 20, 30}
    assert root.vlans("Vlan20") == set()
    assert root.vlans("Vlan30") == set()
    assert routes(root) == {20: ("primaryInterface", "Vlan10"), 30: ("primaryInterface", "Vlan10")}
    root.verify()


def test_mapping_list_decides_without_the_default(pvlan, flavour):
    pvlan.svi(10, default=False, secondaries={20: True})
    root = pvlan.root(flavour)
    assert root.vlans("Vlan10") == {10, 20}
    # Layer 2 only: no interface routes 30.
    assert 30 not in root.vlans("Vlan30")
    assert routes(root)[30] == ("layer2Only", None)
    root.verify()

    pvlan.svi(10, secondaries={30: True})
    assert root.vlans("Vlan10") == {10, 20, 30}
    root.verify()

    pvlan.delete_svi_secondary(10, 30)
    assert root.vlans("Vlan10") == {10, 20}
    assert root.vlans("Vlan30") == set()
    root.verify()

    # The default mapping makes the list irrelevant.
    pvlan.svi(10, default=True)
    assert root.vlans("Vlan10") == {10, 20, 30}
    pvlan.svi(10, secondaries={20: False})
    assert root.vlans("Vlan10") == {10, 20, 30}
    root.verify()


def test_a_vlan_that_stops_being_a_secondary_goes_home(pvlan, flavour):
    root = pvlan.root(flavour)
    pvlan.vlan(30, type=iv.NORMAL, primary=0)
    assert pvlan.pvlan_state() == {10: {20: 1}}
    assert root.vlans("Vlan30") == {30}
    assert root.vlans("Vlan10") == {10, 20}
    root.verify()


@pytest.mark.parametrize("change", ["private type", "deleted"])
def test_a_primary_that_cannot_have_secondaries_sends_them_home(pvlan, flavour, change):
    root = pvlan.root(flavour)
    if change == "deleted":
        pvlan.delete_vlan(10)
    else:
        pvlan.vlan(10, type=iv.VlanType.COMMUNITY)
    assert root.vlans("Vlan20") == {20}
    assert root.vlans("Vlan30") == {30}
    assert routes(root) == {20: ("home", "Vlan20"), 30: ("home", "Vlan30")}


def test_teardown_returns_the_secondaries(pvlan, flavour, teardown):
    root = pvlan.root(flavour)
    sets = teardown(root, pvlan.close)
    assert sets["Vlan10"] == {10}
    assert sets["Vlan20"] == {20}
    assert sets["Vlan30"] == {30}


def test_explicit_private_vlan_state_is_published_as_given():
    sw = iv.Switch(explicit_pvlan=True)
    sw.vlan(10)
    sw.primary_vlan(10, secondaries={20: 1})
    root = sw.root("single")
    assert root.vlans("Vlan10") == {10, 20}
    sw.primary_vlan(10, secondaries={30: 1})
    assert root.vlans("Vlan10") == {10, 20, 30}
    sw.delete_pvlan_secondary(10, 20)
    assert root.vlans("Vlan10") == {10, 30}
    assert root.vlans("Vlan20") == {20}
    sw.delete_primary_vlan(10)
    assert root.vlans("Vlan10") == {10}
    assert sw.pvlan_state() == {}
    root.verify()
    sw.close()


def test_a_secondary_held_by_a_routed_port_is_a_conflict(sw):
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=20)
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)
    assert [c["kind"] for c in sw.conflicts()] == ["routedPortPrivateVlan"]
    assert sw.conflicts()[0]["vlan"] == 20
