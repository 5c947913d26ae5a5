// The provider's test fixture: a private machine root with the provider's keys seeded, the trace file and the
// captured debugger output (both checked for the seeded passwords when the test ends), and a recording event
// procedure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/telephony/tapi.h"
#include "testing/fixtures.h"

namespace tsp_testing {

inline constexpr const char* kLinePassword = "LineSecret-Kw7";
inline constexpr const char* kPhonePassword = "PhoneSecret-Qz4";

// One value to seed: a DWORD, a text, or raw bytes of a type.
struct Seed {
  std::string key;  // below HKLM
  std::string name;
  uint32_t type;
  std::vector<uint8_t> data;
};
Seed Dword(const std::string& key, const std::string& name, uint32_t value);
Seed Text(const std::string& key, const std::string& name, const std::string& value);
void SeedRegistry(const std::vector<Seed>& values);

// A phone without audio with complete server data, both passwords included.
std::vector<Seed> CompleteLine();

struct LineEventRecord {
  HTAPILINE htLine;
  HTAPICALL htCall;
  uint32_t msg;
  uintptr_t p1, p2, p3;
  uint32_t thread;
};

// Records every event the line sends; LINE_NEWCALL gets a handle written into its field.
class EventRecorder {
 public:
  static LINEEVENT Procedure();
  static void Clear();
  static std::vector<LineEventRecord> Events();
  static bool WaitFor(const std::function<bool(const std::vector<LineEventRecord>&)>& done, int timeoutMs = 5000);
  static void SetNewCallHandle(HTAPICALL handle);
};

// Records the phone device's events as texts "STATE <p1 in hex> <p2>" (other messages "MSG ...").
class PhoneEventRecorder {
 public:
  static PHONEEVENT Procedure();
  // The events so far; the record starts empty again.
  static std::vector<std::string> Take();
};

class TspTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path TraceFile() const { return root_->path() / "tsp-trace.log"; }
  // Opens the trace with file tracing on, into TraceFile().
  void OpenTrace(uint32_t flags = 7, int level = 5);
  std::string TraceText() const;
  std::string DebugText() const;

  std::unique_ptr<testing_support::TempRoot> root_;
  size_t debugStart_ = 0;
};

std::filesystem::path DebugOutputFile();

}  // namespace tsp_testing
