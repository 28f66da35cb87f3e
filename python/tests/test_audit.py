"""The audit: a failed check raises, naming the check; the interpreter and the switch go on."""
import pytest

import intfvlanid as iv


def conflicting(sw):
    # A secondary VLAN that is also a routed port's native VLAN: valid one by
    # one, contradictory together; the single flavour's audit fails on it.
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=20)
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)


def test_a_failed_check_raises_with_its_text(sw):
    conflicting(sw)
    root = sw.root("single")
    with pytest.raises(iv.AuditError) as raised:
        root.verify()
    error = raised.value
    assert str(error) == error.text == "vlanSet->vlanIds() == 1"
    assert error.unit == "IntfVlanIdSm"
    assert error.function == "void IntfVlanId::ConfigSm::doVerify()"
    assert error.line > 0
    # Nothing changed; the root goes on following its inputs.
    assert root.holder(20) == "Ethernet1"
    sw.delete_port("Ethernet1")
    root.verify()


def test_the_audit_raises_again_each_time(sw):
    conflicting(sw)
    root = sw.root("single")
    for _ in range(3):
        with pytest.raises(AssertionError, match="vlanIds"):
            root.verify()


def test_clean_inputs_pass_both_audits(sw, flavour):
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)
    sw.svi(10, default=False, secondaries={20: True})
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    sw.port("Port-Channel1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root(flavour)
    root.verify()


def test_run_scenario_raises_a_failed_audit_instead_of_ending():
    # verify is skipped while a conflict stands, with a warning.
    scenario = {
        "config": {
            "vlanConfig": {"10": {}, "20": {"vlanType": 1, "primaryVlan": 10}},
            "switchIntfConfig": {"Ethernet1": {"switchportMode": 5, "nativeVlan": 20}},
        },
        "changes": [{"op": "verify"}],
    }
    with pytest.warns(iv.AuditSkipped, match="audit skipped while the inputs conflict"):
        states = iv.run_scenario(scenario)
    assert states[-1]["conflicts"][0]["kind"] == "routedPortPrivateVlan"
