// What the library exports: the trace object and trace functions, component versions and configuration.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "phoneproto/LankoMsg.h"
#include "phoneproto/LankoTrace.h"
#include "phoneproto/ZvLankoApi.h"
#include "platform/ptlib/trace.h"
#include "testing/fixtures.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempRoot;

// Lets std::unique_ptr end a trace object through Release() rather than delete. No null check is
// needed, since unique_ptr does not call its deleter on an empty pointer.
struct TraceRelease {
  void operator()(ZorvaneTrace* t) const { t->Release(); }
};
using TracePtr = std::unique_ptr<ZorvaneTrace, TraceRelease>;

// Counts overlapping matches, because the search resumes one character after the last hit: "xx" is
// found twice in "xxx".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The lookup compares the whole name with its case, and 0 is the answer for an unknown, empty or
// null name.
TEST(ComponentVersion, ExactNamesOnly) {
  EXPECT_EQ(GetComponentVersionInLankoDll("ZvLanko"), 12u);
  EXPECT_EQ(GetComponentVersionInLankoDll("ZvRtp"), 1u);
  EXPECT_EQ(GetComponentVersionInLankoDll("ZvRecord"), 1u);
  EXPECT_EQ(GetComponentVersionInLankoDll("zvlanko"), 0u);
  EXPECT_EQ(GetComponentVersionInLankoDll(""), 0u);
  EXPECT_EQ(GetComponentVersionInLankoDll(nullptr), 0u);
}

// The last argument of ReadConfigInt asks for the default to be stored when the key is absent, and
// the one before it is that default. The test changes the default between reads, so the number
// returned tells whether it came from the store.
TEST(ConfigFunctions, ReadIntTellsAStoredProbeFromAnAbsentKey) {
  TempRoot root;
  EXPECT_EQ(ReadConfigInt("Phone", "S", "absent", 16777215, 0), 16777215);
  WriteConfigInt("Phone", "S", "probe", 16777215);
  // The stored value equals the default of the first read, so this read passes 42 instead. Getting
  // 16777215 back proves that the key was found.
  EXPECT_EQ(ReadConfigInt("Phone", "S", "probe", 42, 1), 16777215);
  EXPECT_EQ(ReadConfigInt("Phone", "S", "absent", 7, 1), 7) << "written back";
  EXPECT_EQ(ReadConfigInt("Phone", "S", "absent", 9, 0), 7);
  EXPECT_EQ(ReadConfigInt("Phone", "S", "never", 5, 0), 5);
  EXPECT_EQ(ReadConfigInt("Phone", "S", "never", 6, 0), 6) << "no write-back without the flag";
  // The key "absent" now holds 7 under "Phone", yet the default 3 comes back here, so entries
  // under one first argument do not show through another.
  EXPECT_EQ(ReadConfigInt("HKEY_CURRENT_USER\\Software\\Zorvane", "S", "absent", 3, 0), 3);
}

TEST(ConfigFunctions, ReadStringHandsTheTextToTheReceiver) {
  TempRoot root;
  struct Receiver : IConfigStringReceiver {
    void OnConfigString(const char* text) override { got = text; }
    // Starts with a text that no read below delivers, so a callback that did not run would show as
    // "none".
    std::string got = "none";
  } receiver;
  ReadConfigString("Phone", "S", "Name", "fallback", &receiver);
  EXPECT_EQ(receiver.got, "fallback");
  // Stored as an integer under "Name" and read as text under "name": the key must match without
  // regard to case, and the number must arrive in decimal.
  WriteConfigInt("Phone", "S", "Name", 12);
  ReadConfigString("Phone", "S", "name", "fallback", &receiver);
  EXPECT_EQ(receiver.got, "12");
  ReadConfigString(nullptr, nullptr, nullptr, nullptr, nullptr);  // nothing to do, nothing breaks
}

// Gives each test its own folder, log path and trace object. The trace level belongs to the
// process, so TearDown puts it back to 0 for the tests that follow.
class TraceObject : public ::testing::Test {
 protected:
  void SetUp() override { path_ = (root_.path() / "lanko.log").string(); }
  void TearDown() override {
    // The trace object is released while root_ still exists, so its log file is let go before the
    // folder is cleaned up.
    trace_.reset();
    platform::trace::SetLevel(0);
  }
  TempRoot root_;
  std::string path_;
  TracePtr trace_{CreateZvTrace()};
};

