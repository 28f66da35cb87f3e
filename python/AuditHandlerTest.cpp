// python/AuditHandlerTest.cpp - the audit handler the Python module installs:
// a throwing handler ends the audit with its exception, on its own thread
// only; a handler that returns, and every check on the write path, still end
// the process.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"

namespace {

struct Failed {
  std::string text, unit, function;
};

// Valid one by one, contradictory together: VLAN 20 is a private secondary
// and the native VLAN of a routed port. The single flavour's audit fails.
struct ConflictingSwitch {
  Zel::Ptr<Zel::ActivityConfig> activity = Zel::activityConfigFactory("test");
  Zel::Ptr<Bridging::Config> config = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan = PrivateVlanLib::libStateFactory("pvlan");
  Zel::Ptr<IntfVlanId::Table> table = IntfVlanId::tableFactory("table");
  Zel::Ptr<IntfVlanId::ConfigSm> root;

  ConflictingSwitch() {
    auto port = config->switchIntfConfigIs(Norv::IntfId("Ethernet1"));
    port->switchportModeIs(Bridging::kRoutedPortMode);
    port->nativeVlanIs(Bridging::VlanId(20));
    config->vlanConfigIs(Bridging::VlanId(10));
    auto secondary = config->vlanConfigIs(Bridging::VlanId(20));
    secondary->vlanTypeIs(Bridging::VlanType(1));
    secondary->primaryVlanIs(Bridging::VlanIdOrNone(10));
    pvlan->primaryVlanIs(Bridging::VlanId(10))->secondaryVlanIs(Bridging::VlanId(20), 1);
    root = IntfVlanId::configSmFactory(activity, config, pvlan, table);
  }
};

// Puts the thread's previous handler back whatever happens.
struct Installed {
  explicit Installed(Zel::CheckFailureHandler h)
      : previous(Zel::auditCheckHandlerIs(std::move(h))) {}
  ~Installed() { Zel::auditCheckHandlerIs(std::move(previous)); }
  Zel::CheckFailureHandler previous;
};

void throwing(Zel::CheckFailure const& f) { throw Failed{f.text, f.unit, f.function}; }

TEST(AuditHandler, AThrowingHandlerEndsTheAuditWithItsException) {
  ConflictingSwitch sw;
  Installed installed(throwing);
  for (int i = 0; i < 2; ++i) {
    try {
      sw.root->doVerify();
      FAIL() << "the audit passed";
    } catch (Failed const& f) {
      EXPECT_EQ(f.text, "vlanSet->vlanIds() == 1");
      EXPECT_EQ(f.unit, "IntfVlanIdSm");
      EXPECT_EQ(f.function, "void IntfVlanId::ConfigSm::doVerify()");
    }
  }
  // The audit changed nothing.
  EXPECT_EQ(sw.table->routedPortName(Bridging::VlanId(20)), Norv::IntfId("Ethernet1"));
}

TEST(AuditHandler, InstallingReturnsTheHandlerReplaced) {
  Zel::CheckFailureHandler const none = Zel::auditCheckHandlerIs(throwing);
  EXPECT_FALSE(none);
  EXPECT_TRUE(Zel::auditCheckHandlerIs(nullptr));
  EXPECT_FALSE(Zel::auditCheckHandlerIs(nullptr));
}

using AuditHandlerDeathTest = ::testing::Test;

TEST_F(AuditHandlerDeathTest, AHandlerThatReturnsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ConflictingSwitch sw;
        Installed installed([](Zel::CheckFailure const&) {});
        sw.root->doVerify();
      },
      "internal check failed: vlanSet->vlanIds\\(\\) == 1 \\(IntfVlanIdSm:[0-9]+, void "
      "IntfVlanId::ConfigSm::doVerify\\(\\)\\)");
}

TEST_F(AuditHandlerDeathTest, AHandlerServesOnlyTheThreadThatInstalledIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ConflictingSwitch sw;
        Installed installed(throwing);
        std::thread other([&] { sw.root->doVerify(); });
        other.join();
      },
      "internal check failed: vlanSet->vlanIds\\(\\) == 1");
}

TEST_F(AuditHandlerDeathTest, ChecksOnTheWritePathIgnoreTheHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Installed installed(throwing);
        auto config = Bridging::configFactory("bridging");
        auto port = config->switchIntfConfigIs(Norv::IntfId("Ethernet1"));
        port->switchportModeIs(Bridging::kRoutedPortMode);
        port->nativeVlanIs(Bridging::VlanId(100));
        auto table = IntfVlanIdSet::tableFactory("table");
        auto root = IntfVlanIdSet::configSmFactory(Zel::activityConfigFactory("test"), config,
                                                   PrivateVlanLib::libStateFactory("pvlan"), table);
        // A second VLAN in a routed port's set, written behind the root's back.
        table->intfIdToVlanIdSet(Norv::IntfId("Ethernet1"))->vlanIdIs(Bridging::VlanId(200), true);
        port->nativeVlanIs(Bridging::VlanId(101));
      },
      "routedPortVlanSet->vlanIds\\(\\) <= 1.*IntfVlanIdSetSm");
}

}  // namespace
