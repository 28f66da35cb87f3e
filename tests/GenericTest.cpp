// tests/GenericTest.cpp - the generic attribute interface of the library's
// classes: creating types by name, what each kind of attribute allows and the
// exact errors of everything else, the read-only rule of const wrappers, and
// the interface set's value wrapper.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GenericTestSupport.h"

namespace GenericTest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compared whole, not by prefix, so a changed wording fails each refusal that expects it. A
// refusal that comes from a live root guarding its children is matched elsewhere only by its
// "const: " start or by the exception type.
constexpr char kConst[] = "const: attempting to modify a const instance";

// ---------------------------------------------------------------------------
// Creating tables and roots by type name, in both flavours.

template <class F>
class GenericCreateTest : public ::testing::Test {
 protected:
  // Builds the full name from the flavour's namespace, so one test body serves both flavours. For
  // example "ConfigSm::IntfSet" becomes "IntfVlanId::ConfigSm::IntfSet" in the flavour whose
  // kNameSpace is "IntfVlanId".
  std::string name(char const* shortName) const { return std::string(F::kNameSpace) + "::" + shortName; }
  // Finds the type by its text at run time instead of through typeOf, so a type whose name is not
  // registered fails here even if it compiles.
  Ptr<Zel::ZelType const> type(char const* shortName) const { return Zel::typeNode(name(shortName)); }

  Inputs in;
};
TYPED_TEST_SUITE(GenericCreateTest, Flavours, FlavourNames);

TYPED_TEST(GenericCreateTest, ATableAndARootComeFromTheirTypeNamesAndArgumentLists) {
  using F = TypeParam;
  auto tableW = make(this->type("Table"), list({Zel::genericIfOf(Zel::Name("made"))}));
  ASSERT_TRUE(tableW);
  EXPECT_FALSE(tableW->isConst());  // a new object is never const
  // voidPtrIs gives an untyped pointer, so the type asked for and the type cast to must be the
  // same class. Asking for Table and casting to a base would skip the address adjustment that the
  // base may need.
  auto* table = static_cast<typename F::Table*>(tableW->voidPtrIs(this->type("Table")));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->name(), "made");
  // Asks for the base and casts to the base. The comparison then converts table to Entity*, so it
  // holds even if the Entity part does not start at the same address as the Table.
  EXPECT_EQ(static_cast<Zel::Entity*>(tableW->voidPtrIs(Zel::typeOf<Zel::Entity>())), table);
  EXPECT_EQ(call(*tableW, "name", Zel::kOpRead), "made");

  Ptr<Zel::Entity> entity = this->type("Table")->newEntity("byEntity", nullptr);
  ASSERT_TRUE(entity);
  EXPECT_EQ(entity->name(), "byEntity");
  EXPECT_EQ(Zel::ptr_cast<typename F::Table>(entity)->fwkType(), this->type("Table"));

  // The port has to exist before the root is made: the factory's sweep then finds it, and the
  // count of one child below is the proof that the sweep ran without any later notification.
  this->in.routedPort("Ethernet1", 100);
  // The order is fixed: activity, config, private VLAN state, table. The rows of the next test
  // show that an argument is judged by its position, not matched to a parameter by its type.
  auto args = list({wrap(this->in.activity, true), wrap(this->in.config, true), wrap(this->in.pvlan, true),
                    tableW});
  auto rootW = make(this->type("ConfigSm"), args);
  ASSERT_TRUE(rootW);
  EXPECT_FALSE(rootW->isConst());
  auto* root = static_cast<typename F::ConfigSm*>(rootW->voidPtrIs(this->type("ConfigSm")));
  ASSERT_NE(root, nullptr);
  // Made by the factory: swept at once and switched on.
  EXPECT_TRUE(root->hasNotificationActive());
  EXPECT_EQ(root->switchIntfConfigSms(), 1U);
  EXPECT_EQ(call(*rootW, F::kTableAttr, Zel::kOpRead), tableW->strRep().str());
  EXPECT_EQ(root->table().ptr(), table);
  // This fixture has no TearDown, unlike the two further down, so the test has to shut down the
  // root that it made.
  root->doPrepareToDie();

  // The text "None" does not mean that the set is empty: GenericIntfSetTest reads the same text
  // from a set that holds Ethernet1.
  auto intfSet = make(this->type("ConfigSm::IntfSet"), list({}));
  EXPECT_EQ(intfSet->strRep(), "None");
  EXPECT_FALSE(intfSet->isConst());
}

