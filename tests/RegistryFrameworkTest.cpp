// tests/RegistryFrameworkTest.cpp - the framework side of the type registry
// and the generic attribute interface: publication and registration, value
// wrappers, argument lists, collection iteration across changes, const
// wrappers, and the object wrappers of the framework's own classes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Bridging.h"
#include "platform/Norv.h"
#include "platform/PrivateVlanLib.h"
#include "platform/Zel.h"
#include "OutcomeSupport.h"

namespace {

using Bridging::VlanId;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Zel::AttributeOp;
using Zel::GenericIf;
using Zel::Ptr;

using OutcomeSupport::outcome;

// An element may be a null Ptr; the argument list tests use one to stand for an argument that is
// missing at its position.
Ptr<GenericIf::List_> listOf(GenericIf::List_::Elements elements) {
  return GenericIf::List_::listFactory(std::move(elements));
}

// Reads the type's own ordered attribute list, not attrScope(). The two are separate: a name
// removed from the scope still appears here, which the registration test checks after
// attrDel("count").
std::vector<std::string> attributeNames(Zel::ZelType const& type) {
  std::vector<std::string> names;
  for (auto const& a : type.attributes()) names.push_back(a->name().str());
  return names;
}

// ---------------------------------------------------------------------------
// A tiny class with a generic wrapper written the way the library writes
// its own: a collection `flag` (130) of bool by VLAN, a value `label` (131)
// and an operation `sum` (132).

class Box : public Zel::PtrInterface {
 public:
  class GenericIf_;
  class Type;
  // These ids appear as numbers in expected texts such as "130:3" and "op-not-supported: 131 0",
  // so a new value means changing those too. GenericIf_ looks at them before the base class does,
  // so they must not equal a framework id such as kReferencesId, which would then be hidden.
  static constexpr Zel::AttributeId kFlagId = 130;
  static constexpr Zel::AttributeId kLabelId = 131;
  static constexpr Zel::AttributeId kSumId = 132;
  using ZelFlag = Zel::ValueElement<VlanId, bool>;

  static Ptr<Zel::ZelType const> _fwkType();

  // An absent VLAN reads as false, so this cannot tell a missing entry from a stored false;
  // flags().find() can.
  bool flag(VlanId v) const {
    auto const* e = flag_.find(v);
    return e && e->value;
  }
  // Writing false keeps or creates an entry that holds false; only flagDel() takes an entry out.
  // An existing entry is changed in place, so the number of entries and their order stay as they
  // were.
  void flagIs(VlanId v, bool value) {
    if (auto* e = flag_.find(v)) {
      e->value = value;
    } else {
      flag_.insert(v, new ZelFlag(value));
    }
  }
  // Returns the value the entry held, read through what remove() hands back after the entry has
  // left the collection. An absent VLAN gives false, so deleting a true entry twice gives true and
  // then false.
  bool flagDel(VlanId v) {
    auto removed = flag_.remove(v);
    return removed && removed->value;
  }
  Zel::Collection<VlanId, ZelFlag> const& flags() const { return flag_; }

  Zel::U32 label = 0;

 private:
  Zel::Collection<VlanId, ZelFlag> flag_;
};

// Maps attribute ids to the Box it wraps. Single operations go through attributeOp(), iteration
// goes through attributeCollection(), and both pass ids they do not know to GenericIfObject.
class Box::GenericIf_ : public Zel::GenericIfObject<Box> {
 public:
  using GenericIfObject::GenericIfObject;

  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                             Ptr<GenericIf> const& value) override {
    // Must stay ahead of the switch. A const wrapper has to give the same const error for a
    // missing index or an unknown id such as 999, so nothing about the id, index or value may be
    // looked at first.
    refuseWriteIfConst(op);
    Box* box = obj();
    switch (op.attributeId) {
      case kFlagId:
        // The helper converts index and value to VlanId and bool and then calls the accessor that
        // fits the op. Read and contains differ for an absent VLAN only in meaning, as both answer
        // "0", but they differ in result for a stored false: read gives "0" and contains is true.
        return Zel::collectionAttributeOp<VlanId, bool>(
            *this, op,
            {.name = "flag",
             .read = [box](VlanId v) { return box->flag(v); },
             .count = [box] { return box->flags().size(); },
             .layoutStamp = [box] { return box->flags().layoutStamp(); },
             .contains = [box](VlanId v) { return box->flags().find(v) != nullptr; },
             .write = [box](VlanId v, bool f) { box->flagIs(v, f); },
             .del = [box](VlanId v) { return box->flagDel(v); }},
            index, value);
      case kLabelId:
        // A plain value has no index, so passing one is an error ("bad-index") even for a read,
        // and there is no accessor for delete.
        return Zel::valueAttributeOp<Zel::U32>(*this, op,
                                               {.name = "label",
                                                .read = [box] { return box->label; },
                                                .write = [box](Zel::U32 l) { box->label = l; }},
                                               index, value);
      case kSumId:
        // The arguments arrive as a list in the index slot, not in the value slot, and the
        // operation runs on a read op. They convert by position, and "a" and "b" are the names for
        // them: the list (2, 3) gives 5.
        return Zel::operationAttributeOp<Zel::U32, Zel::U32>(
            *this, op, "sum", index, {"a", "b"}, [](Zel::U32 a, Zel::U32 b) { return a + b; });
      default:
        // The base answers the framework attributes such as references and raises op-not-supported
        // for ids that nobody owns.
        return GenericIfObject::attributeOp(op, index, value);
    }
  }

  std::unique_ptr<Zel::CollectionView const> attributeCollection(
      Zel::AttributeId id) const override {
    // Only flag can be iterated. For label the base class decides, and asking for an iterator over
    // it ends in "op-not-supported: 131 0".
    if (id == kFlagId) return Zel::valueCollectionView(obj()->flags());
    return GenericIfObject::attributeCollection(id);
  }
};

