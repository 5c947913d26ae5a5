// A hub that takes the connection and never answers keeps a log-in waiting for seconds; the main loop must
// go on meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "callcontroller/app/SDIAppForm.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"
#include "testing/tcp_peer.h"

namespace {

using testing_support::SilentListener;

TEST(AgentsAndTheMainLoop, APostedItemRunsWhileALogInWaitsForASilentHub) {
  testing_support::TempRoot root;
  SilentListener hub;
  ASSERT_NE(hub.Port(), 0);
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\zvLocalSipServer",
                                     platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  key.WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(hub.Port()));

  platform::MessageQueue loop;
  TSDIAppForm form(loop);
  ASSERT_TRUE(form.Agents);
  ASSERT_TRUE(testing_support::WaitUntil([&] { return form.Agents->Flags().CallControllerPending; }, 2000));
  EXPECT_TRUE(form.Agents->AttemptRunning());

  bool ran = false;
  auto posted = std::chrono::steady_clock::now();
  ASSERT_TRUE(form.PostToMain([&] { ran = true; }));
  platform::ThreadMessage message;
  while (!ran && std::chrono::steady_clock::now() - posted < std::chrono::seconds(2)) {
    ASSERT_TRUE(loop.Get(message, 100));
    if (message.id != 0) form.HandleMessage(message);
  }
  EXPECT_TRUE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(100));
  // The log-in is still waiting on the silent hub.
  EXPECT_TRUE(form.Agents->AttemptRunning());
  EXPECT_TRUE(form.Close());
}

// The telephony layer posts its callbacks to the main thread's loop, the agents post requests through the
// form: both are one queue, run from the main loop in the order they were posted.
TEST(AgentsAndTheMainLoop, TelephonyPostsAndAgentRequestsShareOneQueueInPostOrder) {
  testing_support::TempRoot root;
  platform::MessageQueue loop;
  TSDIAppForm form(loop);
  platform::LoopPoster mainThread = platform::ThreadLoop::Current();
  ASSERT_FALSE(mainThread.Empty());

  std::vector<int> ran;
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) {
      if (i % 2 == 0) {
        ASSERT_TRUE(mainThread.Post([&ran, i] { ran.push_back(i); }));
      } else {
        ASSERT_TRUE(form.PostToMain([&ran, i] { ran.push_back(i); }));
      }
    }
  });
  other.join();
  EXPECT_TRUE(ran.empty());  // nothing runs off the main loop
  platform::ThreadMessage message;
  auto start = std::chrono::steady_clock::now();
  while (ran.size() < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    ASSERT_TRUE(loop.Get(message, 100));
    if (message.id != 0) form.HandleMessage(message);
  }
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(ran, expected);
  EXPECT_TRUE(form.Close());
}

}  // namespace
