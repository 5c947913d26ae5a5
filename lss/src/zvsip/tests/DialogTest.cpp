// Dialogs between two agents of the library: INVITE without media, MESSAGEs inside the dialog both ways, BYE
// from either side, and a refused INVITE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lss/src/zvsip/ZvSip.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "testing/fixtures.h"

namespace {

using zvsip_test::Party;

// Sends one text inside the dialog and expects the library to take it. The outcome arrives later
// as a line in the sender's record, "sent" or "sent error N", so the party has to outlive the
// request.
void Send(Party& from, IZvSipDialog* dialog, const std::string& text) {
  IZvSipPayload* payload = ZvSipCreateSipPayload(static_cast<int>(text.size()));
  // The payload is exactly as long as the text and gets no terminating null, so the receiver has
  // to go by the size.
  std::memcpy(payload->GetBody(), text.data(), text.size());
  payload->SetSize(static_cast<int>(text.size()));
  // The two callbacks share a type but not an argument order: the error one gets the user data
  // third, after the dialog, the success one second, before it. Mixing them up would cast a dialog
  // to a Party.
  int taken = from.agent->SendDialogMessage(
      dialog, payload, &from,
      [](int status, void*, void* userData) {
        static_cast<Party*>(userData)->Add("sent error " + std::to_string(status));
      },
      [](int, void* userData, void*) { static_cast<Party*>(userData)->Add("sent"); });
  // The reference goes back before the outcome is known, so the agent has to manage without it
  // once the call has returned.
  payload->Release();
  EXPECT_EQ(0, taken);
}

// The user data is the listening party: bob's comes from SetUserData in OnIncoming, alice's from
// the EstablishDialog call in Open.
void OnMessage(IZvSipDialog*, IZvSipMessage* message, void* userData) {
  static_cast<Party*>(userData)->Add("message " + std::string(message->GetBodyBytes(), message->GetBodySize()));
}
void OnTerminated(IZvSipDialog*, void* userData) { static_cast<Party*>(userData)->Add("terminated"); }

// Bob takes every incoming dialog and listens on it.
void OnIncoming(IZvSipDialog* dialog, void* userData) {
  auto* bob = static_cast<Party*>(userData);
  // OnMessage and OnTerminated cast the dialog's user data to a Party, so it is set before either
  // callback is installed.
  bob->agent->SetUserData(bob, dialog);
  bob->agent->SetDialogMessageCallback(OnMessage, dialog);
  bob->agent->SetDialogTerminatedCallback(OnTerminated, dialog);
  // Keep takes the reference that lets the dialog outlive this callback. It comes before Add
  // because a test waiting for the "incoming" line may call Dialog() as soon as the line is there.
  bob->Keep(dialog);
  bob->Add(std::string("incoming ") + dialog->GetRemoteUri());
}

void OnEstablished(IZvSipDialog* dialog, void* userData) {
  auto* alice = static_cast<Party*>(userData);
  // OnTerminated was already handed over in Open, so only the message callback is left to set.
  alice->agent->SetDialogMessageCallback(OnMessage, dialog);
  alice->Keep(dialog);
  alice->Add("established");
}

// Returns whether the INVITE was taken; how it ended shows up in alice's record as "established"
// or "error N".
int Open(Party& alice, const std::string& remoteUri) {
  return alice.agent->EstablishDialog(
      remoteUri.c_str(), OnEstablished, OnTerminated, 0, &alice, 0,
      [](int status, void* dialog, void* userData) {
        // The failed dialog comes with its request's user data.
        bool same = static_cast<IZvSipDialog*>(dialog)->GetUserData() == userData;
        // Status 5 with matching user data gives "error 5". A mismatch adds the suffix, and as the
        // recorder compares whole lines, a test waiting for "error 5" then fails.
        static_cast<Party*>(userData)->Add("error " + std::to_string(status) + (same ? "" : " (other user data)"));
      },
      0);
}

class DialogTest : public ::testing::TestWithParam<bool> {};

TEST_P(DialogTest, MessagesTravelInsideTheDialogUntilEitherSideSaysBye) {
  Party alice("alice"), bob("bob");
  ASSERT_TRUE(alice.ok && bob.ok);
  bob.agent->SetIncomingDialogCallback(OnIncoming, &bob);

  ASSERT_EQ(0, Open(alice, bob.uri));
  ASSERT_TRUE(bob.WaitFor("incoming " + alice.uri)) << bob.All();
  ASSERT_TRUE(alice.WaitFor("established")) << alice.All();
  // Equal Call-IDs show that the two kept objects are the two ends of one dialog.
  EXPECT_STREQ(alice.Dialog()->GetCallId(), bob.Dialog()->GetCallId());
  EXPECT_EQ(bob.uri, alice.Dialog()->GetRemoteUri());

  Send(alice, alice.Dialog(), "hello bob");
  Send(alice, alice.Dialog(), "second");
  EXPECT_TRUE(bob.WaitFor("message hello bob")) << bob.All();
  EXPECT_TRUE(bob.WaitFor("message second")) << bob.All();
  // Both messages leave the same "sent" line, so the wait asks for two of them.
  EXPECT_TRUE(alice.WaitFor("sent", 2)) << alice.All();
  Send(bob, bob.Dialog(), "hello alice");
  EXPECT_TRUE(alice.WaitFor("message hello alice")) << alice.All();
  EXPECT_TRUE(bob.WaitFor("sent")) << bob.All();

  bool aliceHangsUp = GetParam();
  Party& caller = aliceHangsUp ? alice : bob;
  // Whichever side hangs up, both have to report the end, the one that sent the BYE included.
  ASSERT_EQ(0, caller.agent->TerminateDialog(caller.Dialog(), 0, 0, 0));
  EXPECT_TRUE(alice.WaitFor("terminated")) << alice.All();
  EXPECT_TRUE(bob.WaitFor("terminated")) << bob.All();

  // A MESSAGE in the ended dialog fails through its error callback.
  Send(alice, alice.Dialog(), "too late");
  // Send still expects 0 for this message, so the failure has to come through the callback: status
  // 2 gives "sent error 2".
  EXPECT_TRUE(alice.WaitFor("sent error " + std::to_string(ZVSIP_STATUS_BAD_ARGUMENT))) << alice.All();
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  ASSERT_EQ(0, bob.agent->Shutdown(0, 5));
  // Counted after both shutdowns, because a shutdown also ends open dialogs and must not report
  // this ended one a second time.
  EXPECT_EQ(1, alice.Count("terminated"));
  EXPECT_EQ(1, bob.Count("terminated"));
  EXPECT_EQ(0, alice.Count("error " + std::to_string(ZVSIP_STATUS_SHUT_DOWN)));
}

// With true, alice sends the BYE and the test is named "Caller"; with false bob does and it is
// "Callee".
INSTANTIATE_TEST_SUITE_P(ByeFrom, DialogTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Caller" : "Callee"); });

TEST(DialogRefusalTest, AnInviteNobodyTakesFailsOnce) {
  Party alice("alice"), bob("bob");
  ASSERT_TRUE(alice.ok && bob.ok);
  // Bob has no incoming-dialog callback, so he turns the INVITE down.
  ASSERT_EQ(0, Open(alice, bob.uri));
  ASSERT_TRUE(alice.WaitFor("error " + std::to_string(ZVSIP_STATUS_REFUSED))) << alice.All();
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  // Counting after the shutdown would reveal a second error. The dialog was never established, so
  // no "terminated" may appear either.
  EXPECT_EQ(1, alice.Count("error " + std::to_string(ZVSIP_STATUS_REFUSED))) << alice.All();
  EXPECT_EQ(0, alice.Count("terminated"));
}

TEST(DialogShutdownTest, ShutdownEndsOpenDialogsAndPendingInvites) {
  Party alice("alice"), bob("bob"), carol("carol");
  ASSERT_TRUE(alice.ok && bob.ok && carol.ok);
  bob.agent->SetIncomingDialogCallback(OnIncoming, &bob);
  ASSERT_EQ(0, Open(alice, bob.uri));
  ASSERT_TRUE(alice.WaitFor("established")) << alice.All();
  // Carol's agent was shut down: the INVITE to it stays unanswered.
  ASSERT_EQ(0, carol.agent->Shutdown(0, 5));
  ASSERT_EQ(0, Open(alice, carol.uri));
  // One shutdown meets two states: the established dialog with bob ends as "terminated", while the
  // pending INVITE to carol fails as "error 6".
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  EXPECT_EQ(1, alice.Count("terminated")) << alice.All();
  EXPECT_EQ(1, alice.Count("error " + std::to_string(ZVSIP_STATUS_SHUT_DOWN))) << alice.All();
  EXPECT_TRUE(bob.WaitFor("terminated")) << bob.All();
}

// A request of sipp's side of the call; the dialog's tags and its route come from the 200 to the INVITE.
std::string InDialog(const std::string& method, int cseq, const std::string& body) {
  // An ACK is never retransmitted on its own.
  return std::string(method == "ACK" ? "<send>" : "<send retrans=\"500\">") + "<![CDATA[\n" + method +
         " [next_url] SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
         "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]s[call_number]\n"
         "To: <sip:bob@[remote_ip]:[remote_port]>[peer_tag_param]\nCall-ID: [call_id]\nCSeq: " +
         std::to_string(cseq) + " " + method +
         "\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
         (body.empty() ? "" : "Content-Type: text/plain\n") + "Content-Length: [len]\n\n" + body + "]]></send>\n";
}

TEST(ForeignCallerTest, AnIncomingDialogCarriesMessagesBothWaysUntilTheCallerSaysBye) {
  testing_support::TempRoot root;
  Party bob("bob");
  ASSERT_TRUE(bob.ok);
  bob.agent->SetIncomingDialogCallback(OnIncoming, &bob);
  std::string address = bob.uri.substr(bob.uri.find('@') + 1);
  // The caller's CSeq starts at 1 here; the ACK repeats 1, then come MESSAGE 2 and BYE 3. The 100
  // is optional because the agent may answer with 200 directly.
  std::string invite =
      "<send retrans=\"500\"><![CDATA[\nINVITE sip:bob@[remote_ip]:[remote_port] SIP/2.0\n"
      "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
      "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]s[call_number]\nTo: <sip:bob@[remote_ip]:[remote_port]>\n"
      "Call-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
      "Content-Length: 0\n\n]]></send>\n"
      "<recv response=\"100\" optional=\"true\"/>\n<recv response=\"200\" rrs=\"true\"/>\n";
  std::string answer =
      "<recv request=\"MESSAGE\"/>\n<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
      "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
  // After its own "ping" is answered, sipp stops at the receive step for a MESSAGE. Its BYE goes
  // out only once bob's "pong" has come, so the test needs no timing of its own.
  zvsip_test::Sipp caller(root.path(),
                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"caller\">\n" + invite +
                              InDialog("ACK", 1, "") + InDialog("MESSAGE", 2, "ping") +
                              "<recv response=\"200\"/>\n" + answer + InDialog("BYE", 3, "") +
                              "<recv response=\"200\"/>\n</scenario>\n",
                          address);
  ASSERT_TRUE(bob.WaitFor("message ping")) << bob.All();
  Send(bob, bob.Dialog(), "pong");
  EXPECT_TRUE(bob.WaitFor("sent")) << bob.All();
  EXPECT_TRUE(bob.WaitFor("terminated")) << bob.All();
  // An exit status of 0 means the whole scenario went through, including the answers to sipp's
  // MESSAGE and BYE that bob's record doesn't show.
  EXPECT_EQ(0, caller.Wait(20000)) << testing_support::ReadFile(root.path() / "errors.log");
  ASSERT_EQ(0, bob.agent->Shutdown(0, 5));
  EXPECT_EQ(1, bob.Count("terminated"));
}

TEST(ForeignCalleeTest, AnOutgoingDialogCarriesMessagesBothWaysUntilOurByeEndsIt) {
  testing_support::TempRoot root;
  // Echoes the headers of the last request received, so the same text answers both the MESSAGE and
  // the BYE.
  std::string ok200 =
      "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
      "Content-Length: 0\n\n]]></send>\n";
  std::string steps =
      "<recv request=\"INVITE\"><action>"
      "<ereg regexp=\"sip:[^>;]*\" search_in=\"hdr\" header=\"Contact:\" assign_to=\"contact\"/>"
      "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"from\"/>"
      "<ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" assign_to=\"to\"/>"
      "</action></recv>\n"
      "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]c[call_number]\n"
      "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:carol@[local_ip]:[local_port]>\nContent-Length: 0\n\n"
      "]]></send>\n"
      "<recv request=\"ACK\"/>\n<recv request=\"MESSAGE\"/>\n" + ok200 +
      "<send retrans=\"500\"><![CDATA[\nMESSAGE [$contact] SIP/2.0\n"
      "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
      "From:[$to];tag=[pid]c[call_number]\nTo:[$from]\nCall-ID: [call_id]\nCSeq: 1 MESSAGE\nMax-Forwards: 70\n"
      "Content-Type: text/plain\nContent-Length: [len]\n\npong]]></send>\n"
      "<recv response=\"200\"/>\n<recv request=\"BYE\"/>\n" + ok200;
  zvsip_test::Sipp callee(root.path(),
                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"callee\">\n" + steps +
                              "</scenario>\n");
  Party alice("alice");
  ASSERT_TRUE(alice.ok);
  // The Sipp constructor has already settled on a port by now, which may not be the first one it
  // tried.
  ASSERT_EQ(0, Open(alice, "sip:carol@127.0.0.1:" + std::to_string(callee.Port())));
  ASSERT_TRUE(alice.WaitFor("established")) << alice.All();
  Send(alice, alice.Dialog(), "ping");
  EXPECT_TRUE(alice.WaitFor("sent")) << alice.All();
  EXPECT_TRUE(alice.WaitFor("message pong")) << alice.All();
  ASSERT_EQ(0, alice.agent->TerminateDialog(alice.Dialog(), 0, 0, 0));
  EXPECT_EQ(0, callee.Wait(20000)) << testing_support::ReadFile(root.path() / "errors.log");
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  EXPECT_EQ(1, alice.Count("terminated"));
}

}  // namespace