class Box::Type : public Zel::ZelObjectType<Box, Box::GenericIf_> {
 public:
  Type() : ZelObjectType("Box", nullptr, Zel::typeOf<Zel::PtrInterface>(), 0) {}
};

// The type object is built on the first call, and later calls return the same one. The initialiser
// of a function-local static runs once even if several threads arrive together.
Ptr<Zel::ZelType const> Box::_fwkType() {
  static Type* const type = [] {
    auto* t = new Type;
    // This extra reference is never given back. The static is a raw pointer, so without it the
    // count would fall to zero when the last returned Ptr goes away, and the next call would
    // return a deleted type.
    t->referencesInc();
    return t;
  }();
  return type;
}

// Goes through the type object instead of constructing GenericIf_ directly, the same way the tests
// below get wrappers of the framework's classes.
Ptr<GenericIf> wrap(Ptr<Box> const& box, bool isConst) {
  return Box::_fwkType()->genericIf(box.ptr(), isConst);
}

// ---------------------------------------------------------------------------
// Publication and registration.

TEST(RegistryTypeTest, FrameworkTypesArePublishedUnderTheirFullNames) {
  struct Row {
    char const* fullName;
    char const* shortName;
    bool valueType;
    char const* base;  // full name, "" for none
  };
  // "void" has no base and yet is not a value type, so the valueType column cannot be derived from
  // the base column.
  Row const rows[] = {
      {"Norv::IntfId", "IntfId", true, ""},
      {"Bridging::VlanId", "VlanId", true, ""},
      {"Bridging::VlanIdOrNone", "VlanIdOrNone", true, ""},
      {"bool", "bool", true, ""},
      {"U32", "U32", true, ""},
      {"Zel::Name", "Name", true, ""},
      {"void", "void", false, ""},
      {"Zel::PtrInterface", "PtrInterface", false, ""},
      {"Zel::Entity", "Entity", false, "Zel::PtrInterface"},
      {"Zel::ActivityConfig", "ActivityConfig", false, "Zel::PtrInterface"},
      {"Zel::GenericIf::List_", "List_", false, "Zel::GenericIf"},
      {"Bridging::Config", "Config", false, "Zel::Entity"},
      {"Bridging::VlanConfig", "VlanConfig", false, "Zel::Entity"},
      {"Bridging::SviMappingState", "SviMappingState", false, "Zel::Entity"},
      {"Bridging::SwitchIntfConfig", "SwitchIntfConfig", false, "Zel::Entity"},
      {"PrivateVlanLib::LibState", "LibState", false, "Zel::Entity"},
      {"PrivateVlanLib::PrimaryVlanState", "PrimaryVlanState", false, "Zel::Entity"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.fullName);
    auto type = Zel::typeNode(row.fullName);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->name(), row.shortName);
    EXPECT_EQ(type->fullName(), row.fullName);
    EXPECT_TRUE(type->published());
    EXPECT_EQ(type->isValueType(), row.valueType);
    // A type without a base is compared as the empty string, matching the "" in its row.
    EXPECT_EQ(type->baseType() ? type->baseType()->fullName().str() : "", row.base);
    // The link must hold in both directions: the type names its base, and the base lists the type
    // among its derived types.
    if (type->baseType()) {
      auto const& derived = type->baseType()->derivedTypes();
      EXPECT_TRUE(std::find(derived.begin(), derived.end(), type) != derived.end());
    }
  }
  // Looking a type up by its published name and by its C++ type must lead to the same node, not to
  // two equal ones.
  EXPECT_EQ(Zel::typeNode("Bridging::VlanId"), Zel::typeOf<VlanId>());
  EXPECT_EQ(Zel::typeNode("void"), Zel::typeOf<void>());
  EXPECT_FALSE(Zel::typeNode("Bridging::NoSuchType"));
  EXPECT_FALSE(Zel::typeNode("VlanId"));  // short names are not published

  // Registered in the order the service saw them: every base before its types.
  auto registered = Zel::registeredTypes();
  // A name that is not registered gives registered.size(), the position of end().
  auto position = [&](char const* name) {
    return std::find(registered.begin(), registered.end(), Zel::typeNode(name)) -
           registered.begin();
  };
  EXPECT_LT(position("Zel::PtrInterface"), position("Zel::Entity"));
  EXPECT_LT(position("Zel::Entity"), position("Bridging::Config"));
  // Needed for the two checks above to mean anything. If Config were missing, its position would
  // be the size of the list and Entity would still come before it; with this check all three are
  // known to be present.
  EXPECT_LT(position("Bridging::Config"), static_cast<std::ptrdiff_t>(registered.size()));
}

TEST(RegistryTypeTest, DerivedTypesCarryCopiesOfTheBaseAttributesFirst) {
  auto entity = Zel::typeNode("Zel::Entity");
  auto config = Zel::typeNode("Bridging::Config");
  EXPECT_THAT(attributeNames(*entity), ElementsAre("references", "name"));
  EXPECT_THAT(attributeNames(*config), ElementsAre("references", "name"));
  // The lists are paired by index, as the copies keep the order of the base's attributes.
  for (std::size_t i = 0; i < config->attributes().size(); ++i) {
    auto const& copy = config->attributes()[i];
    auto const& original = entity->attributes()[i];
    // The copy is an object of its own whose owner is the derived type, while id, flags and value
    // type carry over unchanged. A lookup by name in the derived scope must find the copy, not the
    // base's attribute.
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->ownerType(), config.ptr());
    EXPECT_EQ(copy->id(), original->id());
    EXPECT_EQ(copy->flags(), original->flags());
    EXPECT_EQ(copy->valueType(), original->valueType());
    EXPECT_EQ(config->attrScope().attr(copy->name()), copy);
  }
  EXPECT_EQ(config->attribute(Zel::Name("name"))->valueType(), Zel::typeOf<Zel::Name>());
  // Constructor arguments are kept as pairs of texts, with the type given by its full name and not
  // by a type node.
  EXPECT_THAT(config->constructorArgs().entries(), ElementsAre(Zel::ZelParam{"name", "Zel::Name"}));
}

