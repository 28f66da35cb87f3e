// registry/TypeManifest.cpp - the .zel.type section: the full names of the
// types this library defines, NUL-terminated, in the order tools expect.
namespace {

[[gnu::section(".zel.type"), gnu::used]] char const kZelTypeManifest[] =
    "IntfVlanId::Table\0"
    "IntfVlanId::SviVlanSet\0"
    "IntfVlanId::ConfigSm\0"
    "IntfVlanId::SviMappingStateSm\0"
    "IntfVlanId::SwitchIntfConfigSm\0"
    "IntfVlanId::ConfigSm::IntfSet\0"
    "IntfVlanIdSet::Table\0"
    "IntfVlanIdSet::SviVlanSet\0"
    "IntfVlanIdSet::ConfigSm\0"
    "IntfVlanIdSet::SviMappingStateSm\0"
    "IntfVlanIdSet::SwitchIntfConfigSm\0"
    "IntfVlanIdSet::ConfigSm::IntfSet";

}  // namespace
