// registry/CoreGeneric.h - the generic wrappers and type objects of the two
// classes both flavours share as templates: the VLAN set (SviVlanSetT) and the
// interface set (IntfSetT). Each flavour's instance gets its own type object
// ("IntfVlanId::SviVlanSet", "IntfVlanIdSet::SviVlanSet", ...); the wrappers
// are one.
//
//   auto w = Zel::typeOf<IntfVlanId::SviVlanSet>()->genericIf(set.ptr(), true);
//   w->attributeOp({IntfVlanId::SviVlanSet::kVlanIdId, Zel::kOpRead},
//                  Zel::genericIfOf(Bridging::VlanId(10)), nullptr);   // "1" or "0"
#pragma once

#include <memory>

#include "core/IntfSetT.h"
#include "core/SviVlanSetT.h"
#include "platform/Zel.h"
#include "registry/GenericSupport.h"

namespace IntfVlanIdCore {

// A VLAN set: vlanIntf (read-only), the vlanId collection and the
// operation handleInitialized. Holds a counted reference to its set.
template <class Tag>
class SviVlanSetT<Tag>::GenericIf_ final : public Zel::GenericIfObject<SviVlanSetT<Tag>> {
  using Base = Zel::GenericIfObject<SviVlanSetT<Tag>>;

 public:
  using Base::Base;

  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op,
                                       Zel::Ptr<Zel::GenericIf const> const& index,
                                       Zel::Ptr<Zel::GenericIf> const& value) override {
    this->refuseWriteIfConst(op);
    SviVlanSetT* set = this->obj();
    if (!set || !IntfVlanIdRegistry::isRegistered(*this, op.attributeId)) {
      return Base::attributeOp(op, index, value);
    }
    switch (op.attributeId) {
      case kVlanIntfId:
        return Zel::valueAttributeOp<Norv::IntfId>(
            *this, op, {.name = "vlanIntf", .read = [set] { return set->vlanIntf(); }}, index, value);
      case kVlanIdId:
        return Zel::collectionAttributeOp<Bridging::VlanId, bool>(
            *this, op,
            {.name = "vlanId",
             .read = [set](Bridging::VlanId v) { return set->vlanId(v); },
             .count = [set] { return set->vlanIds(); },
             .layoutStamp = [set] { return set->vlanIdLayoutStamp(); },
             .contains = [set](Bridging::VlanId v) { return set->vlanIdCollection().find(v) != nullptr; },
             .write = [set](Bridging::VlanId v, bool on) { set->vlanIdIs(v, on); },
             .del = [set](Bridging::VlanId v) { return set->vlanIdDel(v); }},
            index, value);
      case kHandleInitializedId:
        return IntfVlanIdRegistry::changingOperationAttributeOp<>(
            *this, op, "handleInitialized", index, {}, [set] { set->handleInitialized(); });
      default:
        return Base::attributeOp(op, index, value);
    }
  }

  std::unique_ptr<Zel::CollectionView const> attributeCollection(Zel::AttributeId id) const override {
    if (this->obj() && id == kVlanIdId && IntfVlanIdRegistry::isRegistered(*this, id)) {
      return Zel::valueCollectionView(this->obj()->vlanIdCollection());
    }
    return Base::attributeCollection(id);
  }
};

template <class Tag>
class SviVlanSetT<Tag>::_Type final : public IntfVlanIdRegistry::ObjectTypeT<SviVlanSetT<Tag>, GenericIf_> {
 public:
  _Type()
      : IntfVlanIdRegistry::ObjectTypeT<SviVlanSetT<Tag>, GenericIf_>(
            "SviVlanSet", nullptr, Zel::typeOf<Zel::PtrInterface>(), 0) {}
};

// ---------------------------------------------------------------------------

// An interface set: a wrapper holding its own copy of the value, with the
// member collection (2) and equality (op 100 on id 0, the value itself).
template <class F>
class IntfSetT<F>::GenericIf_ final : public Zel::GenericIf {
 public:
  GenericIf_(IntfSetT value, bool isConst) : Zel::GenericIf(isConst), value_(std::move(value)) {}