TEST(RegistryTypeTest, RegistrationNamesTypesAfterTheirScopesAndKeepsAttributeOrder) {
  auto service = Zel::IntrospectionReactor::global();
  ASSERT_TRUE(service->active());
  // The service is shared by the whole process, so the test compares with the number of scopes
  // open at the start instead of expecting zero at the end.
  std::size_t const openBefore = service->openScopes();
  Ptr<Zel::ZelType> outer = new Zel::ZelType("Outer", nullptr, nullptr, 0);
  Ptr<Zel::ZelType> inner = new Zel::ZelType("Inner", nullptr, nullptr, 0);
  Ptr<Zel::ZelType> derived = new Zel::ZelType("Derived", nullptr, outer, 0);

  // From here on the calls nest. Each namespace and type opens a scope that a later
  // handleScopeExit() closes, and a type's full name is built from the scopes open when it is
  // handled, so the order of these calls decides the names checked below.
  service->handleNameSpace("RegTest");
  service->handleType(outer, nullptr);
  outer->typeFlagsIs(outer->typeFlags() | Zel::zelTypeFlagBit(59));
  outer->typeFlagsDoEmbeddedWriteConstraints();
  // Name and type are queued by separate calls and paired by position, here "first" with
  // "Norv::IntfId".
  outer->constructorArgNameQEnq("first");
  outer->constructorArgTypeQEnq("Norv::IntfId");
  // This one call both registers the attribute and appends it to the type's list: count shows up
  // in attributeNames() without an attributeQEnq() of its own. The operation below does these
  // steps one by one.
  auto count = service->defNoninstantiatingAttr(outer, "count", Zel::typeOf<Zel::U32>(), nullptr,
                                                Zel::AttrFlags::of({0, 17}, {10}),
                                                Zel::ZelAttrIntrospectionFlags::attribute, 130);
  // An operation with parameters: replaces any registration of its name.
  outer->attrScope().attrDel("call");
  auto call = outer->attrScope().attrIs("call", Zel::typeOf<void>(), nullptr, nullptr,
                                        Zel::AttrFlags::of({0, 17}, {10}), 131);
  // Parameters pair up in the same way, the first name with the first type, so names and types
  // must be queued in matching order.
  call->paramNameQEnq("vlanId");
  call->paramTypeQEnq("Bridging::VlanId");
  call->paramNameQEnq("on");
  call->paramTypeQEnq("bool");
  call->introspectionFlagsIs(Zel::ZelAttrIntrospectionFlags::operation);
  // attrIs() only entered the operation in the scope. The ordered list needs this separate step,
  // and its place after count fixes the order "count", "call".
  outer->attributeQEnq(call);
  service->handleAttr(call);
  service->handleAttrContextExit();
  // The scope of Outer is still open here, which makes the name "RegTest::Outer::Inner".
  service->handleType(inner, nullptr);
  // The first exit closes Inner and the second closes Outer, leaving only the namespace open. With
  // one exit fewer, the next type would be named "RegTest::Outer::Derived".
  service->handleScopeExit();
  service->handleScopeExit();
  service->handleType(derived, outer);
  // Each base attribute is copied for the derived type, appended to its list and then reported to
  // the service, in the base's order. Every handleAttr() is followed by its
  // handleAttrContextExit().
  for (auto const& a : outer->attributes()) {
    auto copy = a->copyFor(*derived);
    derived->attributeQEnq(copy);
    service->handleAttr(copy);
    service->handleAttrContextExit();
  }
  outer->derivedTypeQEnq(derived);
  service->handleScopeExit();
  service->handleScopeExit();
  // The last two exits closed Derived and then the namespace, so every scope opened by this test
  // is closed again.
  EXPECT_EQ(service->openScopes(), openBefore);

  EXPECT_EQ(outer->fullName(), "RegTest::Outer");
  EXPECT_EQ(inner->fullName(), "RegTest::Outer::Inner");
  EXPECT_EQ(derived->fullName(), "RegTest::Derived");
  EXPECT_FALSE(outer->isValueType());
  // Comparing with the single bit shows that no other step of the registration left a flag set on
  // the type.
  EXPECT_EQ(outer->typeFlags(), Zel::zelTypeFlagBit(59));
  EXPECT_THAT(outer->constructorArgs().entries(),
              ElementsAre(Zel::ZelParam{"first", "Norv::IntfId"}));

  EXPECT_THAT(attributeNames(*outer), ElementsAre("count", "call"));
  EXPECT_THAT(attributeNames(*derived), ElementsAre("count", "call"));
  EXPECT_EQ(count->introspectionFlags(), Zel::ZelAttrIntrospectionFlags::attribute);
  EXPECT_EQ(count->flags().text(), "0,17 / 10");
  EXPECT_EQ(outer->attribute(131), call.ptr());
  EXPECT_THAT(
      derived->attribute(Zel::Name("call"))->params().entries(),
      ElementsAre(Zel::ZelParam{"vlanId", "Bridging::VlanId"}, Zel::ZelParam{"on", "bool"}));
  // isA() goes from a type up to its bases and not the other way.
  EXPECT_TRUE(derived->isA(outer.ptr()));
  EXPECT_FALSE(outer->isA(derived.ptr()));

  auto registered = Zel::registeredTypes();
  auto outerAt = std::find(registered.begin(), registered.end(), outer);
  // An ASSERT, because the next check steps one past this position and that is only valid if Outer
  // was found.
  ASSERT_NE(outerAt, registered.end());
  // Inner was handled while Outer was still open and before Derived, so it must follow Outer
  // directly in the list.
  EXPECT_EQ(outerAt + 1, std::find(registered.begin(), registered.end(), inner));

  // Removing a registration by name leaves the type's list alone.
  EXPECT_EQ(outer->attrScope().attrDel("count"), count);
  EXPECT_FALSE(outer->attrScope().attr("count"));
  EXPECT_FALSE(outer->attrScope().attrDel("count"));
  EXPECT_THAT(attributeNames(*outer), ElementsAre("count", "call"));
}

