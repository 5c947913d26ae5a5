/*
 * Checks text files and their rotation, the configuration store, the trace, named threads and the
 * small synchronisation types against the real file system and kernel. The trace tests share a
 * fixture that points the process-wide trace at a temporary file and reads that file back. Work
 * done in another thread is waited for before its results are read, so the checks do not race with
 * it.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "platform/ptlib/config.h"
#include "platform/ptlib/textfile.h"
#include "platform/ptlib/thread.h"
#include "platform/ptlib/trace.h"
#include "testing/fixtures.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempRoot;
using testing_support::WriteFile;

TEST(TextFile, OpenKeepsContentAndAppendsAtEnd) {
  TempRoot root;
  const auto path = root.path() / "keep.txt";
  WriteFile(path, "old\n");
  platform::TextFile file;
  ASSERT_TRUE(file.Open(path));
  // Open leaves the position at 0, so without this step the new four bytes would replace the old
  // four and the length would be 4 instead of 8.
  ASSERT_TRUE(file.SeekToEnd());
  ASSERT_TRUE(file.Write("new\n"));
  EXPECT_EQ(file.Length(), 8);
  EXPECT_EQ(ReadFile(path), "old\nnew\n");
  platform::TextFile missingFolder;
  // Open creates a missing file but not the folders above it.
  EXPECT_FALSE(missingFolder.Open(root.path() / "no" / "such.txt"));
}

TEST(SizeLimitedTextFile, RotatesToBakOnlyAtTheLimit) {
  TempRoot root;
  const auto path = root.path() / "trace.log";
  std::filesystem::path bak = path;
  bak += ".bak";
  platform::SizeLimitedTextFile file;
  ASSERT_TRUE(file.Open(path));
  file.Write("0123456789");
  EXPECT_FALSE(file.CheckSizeLimit()) << "no limit set";
  // The limit counts as reached at equality: ten bytes stay below 11, and the one byte added next
  // makes exactly 11 and rotates.
  file.SetMaxSize(11);
  EXPECT_FALSE(file.CheckSizeLimit());
  file.Write("a");
  EXPECT_TRUE(file.CheckSizeLimit());
  EXPECT_EQ(ReadFile(bak), "0123456789a");
  EXPECT_EQ(file.Length(), 0);
  file.Write("second");
  EXPECT_EQ(ReadFile(path), "second");
}

// The file may be emptied only after its copy exists. With the copy blocked, all five bytes must
// still be there although the limit of 4 is passed.
TEST(SizeLimitedTextFile, FailedCopyKeepsTheFile) {
  TempRoot root;
  const auto path = root.path() / "trace.log";
  std::filesystem::path bak = path;
  bak += ".bak";
  std::filesystem::create_directories(bak / "blocker");  // a folder cannot be replaced by the copy
  platform::SizeLimitedTextFile file;
  ASSERT_TRUE(file.Open(path));
  file.SetMaxSize(4);
  file.Write("12345");
  EXPECT_FALSE(file.CheckSizeLimit());
  EXPECT_EQ(file.Length(), 5);
}

// The first store is gone before the second one is made, so the values must come from what was
// saved and not from a live object. Section and key are both looked up in another case than they
// were written in.
TEST(ConfigStore, KeysPersistCaseBlindPerStore) {
  TempRoot root;
  {
    platform::ConfigStore store("Phone", "Lines");
    EXPECT_FALSE(store.HasKey("Count"));
    EXPECT_EQ(store.GetInteger("Count", 7), 7);
    EXPECT_TRUE(store.SetInteger("Count", 3));
    EXPECT_TRUE(store.SetString("Name", "desk 1"));
  }
  platform::ConfigStore again("Other application", "LINES");
  EXPECT_TRUE(again.HasKey("count")) << "plain names share the system file";
  EXPECT_EQ(again.GetInteger("COUNT", 0), 3);
  EXPECT_EQ(again.GetString("name", ""), "desk 1");
  EXPECT_FALSE(platform::ConfigStore("Phone", "Other").HasKey("Count"));

  platform::ConfigStore registry("HKEY_LOCAL_MACHINE\\Software\\Zorvane", "Lines");
  EXPECT_FALSE(registry.HasKey("Count")) << "a registry key is a store of its own";
  EXPECT_TRUE(registry.SetInteger("Count", -5));
  EXPECT_EQ(platform::ConfigStore("HKEY_LOCAL_MACHINE\\Software\\Zorvane", "lines").GetInteger("count", 0), -5);
  EXPECT_EQ(platform::ConfigStore("Phone", "Lines").GetInteger("Count", 0), 3);
}

// A line break in a value would start a new line that reads back as a key of its own, and an
// equals sign in a key would move the point where key and value are split.
TEST(ConfigStore, RefusesLineBreaksThatWouldMakeKeys) {
  TempRoot root;
  platform::ConfigStore store("Phone", "S");
  EXPECT_FALSE(store.SetString("Key", "a\nInjected=1"));
  EXPECT_FALSE(store.SetString("Bad=Key", "1"));
  EXPECT_FALSE(platform::ConfigStore("Phone", "S").HasKey("Injected"));
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path() / "trace.txt";
    ASSERT_TRUE(file_.Open(path_));
    platform::trace::SetStream(&file_);
    platform::trace::SetLevel(3);
  }
  void TearDown() override {
    // The stream is detached while the file still exists, since the trace holds only a pointer to
    // it. The level goes back to 0 because it would otherwise carry over into later tests.
    platform::trace::DetachStream(&file_);
    platform::trace::SetLevel(0);
  }
  // Declared first and so destroyed last: the file is closed before its folder goes.
  TempRoot root_;
  std::filesystem::path path_;
  platform::TextFile file_;
};

// The percent signs must come through unformatted, and the folders of the source path are dropped.
// The pattern has to match the whole file, so a line from the level 4 call would fail it too.
TEST_F(TraceTest, LineHasItsColumnsAndTheTextAsItIs) {
  platform::trace::Write(3, "/src/deep/LankoSocket.cpp", 42, "100%s %n done");
  platform::trace::Write(4, "x.cpp", 1, "above the level");
  const std::string text = ReadFile(path_);
  const std::regex line(
      R"(\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\t {14}ThreadID=\t[0-9a-f]{4,}\t {1}LankoSocket\.cpp\(42\)\t100%s %n done\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// The name column is 23 wide. "Reader" gets 17 blanks in front, and the long name keeps its first
// ten and last ten characters around three dots, 10 + 3 + 10 = 23.
TEST_F(TraceTest, NamedThreadsShowTheirNameShortenedTo23) {
  platform::NamedThread shortName("Reader", [] { platform::trace::Write(1, "a.cpp", 1, "one"); });
  ASSERT_TRUE(shortName.WaitForEnd(10000));
  platform::NamedThread longName("ABCDEFGHIJ-the-middle-0123456789",
                                 [] { platform::trace::Write(1, "a.cpp", 2, "two"); });
  ASSERT_TRUE(longName.WaitForEnd(10000));
  EXPECT_TRUE(longName.IsEnded());
  const std::string text = ReadFile(path_);
  EXPECT_NE(text.find("\t                 Reader\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\tABCDEFGHIJ...0123456789\t"), std::string::npos) << text;
}

// What a thread saw of itself from inside.
struct SeenFromInside {
  size_t stack = 0;
  // The start values of policy and nice lie outside what the kernel reports, so a body that never
  // ran cannot pass for a normal thread.
  int policy = -1;
  int nice = 100;
  std::string name;
};

SeenFromInside LookFromInside() {
  SeenFromInside seen;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &seen.stack);
    pthread_attr_destroy(&attributes);
  }
  sched_param param{};
  pthread_getschedparam(pthread_self(), &seen.policy, &param);
  // On Linux a nice value belongs to a thread, so the kernel thread id is asked for; the process
  // id would give the main thread's value.
  seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  seen.name = platform::CurrentThreadName();
  return seen;
}

// Whether the calling thread may lower nice values (the threads it starts inherit its rights).
bool MayRaisePriority() {
  // Capabilities are held per thread, hence the entry of the calling thread and not that of the
  // process.
  std::ifstream status("/proc/thread-self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_NICE) & 1;
  return false;
}

// Takes the right to lower nice values from the calling thread alone.
void GiveUpTheRightToRaisePriority() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  // The current sets are read first, so that writing them back changes one bit and keeps every
  // other right.
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
  data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
  ASSERT_FALSE(MayRaisePriority());
}

TEST_F(TraceTest, ThreadOptionsGiveNameStackAndPriority) {
  struct Case {
    const char* name;
    platform::ThreadOptions options;
    size_t leastStack;
    bool withoutTheRight;  // started by a thread that gave up the right to raise priorities
  };
  // A stack of 30000 bytes is below the minimum and must be raised to it. Two cases run without
  // the right, so that a second refusal occurs and can be shown to stay out of the trace.
  const Case cases[] = {
      {"AudioThreadTx:%0x", {platform::ThreadPriority::Highest, 30000}, platform::NamedThread::kMinimumStack, false},
      {"AudioThreadRx", {platform::ThreadPriority::Highest, 30000}, platform::NamedThread::kMinimumStack, true},
      {"RecordThread", {platform::ThreadPriority::Highest, 30000}, platform::NamedThread::kMinimumStack, true},
      {"Big%0x", {platform::ThreadPriority::Normal, 8 * 1024 * 1024}, 8 * 1024 * 1024, false},
  };
  const int processNice = getpriority(PRIO_PROCESS, getpid());
  // At -20 no lower nice value exists, and the comparison for a raised thread could not hold.
  ASSERT_GT(processNice, -20) << "no room to raise a priority";
  const std::string refusal = " runs at normal priority, the highest was refused: ";
  std::string firstRefused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeenFromInside seen;
    bool mayRaise = false;
    std::string name;
    uint32_t id = 0;
    // Rights belong to each thread: the case's threads start from one of their own.
    std::thread([&] {
      // This must come before the named thread is made, because a new thread copies its creator's
      // rights at that moment.
      if (c.withoutTheRight) GiveUpTheRightToRaisePriority();
      mayRaise = MayRaisePriority();
      platform::NamedThread thread(c.name, c.options, [&seen] { seen = LookFromInside(); });
      ASSERT_TRUE(thread.Started());
      ASSERT_TRUE(thread.WaitForEnd(10000));
      name = thread.Name();
      id = thread.ThreadId();
      EXPECT_GE(thread.StackSize(), c.leastStack);
    }).join();
    std::string expected = c.name;
    // The marker is replaced by the kernel thread id in hex: with id 4660, "AudioThreadTx:%0x"
    // becomes "AudioThreadTx:1234".
    if (const auto at = expected.find("%0x"); at != std::string::npos) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", id);
      expected.replace(at, 3, hex);
    }
    EXPECT_EQ(name, expected);
    EXPECT_EQ(seen.name, expected);
    EXPECT_GE(seen.stack, c.leastStack);
    // Never a real-time policy: a raised priority is a lower nice value, where the thread may have it.
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    if (c.options.priority == platform::ThreadPriority::Highest && mayRaise) {
      EXPECT_LT(seen.nice, processNice);
    } else {
      EXPECT_EQ(seen.nice, processNice);
      // Which thread is refused first depends on the rights of the test run: AudioThreadRx when
      // the process may raise priorities, otherwise already AudioThreadTx. The line is written
      // once per process, so no earlier test may have had a thread refused.
      if (c.options.priority == platform::ThreadPriority::Highest && firstRefused.empty()) firstRefused = expected;
    }
  }
  // The first refusal is traced, no later one.
  const std::string text = ReadFile(path_);
  size_t refusals = 0;
  for (auto at = text.find(refusal); at != std::string::npos; at = text.find(refusal, at + 1)) ++refusals;
  EXPECT_EQ(refusals, firstRefused.empty() ? 0u : 1u) << text;
  if (!firstRefused.empty()) {
    EXPECT_NE(text.find("PTLib\tThread " + firstRefused + refusal), std::string::npos) << text;
  }
}

// The body holds its events and flag by shared pointer and by value, since it goes on running
// after the thread object is destroyed.
TEST(NamedThread, ALetGoThreadEndsOnItsOwnAfterItsObjectWent) {
  auto release = std::make_shared<platform::Event>(true, false);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<platform::Event>(true, false);
  auto thread = std::make_unique<platform::NamedThread>("Lingering", [release, ran, finished] {
    release->Wait(10000);
    *ran = true;
    finished->Set();
  });
  EXPECT_FALSE(thread->WaitForEnd(50));
  thread->LetGo();
  thread.reset();  // returns at once: the thread still waits
  // Had the destructor joined, it would have blocked until the body's wait ran out, and the flag
  // would already be set here.
  EXPECT_FALSE(*ran);
  release->Set();
  EXPECT_TRUE(finished->Wait(10000));
  EXPECT_TRUE(*ran);
}

TEST_F(TraceTest, LevelZeroWritesNothing) {
  platform::trace::SetLevel(0);
  platform::trace::Write(0, "a.cpp", 1, "nothing");
  EXPECT_EQ(ReadFile(path_), "");
  EXPECT_FALSE(platform::trace::CanTrace(0));
}

// Only the file that is the current stream can detach it, so a file that goes away late cannot
// silence its successor.
TEST_F(TraceTest, DetachingAnotherFileKeepsTheStream) {
  platform::TextFile other;
  platform::trace::DetachStream(&other);
  platform::trace::Write(1, "a.cpp", 1, "still here");
  EXPECT_NE(ReadFile(path_).find("still here"), std::string::npos);
}

TEST(TraceHexDump, SixteenBytesALineWithPrintables) {
  std::vector<uint8_t> bytes(18);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>('A' + i);
  // A byte that cannot be printed shows as a dot. Of the 18 bytes two fall on the second line,
  // whose hex part is padded so that the text columns line up.
  bytes[1] = 0x01;
  EXPECT_EQ(platform::trace::HexDump(bytes.data(), bytes.size()),
            "  41 01 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50   A.CDEFGHIJKLMNOP\n"
            "  51 52                                              QR\n");
}

TEST(SyncPoint, ReleasesOneWaiterPerSignal) {
  platform::SyncPoint point;
  EXPECT_FALSE(point.Wait(0));
  point.Signal();
  EXPECT_TRUE(point.Wait(1000));
  // The one signal was used up by the wait before, so this one times out.
  EXPECT_FALSE(point.Wait(0));
  platform::TimedMutex mutex;
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock(0)) << "recursive";
  mutex.Unlock();
  mutex.Unlock();
}

}  // namespace
