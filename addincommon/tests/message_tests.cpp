// The payload message classes filled from crafted payload texts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "addincommon/CallMessages.h"
#include "addincommon/QueryMessages.h"

namespace {

// Lines of key=value, each ended by CR LF.
std::string Payload(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  // The pairs go out in the order given and nothing is escaped, so a test decides the line order
  // and may put "=" inside a value. The last line gets its CR LF too, which matters to a parser
  // that reads only finished lines.
  std::string text;
  for (const auto& [key, value] : pairs) text += key + "=" + value + "\r\n";
  return text;
}

TEST(CallMessages, CallInfoReadsEveryKeyAndAbsentNumbersAreZero) {
  CallStateMessage m;
  m.Parse(Payload({{"ViewClass", "CallState"}, {"phone_id", "SEP001"}, {"call_id", "17"}, {"call_state", "4"},
                   {"is_conferenced", "1"}, {"is_transfered", "2"}, {"Id", "55"}, {"call_type", "outbound"},
                   {"called_number", "200"}, {"caller_name", "Ann=Lee"}, {"shared", "-1"},
                   {"LastRedirectName", "Bob"}})
              .c_str());
  EXPECT_EQ(m.m_strViewClass, "CallState");
  EXPECT_EQ(m.phoneId, "SEP001");
  EXPECT_EQ(m.callId, 17);
  EXPECT_EQ(m.callState, 4);
  // The three flags are given as "1", "2" and "-1". The first two read as true and "-1" as false,
  // so a flag needs a number above zero, not just one other than zero.
  EXPECT_TRUE(m.conferenced);
  EXPECT_FALSE(m.conference);
  EXPECT_TRUE(m.transferred);
  EXPECT_EQ(m.recordId, 55);
  EXPECT_EQ(m.m_strId, "");  // "Id" goes to the record id only
  // The word in call_type becomes the code 2, the same code the dialled-number history uses for
  // outbound.
  EXPECT_EQ(m.callDirection, 2);
  EXPECT_EQ(m.calledNumber, "200");
  // The line is split at its first "=" only, so the second one stays in the name.
  EXPECT_EQ(m.callerName, "Ann=Lee");
  EXPECT_FALSE(m.shared);
  EXPECT_EQ(m.lastRedirectName, "Bob");
  // Read and absent: 0, not the record's -1.
  EXPECT_EQ(m.lineId, 0);
  EXPECT_EQ(m.addressId, 0);
  EXPECT_EQ(m.origin, 0);
  EXPECT_EQ(m.buttonId, 0);

  // A message that has not been parsed has line id -1, whereas parsing a payload without the key
  // gives 0. Code that tests for -1 therefore learns only that nothing was parsed.
  CallInfoMessage fresh;
  EXPECT_EQ(fresh.lineId, -1);
  EXPECT_EQ(fresh.callDirection, 0);
}

TEST(CallMessages, LineQueryResultReadsTheKeysOfItsIndex) {
  // The page describes rows 1 and 3 and leaves out row 2, so reading the wrong suffix yields other
  // values or none.
  const std::string page = Payload({{"ViewClass", "LineQueryResult"}, {"Id", "LINE_QUERY_IDx"}, {"Count", "3"},
                                    {"Name1", "first"}, {"LineID1", "11"}, {"Name3", "third"}, {"LineID3", "33"},
                                    {"PhoneID3", "SEP3"}, {"CallType3", "Inbound"}, {"ButtonLabel3", "L3"},
                                    {"ButtonIgnored3", "1"}, {"MainNumber", "100"}, {"TAPIMode", "1"},
                                    {"AutoSelectButton", "2"}});
  struct Case {
    const char* name;
    std::string text;
    int index;
    const char* lineName;
    int lineId;
    const char* server;
  };
  const Case cases[] = {
      {"index 2 reads the keys ending in 3", page + "Index=2\r\nBrelIP=10.0.0.9\r\n", 2, "third", 33, "10.0.0.9"},
      {"no index reads the keys ending in 1", page, 0, "first", 11, ""},
  };
  for (const auto& c : cases) {
    // Index counts from 0 and the key endings from 1, so Index=2 reads Name3 and LineID3. Without
    // an Index it is 0, and the keys ending in 1 are read.
    LineQueryResultMessage m;
    m.Parse(c.text.c_str());
    EXPECT_EQ(m.index, c.index) << c.name;
    EXPECT_EQ(m.count, 3) << c.name;
    EXPECT_EQ(m.m_strId, "LINE_QUERY_IDx") << c.name;
    EXPECT_EQ(m.lineName, c.lineName) << c.name;
    EXPECT_EQ(m.lineId, c.lineId) << c.name;
    // The one BrelIP value is stored in both the button and the settings, and both stay empty when
    // the key is absent.
    EXPECT_EQ(m.button.serverAddress, c.server) << c.name;
    EXPECT_EQ(m.settings.serverAddress, c.server) << c.name;
    // The settings keys have no number at their end, so they give the same values whichever row
    // the index selects.
    EXPECT_EQ(m.settings.mainNumber, "100") << c.name;
    EXPECT_TRUE(m.settings.tapiMode) << c.name;
    EXPECT_EQ(m.settings.autoSelectButton, 2) << c.name;
  }
  LineQueryResultMessage third;
  third.Parse(cases[0].text.c_str());
  // PhoneID3 feeds three fields: the message's own phone id, the button's, and the phone name in
  // the settings.
  EXPECT_EQ(third.phoneId, "SEP3");
  EXPECT_EQ(third.button.phoneId, "SEP3");
  EXPECT_EQ(third.settings.phoneName, "SEP3");
  EXPECT_EQ(third.callDirection, 1);
  EXPECT_EQ(third.button.label, "L3");
  EXPECT_TRUE(third.button.ignored);
}

TEST(CallMessages, LineNotificationTypesAndCodes) {
  struct Case { const char* type; const char* message; int known, code; };
  // The type and the message are judged separately: "lineerror" is no known type, yet LINE_CREATE
  // still gives code 9. Both comparisons mind the case, so "line_close" gives code 0 where
  // LINE_CLOSE gives 8.
  const Case cases[] = {
      {"LineError", "LINE_ERR_READ", 1, 1},     {"LineInfo", "LINE_ERR_DISCONNECT", 1, 4},
      {"Event", "LINE_CLOSE", 1, 8},            {"Feature", "LINEDEVSTATE_REINIT", 1, 11},
      {"lineerror", "LINE_CREATE", 0, 9},       {"Other", "line_close", 0, 0},
      {"", "LINEDEVSTATE_OUTOFSERVICE", 0, 10},
  };
  for (const auto& c : cases) {
    LineNotificationMessage m;
    m.Parse(Payload({{"ViewClass", "LineNotification"}, {"Type", c.type}, {"LineID", "3"}, {"Message", c.message}})
                .c_str());
    EXPECT_EQ(m.knownType, c.known) << c.type;
    EXPECT_EQ(m.errorCode, c.code) << c.message;
    EXPECT_EQ(m.lineId, 3);
    EXPECT_EQ(m.message, c.message);
  }
}

TEST(CallMessages, NotificationReadsItsThreeLinesByPositionAndNoFurther) {
  struct Case {
    const char* name;
    std::string text;
    const char* first;
    const char* type;
    const char* message;
  };
  // Each of the three lines counts only if its own key stands in its own place. With Type first
  // and ViewClass second both values are empty, but Message is still in third place and is read. A
  // line without "=" or without a value gives empty text and does not stop the lines after it.
  const Case cases[] = {
      {"in order", "ViewClass=Notification\r\nType=Event\r\nMessage=LINE_CLOSE\r\n", "Notification", "Event",
       "LINE_CLOSE"},
      {"another order fills what sits in place", "Type=Event\r\nViewClass=Notification\r\nMessage=LINE_CLOSE\r\n", "",
       "", "LINE_CLOSE"},
      {"text after the last CR LF is ignored", "ViewClass=Notification\r\nType=Event\r\nMessage=LINE_CLOSE", "Notification",
       "Event", ""},
      {"a word that ends its line", "ViewClass\r\nType=\r\nMessage=x\r\n", "", "", "x"},
      {"a value is cut at 199", "ViewClass=" + std::string(300, 'v') + "\r\n", nullptr, "", ""},
  };
  for (const auto& c : cases) {
    NotificationMessage m;
    m.Parse(c.text.c_str());
    // A null expectation marks the case of the long value, whose result is built here: of 300
    // characters, 199 are kept.
    if (c.first)
      EXPECT_EQ(m.firstLineValue, c.first) << c.name;
    else
      EXPECT_EQ(m.firstLineValue, std::string(199, 'v')) << c.name;
    EXPECT_EQ(m.type, c.type) << c.name;
    EXPECT_EQ(m.message, c.message) << c.name;
    // Reading by position bypasses the key dictionary, so the view class common to the other
    // messages stays empty even when the text has a ViewClass line. The value is found in
    // firstLineValue instead.
    EXPECT_TRUE(m.m_strViewClass.empty()) << c.name;
    EXPECT_TRUE(m.m_dictionary.empty()) << c.name;
  }
}

TEST(CallMessages, NoticesLookupsAndResponses) {
  struct TrackerCase { const char* availability; bool connected; };
  // Case does not matter for Availability, but blanks do: "connected " with a blank at its end is
  // not connected.
  for (const auto& c : {TrackerCase{"Connected", true}, TrackerCase{"connected", true},
                        TrackerCase{"connected ", false}, TrackerCase{"", false}}) {
    TrackerNotificationMessage m;
    m.Parse(Payload({{"ViewClass", "TrackerNotify"}, {"TrackedName", "zvCallController"},
                     {"Availability", c.availability}, {"ServerStatus", "UP"}})
                .c_str());
    EXPECT_EQ(m.connected, c.connected) << '"' << c.availability << '"';
    EXPECT_EQ(m.trackedName, "zvCallController");
    EXPECT_EQ(m.serverStatus, "UP");
  }
  struct SourceCase { const char* text; int source; };
  // Here case does matter: "Outlook" is 3, while "outlook" falls to 4, the value for a source that
  // is not recognised, as does empty text.
  for (const auto& c : {SourceCase{"Corporate", 1}, SourceCase{"Personal", 2}, SourceCase{"Outlook", 3},
                        SourceCase{"outlook", 4}, SourceCase{"", 4}}) {
    CallInfoLookupMessage m;
    m.Parse(Payload({{"ViewClass", "CallInfoLookup"}, {"DataSource", c.text}, {"DisplayName", "Ann"},
                     {"PKID", "x"}, {"Message", "away"}, {"call_id", "5"}})
                .c_str());
    EXPECT_EQ(m.dataSource, c.source) << c.text;
    // The text is kept as it came, so an unrecognised source can still be read after its code has
    // become 4.
    EXPECT_EQ(m.m_strDataSource, c.text);
    EXPECT_EQ(m.displayName, "Ann");
    // Text that does not start with a number reads as 0, the same as an absent key.
    EXPECT_EQ(m.pkid, 0);
    // The member is named through its base so that it is clear which message text is meant: the
    // contact's, filled from the key "Message".
    EXPECT_EQ(m.ContactRecord::message, "away");
    EXPECT_EQ(m.callId, 5);
  }
  struct StateCase { const char* state; bool terminated; };
  // The state is compared with its case, unlike Availability above, so "Terminated" does not end a
  // subscription.
  for (const auto& c : {StateCase{"terminated", true}, StateCase{"Terminated", false}, StateCase{"active", false}}) {
    SubscriptionStateMessage m;
    m.Parse(Payload({{"Event", "Call.Phone.SEP1"}, {"SubscriptionState", c.state}}).c_str());
    EXPECT_EQ(m.IsTerminated(), c.terminated) << c.state;
    EXPECT_EQ(m.event, "Call.Phone.SEP1");
  }
  // The constructor takes the status before the sequence, but the text has Cseq before
  // SipErrorCode. The different numbers 404 and 12 would reveal a swap, both in the text and after
  // reading it back.
  const SIPResponseMessage response("zvCallController", "zvXKUOfficeToolbar7", 404, 12);
  EXPECT_EQ(response.ToPayloadText(), "Sender=zvCallController\r\nTarget=zvXKUOfficeToolbar7\r\nCseq=12\r\nSipErrorCode=404\r\n");
  SIPResponseMessage back;
  back.Parse(response.ToPayloadText().c_str());
  EXPECT_EQ(back.sender, "zvCallController");
  EXPECT_EQ(back.target, "zvXKUOfficeToolbar7");
  EXPECT_EQ(back.statusCode, 404);
  EXPECT_EQ(back.sequence, 12);
}

TEST(QueryMessages, PagesReadRowsOneToCountCappedAtAThousand) {
  struct Case {
    const char* name;
    std::string countText;
    bool rows;  // the page carries DisplayName#1 and #2
    size_t contacts;
    int count;  // as the message keeps it
    const char* second;
  };
  // Count alone decides how many rows are made. "3" with two rows present adds a blank third one,
  // and "2x" reads as 2. "-4" makes no rows, though the message keeps the -4. A billion is cut to
  // 1000 in both the rows and the count kept.
  const Case cases[] = {
      {"two rows", "2", true, 2, 2, "Bob"},
      {"more rows than present", "3", true, 3, 3, "Bob"},
      {"Count with a letter", "2x", true, 2, 2, "Bob"},
      {"no Count", "", true, 0, 0, ""},
      {"negative Count", "-4", true, 0, -4, ""},
      {"rows without #", "2", false, 2, 2, ""},
      {"ten to the ninth", "1000000000", true, 1000, 1000, "Bob"},
  };
  for (const auto& c : cases) {
    std::string text = Payload({{"ViewClass", "DirQueryResult"}, {"Id", "SEARCH_CORPORATE_IDs"}, {"Page", "1"},
                                {"TotalResults", "2"}, {"Status", "OK"}});
    // Empty text here means that the Count line is left out altogether, not sent without a value.
    if (!c.countText.empty()) text += "Count=" + c.countText + "\r\n";
    text += c.rows ? Payload({{"DisplayName#1", "Ann"}, {"DisplayName#2", "Bob"}, {"PKID#2", "42"}})
                   : Payload({{"DisplayName1", "Ann"}, {"DisplayName2", "Bob"}});
    ContactQueryResultMessage m;
    // The time limit guards the cap: a parser that walked through all of the billion announced
    // rows would give itself away here. It is a steady clock so that a change of the system time
    // cannot disturb the measurement.
    const auto start = std::chrono::steady_clock::now();
    m.Parse(text.c_str());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    // This has to be an ASSERT, because the checks below index into the rows and must not run on a
    // shorter list.
    ASSERT_EQ(m.contacts.size(), c.contacts) << c.name;
    EXPECT_EQ(m.count, c.count) << c.name;
    EXPECT_EQ(m.m_strId, "SEARCH_CORPORATE_IDs");
    EXPECT_EQ(m.status, "OK");
    EXPECT_EQ(m.page, 1);
    if (c.contacts >= 2) {
      EXPECT_EQ(m.contacts[1].displayName, c.second) << c.name;
      // Without "#" in the keys the rows are still made from Count, but their fields find no
      // values, so the id is 0 and the name empty.
      EXPECT_EQ(m.contacts[1].pkid, c.rows ? 42 : 0) << c.name;
    }
    if (c.contacts >= 3) {
      // No keys exist for the third row, so it holds empty text and 0; a consumer must expect such
      // blank rows.
      EXPECT_EQ(m.contacts[2].displayName, "") << c.name;
      EXPECT_EQ(m.contacts[2].pkid, 0) << c.name;
    }
  }
}

TEST(QueryMessages, RowsOfEachReply) {
  SpeedDialQueryResultMessage speed;
  EXPECT_EQ(speed.page, -1);
  // The rows number 1 and 3 with a gap at 2. The gap becomes a blank entry, so "Cid" stays at
  // index 2 and entry positions keep matching the key numbers. These keys have no "#", unlike
  // those of the contact pages.
  speed.Parse(Payload({{"ViewClass", "DirQueryResult"}, {"Count", "3"}, {"PKID1", "7"}, {"Name1", "Ann"},
                       {"Number1", "201"}, {"PKID3", "9"}, {"Name3", "Cid"}})
                  .c_str());
  ASSERT_EQ(speed.entries.size(), 3u);
  EXPECT_EQ(speed.page, 0);  // read and absent
  EXPECT_EQ(speed.entries[0].number, "201");
  EXPECT_EQ(speed.entries[1].pkid, 0);
  EXPECT_EQ(speed.entries[1].name, "");
  EXPECT_EQ(speed.entries[2].name, "Cid");

  UserPhonesQueryMessage phones;
  phones.Parse(Payload({{"ViewClass", "DirQueryResult"}, {"Count", "1"}, {"PKID1", "3"}, {"PhoneName1", "SEP9"},
                        {"PhoneSysID1", "2"}, {"RouterIPAddr1", "10.1.1.1"}, {"PhonePassword1", "s3cret"}})
                   .c_str());
  ASSERT_EQ(phones.phones.size(), 1u);
  EXPECT_EQ(phones.phones[0].recordId, 3);
  EXPECT_EQ(phones.phones[0].phoneName, "SEP9");
  EXPECT_EQ(phones.phones[0].phoneSystemId, 2);
  // The address comes from the key RouterIPAddr1, so the name of the field does not tell which key
  // to look for.
  EXPECT_EQ(phones.phones[0].serverAddress, "10.1.1.1");
  // The payload does carry a PhonePassword1, but the value is not taken over: the field stays
  // empty.
  EXPECT_EQ(phones.phones[0].phonePassword, "");

  UserAccountQueryMessage accounts;
  // This payload has no ViewClass line; the rows are read without it.
  accounts.Parse(Payload({{"Count", "1"}, {"PKID1", "5"}, {"OrgID1", "6"}, {"FK_UserTypeID1", "7"},
                          {"LoginName1", "ann"}, {"DisplayName1", "Ann Lee"}})
                     .c_str());
  ASSERT_EQ(accounts.accounts.size(), 1u);
  EXPECT_EQ(accounts.accounts[0].userTypeId, 7);
  EXPECT_EQ(accounts.accounts[0].displayName, "Ann Lee");

  LogQueryResultMessage log;
  // The slash in "Date/Time1" is part of the key, and the date text is passed on as it came,
  // without being converted.
  log.Parse(Payload({{"ViewClass", "LogQueryResult"}, {"Count", "1"}, {"Date/Time1", "3/7/2009 9:05 AM"},
                     {"Direction1", "Inbound"}, {"OtherPartyNumber1", "555"}, {"PKID1", "8"}})
                .c_str());
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].dateTime, "3/7/2009 9:05 AM");
  EXPECT_EQ(log.entries[0].direction, "Inbound");
  EXPECT_EQ(log.entries[0].pkid, 8);
  // The direction is kept as text only; the call type code stays at -1 instead of being worked out
  // from "Inbound".
  EXPECT_EQ(log.entries[0].callTypeCode, -1);
}