TEST(RegistryTypeTest, PublishingRefusesASecondTypeUnderATakenName) {
  Ptr<Zel::ZelType> first = new Zel::ZelType("Once", nullptr, nullptr, 0);
  Ptr<Zel::ZelType> second = new Zel::ZelType("Once", nullptr, nullptr, 0);
  Zel::ZelType::typeNodeIs(first.ptr(), "PubTest::Once");
  EXPECT_EQ(Zel::typeNode("PubTest::Once"), first);
  EXPECT_EQ(first->fullName(), "PubTest::Once");
  // Publishing the same type again under its own name is accepted and changes nothing; only a
  // different type is refused. outcome() gives "ok" when the call raises no error, and otherwise
  // the error's kind and message.
  EXPECT_EQ(outcome([&] { Zel::ZelType::typeNodeIs(first.ptr(), "PubTest::Once"); }), "ok");
  EXPECT_EQ(outcome([&] { Zel::ZelType::typeNodeIs(second.ptr(), "PubTest::Once"); }),
            "name-in-use: type PubTest::Once is already published");
  // The refused attempt must leave the name with its first owner and the second type unpublished.
  EXPECT_EQ(Zel::typeNode("PubTest::Once"), first);
  EXPECT_FALSE(second->published());
}

// ---------------------------------------------------------------------------
// Value wrappers.

TEST(RegistryValueWrapperTest, TextRoundTripsAndVoidPtrIsGivesOnlyItsOwnType) {
  struct Row {
    char const* fullName;
    Ptr<GenericIf> wrapper;
    char const* text;
  };
  Row const rows[] = {
      {"Norv::IntfId", Zel::genericIfOf(Norv::IntfId("Ethernet1/2")), "Ethernet1/2"},
      {"Norv::IntfId", Zel::genericIfOf(Norv::IntfId()), ""},
      {"Bridging::VlanId", Zel::genericIfOf(VlanId(4094)), "4094"},
      {"Bridging::VlanIdOrNone", Zel::genericIfOf(Bridging::VlanIdOrNone()), "none"},
      {"Bridging::VlanIdOrNone", Zel::genericIfOf(Bridging::VlanIdOrNone(7)), "7"},
      {"bool", Zel::genericIfOf(true), "1"},
      {"bool", Zel::genericIfOf(false), "0"},
      {"U32", Zel::genericIfOf(Zel::U32{4294967295U}), "4294967295"},
      {"Zel::Name", Zel::genericIfOf(Zel::Name("table one")), "table one"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.fullName) + " '" + row.text + "'");
    auto type = Zel::typeNode(row.fullName);
    ASSERT_TRUE(type);
    EXPECT_EQ(row.wrapper->type(), type);
    EXPECT_TRUE(row.wrapper->isConst());
    EXPECT_EQ(row.wrapper->strRep(), row.text);
    // Parses the text back into a new wrapper, so each row's text has to be both what is printed
    // and what is accepted.
    EXPECT_EQ(type->genericIf(Zel::String8(row.text), true)->strRep(), row.text);

    // The held value, seen through its own type, copies back to the same text.
    void const* held = row.wrapper->voidPtrIs(type);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(type->genericIf(held, true)->strRep(), row.text);

    // Picks a type that surely differs from the row's own: bool for most rows, and U32 for the
    // bool rows, which would otherwise be asked for their own type.
    auto other = type == Zel::typeOf<bool>() ? Zel::typeOf<Zel::U32>() : Zel::typeOf<bool>();
    // The error names the type that the wrapper holds, not the type that was asked for.
    EXPECT_EQ(outcome([&] { row.wrapper->voidPtrIs(other); }), "type: " + type->name().str());

    auto copy = row.wrapper->clone();
    EXPECT_EQ(copy->strRep(), row.text);
    EXPECT_TRUE(copy->isConst());
  }
  // Wrappers from genericIfOf() are const unless the second argument says otherwise.
  EXPECT_FALSE(Zel::genericIfOf(VlanId(5), false)->isConst());
  // No pointer: the type's default value.
  EXPECT_EQ(Zel::typeOf<VlanId>()->genericIf(static_cast<void const*>(nullptr), true)->strRep(),
            "1");
  // The cast selects the overload that takes a pointer to a value; others take text or an object.
  // For this type the default is "none", while VlanId, which has no empty value, starts at 1.
  EXPECT_EQ(Zel::typeOf<Bridging::VlanIdOrNone>()
                ->genericIf(static_cast<void const*>(nullptr), true)
                ->strRep(),
            "none");
}

