/*
 * Pins down the value rules of the IPC types: payload buffers grow and cap their size, event names
 * match patterns token by token, and user agents compare by fields. The hash-bag lookups also
 * check that hashing and container comparison agree with each other, even where IsEqual is
 * stricter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipc/src/SIPoraValues.h"
#include "platform/portlib/containers.h"

namespace {

TEST(SIPoraPayload, SetDataGrowsByDoublingAndKeepsANul) {
  // The 4096 bytes would fit exactly, but the added NUL makes 4097, so the capacity doubles to
  // 8192 while the size stays 4096.
  SIPoraPayload payload(4096);
  std::string data(4096, 'x');
  payload.SetData(data.data(), 4096);
  EXPECT_EQ(payload.GetCapacity(), 8192);
  EXPECT_EQ(payload.GetSize(), 4096);
  EXPECT_EQ(payload.GetData()[4096], 0);

  SIPoraPayload empty(0);
  empty.SetData("abc", 3);
  EXPECT_EQ(empty.GetCapacity(), 4);
  EXPECT_STREQ(empty.GetString(), "abc");

  payload.SetData("y", 0);
  EXPECT_EQ(payload.GetSize(), 0);
  EXPECT_EQ(payload.GetData()[0], 0);
}

TEST(SIPoraPayload, SizeIsCappedAndCopiesCompareBySize) {
  SIPoraPayload a(16), b(4);
  a.SetSize(100);
  EXPECT_EQ(a.GetSize(), 16);
  a.SetSize(-3);
  EXPECT_EQ(a.GetSize(), 0);
  // Length 5 counts the literal's own NUL, so the comparison below covers all of the text.
  a.SetData("text", 5);
  b.CopyFrom(&a);
  EXPECT_EQ(b.GetCapacity(), 16);
  EXPECT_TRUE(b.IsEqual(&a));
  b.SetData("texT", 5);
  EXPECT_FALSE(b.IsEqual(&a));
  b.Allocate(8);  // smaller: keeps its buffer, but empties it
  EXPECT_EQ(b.GetCapacity(), 16);
  EXPECT_EQ(b.GetSize(), 0);
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(SIPoraEvent, StarMatchesOneOrMoreRemainingTokens) {
  // Tokens are compared with case, and a star needs at least one token left: "Call.*" rejects
  // "Call". Empty tokens are skipped, so "Call..Phone" equals "Call.Phone" and a trailing dot
  // changes nothing. A null on either side never matches.
  const MatchCase cases[] = {
      {"Call.*", "Call.Phone.x", true},
      {"Call.*", "Call.Phone", true},
      {"Call.*", "Call", false},
      {"Call.*", "call.Phone", false},
      {"Call.Phone", "Call.Phone", true},
      {"Call.Phone", "Call.Phone.x", false},
      {"Call.Phone", "Call.phone", false},
      {"*", "Anything.at.all", true},
      {"*", "", false},
      {"Call.Phone.x", "Call.Phone.x.", true},
      {"Call..Phone", "Call.Phone", true},
      {nullptr, "Call", false},
      {"Call", nullptr, false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern ? c.pattern : "(null)") + " ~ " + (c.name ? c.name : "(null)"));
    SIPoraEvent pattern(c.pattern), name(c.name);
    EXPECT_EQ(pattern.Matches(&name), c.matches);
    EXPECT_EQ(name.MatchedBy(&pattern), c.matches);
  }
}

TEST(SIPoraEvent, IdentityCountsCaseButContainersDoNot) {
  SIPoraEvent a("Call.Phone.X"), b("call.phone.x"), none(nullptr), none2(nullptr);
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_TRUE(none.IsEqual(&none2));
  EXPECT_FALSE(a.IsEqual(&none));
  platform::LockedHashBag bag;
  bag.Insert(&a);
  // The bag finds the entry through a name in other case, although IsEqual has just told the two
  // apart.
  EXPECT_EQ(bag.Find(b), &a);
  ISIPoraEvent* clone = a.Clone();
  EXPECT_STREQ(clone->GetName(), "Call.Phone.X");
  clone->Release();
}

TEST(SIPoraUserAgent, EqualityIgnoresCaseOfHostOnly) {
  SIPoraUserAgent a, b;
  EXPECT_EQ(a.GetName(), nullptr);
  a.SetName("bob");
  a.SetHost("Host.Example");
  a.SetPort(5);
  b.CopyFrom(&a);
  b.SetHost("host.example");
  EXPECT_TRUE(a.IsEqual(&b));
  b.SetName("Bob");
  EXPECT_FALSE(a.IsEqual(&b));
  b.SetName(nullptr);
  EXPECT_FALSE(a.IsEqual(&b));

  SIPoraUserAgent copy;
  a.SetTag(9);
  copy.CopyFrom(&a);
  EXPECT_EQ(copy.GetTag(), 9);
  EXPECT_EQ(copy.Hash(), a.Hash());
  platform::LockedHashBag bag;
  bag.Insert(&a);
  EXPECT_EQ(bag.Find(copy), &a);
  // An object of another type compares as -1, not as equal, even when its text is the agent's
  // name.
  EXPECT_EQ(copy.CompareTo(SIPoraEvent("bob")), -1);
}

}  // namespace
