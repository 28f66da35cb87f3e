// registry/SmGeneric.h - the generic wrappers of the three state machines,
// one template per class for both flavours (F: the flavour's policy struct,
// IntfVlanId::Flavour or IntfVlanIdSet::Flavour).
//
// Each wrapper holds a counted reference to its state machine and
// dispatches on the attribute id to the class's own accessors, so that a
// generic call has the typed call's effects. Ids are the schema's
// (registry/SmSchema.h registers them from the same constants).
#pragma once

#include <memory>

#include "platform/Zel.h"
#include "registry/GenericSupport.h"

namespace IntfVlanIdRegistry {

// The ids of SwitchIntfConfigSm's own attributes, both flavours.
struct SwitchIntfConfigSmIds {
  // Ids have a meaning only together with their class: 130 is switchIntfConfig here,
  // primaryVlanState in SviMappingStateSm and config in ConfigSm.
  static constexpr Zel::AttributeId switchIntfConfig = 130;
  static constexpr Zel::AttributeId intfId = 131;
  static constexpr Zel::AttributeId configSm = 132;
  static constexpr Zel::AttributeId handleSwitchportModeAndNativeVlan = 133;
  static constexpr Zel::AttributeId doPrepareToDie = 134;
};

// The ids of SviMappingStateSm's own attributes, both flavours; 142 and 143
// are not registered.
struct SviMappingStateSmIds {
  // These constants serve as case labels in the wrapper's switch, so two equal values would fail
  // to compile. ConfigSm's wrapper compares with a chain of ifs and has no such check.
  static constexpr Zel::AttributeId primaryVlanState = 130;
  static constexpr Zel::AttributeId sviMapping = 131;
  static constexpr Zel::AttributeId vlanConfig = 132;
  static constexpr Zel::AttributeId config = 133;
  static constexpr Zel::AttributeId configSm = 134;
  static constexpr Zel::AttributeId table = 135;
  static constexpr Zel::AttributeId primaryVlan = 136;
  static constexpr Zel::AttributeId vlanIntf = 137;
  static constexpr Zel::AttributeId secondaryVlan = 138;
  static constexpr Zel::AttributeId handleSecondaryVlanMapping = 139;
  static constexpr Zel::AttributeId handleSecondaryVlanSviMapping = 140;
  static constexpr Zel::AttributeId handleDefaultSviMapping = 141;
  static constexpr Zel::AttributeId defaultSviMapping = 144;
  static constexpr Zel::AttributeId handleIsSecondaryVlan = 145;
  static constexpr Zel::AttributeId canHaveSecondaryVlans = 146;
  static constexpr Zel::AttributeId mapVlan = 147;
  static constexpr Zel::AttributeId initialized = 148;
  static constexpr Zel::AttributeId handleInitialized = 149;
  static constexpr Zel::AttributeId doPrepareToDie = 150;
};

// The ids of ConfigSm's own attributes. The set flavour registers its own
// routedPortName at 133, which moves every later id up by one.
template <class F>
struct ConfigSmIds {
  // The shift for the later ids, 0 for the single flavour and 1 for the set flavour. For example
  // desiredRoutedPortName is 133 in the single flavour but 134 in the set flavour, and doVerify is
  // 148 or 149. Ids up to 132 are the same in both.
  static constexpr Zel::AttributeId k = F::kSingle ? 0 : 1;
  static constexpr Zel::AttributeId config = 130;
  static constexpr Zel::AttributeId pvlanLibState = 131;
  static constexpr Zel::AttributeId table = 132;
  // In the single flavour this is a placeholder that is never compared with: both uses in the
  // wrapper stand inside if constexpr (!F::kSingle). There 133 belongs to desiredRoutedPortName
  // instead.
  static constexpr Zel::AttributeId routedPortName = F::kSingle ? Zel::kAttributeNone : 133;
  static constexpr Zel::AttributeId desiredRoutedPortName = 133 + k;
  static constexpr Zel::AttributeId desiredInternalVlanId = 134 + k;
  static constexpr Zel::AttributeId doSetDesiredInternalVlanId = 135 + k;
  static constexpr Zel::AttributeId doSetInternalVlanId = 136 + k;
  static constexpr Zel::AttributeId switchIntfConfigSm = 137 + k;
  static constexpr Zel::AttributeId handleSwitchIntfConfig = 138 + k;
  // The offsets are not consecutive: 139, 141, 144 and 146 (plus k) have no constant here. Keep
  // the numbers explicit; counting on from the previous line would move the ids that follow.
  static constexpr Zel::AttributeId handleVlanConfig = 140 + k;
  static constexpr Zel::AttributeId sviMappingStateSm = 142 + k;
  static constexpr Zel::AttributeId handleSviMappingState = 143 + k;
  static constexpr Zel::AttributeId handlePrimaryVlanState = 145 + k;
  static constexpr Zel::AttributeId doPrepareToDie = 147 + k;
  static constexpr Zel::AttributeId doVerify = 148 + k;
  // The table reference's name: the attribute, the constructor argument.
  static constexpr char const* tableName = F::kTableArgument;
};

// ---------------------------------------------------------------------------

template <class F>
class SwitchIntfConfigSmGenericIfT : public Zel::GenericIfObject<typename F::SwitchIntfConfigSm> {
  using Sm = typename F::SwitchIntfConfigSm;
  using Base = Zel::GenericIfObject<Sm>;
  using Ids = SwitchIntfConfigSmIds;

