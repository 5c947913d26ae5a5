// Dialogs between two agents of the library: INVITE without media, MESSAGEs inside the dialog both ways, BYE
// from either side, and a refused INVITE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lss/src/zvsip/ZvSip.h"
#include "lss/src/zvsip/tests/SipPeers.h"

namespace {

using zvsip_test::Party;

void Send(Party& from, IZvSipDialog* dialog, const std::string& text) {
  IZvSipPayload* payload = ZvSipCreateSipPayload(static_cast<int>(text.size()));
  std::memcpy(payload->GetBody(), text.data(), text.size());
  payload->SetSize(static_cast<int>(text.size()));
  int taken = from.agent->SendDialogMessage(
      dialog, payload, &from,
      [](int status, void*, void* userData) { static_cast<Party*>(userData)->Add("sent error " + std::to_string(status)); },
      [](int, void* userData, void*) { static_cast<Party*>(userData)->Add("sent"); });
  payload->Release();
  EXPECT_EQ(0, taken);
}

void OnMessage(IZvSipDialog*, IZvSipMessage* message, void* userData) {
  static_cast<Party*>(userData)->Add("message " + std::string(message->GetBodyBytes(), message->GetBodySize()));
}
void OnTerminated(IZvSipDialog*, void* userData) { static_cast<Party*>(userData)->Add("terminated"); }

// Bob takes every incoming dialog and listens on it.
void OnIncoming(IZvSipDialog* dialog, void* userData) {
  auto* bob = static_cast<Party*>(userData);
  bob->agent->SetUserData(bob, dialog);
  bob->agent->SetDialogMessageCallback(OnMessage, dialog);
  bob->agent->SetDialogTerminatedCallback(OnTerminated, dialog);
  bob->Keep(dialog);
  bob->Add(std::string("incoming ") + dialog->GetRemoteUri());
}

void OnEstablished(IZvSipDialog* dialog, void* userData) {
  auto* alice = static_cast<Party*>(userData);
  alice->agent->SetDialogMessageCallback(OnMessage, dialog);
  alice->Keep(dialog);
  alice->Add("established");
}

int Open(Party& alice, Party& bob) {
  return alice.agent->EstablishDialog(
      bob.uri.c_str(), OnEstablished, OnTerminated, 0, &alice, 0,
      [](int status, void* userData, void*) { static_cast<Party*>(userData)->Add("error " + std::to_string(status)); },
      0);
}

class DialogTest : public ::testing::TestWithParam<bool> {};

TEST_P(DialogTest, MessagesTravelInsideTheDialogUntilEitherSideSaysBye) {
  Party alice("alice"), bob("bob");
  ASSERT_TRUE(alice.ok && bob.ok);
  bob.agent->SetIncomingDialogCallback(OnIncoming, &bob);

  ASSERT_EQ(0, Open(alice, bob));
  ASSERT_TRUE(bob.WaitFor("incoming " + alice.uri)) << bob.All();
  ASSERT_TRUE(alice.WaitFor("established")) << alice.All();
  EXPECT_STREQ(alice.Dialog()->GetCallId(), bob.Dialog()->GetCallId());
  EXPECT_EQ(bob.uri, alice.Dialog()->GetRemoteUri());

  Send(alice, alice.Dialog(), "hello bob");
  Send(alice, alice.Dialog(), "second");
  EXPECT_TRUE(bob.WaitFor("message hello bob")) << bob.All();
  EXPECT_TRUE(bob.WaitFor("message second")) << bob.All();
  EXPECT_TRUE(alice.WaitFor("sent", 2)) << alice.All();
  Send(bob, bob.Dialog(), "hello alice");
  EXPECT_TRUE(alice.WaitFor("message hello alice")) << alice.All();
  EXPECT_TRUE(bob.WaitFor("sent")) << bob.All();

  bool aliceHangsUp = GetParam();
  Party& caller = aliceHangsUp ? alice : bob;
  ASSERT_EQ(0, caller.agent->TerminateDialog(caller.Dialog(), 0, 0, 0));
  EXPECT_TRUE(alice.WaitFor("terminated")) << alice.All();
  EXPECT_TRUE(bob.WaitFor("terminated")) << bob.All();

  // A MESSAGE in the ended dialog fails through its error callback.
  Send(alice, alice.Dialog(), "too late");
  EXPECT_TRUE(alice.WaitFor("sent error " + std::to_string(ZVSIP_STATUS_BAD_ARGUMENT))) << alice.All();
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  ASSERT_EQ(0, bob.agent->Shutdown(0, 5));
  EXPECT_EQ(1, alice.Count("terminated"));
  EXPECT_EQ(1, bob.Count("terminated"));
  EXPECT_EQ(0, alice.Count("error " + std::to_string(ZVSIP_STATUS_SHUT_DOWN)));
}

INSTANTIATE_TEST_SUITE_P(ByeFrom, DialogTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Caller" : "Callee"); });

TEST(DialogRefusalTest, AnInviteNobodyTakesFailsOnce) {
  Party alice("alice"), bob("bob");
  ASSERT_TRUE(alice.ok && bob.ok);
  // Bob has no incoming-dialog callback, so he turns the INVITE down.
  ASSERT_EQ(0, Open(alice, bob));
  ASSERT_TRUE(alice.WaitFor("error " + std::to_string(ZVSIP_STATUS_REFUSED))) << alice.All();
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  EXPECT_EQ(1, alice.Count("error " + std::to_string(ZVSIP_STATUS_REFUSED))) << alice.All();
  EXPECT_EQ(0, alice.Count("terminated"));
}

TEST(DialogShutdownTest, ShutdownEndsOpenDialogsAndPendingInvites) {
  Party alice("alice"), bob("bob"), carol("carol");
  ASSERT_TRUE(alice.ok && bob.ok && carol.ok);
  bob.agent->SetIncomingDialogCallback(OnIncoming, &bob);
  ASSERT_EQ(0, Open(alice, bob));
  ASSERT_TRUE(alice.WaitFor("established")) << alice.All();
  // Carol's agent was shut down: the INVITE to it stays unanswered.
  ASSERT_EQ(0, carol.agent->Shutdown(0, 5));
  ASSERT_EQ(0, Open(alice, carol));
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  EXPECT_EQ(1, alice.Count("terminated")) << alice.All();
  EXPECT_EQ(1, alice.Count("error " + std::to_string(ZVSIP_STATUS_SHUT_DOWN))) << alice.All();
  EXPECT_TRUE(bob.WaitFor("terminated")) << bob.All();
}

}  // namespace
