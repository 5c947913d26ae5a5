// The provider's trace: the file and the debugger output, the category mask, the parameter dumps, writers in
// two processes, and the version texts.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/base.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/tsp_fixture.h"

namespace {

using namespace tsp_testing;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::SplitLines;

class Trace : public TspTest {};

TEST_F(Trace, LinesGoToTheFileAndTheDebuggerOutput) {
  OpenTrace();
  // One text comes without a line end and the next with one; both must end in a single line feed
  // in the output.
  TSP_TRACE(TRACE_DEVICE, "line device %d", 1);
  TSP_TRACE(TRACE_TSPI, "entry point %s\n", "two");
  TSP_TRACE(TRACE_DEVICE, "long %s", std::string(5000, 'z').c_str());
  TspCloseTrace();
  // The macro may be used with no trace open: the file gets nothing more, but the debugger output
  // does.
  TSP_TRACE(TRACE_DEVICE, "after the close");

  const std::string trace = TraceText();
  EXPECT_NE(trace.find("trace_tests.cpp"), std::string::npos) << "the source position is the caller's";
  EXPECT_NE(trace.find("line device 1\n"), std::string::npos);
  EXPECT_NE(trace.find("entry point two\n"), std::string::npos);
  EXPECT_EQ(trace.find("ZVBrelTSP("), std::string::npos) << "the prefix goes to the debugger output only";
  EXPECT_EQ(trace.find("after the close"), std::string::npos);
  // The debugger output file is shared with earlier tests, so only the part after the mark set in
  // SetUp is searched.
  const std::string debug = DebugText().substr(debugStart_);
  EXPECT_NE(debug.find("ZVBrelTSP(2.3.0.19):TraceLevel = 5, TraceFlags = 7, EnableTrace = 1, logfile = '"),
            std::string::npos);
  EXPECT_NE(debug.find("ZVBrelTSP(2.3.0.19):line device 1\n"), std::string::npos);
  EXPECT_NE(debug.find("ZVBrelTSP(2.3.0.19):after the close\n"), std::string::npos) << "debugger output goes on";
  // A long text is cut so that the whole line, prefix included, holds 4092 characters.
  const std::string cut = "ZVBrelTSP(2.3.0.19):long " + std::string(4092 - 25, 'z') + "\n";
  EXPECT_NE(debug.find(cut), std::string::npos);
  EXPECT_NE(trace.find(cut.substr(std::strlen("ZVBrelTSP(2.3.0.19):"))), std::string::npos);
}

TEST_F(Trace, TheCategoryMaskAndTheFileSwitch) {
  struct Case {
    uint32_t flags;
    bool enable;
    bool deviceLine, dumpInFile;
  };
  // Flag 1 admits the parameter dumps and the opening of the file, flag 4 the device lines. With 1
  // alone the dump reaches the file but the device line appears nowhere; with 4 alone the device
  // line reaches the debugger output and no file is opened.
  for (const Case& c : {Case{1, true, false, true}, Case{7, false, true, false}, Case{4, true, true, false}}) {
    SCOPED_TRACE(c.flags);
    // The old root is released before the new one is made, since the assignment alone would build
    // the second while the first still exists. TraceFile() lies below the root, so each case
    // starts without a trace file.
    root_.reset();
    root_ = std::make_unique<testing_support::TempRoot>();
    const size_t debugBefore = DebugText().size();
    TspOpenTrace(TraceFile().string(), 5, c.flags, c.enable);
    TSP_TRACE(TRACE_DEVICE, "device line %u", c.flags);
    const TraceParam params[] = {{"dwDeviceID", 3, kParamNumber, kParamIn}};
    TraceFuncEntry(__FILE__, __LINE__, {"TSPI_lineClose", 1, params});
    TspCloseTrace();
    const std::string line = "device line " + std::to_string(c.flags);
    // The file is opened only for the provider frame's category.
    EXPECT_EQ(TraceText().find(line) != std::string::npos, c.deviceLine && c.enable && (c.flags & 1));
    EXPECT_EQ(DebugText().substr(debugBefore).find(line) != std::string::npos, c.deviceLine);
    EXPECT_EQ(TraceText().find("TSPI_lineClose()") != std::string::npos, c.dumpInFile);
  }
}

TEST_F(Trace, ParameterDumps) {
  uint32_t handle = 0x99;
  const char16_t wide[] = u"Z\u00FCrich";
  // Values travel as plain integers, and the kind decides how each is read: as a number or as the
  // address of a wide or narrow text. The addressed objects must outlive the formatting calls.
  const TraceParam params[] = {
      {"dwDeviceID", 3, kParamNumber, kParamIn},
      {"lpszDestAddress", reinterpret_cast<uintptr_t>(wide), kParamWideText, kParamIn},
      {"lpszClass", reinterpret_cast<uintptr_t>("tapi/line"), kParamNarrowText, kParamIn},
      {"lpszNone", 0, kParamNarrowText, kParamIn},
      {"lphdLine", reinterpret_cast<uintptr_t>(&handle), kParamNumber, kParamOut},
      {"lphdNone", 0, kParamNumber, kParamOut},
  };
  const TraceFuncInfo info{"TSPI_lineOpen", 6, params};
  const std::string in = FormatParams(info, kParamIn);
  EXPECT_EQ(in.substr(0, 42), "  in parameters:\n    dwDeviceID= 0x3\n    l");
  // Accepts the converted text with or without a space after the opening quote: if the first form
  // is found, the expression yields 0, which also differs from npos.
  EXPECT_NE(in.find("' Z\xC3\xBCrich'") == std::string::npos ? in.find("'Z\xC3\xBCrich'") : 0, std::string::npos);
  EXPECT_NE(in.find("    lpszClass='tapi/line'\n"), std::string::npos);
  EXPECT_NE(in.find("    lpszNone='<NULL>'\n"), std::string::npos);
  // An out parameter is shown twice, as the address passed in and as the number found there, in
  // quotes. The address changes from run to run, so only its beginning is compared; a null address
  // is not followed and shows 0x0 for both.
  const std::string out = FormatParams(info, kParamOut);
  EXPECT_EQ(out.rfind("  out parameters:\n    lphdLine= 0x", 0), 0u);
  EXPECT_NE(out.find(" '0x99'\n"), std::string::npos);
  EXPECT_NE(out.find("    lphdNone= 0x0 '0x0'\n"), std::string::npos);

  OpenTrace();
  const TraceParam onlyIn[] = {{"hdLine", 5, kParamNumber, kParamIn}};
  // TraceFuncExit hands back the result it was given, so an entry point can trace and return in
  // one statement. Without a result name the number alone is traced.
  EXPECT_EQ(TraceFuncExit(__FILE__, __LINE__, {"TSPI_lineClose", 1, onlyIn}, 0, nullptr), 0);
  EXPECT_EQ(TraceFuncExit(__FILE__, __LINE__, info, LINEERR_INVALPARAM, "LINEERR_INVALPARAM"), LINEERR_INVALPARAM);
  TspCloseTrace();
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("TSPI_lineClose()\n  returning 0x0\n"), std::string::npos) << "no out block";
  EXPECT_NE(trace.find("  returning LINEERR_INVALPARAM (0x80000032)"), std::string::npos);
  // With no parameters of the wanted direction there is no heading either.
  EXPECT_EQ(FormatParams({"none", 0, nullptr}, kParamIn), "");
}