 public:
  using Base::Base;

  // Turns one generic operation into a call on the state machine. The switch picks the attribute,
  // and the helper gets its name and callbacks together with op, index and value. The three data
  // attributes have only a .read callback; the two operations call the machine's methods.
  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op,
                                       Zel::Ptr<Zel::GenericIf const> const& index,
                                       Zel::Ptr<Zel::GenericIf> const& value) override {
    // The const check needs only the operation, so it runs before the object is looked at.
    this->refuseWriteIfConst(op);
    Sm* sm = this->obj();
    // Covers a wrapper without an object and ids not registered on this type, and leaves both to
    // the base class. The callbacks below rely on sm being non-null after this line.
    if (!sm || !isRegistered(*this, op.attributeId)) return Base::attributeOp(op, index, value);
    switch (op.attributeId) {
      // With only .read named, the other members of the descriptor keep their defaults, so no
      // setter is supplied. The configuration is also what the machine's key in ConfigSm comes
      // from.
      case Ids::switchIntfConfig:
        return Zel::valueAttributeOp<Zel::Ptr<Bridging::SwitchIntfConfig const>>(
            *this, op, {.name = "switchIntfConfig", .read = [sm] { return sm->switchIntfConfig(); }},
            index, value);
      case Ids::intfId:
        return Zel::valueAttributeOp<Norv::IntfId>(
            *this, op, {.name = "intfId", .read = [sm] { return sm->intfId(); }}, index, value);
      // The lambda builds the Ptr explicitly, so its return type is the one valueAttributeOp is
      // instantiated for, whatever form configSm() itself returns.
      case Ids::configSm:
        return Zel::valueAttributeOp<Zel::Ptr<typename F::ConfigSm>>(
            *this, op,
            {.name = "configSm", .read = [sm] { return Zel::Ptr<typename F::ConfigSm>(sm->configSm()); }},
            index, value);
      // Goes through the changing form of operation because the handler acts on the state machine.
      // The empty braces say that it takes no named arguments.
      case Ids::handleSwitchportModeAndNativeVlan:
        return changingOperationAttributeOp<>(*this, op, "handleSwitchportModeAndNativeVlan", index, {},
                                              [sm] { sm->handleSwitchportModeAndNativeVlan(); });
      // The wrapper's counted reference stays in place during the call, so the object itself is
      // not freed under it even if its owner lets go.
      case Ids::doPrepareToDie:
        return changingOperationAttributeOp<>(*this, op, "doPrepareToDie", index, {},
                                              [sm] { sm->doPrepareToDie(); });
      // Registered ids without a case above end here and are answered by the base class.
      default:
        return Base::attributeOp(op, index, value);
    }
  }
};

