// The add-in's connection: the command bar it builds (every control, by the dump), its event sinks, the run
// without an explorer, and the disconnection while another thread's call waits.
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "addin_fixture.h"
#include "mailaddin/AddinIds.h"
#include "mailaddin/WorkerThread.h"
#include "platform/com/interface_table.h"

namespace {

using namespace addin_testing;
using platform::com::Argument;
using platform::com::HRESULT;

// A spacer: a hidden button that begins a group.
std::string Spacer(const std::string& path) { return path + "|1||||0|0|0|1|1|0"; }

// The bar as connection leaves it with a support phone, auto recovery on and logging at level 2 on the mail
// client version 11 (the one that takes masks). Connection disables the dial box, the call buttons and the line
// box until the hub connects, so their enabled column is 0.
// path|type|caption|tooltip|tag|picture|mask|visible|enabled|group|style[|text|list|listindex|width|dropdown]
std::vector<std::string> BaseRows() {
  // Rows stand in dump order, a menu before its items, and BarTest compares them by index. A path
  // counts positions from 1 and a spacer takes one too: 2.10.4 is the fourth item of the tenth
  // item of the second control. Each row needs at least its first seven fields, since Expected
  // writes to the seventh. A control added to the bar shifts the paths after it, here and in the
  // tables of changed rows.
  return {
      "1|1||Click to see Help options|AboutTag|207|331|1|1|0|3",
      "2|10| |Click to see Help options|PopupAbout|0|0|1|1|0|0",
      "2.1|1|Help|Help|HelpTag|243|291|1|1|0|3",
      "2.2|1|Hide Toolbar|Click to hide the toolbar|AboutHideTag|250|292|1|1|0|3",
      Spacer("2.3"),
      "2.4|1|Parleon Desk Online|Click to go to Zorvane homepage|AboutHomePageTag|214|294|1|1|0|3",
      "2.5|10|Contact us||PopupContactUs|0|0|1|1|0|0",
      "2.5.1|1|Email Support: help@example.com|Click to compose an email|ContactEmailTag|234|284|1|1|0|3",
      "2.5.2|1|Phone Support: 555-0100|Click to call our representative|ContactPhoneTag|326|327|1|1|0|3",
      "2.6|1|Options|Options|AboutOptionsTag|224|311|1|1|0|3",
      "2.7|1|Check for Updates|Check Available Updates|UpdateTag|248|321|0|1|0|3",
      "2.8|1|Send Us Feedback|Send us your feedback|FeedbackTag|244|285|1|1|0|3",
      Spacer("2.9"),
      "2.10|10|Debug Logging: Warn||AboutDebugLoggingTag|0|0|1|1|0|0",
      "2.10.1|1|Fatal (Lowest: Log critical errors only)|only exceptions will be logged|LogFatalTag|377|333|1|1|0|3",
      "2.10.2|1|Error||LogErrorTag|260|279|1|1|0|3",
      "2.10.3|1|Warn||LogWarnTag|260|279|1|1|0|3",
      "2.10.4|1|Info||LogDebugTag|260|279|1|1|0|3",
      "2.10.5|1|Debug||LogDebugTag|260|279|1|1|0|3",
      "2.10.6|1|Trace (Highest: Log all general information)|all debug information will be logged|LogTraceTag|378|335|1|1|0|3",
      Spacer("2.10.7"),
      "2.10.8|1|Disable Logging|Stop writing to the log file|LogDisableLoggingTag|376|334|1|1|0|3",
      "2.11|1|Report Problems|The toolbar will automatically detect and repair found problems|ReportProblemTag|261|305|1|1|0|3",
      Spacer("2.12"),
      Spacer("2.13"),
      "2.14|10|Auto Recovery: On||AboutAutoRecoveryTag|0|0|1|1|0|0",
      "2.14.1|1|On|Turn on Auto Recovery|AutoRecoveryOnTag|337|338|1|1|0|3",
      "2.14.2|1|Off|Turn off Auto Recovery|AutoRecoveryOffTag|0|0|1|1|0|3",
      "2.15|10|Connection Status||AboutConnectionStatusTag|0|0|1|1|0|0",
      "2.15.1|1|Local Sip Server: Disconnected|Status of Local Sip Server|LocalSIPServerConnectionStatusTag|381|382|1|1|0|3",
      Spacer("2.15.2"),
      "2.15.3|1|CallController: Disconnected|Status of CallController|CallControllerConnectionStatusTag|381|382|1|1|0|3",
      "2.15.4|1|Database Server: Disconnected|Status of Database Server|DBServerConnectionStatusTag|381|382|1|1|0|3",
      "2.15.5|1|Presence Server: Disconnected|Status of Presence Server|PresenceServerConnectionStatusTag|381|382|1|1|0|3",
      "2.15.6|1|Automation Server: Disconnected|Status of Automation Server|AutomationServerConnectionStatusTag|381|382|1|1|0|3",
      Spacer("2.15.7"),
      "2.15.8|1|Outlook Toolbar: Disconnected|Status of XKU Outlook Toolbar|OLTBConnectionStatusTag|384|385|1|1|0|3",
      Spacer("2.15.9"),
      "2.15.10|1|Reconnect|Click to Reconnect to servers|ReconnectConnectionStatusTag|386|336|1|1|0|3",
      "2.15.11|1|Reload Phone Lines|Click to reload Phone Lines|ReloadPhoneLinesConnectionStatusTag|274|303|1|1|0|3",
      "2.15.12|1|Reload User Status|Click to refresh User's Presence Info|ReloadStatusConnectionStatusTag|222|313|1|1|0|3",
      Spacer("2.15.13"),
      "2.16|10|Current Language: Default Language|Click to see list of supported languages|AboutLanguagesTag|0|0|1|1|0|0",
      "2.16.1|1|Supported Languages||SupportedLanguagesTitleTag|0|0|1|0|0|3",
      Spacer("2.16.2"),
      "2.16.3|1|Default Language||DefaultLanguageTag|343|344|1|1|0|3",
      Spacer("2.16.4"),
      Spacer("2.17"),
      "2.18|1|About Parleon Desk|||207|331|1|1|0|3",
      "3|4||Enter a name to Search or a number to Dial, Forward, Pickup...||0|0|1|0|0|0|||0|140|520",
      "4|1|&Dial|Click to make a new call|DialTag|203|276|1|0|0|3",
      "5|1|H&old|Click to Hold a call|HoldTag|206|293|0|0|0|3",
      "6|1|Res&ume|Click to Resume a call|ResumeTag|240|306|0|0|0|3",
      "7|1|An&swer|Click to Answer a call|AnswerTag|202|277|1|0|0|3",
      "8|1|Hang &Up|Click to Hang Up a call|HangUpTag|213|290|0|0|0|3",
      // Connected without a line: the place-holder item stands selected in the disabled box.
      "9|3||Select a line for Dial,Answer,Hangup...||0|0|1|0|0|0|No Phone Lines Are Available|"
      "No Phone Lines Are Available|1|210|350",
  };
}

// Cuts a row at each bar and keeps empty fields, so that a field's index tells its column:
// "2.3|1||||0" gives "2.3", "1", three empty strings and "0". An empty row gives one empty field,
// so fields[0] always exists. A text with a bar of its own would be cut in two, as there is no
// escape. Join is the way back.
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1) {
    fields.push_back(row.substr(start, bar - start));
  }
  fields.push_back(row.substr(start));
  return fields;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + fields[i];
  return row;
}

