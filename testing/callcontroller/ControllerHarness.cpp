/*
 * Brings up a hub, the controller program and a client one after the other, and reads back what
 * the program did through its notices, its trace and its call log. Start writes the settings
 * before it launches the program, then goes through bounded waits, and the first one that fails
 * ends it and leaves its reason in the failure text. Tests then act through the fake provider and
 * compare what the client received. Stop ends the program, and the destructor calls it too.
 */
#include "testing/callcontroller/ControllerHarness.h"

#include <signal.h>

#include "platform/registry/registry.h"
#include "platform/telephony/tapi.h"
#include "testing/database/peer_databases.h"

namespace controller_testing {

namespace {

constexpr const char* kControllerKey = "Software\\Kestrin Systems\\zvLocalCallController\\";

platform::RegKey Section(const std::string& section) {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, kControllerKey + section, platform::KEY_ALL_ACCESS, key);
  return key;
}

// Kind and sender both count, so a NOTIFY from the database agent is not taken for a publication.
bool IsPublication(const hub_testing::Frame& frame) {
  return frame.kind == hub_testing::FrameKind::kNotify && frame.from == kCallControlAgent;
}

}  // namespace

std::string DefaultScript() {
  return std::string("[line]\nProviderInfo=") + kBrelProvider +
         "\nLineName=Brel line\nDevSpecific=1;9;2;<null>;10.1.1.5\nAddress=" + kAddress +
         "\nAddressDevSpecific=" + kAddressText + "\nOnHoldCalls=2\nOnHoldPendingCalls=0\n[phone]\nPhoneName=Desk phone\n";
}

// The Id line moves with the kind: a CallState text has it right after ViewClass, a CallInfo text
// after address_id. The origin is written in decimal, so the default 0x80 reads origin=128.
std::string PublishedText(const PublishedCall& c) {
  auto flag = [](bool on) { return on ? "1" : "0"; };
  std::string id = "Id=-1\r\n";
  std::string s = "ViewClass=" + c.kind + "\r\n";
  if (c.kind == "CallState") s += id;
  s += "phone_id=MyPhoneName\r\ncall_id=" + c.callId + "\r\ncall_state=" + std::to_string(c.state) +
       "\r\nis_conferenced=" + flag(c.conferenced) + "\r\nis_conference=" + flag(c.conference) +
       "\r\nis_transfered=" + flag(c.transfered) + "\r\nline_id=" + std::to_string(c.line) + "\r\naddress_id=0\r\n";
  if (c.kind == "CallInfo") s += id;
  s += "call_type=" + c.type + "\r\ncalled_number=" + c.called + "\r\ncalled_name=" + c.calledName +
       "\r\ncaller_name=" + c.callerName + "\r\ncaller_number=" + c.caller + "\r\norigin=" + std::to_string(c.origin) +
       "\r\nButtonID=0\r\nRemoteMultiline=" + std::to_string(c.remoteMultiline) + "\r\n";
  return s;
}

ControllerHarness::ControllerHarness(HarnessOptions options) : options_(std::move(options)) {}

ControllerHarness::~ControllerHarness() { Stop(); }

bool ControllerHarness::Fail(const std::string& why) {
  failure_ = why;
  return false;
}

void ControllerHarness::SetString(const std::string& section, const std::string& name, const std::string& value) {
  Section(section).WriteString(name, value);
}

void ControllerHarness::SetNumber(const std::string& section, const std::string& name, uint32_t value) {
  Section(section).WriteDword(name, value);
}

void ControllerHarness::WriteSettings() {
  testing_support::MakeSchemaDatabase(CallLogPath(), testing_support::SchemaFile::CallLog);
  SetString("CallLog", "Path", CallLogPath().string());
  SetNumber("Directory", "DBQueryEnabled", options_.dbQueryEnabled ? 1 : 0);
  // A negative device leaves the value unwritten instead of storing a converted -1.
  if (options_.phoneDevice >= 0) SetNumber("Phone", "Phone Device", static_cast<uint32_t>(options_.phoneDevice));
  // Runs last so that a test can overwrite the values set above.
  if (options_.configure) options_.configure();
}

