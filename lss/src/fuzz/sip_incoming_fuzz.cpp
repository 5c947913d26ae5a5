// A remote SIP party's dialog and MESSAGE towards a local user of the hub in SIP mode, on the scripted SIP
// back-end: the hub forks the MESSAGE to that user's clients, one of which answers and takes the dialog (alice),
// the other never answers (carol); then the remote party hangs up. The first byte picks the local user, the text
// up to the first newline is the remote user, the rest is the MESSAGE's body.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "lss/src/Configuration.h"
#include "lss/tests/test_server.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"
#include "testing/sip/ScriptedSipLibrary.h"

namespace {

// Blocks allocated less blocks freed, on every thread, since the hub was started: libFuzzer checks for leaks
// after a run that allocated more than it freed, and gives the check up after a thousand such runs without one.
std::atomic<long> heldBlocks{0};
constexpr int kForkAnswerMs = 200;
void CountMalloc(const volatile void*, size_t) { heldBlocks.fetch_add(1, std::memory_order_relaxed); }
void CountFree(const volatile void*) { heldBlocks.fetch_sub(1, std::memory_order_relaxed); }

struct SipHub {
  testing_support::TempRoot root;
  sip_testing::ScriptedSipLibrary sip;  // outlives the hub
  std::unique_ptr<hub_testing::TestServer> server;
  std::unique_ptr<hub_testing::HubParty> alice, carol;

  SipHub() {
    __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree);
    hub_testing::MakeHubKey();
    LoadConfiguration();
    auto& config = TheConfiguration();
    config.SetIntProperty("LSS Mode", 1);
    config.SetStringProperty("System Domain", "far.end.test");
    config.SetStringProperty("System Registrar URI", "sip:registrar.far.end.test");
    // The hub gives up on a client's answer to a forked copy after this: carol's never comes, and her fork is to
    // end within the run that made it (alice's answer comes within milliseconds).
    server = std::make_unique<hub_testing::TestServer>(sip, 1500, kForkAnswerMs);
    int port = hub_testing::StartListening(*server);
    if (!port || !testing_support::WaitUntil([&] { return server->GetRecoveryTask()->IsReadyForClients(); }, 15000))
      __builtin_trap();
    hub_testing::PartyOptions answering;
    answering.rules.answerMessages = 200;
    alice = std::make_unique<hub_testing::HubParty>("zvToolbar", answering);
    carol = std::make_unique<hub_testing::HubParty>("zvPopup", hub_testing::PartyOptions{});
    if (alice->LogIn("127.0.0.1", port, "alice", "pw") != SIPORA_OK || !alice->WaitAuthorized() ||
        carol->LogIn("127.0.0.1", port, "carol", "pw") != SIPORA_OK || !carol->WaitAuthorized()) {
      __builtin_trap();
    }
  }
  ~SipHub() {
    alice.reset();
    carol.reset();
    server->StopServer();
    server.reset();
  }
};

void Exchange(SipHub& hub, const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t newline = text.find('\n');
  const std::string remote = text.substr(0, newline);
  const std::string body = newline == std::string::npos ? "" : text.substr(newline + 1);
  const std::string callId = hub.sip.OpenDialog(data[0] & 1 ? "carol" : "alice", remote);
  if (callId.empty()) return;
  hub.sip.Settle();
  hub.sip.SendMessage(callId, body);
  hub.sip.Settle();
  hub.sip.HangUp(callId);
  if (!hub.sip.Settle()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static SipHub hub;
  const long heldBefore = heldBlocks.load();
  Exchange(hub, data, size);
  // The hub frees a dialog's records on its own threads after the hang-up, the far end and the parties keep
  // what they were asked and got: the run ends once the hub holds no dialog or fork of it, the rest is
  // forgotten and as much is freed as the run allocated, or after two seconds, when the leak check that follows
  // tells a leak from memory still held.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  do {
    hub.sip.ForgetEnded();
    hub.alice->DropFrames();
    hub.carol->DropFrames();
    if (hub.server->IncomingDialogCount() == 0 && hub.server->ForkCount() == 0 && heldBlocks.load() <= heldBefore)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}
