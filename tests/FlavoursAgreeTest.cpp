// tests/FlavoursAgreeTest.cpp - one root of each flavour over the same
// inputs: the same holders, wishes and VLAN sets after the same changes,
// delivered key by key or coalesced. No routed port here wants a VLAN of a
// private VLAN, where the flavours differ by design.
#include <gtest/gtest.h>

#include "SmTestSupport.h"

namespace SmTest {
namespace {

struct BothFlavours {
  Switch sw;
  Rig<SingleFlavour> single{sw};
  Rig<SetFlavour> set{sw};

  void start() {
    single.start();
    set.start();
  }
  void expectAgreement() {
    EXPECT_EQ(set.holders(), single.holders());
    EXPECT_EQ(set.grantsInSets(), single.grantsInSets());
    EXPECT_EQ(set.wishes(), single.wishes());
    EXPECT_EQ(set.desires(), single.desires());
    EXPECT_EQ(set.view(), single.view());
    single.root->doVerify();
    set.root->doVerify();
  }
};

class FlavoursAgree : public ::testing::TestWithParam<Script> {};

TEST_P(FlavoursAgree, KeyByKey) {
  BothFlavours both;
  GetParam().setup(both.sw);
  both.start();
  both.expectAgreement();
  GetParam().change(both.sw);
  both.expectAgreement();
}

TEST_P(FlavoursAgree, Coalesced) {
  BothFlavours both;
  GetParam().setup(both.sw);
  both.start();
  both.sw.burst([&] { GetParam().change(both.sw); });
  both.expectAgreement();
}

INSTANTIATE_TEST_SUITE_P(Scripts, FlavoursAgree, ::testing::ValuesIn(scripts()), ScriptName());

TEST(FlavoursAgreeOnContests, SweepsGrantTheSameHolders) {
  BothFlavours both;
  for (char const* name : {"Ethernet1", "Ethernet2", "Ethernet3", "Port-Channel1", "Port-Channel2"}) {
    both.sw.routedPort(name, 100);
  }
  both.sw.routedPort("Ethernet4", 200);
  both.sw.routedPort("Port-Channel3", 200);
  both.start();
  both.expectAgreement();

  // Hand-overs pick the same waiting port too.
  both.sw.portDel(both.single.holders()[100]);
  both.sw.portOf(both.single.holders()[200])->nativeVlanIs(vlan(100));
  both.expectAgreement();
}

// A routed port that takes a primary VLAN after its SVI child exists (a
// conflicting input) does not become the primary's interface: both flavours
// keep the secondaries on Vlan10, during the conflict and after it ends.
TEST(FlavoursAgreeOnConflicts, APortTakingThePrimaryLaterLeavesItsSecondariesOnTheVlanInterface) {
  BothFlavours both;
  both.sw.privateVlan(10, {20});
  both.start();
  both.expectAgreement();

  both.sw.routedPort("Ethernet1", 10);
  EXPECT_EQ(both.single.root->sviMappingStateSm(vlan(10))->vlanIntf(), intf("Vlan10"));
  EXPECT_EQ(both.single.vlansOf("Vlan10"), Vlans{20});
  EXPECT_EQ(both.single.vlansOf("Ethernet1"), Vlans{10});
  EXPECT_EQ(both.set.view(), both.single.view());

  both.sw.portOf("Ethernet1")->switchportModeIs(Bridging::SwitchportMode(kAccess));
  EXPECT_EQ(both.single.vlansOf("Vlan10"), (Vlans{10, 20}));
  both.expectAgreement();
}

}  // namespace
}  // namespace SmTest
