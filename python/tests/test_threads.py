"""Threads: a call refused on another thread changes nothing; run_scenario lets other threads run."""
import json
import os
import subprocess
import sys
import threading

import pytest

import intfvlanid as iv


def from_another_thread(call):
    """What `call` raises on another thread, run from inside a change callback."""
    raised = []

    def run():
        try:
            call()
        except Exception as e:  # noqa: BLE001 - the test looks at what came
            raised.append(e)
    t = threading.Thread(target=run)
    t.start()
    t.join()
    return raised


@pytest.mark.parametrize("closing", ["switch", "root"])
def test_a_refused_close_changes_nothing(flavour, closing):
    sw = iv.Switch()
    root = sw.root(flavour)
    raised = []

    def callback(event):
        if not raised:
            raised.extend(from_another_thread(sw.close if closing == "switch" else root.close))

    watch = root.on_change(callback)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    watch.close()
    assert len(raised) == 1 and isinstance(raised[0], iv.BusyError), raised
    assert not sw.closed and not root.closed
    assert root.holder(100) == "Ethernet1"
    # A later close works: the VLAN goes back to its VLAN interface.
    events = []
    root.on_change(events.append)
    (sw if closing == "switch" else root).close()
    assert root.closed
    assert ("vlanId", "Vlan100", 100, True) in {(e["attribute"], e["intf"], e["vlan"], e["present"]) for e in events}


FIFO_HOST = """
import json, os, sys, threading
import intfvlanid as iv
fifo = sys.argv[1]
os.mkfifo(fifo)
scenario = {"config": {"switchIntfConfig": {"Ethernet1": {"switchportMode": "routed", "nativeVlan": 100}}}}

def writer():
    with open(fifo, "w") as f:
        f.write(json.dumps(scenario))

# The writer starts after the reader is already waiting on the FIFO.
threading.Timer(0.2, writer).start()
states = iv.run_scenario(fifo, flavour="single")
print(json.dumps(states[0]["single"]["routedPortName"]))
"""


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_run_scenario_reads_a_fifo_another_python_thread_writes(tmp_path):
    # In a process of its own: a held GIL would hang it for good.
    try:
        done = subprocess.run([sys.executable, "-c", FIFO_HOST, str(tmp_path / "scenario.fifo")],
                              capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("run_scenario held the GIL while it waited on the FIFO")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {"100": "Ethernet1"}
