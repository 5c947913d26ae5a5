// The real call controller as integration tests meet it: zvLSS as a service in a machine root of its own,
// QDZVTLR as a program of that root with the fake provider loaded through the provider host, its call log on
// a SQLite file made from the shipped schema, and a test client "zvPopup_FreeToolbar" at the hub that has
// subscribed to the controller's phone event.
//
//   controller_testing::ControllerHarness cc;
//   ASSERT_TRUE(cc.Start()) << cc.Failure();
//   uint32_t call = cc.Provider().IncomingCall(0, script);       // the fake's handle of the call
//   ASSERT_TRUE(cc.WaitPublications(2));
//   EXPECT_EQ(cc.Publications()[0], "ViewClass=CallState\r\n...");
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"
#include "testing/tapi/fake_tsp_control.h"

namespace controller_testing {

constexpr const char* kCallControlAgent = "zvCallController";
constexpr const char* kDatabaseAgent = "zvDatabaseServer";
constexpr const char* kClientName = "zvPopup_FreeToolbar";
constexpr const char* kPhoneEvent = "Call.Phone.MyPhoneName";
constexpr const char* kBrelProvider = "Kestrin Brel Telephony Service Provider";
// The one address of the default line and the device-specific text the provider reports for it.
constexpr const char* kAddress = "2001";
constexpr const char* kAddressText = "1;3;2;0;1;2001;2002;2003;<null>;Line 2;Sales";
constexpr int kWaitMs = 15000;

// One Brel line (the line text "1;9;2;<null>;10.1.1.5", address 0 "2001" with kAddressText, two rows: two
// held calls) and one phone.
std::string DefaultScript();

struct HarnessOptions {
  std::string script = DefaultScript();
  // The phone the controller opens (\Phone "Phone Device"); -1 opens none.
  int32_t phoneDevice = 0;
  // The test client subscribes kPhoneEvent at the call-control agent once both are at the hub.
  bool subscribe = true;
  // \Directory "DBQueryEnabled": the database agent logs in too.
  bool dbQueryEnabled = false;
  // Further settings, written after the harness's own and before the program starts.
  std::function<void()> configure;
  // Start() waits for the lines to open; false waits for the start to report that they did not.
  bool linesOpen = true;
  // The fake provider with the script is registered and waited for; false leaves the provider to configure
  // (Provider() is then not to be used).
  bool fakeProvider = true;
};

// The eighteen lines of a CallState or CallInfo text of a call on row 0 of address 0 (the defaults: an inbound
// call of the default script).
struct PublishedCall {
  std::string kind = "CallState";
  std::string callId;
  uint32_t state = 0;
  std::string type = "Inbound";
  std::string called = "2001", calledName, callerName = "Alice", caller = "5551234";
  uint32_t origin = 0x80;
  int remoteMultiline = 0;
  bool conferenced = false, conference = false, transfered = false;
  int line = 0;
};
std::string PublishedText(const PublishedCall& call);

// The scripted call-control server as a program (scripted_lanko_server with args): its port, and every line of
// its output kept in order.
class PhoneSystemProgram {
 public:
  explicit PhoneSystemProgram(const std::vector<std::string>& args = {});
  uint16_t Port() const { return port_; }
  // Reads output until a line equal to text has come (also one read before).
  bool WaitLine(const std::string& text, int timeoutMs = 3000);
  // Reads output until a line starting with prefix has come after the first `after` lines (also one read
  // before); found gets the line.
  bool WaitPrefix(const std::string& prefix, size_t after, std::string* found = nullptr, int timeoutMs = 3000);
  // A command on standard input, once the program has carried it out.
  bool Command(const std::string& command);
  // The place of the first line equal to text in the output so far (from the line at from on), -1 when none came.
  int Index(const std::string& text, size_t from = 0) const;
  // The lines so far starting with prefix, and all lines so far.
  size_t Count(const std::string& prefix) const;
  size_t Lines() const { return lines_.size(); }
  // "quit" and the program's exit status.
  int Quit();

