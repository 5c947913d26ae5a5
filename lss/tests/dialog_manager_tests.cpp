// The dialog and subscription registries and the user-data tracker, on small stand-ins for the SIP library's
// objects that count their references.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lss/src/DialogManagers.h"
#include "lss/src/zvsip/ZvSip.h"

namespace {

// Counts its live objects, so that a clone nobody released shows up as a higher number. Release()
// deletes the object, which suits the heap copies from Clone(); an event held as a member of a
// FakeSubscription ends with that subscription and must not be released.
class FakeEvent : public IZvSipEvent {
 public:
  explicit FakeEvent(std::string name) : name_(std::move(name)) { ++live; }
  ~FakeEvent() override { --live; }
  void Release() override { delete this; }
  const char* GetName() override { return name_.c_str(); }
  // Compares names exactly, case included.
  bool Matches(IZvSipEvent* other) override { return name_ == other->GetName(); }
  IZvSipEvent* Clone() override { return new FakeEvent(name_); }
  static inline int live = 0;

 private:
  std::string name_;
};

// A dialog or subscription; the test holds the first reference.
template <class Interface>
class FakeDialog : public Interface {
 public:
  FakeDialog(std::string callId, std::string remote) : callId_(std::move(callId)), remote_(std::move(remote)) {}
  // Only counts down and never deletes: the tests keep these objects on the stack and still read
  // refs after a manager has let go of them.
  void Release() override { --refs; }
  const char* GetLocalUri() override { return "sip:alice@example.org"; }
  const char* GetRemoteUri() override { return remote_.c_str(); }
  const char* GetCallId() override { return callId_.c_str(); }
  IZvSipDialog* AddRef() override {
    ++refs;
    return this;
  }
  void* GetUserData() override { return nullptr; }
  // Starts at the test's own reference, so 1 after a removal means that the manager gave back what
  // it took.
  int refs = 1;

 private:
  std::string callId_, remote_;
};

using FakeSipDialog = FakeDialog<IZvSipDialog>;

class FakeSubscription : public FakeDialog<IZvSipSubscription> {
 public:
  FakeSubscription(std::string callId, std::string remote, const char* event)
      : FakeDialog(std::move(callId), std::move(remote)), event_(event) {}
  const char* GetRemoteContact() override { return ""; }
  // Hands out the address of the member without a new reference, so a record that is to outlive
  // the subscription needs a clone.
  IZvSipEvent* GetEvent() override { return &event_; }

