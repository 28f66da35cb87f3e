"""Restarts: a switch made from a saved state, and the state read back in the same form."""
import json
import os
import subprocess

import pytest

import intfvlanid as iv

COMMAND = os.environ.get("INTFVLAN_COMMAND")
needs_command = pytest.mark.skipif(not COMMAND, reason="INTFVLAN_COMMAND names no intfvlan command")

SETS = {"single": "internalVlanIdSet", "set": "intfIdVlanIdSet"}


def configure(sw):
    """Two ports want VLAN 100, a third VLAN 200; a primary with a routed and a layer-2 secondary."""
    sw.vlan(10)
    sw.vlan(20, type=iv.VlanType.ISOLATED, primary=10)
    sw.vlan(30, type=iv.VlanType.ISOLATED, primary=10)
    sw.svi(10, default=False, secondaries={20: True})
    sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=100)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    sw.port("Ethernet3", mode=iv.ROUTED, native_vlan=200)


def saved_state(flavours=("single", "set")):
    """The state a switch over configure() leaves, its roots let go without doPrepareToDie()."""
    sw = iv.Switch()
    configure(sw)
    roots = [sw.root(f) for f in flavours]
    state = sw.state()
    del roots
    return state


def restarted(state, flavour):
    """A switch over the same inputs from `state`, its root of `flavour` and what that root's watch heard
    through a delivery."""
    sw = iv.Switch(restore=state)
    configure(sw)
    root = sw.root(flavour)
    events = []
    root.on_change(events.append)
    with sw.batch():  # delivers whatever the restart left pending
        pass
    return sw, root, events


@pytest.mark.parametrize("form", ["dict", "json"])
def test_restoring_its_own_state_moves_nothing(flavour, form):
    state = saved_state()
    sw, root, events = restarted(state if form == "dict" else json.dumps(state), flavour)
    other = sw.root("set" if flavour == "single" else "single")
    assert sw.state() == state
    assert events == []
    root.verify()
    other.verify()
    sw.close()


def with_holder(state, vlan, holder, loser):
    """`state` with `holder` named for `vlan` in both flavours instead of `loser`."""
    state = json.loads(json.dumps(state))
    for flavour, sets in SETS.items():
        tables = state[flavour]
        assert tables["routedPortName"][str(vlan)] == loser
        tables["routedPortName"][str(vlan)] = holder
        tables[sets][loser] = []
        tables[sets][holder] = [vlan]
        if flavour == "single":
            del tables["internalVlanId"][loser]
            tables["internalVlanId"][holder] = vlan
    return state


def test_the_saved_holder_keeps_a_contested_vlan(flavour):
    state = saved_state()
    first = state[flavour]["routedPortName"]["100"]
    other = "Ethernet2" if first == "Ethernet1" else "Ethernet1"
    sw, root, events = restarted(with_holder(state, 100, other, first), flavour)
    assert root.holder(100) == other
    assert root.vlans(other) == {100}
    assert root.vlans(first) == set()
    assert root.waiting() == [{"intf": first, "vlan": 100, "heldBy": other}]
    # The rest as a fresh root has it.
    assert root.holder(200) == "Ethernet3"
    assert root.vlans("Vlan10") == {10, 20}
    root.verify()
    assert events == []
    # Once the holder lets go, the port that waited gets it.
    sw.port(other, mode=0)
    assert root.holder(100) == first
    root.verify()
    sw.close()


def test_what_the_inputs_no_longer_justify_is_withdrawn(flavour):
    state = saved_state()
    holder = state[flavour]["routedPortName"]["100"]
    sw = iv.Switch(restore=state)
    configure(sw)
    sw.delete_port("Ethernet3")  # held 200
    sw.port(holder, mode=0)  # no longer routed: 100 goes to the other port
    sw.svi(10, default=False, secondaries={20: False})  # 20 leaves Vlan10
    root = sw.root(flavour)
    other = "Ethernet2" if holder == "Ethernet1" else "Ethernet1"
    assert root.holder(100) == other
    assert root.holder(200) is None
    assert root.vlans("Ethernet3") == set()
    assert root.vlans("Vlan10") == {10}
    root.verify()
    sw.close()


def test_a_line_of_run_scenario_restores_as_the_command_does(flavour):
    scenario = {"config": {"switchIntfConfig": {"Ethernet2": {"switchportMode": 5, "nativeVlan": 100},
                                                "Ethernet1": {"switchportMode": 5, "nativeVlan": 100}}}}
    last = iv.run_scenario(scenario)[-1]
    winner = last[flavour]["routedPortName"]["100"]
    loser = "Ethernet2" if winner == "Ethernet1" else "Ethernet1"
    run_last = with_holder(last, 100, loser, winner)
    sw = iv.Switch(restore=run_last)
    sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=100)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root(flavour)
    assert root.holder(100) == loser
    assert sw.state()[flavour] == run_last[flavour]
    sw.close()


def test_only_the_first_root_of_a_flavour_adopts_the_saved_tables(flavour):
    state = saved_state()
    first = state[flavour]["routedPortName"]["100"]
    other = "Ethernet2" if first == "Ethernet1" else "Ethernet1"
    sw = iv.Switch(restore=with_holder(state, 100, other, first))
    configure(sw)
    restored = sw.root(flavour, "restored")
    fresh = sw.root(flavour, "fresh")
    assert restored.holder(100) == other
    assert fresh.holder(100) == first
    sw.close()