TYPED_TEST(GenericCreateTest, ArgumentListsAreCheckedByPositionAndNameWhatIsMissing) {
  using F = TypeParam;
  auto table = wrap(F::table("t"), true);
  auto activity = wrap(this->in.activity, true);
  auto config = wrap(this->in.config, true);
  auto pvlan = wrap(this->in.pvlan, true);
  auto nothing = this->type("Table")->genericIf("null", true);  // a wrapper of no table
  struct Row {
    char const* type;
    Ptr<GenericIf const> args;
    std::string expected;
  };
  // Three kinds of error are told apart. A missing or null argument is reported by the parameter's
  // name, one of the wrong class by the name of the type that was passed, and a surplus one by the
  // name of the type being created. So an empty list for Table gives "name", an interface id in
  // its place gives "IntfId", and two names give "unknown-arg". The wrapper of no table counts as
  // missing, although its type is right.
  Row const rows[] = {
      {"Table", nullptr, "type: Zel::GenericIf::List_"},
      {"Table", Zel::genericIfOf(Zel::Name("t")), "type: Zel::GenericIf::List_"},
      {"Table", new GenericIf::List_(std::nullopt), "type: List"},
      {"Table", list({}), "type: name"},
      {"Table", list({nullptr}), "type: name"},
      {"Table", list({Zel::genericIfOf(intf("Ethernet1"))}), "type: IntfId"},
      {"Table", list({Zel::genericIfOf(Zel::Name("a")), Zel::genericIfOf(Zel::Name("b"))}),
       "unknown-arg: too many arguments for Table"},
      {"ConfigSm", list({}), "type: zelFwkActivity"},
      {"ConfigSm", list({activity, config}), "type: pvlanLibState"},
      {"ConfigSm", list({activity, config, pvlan}), std::string("type: ") + F::kTableAttr},
      {"ConfigSm", list({activity, config, pvlan, nothing}), std::string("type: ") + F::kTableAttr},
      {"ConfigSm", list({activity, pvlan, config, table}), "type: LibState"},
      {"ConfigSm", list({activity, config, pvlan, table, table}), "unknown-arg: too many arguments for ConfigSm"},
      {"ConfigSm::IntfSet", list({table}), "unknown-arg: too many arguments for IntfSet"},
      {"ConfigSm::IntfSet", nullptr, "type: Zel::GenericIf::List_"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.type + std::string(" ") + (row.args ? row.args->strRep().str() : "nullptr"));
    EXPECT_EQ(outcome([&] { this->type(row.type)->genericIf(row.args.ptr(), false); }), row.expected);
  }
}

TYPED_TEST(GenericCreateTest, AWrapperGivesItsTargetForItsTypeAndItsBasesOnly) {
  using F = TypeParam;
  auto table = F::table("t");
  // The set is a second kind of target: it derives from PtrInterface but not from Entity, so the
  // same base that works for the table is refused for the set.
  auto set = table->intfIdToVlanIdSet(intf("Vlan10"));
  auto tableW = wrap(table, true);
  auto setW = wrap(set, true);
  EXPECT_EQ(tableW->voidPtrIs(Zel::typeOf<Zel::PtrInterface>()), static_cast<Zel::PtrInterface*>(table.ptr()));
  EXPECT_EQ(setW->voidPtrIs(this->type("SviVlanSet")), set.ptr());
  EXPECT_EQ(setW->voidPtrIs(Zel::typeOf<Zel::PtrInterface>()), static_cast<Zel::PtrInterface*>(set.ptr()));
  // The error names the type the wrapper holds, not the type that was asked for.
  EXPECT_EQ(outcome([&] { setW->voidPtrIs(Zel::typeOf<Zel::Entity>()); }), "type: SviVlanSet");
  EXPECT_EQ(outcome([&] { tableW->voidPtrIs(this->type("SviVlanSet")); }), "type: Table");
  // Picks the Table of the flavour not under test. Both classes have the short name Table, so only
  // the full type tells them apart, and the error text alone does not show which one was asked
  // for.
  auto other = std::string(F::kNameSpace) == "IntfVlanId" ? "IntfVlanIdSet::Table" : "IntfVlanId::Table";
  EXPECT_EQ(outcome([&] { tableW->voidPtrIs(Zel::typeNode(other)); }), "type: Table");
  // An object of another class gives a wrapper of nothing, which every own
  // attribute leaves to the framework.
  auto none = this->type("SviVlanSet")->genericIf(static_cast<Zel::PtrInterface*>(table.ptr()), false);
  // Asking a wrapper of nothing for its own type is not an error: it answers null, so a caller
  // must check the pointer even when the type matches.
  EXPECT_EQ(none->voidPtrIs(this->type("SviVlanSet")), nullptr);
  // The number after the attribute name is the op, here 1 for kOpCount.
  EXPECT_EQ(call(*none, "vlanId", Zel::kOpCount), "op-not-supported: vlanId 1");
  EXPECT_EQ(none->strRep(), "null");

  // The clone keeps both the const flag and the target: it points to the same table and does not
  // copy it. The clone of an IntfSet wrapper, further down, stands for a value instead.
  auto clone = tableW->clone();
  EXPECT_TRUE(clone->isConst());
  EXPECT_EQ(clone->voidPtrIs(this->type("Table")), table.ptr());
  EXPECT_EQ(clone->strRep(), tableW->strRep());
}

// ---------------------------------------------------------------------------
// What each kind allows, and the error of everything else.