// ---------------------------------------------------------------------------

template <class F>
class SviMappingStateSmGenericIfT : public Zel::GenericIfObject<typename F::SviMappingStateSm> {
  using Sm = typename F::SviMappingStateSm;
  using Base = Zel::GenericIfObject<Sm>;
  using Ids = SviMappingStateSmIds;

 public:
  using Base::Base;

  // Same order as in the wrapper above: const check, then object and registration, then the
  // switch. Setters exist for sviMapping, vlanConfig, vlanIntf, secondaryVlan and the three flags;
  // the remaining data attributes can only be read. The private helpers reference() and flag()
  // shorten the read-only pointer cases and the bool cases.
  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op,
                                       Zel::Ptr<Zel::GenericIf const> const& index,
                                       Zel::Ptr<Zel::GenericIf> const& value) override {
    this->refuseWriteIfConst(op);
    Sm* sm = this->obj();
    if (!sm || !isRegistered(*this, op.attributeId)) return Base::attributeOp(op, index, value);
    switch (op.attributeId) {
      case Ids::primaryVlanState:
        return reference<PrivateVlanLib::PrimaryVlanState const>(
            op, "primaryVlanState", [sm] { return sm->primaryVlanState(); }, index, value);
      // The mapping may be missing when the machine is created, so it can be supplied or replaced
      // here later. Writes go through sviMappingIs(), not straight to a field, and vlanConfig
      // below works the same way.
      case Ids::sviMapping:
        return Zel::valueAttributeOp<Zel::Ptr<Bridging::SviMappingState const>>(
            *this, op,
            {.name = "sviMapping",
             .read = [sm] { return sm->sviMapping(); },
             .write = [sm](Zel::Ptr<Bridging::SviMappingState const> const& s) { sm->sviMappingIs(s); }},
            index, value);
      case Ids::vlanConfig:
        return Zel::valueAttributeOp<Zel::Ptr<Bridging::VlanConfig const>>(
            *this, op,
            {.name = "vlanConfig",
             .read = [sm] { return sm->vlanConfig(); },
             .write = [sm](Zel::Ptr<Bridging::VlanConfig const> const& c) { sm->vlanConfigIs(c); }},
            index, value);
      case Ids::config:
        return reference<Bridging::Config const>(op, "config", [sm] { return sm->config(); }, index, value);
      case Ids::configSm:
        return reference<typename F::ConfigSm>(
            op, "configSm", [sm] { return Zel::Ptr<typename F::ConfigSm>(sm->configSm()); }, index, value);
      // The name comes from the flavour, as the table attribute is not called the same in both;
      // the id stays 135 in either case.
      case Ids::table:
        return reference<typename F::Table>(
            op, F::kTableArgument, [sm] { return sm->table(); }, index, value);
      // Read-only on purpose of consistency: ConfigSm keeps this machine under its primary VLAN,
      // and a setter here could make the machine disagree with its key.
      case Ids::primaryVlan:
        return Zel::valueAttributeOp<Bridging::VlanId>(
            *this, op, {.name = "primaryVlan", .read = [sm] { return sm->primaryVlan(); }}, index, value);
      case Ids::vlanIntf:
        return Zel::valueAttributeOp<Norv::IntfId>(
            *this, op,
            {.name = "vlanIntf",
             .read = [sm] { return sm->vlanIntf(); },
             .write = [sm](Norv::IntfId const& i) { sm->vlanIntfIs(i); }},
            index, value);
      // Maps a VLAN to a bool, so presence and value are separate questions: .contains looks for
      // an entry, .read returns its flag. Writing false calls secondaryVlanIs(v, false), which is
      // a different request from deleting the entry through secondaryVlanDel(v).
      case Ids::secondaryVlan:
        return Zel::collectionAttributeOp<Bridging::VlanId, bool>(
            *this, op,
            {.name = "secondaryVlan",
             .read = [sm](Bridging::VlanId v) { return sm->secondaryVlan(v); },
             .count = [sm] { return sm->secondaryVlans(); },
             .layoutStamp = [sm] { return sm->secondaryVlanLayoutStamp(); },
             .contains = [sm](Bridging::VlanId v) { return sm->secondaryVlanCollection().find(v) != nullptr; },
             .write = [sm](Bridging::VlanId v, bool on) { sm->secondaryVlanIs(v, on); },
             .del = [sm](Bridging::VlanId v) { return sm->secondaryVlanDel(v); }},
            index, value);
      // The template argument gives the type of the single argument and the braces its name, so a
      // generic caller passes a VLAN under the name key. The next handler has the same shape.
      case Ids::handleSecondaryVlanMapping:
        return changingOperationAttributeOp<Bridging::VlanId>(
            *this, op, "handleSecondaryVlanMapping", index, {"key"},
            [sm](Bridging::VlanId key) { sm->handleSecondaryVlanMapping(key); });
      case Ids::handleSecondaryVlanSviMapping:
        return changingOperationAttributeOp<Bridging::VlanId>(
            *this, op, "handleSecondaryVlanSviMapping", index, {"key"},
            [sm](Bridging::VlanId key) { sm->handleSecondaryVlanSviMapping(key); });
      case Ids::handleDefaultSviMapping:
        return changingOperationAttributeOp<>(*this, op, "handleDefaultSviMapping", index, {},
                                              [sm] { sm->handleDefaultSviMapping(); });
      // Unlike the similarly named handler above, which is an operation, this is a stored bool
      // with a setter. Writing it calls defaultSviMappingIs().
      case Ids::defaultSviMapping:
        return flag(op, "defaultSviMapping", [sm] { return sm->defaultSviMapping(); },
                    [sm](bool on) { sm->defaultSviMappingIs(on); }, index, value);
      case Ids::handleIsSecondaryVlan:
        return changingOperationAttributeOp<>(*this, op, "handleIsSecondaryVlan", index, {},
                                              [sm] { sm->handleIsSecondaryVlan(); });
      case Ids::canHaveSecondaryVlans:
        return flag(op, "canHaveSecondaryVlans", [sm] { return sm->canHaveSecondaryVlans(); },
                    [sm](bool on) { sm->canHaveSecondaryVlansIs(on); }, index, value);
      // The three types, the three names and the lambda's parameters match by position. Two of
      // them are bool, so swapping l2Mapped and l3Mapped in the names would still compile and pass
      // the flags the wrong way round.
      case Ids::mapVlan:
        return changingOperationAttributeOp<Bridging::VlanId, bool, bool>(
            *this, op, "mapVlan", index, {"secondary", "l2Mapped", "l3Mapped"},
            [sm](Bridging::VlanId secondary, bool l2Mapped, bool l3Mapped) {
              // A VLAN routed at layer 3 is mapped at layer 2 as well. The
              // typed call takes the opposite as a broken invariant and ends
              // the process; a generic caller's arguments are refused instead.
              if (l3Mapped && !l2Mapped) {
                // Of the four flag combinations only l2Mapped false with l3Mapped true is refused.
                // Neither, layer 2 alone, and both together go on to the typed call.
                Zel::throwRangeException("mapVlan with l3Mapped but not l2Mapped not allowed");
              }
              // The check has to stand before this call, since the typed method would end the
              // process instead of reporting the bad arguments to the caller.
              sm->mapVlan(secondary, l2Mapped, l3Mapped);
            });
      // The flag can be set on its own through initializedIs(); handleInitialized below is a
      // separate operation that calls the handler directly.
      case Ids::initialized:
        return flag(op, "initialized", [sm] { return sm->initialized(); },
                    [sm](bool on) { sm->initializedIs(on); }, index, value);
      case Ids::handleInitialized:
        return changingOperationAttributeOp<>(*this, op, "handleInitialized", index, {},
                                              [sm] { sm->handleInitialized(); });
      case Ids::doPrepareToDie:
        return changingOperationAttributeOp<>(*this, op, "doPrepareToDie", index, {},
                                              [sm] { sm->doPrepareToDie(); });
      default:
        return Base::attributeOp(op, index, value);
    }
  }

  // secondaryVlan is the only collection among this class's own attributes. The object is tested
  // first, so the accessor is not reached through a null pointer; other ids go to the base class.
  std::unique_ptr<Zel::CollectionView const> attributeCollection(Zel::AttributeId id) const override {
    if (this->obj() && id == Ids::secondaryVlan && isRegistered(*this, id)) {
      return Zel::valueCollectionView(this->obj()->secondaryVlanCollection());
    }
    return Base::attributeCollection(id);
  }

 private:
  // For read-only references. The caller names T, while Read is deduced from the lambda; since no
  // .write is given, attributes served through here have no setter. T may be const, as for config,
  // or not, as for table.
  template <class T, class Read>
  Zel::Ptr<Zel::GenericIf> reference(Zel::AttributeOp const& op, char const* name, Read read,
                                     Zel::Ptr<Zel::GenericIf const> const& index,
                                     Zel::Ptr<Zel::GenericIf> const& value) {
    return Zel::valueAttributeOp<Zel::Ptr<T>>(*this, op, {.name = name, .read = read}, index, value);
  }
  // For bool attributes that can be both read and written. Both callbacks are required, so a
  // read-only bool needs a direct call of valueAttributeOp instead.
  template <class Read, class Write>
  Zel::Ptr<Zel::GenericIf> flag(Zel::AttributeOp const& op, char const* name, Read read, Write write,
                                Zel::Ptr<Zel::GenericIf const> const& index,
                                Zel::Ptr<Zel::GenericIf> const& value) {
    return Zel::valueAttributeOp<bool>(*this, op, {.name = name, .read = read, .write = write}, index,
                                       value);
  }
};

