// The trace file and the debugger output of the call controller, its event-log entries, and the start-up and
// close of the main form within one process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "callcontroller/app/SDIAppForm.h"
#include "callcontroller/app/Trace.h"
#include "platform/eventlog/eventlog.h"
#include "platform/loop/thread_loop.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_tsp_control.h"

namespace {

using namespace platform;
using testing_support::ReadFile;
using testing_support::SplitLines;
using testing_support::TempRoot;

// The debugger output goes to a file of this process, named before anything reports.
const std::string debugFile = [] {
  // The process number in the name keeps test programs that run side by side from writing into one
  // file.
  std::string path = "/tmp/zvlcc-debug-" + std::to_string(::getpid());
  setenv("ZV_DEBUG_OUTPUT", path.c_str(), 1);
  // The lambda handed to atexit can capture nothing, so it builds the path a second time. Both
  // spellings must stay equal, or the file is left behind in /tmp.
  std::atexit([] { ::unlink(("/tmp/zvlcc-debug-" + std::to_string(::getpid())).c_str()); });
  return path;
}();

// The message part is [\s\S]* because a dot does not match a line end in this regex grammar, and a
// traced message may contain one.
const std::regex kTraceLine(R"(\[TRACE\]@\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d\.\d{3}\*\* \[zvLCC\]  [\s\S]*)");

// Creates the key if it is not there yet, so a test of the missing key has to ask for the path
// before calling this.
RegKey SuiteKey() {
  RegKey key;
  RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\Parleon Office", KEY_ALL_ACCESS, key);
  return key;
}

// Splitting at CR LF keeps a lone LF inside a message as part of its line; the LogEvent test
// counts on that.
std::vector<std::string> TraceLines() { return SplitLines(ReadFile(TraceLogPath()), "\r\n"); }

// A log file that does not exist counts as no entries, so callers can compare the count without a
// check of their own. Entries end in LF alone, unlike the trace lines.
std::vector<std::string> EventLines() {
  if (!std::filesystem::exists(EventLogPath())) return {};
  return SplitLines(ReadFile(EventLogPath()), "\n");
}

TEST(TraceLogPath, FollowsTheInstallFolder) {
  TempRoot root;
  const std::string inRoot = (root.path() / "zvLocalCallController.log").string();
  EXPECT_EQ(TraceLogPath(), inRoot);  // no suite key at all
  RegKey key = SuiteKey();
  EXPECT_EQ(TraceLogPath(), inRoot);  // key without the value
  // Backslashes in the value become slashes, and "Trace Log/" is joined on with no separator
  // added. "\opt\App\" therefore gives "/opt/App/Trace Log/", while "\opt\App" gives
  // "/opt/AppTrace Log/".
  struct Case {
    const char* installDir;
    const char* path;
  } cases[] = {
      {"\\opt\\App\\", "/opt/App/Trace Log/zvLocalCallController.log"},
      {"\\opt\\App", "/opt/AppTrace Log/zvLocalCallController.log"},
      {"/srv/parleon/", "/srv/parleon/Trace Log/zvLocalCallController.log"},
      {"/srv/parleon", "/srv/parleonTrace Log/zvLocalCallController.log"},
  };
  // The value is overwritten on each pass, so this holds only if the path is worked out from the
  // registry on every call. A path remembered from the first case would fail the second.
  for (const Case& c : cases) {
    key.WriteString("InstallDir", c.installDir);
    EXPECT_EQ(TraceLogPath(), c.path) << c.installDir;
  }
  // A key that refuses full access leaves the default.
  ASSERT_EQ(key.SetMode(0555), ERROR_SUCCESS);
  // InstallDir still holds "/srv/parleon" at this point, so it is the refused key and not a
  // missing value that brings the default back.
  EXPECT_EQ(TraceLogPath(), inRoot);
}

TEST(Trace, LinesCarryTheLevelStampAndPrefixAndAreCutToTheBuffer) {
  TempRoot root;
  RegKey key = SuiteKey();
  // The folder has to exist before InitTraceLog runs, as opening the trace does not create it.
  std::filesystem::create_directories(root.path() / "inst" / "Trace Log");
  // The closing slash is part of the value because the path is joined without one.
  key.WriteString("InstallDir", (root.path() / "inst").string() + "/");
  // The level doubles as the sign of an open file: -1 before InitTraceLog and after CloseTraceLog,
  // 5 in between.
  EXPECT_EQ(TraceLevel(), -1);
  TraceOut("before the file opens");
  InitTraceLog();
  EXPECT_EQ(TraceLevel(), 5);
  TraceOut("Enter %s", "FormConstructor");
  // 20000 characters exceed both the trace buffer and the line length of the logging library, so
  // this one call tests both cuts.
  TraceOut("%s", std::string(20000, 'x').c_str());
  TraceOut("%d%%", 50);
  CloseTraceLog();
  TraceOut("after the close");
  EXPECT_EQ(TraceLevel(), -1);

  // The trace file holds what the logging library keeps of a line: 8191 characters with the line end.
  std::string file = ReadFile(root.path() / "inst" / "Trace Log" / "zvLocalCallController.log");
  std::vector<std::string> lines = SplitLines(file, "\r\n");
  // Five messages are sent, but the one before the opening and the one after the close must not
  // reach the file.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kTraceLine)) << line.substr(0, 80);
  EXPECT_TRUE(lines[0].ends_with("** [zvLCC]  Enter FormConstructor")) << lines[0];
  // SplitLines has taken off CR LF, so the two characters are added back: 8189 + 2 = 8191.
  EXPECT_EQ(lines[1].size() + 2, 8191u);
  // The prefix "[zvLCC]  " is 9 characters long; from there to the end of the line nothing but x
  // may follow.
  EXPECT_EQ(lines[1].find_first_not_of('x', lines[1].find("[zvLCC]  ") + 9), std::string::npos);
  EXPECT_TRUE(lines[2].ends_with("** [zvLCC]  50%"));

  // The debugger output gets every line, also those without a file, with no line end added.
  std::string debug = ReadFile(debugFile);
  // The prefix counts against the buffer: of TraceBufferSize characters, 1 is set aside and 9 go
  // to the prefix, which leaves the rest for the x run.
  const std::string longLine = "[zvLCC]  " + std::string(TraceBufferSize - 1 - 9, 'x');
  size_t at = debug.find(longLine);
  ASSERT_NE(at, std::string::npos);
  // A longer run of x would also contain longLine, so the character after it has to differ to
  // prove where the cut falls. At the very end of the string this index yields a null character.
  EXPECT_NE(debug[at + longLine.size()], 'x');
  EXPECT_NE(debug.find("[zvLCC]  before the file opens"), std::string::npos);
  EXPECT_NE(debug.find("[zvLCC]  Enter FormConstructor"), std::string::npos);
  EXPECT_NE(debug.find("[zvLCC]  50%"), std::string::npos);
  EXPECT_NE(debug.find("[zvLCC]  after the close"), std::string::npos);
}

TEST(Trace, NoFileWhenTheLogCannotBeMade) {
  TempRoot root;
  SuiteKey().WriteString("InstallDir", (root.path() / "missing").string() + "/");
  InitTraceLog();
  EXPECT_EQ(TraceLevel(), -1);
  TraceOut("only to the debugger");
  CloseTraceLog();
  // Neither the failed opening nor the close may create the folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "missing"));
}

// The top two bits of the event ID give its severity: 0x0 success, 0x4 information, 0x8 warning,
// 0xC error. Types 3, 5 and -1 lie between and outside the four known ones and must yield no
// entry.
TEST(LogEvent, WritesEntriesOfTheFourTypesAndTracesEveryMessage) {
  TempRoot root;
  InitTraceLog();
  struct Case {
    int type;
    const char* entry;  // the line's tail; null: no entry
  } cases[] = {
      {kEventSuccess, " QDZVTLR SUCCESS 0x00000003 message 0"},
      {kEventError, " QDZVTLR ERROR 0xC0000001 message 1"},
      {kEventWarning, " QDZVTLR WARNING 0x80000002 message 2"},
      {3, nullptr},
      {kEventInformation, " QDZVTLR INFORMATION 0x40000004 message 4"},
      {5, nullptr},
      {-1, nullptr},
  };
  for (const Case& c : cases) LogEvent(c.type, "message %d", c.type);
  CloseTraceLog();
  std::vector<std::string> entries = EventLines();
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.entry) expected.push_back(c.entry);
  }
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(entries[i].ends_with(expected[i])) << entries[i];

  std::vector<std::string> lines = TraceLines();
  // Each call traces two lines, its own mark and then the message, even when the type gives no
  // entry. Seven cases make 14 lines, with case i at 2i and 2i + 1.
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The mark carries its own LF, which is still there because the lines were split at CR LF.
    EXPECT_TRUE(lines[2 * i].ends_with("[zvLCC]  :LogEvent()\n"));
    EXPECT_TRUE(lines[2 * i + 1].ends_with("[zvLCC]  message " + std::to_string(cases[i].type)));
  }
}