class GenericAttributeOpTest : public ::testing::Test {
 protected:
  // The inputs are filled before the root is made, so its sweep already creates the children that
  // the wrappers below need. The snapshot comes last, once the sweep has written its grants:
  // Ethernet1 owns 100, and Vlan10 owns 10 and its secondary 20. All wrappers are made non-const,
  // so a refusal in these tests has another cause than the read-only rule.
  void SetUp() override {
    in.routedPort("Ethernet1", 100);
    in.config->vlanConfigIs(vlan(10));
    in.pvlan->primaryVlanIs(vlan(10))->secondaryVlanIs(vlan(20), 1);
    root = SingleFlavour::root(in, table);
    tableW = wrap(table, false);
    rootW = wrap(root, false);
    sviW = wrap(root->sviMappingStateSm(vlan(10)), false);
    setW = wrap(table->intfIdToVlanIdSet(intf("Vlan10")), false);
    before = SingleFlavour::state(*table, *root);
  }
  // The test of the root's children has already called this in its body, so a second call on the
  // same root must do no harm.
  void TearDown() override { root->doPrepareToDie(); }

  Inputs in;
  Ptr<IntfVlanId::Table> table = IntfVlanId::tableFactory("t");
  // Null until SetUp, because the root can only be made from filled inputs and an existing table.
  Ptr<IntfVlanId::ConfigSm> root;
  Ptr<GenericIf> tableW, rootW, sviW, setW;
  std::string before;
};