// One configuration to connect with, and what it changes in the bar. The name becomes part of the
// test's name, so it must be unique and free of spaces. A path in changed that no base row has is
// passed over silently, because Expected looks paths up from the base rows.
struct BarCase {
  const char* name;
  int major;
  Settings settings;
  // Rows that differ from the base rows, by path.
  std::map<std::string, std::string> changed;
};

// Builds the dump for a configuration from the base rows: a changed row takes the place of the
// whole base row, then the mask column is adapted to the version. Row count and order stay those
// of the base rows, so a changed row can alter a control but neither add nor remove one.
std::vector<std::string> Expected(const BarCase& c) {
  std::vector<std::string> rows;
  for (std::string row : BaseRows()) {
    std::vector<std::string> fields = Fields(row);
    auto changed = c.changed.find(fields[0]);
    if (changed != c.changed.end()) fields = Fields(changed->second);
    // Runs after the replacement, so changed rows can be written with their version 11 masks: the
    // Off item of auto recovery is listed with 337|338 and expected as 337|0 on version 12. Index
    // 6 is the mask, counted from the path at 0.
    if (c.major != 11) fields[6] = "0";  // masks reach the buttons on version 11 only
    rows.push_back(Join(fields));
  }
  return rows;
}

Settings NoPhone() {
  Settings s;
  s.supportPhone = "";
  return s;
}
// Takes the settings by value, so that changes can be nested: LogOff(RecoveryOff(NoPhone()))
// carries all three.
Settings RecoveryOff(Settings s = {}) {
  s.autoRecovery = false;
  return s;
}
Settings LogOff(Settings s = {}) {
  s.writeLog = false;
  return s;
}

