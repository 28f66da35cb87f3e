// tests/StringFormTest.cpp - the text forms of the library's objects: the
// state machines' stream forms with and without their inputs, and reading
// references back, in both flavours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "GenericTestSupport.h"
#include "registry/StringForms.h"

namespace GenericTest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks, for each flavour in the typed suite, what the stream operators print and which objects
// the text readers return. The fixture fills the inputs, makes a table and builds a root ConfigSm
// from both; the cases print state machines reached through that root, or turn pointers into text
// and read them back. Read-back is compared by object identity, not by equal contents. Failures
// are compared as strings through outcome(), which puts the kind of error before its message.
template <class T>
std::string text(T* object) {
  std::ostringstream os;
  os << object;
  return os.str();
}

template <class F>
class StringFormTest : public ::testing::Test {
 protected:
  // The inputs are filled before the root is built from them, so the root starts with port
  // Ethernet1 and VLAN 10 already present. Until the last line runs, root is null.
  void SetUp() override {
    in.routedPort("Ethernet1", 100);
    in.config->vlanConfigIs(vlan(10));
    in.pvlan->primaryVlanIs(vlan(10));
    root = F::root(in, table);
  }
  // Runs while the inputs and the table are still alive; the members are destroyed only
  // afterwards, root first.
  void TearDown() override { root->doPrepareToDie(); }

  Inputs in;
  Ptr<typename F::Table> table = F::table("t");
  Ptr<typename F::ConfigSm> root;
};
TYPED_TEST_SUITE(StringFormTest, Flavours, FlavourNames);

TYPED_TEST(StringFormTest, StateMachinesWriteTheirKeyAndTheDefaultOnceTheirInputIsGone) {
  using F = TypeParam;
  EXPECT_EQ(text(this->root.ptr()), "ConfigSm");
  EXPECT_EQ(text(static_cast<typename F::ConfigSm*>(nullptr)), "ConfigSm");  // not consulted

  Ptr<typename F::SwitchIntfConfigSm> port = this->root->switchIntfConfigSm(intf("Ethernet1"));
  ASSERT_TRUE(port);
  EXPECT_EQ(text(port.ptr()), "SwitchIntfConfigSm( Ethernet1 )");
  Ptr<typename F::SviMappingStateSm> svi = this->root->sviMappingStateSm(vlan(10));
  ASSERT_TRUE(svi);
  EXPECT_EQ(text(svi.ptr()), "SviMappingStateSm(10)");
  // A child's inputs are its root's own while it has one: let go first.
  this->root->doPrepareToDie();
  port->switchIntfConfigDel();
  EXPECT_EQ(text(port.ptr()), "SwitchIntfConfigSm(  )");
  svi->primaryVlanStateDel();
  EXPECT_EQ(text(svi.ptr()), "SviMappingStateSm(1)");
}

