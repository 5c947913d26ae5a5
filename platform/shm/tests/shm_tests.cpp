/*
 * Exercises shared segments and named mutexes through real attachments, threads and forked
 * processes. The segment tests follow one block through a generation: who initialises it, who sees
 * its writes, when it is zeroed again and which sizes it refuses. The mutex test checks recursion
 * and timeouts first, then kills a holder to see the abandoned result. Child processes report
 * through their exit status or a pipe, as a failed expectation in a child would not reach the
 * parent.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/shm/shm.h"
#include "testing/fixtures.h"

namespace {

struct Block {
  int initialised;
  int counter;
};

// Leaves counter alone, so a counter of 0 in a new generation proves the zeroing and not the
// initialiser.
void Init(void* memory) { static_cast<Block*>(memory)->initialised = 42; }

TEST(SharedSegment, FirstOfGenerationInitialisesAndLastEndsIt) {
  testing_support::TempRoot root;
  auto first = platform::SharedSegment::Attach("test.block", sizeof(Block), Init);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->first());
  auto* block = static_cast<Block*>(first->data());
  EXPECT_EQ(block->initialised, 42);
  block->counter = 7;

  auto second = platform::SharedSegment::Attach("test.block", sizeof(Block), Init);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->first());
  EXPECT_EQ(static_cast<Block*>(second->data())->counter, 7);

  // Both handles must go before the generation ends, although they belong to one process.
  first.reset();
  second.reset();
  auto next = platform::SharedSegment::Attach("test.block", sizeof(Block), Init);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->first());
  EXPECT_EQ(static_cast<Block*>(next->data())->counter, 0);
}

TEST(SharedSegment, OtherProcessSeesWritesAndItsCrashEndsNothingButItself) {
  testing_support::TempRoot root;
  auto mine = platform::SharedSegment::Attach("test.block", sizeof(Block), Init);
  ASSERT_TRUE(mine);
  pid_t child = fork();
  if (child == 0) {
    auto theirs = platform::SharedSegment::Attach("test.block", sizeof(Block), Init);
    // Being first here would mean the child missed the parent's live generation; exit status 1
    // carries that to the parent.
    if (!theirs || theirs->first()) _exit(1);
    static_cast<Block*>(theirs->data())->counter = 99;
    _exit(0);  // no detach: the kernel drops its lock as for a crash
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(static_cast<Block*>(mine->data())->counter, 99);
  // The child has been waited for, so its inherited copy of this handle's descriptor is closed too
  // and this reset ends the generation.
  mine.reset();
  // Both are gone (one without detaching): a new generation starts from zero.
  auto next = platform::SharedSegment::Attach("test.block", sizeof(Block), Init);
  EXPECT_TRUE(next->first());
}

TEST(SharedSegment, SizeMismatchWithLiveGenerationIsRefused) {
  testing_support::TempRoot root;
  auto mine = platform::SharedSegment::Attach("test.block", 64);
  ASSERT_TRUE(mine);
  std::string error;
  // The file is 64 bytes long and 128 are asked for, while the first handle keeps the generation
  // alive, so the attach is refused instead of resizing it.
  EXPECT_FALSE(platform::SharedSegment::Attach("test.block", 128, {}, 0660, &error));
  EXPECT_NE(error.find("size"), std::string::npos);
}

TEST(NamedMutex, RecursiveTimedAndAbandoned) {
  testing_support::TempRoot root;
  auto mutex = platform::NamedMutex::Open("Global\\TestMutex");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->Lock(0), platform::WaitResult::Obtained);
  EXPECT_EQ(mutex->Lock(0), platform::WaitResult::Obtained);  // recursive
  std::atomic<int> other{-1};
  // Needs another thread, because the holder itself would simply lock again.
  std::thread([&] { other = static_cast<int>(mutex->Lock(30)); }).join();
  EXPECT_EQ(other, static_cast<int>(platform::WaitResult::TimedOut));
  mutex->Unlock();
  mutex->Unlock();

  // A holder that dies leaves the mutex abandoned; the next waiter obtains it.
  int ready[2];
  // The child's byte says that it holds the mutex; without it the short lock below could get in
  // first.
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto theirs = platform::NamedMutex::Open("Global\\TestMutex");
    if (!theirs || theirs->Lock(1000) != platform::WaitResult::Obtained) _exit(1);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(mutex->Lock(20), platform::WaitResult::TimedOut);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Waiting for the child beforehand makes sure it is gone, so the result does not depend on how
  // fast it dies.
  EXPECT_EQ(mutex->Lock(2000), platform::WaitResult::Abandoned);
  mutex->Unlock();
  // An ordinary result shows that Lock repaired the mutex after the death; otherwise this would be
  // Failed.
  EXPECT_EQ(mutex->Lock(0), platform::WaitResult::Obtained);
  mutex->Unlock();
}

}  // namespace
