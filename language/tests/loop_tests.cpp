/*
 * Checks how a language change travels between managers: its text form, the shared table where
 * message loops register, and delivery inside one process and between two. The table tests set
 * counts and entries through TableView, then let a CMessageLoop act on the same memory. The
 * delivery tests use two Manager objects or a language_peer child and compare what the delegates
 * recorded. Each test that touches the table creates its root folder first, so it starts from a
 * table of its own.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "language/MessageLoop.h"
#include "language/tests/test_support.h"
#include "platform/base/base.h"

namespace language_test {
namespace {

using testing_support::BinDir;
using testing_support::Child;

TEST(Notification, TextOfAChangeAndItsReading) {
  // The old id comes first, the new one second: (0, 1033) is rendered as OldLanguage=0 and
  // CurrentLanguage=1033.
  xku::zvLanguageEventArgImpMarshaller change(0, 1033);
  change.FillFields();
  EXPECT_EQ(change.Render(), "CurrentLanguage=1033\r\nObject=zvLanguageEventArgImpMarshaller\r\nOldLanguage=0\r\n");
  auto read = xku::zvLanguageEventArgImpMarshaller::FromText("CurrentLanguage=1033\r\nOldLanguage=1031\r\n");
  EXPECT_EQ(read->arg().GetCurrentLanguageId(), 1033);
  EXPECT_EQ(read->arg().GetOldLanguageId(), 1031);
  // A failed reading gives an argument object with both ids 0, not a null result. 70000 does not
  // fit the 16 bits of a language id; plain truncation would turn it into 4464.
  for (const char* bad : {"", "CurrentLanguage=x1\r\n", "CurrentLanguage=70000\r\n", "Other=5"}) {
    auto none = xku::zvLanguageEventArgImpMarshaller::FromText(bad);
    EXPECT_EQ(none->arg().GetCurrentLanguageId(), 0) << bad;
    EXPECT_EQ(none->arg().GetOldLanguageId(), 0) << bad;
  }
}

TEST(Notification, SplitDropsEmptyEntriesAndTokens) {
  // Split empties the map before it fills it, so "stale" must be gone afterwards, even when the
  // text is null.
  std::map<std::string, std::string> fields{{"stale", "1"}};
  // Empty tokens vanish before key and value are assigned: "=x" leaves the single token x, which
  // becomes a key with an empty value. Of "C=3=4" the first two tokens count and the 4 is lost.
  xku::MessageParser::Split("A=1\r\n\r\nB=\r\n=x\r\nC=3=4", "\r\n", "=", fields);
  std::map<std::string, std::string> expected{{"A", "1"}, {"B", ""}, {"x", ""}, {"C", "3"}};
  EXPECT_EQ(fields, expected);
  xku::MessageParser::Split(nullptr, "\r\n", "=", fields);
  EXPECT_TRUE(fields.empty());
}

// The shared table of a fresh machine root, seen directly.
struct TableView {
  // Attaches by the name and size the loops use, so both sides see the same bytes. The segment
  // belongs to the current root, which must therefore exist before the view.
  TableView() : segment(platform::SharedSegment::Attach("XKU_MES", sizeof(xku::LoopTable))) {}
  xku::LoopTable* operator->() { return static_cast<xku::LoopTable*>(segment->data()); }
  std::unique_ptr<platform::SharedSegment> segment;
};

TEST(Notification, TableKeepsRegistrationOrderAndEachLoopOnce) {
  testing_support::TempRoot root;
  xku::CMessageLoop a(nullptr), b(nullptr), c(nullptr);
  for (auto* loop : {&a, &b, &c}) ASSERT_TRUE(loop->RegisterInstance());
  EXPECT_TRUE(a.RegisterInstance());  // already registered: stored once
  using Ids = std::vector<platform::LoopAddress>;
  // Entries keep the order of registration, and removing one closes the gap without reordering the
  // rest.
  EXPECT_EQ(a.Instances(), (Ids{a.address(), b.address(), c.address()}));
  a.UnregisterInstance();
  EXPECT_EQ(b.Instances(), (Ids{b.address(), c.address()}));
  b.UnregisterInstance();
  EXPECT_EQ(c.Instances(), (Ids{c.address()}));
  // c was not unregistered by hand; stopping the loop also takes its entry out of the table.
  c.StopLoop();
  c.StopLoop();  // a second stop does nothing
  EXPECT_TRUE(c.Instances().empty());
}

TEST(Notification, AFullTableRefusesTheNextLoopAndNeverWritesPastItsEnd) {
  testing_support::TempRoot root;
  TableView table;
  // The process id and start time are real, so pruning by process keeps these entries and the
  // table stays full. Only the thread ids are invented.
  platform::LoopAddress self{platform::CurrentProcessId(), 0, platform::ProcessStartTime(platform::CurrentProcessId())};
  // Entries are numbered from 1, so the last valid index equals kMaxInstances and the count is
  // also the index of the last entry.
  for (int k = 1; k <= xku::kMaxInstances; ++k) {
    self.tid = 1000000 + k;  // live process, no such loop
    table->ids[k] = self;
  }
  table->count = xku::kMaxInstances;
  xku::CMessageLoop loop(nullptr);
  EXPECT_FALSE(loop.RegisterInstance());
  EXPECT_EQ(table->count, xku::kMaxInstances);
  EXPECT_FALSE(loop.registered());
  // Posting to entries whose loop is gone fails and frees their places.
  EXPECT_FALSE(loop.NotifyAllInstances(xku::kLanguageChangedId, "CurrentLanguage=1033\r\n", true));
  EXPECT_EQ(table->count, 0);
  EXPECT_TRUE(loop.RegisterInstance());
  EXPECT_EQ(table->count, 1);
}

// Any process of the machine may write the shared table (mode 0660), the mutex binds only those that keep to it:
// a count below 0 is taken as an empty table, one beyond it as a full one whose entries are looked at, and a
// registration lands in the table, never below or behind it.
TEST(Notification, ACountWrittenByAnotherProcessIsTakenWithinTheTable) {
  // One value just outside each end of the range and one near each end of the integer type, where
  // adding 1 to the largest would overflow.
  for (int32_t count : {-7, -0x7FFFFFFF, xku::kMaxInstances + 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    testing_support::TempRoot root;
    TableView table;
    table->count = count;  // the entries stay zero: no loop lives there
    xku::CMessageLoop loop(nullptr);
    ASSERT_TRUE(loop.RegisterInstance());
    EXPECT_EQ(table->count, 1);
    // The loop lands in entry 1 in all four cases. With kMaxInstances + 1 the table is read as
    // full, its zero entries are dropped as dead, and the count restarts from 0 before the loop is
    // added.
    EXPECT_EQ(table->ids[1], loop.address());
    EXPECT_EQ(loop.Instances(), std::vector<platform::LoopAddress>{loop.address()});
    loop.UnregisterInstance();
    EXPECT_EQ(table->count, 0);
  }
}

TEST(Notification, TheTableIsNeverChangedWithoutItsMutex) {
  testing_support::TempRoot root;
  TableView table;
  xku::CMessageLoop loop(nullptr);
  platform::Event held, release;
  // Another thread holds the mutex, so the registration on this thread has to wait for it.
  std::thread holder([&] {
    auto mutex = platform::NamedMutex::Open("XKU_MESSAGE_LOOP_MUTEX_REG_UNREG");
    ASSERT_EQ(mutex->Lock(), platform::WaitResult::Obtained);
    held.Set();
    release.Wait(10000);
    mutex->Unlock();
  });
  // Without this wait the registration could take the mutex before the holder does and succeed.
  ASSERT_TRUE(held.Wait(5000));
  EXPECT_FALSE(loop.RegisterInstance());  // a few bounded waits, then the change is skipped
  EXPECT_EQ(table->count, 0);
  release.Set();
  holder.join();
  EXPECT_TRUE(loop.RegisterInstance());
  EXPECT_EQ(table->count, 1);
}

TEST(Notification, EntriesOfEndedProcessesArePrunedAtRegistration) {
  testing_support::TempRoot root;
  TableView table;
  pid_t child = fork();
  if (child == 0) _exit(0);
  // The start time is read before waitpid, while the ended child still has its process entry; once
  // it is reaped there is nothing left to read it from.
  platform::LoopAddress dead{static_cast<uint32_t>(child), static_cast<uint32_t>(child), platform::ProcessStartTime(child)};
  waitpid(child, nullptr, 0);
  table->ids[1] = dead;
  table->count = 1;
  xku::CMessageLoop loop(nullptr);
  ASSERT_TRUE(loop.RegisterInstance());
  EXPECT_EQ(loop.Instances(), std::vector<platform::LoopAddress>{loop.address()});
}

TEST(Notification, AChangeReachesTheOtherManagerInTheProcessOnce) {
  PackRoot root({"Client.DEU.dll", "Client.FRA.dll"});
  Manager sender(root), receiver(root);
  RecordingDelegate own, other;
  own.LanguageManagerEventSubscribe(sender.manager);
  other.LanguageManagerEventSubscribe(receiver.manager);
  ASSERT_TRUE(sender->LoadLanguage(0x0407));
  // The receiver must have taken over 0x0407 before it loads the next language, or its change
  // would not start from that id.
  ASSERT_EQ(other.WaitFor(1).size(), 1u);
  EXPECT_EQ(receiver->GetCurrentLanguageInfo()->GetLanguageId(), 0x0407);
  ASSERT_TRUE(receiver->LoadLanguage(0x040C));
  ASSERT_EQ(own.WaitFor(2).size(), 2u);
  // Both managers finish their pending calls first, so a duplicate event would already be in the
  // lists compared below.
  ASSERT_TRUE(sender->WaitForDelegates(10000));
  ASSERT_TRUE(receiver->WaitForDelegates(10000));
  using Events = std::vector<std::pair<LANGID, LANGID>>;
  EXPECT_EQ(own.Events(), (Events{{0, 0x0407}, {0x0407, 0x040C}}));
  EXPECT_EQ(other.Events(), (Events{{0, 0x0407}, {0x0407, 0x040C}}));
  EXPECT_EQ(sender->GetCurrentLanguageInfo()->GetLanguageId(), 0x040C);
}

TEST(Notification, AChangeReachesTheOtherProcessOnceAndNeverTheSender) {
  PackRoot root({"Client.DEU.dll", "Client.FRA.dll"});
  Manager here(root);
  RecordingDelegate heard;
  heard.LanguageManagerEventSubscribe(here.manager);
  Child peer(BinDir() / "language_peer", {root.mask(), root.path().string()});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  ASSERT_EQ(here->messageLoop()->Instances().size(), 2u);

  // Decimal because the peer prints and reads decimal ids: 1031 is 0x0407 and 1036 is 0x040C.
  ASSERT_TRUE(here->LoadLanguage(1031));
  // Each line carries the peer's running count, so a second call for one change would show.
  EXPECT_TRUE(peer.WaitForLine("event 1 0 1031"));
  peer.Send("load 1036\n");
  EXPECT_TRUE(peer.WaitForLine("event 2 1031 1036"));
  // Waits until this manager has followed the peer to 1036; the third event is expected to name
  // 1036 as the old language.
  ASSERT_EQ(heard.WaitFor(2).size(), 2u);
  ASSERT_TRUE(here->LoadLanguage(1031));
  EXPECT_TRUE(peer.WaitForLine("event 3 1036 1031"));
  ASSERT_TRUE(here->WaitForDelegates(10000));
  using Events = std::vector<std::pair<LANGID, LANGID>>;
  EXPECT_EQ(heard.Events(), (Events{{0, 1031}, {1031, 1036}, {1036, 1031}}));

  peer.Send("quit\n");
  EXPECT_TRUE(peer.WaitForLine("bye"));
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(here->messageLoop()->Instances().size(), 1u);  // the peer unregistered as it ended
}

TEST(Notification, TheEntryOfAKilledProcessIsPruned) {
  PackRoot root({"Client.DEU.dll"});
  Manager here(root);
  Child peer(BinDir() / "language_peer", {root.mask(), root.path().string()});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  ASSERT_EQ(here->messageLoop()->Instances().size(), 2u);
  peer.Kill(SIGKILL);
  EXPECT_EQ(peer.Wait(), 128 + SIGKILL);
  ASSERT_EQ(here->messageLoop()->Instances().size(), 2u);  // it could not unregister

  // Posting to the dead peer makes the call return false and removes its entry, so the same call
  // succeeds below with one live loop left.
  EXPECT_FALSE(here->messageLoop()->NotifyAllInstances(xku::kLanguageChangedId, "CurrentLanguage=1031\r\n", false));
  EXPECT_EQ(here->messageLoop()->Instances(), std::vector<platform::LoopAddress>{here->messageLoop()->address()});
  EXPECT_TRUE(here->messageLoop()->NotifyAllInstances(xku::kLanguageChangedId, "CurrentLanguage=1031\r\n", false));
}

}  // namespace
}  // namespace language_test