def test_a_flavour_the_state_leaves_out_starts_empty():
    state = saved_state(flavours=("set",))
    assert "single" not in state and "set" in state
    first = state["set"]["routedPortName"]["100"]
    other = "Ethernet2" if first == "Ethernet1" else "Ethernet1"
    state["set"]["routedPortName"]["100"] = other
    state["set"]["intfIdVlanIdSet"][first] = []
    state["set"]["intfIdVlanIdSet"][other] = [100]
    sw = iv.Switch(restore=state)
    configure(sw)
    assert sw.root("set").holder(100) == other
    assert sw.root("single").holder(100) == first
    sw.close()


def test_state_needs_one_open_root_per_flavour():
    sw = iv.Switch()
    configure(sw)
    with pytest.raises(iv.NotAllowedError, match="no open root"):
        sw.state()
    a = sw.root("single", "a")
    b = sw.root("single", "b")
    with pytest.raises(iv.NotAllowedError, match=r'more than one open single root \("a", "b"\)'):
        sw.state()
    b.close()
    assert set(sw.state()) == {"single", "singleNotes", "conflicts"}
    assert a.holder(100) is not None
    sw.close()
    with pytest.raises(iv.ClosedError):
        sw.state()


# A state the command refuses, and the reason it gives.
BAD_STATES = [
    pytest.param("step 3", "not JSON", id="not-json"),
    pytest.param('{"config": {}}', "not a line of `run --format json` output", id="a-scenario"),
    pytest.param('{"step": 0}\n{"step": 1}\n', "more than one line", id="two-lines"),
    pytest.param('{"step": 0, "conflicts": []}', 'no "single" or "set" tables', id="no-tables"),
    pytest.param('{"set": {"routedPortName": {"5000": "Ethernet1"}, "intfIdVlanIdSet": {}}}',
                 "/set/routedPortName/5000", id="vlan-out-of-range"),
    pytest.param('{"set": {"routedPortName": {"100": "Ethernet1", "200": "Ethernet1"}, "intfIdVlanIdSet": {}}}',
                 '"Ethernet1" is named for VLAN 100 and VLAN 200', id="a-port-with-two-vlans"),
    pytest.param('{"single": {"routedPortName": {"100": "Ethernet1"}, "internalVlanId": {"Ethernet2": 100},'
                 ' "internalVlanIdSet": {}}}', 'VLAN 100 is named for "Ethernet2" and for "Ethernet1"',
                 id="two-ports-for-one-vlan"),
    pytest.param('{"set": {"routedPortName": {"100": "Ethernet1"}, "intfIdVlanIdSet": {"Ethernet2": [100]}}}',
                 'VLAN 100 is granted to "Ethernet1" and also in the set of "Ethernet2"', id="a-grant-in-another-set"),
    pytest.param('{"set": {"routedPortName": {"100": "Eth\\u001b[2J"}, "intfIdVlanIdSet": {}}}',
                 "control character", id="an-escaped-name"),
]


@pytest.mark.parametrize("text,reason", BAD_STATES)
def test_a_bad_state_is_refused_before_anything_is_made(text, reason):
    with pytest.raises(iv.StateError) as raised:
        iv.Switch(restore=text)
    e = raised.value
    assert isinstance(e, iv.BadValueError) and isinstance(e, ValueError)
    assert str(e).startswith("restore: ")
    assert reason in str(e)
    assert "\x1b" not in str(e) and "\n" not in str(e)
    assert str(e) == "restore: " + (e.pointer + ": " if e.pointer else "") + e.reason
    # A dict is read as its JSON text is.
    try:
        as_dict = json.loads(text)
    except ValueError:
        return
    if isinstance(as_dict, dict):
        with pytest.raises(iv.StateError) as again:
            iv.Switch(restore=as_dict)
        assert (again.value.pointer, again.value.reason) == (e.pointer, e.reason)


@needs_command
@pytest.mark.parametrize("text,reason", BAD_STATES)
def test_the_reason_is_the_commands(tmp_path, text, reason):
    assert COMMAND
    path = tmp_path / "state.json"
    path.write_text(text)
    done = subprocess.run([COMMAND, "run", "--restore", str(path)], capture_output=True, text=True,
                          env={k: v for k, v in os.environ.items() if k not in ("ZEL_TRACE", "LD_PRELOAD")})
    assert done.returncode == 2
    prefix = f"intfvlan: error: {path}: "
    assert done.stderr.startswith(prefix)
    with pytest.raises(iv.StateError) as raised:
        iv.Switch(restore=text)
    assert "restore: " + done.stderr[len(prefix):].rstrip("\n") == str(raised.value)


@pytest.mark.parametrize("value,error", [
    (5, iv.BadTypeError),
    (["single"], iv.BadTypeError),
    ({"set": {"routedPortName": {}, "intfIdVlanIdSet": {"Ethernet1": object()}}}, iv.StateError),
    ("\ud800", iv.BadValueError),
])
def test_a_state_of_another_type_is_refused(value, error):
    with pytest.raises(error):
        iv.Switch(restore=value)
