// registry/SetTypes.h - the type objects (T::_Type) and generic wrappers
// (T::GenericIf_) of the set flavour's classes. Their schema is registered,
// and every type published under its full name, when libintfvlanid loads
// (registry/SetTypes.cpp). The state machines' wrappers are the single
// flavour's templates over this flavour; only the table's is its own.
//
//   auto root = Zel::typeNode("IntfVlanIdSet::ConfigSm")->genericIf(args.ptr(), false);
//   root->attributeOp({root->attributeId("routedPortName"), Zel::kOpCount}, nullptr, nullptr);
#pragma once

#include <memory>

#include "platform/Zel.h"
#include "registry/CoreGeneric.h"
#include "registry/GenericSupport.h"
#include "registry/SmGeneric.h"
#include "registry/TableGeneric.h"
#include "set/IntfVlanIdSet.h"
#include "set/IntfVlanIdSetSm.h"

namespace IntfVlanIdSet {

// The table: the lookup intfIdToVlanIdSet (258) and the VLAN sets (259),
// whose changes it relays.
class Table::GenericIf_ final : public IntfVlanIdRegistry::TableGenericIfT<Table, 1> {
 public:
  class GenericIf_Adapter_;

  GenericIf_(Zel::Ptr<Table> table, bool isConst);

  // A new table from (name); never const.
  static Zel::Ptr<Zel::GenericIf> genericIfListConstructor(Zel::Ptr<Zel::GenericIf const> const& args);

  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op, Zel::Ptr<Zel::GenericIf const> const& index,
                                       Zel::Ptr<Zel::GenericIf> const& value) override;
  std::unique_ptr<Zel::CollectionView const> attributeCollection(Zel::AttributeId id) const override;
};

class Table::GenericIf_::GenericIf_Adapter_ final : public Adapter {
 public:
  GenericIf_Adapter_();
  void onIntfIdVlanIdSet(Norv::IntfId intf) override;
};

class Table::_Type final : public IntfVlanIdRegistry::ConstructibleTypeT<Table, Table::GenericIf_> {
 public:
  _Type();
  using ConstructibleTypeT::genericIf;
  // A new table named `name`; the directory is not used.
  Zel::Ptr<Zel::Entity> newEntity(Zel::Name const& name, Zel::Dir* dir) const override;
};

class SwitchIntfConfigSm::GenericIf_ final : public IntfVlanIdRegistry::SwitchIntfConfigSmGenericIfT<Flavour> {
 public:
  using SwitchIntfConfigSmGenericIfT::SwitchIntfConfigSmGenericIfT;
};

class SwitchIntfConfigSm::_Type final
    : public IntfVlanIdRegistry::ObjectTypeT<SwitchIntfConfigSm, SwitchIntfConfigSm::GenericIf_> {
 public:
  _Type();
};

class SviMappingStateSm::GenericIf_ final : public IntfVlanIdRegistry::SviMappingStateSmGenericIfT<Flavour> {
 public:
  using SviMappingStateSmGenericIfT::SviMappingStateSmGenericIfT;
};

class SviMappingStateSm::_Type final
    : public IntfVlanIdRegistry::ObjectTypeT<SviMappingStateSm, SviMappingStateSm::GenericIf_> {
 public:
  _Type();
};

class ConfigSm::GenericIf_ final : public IntfVlanIdRegistry::ConfigSmGenericIfT<Flavour> {
 public:
  using ConfigSmGenericIfT::ConfigSmGenericIfT;
};

class ConfigSm::_Type final : public IntfVlanIdRegistry::ConstructibleTypeT<ConfigSm, ConfigSm::GenericIf_> {
 public:
  _Type();
};

}  // namespace IntfVlanIdSet
