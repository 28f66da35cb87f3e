"""Shared fixtures: a switch that is closed after each test, and the two flavours."""
import pytest

import intfvlanid as iv


@pytest.fixture
def sw():
    switch = iv.Switch()
    yield switch
    switch.close()


@pytest.fixture(params=["single", "set"])
def flavour(request):
    return request.param


def sets_after(root, action):
    """The root's VLAN sets after `action` (a close, say), from the sets before and the changes it made:
    a closed root answers nothing, but its watches hear the teardown."""
    sets = {intf: set(vlans) for intf, vlans in next(v for k, v in root.table().items() if k.endswith("Set")).items()}
    events = []
    root.on_change(events.append)
    action()
    for e in events:
        if e["attribute"] == "vlanId":
            (sets[e["intf"]].add if e["present"] else sets[e["intf"]].discard)(e["vlan"])
        elif not e["attribute"].endswith("Set"):
            continue
        elif e["present"]:
            # A new set of a VLAN interface starts with its own VLAN.
            sets[e["intf"]] = {int(e["intf"][4:])} if e["intf"].startswith("Vlan") else set()
        else:
            del sets[e["intf"]]
    return sets


@pytest.fixture
def teardown():
    return sets_after
