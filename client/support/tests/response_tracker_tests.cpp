/*
 * One response record is built from a target, a sender, an event and a payload, then copied and
 * assigned, and all three records are checked after the originals have been released. This holds
 * only if each record owns its parts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/support/SIPoraResponseTracker.h"

namespace {

TEST(ResponseTracker, KeepsCopiesOfItsOwn) {
  SIPoraResponseTracker empty;
  EXPECT_EQ(empty.getTarget(), nullptr);
  EXPECT_EQ(empty.getSender(), nullptr);
  EXPECT_EQ(empty.getEvent(), nullptr);
  EXPECT_EQ(empty.getData(), nullptr);

  ISIPoraUserAgent* target = CreateSIPoraUserAgent();
  target->SetName("zvCallController");
  target->SetPort(5067);
  ISIPoraUserAgent* sender = CreateSIPoraUserAgent();
  sender->SetName("zvPopup_FreeToolbar");
  ISIPoraEvent* event = CreateSIPoraEvent("Call.Phone.SEP001");
  ISIPoraPayload* payload = CreateSIPoraPayload(4096);
  const std::string text = "ViewClass=LineQuery\r\n";
  // The size includes the terminating zero, 21 characters plus 1, so GetData can be compared as a
  // C string. The capacity of 4096 is carried over separately from that size.
  payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);

  SIPoraResponseTracker record(target, sender, payload, event);
  // the originals go; the record's parts stay
  target->Release();
  sender->Release();
  event->Release();
  payload->Release();
  SIPoraResponseTracker copy(record);
  SIPoraResponseTracker assigned;
  assigned = copy;
  for (const SIPoraResponseTracker* r : {&record, &copy, &assigned}) {
    ASSERT_NE(r->getTarget(), nullptr);
    EXPECT_STREQ(r->getTarget()->GetName(), "zvCallController");
    EXPECT_EQ(r->getTarget()->GetPort(), 5067);
    EXPECT_STREQ(r->getSender()->GetName(), "zvPopup_FreeToolbar");
    EXPECT_STREQ(r->getEvent()->GetName(), "Call.Phone.SEP001");
    EXPECT_EQ(r->getData()->GetSize(), static_cast<int>(text.size()) + 1);
    EXPECT_EQ(r->getData()->GetCapacity(), 4096);
    EXPECT_STREQ(r->getData()->GetData(), text.c_str());
  }
  EXPECT_NE(copy.getTarget(), record.getTarget());
  EXPECT_NE(copy.getEvent(), record.getEvent());
  // Null works differently on the two setters: the event pointer becomes null, while the payload
  // object remains and reports size 0. The original record keeps its event through both calls.
  copy.setEvent(nullptr);
  copy.setData(nullptr);
  EXPECT_EQ(copy.getEvent(), nullptr);
  EXPECT_EQ(copy.getData()->GetSize(), 0);
  EXPECT_STREQ(record.getEvent()->GetName(), "Call.Phone.SEP001");
}

}  // namespace
