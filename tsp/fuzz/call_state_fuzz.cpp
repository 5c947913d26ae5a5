// What the call-control server reports about calls, as the provider's line device reads it: call states, call
// parties and display prompts for any line instance and call reference, on a line table the server's lines made
// from the provider's configured lines (two plain lines, one of them shared, a monitor line and a park line).
//
// The input: a first byte whose low two bits pick how many of the four lines the server names (one to four),
// then records of five bytes: kind, line instance, call reference (16 bits, little-endian, signed) and a value.
// Kinds: 0 to 3 a call state (the value, 0 to 15), 4 the call's parties (the value picks the call type and the
// numbers), 5 a display prompt (the value picks its index), 6 the prompt cleared, 7 the end of the server's
// initial states, or with a value whose low four bits are 1 the server's lines again (read from the
// configuration, which costs more than the rest of a run).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "phoneproto/LankoDataObjects.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/call_parties.h"

namespace {

constexpr const char* kConfiguration = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1\\Configuration";
constexpr HTAPILINE kLine = 0x77;

struct Configured {
  uint32_t channelType, monitorType, shared;
  const char* number;
};
// Line n + 1 of the provider's configuration.
constexpr Configured kConfigured[] = {
    {2, 0, 0, "1001"}, {1, 0, 1, "1002"}, {1, 1, 0, "1003"}, {1, 5, 0, "1004"}};

void SetValue(platform::RegKey& key, const std::string& name, const platform::RegValue& value) {
  if (key.SetValue(name, value) != 0) __builtin_trap();
}

void SeedConfiguration() {
  platform::RegKey key;
  if (platform::RegKey::Create(platform::RegRoot::LocalMachine, kConfiguration, platform::KEY_ALL_ACCESS, key) != 0)
    __builtin_trap();
  for (size_t i = 0; i < std::size(kConfigured); ++i) {
    const std::string n = std::to_string(i + 1);
    SetValue(key, "Configured" + n, platform::RegDwordValue(1));
    SetValue(key, "ChannelType" + n, platform::RegDwordValue(kConfigured[i].channelType));
    SetValue(key, "MonitorType" + n, platform::RegDwordValue(kConfigured[i].monitorType));
    SetValue(key, "Number" + n, platform::RegStringValue(kConfigured[i].number));
    SetValue(key, "IsActive" + n, platform::RegDwordValue(1));
    SetValue(key, "Shared" + n, platform::RegDwordValue(kConfigured[i].shared));
  }
}

// TAPI as the line sees it: a new call gets the next handle.
HTAPICALL g_nextCall = 1;
void Event(HTAPILINE, HTAPICALL, uint32_t msg, uintptr_t, uintptr_t p2, uintptr_t) {
  if (msg == LINE_NEWCALL && p2) *reinterpret_cast<HTAPICALL*>(p2) = g_nextCall++;
}

const char* const kNumbers[] = {"1001", "5551000", "", "1009"};


std::unique_ptr<TLineDevice> NewLine() {
  auto line = std::make_unique<TLineDevice>("SEP00AA", "phoneuser", "secret", 1, 3);
  line->m_htLine = kLine;
  line->m_lpfnEventProc = &Event;
  line->m_bRingThreadAllowed = line->m_bToneThreadAllowed = false;  // no sound here
  return line;
}

void ServerLines(TLineDevice& line, int count) {
  std::vector<LankoLineStatus> lines(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    lines[size_t(i)].LineNumber = i + 1;
    lines[size_t(i)].DirNumber = kConfigured[i].number;
  }
  LankoLines<LankoLineStatus> view(lines);
  line.fire_RouterConnected(&view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempRoot root;
  static bool seeded = (SeedConfiguration(), true);
  (void)seeded;
  if (size < 1) return 0;
  const int lineCount = (data[0] & 3) + 1;
  auto line = NewLine();
  // The line table the server's lines make, as the line read it from the configuration the first time: each
  // read of the configuration costs more than the rest of a run.
  static std::unique_ptr<TLineDevice> tables[4];
  std::unique_ptr<TLineDevice>& table = tables[lineCount - 1];
  if (!table) {
    table = NewLine();
    ServerLines(*table, lineCount);
  }
  line->m_lines = table->m_lines;
  line->m_monitorLines = table->m_monitorLines;
  line->m_parkLines = table->m_parkLines;
  line->m_bConnected = table->m_bConnected.load();
  static const int kPrompts[] = {-1, 0, 104, 124, 152, 156};
  for (size_t at = 1; at + 5 <= size; at += 5) {
    const uint8_t kind = data[at] & 7, value = data[at + 4];
    const int lineInstance = data[at + 1];
    const int ref = static_cast<int16_t>(data[at + 2] | data[at + 3] << 8);
    switch (kind) {
      case 0: case 1: case 2: case 3:
        // TAPI lets go of a call the phone gave up at once.
        line->m_bCloseSignal = true;
        line->fire_CallState(lineInstance, ref, value & 15);
        break;
      case 4: {
        tsp_testing::CallParties parties(lineInstance, ref, value & 3, kNumbers[(value >> 2) & 3],
                                         kNumbers[(value >> 4) & 3], kNumbers[(value >> 6) & 3]);
        line->fire_CallInfo(&parties);
        break;
      }
      case 5:
        line->fire_DisplayPromptStatusMessage(lineInstance, ref, kPrompts[value % std::size(kPrompts)], "Prompt", "",
                                              0);
        break;
      case 6:
        line->fire_ClearPromptStatusMessage(lineInstance, ref);
        break;
      default:
        if ((value & 15) == 1)
          ServerLines(*line, (value >> 4) % 4 + 1);
        else
          line->fire_EndInit();
        break;
    }
    if (line->m_callStateCache.size() > TLineDevice::kCallStateCacheLimit + size_t(line->m_pCallInfoList->GetCount()))
      __builtin_trap();  // the cache holds more than its limit and the calls the provider follows
  }
  line.reset();
  return 0;
}
