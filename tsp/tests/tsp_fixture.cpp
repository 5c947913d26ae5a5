/*
 * Collects what the provider reports, through the debugger output file and the line and phone
 * callbacks, so that tests can compare it. The callbacks are plain functions and therefore write
 * to process-wide records, each behind its own lock, which the static recorder methods read and
 * clear. SetUp gives each test a fresh root and provider state and empties these records; TearDown
 * closes the trace and searches the output before the root goes. Registry seeding needs that root,
 * so it belongs after SetUp.
 */
#include "tsp/tests/tsp_fixture.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/base/base.h"
#include "tsp/Source/TspTrace.h"

namespace tsp_testing {

namespace {

// The debugger output of the test programs goes to a file, set before anything reports: the one the test
// runner names (kept for a look afterwards), else one of this program's own that starts empty and goes with it.
class DebugCapture : public ::testing::Environment {
 public:
  void SetUp() override {
    // When the runner has named a file, own_ stays empty, and TearDown takes that as the sign to
    // leave the file alone.
    if (std::getenv("ZV_DEBUG_OUTPUT")) return;
    own_ = std::filesystem::temp_directory_path() / ("tsp-debug-output-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(own_, std::ios::trunc);
    ::setenv("ZV_DEBUG_OUTPUT", own_.c_str(), 1);
  }
  void TearDown() override {
    if (own_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(own_, ignored);
  }

 private:
  std::filesystem::path own_;
};
// Registered during static initialisation, so SetUp runs before the first test. The test framework
// takes ownership of the object; the constant exists only to have the call made.
const auto* const kCapture = ::testing::AddGlobalTestEnvironment(new DebugCapture);

// Shared by the thread that sends events and the test that reads them, so each access needs the
// lock. Clearing the events does not reset nextHandle, which keeps counting from test to test.
struct Recorded {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<LineEventRecord> events;
  HTAPICALL nextHandle = 0x5000;
};
Recorded& Record() {
  static Recorded r;
  return r;
}

void RecordEvent(HTAPILINE htLine, HTAPICALL htCall, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  Recorded& r = Record();
  std::lock_guard guard(r.lock);
  // Plays TAPI's part for a new call by writing the handle through the address in p2. After
  // SetNewCallHandle(0x6001) the first call gets 0x6001 and the next 0x6002.
  if (msg == LINE_NEWCALL && p2) *reinterpret_cast<HTAPICALL*>(p2) = r.nextHandle++;
  r.events.push_back({htLine, htCall, msg, p1, p2, p3, platform::CurrentThreadId()});
  r.changed.notify_all();
}

}  // namespace

std::filesystem::path DebugOutputFile() {
  const char* path = std::getenv("ZV_DEBUG_OUTPUT");
  return path ? path : "";
}

Seed Dword(const std::string& key, const std::string& name, uint32_t value) {
  auto v = platform::RegDwordValue(value);
  return {key, name, v.type, v.data};
}

Seed Text(const std::string& key, const std::string& name, const std::string& value) {
  auto v = platform::RegStringValue(value);
  return {key, name, v.type, v.data};
}

void SeedRegistry(const std::vector<Seed>& values) {
  for (const Seed& s : values) {
    platform::RegKey key;
    // A failed ASSERT leaves only this function: the remaining values are not seeded, but the
    // calling test goes on.
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, s.key, platform::KEY_ALL_ACCESS, key), 0);
    ASSERT_EQ(key.SetValue(s.name, platform::RegValue{s.type, s.data}), 0);
  }
}

std::vector<Seed> CompleteLine() {
  const std::string line = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1";
  return {Text(line, "BrelIPAddress", "10.1.2.3"), Dword(line, "BrelTAPIPort", 2000),
          Text(line, "LineUserName", "SEP00AA"),    Text(line, "LinePassword", kLinePassword),
          Text(line, "PhoneUser", "phoneuser"),     Text(line, "PhonePassword", kPhonePassword)};
}

LINEEVENT EventRecorder::Procedure() { return &RecordEvent; }

void EventRecorder::Clear() {
  std::lock_guard guard(Record().lock);
  Record().events.clear();
}

std::vector<LineEventRecord> EventRecorder::Events() {
  std::lock_guard guard(Record().lock);
  return Record().events;
}

bool EventRecorder::WaitFor(const std::function<bool(const std::vector<LineEventRecord>&)>& done, int timeoutMs) {
  std::unique_lock guard(Record().lock);
  // The condition runs with the lock held, so it must use the events passed to it; calling
  // Events() from there would lock the same mutex twice. Events that arrived before the wait count
  // too, and a timeout returns the condition's last answer.
  return Record().changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return done(Record().events); });
}

void EventRecorder::SetNewCallHandle(HTAPICALL handle) {
  std::lock_guard guard(Record().lock);
  Record().nextHandle = handle;
}

namespace {
std::mutex g_phoneLock;
std::vector<std::string> g_phoneEvents;
void RecordPhoneEvent(HTAPIPHONE, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t) {
  char text[64];
  std::snprintf(text, sizeof text, "%s 0x%zx %zu", msg == PHONE_STATE ? "STATE" : "MSG", static_cast<size_t>(p1),
                static_cast<size_t>(p2));
  std::lock_guard guard(g_phoneLock);
  g_phoneEvents.push_back(text);
}
}  // namespace

PHONEEVENT PhoneEventRecorder::Procedure() { return &RecordPhoneEvent; }

std::vector<std::string> PhoneEventRecorder::Take() {
  std::lock_guard guard(g_phoneLock);
  std::vector<std::string> out;
  // Reading and emptying under one lock means that no event can slip in between and be lost.
  out.swap(g_phoneEvents);
  return out;
}

void TspTest::SetUp() {
  root_ = std::make_unique<testing_support::TempRoot>();
  TspProvider() = TspProviderState{};
  EventRecorder::Clear();
  PhoneEventRecorder::Take();
  // Marked last, so output caused by the preparation above is not counted as the test's own.
  debugStart_ = DebugText().size();
}

void TspTest::OpenTrace(uint32_t flags, int level) { TspOpenTrace(TraceFile().string(), level, flags, true); }

std::string TspTest::TraceText() const {
  return std::filesystem::exists(TraceFile()) ? testing_support::ReadFile(TraceFile()) : "";
}

std::string TspTest::DebugText() const {
  const auto path = DebugOutputFile();
  if (path.empty() || !std::filesystem::exists(path)) return "";
  return testing_support::ReadFile(path);
}

void TspTest::TearDown() {
  TspCloseTrace();
  // Only what came since the test began: the runner's file also holds earlier runs and other programs.
  const std::string trace = TraceText(), all = DebugText();
  // If the file has become shorter than the mark, substr would throw, so the whole text is
  // searched instead.
  const std::string debug = all.size() >= debugStart_ ? all.substr(debugStart_) : all;
  for (const char* secret : {kLinePassword, kPhonePassword}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << "a password in the trace file";
    EXPECT_EQ(debug.find(secret), std::string::npos) << "a password in the debugger output";
  }
  root_.reset();
}

}  // namespace tsp_testing
