/*
 * Checks the tokenizer, the scoped lock, the buffer pool and the bounded formatter through their
 * public methods. The tokenizer cases run from a table through one helper, and a counting lock
 * shows how often the guard really locks. The pool test reads process-wide state, so its counts
 * hold only while no other buffer is borrowed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/Lockable.h"
#include "common/StringTokenizer.h"
#include "common/TempCharBuffer.h"

namespace {

std::vector<std::pair<std::string, bool>> Tokens(const char* text, const char* delimiters, bool show) {
  StringTokenizer tokenizer(text, delimiters, show);
  std::vector<std::pair<std::string, bool>> out;
  while (tokenizer.hasMoreTokens()) {
    // Asked before nextToken, because it describes the token still to come.
    bool delimiter = tokenizer.nextTokenIsDelim();
    out.emplace_back(tokenizer.nextToken(), delimiter);
  }
  return out;
}

TEST(StringTokenizer, SplitsAsTable) {
  using Out = std::vector<std::pair<std::string, bool>>;
  struct Case {
    const char* text;
    const char* delimiters;
    bool show;
    Out expected;
  } cases[] = {
      {"one,,two", ",", StringTokenizer::HIDEDELIMS, {{"one", false}, {"two", false}}},
      {"one,,two", ",", StringTokenizer::SHOWDELIMS, {{"one", false}, {",", true}, {",", true}, {"two", false}}},
      {",;,", ",;", StringTokenizer::HIDEDELIMS, {}},
      {"a=b\r\nc", "\r\n=", StringTokenizer::HIDEDELIMS, {{"a", false}, {"b", false}, {"c", false}}},
      {"", ",", StringTokenizer::SHOWDELIMS, {}},
      {"x", nullptr, StringTokenizer::HIDEDELIMS, {}},
      {nullptr, ",", StringTokenizer::HIDEDELIMS, {}},
  };
  for (const auto& c : cases) {
    // A null text must not be streamed as a char pointer, hence the substitute.
    EXPECT_EQ(Tokens(c.text, c.delimiters, c.show), c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(StringTokenizer, EmptyAndRestart) {
  StringTokenizer none(",,,", ",");
  EXPECT_FALSE(none.hasMoreTokens());
  EXPECT_EQ(none.nextToken(), nullptr);
  // With no token left, the answer is true although nextToken gives null.
  EXPECT_TRUE(none.nextTokenIsDelim());

  StringTokenizer words("a b", " ");
  EXPECT_EQ(words.tokenCount(), 2);
  EXPECT_STREQ(words.nextToken(), "a");
  EXPECT_STREQ(words.nextToken(), "b");
  words.restart();
  EXPECT_STREQ(words.nextToken(), "a");
}

class CountingLock : public ILockable {
 public:
  void Lock() override { ++locks; }
  void Unlock() override { ++unlocks; }
  int locks = 0, unlocks = 0;
};

TEST(CriticalSectionLock, HeldFlagMakesLockAndUnlockIdempotent) {
  CountingLock lock;
  {
    // Built as not held, so its destructor must not unlock.
    CriticalSectionLock guard(lock, false);
  }
  EXPECT_EQ(lock.unlocks, 0);
  {
    CriticalSectionLock guard(lock);
    guard.Lock();
    guard.Unlock();
    // Only the constructor's lock and the first Unlock reach the counter; the repeated calls and
    // the destructor find nothing to do.
    guard.Unlock();
  }
  EXPECT_EQ(lock.locks, 1);
  EXPECT_EQ(lock.unlocks, 1);

  CriticalSection recursive;
  recursive.Lock();
  // The same thread locks twice; a lock that is not recursive would hang here.
  recursive.Lock();
  recursive.Unlock();
  recursive.Unlock();
}

TEST(TempCharBuffer, PoolGrowsOnDemandAndKeepsItsLimit) {
  // This test program's pool: 4 buffers made at once, a returned one kept while the pool holds 4 or fewer.
  auto& pool = TempCharBuffer_Mgr::getInstance();
  EXPECT_EQ(pool.pooled(), 4u);
  {
    std::vector<std::unique_ptr<TempCharBuffer>> borrowed;
    for (int i = 0; i < 7; ++i) borrowed.push_back(std::make_unique<TempCharBuffer>());
    // Four buffers came from the pool and three were made on demand.
    EXPECT_EQ(pool.pooled(), 0u);
    for (auto& buffer : borrowed) {
      for (size_t i = 0; i < TempCharBuffer::BUFFER_LENGTH; ++i) ASSERT_EQ(buffer->getConstCharPtr()[i], 0);
    }
  }
  // Seven come back: the fifth still finds 4 pooled and is kept, the sixth and seventh find 5 and
  // are not.
  EXPECT_EQ(pool.pooled(), 5u);
}

TEST(SafeVsnprintf, CutsAndAlwaysTerminates) {
  char small[8];
  // Filled with a non-zero byte so that a missing terminator would show.
  std::memset(small, 'z', sizeof small);
  EXPECT_TRUE(safeSnprintf(small, sizeof small, "%s", "0123456789"));
  EXPECT_STREQ(small, "0123456");
  EXPECT_TRUE(safeSnprintf(small, sizeof small, "%d", 42));
  EXPECT_STREQ(small, "42");
  TempCharBuffer buffer;
  std::string longText(10000, 'a');
  EXPECT_EQ(std::strlen(formatInto(buffer, "%s", longText.c_str())), TempCharBuffer::BUFFER_LENGTH - 1);
}

}  // namespace