// ---------------------------------------------------------------------------

template <class F>
class ConfigSmGenericIfT : public Zel::GenericIfObject<typename F::ConfigSm> {
  using Sm = typename F::ConfigSm;
  using Base = Zel::GenericIfObject<Sm>;
  using Ids = ConfigSmIds<F>;
  using IntfSet = typename Sm::IntfSet;
  using SwitchSm = typename F::SwitchIntfConfigSm;
  using SviSm = typename F::SviMappingStateSm;

 public:
  using Base::Base;

  // A new root from (zelFwkActivity, config, pvlanLibState, table), all
  // required, made by the flavour's factory; never const.
  static Zel::Ptr<Zel::GenericIf> genericIfListConstructor(Zel::Ptr<Zel::GenericIf const> const& args) {
    // Types, names and bindings line up by position, so a change to one list has to be made in all
    // three. The table's argument name depends on the flavour, while the other three names are
    // fixed.
    auto const [activity, config, pvlanLibState, table] =
        Zel::genericArgs<Zel::Ptr<Zel::ActivityConfig>, Zel::Ptr<Bridging::Config const>,
                         Zel::Ptr<PrivateVlanLib::LibState const>, Zel::Ptr<typename F::Table>>(
            args, {"zelFwkActivity", "config", "pvlanLibState", Ids::tableName}, "ConfigSm");
    // The typed factory does the construction, so a root made by a generic caller is set up like
    // one made in C++.
    Zel::Ptr<Sm> const sm = Sm::ConfigSmIs(activity, config, pvlanLibState, table);
    return Zel::genericResult(sm, false);
  }

