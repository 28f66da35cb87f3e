// set/IntfVlanIdSetSm.h - the set flavour's state machines over an
// IntfVlanIdSet::Table.
//
// The mechanism both flavours share is in core/; what differs is here:
// the root keeps the VLAN -> routed port map itself (routedPortName) and reads
// a port's current internal VLAN from the port's own VLAN set; a VLAN's own
// interface is always its VLAN interface, never a routed port; the
// private-VLAN state is required; and the audit checks port-channels too.
//
//   auto table = IntfVlanIdSet::tableFactory("intfVlanIdSet");
//   auto root = IntfVlanIdSet::configSmFactory(activity, config, pvlanLibState, table);
#pragma once

#include <ostream>
#include <string>

#include "core/ConfigSmT.h"
#include "core/HolderMap.h"
#include "core/SviMappingStateSmT.h"
#include "core/SwitchIntfConfigSmT.h"
#include "set/IntfVlanIdSet.h"

namespace IntfVlanIdSet {

class ConfigSm;
class SwitchIntfConfigSm;
class SviMappingStateSm;

struct Flavour {
  using Table = IntfVlanIdSet::Table;
  using SviVlanSet = IntfVlanIdSet::SviVlanSet;
  using ConfigSm = IntfVlanIdSet::ConfigSm;
  using SwitchIntfConfigSm = IntfVlanIdSet::SwitchIntfConfigSm;
  using SviMappingStateSm = IntfVlanIdSet::SviMappingStateSm;

  static constexpr bool kSingle = false;
  static constexpr bool kRequiresPvlanLibState = true;
  static constexpr char kUnit[] = "IntfVlanIdSetSm";
  static constexpr char kTableArgument[] = "intfVlanIdSetTable";
  static constexpr char kHolderCheckText[] = "routedPortName( newDesiredInternalVlanId.value() ) != intfId";
  static Zel::TraceHandle const& trace() noexcept { return zelTrace; }
  // As in the single flavour: the name a failed check in a shared template reports.
  static std::string operationName(char const* member) { return std::string("void IntfVlanIdSet::") + member; }

  // A VLAN's interface is always the one named after it.
  static Norv::IntfId vlanInterface(Bridging::VlanId v) { return IntfVlanIdCore::vlanInterfaceOf(v); }
  // The ids of VLAN interfaces live for good: a reference saves the SVI child
  // a count on every move.
  static Norv::IntfId const& homeOf(Table const&, Bridging::VlanId v) {
    return IntfVlanIdCore::vlanInterfaceOf(v);
  }

  // The SVI child's side (SviMappingStateSmT). The primary's interface is
  // its VLAN interface, even when some routed port holds the primary VLAN.
  static constexpr bool kPrimaryInterfaceFollowsHolder = false;
  static constexpr bool kWatchesConfig = false;
  template <class Form>
  static Norv::IntfId initialPrimaryInterface(Table const&, Bridging::VlanId primary, Form form) {
    Norv::IntfId intf = vlanInterface(primary);
    ZEL_TRACE_FN(zelTrace, 8, kUnit, "handleInitialized",
                 form << "::handleInitialized( " << primary.value() << " )" << " intf: " << intf);
    return intf;
  }
  template <class Form>
  static void traceSecondaryWalk(Form form, Bridging::VlanId key) {
    ZEL_TRACE_FN(zelTrace, 8, kUnit, "handleSecondaryVlanMapping",
                 form << "::handleSecondaryVlanMapping() calling child fn " << key);
  }
  static Table::IntfIdVlanIdSetIteratorConst setsOf(Table const& table) {
    return table.intfIdVlanIdSetIteratorConst();
  }
  static bool hasSet(Table const& table, Norv::IntfId const& i) {
    return table.intfIdVlanIdSetCollection().find(i) != nullptr;
  }
};

class SwitchIntfConfigSm final : public IntfVlanIdCore::SwitchIntfConfigSmT<Flavour> {
 public:
  using SwitchIntfConfigSmT::SwitchIntfConfigSmT;
  // The type object and generic wrapper (registry/SetTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;
};

class SviMappingStateSm final : public IntfVlanIdCore::SviMappingStateSmT<Flavour> {
 public:
  using SviMappingStateSmT::SviMappingStateSmT;
  // The type object and generic wrapper (registry/SetTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;
  Zel::Ptr<Table> const& intfVlanIdSetTable() const noexcept { return table(); }
};

class ConfigSm final : public IntfVlanIdCore::ConfigSmT<Flavour> {
 public:
  // The type object and generic wrapper (registry/SetTypes.h).
  class _Type;
  class GenericIf_;
  static Zel::Ptr<_Type> _fwkType();
  virtual Zel::Ptr<Zel::ZelType const> fwkType() const;