TEST(QueryMessages, TheHostsDifferOnlyInTheirVariant) {
  const std::string page = Payload({{"Count", "1"}, {"DisplayName#1", "Ann"}, {"Message#1", "in a meeting"}});
  // One page goes through both variants. Without an argument the message behaves as in the
  // toolbar, while AddinPayloads leaves the contact's Message#1 unread and takes the display name
  // all the same.
  ContactQueryResultMessage toolbar, addin(AddinPayloads());
  toolbar.Parse(page.c_str());
  addin.Parse(page.c_str());
  EXPECT_EQ(toolbar.contacts.at(0).message, "in a meeting");
  EXPECT_EQ(addin.contacts.at(0).message, "");
  EXPECT_EQ(addin.contacts.at(0).displayName, "Ann");
  // Both hosts use the same error text up to the ending, which tells in a log which of them
  // failed.
  EXPECT_STREQ(ToolbarPayloads().logFailureText, "ERROR PARSING LOG RESULT MESSAGE");
  EXPECT_STREQ(AddinPayloads().logFailureText, "ERROR PARSING LOG RESULT MESSAGE - IE SIDEBAR");
}

TEST(QueryMessages, Presence) {
  PresenceUserInfoResponseMessage user;
  // The reply describes a single user, so its keys have no row number and no Count is needed.
  user.Parse(Payload({{"ViewClass", "PresenceInfoResponse.User"}, {"Status", "OK"}, {"Id", "P1"}, {"Agent-ID", "4"},
                      {"Name", "Ann"}, {"GroupName", "Sales"}, {"MobilePhone", "0170"}, {"IMUsername", "ann.im"}})
                 .c_str());
  EXPECT_EQ(user.m_strId, "P1");
  EXPECT_EQ(user.user.status, "OK");
  EXPECT_EQ(user.user.agentId, 4);
  EXPECT_EQ(user.user.groupName, "Sales");
  EXPECT_EQ(user.user.mobilePhone, "0170");
  EXPECT_EQ(user.user.imUserName, "ann.im");

  PresenceUserInfoUpdateNotification notice;
  // One notice fills two records, a contact and an account, as well as the group fields of its
  // own.
  notice.Parse(Payload({{"ViewClass", "PresenceInfoUpdateNotification"}, {"CurrentGroupName", "Support"},
                        {"CurrentGroupID", "12"}, {"PreviousGroupName", "Sales"}, {"Department", "Ignored"},
                        {"Agent-ID", "31"}, {"Name", "Ann"}, {"BusinessEmail", "ann@example.com"},
                        {"Voicemail", "1"}, {"UserType", "2"}})
                   .c_str());
  // The contact's department is taken from CurrentGroupName. The payload's own Department line is
  // there to show that it does not win.
  EXPECT_EQ(notice.contact.department, "Support");
  EXPECT_EQ(notice.currentGroupId, 12);
  EXPECT_EQ(notice.previousGroupName, "Sales");
  // Agent-ID becomes the contact's record id, although the notice has no key called PKID.
  EXPECT_EQ(notice.contact.pkid, 31);
  // The one Name value goes to both records, so contact and account show the same person.
  EXPECT_EQ(notice.contact.displayName, "Ann");
  EXPECT_EQ(notice.account.displayName, "Ann");
  EXPECT_EQ(notice.contact.email, "ann@example.com");
  EXPECT_EQ(notice.contact.voicemail, "1");
  EXPECT_EQ(notice.account.userType, 2);
  // The payload above has no Method line, which gives type 0, the same as a method that is not
  // recognised.
  EXPECT_EQ(notice.GetMethodType(), 0);
  struct MethodCase { const char* method; int type; };
  // The method names are compared with their case, so "Delete" is 3 but "delete" is 0. A caller
  // has to treat 0 as no known change and not as one of the three.
  for (const auto& c : {MethodCase{"Insert", 1}, MethodCase{"Update", 2}, MethodCase{"Delete", 3},
                        MethodCase{"delete", 0}, MethodCase{"", 0}}) {
    PresenceUserInfoUpdateNotification m;
    m.Parse(Payload({{"ViewClass", "PresenceInfoUpdateNotification"}, {"Method", c.method}}).c_str());
    EXPECT_EQ(m.GetMethodType(), c.type) << c.method;
  }
}

}  // namespace