  // Dispatches with a chain of ifs, where the first match returns. Two equal ids would therefore
  // compile, and the later branch would simply never run. The plain references come first, then
  // the collections and operations roughly in id order.
  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op,
                                       Zel::Ptr<Zel::GenericIf const> const& index,
                                       Zel::Ptr<Zel::GenericIf> const& value) override {
    this->refuseWriteIfConst(op);
    Sm* sm = this->obj();
    // After this line sm is non-null, which the callbacks depend on. An id that is compared below
    // but not registered on the type is still left to the base class.
    if (!sm || !isRegistered(*this, op.attributeId)) return Base::attributeOp(op, index, value);
    Zel::AttributeId const id = op.attributeId;
    // The configuration, the private VLAN state and the table are given to the factory when the
    // root is made; these branches offer no way to replace them afterwards.
    if (id == Ids::config) {
      return Zel::valueAttributeOp<Zel::Ptr<Bridging::Config const>>(
          *this, op, {.name = "config", .read = [sm] { return sm->config(); }}, index, value);
    }
    if (id == Ids::pvlanLibState) {
      return Zel::valueAttributeOp<Zel::Ptr<PrivateVlanLib::LibState const>>(
          *this, op, {.name = "pvlanLibState", .read = [sm] { return sm->pvlanLibState(); }}, index, value);
    }
    if (id == Ids::table) {
      return Zel::valueAttributeOp<Zel::Ptr<typename F::Table>>(
          *this, op, {.name = Ids::tableName, .read = [sm] { return sm->table(); }}, index, value);
    }
    // Discarded at compile time for the single flavour, so that flavour's ConfigSm does not need
    // the routedPortName accessors used inside. A plain if would still have to compile them.
    if constexpr (!F::kSingle) {
      if (id == Ids::routedPortName) {
        return Zel::collectionAttributeOp<Bridging::VlanId, Norv::IntfId>(
            *this, op,
            {.name = "routedPortName",
             .read = [sm](Bridging::VlanId v) { return sm->routedPortName(v); },
             .count = [sm] { return sm->routedPortNames(); },
             .layoutStamp = [sm] { return sm->routedPortNameLayoutStamp(); },
             .contains = [sm](Bridging::VlanId v) { return sm->routedPortNameCollection().find(v) != nullptr; },
             .write = [sm](Bridging::VlanId v, Norv::IntfId const& i) { sm->routedPortNameIs(v, i); },
             .del = [sm](Bridging::VlanId v) { return sm->routedPortNameDel(v); }},
            index, value);
      }
    }
    // An entry's value is a whole IntfSet, so a write hands over the complete set for that VLAN.
    // To add one interface, a caller has to read the set, extend it and write it back.
    if (id == Ids::desiredRoutedPortName) {
      return Zel::collectionAttributeOp<Bridging::VlanId, IntfSet>(
          *this, op,
          {.name = "desiredRoutedPortName",
           .read = [sm](Bridging::VlanId v) { return sm->desiredRoutedPortName(v); },
           .count = [sm] { return sm->desiredRoutedPortNames(); },
           .layoutStamp = [sm] { return sm->desiredRoutedPortNameLayoutStamp(); },
           .contains = [sm](Bridging::VlanId v) { return sm->desiredRoutedPortNameCollection().find(v) != nullptr; },
           .write = [sm](Bridging::VlanId v, IntfSet const& s) { sm->desiredRoutedPortNameIs(v, s); },
           .del = [sm](Bridging::VlanId v) { return sm->desiredRoutedPortNameDel(v); }},
          index, value);
    }
    // Goes the other way from desiredRoutedPortName: an interface leads to one VLAN or none. A
    // write here calls desiredInternalVlanIdIs(), while the operation below calls
    // doSetDesiredInternalVlanId(), a different method.
    if (id == Ids::desiredInternalVlanId) {
      return Zel::collectionAttributeOp<Norv::IntfId, Bridging::VlanIdOrNone>(
          *this, op,
          {.name = "desiredInternalVlanId",
           .read = [sm](Norv::IntfId const& i) { return sm->desiredInternalVlanId(i); },
           .count = [sm] { return sm->desiredInternalVlanIds(); },
           .layoutStamp = [sm] { return sm->desiredInternalVlanIdLayoutStamp(); },
           .contains = [sm](Norv::IntfId const& i) { return sm->desiredInternalVlanIdCollection().find(i) != nullptr; },
           .write = [sm](Norv::IntfId const& i, Bridging::VlanIdOrNone v) { sm->desiredInternalVlanIdIs(i, v); },
           .del = [sm](Norv::IntfId const& i) { return sm->desiredInternalVlanIdDel(i); }},
          index, value);
    }
    // Both arguments are needed by name, the interface first and then the new value. The value
    // type admits none, so the same operation can also be called without naming a VLAN.
    if (id == Ids::doSetDesiredInternalVlanId) {
      return changingOperationAttributeOp<Norv::IntfId, Bridging::VlanIdOrNone>(
          *this, op, "doSetDesiredInternalVlanId", index, {"intfId", "newDesiredInternalVlanId"},
          [sm](Norv::IntfId const& i, Bridging::VlanIdOrNone v) { sm->doSetDesiredInternalVlanId(i, v); });
    }
    // Takes the same argument types as the operation above but another second name,
    // newInternalVlanId, and calls the method for the internal VLAN itself, not for the desired
    // one.
    if (id == Ids::doSetInternalVlanId) {
      return changingOperationAttributeOp<Norv::IntfId, Bridging::VlanIdOrNone>(
          *this, op, "doSetInternalVlanId", index, {"intfId", "newInternalVlanId"},
          [sm](Norv::IntfId const& i, Bridging::VlanIdOrNone v) { sm->doSetInternalVlanId(i, v); });
    }
    // The children are objects, so there is no .write: .create adds one and .del removes one. The
    // index name intfId is repeated in attributeCollection below, and the two should stay the
    // same.
    if (id == Ids::switchIntfConfigSm) {
      return Zel::collectionAttributeOp<Norv::IntfId, Zel::Ptr<SwitchSm>>(
          *this, op,
          {.name = "switchIntfConfigSm",
           .indexName = "intfId",
           .read = [sm](Norv::IntfId const& i) { return sm->switchIntfConfigSm(i); },
           .count = [sm] { return sm->switchIntfConfigSms(); },
           .layoutStamp = [sm] { return sm->switchIntfConfigSmLayoutStamp(); },
           .contains = [sm](Norv::IntfId const& i) { return sm->switchIntfConfigSmCollection().find(i) != nullptr; },
           .del = [sm](Norv::IntfId const& i) { return sm->switchIntfConfigSmDel(i); },
           .create =
               [sm](Zel::Ptr<Zel::GenericIf> const& args) {
                 // The child's key comes from its configuration: it must be given.
                 auto const [switchIntfConfig] = Zel::genericArgs<Zel::Ptr<Bridging::SwitchIntfConfig const>>(
                     args, {"switchIntfConfig"}, "switchIntfConfigSm");
                 // Gives back what the typed call returns, so the caller receives the child and
                 // does not have to look it up by its key.
                 return sm->switchIntfConfigSmIs(switchIntfConfig);
               }},
          index, value);
    }
    // Takes the interface's id, not its configuration object, as handleVlanConfig below takes a
    // VLAN id.
    if (id == Ids::handleSwitchIntfConfig) {
      return changingOperationAttributeOp<Norv::IntfId>(
          *this, op, "handleSwitchIntfConfig", index, {"intfId"},
          [sm](Norv::IntfId const& i) { sm->handleSwitchIntfConfig(i); });
    }
    if (id == Ids::handleVlanConfig) {
      return changingOperationAttributeOp<Bridging::VlanId>(
          *this, op, "handleVlanConfig", index, {"vlanId"}, [sm](Bridging::VlanId v) { sm->handleVlanConfig(v); });
    }
    // Built like switchIntfConfigSm but keyed by the primary VLAN, so its index name is
    // primaryVlan. Again there is .create and .del but no .write.
    if (id == Ids::sviMappingStateSm) {
      return Zel::collectionAttributeOp<Bridging::VlanId, Zel::Ptr<SviSm>>(
          *this, op,
          {.name = "sviMappingStateSm",
           .indexName = "primaryVlan",
           .read = [sm](Bridging::VlanId v) { return sm->sviMappingStateSm(v); },
           .count = [sm] { return sm->sviMappingStateSms(); },
           .layoutStamp = [sm] { return sm->sviMappingStateSmLayoutStamp(); },
           .contains = [sm](Bridging::VlanId v) { return sm->sviMappingStateSmCollection().find(v) != nullptr; },
           .del = [sm](Bridging::VlanId v) { return sm->sviMappingStateSmDel(v); },
           .create =
               [sm](Zel::Ptr<Zel::GenericIf> const& args) {
                 // The key comes from the primary VLAN's state; the SVI
                 // mapping and the VLAN configuration may be absent.
                 auto const [state, mapping, vlanConfig] =
                     Zel::genericArgs<Zel::Ptr<PrivateVlanLib::PrimaryVlanState const>,
                                      Zel::OrNull<Zel::Ptr<Bridging::SviMappingState const>>,
                                      Zel::OrNull<Zel::Ptr<Bridging::VlanConfig const>>>(
                         args, {"primaryVlanState", "sviMapping", "vlanConfig"}, "sviMappingStateSm");
                 // mapping and vlanConfig can be null here, since their types are wrapped in
                 // OrNull; state is not wrapped and has to be supplied. The two optional
                 // references can be set later through the child's own wrapper.
                 return sm->sviMappingStateSmIs(state, mapping, vlanConfig);
               }},
          index, value);
    }
    // The argument is named vlanId here and in the next operation, though the child machines are
    // indexed by primaryVlan.
    if (id == Ids::handleSviMappingState) {
      return changingOperationAttributeOp<Bridging::VlanId>(
          *this, op, "handleSviMappingState", index, {"vlanId"},
          [sm](Bridging::VlanId v) { sm->handleSviMappingState(v); });
    }
    if (id == Ids::handlePrimaryVlanState) {
      return changingOperationAttributeOp<Bridging::VlanId>(
          *this, op, "handlePrimaryVlanState", index, {"vlanId"},
          [sm](Bridging::VlanId v) { sm->handlePrimaryVlanState(v); });
    }
    // Calls the root's own method. The child machines have an operation of the same name, which
    // acts on a single child.
    if (id == Ids::doPrepareToDie) {
      return changingOperationAttributeOp<>(*this, op, "doPrepareToDie", index, {},
                                            [sm] { sm->doPrepareToDie(); });
    }
    if (id == Ids::doVerify) {
      // The audit only reads: a const wrapper may run it.
      return Zel::operationAttributeOp<>(*this, op, "doVerify", index, {}, [sm] { sm->doVerify(); });
    }
    // Reached by registered ids that no branch above compares with, which the base class then
    // answers.
    return Base::attributeOp(op, index, value);
  }

  // Offers the collections for reading as a whole, under the same ids as attributeOp. A collection
  // added there needs a line here too, or its id will fall through to the base class.
  std::unique_ptr<Zel::CollectionView const> attributeCollection(Zel::AttributeId id) const override {
    Sm const* sm = this->obj();
    if (!sm || !isRegistered(*this, id)) return Base::attributeCollection(id);
    // Needed for the same reason as in attributeOp: the single flavour has no such collection to
    // view.
    if constexpr (!F::kSingle) {
      if (id == Ids::routedPortName) return Zel::valueCollectionView(sm->routedPortNameCollection());
    }
    if (id == Ids::desiredRoutedPortName) return Zel::valueCollectionView(sm->desiredRoutedPortNameCollection());
    if (id == Ids::desiredInternalVlanId) return Zel::valueCollectionView(sm->desiredInternalVlanIdCollection());
    // Children use elementCollectionView with an index name, while the value maps above use
    // valueCollectionView without one. The name matches .indexName in attributeOp.
    if (id == Ids::switchIntfConfigSm) {
      return Zel::elementCollectionView(sm->switchIntfConfigSmCollection(), "intfId");
    }
    if (id == Ids::sviMappingStateSm) {
      return Zel::elementCollectionView(sm->sviMappingStateSmCollection(), "primaryVlan");
    }
    return Base::attributeCollection(id);
  }
};

}  // namespace IntfVlanIdRegistry
