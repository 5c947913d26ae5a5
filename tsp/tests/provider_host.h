// The provider module as the telephony layer hosts it: libzvBrelTsp.so registered as the machine's one
// provider in a private machine root, an application session of the test thread, and the host's event tap
// (the provider's events and completions in arrival order) read as short texts.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/thread_loop.h"
#include "platform/telephony/tapi.h"
#include "testing/lanko/ScriptedLankoServer.h"
#include "tsp/tests/line_harness.h"

namespace tsp_testing {

std::filesystem::path ProviderModulePath();  // libzvBrelTsp.so beside the test program

// Registers the module (by its path) as the one provider under HKLM "SOFTWARE\Telephony\Providers".
void RegisterProvider(const std::filesystem::path& module);

// An application message.
struct AppMessage {
  uint32_t device, message;
  uintptr_t p1, p2, p3;
};

// Tap texts: the line harness's event texts, "COMPLETE <result>" for a completion (its request id is kept
// apart), "DEVSTATE <state>" for LINE_LINEDEVSTATE, "PHONE <msg> <p1>" for phone events.
std::string TapText(const platform::telephony::TapRecord& record);

class HostedProvider : public TspTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // Seeds the provider's settings (phones, traces into TraceFile()) and registers the module; call before Init.
  void SeedProvider(uint32_t numLines = 1, uint32_t numPhones = 1);
  int32_t Init();  // lineInitialize and phoneInitialize of this thread's session
  int32_t OpenLine();
  void Shutdown();

  // A provider entry point looked up in the loaded module (the host's own copy).
  template <typename F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(Symbol(name));
  }
  void* Symbol(const char* name);

  // Runs the session's loop until done holds or the time is up.
  bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000);
  // The tap since the last Take, as texts; completions' request ids in ids.
  std::vector<std::string> TakeTap(std::vector<uint32_t>* ids = nullptr);
  // Sends a voice-mail lamp through the server and returns the tap texts before its LINE_LINEDEVSTATE: every
  // event the line had to send for what the server sent before it.
  std::vector<std::string> Barrier(testing_lanko::ScriptedLankoServer& server, std::vector<uint32_t>* ids = nullptr);
  size_t Replies(uint32_t requestId, uint32_t message = LINE_REPLY) const;
  // Waits for the one reply of a request; its result, or 1 when none came.
  int64_t WaitReply(uint32_t requestId, uint32_t message = LINE_REPLY);

  std::unique_ptr<platform::ThreadLoop> loop_;
  std::vector<AppMessage> messages_;
  HLINEAPP lineApp_ = 0;
  HPHONEAPP phoneApp_ = 0;
  uint32_t numLines_ = 0, numPhones_ = 0;
  HLINE line_ = 0;
  std::filesystem::path module_;
  size_t tapTaken_ = 0;
};

}  // namespace tsp_testing