TEST_F(GenericAttributeOpTest, EachKindAnswersItsOwnOpsAndRefusesTheRestWithItsError) {
  auto e1 = arg("Ethernet1");
  auto absent = arg("Ethernet9");
  auto otherConfig = Bridging::configFactory("other");
  // Has the same interface name as the port in the fixture's config but is a different object.
  // Offering it to the root therefore collides with the child that already holds the key, which
  // gives the name-in-use row.
  auto otherE1 = otherConfig->switchIntfConfigIs(intf("Ethernet1"));
  // The wrappers are raw pointers because the fixture owns them for the whole test. An operation
  // takes its argument list through index, while the creation of a child takes it through value. A
  // null attr stands for the numeric id 142.
  struct Row {
    char const* what;
    GenericIf* w;
    char const* attr;
    int op;
    Ptr<GenericIf const> index;
    Ptr<GenericIf> value;
    std::string expected;
  };
  // The number that ends an op-not-supported text is the op and not a VLAN: 100 is kOpEquals, 128
  // kOpWrite and 129 kOpDelete. So "routedPortName 100" says that equality is refused and has
  // nothing to do with the port's VLAN 100. A missing key or value is reported by name, one of the
  // wrong class by the type that was passed.
  Row const rows[] = {
      // A collection: ops 0 to 3, 128, 129, each with an index but 1 and 2.
      {"absent key reads the default", tableW.ptr(), "internalVlanId", Zel::kOpRead, absent, nullptr, "none"},
      {"absent key is not contained", tableW.ptr(), "internalVlanId", Zel::kOpContains, absent, nullptr, "0"},
      {"granted port", tableW.ptr(), "internalVlanId", Zel::kOpRead, e1, nullptr, "100"},
      {"count", tableW.ptr(), "internalVlanId", Zel::kOpCount, nullptr, nullptr, "1"},
      {"no index", tableW.ptr(), "routedPortName", Zel::kOpRead, nullptr, nullptr, "type: zel_index"},
      {"index of another type", tableW.ptr(), "routedPortName", Zel::kOpRead, e1, nullptr, "type: IntfId"},
      {"no value to write", tableW.ptr(), "routedPortName", Zel::kOpWrite, arg(5), nullptr,
       "type: routedPortName"},
      {"no equality", tableW.ptr(), "routedPortName", Zel::kOpEquals, arg(5), nullptr,
       "op-not-supported: routedPortName 100"},
      {"delete of an absent key", tableW.ptr(), "routedPortName", Zel::kOpDelete, arg(5), nullptr, ""},
      // The table's sets: read-only, keyed by vlanIntf.
      {"sets by key", tableW.ptr(), "internalVlanIdSet", Zel::kOpContains, arg("Vlan10"), nullptr, "1"},
      {"sets without key", tableW.ptr(), "internalVlanIdSet", Zel::kOpRead, nullptr, nullptr, "type: vlanIntf"},
      {"sets refuse writes", tableW.ptr(), "internalVlanIdSet", Zel::kOpWrite, nullptr, nullptr,
       "op-not-supported: internalVlanIdSet 128"},
      {"sets refuse deletes", tableW.ptr(), "internalVlanIdSet", Zel::kOpDelete, arg("Vlan10"), nullptr,
       "op-not-supported: internalVlanIdSet 129"},
      // Operations: op 0 with an argument list, also when they take none.
      {"lookup", tableW.ptr(), "vlanIdToIntfId", Zel::kOpRead, list({arg(100)}), nullptr, "Ethernet1"},
      {"lookup without list", tableW.ptr(), "vlanIdToIntfId", Zel::kOpRead, nullptr, nullptr,
       "type: Zel::GenericIf::List_"},
      {"lookup, empty list", tableW.ptr(), "vlanIdToIntfId", Zel::kOpRead, list({}), nullptr, "type: vlanId"},
      {"lookup, two arguments", tableW.ptr(), "vlanIdToIntfId", Zel::kOpRead, list({arg(100), arg(100)}),
       nullptr, "unknown-arg: too many arguments for vlanIdToIntfId"},
      {"lookup of a name outside the VLAN range", tableW.ptr(), "intfIdToVlanId", Zel::kOpRead,
       list({arg("Vlan4095")}), nullptr, "none"},
      {"count of an operation", tableW.ptr(), "intfIdToVlanId", Zel::kOpCount, nullptr, nullptr,
       "op-not-supported: intfIdToVlanId 1"},
      {"an operation without parameters", setW.ptr(), "handleInitialized", Zel::kOpRead, list({e1}), nullptr,
       "unknown-arg: too many arguments for handleInitialized"},
      {"audit", rootW.ptr(), "doVerify", Zel::kOpRead, list({}), nullptr, "null"},
      // Values.
      {"value with an index", sviW.ptr(), "vlanIntf", Zel::kOpRead, e1, nullptr,
       "bad-index: attribute vlanIntf takes no index"},
      {"value", sviW.ptr(), "primaryVlan", Zel::kOpRead, nullptr, nullptr, "10"},
      {"write without value", sviW.ptr(), "vlanIntf", Zel::kOpWrite, nullptr, nullptr, "type: vlanIntf"},
      {"write of another type", sviW.ptr(), "vlanIntf", Zel::kOpWrite, nullptr, arg(5), "type: VlanId"},
      {"read-only reference", sviW.ptr(), "primaryVlanState", Zel::kOpWrite, nullptr, nullptr,
       "op-not-supported: primaryVlanState 128"},
      {"read-only value", setW.ptr(), "vlanIntf", Zel::kOpWrite, nullptr, e1, "op-not-supported: vlanIntf 128"},
      {"id the schema leaves out", sviW.ptr(), nullptr, Zel::kOpRead, nullptr, nullptr, "op-not-supported: 142 0"},
      // The root's children.
      {"child without key", rootW.ptr(), "switchIntfConfigSm", Zel::kOpRead, nullptr, nullptr, "type: intfId"},
      {"svi child without key", rootW.ptr(), "sviMappingStateSm", Zel::kOpContains, nullptr, nullptr,
       "type: primaryVlan"},
      {"creation with an index", rootW.ptr(), "switchIntfConfigSm", Zel::kOpWrite, e1, list({}),
       "bad-index: attribute switchIntfConfigSm takes no index"},
      {"creation without list", rootW.ptr(), "switchIntfConfigSm", Zel::kOpWrite, nullptr, nullptr,
       "type: Zel::GenericIf::List_"},
      {"creation from an empty list", rootW.ptr(), "switchIntfConfigSm", Zel::kOpWrite, nullptr, list({}),
       "type: switchIntfConfig"},
      {"creation from too many", rootW.ptr(), "switchIntfConfigSm", Zel::kOpWrite, nullptr,
       list({wrap(otherE1, true), nullptr}), "unknown-arg: too many arguments for switchIntfConfigSm"},
      {"creation over another object", rootW.ptr(), "switchIntfConfigSm", Zel::kOpWrite, nullptr,
       list({wrap(otherE1, true)}), "name-in-use: Reinstantiating the pointer interface"},
      {"svi creation without state", rootW.ptr(), "sviMappingStateSm", Zel::kOpWrite, nullptr, list({}),
       "type: primaryVlanState"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    // The numeric form is needed for the id without a name, since attributes are otherwise looked
    // up by their name.
    std::string const got = row.attr ? call(*row.w, row.attr, row.op, row.index, row.value)
                                     : call(*row.w, 142, row.op, row.index, row.value);
    // An empty prefix would match any text, so rows that expect an empty answer need the exact
    // comparison.
    if (row.expected.empty()) {
      EXPECT_EQ(got, "");  // the null id of an absent entry
    } else {
      // Only the start is compared, so a row may leave out the rest of a longer error text.
      EXPECT_THAT(got, StartsWith(row.expected));
    }
  }
  // None of the refused calls changed the table.
  EXPECT_EQ(SingleFlavour::state(*table, *root), before);
  // Pins the snapshot itself, so that the comparison above cannot pass merely because both texts
  // are empty.
  EXPECT_THAT(before, HasSubstr("Ethernet1{100 } Vlan10{10 20 }"));
}

TEST_F(GenericAttributeOpTest, WritesDeletesAndCallsHaveTheTypedCallsEffects) {
  // A write answers "null", and a delete answers the entry that it removed, which is why the
  // delete two steps on gives back Ethernet7.
  EXPECT_EQ(call(*tableW, "routedPortName", Zel::kOpWrite, arg(5), arg("Ethernet7")), "null");
  EXPECT_EQ(table->routedPortName(vlan(5)), intf("Ethernet7"));
  EXPECT_EQ(call(*tableW, "routedPortName", Zel::kOpDelete, arg(5)), "Ethernet7");
  EXPECT_EQ(call(*tableW, "routedPortName", Zel::kOpContains, arg(5)), "0");

  // Attached only after the routedPortName calls, so its record starts with the internalVlanId
  // writes.
  SingleFlavour::Watcher watcher;
  watcher.notifierIs(table);
  watcher.hasNotificationActiveIs(true);
  // The attribute holds a VlanIdOrNone, so the value must be wrapped as that class; arg with a
  // number wraps a plain VlanId.
  auto seven = Zel::genericIfOf(Bridging::VlanIdOrNone(7));
  EXPECT_EQ(call(*tableW, "internalVlanId", Zel::kOpWrite, arg("Ethernet7"), seven), "null");
  EXPECT_EQ(call(*tableW, "internalVlanId", Zel::kOpWrite, arg("Ethernet7"), seven), "null");  // equal: unheard
  EXPECT_EQ(call(*tableW, "internalVlanId", Zel::kOpDelete, arg("Ethernet7")), "7");
  // Although the op is a read, this lookup makes the set for Vlan30 if there is none. That is a
  // change of the table, and the watcher hears it.
  std::string const found = call(*tableW, "intfIdToVlanIdSet", Zel::kOpRead, list({arg("Vlan30")}));
  ASSERT_TRUE(table->internalVlanIdSet(intf("Vlan30")));
  EXPECT_EQ(found, wrap(table->internalVlanIdSet(intf("Vlan30")), false)->strRep());
  // Four calls, three notices: the first write of 7, nothing for the equal write, then the delete,
  // and last the new set. The two equal entries are thus the write and the delete, not the two
  // writes.
  EXPECT_THAT(watcher.heard, ::testing::ElementsAre("internalVlanId:Ethernet7", "internalVlanId:Ethernet7",
                                                    "internalVlanIdSet:Vlan30"));

  // A set's flags, and its own VLAN back through handleInitialized.
  EXPECT_EQ(call(*setW, "vlanId", Zel::kOpDelete, arg(10)), "1");
  EXPECT_EQ(call(*setW, "vlanId", Zel::kOpRead, arg(10)), "0");
  EXPECT_EQ(call(*setW, "handleInitialized", Zel::kOpRead, list({})), "null");
  EXPECT_EQ(call(*setW, "vlanId", Zel::kOpRead, arg(10)), "1");

  // References are written as objects, and cleared without a value.
  auto svi = root->sviMappingStateSm(vlan(10));
  auto mapping = in.config->sviMappingIs(vlan(10));
  EXPECT_EQ(call(*sviW, "sviMapping", Zel::kOpWrite, nullptr, wrap(mapping, true)), "null");
  EXPECT_EQ(svi->sviMapping(), mapping);
  // Re-pointing a child of a live root is the root's own.
  EXPECT_THAT(call(*sviW, "sviMapping", Zel::kOpWrite, nullptr, nullptr), HasSubstr("const: "));
  EXPECT_EQ(svi->sviMapping(), mapping);
  EXPECT_EQ(call(*sviW, "defaultSviMapping", Zel::kOpWrite, nullptr, Zel::genericIfOf(false)), "null");
  EXPECT_FALSE(svi->defaultSviMapping());

  // A root's wish through the generic call, and the grant it makes.
  EXPECT_EQ(call(*rootW, "doSetDesiredInternalVlanId", Zel::kOpRead,
                 list({arg("Ethernet2"), Zel::genericIfOf(Bridging::VlanIdOrNone(200))})),
            "null");
  EXPECT_EQ(table->vlanIdToIntfId(vlan(200)), intf("Ethernet2"));
  EXPECT_EQ(call(*rootW, "desiredInternalVlanId", Zel::kOpRead, arg("Ethernet2")), "200");
  EXPECT_EQ(call(*rootW, "desiredRoutedPortName", Zel::kOpRead, arg(200)), "None");
  EXPECT_EQ(call(*rootW, "desiredRoutedPortName", Zel::kOpCount), "2");
  // A wish without a VLAN withdraws the earlier one. The grant goes with it, and VLAN 200 falls
  // back to the interface named after it, Vlan200.
  EXPECT_EQ(call(*rootW, "doSetDesiredInternalVlanId", Zel::kOpRead,
                 list({arg("Ethernet2"), Zel::genericIfOf(Bridging::VlanIdOrNone())})),
            "null");
  EXPECT_EQ(table->vlanIdToIntfId(vlan(200)), intf("Vlan200"));
}

TEST_F(GenericAttributeOpTest, ChildrenAreMadeReadAndRemovedThroughTheRoot) {
  auto e2 = in.routedPort("Ethernet2", 300);
  // Calls attributeOp directly because the test needs the returned wrapper itself, to go on asking
  // the child, where call would give only its text.
  auto made = rootW->attributeOp({rootW->attributeId("switchIntfConfigSm"), Zel::kOpWrite}, nullptr,
                                 list({wrap(e2, true)}));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->type(), Zel::typeOf<IntfVlanId::SwitchIntfConfigSm>());
  EXPECT_FALSE(made->isConst());
  EXPECT_EQ(call(*made, "intfId", Zel::kOpRead), "Ethernet2");
  EXPECT_EQ(table->vlanIdToIntfId(vlan(300)), intf("Ethernet2"));  // the new child wished at once
  // The same object again answers the same child.
  auto again = rootW->attributeOp({rootW->attributeId("switchIntfConfigSm"), Zel::kOpWrite}, nullptr,
                                  list({wrap(e2, true)}));
  // Compares the targets and not the wrappers, since two separate wrappers may stand for one
  // child.
  EXPECT_EQ(again->voidPtrIs(made->type()), made->voidPtrIs(made->type()));
  EXPECT_EQ(call(*rootW, "switchIntfConfigSm", Zel::kOpCount), "2");
  EXPECT_EQ(call(*made, "configSm", Zel::kOpRead), rootW->strRep().str());

  // A primary VLAN's child from its state alone: the other inputs may be null.
  auto p30 = in.pvlan->primaryVlanIs(vlan(30));
  auto svi = rootW->attributeOp({rootW->attributeId("sviMappingStateSm"), Zel::kOpWrite}, nullptr,
                                list({wrap(p30, true), nullptr}));
  ASSERT_TRUE(svi);
  EXPECT_EQ(call(*svi, "primaryVlan", Zel::kOpRead), "30");
  EXPECT_EQ(call(*svi, "vlanConfig", Zel::kOpRead), "null");
  EXPECT_EQ(call(*svi, "canHaveSecondaryVlans", Zel::kOpRead), "0");

  // While the root lives its children are its own: a removal, or a child
  // asked to prepare to die, is refused as the typed calls are, and the
  // grant stays.
  EXPECT_THROW(rootW->attributeOp({rootW->attributeId("switchIntfConfigSm"), Zel::kOpDelete}, arg("Ethernet2"),
                                  nullptr),
               Zel::ConstException);
  EXPECT_THROW(made->attributeOp({made->attributeId("doPrepareToDie"), Zel::kOpRead}, list({}), nullptr),
               Zel::ConstException);
  EXPECT_EQ(call(*rootW, "switchIntfConfigSm", Zel::kOpContains, arg("Ethernet2")), "1");
  EXPECT_EQ(table->vlanIdToIntfId(vlan(300)), intf("Ethernet2"));
  // Once the root prepared to die, the child is detached: it writes
  // nothing more, and there is nothing left to remove.
  root->doPrepareToDie();
  // The same delete that threw above now answers a null pointer: the key is gone, and removing an
  // absent key is not an error.
  EXPECT_FALSE(rootW->attributeOp({rootW->attributeId("switchIntfConfigSm"), Zel::kOpDelete}, arg("Ethernet2"),
                                  nullptr));
  // Now runs without an exception, since the child no longer belongs to a root. VLAN 300 has gone
  // back to Vlan300 and stays there.
  made->attributeOp({made->attributeId("doPrepareToDie"), Zel::kOpRead}, list({}), nullptr);
  EXPECT_EQ(table->vlanIdToIntfId(vlan(300)), intf("Vlan300"));
  EXPECT_EQ(call(*made, "configSm", Zel::kOpRead), "null");
}

