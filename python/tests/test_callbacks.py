"""Change callbacks: records, errors, re-entry, and objects released from inside them."""
import gc
import threading

import pytest

import intfvlanid as iv

SET_ATTRIBUTE = {"single": "internalVlanIdSet", "set": "intfIdVlanIdSet"}
# The table's attribute ids the library reports a notifiee's error with.
SET_ATTRIBUTE_ID = {"single": 263, "set": 259}


def test_records_of_a_grant(sw, flavour):
    root = sw.root(flavour)
    events = []
    root.on_change(events.append)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    changes = {(e["attribute"], e["intf"], e["vlan"], e["present"]) for e in events}
    assert (SET_ATTRIBUTE[flavour], "Ethernet1", None, True) in changes
    assert (SET_ATTRIBUTE[flavour], "Vlan100", None, True) in changes
    assert ("vlanId", "Vlan100", 100, False) in changes
    assert ("vlanId", "Ethernet1", 100, True) in changes
    if flavour == "single":
        assert ("internalVlanId", "Ethernet1", 100, True) in changes
    assert {e["flavour"] for e in events} == {flavour}


def test_sets_that_existed_before_the_watch_are_watched(sw, flavour):
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)
    root = sw.root(flavour)
    events = []
    root.on_change(events.append)
    sw.delete_vlan(20)
    assert {"flavour": flavour, "attribute": "vlanId", "intf": "Vlan10", "vlan": 20, "present": False} in events


def test_a_raising_callback_is_reported_and_the_write_goes_on(sw, flavour):
    root = sw.root(flavour)
    reported = []
    later = []

    def bad(event):
        raise RuntimeError("callback fault")

    root.on_change(bad, on_error=lambda attribute_id, error: reported.append((attribute_id, error)))
    root.on_change(later.append)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    assert root.holder(100) == "Ethernet1"
    assert reported and all(isinstance(e, RuntimeError) for _, e in reported)
    ids = {i for i, _ in reported}
    assert SET_ATTRIBUTE_ID[flavour] in ids and 131 in ids
    if flavour == "single":
        assert 259 in ids
    # Watchers registered after the raising one still hear every change.
    assert len(later) == len(reported)


def test_without_on_error_the_error_goes_to_the_unraisable_hook(sw, flavour, monkeypatch):
    root = sw.root(flavour)
    seen = []
    monkeypatch.setattr("sys.unraisablehook", seen.append)
    root.on_change(lambda event: 1 / 0)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    assert seen and all(s.exc_type is ZeroDivisionError for s in seen)
    assert root.holder(100) == "Ethernet1"


def test_a_raising_on_error_is_not_fatal_either(sw, flavour, monkeypatch):
    root = sw.root(flavour)
    seen = []
    monkeypatch.setattr("sys.unraisablehook", seen.append)

    def worse(attribute_id, error):
        raise ValueError("handler fault")

    root.on_change(lambda event: 1 / 0, on_error=worse)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    assert seen and all(s.exc_type is ValueError for s in seen)


def test_a_callback_may_write_inputs(sw, flavour):
    root = sw.root(flavour)

    def follow(event):
        # Ethernet2 follows Ethernet1 onto VLAN 100 once Ethernet1 holds it.
        if event["intf"] == "Ethernet1" and event["attribute"] == "vlanId" and event["present"]:
            sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=100)

    root.on_change(follow)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    assert root.holder(100) == "Ethernet1"
    assert root.waiting() == [{"intf": "Ethernet2", "vlan": 100, "heldBy": "Ethernet1"}]
    sw.delete_port("Ethernet1")
    assert root.holder(100) == "Ethernet2"
    root.verify()


def test_a_callback_may_close_its_own_watch(sw, flavour):
    root = sw.root(flavour)
    events = []
    holder = {}

    def once(event):
        events.append(event)
        holder["watch"].close()

    holder["watch"] = root.on_change(once)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    assert len(events) == 1
    assert not holder["watch"].active
    sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=200)
    assert len(events) == 1


def test_a_callback_may_close_the_switch_mid_write(flavour, teardown):
    sw = iv.Switch()
    root = sw.root(flavour)
    root.on_change(lambda event: sw.close())
    sets = teardown(root, lambda: sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100))
    assert sw.closed and root.closed
    with pytest.raises(iv.ClosedError, match="closed"):
        sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=100)
    assert sets["Ethernet1"] == set() and sets["Vlan100"] == {100}


def test_a_callback_may_drop_the_last_reference_to_its_root(flavour):
    sw = iv.Switch()
    roots = [sw.root(flavour)]
    watch = roots[0].on_change(lambda event: (roots.clear(), gc.collect()))  # type: ignore[func-returns-value]
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    assert roots == [] and sw.roots == []
    sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=200)
    watch.close()


def test_objects_outlive_each_other_in_any_order(flavour):
    sw = iv.Switch()
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root(flavour)
    events = []
    watch = root.on_change(events.append)
    generic = root.generic()
    del sw
    gc.collect()
    # The root keeps its switch: its inputs are still there.
    assert root.vlans("Ethernet1") == {100}
    root.close()
    del root
    gc.collect()
    with pytest.raises(iv.ClosedError):
        generic.count("desiredInternalVlanId")
    assert events
    watch.close()
    watch.close()


def test_another_thread_is_refused_while_the_switch_is_busy(sw, flavour):
    root = sw.root(flavour)
    generic = root.generic()
    errors = []

    def other_thread():
        for call in (lambda: sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=200), lambda: root.holder(100),
                     root.table, sw.batch().__enter__, root.close, root.generic, lambda: generic.count("switchIntfConfigSm")):
            try:
                call()
            except RuntimeError as e:
                errors.append(str(e))

    def callback(event):
        if not errors:
            t = threading.Thread(target=other_thread)
            t.start()
            t.join()

    watch = root.on_change(callback)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    watch.close()
    assert len(errors) == 7 and all("another thread" in e for e in errors)
    assert root.holder(200) is None and not root.closed
    # Once the switch is idle, any one thread may drive it.
    t = threading.Thread(target=lambda: sw.port("Ethernet3", mode=iv.ROUTED, native_vlan=300))
    t.start()
    t.join()
    assert root.holder(300) == "Ethernet3"


def test_closing_the_root_delivers_the_teardown_then_ends_its_watches(flavour):
    sw = iv.Switch()
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root(flavour)
    events = []
    watch = root.on_change(events.append)
    sw.close()
    assert ("vlanId", "Vlan100", 100, True) in {(e["attribute"], e["intf"], e["vlan"], e["present"]) for e in events}
    assert not watch.active