TEST_F(TraceObject, OpensWithHeaderAndTakesTheUsersLines) {
  ASSERT_TRUE(trace_);
  EXPECT_EQ(trace_->GetTraceLevel(), 4);
  EXPECT_EQ(trace_->GetVersion(), 2);
  ASSERT_TRUE(trace_->OpenTraceFile(path_.c_str()));
  // The folder part of the source path must be dropped: the check below looks for a space directly
  // before "TLineDevice.cpp(120)".
  ZvWriteTraceEx(3, "/tsp/TLineDevice.cpp", 120, "abc\r\n");
  ZvWriteTraceEx(3, "TLineDevice.cpp", 121, "ab\n");
  // The per cent signs must reach the log unchanged, which holds only if the text is not used as a
  // format string.
  ZvWriteTraceEx(3, "TLineDevice.cpp", 122, "caller %s%s%n %x");
  // Level 5 lies above the default level 4 checked at the start, so this line must not appear.
  ZvWriteTraceEx(5, "TLineDevice.cpp", 123, "too detailed");
  ZvWriteTraceEx(3, "TLineDevice.cpp", 124, nullptr);
  ZvWriteTrace(2, "plain");
  const std::string text = ReadFile(path_);
  // rfind with position 0 can match only at the start of the text, so this is a prefix test.
  EXPECT_EQ(text.rfind("\n\nRuntime : ", 0), 0u) << text;
  EXPECT_NE(text.find(std::string(118, '=')), std::string::npos);
  EXPECT_NE(text.find("  LogFile     : " + path_ + "\n"), std::string::npos);
  EXPECT_NE(text.find("  ProcessID   : " + std::to_string(getpid()) + "\n"), std::string::npos);
  EXPECT_NE(text.find("LankoComponent Version 5.7.0.147 ( 2010.05.12 ) by Zorvane on Unix "), std::string::npos);
  EXPECT_NE(text.find(" TLineDevice.cpp(120)\tabc\r\n"), std::string::npos);
  EXPECT_NE(text.find("(121)\tab\n\n"), std::string::npos);
  EXPECT_NE(text.find("(122)\tcaller %s%s%n %x\n"), std::string::npos);
  EXPECT_EQ(text.find("too detailed"), std::string::npos);
  EXPECT_EQ(text.find("(124)"), std::string::npos);
  EXPECT_NE(text.find("\tplain\n"), std::string::npos);
}

TEST_F(TraceObject, RelativeNameLandsInTheCurrentFolder) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(root_.path());
  const bool opened = trace_->OpenTraceFile("relative.log");
  // The current folder is shared by the whole process, so it is restored before the assertion,
  // which would leave the test early on failure.
  std::filesystem::current_path(before);
  ASSERT_TRUE(opened);
  const std::string text = ReadFile(root_.path() / "relative.log");
  EXPECT_NE(text.find("  LogFile     : " + (root_.path() / "relative.log").string() + "\n"), std::string::npos);
  // The folder "missing" does not exist, so the open fails. The object must also have let go of
  // relative.log, as the next line written must not land there.
  EXPECT_FALSE(trace_->OpenTraceFile((root_.path() / "missing" / "x.log").c_str()));
  ZvWriteTrace(1, "after failed open");  // goes to standard error, not to a closed file
  EXPECT_EQ(ReadFile(root_.path() / "relative.log").find("after failed open"), std::string::npos);
}

TEST_F(TraceObject, BigFileIsRotatedAtOpen) {
  testing_support::WriteFile(path_, std::string(6 * 1024 * 1024, 'o'));
  ASSERT_TRUE(trace_->OpenTraceFile(path_.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path_ + ".bak"), 6u * 1024 * 1024);
  EXPECT_LT(std::filesystem::file_size(path_), 10000u) << "emptied, then the header";

  TracePtr unlimited(CreateZvTrace());
  const std::string other = (root_.path() / "unlimited.log").string();
  testing_support::WriteFile(other, std::string(6 * 1024 * 1024, 'o'));
  // The limit has to be set before the open, because that is when the size is checked. Zero means
  // no limit, so the 6 MiB file stays in place.
  unlimited->SetMaxFileSize(0);
  ASSERT_TRUE(unlimited->OpenTraceFile(other.c_str()));
  EXPECT_FALSE(std::filesystem::exists(other + ".bak"));
}

