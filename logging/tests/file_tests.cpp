// Log files shared by several processes: slots, rotation, last lines, crashed processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "log_test_support.h"
#include "logging/ZvMarlGlobal.h"
#include "platform/shm/shm.h"

namespace {

using testing_support::Child;

std::filesystem::path Writer() { return testing_support::BinDir() / "zvmarl_test_writer"; }

// The machine-wide table, read the way every process of the root sees it.
class Table {
 public:
  Table() : segment_(platform::SharedSegment::Attach("ZvMarl.shared", sizeof(zvmarl::SharedTable))) {}
  const zvmarl::SharedTable& operator*() const { return *static_cast<zvmarl::SharedTable*>(segment_->data()); }
  int UsedSlots() const {
    int used = 0;
    for (int count : (**this).refCount) used += count > 0;
    return used;
  }

 private:
  std::unique_ptr<platform::SharedSegment> segment_;
};

class FileTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root;
  std::filesystem::path file = root.path() / "shared.log";
};

TEST_F(FileTest, TwoProcessesShareOneSlotWithoutTornLines) {
  constexpr int kLines = 4000;
  Child a(Writer(), {file.string(), "alpha", std::to_string(kLines)});
  Child b(Writer(), {file.string(), "beta", std::to_string(kLines)});
  ASSERT_EQ(a.Wait(), 0);
  ASSERT_EQ(b.Wait(), 0);
  auto lines = testing_support::SplitLines(testing_support::ReadFile(file));
  ASSERT_EQ(lines.size(), 2u * kLines);
  std::regex shape(R"(Level3@\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d\*\* (alpha|beta) (\d+) x{80})");
  std::map<std::string, int> next{{"alpha", 0}, {"beta", 0}};
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    EXPECT_EQ(std::stoi(match[2]), next[match[1]]++);  // each process's lines keep their order
  }
  EXPECT_EQ(next["alpha"], kLines);
  EXPECT_EQ(next["beta"], kLines);
}

TEST_F(FileTest, SlotIsCountedPerProcessAndFreedByTheLast) {
  ZvLogUtil* mine = CreateZvLogUtil(file.c_str());
  ASSERT_NE(mine, nullptr);
  Table table;
  Child other(Writer(), {file.string(), "other", "1", "hold"});
  ASSERT_TRUE(other.WaitForLine("ready"));
  EXPECT_EQ((*table).refCount[0], 2);
  // Letter case makes another file, and another slot.
  ZvLogUtil* upper = CreateZvLogUtil((root.path() / "SHARED.log").c_str());
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(table.UsedSlots(), 2);
  DestroyZvLogUtil(upper);
  DestroyZvLogUtil(mine);
  EXPECT_EQ((*table).refCount[0], 1);
  EXPECT_EQ(table.UsedSlots(), 1);
  other.Kill(SIGTERM);
  other.Wait();
}

TEST_F(FileTest, KilledProcessDoesNotKeepItsSlot) {
  Table table;
  {
    Child held(Writer(), {file.string(), "held", "1", "hold"});
    ASSERT_TRUE(held.WaitForLine("ready"));
    EXPECT_EQ((*table).refCount[0], 1);
    held.Kill(SIGKILL);
    held.Wait();
  }
  // Killed processes leave their counts behind; the next acquisition takes them back.
  for (int i = 0; i < 25; ++i) {
    Child held(Writer(), {(root.path() / ("k" + std::to_string(i) + ".log")).string(), "k", "1", "hold"});
    ASSERT_TRUE(held.WaitForLine("ready")) << "no slot for process " << i;
    held.Kill(SIGKILL);
    held.Wait();
  }
  ZvLogUtil* log = CreateZvLogUtil(file.c_str());
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(table.UsedSlots(), 1);
  int total = 0;
  for (int count : (*table).refCount) total += count;
  EXPECT_EQ(total, 1);
  DestroyZvLogUtil(log);
}

TEST_F(FileTest, LastLinesOfAnExitingProcessAreWritten) {
  for (const char* mode : {"exit", "quiet"}) {
    std::filesystem::remove(file);
    Child writer(Writer(), {file.string(), mode, "2000", mode});
    ASSERT_EQ(writer.Wait(), 0);
    auto lines = testing_support::SplitLines(testing_support::ReadFile(file));
    ASSERT_EQ(lines.size(), 2000u) << mode;
    EXPECT_NE(lines.back().find(std::string(mode) + " 1999 "), std::string::npos) << mode;
  }
}

