// single/IntfVlanIdSm.h - the single-VLAN flavour's state machines: the root
// (ConfigSm), its per-interface children (SwitchIntfConfigSm) and its
// per-primary-VLAN children (SviMappingStateSm), over an IntfVlanId::Table.
//
// The mechanism both flavours share lives in core/; this header shows what is this flavour's own: the table it writes,
// where a grant is recorded (the table's routedPortName and internalVlanId
// maps), and that a VLAN's own interface may be a routed port.
//
//   auto table = IntfVlanId::tableFactory("intfVlanId");
//   auto root = IntfVlanId::configSmFactory(activity, config, pvlanLibState, table);
//   ...                           // the table follows every input change
//   root->doPrepareToDie();       // withdraw everything the root wrote
//   root = nullptr;
#pragma once

#include <ostream>
#include <string>

#include "core/ConfigSmT.h"
#include "core/SviMappingStateSmT.h"
#include "core/SwitchIntfConfigSmT.h"
#include "single/IntfVlanId.h"

namespace IntfVlanId {

class ConfigSm;
class SwitchIntfConfigSm;
class SviMappingStateSm;

// What the shared state machines need to know of this flavour.
struct Flavour {
  using Table = IntfVlanId::Table;
  using SviVlanSet = IntfVlanId::SviVlanSet;
  using ConfigSm = IntfVlanId::ConfigSm;
  using SwitchIntfConfigSm = IntfVlanId::SwitchIntfConfigSm;
  using SviMappingStateSm = IntfVlanId::SviMappingStateSm;

  static constexpr bool kSingle = true;
  static constexpr bool kRequiresPvlanLibState = false;
  static constexpr char kUnit[] = "IntfVlanIdSm";
  // The root's table, as its attribute and constructor argument are named.
  static constexpr char kTableArgument[] = "intfVlanIdTable";
  static constexpr char kHolderCheckText[] =
      "intfVlanIdTable()->routedPortName( newDesiredInternalVlanId.value() ) != intfId";
  static Zel::TraceHandle const& trace() noexcept { return zelTrace; }
  // The full name of one of this flavour's operations, which a check failing
  // inside a shared template reports; built only then.
  static std::string operationName(char const* member) { return std::string("void IntfVlanId::") + member; }

  // Where VLAN v sits when nothing folds it elsewhere: the routed port that
  // holds it, else its VLAN interface.
  static Norv::IntfId homeOf(Table const& table, Bridging::VlanId v) { return table.vlanIdToIntfId(v); }

  // The SVI child's side (SviMappingStateSmT). The primary's interface is
  // its holder's at creation: a routed port holds the primary only while
  // the inputs conflict, or inside a burst, and the child moves its
  // secondaries on when that port lets the primary go.
  static constexpr bool kPrimaryInterfaceFollowsHolder = true;
  static constexpr bool kWatchesConfig = true;
  template <class Form>
  static Norv::IntfId initialPrimaryInterface(Table const& table, Bridging::VlanId primary, Form form) {
    ZEL_TRACE_FN(zelTrace, 8, kUnit, "handleInitialized", form << "::handleInitialized()");
    return table.vlanIdToIntfId(primary);
  }
  template <class Form>
  static void traceSecondaryWalk(Form, Bridging::VlanId) noexcept {}
  static Table::InternalVlanIdSetIteratorConst setsOf(Table const& table) {
    return table.internalVlanIdSetIteratorConst();
  }
  static bool hasSet(Table const& table, Norv::IntfId const& i) {
    return table.internalVlanIdSetCollection().find(i) != nullptr;
  }
};

class SwitchIntfConfigSm final : public IntfVlanIdCore::SwitchIntfConfigSmT<Flavour> {
 public:
  using SwitchIntfConfigSmT::SwitchIntfConfigSmT;
  // The type object and generic wrapper (registry/SingleTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;
};

class SviMappingStateSm final : public IntfVlanIdCore::SviMappingStateSmT<Flavour> {
 public:
  using SviMappingStateSmT::SviMappingStateSmT;
  // The type object and generic wrapper (registry/SingleTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;
  Zel::Ptr<Table> const& intfVlanIdTable() const noexcept { return table(); }
};

class ConfigSm final : public IntfVlanIdCore::ConfigSmT<Flavour> {
 public:
  // The type object and generic wrapper (registry/SingleTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;

  // Builds the root over its inputs and runs the initial sweep (every switch
  // interface first, then every primary VLAN); notifications of the root
  // itself stay off until hasNotificationActiveIs(true).
  ConfigSm(Zel::Ptr<Zel::ActivityConfig> const& activity, Zel::Ptr<Bridging::Config const> const& config,
           Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
           Zel::Ptr<Table> const& intfVlanIdTable);

  Zel::Ptr<Table> const& intfVlanIdTable() const noexcept { return table(); }

  // Grants (or with none takes away) a VLAN in the table: routedPortName and
  // internalVlanId, and the VLAN moves from its VLAN interface's set to the
  // port's set (and back). Does not consult the wishes.
  void doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId);
  // The same with the port's set found through `portSet` (the assignment
  // keeps one in each wish); null: looked up.
  void doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId,
                           IntfVlanIdCore::SviVlanSetSlot<SviVlanSet>* portSet);

  // The audit; a failed check ends the process with its text. Not const, so
  // that the reported name is the operation's declared one.
  void doVerify();

  // Hooks of the shared mechanism.
  Norv::IntfId holderOf(Bridging::VlanId v) const { return intfVlanIdTable()->routedPortName(v); }
  // The holder as the table stores it, or null: no copy of the id. Valid
  // until the next grant.
  [[gnu::always_inline]] Norv::IntfId const* storedHolderOf(Bridging::VlanId v) const noexcept {
    return intfVlanIdTable()->storedRoutedPortName(v);
  }
  void verifyGrants(char const* function) const;
  // Before the initial sweep: a table that holds entries already is
  // adopted. The grants that contradict each other (routedPortName and
  // internalVlanId not inverse) are removed; the sweep keeps the rest where
  // the inputs justify them. False for an empty table.
  bool adoptTable();
  static bool auditsPortSet(Norv::IntfId const& i) { return Norv::EthIntfId::isEthIntfId(i); }
  Bridging::VlanIdOrNone heldVlan(Norv::IntfId const& i) const { return intfVlanIdTable()->internalVlanId(i); }
  // False only where doSetInternalVlanId(i, none) changes nothing: the table
  // grants i nothing.
  bool mayHoldGrant(Norv::IntfId const& i) const { return static_cast<bool>(heldVlan(i)); }
};

Zel::Ptr<ConfigSm> configSmFactory(Zel::Ptr<Zel::ActivityConfig> const& activity,
                                   Zel::Ptr<Bridging::Config const> const& config,
                                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                                   Zel::Ptr<Table> const& intfVlanIdTable);

// String forms, which start every trace line of the state machines.
std::ostream& operator<<(std::ostream& os, ConfigSm const* sm);
std::ostream& operator<<(std::ostream& os, SwitchIntfConfigSm const* sm);
std::ostream& operator<<(std::ostream& os, SviMappingStateSm const* sm);

}  // namespace IntfVlanId

extern template class IntfVlanIdCore::SwitchIntfConfigSmT<IntfVlanId::Flavour>;
extern template class IntfVlanIdCore::SviMappingStateSmT<IntfVlanId::Flavour>;
extern template class IntfVlanIdCore::InternalVlanAssignmentT<IntfVlanId::Flavour>;
extern template class IntfVlanIdCore::ConfigSmT<IntfVlanId::Flavour>;
