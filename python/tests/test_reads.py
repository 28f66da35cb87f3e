"""Reads never write: a lookup of an interface the table does not hold leaves the table as it was."""
import pytest

import intfvlanid as iv

READS = [
    ("vlans", lambda root, intf: root.vlans(intf)),
    ("internal_vlan", lambda root, intf: root.internal_vlan(intf)),
    ("vlan_of", lambda root, intf: root.vlan_of(intf) if root.flavour == "single" else None),
]


@pytest.mark.parametrize("intf, answer", [("Ethernet7", set()), ("Vlan30", {30}), ("Port-Channel4", set())])
@pytest.mark.parametrize("name, read", READS, ids=[name for name, _ in READS])
def test_a_read_of_an_absent_interface_adds_no_row(sw, flavour, intf, answer, name, read):
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root(flavour)
    before = root.table()
    events = []
    root.on_change(events.append)
    read(root, intf)
    if name == "vlans":
        # What the interface's set would hold, had the table one.
        assert root.vlans(intf) == answer
    assert root.table() == before
    assert events == []
    root.verify()

