"""Trace: the library's lines on stderr, switched by facility and level."""
import pytest

import intfvlanid as iv


def test_trace_lines_reach_stderr_while_their_level_is_on(sw, capfd):
    root = sw.root("single")
    iv.trace("IntfVlanId/8")
    try:
        sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    finally:
        iv.trace_level("IntfVlanId", 8, False)
    assert "ConfigSm::doSetDesiredInternalVlanId( 100 )" in capfd.readouterr().err
    sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=200)
    assert "doSetDesiredInternalVlanId( 200 )" not in capfd.readouterr().err
    assert root.holder(200) == "Ethernet2"


@pytest.mark.parametrize("call, message", [
    (lambda: iv.trace("IntfVlanId/x"), 'level "x" is not a number'),
    (lambda: iv.trace_level("IntfVlanId", 32, True), 'level "32" is not a number from 0 to 31'),
])
def test_bad_trace_settings_raise(call, message):
    with pytest.raises(iv.BadValueError, match=message):
        call()
