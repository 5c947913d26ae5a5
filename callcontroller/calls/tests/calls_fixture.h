// The call model of the main form against the fake provider loaded through the provider host, on a loop of
// the test, in a machine root of its own: scripts of Brel lines, the provider choice, and the fake's record.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "callcontroller/calls/CallModel.h"
#include "platform/loop/thread_loop.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_tsp_control.h"

namespace calls_test {

struct ScriptLine {
  std::string provider = kBrelProviderText;
  std::vector<std::string> addresses = {"2001"};
  std::vector<std::string> addressTexts;  // device-specific texts by address
  std::string devSpecific = "1;9;2;<null>;10.1.1.5";
  uint32_t holds = 1, pending = 0;
  int32_t openResult = 0;
};

inline std::string Script(const std::vector<ScriptLine>& lines, int phones = 2, int32_t phoneOpenResult = 0) {
  std::string s;
  for (const ScriptLine& l : lines) {
    s += "[line]\nProviderInfo=" + l.provider + "\nDevSpecific=" + l.devSpecific + "\n";
    for (const std::string& a : l.addresses) s += "Address=" + a + "\n";
    for (const std::string& t : l.addressTexts) s += "AddressDevSpecific=" + t + "\n";
    s += "OnHoldCalls=" + std::to_string(l.holds) + "\nOnHoldPendingCalls=" + std::to_string(l.pending) + "\n";
    if (l.openResult) s += "OpenResult=" + std::to_string(static_cast<uint32_t>(l.openResult)) + "\n";
  }
  for (int p = 0; p < phones; ++p) {
    s += "[phone]\nPhoneName=Phone " + std::to_string(p) + "\n";
    if (phoneOpenResult) s += "OpenResult=" + std::to_string(static_cast<uint32_t>(phoneOpenResult)) + "\n";
  }
  return s;
}

// "Device" under the call controller's options; absent when choice is null.
inline void SetProviderChoice(const char* choice) {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kProviderChoiceKey, platform::KEY_ALL_ACCESS, key);
  if (choice) key.WriteString(kProviderChoiceValue, choice);
}

inline std::vector<uint32_t> Devices(const std::vector<testing_tapi::TspiCall>& calls) {
  std::vector<uint32_t> out;
  for (const auto& c : calls) out.push_back(c.Num("device"));
  return out;
}

// One run of the call model: a root, the fake with the script, the loop, the settings and the model.
class ModelRun {
 public:
  explicit ModelRun(const std::string& script) : control(script) {
    settings.Options = std::make_unique<TSetupOptions>();
    model.CallMutexWaitMs = 200;
  }
  ~ModelRun() { model.StopTapiSession(); }

  bool Start() { return model.StartTapiSession() && control.WaitConnected(); }
  // Runs the loop until done holds; bounded.
  bool Pump(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.RunOne(10);
    }
    return true;
  }
  std::vector<uint32_t> Opened() {
    EXPECT_TRUE(control.Sync());
    return Devices(control.Calls("TSPI_lineOpen"));
  }

  testing_support::TempRoot root;
  testing_tapi::FakeTspControl control;
  platform::ThreadLoop loop;
  TFormSettings settings;
  TCallModel model{settings};
};

inline ScriptLine TwoAddresses(uint32_t holds) {
  ScriptLine line;
  line.addresses = {"2001", "2002"};
  line.holds = holds;
  return line;
}

// One Brel line with two addresses, each with a row per held call, the first row the active line.
class ActionRun : public ModelRun {
 public:
  explicit ActionRun(uint32_t holds = 1) : ModelRun(Script({TwoAddresses(holds)})), rows_(2 * holds) {}

  bool Ready() { return Start() && model.InitLinePhone() && model.CallLV.Count() == static_cast<int>(rows_); }
  TTapiLineDevice& Line() { return *model.TapiSession->GetLineDevice(0); }
  TCallInfo& Row(int i) { return *model.GetCallInfo(i); }
  // A call of the line, made directly on the device (no row knows it).
  HCALL NewCall(const char* number) {
    // Replies of earlier requests write their call handles when they are handled.
    while (loop.RunPending() > 0) {
    }
    Line().m_hCall = 0;
    EXPECT_TRUE(Line().MakeCall(number));
    EXPECT_TRUE(Pump([&] { return Line().m_hCall != 0; }));
    HCALL call = Line().m_hCall;
    drivers_[call] = control.DriverCall(call);
    EXPECT_NE(drivers_[call], 0u);
    return call;
  }
  // The fake's handle of a call (told when the fake made it).
  uint32_t Driver(HCALL call) {
    auto it = drivers_.find(call);
    return it != drivers_.end() ? it->second : control.DriverCall(call);
  }
  // The provider calls by that name since the case began.
  std::vector<testing_tapi::TspiCall> Asked(const std::string& name) {
    EXPECT_TRUE(control.Sync());
    return control.Calls(name);
  }
  // The start of a case: fresh rows, count new calls that no row knows yet, the first row active, an empty
  // record.
  std::vector<HCALL> BeginCase(int count) {
    Reset();
    std::vector<HCALL> calls;
    for (int i = 0; i < count; ++i) calls.push_back(NewCall(i == 0 ? "3000" : "3001"));
    model.SetActiveLine(0);
    EXPECT_TRUE(control.Sync());
    control.ClearCalls();
    return calls;
  }
  // Fresh rows and record for the next case.
  void Reset() {
    while (loop.RunPending() > 0) {
    }
    model.LoadAllLineStatus();
    *settings.Options = TSetupOptions{};
    Line().m_hCallConference = 0;
    EXPECT_TRUE(control.Sync());
    control.ClearCalls();
  }

 private:
  uint32_t rows_;
  std::map<HCALL, uint32_t> drivers_;
};

}  // namespace calls_test