  using ZelRoutedPortName = IntfVlanIdCore::HolderMap::Element;
  using RoutedPortNameIteratorConst = IntfVlanIdCore::HolderMap::IteratorConst;

  // Builds the root and runs the initial sweep; the private-VLAN state must
  // be given (an internal check otherwise).
  ConfigSm(Zel::Ptr<Zel::ActivityConfig> const& activity, Zel::Ptr<Bridging::Config const> const& config,
           Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
           Zel::Ptr<Table> const& intfVlanIdSetTable);

  Zel::Ptr<Table> const& intfVlanIdSetTable() const noexcept { return table(); }

  // The granted internal VLANs: VLAN -> routed port. A plain map.
  Norv::IntfId routedPortName(Bridging::VlanId v) const;
  void routedPortNameIs(Bridging::VlanId v, Norv::IntfId const& port);
  void newRoutedPortName(Bridging::VlanId v, Norv::IntfId const& port);
  Norv::IntfId routedPortNameDel(Bridging::VlanId v);
  void routedPortNameDelAll();
  std::size_t routedPortNames() const noexcept { return routedPortName_.size(); }
  RoutedPortNameIteratorConst routedPortNameIteratorConst() const { return routedPortName_.heldIterator(this); }
  Zel::U32 routedPortNameLayoutStamp() const noexcept { return routedPortName_.layoutStamp(); }
  // For the generic interface's iterators.
  Zel::Collection<Bridging::VlanId, ZelRoutedPortName> const& routedPortNameCollection() const noexcept {
    return routedPortName_.collection();
  }

  // Grants (or with none takes away) a VLAN: the root's routedPortName, and
  // the VLAN moves between its VLAN interface's set and the port's set. The
  // port's current VLAN is the one VLAN of its set.
  void doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId);
  // The same with the port's set found through `portSet` (the assignment
  // keeps one in each wish); null: looked up.
  void doSetInternalVlanId(Norv::IntfId const& intfId, Bridging::VlanIdOrNone newInternalVlanId,
                           IntfVlanIdCore::SviVlanSetSlot<SviVlanSet>* portSet);

  // Not const, so that the reported name is the operation's declared one.
  void doVerify();

  // Hooks of the shared mechanism.
  Norv::IntfId holderOf(Bridging::VlanId v) const { return routedPortName(v); }
  // As the single flavour's: the stored holder or null, valid until the next grant.
  [[gnu::always_inline]] Norv::IntfId const* storedHolderOf(Bridging::VlanId v) const noexcept { return routedPortName_.storedHolder(v); }
  void verifyGrants(char const* function) const;
  // Before the initial sweep: a table that holds sets already is adopted.
  // A port's set holding exactly one VLAN that no other port's set holds
  // is taken as that port's grant (the sweep keeps it where the inputs
  // justify it); every other VLAN in a port's set is withdrawn. False for
  // an empty table.
  bool adoptTable();
  static bool auditsPortSet(Norv::IntfId const& i) {
    return Norv::EthIntfId::isEthIntfId(i) || Norv::PortChannelIntfId::isPortChannelIntfId(i);
  }
  // What the port holds (not merely wants): two ports may want one VLAN.
  Bridging::VlanIdOrNone heldVlan(Norv::IntfId const& i) const;
  // False only where doSetInternalVlanId(i, none) changes nothing: i's set
  // exists (else the call makes it) and holds no VLAN. Read in place, as
  // the table stores the set.
  bool mayHoldGrant(Norv::IntfId const& i) const {
    auto const* set = intfVlanIdSetTable()->intfIdVlanIdSetCollection().find(i);
    return !set || set->vlanIds() != 0;
  }

 private:
  IntfVlanIdCore::HolderMap routedPortName_;
};

Zel::Ptr<ConfigSm> configSmFactory(Zel::Ptr<Zel::ActivityConfig> const& activity,
                                   Zel::Ptr<Bridging::Config const> const& config,
                                   Zel::Ptr<PrivateVlanLib::LibState const> const& pvlanLibState,
                                   Zel::Ptr<Table> const& intfVlanIdSetTable);

std::ostream& operator<<(std::ostream& os, ConfigSm const* sm);
std::ostream& operator<<(std::ostream& os, SwitchIntfConfigSm const* sm);
std::ostream& operator<<(std::ostream& os, SviMappingStateSm const* sm);

}  // namespace IntfVlanIdSet

extern template class IntfVlanIdCore::SwitchIntfConfigSmT<IntfVlanIdSet::Flavour>;
extern template class IntfVlanIdCore::SviMappingStateSmT<IntfVlanIdSet::Flavour>;
extern template class IntfVlanIdCore::InternalVlanAssignmentT<IntfVlanIdSet::Flavour>;
extern template class IntfVlanIdCore::ConfigSmT<IntfVlanIdSet::Flavour>;
