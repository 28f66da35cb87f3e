"""The hand-over of one VLAN among three routed ports, first come, first served."""
import pytest

import intfvlanid as iv


def wants(sw, port, vlan):
    if vlan is None:
        sw.port(port, mode=0)
    else:
        sw.port(port, mode=iv.ROUTED, native_vlan=vlan)


def test_one_vlan_among_three_ports(sw, flavour):
    root = sw.root(flavour)
    wants(sw, "EthernetA", 10)
    assert root.holder(10) == "EthernetA"
    wants(sw, "EthernetB", 10)
    wants(sw, "EthernetC", 10)
    # Waiting ports get nothing and never take the VLAN from its holder.
    assert root.holder(10) == "EthernetA"
    assert root.internal_vlan("EthernetB") is None
    assert root.waiting() == [
        {"intf": "EthernetB", "vlan": 10, "heldBy": "EthernetA"},
        {"intf": "EthernetC", "vlan": 10, "heldBy": "EthernetA"},
    ]
    root.verify()

    # The holder moves to a free VLAN: 10 passes to one of the waiting ports.
    wants(sw, "EthernetA", 20)
    assert root.holder(20) == "EthernetA"
    second = root.holder(10)
    assert second in {"EthernetB", "EthernetC"}
    third = ({"EthernetB", "EthernetC"} - {second}).pop()
    assert root.vlans(second) == {10}
    assert root.vlans("EthernetA") == {20}
    assert root.vlans("Vlan10") == set()
    assert root.waiting() == [{"intf": third, "vlan": 10, "heldBy": second}]
    root.verify()

    # That holder lets go: the last waiting port takes it.
    wants(sw, second, None)
    assert root.holder(10) == third
    assert root.vlans(second) == set()
    root.verify()

    # Nobody wants 10 any more: it goes back to its VLAN interface.
    wants(sw, third, None)
    assert root.holder(10) is None
    assert root.vlans("Vlan10") == {10}
    assert root.waiting() == []
    root.verify()


def test_a_holder_moving_to_a_taken_vlan_ends_with_nothing(sw, flavour):
    root = sw.root(flavour)
    wants(sw, "Ethernet1", 10)
    wants(sw, "Ethernet2", 20)
    wants(sw, "Ethernet3", 10)
    wants(sw, "Ethernet1", 20)
    assert root.holder(20) == "Ethernet2"
    assert root.holder(10) == "Ethernet3"
    assert root.internal_vlan("Ethernet1") is None
    root.verify()


@pytest.mark.parametrize("withdraw", ["mode", "delete"])
def test_teardown_returns_every_grant(flavour, withdraw, teardown):
    sw = iv.Switch()
    wants(sw, "Ethernet1", 10)
    wants(sw, "Ethernet2", 10)
    root = sw.root(flavour)
    if withdraw == "mode":
        wants(sw, "Ethernet1", None)
    else:
        sw.delete_port("Ethernet1")
    assert root.holder(10) == "Ethernet2"
    sets = teardown(root, sw.close)
    assert sets["Vlan10"] == {10}
    assert sets["Ethernet2"] == set()