// ---------------------------------------------------------------------------
// A const wrapper is a read-only view: every operation that can change state
// is refused like a write, in both flavours; the lookups and the audit run.

template <class F>
class GenericConstTest : public ::testing::Test {
 protected:
  // The same starting state as for the attribute tests, but built through F, so each flavour gets
  // its own root and snapshot.
  void SetUp() override {
    in.routedPort("Ethernet1", 100);
    in.config->vlanConfigIs(vlan(10));
    in.pvlan->primaryVlanIs(vlan(10))->secondaryVlanIs(vlan(20), 1);
    root = F::root(in, table);
    before = F::state(*table, *root);
  }
  void TearDown() override { root->doPrepareToDie(); }

  Inputs in;
  // Made with the fixture, before SetUp runs, because the factory of the root takes the table as
  // an input.
  Ptr<typename F::Table> table = F::table("t");
  Ptr<typename F::ConfigSm> root;
  std::string before;
};
TYPED_TEST_SUITE(GenericConstTest, Flavours, FlavourNames);

TYPED_TEST(GenericConstTest, ChangingOperationsAreRefusedAndLookupsRun) {
  using F = TypeParam;
  // Every wrapper here is const. They are named locals because the rows keep only raw pointers to
  // them, so they must outlive the loop.
  auto rootW = wrap(this->root, true);
  auto tableW = wrap(this->table, true);
  auto svi = wrap(this->root->sviMappingStateSm(vlan(10)), true);
  auto child = wrap(this->root->switchIntfConfigSm(intf("Ethernet1")), true);
  auto set = wrap(this->table->intfIdToVlanIdSet(intf("Vlan10")), true);
  auto none = Zel::genericIfOf(Bridging::VlanIdOrNone());
  struct Row {
    GenericIf* w;
    char const* attr;
    Ptr<GenericIf const> args;
  };
  // Operations are called with op 0, the same op as a plain read, so the op number cannot tell a
  // change from a lookup: each changing operation has to be refused on its own. Apart from the row
  // without a list, the arguments are well formed, so a missing const check would show as an
  // executed call.
  Row const refused[] = {
      {rootW.ptr(), "doSetDesiredInternalVlanId", list({arg("Ethernet1"), none})},
      {rootW.ptr(), "doSetInternalVlanId", list({arg("Ethernet1"), none})},
      {rootW.ptr(), "handleSwitchIntfConfig", list({arg("Ethernet1")})},
      {rootW.ptr(), "handleVlanConfig", list({arg(10)})},
      {rootW.ptr(), "handleSviMappingState", list({arg(10)})},
      {rootW.ptr(), "handlePrimaryVlanState", list({arg(10)})},
      {rootW.ptr(), "doPrepareToDie", list({})},
      {rootW.ptr(), "doPrepareToDie", nullptr},  // refused before the arguments are looked at
      {child.ptr(), "handleSwitchportModeAndNativeVlan", list({})},
      {child.ptr(), "doPrepareToDie", list({})},
      {svi.ptr(), "handleSecondaryVlanMapping", list({arg(20)})},
      {svi.ptr(), "handleSecondaryVlanSviMapping", list({arg(20)})},
      {svi.ptr(), "handleDefaultSviMapping", list({})},
      {svi.ptr(), "handleIsSecondaryVlan", list({})},
      {svi.ptr(), "mapVlan", list({arg(20), Zel::genericIfOf(false), Zel::genericIfOf(false)})},
      {svi.ptr(), "handleInitialized", list({})},
      {svi.ptr(), "doPrepareToDie", list({})},
      {set.ptr(), "handleInitialized", list({})},
  };
  for (Row const& row : refused) {
    SCOPED_TRACE(row.attr);
    EXPECT_EQ(call(*row.w, row.attr, Zel::kOpRead, row.args), kConst);
  }
  // Writes of every kind, too.
  EXPECT_EQ(call(*tableW, F::kSetsAttr, Zel::kOpWrite, arg("Vlan5")), kConst);
  EXPECT_EQ(call(*rootW, "switchIntfConfigSm", Zel::kOpDelete, arg("Ethernet1")), kConst);
  EXPECT_EQ(call(*svi, "initialized", Zel::kOpWrite, nullptr, Zel::genericIfOf(false)), kConst);
  EXPECT_EQ(call(*set, "vlanId", Zel::kOpWrite, arg(10), Zel::genericIfOf(false)), kConst);
  EXPECT_EQ(F::state(*this->table, *this->root), this->before);

  // The audit and the lookups stay callable; a set found is const as well.
  EXPECT_EQ(call(*rootW, "doVerify", Zel::kOpRead, list({})), "null");
  // Ethernet1 already has a set holding 100, so this lookup has nothing to create.
  auto found = tableW->attributeOp({tableW->attributeId("intfIdToVlanIdSet"), Zel::kOpRead},
                                  list({arg("Ethernet1")}), nullptr);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->isConst());
  EXPECT_EQ(call(*found, "vlanId", Zel::kOpRead, arg(100)), "1");
  EXPECT_EQ(call(*found, "vlanId", Zel::kOpDelete, arg(100)), kConst);
  // The two single-VLAN lookups are asked only of the flavour that maps an interface to one VLAN.
  if constexpr (std::is_same_v<F, SingleFlavour>) {
    EXPECT_EQ(call(*tableW, "vlanIdToIntfId", Zel::kOpRead, list({arg(100)})), "Ethernet1");
    EXPECT_EQ(call(*tableW, "intfIdToVlanId", Zel::kOpRead, list({arg("Ethernet1")})), "100");
  }
  // Reads of children answer const wrappers.
  auto readChild = rootW->attributeOp({rootW->attributeId("switchIntfConfigSm"), Zel::kOpRead}, arg("Ethernet1"),
                                     nullptr);
  EXPECT_TRUE(readChild->isConst());
}