TEST(LogEvent, CutsALongMessageAtAWholeCharacter) {
  TempRoot root;
  // The cut has to drop all three bytes of the sign together. Keeping one or two of them would
  // leave invalid UTF-8 at the end of the entry.
  std::string text = std::string(253, 'm') + "\xE2\x82\xAC" + "rest";  // the euro sign spans bytes 254..256
  LogEvent(kEventError, "%s", text.c_str());
  std::vector<std::string> entries = EventLines();
  ASSERT_EQ(entries.size(), 1u);
  // The event ID in front fixes where the text starts, so exactly 253 m's must remain.
  EXPECT_TRUE(entries[0].ends_with(" 0xC0000001 " + std::string(253, 'm'))) << entries[0];
}

TEST(StartupEventText, FirstApplyingFailureWins) {
  const std::string tapi = "TAPI failed to initialize.  Please make sure\nthe system has TAPI installed.";
  const std::string drivers =
      "At least one of the telephony drivers failed to initialize.\nPlease check your line configuration.";
  const std::string unconfigured =
      "zvLocalCallController is not configured to use a Telephony Service Provider.\nPlease select a Telephony "
      "Service Provider from the Options menu.";
  // A TAPI failure beats everything else. A line failure counts only when lines are configured,
  // and the text about a missing configuration needs both 0 lines and phone -1. So a failed line
  // start with 0 lines and phone 1 gives no text at all.
  struct Case {
    bool tapiFailed, lineFailed;
    int32_t lines, phone;
    std::string text;
  } cases[] = {
      {true, true, 0, -1, tapi},           {true, true, 3, 2, tapi},
      {false, true, 2, -1, drivers},       {false, true, 1, 0, drivers},
      {false, true, 0, -1, unconfigured},  {false, false, 0, -1, unconfigured},
      {false, true, 0, 1, ""},             {false, false, 2, -1, ""},
      {false, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartupEventText(c.tapiFailed, c.lineFailed, c.lines, c.phone), c.text)
        << c.tapiFailed << c.lineFailed << " " << c.lines << " " << c.phone;
  }
}