// Lines of two files logged alternately, and a clear between them, each reach their own file whole and in
// order, however the flush thread gets them.
TEST_F(FileTest, LinesOfTwoFilesLoggedAlternatelyStayApartAndInOrder) {
  std::filesystem::path other = root.path() / "other.log";
  ZvLogUtil* first = CreateZvLogUtil(file.c_str());
  ZvLogUtil* second = CreateZvLogUtil(other.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  logtest::NoHeader(first);
  logtest::NoHeader(second);
  constexpr int kLines = 3000;
  for (int i = 0; i < kLines; ++i) {
    if (i == kLines / 2) second->ClearLogFile();
    first->LogF(3, "first %d", i);
    second->LogF(3, "second %d", i);
  }
  DestroyZvLogUtil(first);
  DestroyZvLogUtil(second);
  auto lines = testing_support::SplitLines(testing_support::ReadFile(file));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[i], "first " + std::to_string(i)) << i;
  auto after = testing_support::SplitLines(testing_support::ReadFile(other));
  ASSERT_EQ(after.size(), static_cast<size_t>(kLines / 2 + 1));  // the clear's own line first
  for (int i = kLines / 2; i < kLines; ++i) ASSERT_EQ(after[i - kLines / 2 + 1], "second " + std::to_string(i)) << i;
  auto before = testing_support::SplitLines(testing_support::ReadFile(other.string() + ".BAK"));
  ASSERT_EQ(before.size(), static_cast<size_t>(kLines / 2));
  EXPECT_EQ(before.back(), "second " + std::to_string(kLines / 2 - 1));
}

TEST_F(FileTest, FullFileIsCopiedToBakAndEmptied) {
  std::string old(zvmarl::kRotateSize - 1, 'o');
  testing_support::WriteFile(file, old);
  std::string content = logtest::LogAndRead(file, [](ZvLogUtil* log) {
    logtest::NoHeader(log);
    log->LogText(3, "fills it");  // now 10485760 bytes and more
    log->LogText(3, "first of the new file");
  });
  EXPECT_EQ(content, "first of the new file\r\n");
  auto backup = testing_support::ReadFile(file.string() + ".BAK");
  EXPECT_EQ(backup.size(), old.size() + 10);
  EXPECT_EQ(backup.substr(backup.size() - 10), "fills it\r\n");
}

TEST_F(FileTest, ClearEmptiesAtOnceAndStartsTheFile) {
  testing_support::WriteFile(file, "earlier\r\n");
  std::string content = logtest::LogAndRead(file, [](ZvLogUtil* log) {
    log->ShowDate(false);
    log->ShowTime(false, false);
    log->LogText(3, "before");
    log->ClearLogFile();
    log->LogText(3, "after");
  });
  EXPECT_EQ(content, "****************** " ZVMARL_CLEAR_COMMAND "\r\nLevel3** after\r\n");
  EXPECT_EQ(testing_support::ReadFile(file.string() + ".BAK"), "earlier\r\nLevel3** before\r\n");
}

TEST_F(FileTest, FilesAndTableAreForTheSuiteOnly) {
  logtest::LogAndRead(file, [](ZvLogUtil* log) { log->LogText(3, "x"); });
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660);
  ASSERT_EQ(stat((root.path() / "run/shm/ZvMarl.shared.seg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0007, 0);
}

// Another process holding the machine-wide mutex for long only delays the flush thread: the lines queued
// meanwhile and the release of a logging object are written and done once it lets go.
TEST_F(FileTest, AHeldMutexDelaysLinesAndReleasesButLosesNone) {
  ZvLogUtil* first = CreateZvLogUtil(file.c_str());
  ZvLogUtil* second = CreateZvLogUtil(file.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  logtest::NoHeader(first);
  Table table;
  auto mutex = platform::NamedMutex::Open("Global\\ZvMarlMutex");
  ASSERT_NE(mutex, nullptr);
  {
    platform::NamedMutexLock hold(mutex.get());
    ASSERT_TRUE(hold.held());
    first->LogText(3, "while held");
    DestroyZvLogUtil(first);
    // Many of the flush thread's tries fail meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(12 * zvmarl::kMutexTryMs));
  }
  ASSERT_TRUE(testing_support::WaitUntil([&] { return testing_support::ReadFile(file) == "while held\r\n"; }));
  // The first object's use of the slot was given back, so the last one frees it.
  DestroyZvLogUtil(second);
  EXPECT_EQ(table.UsedSlots(), 0);
}

}  // namespace