TEST(RegistryValueWrapperTest, TextThatIsNoValueRaisesTheRangeOrConversionError) {
  struct Row {
    char const* fullName;
    char const* text;
    char const* expected;
  };
  // Text made of digits alone that is too large or too small is a range error, even when it does
  // not fit in 64 bits: 184467440737095516160 is ten times 2^64. A sign, a leading blank, a hex
  // prefix or no text at all is a conversion error, so "-1" is not reported as out of range.
  Row const rows[] = {
      {"Bridging::VlanId", "0", "range: VlanId::value < 1 or > 4094 not allowed"},
      {"Bridging::VlanId", "4095", "range: VlanId::value < 1 or > 4094 not allowed"},
      {"Bridging::VlanId", "184467440737095516160",
       "range: VlanId::value < 1 or > 4094 not allowed"},
      {"Bridging::VlanId", "12a", "conversion: cannot convert \"12a\" to Bridging::VlanId"},
      {"Bridging::VlanId", "", "conversion: cannot convert \"\" to Bridging::VlanId"},
      {"Bridging::VlanId", " 5", "conversion: cannot convert \" 5\" to Bridging::VlanId"},
      {"Bridging::VlanIdOrNone", "4095", "range: VlanIdOrNone::value > 4094 not allowed"},
      {"Bridging::VlanIdOrNone", "-1",
       "conversion: cannot convert \"-1\" to Bridging::VlanIdOrNone"},
      {"bool", "yes", "conversion: cannot convert \"yes\" to bool"},
      {"U32", "4294967296", "range: U32 value 4294967296 > 4294967295 not allowed"},
      {"U32", "0x10", "conversion: cannot convert \"0x10\" to U32"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.fullName) + " '" + row.text + "'");
    auto type = Zel::typeNode(row.fullName);
    EXPECT_EQ(outcome([&] { type->genericIf(Zel::String8(row.text), true); }), row.expected);
  }
  // The readers that accept more than the printed form.
  EXPECT_EQ(Zel::typeOf<bool>()->genericIf("true", true)->strRep(), "1");
  // Zero is accepted as input but is printed as "none", so this text does not come back as it was
  // written.
  EXPECT_EQ(Zel::typeOf<Bridging::VlanIdOrNone>()->genericIf("0", true)->strRep(), "none");
}

// ---------------------------------------------------------------------------
// Argument lists.

TEST(RegistryArgumentListTest, ArgumentsConvertByPositionBeforeExtrasAreRefused) {
  auto vlan20 = Zel::genericIfOf(VlanId(20));
  auto yes = Zel::genericIfOf(true);
  // The value checks inside run only when both conversions and the check for extra arguments
  // succeed; an error leaves the lambda before them and becomes the text from outcome().
  auto parse = [](Ptr<GenericIf const> const& args) {
    auto [secondary, l2Mapped] =
        Zel::genericArgs<VlanId, bool>(args, {"secondary", "l2Mapped"}, "mapVlan");
    EXPECT_EQ(secondary, VlanId(20));
    EXPECT_TRUE(l2Mapped);
  };
  struct Row {
    char const* what;
    Ptr<GenericIf const> args;
    char const* expected;
  };
  // A missing or null argument is reported by the argument's name, a wrong one by the type that
  // was given. The row (null, yes, yes) has two faults, and the expected "type: secondary" shows
  // that conversion comes before the count of extras.
  Row const rows[] = {
      {"no list", nullptr, "type: Zel::GenericIf::List_"},
      {"a value, not a list", vlan20, "type: Zel::GenericIf::List_"},
      {"a list wrapper without a list", new GenericIf::List_(std::nullopt), "type: List"},
      {"empty", listOf({}), "type: secondary"},
      {"first null", listOf({nullptr, yes}), "type: secondary"},
      {"second missing", listOf({vlan20}), "type: l2Mapped"},
      {"wrong type", listOf({Zel::genericIfOf(Zel::U32{20}), yes}), "type: U32"},
      {"bad argument before an extra one", listOf({nullptr, yes, yes}), "type: secondary"},
      {"one too many", listOf({vlan20, yes, yes}), "unknown-arg: too many arguments for mapVlan"},
      {"exact", listOf({vlan20, yes}), "ok"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(outcome([&] { parse(row.args); }), row.expected);
  }
  // With no parameters declared, a single element is already one too many.
  EXPECT_EQ(outcome([&] { Zel::genericArgs<>(listOf({yes}), {}, "doVerify"); }),
            "unknown-arg: too many arguments for doVerify");
}

TEST(RegistryArgumentListTest, ReferenceArgumentsComeAsObjectsAndMayBeMarkedNullable) {
  auto config = Bridging::configFactory("bridging");
  auto vlanConfig = config->vlanConfigIs(VlanId(10));
  auto configArg = Zel::typeOf<Bridging::Config>()->genericIf(config.ptr(), true);
  auto vlanConfigArg = Zel::typeOf<Bridging::VlanConfig>()->genericIf(vlanConfig.ptr(), true);

  // The list holds one element for two parameters. OrNull turns the missing second one into a null
  // Ptr, where a plain type would raise "type: vlanConfig".
  auto [c, v] = Zel::genericArgs<Zel::OrNull<Ptr<Bridging::Config const>>,
                                 Zel::OrNull<Ptr<Bridging::VlanConfig>>>(
      listOf({configArg}), {"config", "vlanConfig"}, "make");
  EXPECT_EQ(c, config);
  EXPECT_FALSE(v);

  using Required = Ptr<Bridging::Config>;
  EXPECT_EQ(outcome([&] { Zel::genericArg<Required>(Ptr<GenericIf const>(), "config"); }),
            "type: config");
  // An object of the wrong class is reported by its own type name, unlike the null case above,
  // which names the argument.
  EXPECT_EQ(outcome([&] { Zel::genericArg<Required>(vlanConfigArg, "config"); }),
            "type: VlanConfig");
  // A wrapper of nothing stands for no object.
  auto nothing = Zel::typeOf<Bridging::Config>()->genericIf("null", true);
  EXPECT_EQ(outcome([&] { Zel::genericArg<Required>(nothing, "config"); }), "type: config");
  // The same empty wrapper that the required form refuses is accepted here and gives a null Ptr.
  EXPECT_FALSE(Zel::genericArg<Zel::OrNull<Required>>(nothing, "config"));
  EXPECT_EQ(Zel::genericArg<Required>(configArg, "config"), config);
}

// ---------------------------------------------------------------------------
// Iteration over a collection attribute.

class RegistryCollectionIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // VLANs 3 and 8 get true and VLAN 5 gets false, so one entry exists whose value equals what an
    // absent VLAN would read as.
    for (unsigned v : {3U, 5U, 8U}) box->flagIs(VlanId(v), v != 5);
    // Not const, because one of the tests deletes an entry through the wrapper.
    wrapper = wrap(box, false);
  }

  // The keys in the collection's own order, as it stands now.
  std::vector<VlanId> order() const {
    // Reads the collection directly, without the iterator under test. The order is that of the
    // layout, not of the VLAN numbers, so it has to be taken again after a change that may move
    // entries.
    std::vector<VlanId> keys;
    for (auto it = box->flags().iterator(); it; ++it) keys.push_back(it.key());
    return keys;
  }
  static VlanId keyOf(Zel::AttributeIteratorConst const& it) {
    return Zel::genericArg<VlanId>(it.key(), "key");
  }
  // The key after `k` in `keys`.
  static VlanId after(std::vector<VlanId> const& keys, VlanId k) {
    // k must be in keys and must not be the last one, since the result is the element behind it.
    // The callers make sure of that before they call.
    auto at = std::find(keys.begin(), keys.end(), k);
    EXPECT_TRUE(at != keys.end() && at + 1 != keys.end());
    return *(at + 1);
  }

  Ptr<Box> box = new Box;
  Ptr<GenericIf> wrapper;
};