TEST_F(TraceObject, FullFileStartsAgainWithHeaderEveryFiftiethLine) {
  trace_->SetMaxFileSize(2000);
  ASSERT_TRUE(trace_->OpenTraceFile(path_.c_str()));
  // The 49 texts alone make 2940 characters, well over the limit of 2000, yet nothing may rotate
  // so far.
  for (int i = 0; i < 49; ++i) ZvWriteTrace(1, std::string(60, 'x').c_str());
  EXPECT_FALSE(std::filesystem::exists(path_ + ".bak")) << "checked on the 50th line only";
  ZvWriteTrace(1, "fiftieth");
  ASSERT_TRUE(std::filesystem::exists(path_ + ".bak"));
  const std::string text = ReadFile(path_);
  EXPECT_EQ(text.rfind("Runtime : ", 0), 0u);
  EXPECT_NE(text.find("\n\n****************************** Just reset log file *** resetCounter = 1\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("\tfiftieth\n"), std::string::npos);
  // The check runs before the 50th line is written, so that line opens the new file while the long
  // lines are found only in the backup.
  EXPECT_EQ(Count(text, std::string(60, 'x')), 0u);
}

TEST_F(TraceObject, LevelSwitchesBriefMessageTraces) {
  trace_->SetTraceLevel(3);
  EXPECT_TRUE(BriefMessageTrace());
  EXPECT_EQ(trace_->GetTraceLevel(), 3);
  trace_->SetTraceLevel(4);
  EXPECT_FALSE(BriefMessageTrace());
  trace_->SetTraceLevel(0);
  ASSERT_TRUE(trace_->OpenTraceFile(path_.c_str()));
  // The line's own level is 0 and so not above the set level, yet it must be dropped: level 0
  // switches the log off.
  ZvWriteTraceEx(0, "a.cpp", 1, "level zero");
  EXPECT_EQ(ReadFile(path_).find("level zero"), std::string::npos);
}

TEST_F(TraceObject, ExceptionNames) {
  ASSERT_TRUE(trace_->OpenTraceFile(path_.c_str()));
  // The code is logged as a signed 32-bit number: 0xC0000005 is 3221225477, and less 4294967296
  // that gives -1073741819.
  EXPECT_EQ(ExceptionCodeName(0xC0000005), 1);
  ExceptionCodeName(0x12345678);
  const std::string text = ReadFile(path_);
  EXPECT_NE(text.find("LogChan\tFatalError : errcode = -1073741819 *** Access Violation\n"), std::string::npos);
  EXPECT_NE(text.find("LogChan\tFatalError : errcode = 305419896 *** \n"), std::string::npos);
}

TEST(SharedLibrary, ExportsItsInterfaceOnly) {
  // RTLD_NOW resolves the library's undefined symbols at load, so a missing one fails here and not
  // at a later call.
  void* library = dlopen((testing_support::BinDir() / "libZvLanko.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(library) << dlerror();
  for (const char* name : {"CreateZvTrace", "ZvWriteTrace", "ZvWriteTraceEx", "GetComponentVersionInLankoDll",
                           "ReadConfigInt", "ReadConfigString", "WriteConfigInt", "CreateZvRtp", "CreateZvRecord",
                           "CreateToneThread", "CreateZvLanko", "CreateZvLankoPhone"})
    EXPECT_TRUE(dlsym(library, name)) << name;
  // This is the mangled C++ name of CreateLankoMessage(unsigned int). It must stay hidden, while
  // the names above are found unmangled and so need C linkage.
  EXPECT_FALSE(dlsym(library, "_Z18CreateLankoMessagej"));
  // dlsym returns an untyped address, so the cast must match the real signature. The pointer is
  // valid only until dlclose.
  auto version = reinterpret_cast<uint32_t (*)(const char*)>(dlsym(library, "GetComponentVersionInLankoDll"));
  ASSERT_TRUE(version);
  EXPECT_EQ(version("ZvLanko"), 12u);
  dlclose(library);
}

}  // namespace