TEST_F(Trace, TwoProcessesWriteWholeLines) {
  OpenTrace();
  constexpr int kLines = 300;
  // The child prints "ready" only after opening the trace, so waiting for it makes sure that both
  // processes have the file open before the parent starts to write.
  Child child(BinDir() / "tsp_trace_child", {TraceFile().string(), std::to_string(kLines), "child"});
  ASSERT_TRUE(child.WaitForLine("ready"));
  // The long run of dashes makes a fragment recognisable: a torn or mixed line either fails the
  // full pattern or shows dashes without the words around them.
  const std::string padding(200, '-');
  for (int i = 0; i < kLines; ++i) TSP_TRACE(TRACE_DEVICE, "parent line %d %s end", i, padding.c_str());
  ASSERT_EQ(child.Wait(), 0);
  TspCloseTrace();

  const std::regex whole("^.*\t(parent|child) line [0-9]+ -{200} end$");
  int parent = 0, fromChild = 0;
  for (const std::string& line : SplitLines(TraceText(), "\n")) {
    // Other trace lines, such as the report of the settings, are skipped, but they must hold no
    // dashes from a broken line.
    if (line.find("line ") == std::string::npos || line.find(" end") == std::string::npos) {
      EXPECT_EQ(line.find("-----"), std::string::npos) << "a broken line: " << line;
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
    (line.find("parent line") != std::string::npos ? parent : fromChild)++;
  }
  // Equal counts show that no line was lost or overwritten, which the pattern alone could not
  // tell.
  EXPECT_EQ(parent, kLines);
  EXPECT_EQ(fromChild, kLines);
}

TEST_F(Trace, AFileThatCannotBeOpenedLeavesTheDebuggerOutput) {
  const std::string path = (root_->path() / "no such folder" / "x.log").string();
  TspOpenTrace(path, 5, 7, true);
  // A failed open turns file tracing off in the current settings, although the caller asked for
  // it.
  EXPECT_FALSE(TspCurrentTraceSettings().enableTrace);
  TSP_TRACE(TRACE_DEVICE, "still reported");
  TspOpenTrace(path, 5, 7, true);  // a second open keeps the first trace object
  TspCloseTrace();
  const std::string debug = DebugText().substr(debugStart_);
  EXPECT_NE(debug.find("Disable log with the because g_Trace->OpenTraceFile('" + path + "') false"),
            std::string::npos);
  EXPECT_NE(debug.find("ZVBrelTSP(2.3.0.19):still reported"), std::string::npos);
  EXPECT_NE(debug.find("Don't create trace file because : g_Trace !== NULL"), std::string::npos);
}

TEST_F(Trace, SettingsFromTheRegistryAndTheDefaultFile) {
  const auto path = TspDefaultTraceFile();
  EXPECT_EQ(path.filename(), "ZVBrelTSP.LOG");
  EXPECT_EQ(path.parent_path().filename(), "Trace Log");
  EXPECT_EQ(path.parent_path().parent_path(), platform::AppDir());

  // The defaults are read before anything is seeded, because the values written below stay in the
  // registry for the rest of the test.
  TspTraceSettings settings = TspReadTraceSettings();
  EXPECT_EQ(settings.traceFile, path.string());
  EXPECT_EQ(settings.traceLevel, 5);
  EXPECT_EQ(settings.traceFlags, 7u);
  EXPECT_FALSE(settings.enableTrace);

  const std::string setup = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo";
  // Flags 5 combine 4 for the device lines with 1 for opening the file, so the line traced below
  // reaches the default file.
  SeedRegistry({Dword(setup, "EnableTrace", 1), Dword(setup, "TraceLevel", 4), Dword(setup, "TraceFlags", 5)});
  settings = TspReadTraceSettings();
  EXPECT_TRUE(settings.enableTrace);
  EXPECT_EQ(settings.traceLevel, 4);
  EXPECT_EQ(settings.traceFlags, 5u);
  TspOpenTrace(settings.traceFile, settings.traceLevel, settings.traceFlags, settings.enableTrace);
  TSP_TRACE(TRACE_DEVICE, "into the default file");
  TspCloseTrace();
  EXPECT_NE(testing_support::ReadFile(path).find("into the default file"), std::string::npos);

  SeedRegistry({Text(setup, "TraceFile", TraceFile().string())});
  EXPECT_EQ(TspReadTraceSettings().traceFile, TraceFile().string());
}

TEST(Versions, FileVersionAndModuleInfo) {
  char buffer[32];
  const std::string self = BinDir() / "tsp_tests";
  EXPECT_TRUE(GetFileVersion(self.c_str(), buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "2.3.0.19");
  char small[5];
  EXPECT_FALSE(GetFileVersion(self.c_str(), small, sizeof small));
  EXPECT_STREQ(small, "2.3.");
  EXPECT_FALSE(GetFileVersion("/no/such/file", buffer, sizeof buffer));
  EXPECT_FALSE(GetFileVersion(self.c_str(), nullptr, 5));
  EXPECT_FALSE(GetFileVersion(self.c_str(), buffer, 0));

  std::string info;
  // The address of any function in a module identifies that module; this one is expected to lie in
  // the test program itself, so its path opens the text.
  ASSERT_TRUE(GetModuleInfo(reinterpret_cast<const void*>(&GetModuleInfo), info));
  EXPECT_EQ(info.rfind(self, 0), 0u) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(" 2\\.3\\.0\\.19     \\*\\*\\* \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")))
      << info;
  EXPECT_FALSE(GetModuleInfo(nullptr, info));
}

}  // namespace
