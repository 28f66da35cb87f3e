"""The module's opening example, as a user would run it."""
import intfvlanid as iv


def test_opening_example(teardown):
    sw = iv.Switch()
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    single = sw.root("single")
    assert single.holder(100) == "Ethernet1"
    assert single.vlans("Vlan10") == {10, 20}
    events = []
    single.on_change(events.append)
    with sw.batch():
        sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=100)
        sw.delete_port("Ethernet1")
        # Deferred: the roots have seen nothing yet.
        assert single.holder(100) == "Ethernet1"
        assert events == []
    assert single.holder(100) == "Ethernet2"
    assert {"flavour": "single", "attribute": "internalVlanId", "intf": "Ethernet2", "vlan": 100,
            "present": True} in events
    single.verify()
    sets = teardown(single, sw.close)
    assert single.closed
    # doPrepareToDie withdrew every grant.
    assert sets["Vlan100"] == {100} and sets["Ethernet2"] == set()


def test_both_flavours_at_once_agree():
    sw = iv.Switch()
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    single, set_ = sw.root("single"), sw.root("set")
    assert isinstance(single, iv.SingleRoot) and isinstance(set_, iv.SetRoot)
    assert [r.flavour for r in sw.roots] == ["single", "set"]
    for root in (single, set_):
        assert root.holder(100) == "Ethernet1"
        assert root.internal_vlan("Ethernet1") == 100
        assert root.vlans("Vlan10") == {10, 20}
        root.verify()
    assert single.table()["internalVlanIdSet"] == set_.table()["intfIdVlanIdSet"]
    sw.close()


def test_single_flavour_lookups():
    sw = iv.Switch()
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    single = sw.root("single")
    assert single.interface_of(100) == "Ethernet1"
    assert single.interface_of(200) == "Vlan200"
    assert single.vlan_of("Ethernet1") == 100
    # While a routed port holds VLAN 100, its VLAN interface stands for none.
    assert single.vlan_of("Vlan100") is None
    assert single.vlan_of("Vlan200") == 200
    assert single.vlan_of("Ethernet9") is None
    assert single.table() == {
        "routedPortName": {100: "Ethernet1"},
        "internalVlanId": {"Ethernet1": 100},
        "internalVlanIdSet": {"Ethernet1": {100}, "Vlan100": set()},
    }
    sw.close()


def test_a_root_released_without_close_leaves_its_table():
    sw = iv.Switch()
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root("single")
    table = root.table_generic()
    del root
    assert sw.roots == []
    # The table still holds what the root wrote.
    assert table.read("routedPortName", 100) == "Ethernet1"
    sw.close()