// The picture marks the choice: 337|338 moves from the On item to the Off item, and the menu's
// caption follows. The three rows belong together.
const std::map<std::string, std::string> kRecoveryOffRows = {
    {"2.14", "2.14|10|Auto Recovery: Off||AboutAutoRecoveryTag|0|0|1|1|0|0"},
    {"2.14.1", "2.14.1|1|On|Turn on Auto Recovery|AutoRecoveryOnTag|0|0|1|1|0|3"},
    {"2.14.2", "2.14.2|1|Off|Turn off Auto Recovery|AutoRecoveryOffTag|337|338|1|1|0|3"},
};
// The item stays in the dump, hidden and disabled, so the paths after it do not move. The type is
// the map's own value type, const key included, so that it fits both a map's braces and the list
// that With takes.
const std::pair<const std::string, std::string> kNoPhoneRow = {
    "2.5.2", "2.5.2|1|Phone Support: |Click to call our representative|ContactPhoneTag|326|327|0|0|0|3"};
const std::pair<const std::string, std::string> kLogOffRow = {
    "2.10", "2.10|10|Debug Logging: Disabled||AboutDebugLoggingTag|0|0|1|1|0|0"};

// Works on a copy, so the shared table stays as it is. insert keeps an existing entry: a row in
// more whose path is already in rows would be dropped, not replace it.
std::map<std::string, std::string> With(std::map<std::string, std::string> rows,
                                        std::initializer_list<std::pair<const std::string, std::string>> more) {
  for (const auto& row : more) rows.insert(row);
  return rows;
}

