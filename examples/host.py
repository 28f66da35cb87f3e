#!/usr/bin/env python3
"""examples/host.py - a Python host of the library, beside embed.cpp.

It publishes a small switch configuration, lets a root of each flavour keep
its interface <-> VLAN table current, watches the single flavour's table,
reads both back, hands a VLAN over, audits, and tears down. Exits 1 when a
read is wrong.

    PYTHONPATH=<prefix>/lib/python3.11/dist-packages python3 examples/host.py
"""
import sys

import intfvlanid as iv

failures = 0


def show(what, got, want):
    global failures
    print(f"{what} = {got}")
    if got != want:
        print(f"wrong: {what} should be {want}", file=sys.stderr)
        failures += 1


def closed_error(read):
    try:
        read()
    except iv.ClosedError:
        return True
    return False


def main():
    # Ethernet1 and Ethernet2 are routed ports that both want VLAN 10 (the
    # first one reported gets it); VLAN 20 is a primary VLAN whose secondary
    # 30 its VLAN interface routes.
    with iv.Switch() as sw:
        sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=10)
        sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=10)
        sw.vlan(20)
        sw.vlan(30, type=1, primary=20)
        single, set_ = sw.root("single"), sw.root("set")

        changes = []
        single.on_change(changes.append)

        holder = single.holder(10)
        assert holder is not None, "VLAN 10 has no holder"
        waiter = "Ethernet2" if holder == "Ethernet1" else "Ethernet1"
        show("holder of 10", holder, "Ethernet1" if holder == "Ethernet1" else "Ethernet2")
        show("holder of 10 in the set flavour", set_.holder(10), holder)
        show("interface of 20", single.interface_of(20), "Vlan20")
        show("VLAN of Vlan10", single.vlan_of("Vlan10"), None)
        show("VLAN set of the holder", single.vlans(holder), {10})
        show("VLAN set of Vlan20", single.vlans("Vlan20"), {20, 30})
        show("waiting", single.waiting(), [{"intf": waiter, "vlan": 10, "heldBy": holder}])

        # The holder stops being a routed port: VLAN 10 passes to the waiting one.
        sw.port(holder, mode=0)
        show("holder of 10 after the hand-over", single.holder(10), waiter)
        show("table changes seen", len(changes) > 0, True)
        for root in (single, set_):
            root.verify()
        before_teardown = len(changes)
    # Leaving the block closed the switch: every grant went back, as the
    # watch heard (a closed root answers no more reads).
    returned = {(c["intf"], c["vlan"]) for c in changes[before_teardown:]
                if c["attribute"] == "vlanId" and c["present"]}
    show("VLAN 10 back on Vlan10 after teardown", ("Vlan10", 10) in returned, True)
    show("VLAN 30 back on Vlan30 after teardown", ("Vlan30", 30) in returned, True)
    show("reads after teardown", closed_error(lambda: single.vlans("Vlan20")), True)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except iv.Error as e:
        print(f"error: {e}", file=sys.stderr)
        sys.exit(1)
