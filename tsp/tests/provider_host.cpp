/*
 * Plays the application and the machine around a hosted provider, so that tests can drive it and
 * see everything it reports. Settings go into the registry first, then Init opens the line and
 * phone sessions that load the module, and Shutdown ends them. Reports arrive on two paths: the
 * callback appends application messages to messages_, and the host's tap is read in slices that
 * tapTaken_ keeps apart. Barrier joins both paths at a known mark, and the waiting methods run the
 * thread's loop so that messages can arrive at all.
 */
#include "tsp/tests/provider_host.h"

#include <cstdio>

#include "platform/base/base.h"
#include "testing/fixtures.h"

namespace tsp_testing {

namespace {

const std::string kSetupInfo = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo";
// The callback has no pointer to the fixture, so this variable leads it to the current test's
// list. It is null outside a test and on other threads, where messages are dropped.
thread_local std::vector<AppMessage>* g_messages = nullptr;

void AppCallback(uint32_t device, uint32_t message, uintptr_t, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  if (g_messages) g_messages->push_back({device, message, p1, p2, p3});
}

}  // namespace

std::filesystem::path ProviderModulePath() { return testing_support::BinDir() / "libzvBrelTsp.so"; }

void RegisterProvider(const std::filesystem::path& module) {
  const std::string key = "SOFTWARE\\Telephony\\Providers";
  SeedRegistry({Dword(key, "NumProviders", 1), Text(key, "ProviderFileName0", module.string()),
                Dword(key, "ProviderID0", 1)});
}

std::string TapText(const platform::telephony::TapRecord& r) {
  using platform::telephony::TapKind;
  char text[96];
  switch (r.kind) {
    case TapKind::Completion:
      // The result travels in a pointer-sized field; narrowing it to 32 bits before making it
      // signed turns 0xFFFFFFFF into -1 whatever the upper half holds.
      return "COMPLETE " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(r.param1)));
    case TapKind::PhoneEvent:
      std::snprintf(text, sizeof text, "PHONE %u 0x%zx", r.message, static_cast<size_t>(r.param1));
      return text;
    case TapKind::LineCreate:
      return "CREATE " + std::to_string(r.param2);
    case TapKind::LineEvent:
      if (r.message == LINE_LINEDEVSTATE) {
        std::snprintf(text, sizeof text, "DEVSTATE 0x%zx", static_cast<size_t>(r.param1));
        return text;
      }
      return EventText({r.handle, r.htCall, r.message, r.param1, r.param2, r.param3, r.threadId});
  }
  return "?";
}

void HostedProvider::SetUp() {
  TspTest::SetUp();
  loop_ = std::make_unique<platform::ThreadLoop>();
  g_messages = &messages_;
  module_ = ProviderModulePath();
  platform::telephony::StartEventTap();
}

void HostedProvider::TearDown() {
  // The sessions end while the message list and the loop still exist, since closing them may still
  // produce messages.
  Shutdown();
  g_messages = nullptr;
  loop_.reset();
  TspTest::TearDown();
}

void HostedProvider::SeedProvider(uint32_t numLines, uint32_t numPhones) {
  SeedRegistry({Dword(kSetupInfo, "NumLines", numLines), Dword(kSetupInfo, "NumPhones", numPhones),
                Dword(kSetupInfo, "EnableTrace", 1), Dword(kSetupInfo, "TraceFlags", 7),
                Text(kSetupInfo, "TraceFile", TraceFile().string())});
  RegisterProvider(module_);
}

int32_t HostedProvider::Init() {
  // A failure here returns before the phone session is opened, so phoneApp_ stays 0 and Shutdown
  // skips it.
  if (int32_t result = lineInitialize(&lineApp_, 0, &AppCallback, "tsptest", &numLines_)) return result;
  return phoneInitialize(&phoneApp_, 0, &AppCallback, "tsptest", &numPhones_);
}

int32_t HostedProvider::OpenLine() {
  return lineOpen(lineApp_, 0, &line_, TAPI_CURRENT_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                  LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
}

void HostedProvider::Shutdown() {
  if (lineApp_) lineShutdown(lineApp_);
  if (phoneApp_) phoneShutdown(phoneApp_);
  // Clearing the handles makes a second call do nothing, which matters because tests and derived
  // fixtures call Shutdown before TearDown does.
  lineApp_ = phoneApp_ = 0;
  line_ = 0;
}

void* HostedProvider::Symbol(const char* name) {
  // The module the host loaded: opening it again only finds it.
  void* module = dlopen(module_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return nullptr;
  void* symbol = dlsym(module, name);
  // This gives back only the reference taken above; the host's own keeps the module loaded and the
  // symbol valid.
  dlclose(module);
  return symbol;
}

bool HostedProvider::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const uint64_t end = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
  while (!done()) {
    if (platform::TickCount64() >= end) return false;
    // Short slices of 20 ms let the deadline be checked again even when no message arrives.
    loop_->RunUntil(done, 20);
  }
  return true;
}

std::vector<std::string> HostedProvider::TakeTap(std::vector<uint32_t>* ids) {
  const auto tap = platform::telephony::TakeEventTap();
  std::vector<std::string> out;
  // The tap comes back from its beginning each time. After 5 records were taken, a tap of 8 yields
  // records 5 to 7.
  for (size_t i = tapTaken_; i < tap.size(); ++i) {
    out.push_back(TapText(tap[i]));
    if (ids && tap[i].kind == platform::telephony::TapKind::Completion) ids->push_back(tap[i].handle);
  }
  tapTaken_ = tap.size();
  return out;
}

std::vector<std::string> HostedProvider::Barrier(testing_lanko::ScriptedLankoServer& server,
                                                 std::vector<uint32_t>* ids) {
  const std::string mark = "DEVSTATE 0x10";
  auto marks = [this] {
    size_t n = 0;
    for (const AppMessage& m : messages_) n += m.message == LINE_LINEDEVSTATE && m.p1 == LINEDEVSTATE_MSGWAITON;
    return n;
  };
  // Earlier barriers left their marks in messages_, so only a count above this one proves that the
  // new mark arrived.
  const size_t marksBefore = marks();
  EXPECT_TRUE(server.SendLamp(15, 0, 2));
  std::vector<std::string> out;
  const bool seen = RunUntil([&] {
    for (const std::string& text : TakeTap(ids)) out.push_back(text);
    for (const std::string& text : out)
      if (text == mark) return true;
    return false;
  });
  EXPECT_TRUE(seen) << "the line handled the server's messages";
  // The application has heard everything before the mark too.
  EXPECT_TRUE(RunUntil([&] { return marks() > marksBefore; }));
  std::vector<std::string> before;
  for (const std::string& text : out) {
    if (text == mark) break;
    before.push_back(text);
  }
  return before;
}

size_t HostedProvider::Replies(uint32_t requestId, uint32_t message) const {
  size_t n = 0;
  for (const AppMessage& m : messages_) n += m.message == message && m.p1 == requestId ? 1 : 0;
  return n;
}

int64_t HostedProvider::WaitReply(uint32_t requestId, uint32_t message) {
  // Results are 0 or negative error codes, so 1 is free to mean that no reply has come.
  int64_t result = 1;
  RunUntil([&] {
    for (const AppMessage& m : messages_)
      if (m.message == message && m.p1 == requestId) result = static_cast<int32_t>(static_cast<uint32_t>(m.p2));
    return result != 1;
  });
  // Anything else already queued arrives too, so that a second reply would be seen.
  loop_->RunPending();
  return result;
}

}  // namespace tsp_testing