class BarTest : public AddinFixture, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarTest, TheDumpOfTheBarIsTheTable) {
  const BarCase& c = GetParam();
  Connect(c.major, c.settings);
  ASSERT_TRUE(Bar());
  EXPECT_TRUE(Bar()->Visible());
  EXPECT_EQ(Bar()->Position(), kBarTop);
  std::vector<std::string> expected = Expected(c), dump = Dump();
  // With more dumped rows than expected ones the loop would read past the end of expected, so a
  // different count stops the test here.
  ASSERT_EQ(dump.size(), expected.size());
  for (size_t i = 0; i < dump.size(); ++i) EXPECT_EQ(dump[i], expected[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, BarTest,
    ::testing::Values(BarCase{"Masks", 11, {}, {}},
                      BarCase{"NoSupportPhoneRecoveryOff", 12, RecoveryOff(NoPhone()), With(kRecoveryOffRows, {kNoPhoneRow})},
                      BarCase{"LoggingOff", 14, LogOff(), {kLogOffRow}},
                      BarCase{"AllOff", 11, LogOff(RecoveryOff(NoPhone())),
                              With(kRecoveryOffRows, {kNoPhoneRow, kLogOffRow})},
                      BarCase{"TraceLevel", 12, [] {
                                Settings s;
                                s.debugLevel = 5;
                                return s;
                              }(),
                              {{"2.10", "2.10|10|Debug Logging: Trace||AboutDebugLoggingTag|0|0|1|1|0|0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sinks ------------------------------------------------------------------------------------------------
const std::vector<int> kSinkOrder = {11, 1,  15, 10, 14, 9,  62,  63,  64,  65,  66,  67, 68, 69, 71, 72,
                                     94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 109, 17, 18, 48, 50, 20};

class SinkTest : public AddinFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SinkTest, SinksAreAdvisedInTableOrderAndAllGoAtDisconnection) {
  int major = GetParam();
  Connect(major);
  std::vector<int> expected = kSinkOrder;
  // Version 14 gets one sink more, advised before the others: 165 and then the 33 ids of
  // kSinkOrder, 34 in all. The comparison is by order, so a sink moved within the add-in's table
  // fails here although the set is the same.
  if (major >= 14) expected.insert(expected.begin(), 165);
  EXPECT_EQ(addin->AdvisedSinkIds(), expected);
  // One sink per source event; the application has the context-menu event only from 14 on.
  EXPECT_EQ(app->EventConnections(), major >= 14 ? 2u : 1u);
  EXPECT_EQ(app->MainExplorer()->EventConnections(), 1u);
  EXPECT_EQ(app->MainExplorer()->Bars()->EventConnections(), 1u);
  EXPECT_EQ(Tagged(u"AboutTag")->EventConnections(), 1u);
  EXPECT_EQ(Tagged(u"UpdateTag")->EventConnections(), 1u);
  EXPECT_EQ(Tagged(u"ReloadStatusConnectionStatusTag")->EventConnections(), 0u);
  EXPECT_EQ(Tagged(u"SupportedLanguagesTitleTag")->EventConnections(), 0u);

  // The fixture still holds the application, so its objects outlive the teardown and their counts
  // can be read afterwards.
  EXPECT_EQ(addin->OnDisconnection(kDisconnectHostShutdown), platform::com::S_OK);
  EXPECT_TRUE(addin->AdvisedSinkIds().empty());
  EXPECT_EQ(app->EventConnections(), 0u);
  EXPECT_EQ(app->MainExplorer()->EventConnections(), 0u);
  EXPECT_EQ(app->MainExplorer()->Bars()->EventConnections(), 0u);
  EXPECT_EQ(DialBox()->EventConnections(), 0u);
  EXPECT_EQ(Tagged(u"AboutTag")->EventConnections(), 0u);
  // A second disconnection only logs.
  EXPECT_EQ(addin->OnDisconnection(kDisconnectHostShutdown), platform::com::S_OK);
  EXPECT_FALSE(addin->Connected());
}

INSTANTIATE_TEST_SUITE_P(Versions, SinkTest, ::testing::Values(11, 12, 14));

// ---- without an explorer ----------------------------------------------------------------------------------
TEST_F(AddinFixture, WithoutAnExplorerNothingIsBuiltAndDisconnectionOnlyLogs) {
  // The last argument leaves the application without an explorer. The connection then ends without
  // registering the add-in: the cookie stays 0, where a connected add-in has another value.
  Connect(12, {}, false);
  EXPECT_FALSE(addin->Connected());
  EXPECT_EQ(addin->InterfaceTableCookie(), 0u);
  EXPECT_TRUE(addin->AdvisedSinkIds().empty());
  EXPECT_EQ(app->EventConnections(), 0u);
  EXPECT_EQ(addin->OnDisconnection(kDisconnectHostShutdown), platform::com::S_OK);
  EXPECT_FALSE(addin->Exiting());  // nothing was torn down
}

// Does the setup by hand instead of through Connect, because the refusal must be set on the
// explorer before OnConnection runs. OnConnection still reports S_OK: a caller learns from
// Connected(), not from the result, that nothing was built.
TEST_F(AddinFixture, WithoutCommandBarsNothingIsBuilt) {
  WriteSettings({});
  app = platform::com::MakeObject<Application>(u"12.0.6423.1000", true);
  app->MainExplorer()->RefuseCommandBars(true);
  addin = platform::com::MakeObject<CAddin>();
  EXPECT_EQ(addin->OnConnection(static_cast<IApplication*>(app.get()), kConnectAtStartup, nullptr),
            platform::com::S_OK);
  EXPECT_FALSE(addin->Connected());
  EXPECT_EQ(app->MainExplorer()->Bars()->Count(), 0);
}

TEST_F(AddinFixture, ARefusedControlEndsTheBarQuietlyAndConnectionGoesOn) {
  WriteSettings({});
  app = platform::com::MakeObject<Application>(u"12.0.6423.1000", true);
  addin = platform::com::MakeObject<CAddin>();
  // The client refuses every control of the bar: the bar stays empty, the add-in is connected all the same.
  app->Hooks().changed = [this] {
    if (auto bar = Bar()) bar->Items()->RefuseAdds(true);
  };
  ASSERT_EQ(addin->OnConnection(static_cast<IApplication*>(app.get()), kConnectAtStartup, nullptr),
            platform::com::S_OK);
  // Unlike a missing explorer or refused command bars, refused controls leave the add-in
  // connected. It has no sinks all the same, so Connected() does not promise that events arrive.
  EXPECT_TRUE(addin->Connected());
  ASSERT_TRUE(Bar());
  EXPECT_EQ(Bar()->Items()->Count(), 0);
  EXPECT_TRUE(addin->AdvisedSinkIds().empty());
}

TEST_F(AddinFixture, TheSuffixIsADecimalNumberAndTheAddinAnswersItsInterfaces) {
  Connect(12);
  const std::string& suffix = addin->ExtendedIdSuffix();
  ASSERT_FALSE(suffix.empty());
  // The round trip through int admits only the plain form: "007" would come back as "7" and "12a"
  // as "12", and both would differ. stoi throws on a suffix without digits or beyond int's range,
  // which fails the test too.
  EXPECT_EQ(std::to_string(std::stoi(suffix)), suffix);
  auto errorInfo = platform::com::Query<mailaddin::ISupportErrorInfo>(static_cast<mailaddin::IAddin*>(addin.get()));
  ASSERT_TRUE(errorInfo);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(mailaddin::IAddin::kIid), platform::com::S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IDTExtensibility2::kIid), platform::com::S_FALSE);
  auto ribbon = platform::com::Query<IRibbonExtensibility>(static_cast<mailaddin::IAddin*>(addin.get()));
  ASSERT_TRUE(ribbon);
  // GetCustomUI succeeds without supplying markup. The text set beforehand shows that the out
  // parameter is left alone, not even emptied.
  std::u16string xml = u"untouched";
  EXPECT_EQ(ribbon->GetCustomUI(u"Microsoft.Outlook.Explorer", &xml), platform::com::S_OK);
  EXPECT_EQ(xml, u"untouched");
  EXPECT_EQ(addin->OnStartupComplete(), platform::com::E_NOTIMPL);
  EXPECT_EQ(addin->OnBeginShutdown(), platform::com::E_NOTIMPL);
  EXPECT_EQ(addin->OnAddInsUpdate(), platform::com::E_NOTIMPL);
}

// ---- calls from other threads -----------------------------------------------------------------------------
TEST_F(AddinFixture, AnotherThreadsCallRunsOnTheClientsThread) {
  Connect(12);
  ASSERT_NE(addin->InterfaceTableCookie(), 0u);
  Ptr<platform::com::IDispatch> proxy;
  ASSERT_EQ(platform::com::InterfaceTable::Global().GetProxy(addin->InterfaceTableCookie(), proxy.Put()),
            platform::com::S_OK);
  // launch::async forces a thread of its own. A deferred task would run only inside get(), on this
  // thread, and wait_for would not report it ready.
  auto call = std::async(std::launch::async, [&] {
    return proxy->Invoke(mailaddin::kDispProcessLineQuery, {Argument::Text(u"ViewClass=LineQueryResult\r\n")});
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // This thread is the client's: the call from the other thread is carried out only while its loop
  // runs, so it pumps in small steps until the result is there or ten seconds have passed.
  while (call.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    loop.RunOne(20);
  }
  ASSERT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(call.get(), platform::com::S_OK);
}

TEST_F(AddinFixture, DisconnectionWhileACallWaitsEndsAtOnceAndTheCallNeverRuns) {
  Connect(12);
  Ptr<platform::com::IDispatch> proxy;
  ASSERT_EQ(platform::com::InterfaceTable::Global().GetProxy(addin->InterfaceTableCookie(), proxy.Put()),
            platform::com::S_OK);
  // Declared before the future, like the proxy, because the task uses both by reference. A future
  // from std::async waits for its task when destroyed, and it goes first, so both outlive the
  // call.
  std::atomic<bool> calling{false};
  auto call = std::async(std::launch::async, [&] {
    calling = true;
    return proxy->Invoke(mailaddin::kDispProcessMAPISync, {Argument::Text(u"x")});
  });
  // The flag is set just before Invoke, so it tells that the thread runs, not that its call is
  // already waiting. The expected result is RPC_E_DISCONNECTED in both cases, as the call made
  // after the disconnection also shows.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return calling.load(); }));
  // The client's thread does not run its loop: the call waits until the disconnection revokes it.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(addin->OnDisconnection(kDisconnectHostShutdown), platform::com::S_OK);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(call.get(), platform::com::RPC_E_DISCONNECTED);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  loop.RunPending();  // what was posted finds the registration gone
  EXPECT_EQ(proxy->Invoke(mailaddin::kDispProcessMAPISync, {Argument::Text(u"y")}), platform::com::RPC_E_DISCONNECTED);
  // A proxy obtained earlier answers that the object is disconnected, while a new request finds no
  // registration under the cookie: two different errors for the two ways in.
  Ptr<platform::com::IDispatch> late;
  EXPECT_EQ(platform::com::InterfaceTable::Global().GetProxy(addin->InterfaceTableCookie(), late.Put()),
            platform::com::CO_E_OBJNOTREG);
}

// ---- worker threads ---------------------------------------------------------------------------------------
TEST(WorkerThreadTest, AStopIsCooperativeAndTheJoinBounded) {
  mailaddin::WorkerThread cooperative;
  // The worker must look at the flag itself; StopAndJoin asks for the stop and waits. With a look
  // about every millisecond this one can end long before the bound of 5000 ms, which is an upper
  // limit and not a delay.
  ASSERT_TRUE(cooperative.Start([](const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_FALSE(cooperative.Start([](const std::atomic<bool>&) {}));  // one worker at a time
  EXPECT_TRUE(cooperative.StopAndJoin(std::chrono::milliseconds(5000)));
  EXPECT_FALSE(cooperative.Running());

  // A worker that does not heed the request is let go after the bound, and ends on its own later.
  auto release = std::make_shared<std::promise<void>>();
  // The worker holds the shared future and this promise by value, not by reference: once the join
  // has given up, the thread may outlive the test's local variables.
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> endedFuture = ended->get_future();
  mailaddin::WorkerThread stubborn;
  std::shared_future<void> releaseFuture = release->get_future().share();
  ASSERT_TRUE(stubborn.Start([releaseFuture, ended](const std::atomic<bool>&) {
    releaseFuture.wait();
    ended->set_value();
  }));
  auto started = std::chrono::steady_clock::now();
  // False says that the worker still runs after 100 ms. The lower bound below shows that the full
  // time was granted, the upper one that the call came back although the worker was still blocked.
  EXPECT_FALSE(stubborn.StopAndJoin(std::chrono::milliseconds(100)));
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(3));
  release->set_value();
  EXPECT_EQ(endedFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
