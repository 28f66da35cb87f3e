"""Batches: deferred delivery, coalesced like a burst; new entries arrive whole."""
import intfvlanid as iv


def test_nothing_reaches_the_roots_until_the_outermost_batch_ends(sw, flavour):
    root = sw.root(flavour)
    with sw.batch():
        sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
        with sw.batch():
            sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=200)
        assert root.holder(200) is None
        sw.vlan(10)
        sw.vlan(20, type=1, primary=10)
        assert root.vlans("Vlan10") == {10}
    assert root.holder(100) == "Ethernet1"
    assert root.holder(200) == "Ethernet2"
    assert root.vlans("Vlan10") == {10, 20}
    root.verify()


def test_an_entry_created_and_deleted_in_one_burst_leaves_the_table_alone(sw, flavour):
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root(flavour)
    events = []
    root.on_change(events.append)
    with sw.batch():
        sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=200)
        sw.delete_port("Ethernet2")
    assert root.holder(100) == "Ethernet1"
    assert root.holder(200) is None
    assert events == []


def test_a_new_port_never_wants_vlan_1_on_its_way(sw, flavour):
    root = sw.root(flavour)
    events = []
    root.on_change(events.append)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    assert root.holder(100) == "Ethernet1"
    assert all(e["vlan"] != 1 for e in events)
    assert root.vlans("Vlan1") == {1}


def test_an_error_inside_a_batch_still_delivers_what_was_written(sw, flavour):
    root = sw.root(flavour)
    try:
        with sw.batch():
            sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
            raise KeyError("caller's own error")
    except KeyError:
        pass
    assert root.holder(100) == "Ethernet1"
    sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=200)
    assert root.holder(200) == "Ethernet2"