TEST_F(RegistryCollectionIteratorTest, WalksEveryEntryOnceInTheCollectionsOrder) {
  std::vector<VlanId> seen;
  std::vector<std::string> values;
  auto it = wrapper->attributeIteratorConst(Box::kFlagId);
  for (; it.nonNull(); it.inc()) {
    seen.push_back(keyOf(it));
    EXPECT_TRUE(it.key()->isConst());
    values.push_back(it.obj()->strRep().str());
  }
  // Comparing the whole sequence also shows that no entry is skipped or visited twice.
  EXPECT_THAT(seen, ElementsAreArray(order()));
  std::vector<std::string> expected;
  for (VlanId k : seen) expected.push_back(box->flag(k) ? "1" : "0");
  EXPECT_EQ(values, expected);
  EXPECT_FALSE(it.key());
  EXPECT_FALSE(it.obj());
  it.inc();  // an ended iterator stays ended
  EXPECT_FALSE(it.nonNull());

  // Over an empty collection the iterator begins in the ended state.
  Ptr<Box> empty = new Box;
  EXPECT_FALSE(wrap(empty, true)->attributeIteratorConst(Box::kFlagId).nonNull());
}

TEST_F(RegistryCollectionIteratorTest, AfterARehashGoesOnFromTheSuccessorInTheNewLayout) {
  auto it = wrapper->attributeIteratorConst(Box::kFlagId);
  // One step in, so the walk stands on the second of three entries when the layout changes.
  it.inc();
  VlanId const current = keyOf(it);
  Zel::U32 const stampBefore = box->flags().layoutStamp();
  // Forty more entries, 43 in all, are meant to make the collection lay itself out anew; the
  // ASSERT on the stamp below makes sure that this has happened.
  for (unsigned v = 100; v < 140; ++v) box->flagIs(VlanId(v), true);
  ASSERT_NE(box->flags().layoutStamp(), stampBefore);
  // The current key must have a successor in the new layout, or after() would have nothing to
  // return.
  ASSERT_NE(order().back(), current);

  it.inc();
  ASSERT_TRUE(it.nonNull());
  EXPECT_EQ(keyOf(it), after(order(), current));
  // From there on the walk follows the new layout to its end.
  std::vector<VlanId> rest;
  for (; it.nonNull(); it.inc()) rest.push_back(keyOf(it));
  auto const now = order();
  auto from = std::find(now.begin(), now.end(), current) + 1;
  // The rest of the walk is what lies behind the current key in the new layout. Entries that moved
  // in front of it are not visited, and one seen earlier may come again, so a walk across a rehash
  // is not a visit to each entry once.
  EXPECT_EQ(rest, std::vector<VlanId>(from, now.end()));
}

TEST_F(RegistryCollectionIteratorTest, AfterTheCurrentEntryIsDeletedGoesOnToTheEntryAfterIt) {
  // Taken before the deletion, as the deleted key can no longer be found in the order afterwards.
  auto const before = order();
  auto it = wrapper->attributeIteratorConst(Box::kFlagId);
  VlanId const current = keyOf(it);
  // Saved now because flag() would read false once the entry is gone.
  std::string const flagOfCurrent = box->flag(current) ? "1" : "0";
  auto removed = wrapper->attributeOp(AttributeOp{Box::kFlagId, Zel::kOpDelete},
                                      Zel::genericIfOf(current), nullptr);
  EXPECT_EQ(removed->strRep(), flagOfCurrent);
  ASSERT_FALSE(box->flags().find(current));

  // The iterator still stands on the deleted entry. It was the first of three, so an entry to go
  // on to exists.
  it.inc();
  ASSERT_TRUE(it.nonNull());
  EXPECT_EQ(keyOf(it), after(before, current));
}

TEST_F(RegistryCollectionIteratorTest, KeyedClonedAndReleasedIterators) {
  auto at = wrapper->attributeIteratorKeyConst(Box::kFlagId, Zel::genericIfOf(VlanId(5)));
  ASSERT_TRUE(at.nonNull());
  EXPECT_EQ(keyOf(at), VlanId(5));
  // VLAN 5 holds false, which shows that an iterator on an entry with a false value is still not
  // at its end.
  EXPECT_EQ(at.obj()->strRep(), "0");
  // A key that is absent gives an ended iterator rather than one at a neighbouring entry.
  EXPECT_FALSE(
      wrapper->attributeIteratorKeyConst(Box::kFlagId, Zel::genericIfOf(VlanId(6))).nonNull());
  EXPECT_EQ(outcome([&] { wrapper->attributeIteratorKeyConst(Box::kFlagId, nullptr); }),
            "type: zel_index");
  EXPECT_EQ(outcome([&] { wrapper->attributeIteratorConst(Box::kLabelId); }),
            "op-not-supported: 131 0");

  auto copy = at.clone();
  // The copy keeps its own position, so moving the original does not move it.
  at.inc();
  EXPECT_EQ(keyOf(copy), VlanId(5));
  // Releasing ends the iterator and drops its state as well.
  copy.del();
  EXPECT_FALSE(copy.nonNull());
  EXPECT_FALSE(copy.state());
}