 private:
  bool Next(std::string& line, int timeoutMs);

  testing_support::Child child_;
  uint16_t port_ = 0;
  std::vector<std::string> lines_;
};

// The desk phone as an installation sets it up: the provider libzvBrelTsp.so registered with the telephony
// layer, one line at the server on port (user kDeskPhoneName) with one ordinary line of two calls (number
// kDeskPhoneNumber, as the server has it), one phone, the provider's trace on in the machine root.
constexpr const char* kDeskPhoneName = "SEP000000001001";
constexpr const char* kDeskPhoneNumber = "1001";
void SeedDeskPhone(const std::filesystem::path& root, uint16_t port);

// A call-log row as "Status/Direction", the call log's two words of a call.
using LogRow = std::vector<std::string>;

class ControllerHarness {
 public:
  explicit ControllerHarness(HarnessOptions options = {});
  // Closes the program by SIGTERM, as a stop does, and waits for it.
  ~ControllerHarness();
  ControllerHarness(const ControllerHarness&) = delete;
  ControllerHarness& operator=(const ControllerHarness&) = delete;

  // The hub ready, the settings and the call log made, QDZVTLR started with its lines open and its agent at
  // the hub, the client logged in (and subscribed). False with Failure() saying which step did not come.
  bool Start();
  const std::string& Failure() const { return failure_; }
  // SIGTERM and the program's exit status (-1 when it did not end in timeoutMs); the harness stops nothing later.
  int Stop(int timeoutMs = 30000);

  hub_testing::HubService& Hub() { return hub_; }
  testing_tapi::FakeTspControl& Provider() { return *provider_; }
  hub_testing::HubParty& Client() { return client_; }
  const std::filesystem::path& Root() const { return hub_.Root(); }
  std::filesystem::path CallLogPath() const { return Root() / "calllog.db"; }

  // Writes a value of the controller's key (HKLM Software\Kestrin Systems\zvLocalCallController\<section>).
  static void SetString(const std::string& section, const std::string& name, const std::string& value);
  static void SetNumber(const std::string& section, const std::string& name, uint32_t value);

  // The program's trace file as it is now, and a bounded wait for a line ending in text.
  std::string Trace() const;
  bool WaitTraced(const std::string& text, int timeoutMs = kWaitMs) const;

  // The texts of the NOTIFYs the call-control agent sent the client, in order of arrival.
  std::vector<std::string> Publications() { return PublicationsAt(client_); }
  // Waits until the client holds count of them.
  bool WaitPublications(size_t count, int timeoutMs = kWaitMs) { return WaitPublicationsAt(client_, count, timeoutMs); }
  // The same at another party of the hub.
  static std::vector<std::string> PublicationsAt(hub_testing::HubParty& party);
  static bool WaitPublicationsAt(hub_testing::HubParty& party, size_t count, int timeoutMs = kWaitMs);

  // The publications the client receives after action, up to a marker: a line state the fake sends on line 0
  // after the action, whose publication (kMarkerText) comes after everything the action caused, since the
  // program handles the provider's events in order. Empty when the marker did not come. For actions whose
  // events come through the fake provider, and not for those that start the session again (the marker would go
  // with the old lines).
  std::vector<std::string> PublishedBy(const std::function<void()>& action);
  static const char* const kMarkerText;

  // The call log's rows, oldest first, with the named columns; a bounded wait for count of them.
  std::vector<LogRow> LogRows(const std::string& columns = "Status, Direction") const;
  bool WaitLogRows(size_t count, int timeoutMs = kWaitMs) const;

  // The value of a key in a payload text ("" when it has none).
  static std::string ValueOf(const std::string& text, const std::string& key);

 private:
  void WriteSettings();
  bool Fail(const std::string& why);

  HarnessOptions options_;
  hub_testing::HubService hub_;
  std::unique_ptr<testing_tapi::FakeTspControl> provider_;
  hub_testing::HubParty client_{kClientName};
  std::unique_ptr<testing_support::Child> program_;
  std::string failure_;
};

}  // namespace controller_testing