// mapVlan mapping a VLAN at layer 3 but not at layer 2 is refused before
// anything changes; the typed call would end the process.
TYPED_TEST(GenericConstTest, MapVlanAtLayer3WithoutLayer2IsRefused) {
  using F = TypeParam;
  // Non-const on purpose: a const wrapper would refuse mapVlan first, and the range check would
  // never be reached.
  auto svi = wrap(this->root->sviMappingStateSm(vlan(10)), false);
  auto mapVlan = [&](unsigned secondary, bool l2, bool l3) {
    return call(*svi, "mapVlan", Zel::kOpRead,
                list({arg(secondary), Zel::genericIfOf(l2), Zel::genericIfOf(l3)}));
  };
  for (unsigned secondary : {20U, 10U, 30U}) {  // a secondary, the primary itself, any VLAN
    SCOPED_TRACE(secondary);
    EXPECT_EQ(mapVlan(secondary, false, true), "range: mapVlan with l3Mapped but not l2Mapped not allowed");
    EXPECT_EQ(F::state(*this->table, *this->root), this->before);
  }
  // The allowed combinations still work: layer 2 only takes 20 out of every set.
  EXPECT_EQ(mapVlan(20, true, false), "null");
  EXPECT_THAT(F::state(*this->table, *this->root), HasSubstr("Vlan10{10 }"));
  EXPECT_EQ(mapVlan(20, true, true), "null");
  EXPECT_EQ(F::state(*this->table, *this->root), this->before);
}

