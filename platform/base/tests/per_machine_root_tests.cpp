/*
 * Checks that a holder makes one instance for each machine root and hands the same pointer out
 * again, also to threads that ask together. Each test passes Get a maker that counts its calls, so
 * the counts show whether an instance was made or reused. TempRoot supplies the root in force, and
 * a second one stands for a move to another machine root.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/per_machine_root.h"
#include "testing/fixtures.h"

namespace {

struct Made {
  int serial = 0;
};

TEST(PerMachineRoot, EachRootHasItsOwnInstanceAndKeepsIt) {
  platform::PerMachineRoot<Made> holder;
  int makes = 0;
  // The count goes up before it is stored, so serial tells which make produced the instance: 1 for
  // the first root, 2 for the second.
  auto make = [&] { return std::make_unique<Made>(Made{++makes}); };
  Made* first = nullptr;
  {
    testing_support::TempRoot root;
    first = holder.Get(make);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(holder.Get(make), first);
  }
  {
    testing_support::TempRoot fresh;
    Made* second = holder.Get(make);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->serial, 2);
  }
  EXPECT_EQ(first->serial, 1);  // the first root's instance outlives the move to another root
  EXPECT_EQ(makes, 2);
}

TEST(PerMachineRoot, FailedRootIsTriedAgainOrGivenUpAsAsked) {
  struct Case {
    platform::FailedRoot onFailure;
    bool madeOnSecondCall;
  };
  for (const Case& c : {Case{platform::FailedRoot::TryAgain, true}, Case{platform::FailedRoot::GiveUp, false}}) {
    SCOPED_TRACE(c.madeOnSecondCall ? "TryAgain" : "GiveUp");
    testing_support::TempRoot root;
    platform::PerMachineRoot<Made> holder(c.onFailure);
    int calls = 0;
    auto failOnce = [&]() -> std::unique_ptr<Made> {
      return ++calls == 1 ? nullptr : std::make_unique<Made>(Made{calls});
    };
    EXPECT_EQ(holder.Get(failOnce), nullptr);
    EXPECT_EQ(holder.Get(failOnce) != nullptr, c.madeOnSecondCall);
    // After GiveUp the second Get returns null without calling the maker, so calls stays 1.
    EXPECT_EQ(calls, c.madeOnSecondCall ? 2 : 1);
  }
}

TEST(PerMachineRoot, ThreadsAskingAtOnceShareOneInstance) {
  testing_support::TempRoot root;
  platform::PerMachineRoot<Made> holder;
  std::atomic<int> makes{0};
  constexpr int kThreads = 8;
  std::vector<Made*> seen(kThreads, nullptr);
  // Holds the threads back until all have been started, so that their first calls of Get overlap
  // as far as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = holder.Get([&] { return std::make_unique<Made>(Made{++makes}); });
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(makes.load(), 1);
  for (Made* instance : seen) EXPECT_EQ(instance, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

}  // namespace
