// The test's side of the fake telephony provider: registers libzvFakeTsp.so as the machine's provider with
// a script of devices, and talks to it (in this process or in another of the same machine root) over its
// control socket: sets outcomes, completes late requests, raises calls and events, reads each provider call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_tapi {

// One provider function the fake was called with, and its arguments by name.
struct TspiCall {
  std::string name;
  std::map<std::string, std::string> args;
  uint32_t Num(const std::string& key) const;  // 0 when missing
  std::string Text(const std::string& key) const;
};

// A data block as the fake records it ("data" of TSPI_lineDevSpecificFeature): two hex digits a byte, here of
// 32-bit words in the layer's little-endian order.
std::string DataWords(std::initializer_list<uint32_t> words);

// What the call information of one call reports; a field left unset keeps what the fake reports already
// (a new call: its caller, no names, origin external or outbound, reason direct, the device-specific text "0").
struct CallScript {
  std::optional<std::string> caller{}, callerName{}, called{}, calledName{}, redirecting{}, devSpecific{};
  std::optional<uint32_t> origin{}, reason{};
};

class FakeTspControl {
 public:
  enum class Mode { Complete, Return, Late, Never };

  // Writes the script into the machine root and registers the module and the control socket.
  explicit FakeTspControl(const std::string& script);
  ~FakeTspControl();
  FakeTspControl(const FakeTspControl&) = delete;
  FakeTspControl& operator=(const FakeTspControl&) = delete;

  static std::filesystem::path ModulePath();  // libzvFakeTsp.so beside the test program
  // Registers provider modules as they are listed (also relative or missing ones, for error cases).
  static void RegisterProviders(const std::vector<std::string>& modules);
  static void SetInitResult(int32_t result);  // what the fake's providerInit answers

  // Waits for the fake of a session to connect (each initialisation connects anew).
  bool WaitConnected(int timeoutMs = 5000);
  // Sends a command; the text after "OK" on success, or "ERR ..." (also on time-out).
  std::string Command(const std::string& line, int timeoutMs = 5000);

  bool SetOutcome(const std::string& function, Mode mode, int32_t code = 0);
  bool Complete(uint32_t requestId, int32_t result);
  uint32_t IncomingCall(uint32_t line, const std::string& caller);  // the fake's call handle, 0 on failure
  // An offered call whose call information the script sets before it is offered.
  uint32_t IncomingCall(uint32_t line, const CallScript& script);
  // Changes what a call's information reports (no message: a test sends LINE_CALLINFO with LineEvent).
  bool SetCallInfo(uint32_t hdCall, const CallScript& script);
  // The state that calls lineMakeCall makes report first; 0 reports none, so the test sends every state.
  // Kept until the provider is initialised again.
  bool SetMadeCallState(uint32_t state);
  bool CallState(uint32_t hdCall, uint32_t state, uint32_t mode = 0);
  bool LineEvent(uint32_t line, uint32_t hdCall, uint32_t message, uint64_t p1, uint64_t p2, uint64_t p3);
  bool PhoneEvent(uint32_t phone, uint32_t message, uint64_t p1, uint64_t p2, uint64_t p3);
  uint32_t AddLine();  // the new line's device id
  bool Storm(uint32_t rounds, int timeoutMs = 20000);
  // Reports every call the fake holds idle, as when all their parties hang up.
  bool EndCalls();
  // The calls the fake holds (made or offered and not yet closed by the host); -1 when it does not answer.
  int HeldCalls();
  // Once it returns, every provider call the fake reported before it is in Calls().
  bool Sync(int timeoutMs = 5000);

  std::vector<TspiCall> Calls(const std::string& name = "") const;
  // Waits until the fake has been called count times by that name; the last of them.
  bool WaitForCall(const std::string& name, TspiCall* out = nullptr, size_t count = 1, int timeoutMs = 5000);
  void ClearCalls();
  // The fake's handle of the call the host knows as htCall (0 when the fake made none).
  uint32_t DriverCall(uint32_t htCall, int timeoutMs = 5000);

 private:
  void Run();
  void Take(const std::string& line);

  std::filesystem::path socketPath_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int conn_ = -1;
  int connections_ = 0, waitedConnections_ = 0;
  std::deque<std::string> replies_;
  std::vector<TspiCall> calls_;
  std::mutex commandLock_;
};

}  // namespace testing_tapi