bool ControllerHarness::Start() {
  if (!hub_.Ready()) return Fail("the hub did not start: " + hub_.Status());
  WriteSettings();
  // The provider's script has to be in place before the program starts and loads the provider.
  if (options_.fakeProvider) provider_ = std::make_unique<testing_tapi::FakeTspControl>(options_.script);
  program_ = std::make_unique<testing_support::Child>(testing_support::BinDir() / "QDZVTLR", std::vector<std::string>{});
  // This wait and those below get 15 seconds each, so a slow start can take several times that.
  if (provider_ && !provider_->WaitConnected(kWaitMs)) return Fail("the fake provider was not initialised");
  if (!WaitTraced(options_.linesOpen ? "Initializing linephone succeeded" : "Initializing linephone failed"))
    return Fail(options_.linesOpen ? "the lines did not open" : "the line start did not fail");
  if (!client_.LogInAuthorized(hub_.Port(), kWaitMs)) return Fail("the client did not log in");
  const std::string connected = std::string("*** ") + kCallControlAgent + " is CONNECTED to Local SIP Server";
  if (!WaitTraced(connected)) return Fail("the call-control agent did not log in");
  if (options_.dbQueryEnabled &&
      !WaitTraced(std::string("*** ") + kDatabaseAgent + " is CONNECTED to Local SIP Server"))
    return Fail("the database agent did not log in");
  if (options_.subscribe) {
    // Comes after the trace has shown the agent at the hub, since the subscription is addressed to
    // that agent.
    hub_testing::Sent sent = client_.Subscribe(kCallControlAgent, kPhoneEvent);
    if (!sent.ok() || !client_.WaitResponse(sent.cseq, 200, nullptr, kWaitMs))
      return Fail("the subscription was not granted");
  }
  return true;
}

// Dropping the child makes a second call return -1 at once, so a test may stop the program itself
// and leave the destructor nothing to do.
int ControllerHarness::Stop(int timeoutMs) {
  if (!program_) return -1;
  program_->Kill(SIGTERM);
  int status = program_->Wait(timeoutMs);
  program_.reset();
  return status;
}

// Gives an empty text until the log file exists, so a wait can begin before the program has made
// it.
std::string ControllerHarness::Trace() const {
  std::filesystem::path path = Root() / "zvLocalCallController.log";
  return std::filesystem::exists(path) ? testing_support::ReadFile(path) : std::string();
}

// Reads the whole file again at each poll, so a line traced before the call counts as well. Only
// the end of a line is compared, which leaves room for whatever stands in front of the text.
bool ControllerHarness::WaitTraced(const std::string& text, int timeoutMs) const {
  return testing_support::WaitUntil(
      [&] {
        for (const std::string& line : testing_support::SplitLines(Trace(), "\r\n"))
          if (line.ends_with(text)) return true;
        return false;
      },
      timeoutMs);
}

std::vector<std::string> ControllerHarness::PublicationsAt(hub_testing::HubParty& party) {
  std::vector<std::string> texts;
  for (const hub_testing::Frame& frame : party.Frames(IsPublication)) texts.push_back(frame.Text());
  return texts;
}

bool ControllerHarness::WaitPublicationsAt(hub_testing::HubParty& party, size_t count, int timeoutMs) {
  return party.WaitCount(IsPublication, count, timeoutMs);
}

const char* const ControllerHarness::kMarkerText =
    "ViewClass=LineNotification\r\nType=Feature\r\nMessage=LINEDEVSTATE_MSGWAITOFF\r\n";

// Brackets the action between a count taken before it and a marker sent after it. With 3
// publications before, two from the action and then the marker, end stops at 6 and the texts at
// places 3 and 4 are returned. It goes through the provider, so the harness must have been started
// with fakeProvider on.
std::vector<std::string> ControllerHarness::PublishedBy(const std::function<void()>& action) {
  size_t before = Publications().size();
  if (action) action();
  auto marked = [&](const hub_testing::Frame& frame) { return IsPublication(frame) && frame.Text() == kMarkerText; };
  // Counting the markers already there keeps one left by an earlier call from ending the wait.
  size_t markers = client_.Count(marked);
  if (!provider_->LineEvent(0, 0, LINE_LINEDEVSTATE, LINEDEVSTATE_MSGWAITOFF, 0, 0) ||
      !client_.WaitCount(marked, markers + 1, kWaitMs))
    return {};
  // Nothing follows the marker: the last one is the harness's.
  std::vector<std::string> texts = Publications();
  // Ends up one past the last marker, so that the marker itself can be cut off below.
  size_t end = texts.size();
  while (end > before && texts[end - 1] != kMarkerText) --end;
  if (end == before) return {};
  return {texts.begin() + static_cast<long>(before), texts.begin() + static_cast<long>(end - 1)};
}

std::vector<LogRow> ControllerHarness::LogRows(const std::string& columns) const {
  // The columns go into the statement as they stand, so a test may pass a whole select list.
  return testing_support::QueryRows(CallLogPath(), "SELECT " + columns + " FROM Log ORDER BY rowid");
}

bool ControllerHarness::WaitLogRows(size_t count, int timeoutMs) const {
  // Asks for at least count rows; more than that end the wait too.
  return testing_support::WaitUntil([&] { return LogRows("Status").size() >= count; }, timeoutMs);
}

// The key must open the line and be followed at once by "=", so asking for "call_id" does not pick
// up "phone_call_id=". The first such line wins.
std::string ControllerHarness::ValueOf(const std::string& text, const std::string& key) {
  const std::string start = key + "=";
  for (const std::string& line : testing_support::SplitLines(text, "\r\n"))
    if (line.rfind(start, 0) == 0) return line.substr(start.size());
  return {};
}

}  // namespace controller_testing