 private:
  FakeEvent event_;
};

const std::string kBob = "sip:bob@example.org";

TEST(MessageDialogMgr, KeepsTheFirstDialogOfACallIdAndOfAClientAndRemote) {
  FakeSipDialog first("call-1", kBob), again("call-1", kBob), second("call-2", kBob);
  {
    LssMessageDialogMgr manager;
    EXPECT_EQ(manager.Create(nullptr, "zvToolbar", "alice", ""), nullptr);
    LssMessageDialog* made = manager.Create(&first, "zvToolbar", "alice", "");
    ASSERT_NE(made, nullptr);
    // The Call-ID alone decides: another client and user with "call-1" get the existing record,
    // which keeps its first client name.
    EXPECT_EQ(manager.Create(&again, "zvOther", "carol", ""), made);
    EXPECT_EQ(made->clientName, "zvToolbar");
    EXPECT_EQ(again.refs, 1) << "a second Create took a reference it never gives back";
    EXPECT_EQ(made->remoteUri, kBob);

    LssMessageDialog* later = manager.Create(&second, "zvToolbar", "alice", "");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(manager.FindByCallId("call-2"), later);
    // Both dialogs share client and remote, and the lookup stays with the earlier one instead of
    // moving to the newest.
    EXPECT_EQ(manager.FindByClientAndRemote("zvToolbar", kBob), made);
    // The removed dialog shares its client and remote with "call-1" but does not own that entry,
    // so removing it must leave the entry alone.
    manager.Remove("call-2");
    EXPECT_EQ(manager.FindByClientAndRemote("zvToolbar", kBob), made);
    EXPECT_EQ(second.refs, 1);
    manager.Remove("call-unknown");
    EXPECT_EQ(manager.FindByCallId("call-1"), made);
    // Registered again while "call-1" still owns the client and remote entry, so that the next
    // removal shows whether the entry passes on to a dialog that is still open.
    manager.Create(&second, "zvToolbar", "alice", "");
    manager.Remove("call-1");
    // The entry named the first dialog: the second, still open, is found by its Call-ID only.
    EXPECT_EQ(manager.FindByClientAndRemote("zvToolbar", kBob), nullptr);
    EXPECT_NE(manager.FindByCallId("call-2"), nullptr);
    EXPECT_EQ(first.refs, 1);
  }
  // "call-2" was still registered when the manager went out of scope, so this reference can only
  // have come back through the destructor.
  EXPECT_EQ(second.refs, 1) << "the manager's destruction keeps a reference";
}

TEST(MessageDialogMgr, FindsADialogWithASessionBySessionOnly) {
  FakeSipDialog plain("call-1", kBob), opened("call-2", kBob);
  LssMessageDialogMgr manager;
  LssMessageDialog* withoutSession = manager.Create(&plain, "zvToolbar", "alice", "");
  LssMessageDialog* withSession = manager.Create(&opened, "zvToolbar", "alice", "s-1");
  // The first dialog was made with an empty session, yet an empty session finds nothing: it means
  // "no session" and is not a key.
  EXPECT_EQ(manager.FindBySession(""), nullptr);
  EXPECT_EQ(manager.FindBySession("s-1"), withSession);
  // The dialog with a session has the same client and remote, but this lookup passes over it,
  // before and after its removal.
  EXPECT_EQ(manager.FindByClientAndRemote("zvToolbar", kBob), withoutSession);
  manager.Remove("call-2");
  EXPECT_EQ(manager.FindBySession("s-1"), nullptr);
  EXPECT_EQ(manager.FindByClientAndRemote("zvToolbar", kBob), withoutSession);
}

TEST(SubscribeDialogMgr, RemovingALaterSubscriptionOfTheSameKeyLeavesTheFirstFindable) {
  FakeSubscription first("sub-1", kBob, "Presence"), again("sub-1", kBob, "Presence"),
      second("sub-2", kBob, "Presence"), other("sub-3", kBob, "Presence");
  // Taken after the four subscriptions exist, as each already holds one live event; only clones
  // made by the manager can raise the count above this.
  int eventsBefore = FakeEvent::live;
  {
    LssSubscribeDialogMgr manager;
    EXPECT_EQ(manager.Create(nullptr, first.GetEvent(), nullptr, "alice"), nullptr);
    LssSubscribeDialog* made = manager.Create(&first, first.GetEvent(), nullptr, "alice");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(manager.Create(&again, again.GetEvent(), nullptr, "carol"), made);
    EXPECT_EQ(again.refs, 1);
    EXPECT_EQ(made->EventName(), "Presence");
    EXPECT_EQ(manager.Find("alice", kBob, "Presence"), made);
    // The event name is matched with its case, and the next lookup shows that the user is part of
    // the key too.
    EXPECT_EQ(manager.Find("alice", kBob, "presence"), nullptr);
    EXPECT_EQ(manager.Find("carol", kBob, "Presence"), nullptr);

    // A different Call-ID with the same user, remote and event gets a record of its own, but the
    // key keeps leading to "sub-1".
    ASSERT_NE(manager.Create(&second, second.GetEvent(), nullptr, "alice"), nullptr);
    EXPECT_EQ(manager.Find("alice", kBob, "Presence"), made);
    manager.Remove("sub-2");
    EXPECT_EQ(manager.Find("alice", kBob, "Presence"), made);
    EXPECT_EQ(second.refs, 1);
    manager.Remove("sub-unknown");
    EXPECT_EQ(manager.Find("alice", kBob, "Presence"), made);
    manager.Remove("sub-1");
    EXPECT_EQ(manager.Find("alice", kBob, "Presence"), nullptr);
    EXPECT_EQ(first.refs, 1);

    // A new subscription of the key is found again.
    LssSubscribeDialog* fresh = manager.Create(&other, other.GetEvent(), nullptr, "alice");
    // The key was left empty by the removal of "sub-1", so "sub-3" can take it; a stale entry
    // would hide the new subscription.
    EXPECT_EQ(manager.Find("alice", kBob, "Presence"), fresh);
  }
  EXPECT_EQ(other.refs, 1);
  EXPECT_EQ(FakeEvent::live, eventsBefore) << "a record's clone of the event outlived it";
}

TEST(SubscribeDialogMgr, SubscriberCountHasNoFloor) {
  FakeSubscription subscription("sub-1", kBob, "Presence");
  LssSubscribeDialogMgr manager;
  LssSubscribeDialog* made = manager.Create(&subscription, subscription.GetEvent(), nullptr, "alice");
  ASSERT_NE(made, nullptr);
  // Both calls return the count after the change: from 0 it goes to -1, then 0, then 1. A count
  // held at zero would return 0, 1, 2 here.
  EXPECT_EQ(made->RemoveSubscriber(), -1);
  EXPECT_EQ(made->AddSubscriber(), 0);
  EXPECT_EQ(made->AddSubscriber(), 1);
}

// The tracker is reached through a shared instance, so the test checks only tokens it was given
// itself and assumes nothing about other entries.
TEST(UserDataTracker, ExactlyOneTakeGetsTheRecordAndTokensAreNeverReused) {
  UserDataTracker& tracker = UserDataTracker::Instance();
  int record = 0;
  void* token = tracker.Add(&record);
  EXPECT_TRUE(tracker.Contains(token));
  EXPECT_EQ(tracker.Take(token), &record);
  EXPECT_FALSE(tracker.Contains(token));
  EXPECT_EQ(tracker.Take(token), nullptr);

  // The same record added again, after its take and after a removal, gets a token of its own each time.
  std::set<void*> tokens{token};
  // Rounds 0 and 2 end with Take and round 1 with Remove, so a new token is asked for after either
  // way of giving one up. With the first token that makes four different ones for the same record.
  for (int i = 0; i < 3; ++i) {
    void* next = tracker.Add(&record);
    EXPECT_TRUE(tokens.insert(next).second) << "token reused";
    if (i % 2) {
      tracker.Remove(next);
    } else {
      EXPECT_EQ(tracker.Take(next), &record);
    }
    EXPECT_FALSE(tracker.Contains(next));
    EXPECT_EQ(tracker.Take(next), nullptr);
  }
  EXPECT_EQ(tracker.Take(nullptr), nullptr);
}

TEST(UserPartOf, StopsAtTheAtSignAndStartsAfterTheScheme) {
  struct Case {
    const char* uri;
    const char* user;
  } cases[] = {
      {"sip:alice@example.org", "alice"},
      {"sip:alice@127.0.0.1:5062", "alice"},
      {"alice@example.org", "alice"},
      {"sip:alice", "alice"},
      {"alice", "alice"},
      {"sip:@example.org", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UserPartOf(c.uri), c.user) << c.uri;
}

}  // namespace