// Start-up and close of the form as the program runs them, without the process around it.
TEST(MainForm, ConfiguredLinesThatCannotOpenAreReportedAndTheCloseSavesTheSettings) {
  TempRoot root;
  RegKey phone;
  // The handle is used twice: nothing is written to the Directory key, and after the second Create
  // phone stands for the Phone key.
  RegKey::Create(RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvLocalCallController\\Directory",
                 KEY_ALL_ACCESS, phone);
  RegKey::Create(RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvLocalCallController\\Phone", KEY_ALL_ACCESS,
                 phone);
  // With a line count of 1 the failed opening is reported as a driver failure; with 0 and no phone
  // it would be reported as not configured.
  phone.WriteDword("Line Devices", 1);
  phone.WriteDword("Line Device 1", 7);
  // The provider's one line cannot be opened.
  testing_tapi::FakeTspControl provider(
      "[line]\nProviderInfo=Kestrin Brel Telephony Service Provider\nAddress=2001\nOpenResult=0x80000001\n");
  {
    // The inner block ends the form's life before the logs are read, so its destructor's lines are
    // in the trace. The form is declared last and thus destroyed before the two loops it works
    // with.
    MessageQueue loop;
    ThreadLoop work;  // the main thread's loop, which telephony calls back on
    TSDIAppForm form(loop);
    EXPECT_FALSE(form.LinesUp);
    EXPECT_TRUE(form.LineStartFailed);
    EXPECT_FALSE(form.TapiStartFailed);
    EXPECT_TRUE(IsWindow(form.Handle()));
    // The message is only queued here; the close itself happens in the loop below.
    ASSERT_TRUE(PostWindowMessage(form.Handle(), WM_CLOSE));
    ThreadMessage message;
    // The loop also ends when no message comes in time, so Closed() is checked afterwards to tell
    // a real close from a timeout.
    while (loop.Get(message, 5000) && message.id != 0 && form.HandleMessage(message)) {
    }
    EXPECT_TRUE(form.Closed());
  }
  std::vector<std::string> entries = EventLines();
  ASSERT_EQ(entries.size(), 1u);
  // The line feed of the message appears in the entry as a backslash and an n, which keeps one
  // entry on one line.
  EXPECT_NE(entries[0].find(" ERROR 0xC0000001 At least one of the telephony drivers failed to initialize.\\n"),
            std::string::npos);
  uint32_t lineDevice = 0;
  // The set-up wrote "Line Device 1" but not "Line Device", so finding this value shows that the
  // form stored it. 0xFFFFFFFF is -1 held in a DWORD.
  EXPECT_EQ(phone.ReadDword("Line Device", lineDevice), ERROR_SUCCESS);
  EXPECT_EQ(lineDevice, 0xFFFFFFFFu);
  std::vector<std::string> lines = TraceLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with("Exit FormDestructor"));
}

}  // namespace
