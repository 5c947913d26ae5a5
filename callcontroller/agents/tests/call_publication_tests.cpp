// The CallInfo and CallState texts of a call row: every line in its place, integers signed, flags as 1/0, the
// conference flags taken from the state, and provider texts kept on their own line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "callcontroller/agents/CallPublications.h"

namespace {

// An inbound call ringing on line 2, address 0, from 5551234 to 2001.
TCallInfo RingingRow() {
  TCallInfo row;
  // 65538 is below 2^31, so its signed text is the same number. Handles above that limit have
  // their own cases further down.
  row.CallID = 65538;
  row.CallState = LINECALLSTATE_OFFERING;
  row.LineID = 2;
  row.AddressID = 0;
  row.Outbound = false;
  row.CalledNumber = "2001";
  row.CallerNumber = "5551234";
  row.Origin = LINECALLORIGIN_INBOUND;
  return row;
}

// Puts CRLF after the last line too, so a comparison with this text also fails when a publication
// lacks its final line end.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(CallPublications, BothKindsCarryTheRowInTheirOrder) {
  // The whole text is compared, which pins the order: Id=-1 is the second line of CallState but
  // follows address_id in CallInfo.
  TCallInfo row = RingingRow();
  EXPECT_EQ(CallStateText(row, "MyPhoneName"),
            Lines({"ViewClass=CallState", "Id=-1", "phone_id=MyPhoneName", "call_id=65538", "call_state=2",
                   "is_conferenced=0", "is_conference=0", "is_transfered=0", "line_id=2", "address_id=0",
                   "call_type=Inbound", "called_number=2001", "called_name=", "caller_name=", "caller_number=5551234",
                   "origin=128", "ButtonID=0", "RemoteMultiline=0"}));
  // The second comparison uses changed fields, so both spellings of call_type and non-zero button
  // values are seen.
  row.Outbound = true;
  row.Transfered = true;
  row.ButtonID = 3;
  row.RemoteMultiline = 1;
  row.CallerName = "Alice";
  EXPECT_EQ(CallInfoText(row, "MyPhoneName"),
            Lines({"ViewClass=CallInfo", "phone_id=MyPhoneName", "call_id=65538", "call_state=2", "is_conferenced=0",
                   "is_conference=0", "is_transfered=1", "line_id=2", "address_id=0", "Id=-1", "call_type=Outbound",
                   "called_number=2001", "called_name=", "caller_name=Alice", "caller_number=5551234", "origin=128",
                   "ButtonID=3", "RemoteMultiline=1"}));
}

TEST(CallPublications, ValuesAreWrittenAsTheirClientsReadThem) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas of the table cannot capture; whatever a case needs
    // must be set through the row.
    void (*shape)(TCallInfo&);
    std::vector<std::string> expected;  // lines that must be in the CallState text
  };
  const Case cases[] = {
      {"a handle at or above 2^31 is negative", [](TCallInfo& r) { r.CallID = 0x80000001; },
       {"call_id=-2147483647"}},
      {"the highest handle", [](TCallInfo& r) { r.CallID = 0xFFFFFFFF; }, {"call_id=-1"}},
      {"conferenced: a party of the conference",
       [](TCallInfo& r) {
         // The row carries the opposite flag on purpose: the state decides, so Conference=true
         // must still come out as is_conference=0.
         r.CallState = LINECALLSTATE_CONFERENCED;
         r.Conference = true;
       },
       {"call_state=2048", "is_conferenced=1", "is_conference=0"}},
      {"on hold pending a conference: the conference being set up",
       [](TCallInfo& r) {
         // The mirror case: Conferenced=true is overruled and the text says is_conference=1.
         r.CallState = LINECALLSTATE_ONHOLDPENDCONF;
         r.Conferenced = true;
       },
       {"call_state=4096", "is_conferenced=0", "is_conference=1"}},
      {"other states keep the flags as they are",
       [](TCallInfo& r) {
         r.CallState = LINECALLSTATE_CONNECTED;
         r.Conferenced = true;
         r.Conference = true;
       },
       {"call_state=256", "is_conferenced=1", "is_conference=1"}},
      {"a line end in a caller name from the provider becomes a blank",
       [](TCallInfo& r) { r.CallerName = "Eve\r\nViewClass=PhoneStatus\nx"; },
       {"caller_name=Eve  ViewClass=PhoneStatus x"}},
      {"a row without a call publishes its reset values", [](TCallInfo& r) { r.Reset(); },
       {"call_id=0", "call_state=1", "call_type=Outbound", "origin=16"}},
  };
  for (const Case& c : cases) {
    TCallInfo row = RingingRow();
    c.shape(row);
    std::vector<std::string> lines;
    std::string text = CallStateText(row, "MyPhoneName");
    // Splits at CRLF pairs alone, so a lone CR or LF would stay inside its line and spoil the
    // exact match below. A text without a final CRLF stops the test here.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << c.name;
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    // The count guards against a value that breaks out of its line: the CRLF inside the caller
    // name would give 19 lines. Each CR and LF turns into one blank, hence two blanks after Eve
    // and one before x.
    EXPECT_EQ(lines.size(), 18u) << c.name;
    for (const std::string& line : c.expected) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.name << ": " << line << "\n" << text;
    }
  }
}

TEST(CallPublications, TheConferenceFlagsStayInTheRowAndEachPublicationIsSentOnce) {
  TCallInfo row = RingingRow();
  row.CallState = LINECALLSTATE_ONHOLDPENDCONF;
  // Starts with the flag that does not fit the state, so the checks below show that publishing
  // corrects the row itself and not just the text.
  row.Conferenced = true;
  std::vector<std::string> sent;
  TPublicationSender send = [&sent](const std::string& text) {
    sent.push_back(text);
    return true;
  };
  PublishCallState(row, "MyPhoneName", send);
  EXPECT_TRUE(row.Conference);
  EXPECT_FALSE(row.Conferenced);
  PublishCallInfo(row, "MyPhoneName", send);
  // Asserted before the elements are read, because indexing a shorter vector would be undefined.
  ASSERT_EQ(sent.size(), 2u);
  // With start position 0, rfind can match at the beginning alone, which makes this a prefix test.
  EXPECT_EQ(sent[0].rfind("ViewClass=CallState\r\n", 0), 0u);
  EXPECT_EQ(sent[1].rfind("ViewClass=CallInfo\r\n", 0), 0u);
  PublishCallState(row, "MyPhoneName", nullptr);  // no client: built and dropped
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