// ---------------------------------------------------------------------------
// Attribute ops of a wrapper, const and not.

TEST(RegistryAttributeOpTest, AConstWrapperRefusesEveryWriteClassOpBeforeLookingFurther) {
  Ptr<Box> box = new Box;
  box->flagIs(VlanId(3), true);
  auto constWrapper = wrap(box, true);
  auto v3 = Zel::genericIfOf(VlanId(3));
  struct Row {
    AttributeOp op;
    Ptr<GenericIf const> index;
  };
  // Besides write and delete, the rows include op 200, which is refused as a write although no
  // attribute here supports it.
  Row const rows[] = {
      {{Box::kFlagId, Zel::kOpWrite}, v3},       {{Box::kFlagId, Zel::kOpDelete}, v3},
      {{Box::kFlagId, Zel::kOpWrite}, nullptr},  // the missing index is not reached
      {{Box::kLabelId, Zel::kOpWrite}, nullptr}, {{Box::kSumId, Zel::kOpWrite}, nullptr},
      {{999, Zel::kOpWrite}, nullptr},  // not even an attribute of the class
      {{Box::kLabelId, 200}, nullptr},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::to_string(row.op.attributeId) + "/" + std::to_string(row.op.op));
    EXPECT_EQ(
        outcome([&] { constWrapper->attributeOp(row.op, row.index, Zel::genericIfOf(false)); }),
        "const: attempting to modify a const instance");
  }
  // The refused write of false and the refused delete must both have left the entry alone.
  EXPECT_TRUE(box->flag(VlanId(3)));

  // Reads stay open, and their results are const like the wrapper.
  auto read = constWrapper->attributeOp(AttributeOp{Box::kFlagId, Zel::kOpRead}, v3, nullptr);
  EXPECT_EQ(read->strRep(), "1");
  EXPECT_TRUE(read->isConst());
  // The same read through a writable wrapper gives a writable result, so constness comes from the
  // wrapper and not from the read.
  EXPECT_FALSE(wrap(box, false)
                   ->attributeOp(AttributeOp{Box::kFlagId, Zel::kOpRead}, v3, nullptr)
                   ->isConst());
}

TEST(RegistryAttributeOpTest, EachKindAllowsItsOwnOpsAndNamesWhatIsMissing) {
  Ptr<Box> box = new Box;
  auto w = wrap(box, false);
  auto v3 = Zel::genericIfOf(VlanId(3));
  // Folds every ending into one text: the error if one was raised, otherwise the text of the
  // result, or "null" when the op returned no wrapper, as writes do.
  auto run = [&](Zel::AttributeId id, int op, Ptr<GenericIf const> index,
                 Ptr<GenericIf> value) -> std::string {
    std::string result;
    std::string const o = outcome([&] {
      auto r = w->attributeOp(AttributeOp{id, op}, index, value);
      result = r ? r->strRep().str() : "null";
    });
    return o == "ok" ? result : o;
  };
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpWrite, v3, Zel::genericIfOf(true)), "null");
  EXPECT_TRUE(box->flag(VlanId(3)));
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpRead, v3, nullptr), "1");
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpRead, Zel::genericIfOf(VlanId(4)), nullptr), "0");
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpContains, Zel::genericIfOf(VlanId(4)), nullptr), "0");
  // Still 1 after VLAN 4 was read and looked up, so neither of these creates an entry.
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpCount, nullptr, nullptr), "1");
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpLayoutStamp, nullptr, nullptr),
            std::to_string(box->flags().layoutStamp()));
  // A missing index is reported as zel_index, a missing value by the name of the attribute.
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpRead, nullptr, nullptr), "type: zel_index");
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpWrite, v3, nullptr), "type: flag");
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpEquals, v3, nullptr), "op-not-supported: flag 100");
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpDelete, v3, nullptr), "1");
  // Deleting an absent entry is no error; it answers "0", just as deleting a stored false would.
  EXPECT_EQ(run(Box::kFlagId, Zel::kOpDelete, v3, nullptr), "0");

  EXPECT_EQ(run(Box::kLabelId, Zel::kOpWrite, nullptr, Zel::genericIfOf(Zel::U32{7})), "null");
  EXPECT_EQ(box->label, 7U);
  EXPECT_EQ(run(Box::kLabelId, Zel::kOpRead, v3, nullptr),
            "bad-index: attribute label takes no index");
  EXPECT_EQ(run(Box::kLabelId, Zel::kOpWrite, nullptr, nullptr), "type: label");
  // A value of the wrong type is reported by the type that was given, a missing one by the
  // attribute's name.
  EXPECT_EQ(run(Box::kLabelId, Zel::kOpWrite, nullptr, v3), "type: VlanId");
  EXPECT_EQ(run(Box::kLabelId, Zel::kOpDelete, nullptr, nullptr), "op-not-supported: label 129");

  auto args = listOf({Zel::genericIfOf(Zel::U32{2}), Zel::genericIfOf(Zel::U32{3})});
  EXPECT_EQ(run(Box::kSumId, Zel::kOpRead, args, nullptr), "5");
  // The argument list travels as the index, so a missing index means a missing list.
  EXPECT_EQ(run(Box::kSumId, Zel::kOpRead, nullptr, nullptr), "type: Zel::GenericIf::List_");
  EXPECT_EQ(run(Box::kSumId, Zel::kOpCount, args, nullptr), "op-not-supported: sum 1");

  // Ids the class does not own go to the framework base.
  EXPECT_EQ(run(Zel::GenericIfPtrInterface::kReferencesId, Zel::kOpRead, nullptr, nullptr),
            std::to_string(box->references()));
  // With no attribute to name, the error shows the bare id followed by the op.
  EXPECT_EQ(run(999, Zel::kOpRead, nullptr, nullptr), "op-not-supported: 999 0");
}