// ---------------------------------------------------------------------------
// The interface set: a value wrapper with its member collection and equality.

TEST(GenericIntfSetTest, AValueWrapperComparesReadsAndChangesItsOwnCopy) {
  using IntfSet = IntfVlanId::ConfigSm::IntfSet;
  auto type = Zel::typeOf<IntfSet>();
  IntfSet value;
  value.memberIs(intf("Ethernet1"), true);
  // The cast to void const* selects the form that takes the address of a plain value; an IntfSet
  // is not a PtrInterface and is not passed as one.
  auto w = type->genericIf(static_cast<void const*>(&value), false);
  EXPECT_EQ(w->strRep(), "None");
  EXPECT_EQ(call(*w, "member", Zel::kOpRead, arg("Ethernet1")), "1");
  EXPECT_EQ(call(*w, "member", Zel::kOpWrite, arg("Ethernet2"), Zel::genericIfOf(true)), "null");
  EXPECT_EQ(call(*w, "member", Zel::kOpCount), "2");
  EXPECT_FALSE(value.member(intf("Ethernet2")));  // the wrapper holds a copy
  // A delete answers the former membership, so the first gives 1 and the repeat gives 0 without an
  // error.
  EXPECT_EQ(call(*w, "member", Zel::kOpDelete, arg("Ethernet2")), "1");
  EXPECT_EQ(call(*w, "member", Zel::kOpDelete, arg("Ethernet2")), "0");

  // Copies value, which still holds only Ethernet1. The wrapper w has gained and lost Ethernet2
  // meanwhile, so both hold the same single member and compare equal.
  auto same = type->genericIf(static_cast<void const*>(&value), true);
  // A null address is allowed here and gives an empty set, unlike a class wrapper, where null
  // means no target.
  auto empty = type->genericIf(static_cast<void const*>(nullptr), true);
  // Id 0 stands for the value as a whole, and the other operand is passed in the place of the
  // index. Without an operand the error names it, zelOpArg; with one of another class it names
  // that class.
  EXPECT_EQ(call(*w, 0, Zel::kOpEquals, same), "1");
  EXPECT_EQ(call(*w, 0, Zel::kOpEquals, empty), "0");
  EXPECT_EQ(call(*w, 0, Zel::kOpEquals, nullptr), "type: zelOpArg");
  EXPECT_EQ(call(*w, 0, Zel::kOpEquals, arg(5)), "type: VlanId");
  EXPECT_EQ(call(*w, 0, Zel::kOpRead), "op-not-supported: 0 0");
  EXPECT_EQ(call(*same, "member", Zel::kOpWrite, arg("Ethernet3"), Zel::genericIfOf(true)), kConst);
  // An IntfSet of the other flavour is another type.
  auto otherFlavour =
      Zel::typeOf<IntfVlanIdSet::ConfigSm::IntfSet>()->genericIf(static_cast<void const*>(nullptr), true);
  // The short name IntfSet is the same in both flavours, so the text looks as if the right type
  // had been refused; the types are compared by identity, not by this name.
  EXPECT_EQ(call(*w, 0, Zel::kOpEquals, otherFlavour), "type: IntfSet");

  EXPECT_EQ(static_cast<IntfSet const*>(same->voidPtrIs(type))->member(intf("Ethernet1")), true);
  EXPECT_EQ(outcome([&] { same->voidPtrIs(Zel::typeOf<Zel::PtrInterface>()); }), "type: IntfSet");
  auto clone = w->clone();
  // Equality goes by members, so a clone equals its source without being the same object. It also
  // keeps the source's const flag, here false.
  EXPECT_EQ(call(*clone, 0, Zel::kOpEquals, w), "1");
  EXPECT_FALSE(clone->isConst());

  // No text carries members: reading one is the deserializing error.
  EXPECT_THAT(outcome([&] { type->genericIf(Zel::String8("None"), true); }),
              StartsWith("range: cannot deserialize attribute member: "));
}

}  // namespace
}  // namespace GenericTest