TYPED_TEST(StringFormTest, AReferenceReadsBackAsItsObjectAndOnlyAsItsOwnClass) {
  using F = TypeParam;
  using Table = typename F::Table;
  using Set = typename F::SviVlanSet;
  std::string const ns = F::kNameSpace;
  Zel::String8 const tableText = Zel::valueToStrepOfRawPtr(this->table.ptr(), ns + "::Table");
  Ptr<Set> set = this->table->intfIdToVlanIdSet(intf("Vlan10"));
  Zel::String8 const setText = Zel::valueToStrepOfRawPtr(set.ptr(), ns + "::SviVlanSet");
  Zel::String8 const rootText = Zel::valueToStrepOfRawPtr(this->root.ptr(), ns + "::ConfigSm");

  EXPECT_EQ(Zel::strepToValue<Ptr<Table>>(tableText), this->table);
  EXPECT_EQ(Zel::strepToValue<Ptr<Set>>(setText), set);
  EXPECT_EQ(Zel::strepToValue<Ptr<typename F::ConfigSm>>(rootText), this->root);
  EXPECT_FALSE(Zel::strepToValue<Ptr<Table>>("null"));  // null is no error
  // The type object reads the same text into a wrapper of the same object.
  EXPECT_EQ(Zel::typeOf<Table>()->genericIf(tableText, true)->voidPtrIs(Zel::typeOf<Table>()), this->table.ptr());

  // The text is a well-formed reference to a living object, but of another class, so the error is
  // a conversion error and not a range error.
  EXPECT_EQ(outcome([&] { Zel::strepToValue<Ptr<Set>>(tableText); }),
            "conversion: cannot convert \"" + tableText.str() + "\" to " + ns + "::SviVlanSet");
  EXPECT_EQ(outcome([&] { Zel::typeOf<Set>()->genericIf(tableText, true); }),
            "conversion: cannot convert \"" + tableText.str() + "\" to " + ns + "::SviVlanSet");
  // The column counts from zero and names the first character left over, so it equals the length
  // of the valid reference.
  EXPECT_EQ(outcome([&] { Zel::strepToValue<Ptr<Table>>(Zel::String8(tableText.str() + "x")); }),
            "range: junk at column " + std::to_string(tableText.size()) + " deserializing " + tableText.str() + "x");
  // The word null fills columns 0 to 3, so the trailing space is the junk at column 4.
  EXPECT_EQ(outcome([&] { Zel::strepToValue<Ptr<Table>>("null "); }), "range: junk at column 4 deserializing null ");
  // The framework reader's own errors pass through.
  EXPECT_THAT(outcome([&] { Zel::strepToValue<Ptr<Table>>("table"); }), StartsWith("range: no object reference"));

  // A stretch of text: the reader stops after the reference.
  Zel::String8 const two = Zel::String8(setText.str() + " " + tableText.str());
  // A named iterator is needed because the reader advances it; its distance from the start shows
  // how much was consumed.
  auto begin = two.begin();
  EXPECT_EQ(Zel::sequenceToValue<Set>(begin, two.end()), set);
  EXPECT_EQ(begin - two.begin(), static_cast<std::ptrdiff_t>(setText.size()));
}

// A table of any name prints as one word that reads back as that table,
// through the readers and through the type object; a text naming another
// table, or naming it wrongly, is the conversion error.
TYPED_TEST(StringFormTest, TablesOfAnyNameReadBackAsThemselvesOnly) {
  using F = TypeParam;
  using Table = typename F::Table;
  std::string const type = std::string(F::kNameSpace) + "::Table";
  Zel::String8 const ownText = Zel::valueToStrepOfRawPtr(this->table.ptr(), type);
  // The names hold characters that could break the format: spaces, a closing bracket with a number
  // sign, a newline, nothing at all, and the word for a null reference. The last one repeats the
  // fixture table's own name, so the name alone cannot tell the two apart.
  for (char const* name : {"my table", "x)#1 (", "", "null", "a\nb", "t"}) {
    SCOPED_TRACE(name);
    Ptr<Table> const other = F::table(name);
    Zel::String8 const text = Zel::typeOf<Table>()->genericIf(other.ptr(), true)->strRep();
    EXPECT_EQ(text.str().find(' '), std::string::npos) << text;
    EXPECT_EQ(Zel::strepToValue<Ptr<Table>>(text), other);
    EXPECT_EQ(Zel::typeOf<Table>()->genericIf(text, true)->voidPtrIs(Zel::typeOf<Table>()), other.ptr());
    // Reading the first table again shows that a second living table, even of the same name, does
    // not take over its text.
    EXPECT_EQ(Zel::strepToValue<Ptr<Table>>(ownText), this->table);
  }
  // Keeps the part from the number sign on, so the next check pairs a correct tail with a wrong
  // name.
  std::string const serial = ownText.str().substr(ownText.str().find('#'));
  EXPECT_THAT(outcome([&] { Zel::strepToValue<Ptr<Table>>(type + "(other)" + serial); }),
              StartsWith("conversion: cannot convert \"" + type + "(other)" + serial + "\" to " + type));
}

TEST(StringFormTest, TheTwoFlavoursClassesAreNotEachOthers) {
  auto single = IntfVlanId::tableFactory("t");
  Zel::String8 const singleText = Zel::valueToStrepOfRawPtr(single.ptr(), "IntfVlanId::Table");
  // The table is alive and its text valid, as the last check shows; only the requested class
  // differs.
  EXPECT_THAT(outcome([&] { Zel::strepToValue<Ptr<IntfVlanIdSet::Table>>(singleText); }),
              HasSubstr("to IntfVlanIdSet::Table"));
  EXPECT_EQ(Zel::strepToValue<Ptr<IntfVlanId::Table>>(singleText), single);
}

}  // namespace
}  // namespace GenericTest
