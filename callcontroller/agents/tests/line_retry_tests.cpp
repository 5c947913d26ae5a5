// The poll timer's line retry: when it runs, what its result does to the line state, and the one PhoneStatus
// publication a successful retry sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callcontroller/agents/LineRetry.h"

namespace {

struct RetryCase {
  const char* name;
  bool linesUp, lineStartFailed;
  std::vector<bool> outcomes;  // what the retries return, in turn
  int ticks;
  std::vector<int> retryTicks;  // the ticks at which a retry ran
  int publications;
  bool linesUpAfter;
};

TEST(LineRetry, RunsEveryThirtiethTickWhileTheLinesStayDownAndPublishesOnlyASuccess) {
  const RetryCase cases[] = {
      {"down: first retry at 30, then every 30", false, true, {false, false, false}, 95, {30, 60, 90}, 0, false},
      {"a retry that succeeds ends the retries", false, true, {false, true}, 150, {30, 60}, 1, true},
      {"up at once", false, true, {true}, 90, {30}, 1, true},
      {"29 ticks are not enough", false, true, {true}, 29, {}, 0, false},
      {"lines up from the start: never", true, false, {}, 120, {}, 0, true},
      {"down without a failed start: never", false, false, {}, 120, {}, 0, false},
  };
  for (const RetryCase& c : cases) {
    TLineRetry retry;
    bool linesUp = c.linesUp;
    bool lineStartFailed = c.lineStartFailed;
    size_t next = 0;
    std::vector<int> retried;
    std::vector<std::string> published;
    for (int tick = 1; tick <= c.ticks; ++tick) {
      retry.Tick(
          linesUp, lineStartFailed,
          [&] {
            retried.push_back(tick);
            return next < c.outcomes.size() ? static_cast<bool>(c.outcomes[next++]) : false;
          },
          [&](const std::string& text) { published.push_back(text); });
      EXPECT_EQ(lineStartFailed, !linesUp && (c.lineStartFailed || !retried.empty())) << c.name << " tick " << tick;
    }
    EXPECT_EQ(retried, c.retryTicks) << c.name;
    ASSERT_EQ(static_cast<int>(published.size()), c.publications) << c.name;
    for (const std::string& text : published) {
      EXPECT_EQ(text, "ViewClass=PhoneStatus\r\nPhoneID=MyPhoneName\r\nStatus=Connected\r\n") << c.name;
    }
    EXPECT_EQ(linesUp, c.linesUpAfter) << c.name;
  }
}

}  // namespace