  // An empty set from an empty argument list; never const.
  static Zel::Ptr<Zel::GenericIf> genericIfListConstructor(Zel::Ptr<Zel::GenericIf const> const& args) {
    Zel::genericArgs<>(args, {}, "IntfSet");
    return new GenericIf_(IntfSetT(), false);
  }

  IntfSetT const& obj() const noexcept { return value_; }
  IntfSetT& obj() noexcept { return value_; }
  void valIs(IntfSetT const& value) { value_ = value; }

  Zel::Ptr<Zel::ZelType const> type() const override { return IntfSetT::_fwkType(); }
  void* voidPtrIs(Zel::Ptr<Zel::ZelType const> const& type) const override {
    if (type == this->type()) return const_cast<IntfSetT*>(&value_);
    return Zel::GenericIf::voidPtrIs(type);
  }
  Zel::String8 strRep() const override { return valueToStrep(value_); }
  Zel::Ptr<Zel::GenericIf> clone() const override { return new GenericIf_(value_, isConst()); }

  Zel::Ptr<Zel::GenericIf> attributeOp(Zel::AttributeOp const& op,
                                       Zel::Ptr<Zel::GenericIf const> const& index,
                                       Zel::Ptr<Zel::GenericIf> const& value) override {
    refuseWriteIfConst(op);
    if (op.attributeId == 0 && op.op == Zel::kOpEquals) {
      if (!index) Zel::throwTypeException("zelOpArg");
      return Zel::genericIfOf(value_ == Zel::genericArg<IntfSetT>(index, "zelOpArg"), isConst());
    }
    if (op.attributeId != kMemberId || !IntfVlanIdRegistry::isRegistered(*this, op.attributeId)) {
      return Zel::GenericIf::attributeOp(op, index, value);
    }
    IntfSetT* set = &value_;
    return Zel::collectionAttributeOp<Norv::IntfId, bool>(
        *this, op,
        {.name = "member",
         .read = [set](Norv::IntfId const& i) { return set->member(i); },
         .count = [set] { return set->members(); },
         .layoutStamp = [set] { return set->memberLayoutStamp(); },
         .contains = [set](Norv::IntfId const& i) { return set->memberCollection().find(i) != nullptr; },
         .write = [set](Norv::IntfId const& i, bool on) { set->memberIs(i, on); },
         .del =
             [set](Norv::IntfId const& i) {
               bool const was = set->member(i);
               set->memberDel(i);
               return was;
             }},
        index, value);
  }

  std::unique_ptr<Zel::CollectionView const> attributeCollection(Zel::AttributeId id) const override {
    if (id == kMemberId && IntfVlanIdRegistry::isRegistered(*this, id)) {
      return Zel::valueCollectionView(value_.memberCollection());
    }
    return Zel::GenericIf::attributeCollection(id);
  }

 private:
  IntfSetT value_;
};

template <class F>
class IntfSetT<F>::_Type final : public Zel::ZelType {
 public:
  _Type() : Zel::ZelType("IntfSet", nullptr, nullptr, 0) {}
  using Zel::ZelType::genericIf;

  // A copy of the value, or an empty set.
  Zel::Ptr<Zel::GenericIf> genericIf(void const* value, bool isConst) const override {
    return new GenericIf_(value ? *static_cast<IntfSetT const*>(value) : IntfSetT(), isConst);
  }
  Zel::Ptr<Zel::GenericIf> genericIf(Zel::GenericIf const* args, bool) const override {
    return GenericIf_::genericIfListConstructor(Zel::Ptr<Zel::GenericIf const>(args));
  }
  // The set has no text form to read: always the range error for "member".
  Zel::Ptr<Zel::GenericIf> genericIf(Zel::String8 const& text, bool isConst) const override {
    return new GenericIf_(Zel::strepToValue<IntfSetT>(text), isConst);
  }
};

}  // namespace IntfVlanIdCore