// ---------------------------------------------------------------------------
// Wrappers of the framework's own object classes.

TEST(RegistryObjectWrapperTest, AnInputWrapperAnswersTheFrameworkAttributesAndItsReferenceText) {
  auto config = Bridging::configFactory("bridging");
  auto type = Zel::typeNode("Bridging::Config");
  auto w = type->genericIf(config.ptr(), true);
  EXPECT_EQ(w->type(), type);
  EXPECT_EQ(w->attributeId("name"), Zel::GenericIfEntity::kNameId);
  EXPECT_EQ(w->attributeId("references"), Zel::GenericIfPtrInterface::kReferencesId);
  // vlanConfig is a member of the C++ class but not an attribute of this wrapper, so the lookup by
  // name finds nothing.
  EXPECT_EQ(w->attributeId("vlanConfig"), Zel::kAttributeNone);
  auto name =
      w->attributeOp(AttributeOp{Zel::GenericIfEntity::kNameId, Zel::kOpRead}, nullptr, nullptr);
  EXPECT_EQ(name->strRep(), "bridging");
  EXPECT_EQ(name->type(), Zel::typeOf<Zel::Name>());
  EXPECT_EQ(
      outcome([&] {
        w->attributeOp(AttributeOp{Zel::GenericIfEntity::kNameId, Zel::kOpWrite}, nullptr, nullptr);
      }),
      "const: attempting to modify a const instance");
  // A writable wrapper gets past the const check and is then refused for another reason: name
  // cannot be written, and 128 is the write op.
  EXPECT_EQ(outcome([&] {
              type->genericIf(config.ptr(), false)
                  ->attributeOp(AttributeOp{Zel::GenericIfEntity::kNameId, Zel::kOpWrite}, nullptr,
                                nullptr);
            }),
            "op-not-supported: name 128");

  EXPECT_EQ(w->voidPtrIs(type), config.ptr());
  // voidPtrIs() returns an untyped address, so it has to be that of the requested base part. The
  // static_cast gives the same adjustment for the comparison; the base part need not start where
  // the Config does.
  EXPECT_EQ(w->voidPtrIs(Zel::typeOf<Zel::Entity>()), static_cast<Zel::Entity*>(config.ptr()));
  EXPECT_EQ(w->voidPtrIs(Zel::typeOf<Zel::PtrInterface>()),
            static_cast<Zel::PtrInterface*>(config.ptr()));
  EXPECT_EQ(outcome([&] { w->voidPtrIs(Zel::typeOf<VlanId>()); }), "type: Config");

  // The reference text reads back as the same object, through the type.
  Zel::String8 const text = w->strRep();
  EXPECT_THAT(text.str(), HasSubstr("bridging"));
  // Reading the text back finds the existing object and does not make a new one; a clone refers to
  // that same object too.
  EXPECT_EQ(type->genericIf(text, true)->voidPtrIs(type), config.ptr());
  EXPECT_EQ(w->clone()->voidPtrIs(type), config.ptr());
  EXPECT_TRUE(w->clone()->isConst());
  // The text "null" gives a wrapper that holds no object, whereas a null object pointer, checked
  // further down, gives no wrapper at all.
  EXPECT_EQ(type->genericIf("null", true)->voidPtrIs(type), nullptr);
  auto pvlan = PrivateVlanLib::libStateFactory("pvlan");
  Zel::String8 const otherText =
      Zel::typeNode("PrivateVlanLib::LibState")->genericIf(pvlan.ptr(), true)->strRep();
  // The text is valid for its own class, yet Config's type refuses it because it refers to an
  // object of another class.
  EXPECT_THAT(outcome([&] { type->genericIf(otherText, true); }),
              HasSubstr("conversion: cannot convert"));
  // Columns count from zero, so the appended "x" stands at column text.size().
  EXPECT_THAT(outcome([&] { type->genericIf(Zel::String8(text.str() + "x"), true); }),
              HasSubstr("range: junk at column " + std::to_string(text.size())));

  EXPECT_FALSE(type->genericIf(static_cast<Zel::PtrInterface*>(nullptr), true));
  // An object of another class gives a wrapper of nothing.
  EXPECT_EQ(type->genericIf(pvlan.ptr(), true)->voidPtrIs(type), nullptr);
}

TEST(RegistryObjectWrapperTest, GenericClientsHearWhatTheWrapperReports) {
  // Overrides both forms of onAttribute(), so that a report with a key is recorded as "id:key" and
  // one without as the id alone.
  struct Client : GenericIf::NotifieeConst {
    void onAttribute(Zel::AttributeId id) override { heard.push_back(std::to_string(id)); }
    void onAttribute(Zel::AttributeId id, Ptr<GenericIf const> const& key) override {
      heard.push_back(std::to_string(id) + ":" + key->strRep().str());
    }
    std::vector<std::string> heard;
  };
  Ptr<Box> box = new Box;
  auto w = wrap(box, true);
  Ptr<Client> client = new Client;
  client->notifierIs(w);
  client->hasNotificationActiveIs(true);
  // The reports are made on the wrapper itself and the box is not changed; it does not even hold
  // VLAN 3.
  w->onAttribute(Box::kFlagId, Zel::genericIfOf(VlanId(3)));
  w->onAttribute(Box::kFlagId);
  client->hasNotificationActiveIs(false);
  // Made after the client was switched off, so 131 must be absent from what it heard.
  w->onAttribute(Box::kLabelId);
  EXPECT_THAT(client->heard, ElementsAre("130:3", "130"));
}

}  // namespace
