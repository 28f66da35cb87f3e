"""The generic interface: registered types, attributes and ids, and reads of any object."""
import pytest

import intfvlanid as iv


def test_registered_types_and_their_schema():
    names = iv.types()
    for name in ("IntfVlanId::Table", "IntfVlanId::ConfigSm", "IntfVlanIdSet::Table", "IntfVlanIdSet::ConfigSm",
                 "IntfVlanId::SviVlanSet", "Norv::IntfId", "Bridging::VlanId"):
        assert name in names
    table = iv.type_info("IntfVlanId::Table")
    assert table["base"] == "Zel::Entity"
    assert table["constructor"] == [("name", "Zel::Name")]
    ids = {a["name"]: a["id"] for a in table["attributes"]}
    assert [ids[n] for n in ("routedPortName", "internalVlanId", "vlanIdToIntfId", "intfIdToVlanId",
                             "intfIdToVlanIdSet", "internalVlanIdSet")] == [258, 259, 260, 261, 262, 263]
    by_name = {a["name"]: a for a in table["attributes"]}
    assert by_name["vlanIdToIntfId"]["params"] == [("vlanId", "Bridging::VlanId")]
    assert by_name["internalVlanIdSet"]["kind"] == "instantiating collection"
    assert {a["name"]: a["id"] for a in iv.type_info("IntfVlanIdSet::ConfigSm")["attributes"]}["routedPortName"] == 133
    with pytest.raises(KeyError, match="no type named"):
        iv.type_info("IntfVlanId::Nothing")


def test_generic_reads_agree_with_the_typed_reads(sw):
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    sw.port("Ethernet2", mode=iv.ROUTED, native_vlan=100)
    root = sw.root("single")
    table = root.table_generic()
    assert table.type == "IntfVlanId::Table"
    assert table.read("routedPortName", 100) == root.holder(100)
    assert table.read(259, "Ethernet1") == 100
    assert table.read("internalVlanId", "Ethernet2") is None
    assert table.contains("internalVlanId", "Ethernet1") is True
    assert table.contains("internalVlanId", "Ethernet2") is False
    assert table.count("internalVlanId") == 1
    sets = dict(table.items("internalVlanIdSet"))
    assert set(sets) == set(root.table()["internalVlanIdSet"])
    members = {key for key, value in sets["Ethernet1"].items("vlanId") if value}
    assert members == root.vlans("Ethernet1")
    assert sets["Ethernet1"].read("vlanIntf") == "Ethernet1"

    sm = root.generic()
    assert sm.type == "IntfVlanId::ConfigSm"
    assert sm.read("desiredInternalVlanId", "Ethernet2") == 100
    children = dict(sm.items("switchIntfConfigSm"))
    assert set(children) == {"Ethernet1", "Ethernet2"}
    assert children["Ethernet1"].type == "IntfVlanId::SwitchIntfConfigSm"
    wishes = sm.read("desiredRoutedPortName", 100)
    assert wishes.type == "IntfVlanId::ConfigSm::IntfSet"
    assert {intf for intf, member in wishes.items("member") if member} == {"Ethernet1", "Ethernet2"}


def test_a_tool_can_walk_every_object(sw, flavour):
    sw.vlan(10)
    sw.vlan(20, type=1, primary=10)
    sw.port("Ethernet1", mode=iv.ROUTED, native_vlan=100)
    root = sw.root(flavour)
    seen, kinds = set(), set()

    def walk(obj, depth=0):
        if obj.text in seen or depth > 4:
            return
        seen.add(obj.text)
        kinds.add(obj.type)
        for name in obj.attributes():
            info = next(a for a in iv.type_info(obj.type)["attributes"] if a["name"] == name)
            if info["key_type"] and info["kind"] != "operation":
                for _, value in obj.items(name):
                    if isinstance(value, iv.Generic):
                        walk(value, depth + 1)

    walk(root.generic())
    walk(root.table_generic())
    assert {f"IntfVlanId{'' if flavour == 'single' else 'Set'}::{t}"
            for t in ("ConfigSm", "Table", "SviVlanSet", "SwitchIntfConfigSm", "SviMappingStateSm")} <= kinds


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda t: t.read("routedPortName", 4095), iv.RangeError),
        (lambda t: t.read("noSuchAttribute"), KeyError),
        (lambda t: t.read("routedPortName"), iv.GenericTypeError),
        (lambda t: t.read("vlanIdToIntfId", 10), TypeError),
        (lambda t: t.count("vlanIdToIntfId"), iv.NotSupportedError),
        (lambda t: t.read("routedPortName", 1.5), TypeError),
        (lambda t: t.read("routedPortName", "1\x1b[2J"), iv.ConversionError),
        (lambda t: t.read(2**100), KeyError),
        (lambda t: t.count(-2**63 - 1), KeyError),
        (lambda t: t.attribute_id(2**31), KeyError),
        (lambda t: t.read("\ud800"), ValueError),
        (lambda t: t.read("internalVlanId", "Ethernet\udcff"), ValueError),
    ],
)
def test_generic_misuse_raises_the_library_error(sw, call, error):
    table = sw.root("single").table_generic()
    with pytest.raises(error) as raised:
        call(table)
    assert "\x1b" not in str(raised.value)
