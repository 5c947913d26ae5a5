// The message classes over the texts their senders write: keys, defaults and derived values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/messaging/Messaging.h"
#include "client/tests/log_capture.h"
#include "platform/loop/registered_message.h"

namespace {

// A reply of the directory agent: header, then rows of fields keyed "Field#n".
std::string DirReply(const std::string& id, int count, const std::string& rows) {
  // The count is written after the rows, so a reader cannot know how many rows to take until it
  // has gone through the whole text. The caller must keep count and rows in step, because nothing
  // here compares them.
  return "ViewClass=DirQueryResult\r\nId=" + id + "\r\nPage=1\r\nTotalResults=" + std::to_string(count) +
         "\r\nTotalPages=1\r\n" + rows + "Count=" + std::to_string(count) + "\r\nStatus=Success\r\n";
}

// This message holds one contact, and the rows are read into it one after the other. With Count=2
// the row numbered 2 is what remains, and Ann's Mobile must be gone because Bob's row has no such
// key. A value carried over would show Bob with Ann's number.
TEST(DirectoryResultTest, BalloonLookupKeepsTheLastRowWithoutItsPredecessorsFields) {
  DirQueryResultMessage result;
  result.loadData(DirReply("corpballoonlineid17", 2,
                           "ID#1=4\r\nDisplayName#1=Ann\r\nMobile#1=0170\r\n"
                           "ID#2=5\r\nDisplayName#2=Bob\r\nEmail#2=bob@x\r\n").c_str());
  EXPECT_EQ(result.Id, "corpballoonlineid17");
  EXPECT_EQ(result.Count, 2);
  EXPECT_EQ(result.Page, 1);
  EXPECT_EQ(result.Status, "Success");
  // No row carries a data source, so this value has to come from the "corpballoonlineid" at the
  // start of the Id.
  EXPECT_EQ(result.contact.m_dataSource, "Corporate");
  EXPECT_EQ(result.contact.m_pkid, "5");
  EXPECT_EQ(result.contact.m_displayName, "Bob");
  EXPECT_EQ(result.contact.m_email, "bob@x");
  EXPECT_EQ(result.contact.m_mobile, "");
}

// Count is 0 and there are no rows, so the source must be set from the Id alone. An Id without
// either marker gives empty text, which is not the "Unknown" that a new ContactInfo starts with.
TEST(DirectoryResultTest, DataSourceFollowsTheIdMarker) {
  const struct {
    const char* id;
    const char* source;
  } cases[] = {{"corpballoonlineid3", "Corporate"}, {"perballoonlineid3", "Personal"}, {"XkuCombo1", ""}};
  for (const auto& c : cases) {
    DirQueryResultMessage result;
    result.loadData(DirReply(c.id, 0, "").c_str());
    EXPECT_EQ(result.contact.m_dataSource, c.source) << c.id;
  }
}

// Here each row gets a record of its own. Keys count from 1 and get() from 0, so "DisplayName#2"
// lands in get(1). The pkid is filled from "PKID" in these replies, while the balloon lookup above
// takes it from "ID".
TEST(DirectoryResultTest, ComboKeepsEveryRowInOrder) {
  ComboQueryResultMessage result;
  result.loadData(DirReply("XkuComboCorporate1", 2,
                           "DisplayName#1=Ann\r\nvoicemail#1=800\r\nPKID#1=4\r\n"
                           "DisplayName#2=Bob\r\nBusinessPhone2#2=22\r\nTelPassword#2=9\r\n").c_str());
  ASSERT_EQ(result.contacts.count(), 2);
  EXPECT_EQ(result.contacts.get(0)->m_displayName, "Ann");
  EXPECT_EQ(result.contacts.get(0)->m_voicemail, "800");
  EXPECT_EQ(result.contacts.get(0)->m_pkid, "4");
  EXPECT_EQ(result.contacts.get(1)->m_displayName, "Bob");
  // Only the first row has a voicemail key, so the second record must start out blank and not
  // inherit "800".
  EXPECT_EQ(result.contacts.get(1)->m_voicemail, "");
  EXPECT_EQ(result.contacts.get(1)->m_businessPhone2, "22");
  EXPECT_EQ(result.contacts.get(1)->m_telPassword, "9");
  // An index equal to the count is already out of range and gives a null pointer.
  EXPECT_EQ(result.contacts.get(2), nullptr);
}

// Count alone decides whether rows are read. Ann's row is in the text each time, yet zero, a
// negative number, a word and an empty value all leave the list empty.
TEST(DirectoryResultTest, CountsThatReadNoRows) {
  for (const char* count : {"0", "-3", "many", ""}) {
    ComboQueryResultMessage result;
    result.loadData(("ViewClass=DirQueryResult\r\nDisplayName#1=Ann\r\nCount=" + std::string(count) + "\r\n").c_str());
    EXPECT_EQ(result.contacts.count(), 0) << count;
  }
}

// A count of two billion must not drive the row loop or the storage. Only one row is in the text,
// but the list still fills to kMaxResultRows, so a row without keys also becomes a record. The
// warning is what tells a maintainer that the count was cut.
TEST(DirectoryResultTest, HugeCountIsReadUpToTheRowLimitAndLogged) {
  LogCapture log;
  ComboQueryResultMessage result;
  result.loadData("ViewClass=DirQueryResult\r\nDisplayName#1=Ann\r\nCount=2000000000\r\n");
  EXPECT_EQ(result.contacts.count(), kMaxResultRows);
  EXPECT_EQ(result.contacts.get(0)->m_displayName, "Ann");
  EXPECT_NE(log.Text().find("[WARN ]"), std::string::npos);
}

// Each header text has its own limit: 3000 characters of Id are kept as 2047, and the 301 digits
// of Count as 255.
TEST(DirectoryResultTest, LongHeaderTextsAreCutToTheirFields) {
  DirQueryResultMessage dir;
  dir.loadData(("Id=" + std::string(3000, 'i') + "\r\nCount=" + std::string(300, '0') + "1\r\n").c_str());
  EXPECT_EQ(dir.Id.size(), 2047u);
  EXPECT_EQ(dir.CountText.size(), 255u);
  LoginQueryResultMessage login;
  login.loadData(("Id=" + std::string(4500, 'i') + "\r\n").c_str());
  // The limit on a whole line applies before the one on the field here. "Id=" uses three
  // characters of the line, and the value gets what is left of kMaxPayloadLine.
  EXPECT_EQ(login.Id.size(), kMaxPayloadLine - 3);  // within its field of 4095
}

// Speed dial rows use the short keys Name and Number, which end up in the display name and
// business phone of an ordinary contact record.
TEST(DirectoryResultTest, SpeedDialsGiveNameAndNumberAndLogTheirCount) {
  LogCapture log;
  SpeedDialQueryResultMessage result;
  result.loadData(DirReply("XkuSpeedDial", 1, "Name#1=Desk\r\nNumber#1=200\r\n").c_str());
  ASSERT_EQ(result.contacts.count(), 1);
  EXPECT_EQ(result.contacts.get(0)->m_displayName, "Desk");
  EXPECT_EQ(result.contacts.get(0)->m_businessPhone, "200");
  EXPECT_NE(log.Text().find("Total speed dial : 1"), std::string::npos);
}

// The total must be logged even when there is nothing to read, so an early return on a zero count
// may not come before the log line.
TEST(DirectoryResultTest, SpeedDialCountZeroIsLogged) {
  LogCapture log;
  SpeedDialQueryResultMessage result;
  result.loadData(DirReply("XkuSpeedDial", 0, "").c_str());
  EXPECT_NE(log.Text().find("Total speed dial : 0"), std::string::npos);
}

// The account reply describes one user however many rows it has. Later rows overwrite earlier
// ones, so after two rows UsersID is 12 and PhoneName is "SEP2". Without rows the user keeps its
// starting values, such as "MyPhoneName".
TEST(DirectoryResultTest, AccountReplyFillsTheOneUserAndWithoutRowsKeepsDefaults) {
  LoginQueryResultMessage empty;
  empty.loadData(DirReply("zvPopup_FreeToolbar.LOGIN", 0, "").c_str());
  EXPECT_EQ(empty.get(0)->PhoneName, "MyPhoneName");
  // This compares pointers: get() hands out the same user whatever the index.
  EXPECT_EQ(empty.get(5), empty.get(0));

  LoginQueryResultMessage result;
  result.loadData(DirReply("zvPopup_FreeToolbar.LOGIN", 2,
                           "UsersID#1=1\r\nPhoneName#1=SEP1\r\n"
                           "UsersID#2=12\r\nGroupsID#2=3\r\nGroupName#2=Sales\r\nLoginName#2=ann\r\n"
                           "FK_UserTypeID#2=2\r\nPhonesID#2=9\r\nPhoneName#2=SEP2\r\nPhonePassword#2=pw\r\n"
                           "MainNumber#2=100\r\nUserType#2=4\r\n").c_str());
  const UserAgent* user = result.get(1);
  EXPECT_EQ(user->UsersID, 12);
  EXPECT_EQ(user->GroupsID, 3);
  EXPECT_EQ(user->GroupName, "Sales");
  EXPECT_EQ(user->LoginName, "ann");
  EXPECT_EQ(user->FK_UserTypeID, 2);
  EXPECT_EQ(user->PhonesID, 9);
  EXPECT_EQ(user->PhoneName, "SEP2");
  EXPECT_EQ(user->PhonePassword, "pw");
  EXPECT_EQ(user->MainNumber, "100");
  EXPECT_EQ(user->UserType, 4);
  // Neither row has a Description key, and an absent text reads as empty.
  EXPECT_EQ(user->Description, "");
}

// The ID is converted to a number, and text that is not one gives 0: "x" in the second row does
// not drop that row or its name.
TEST(DirectoryResultTest, GroupListReadsNameAndIdPerRow) {
  GroupListResultMessage result;
  result.loadData("ViewClass=DirQueryResult\r\nGroupName#1=Sales\r\nID#1=3\r\nGroupName#2=Ops\r\nID#2=x\r\nCount=2\r\n");
  ASSERT_EQ(result.groups.size(), 2u);
  EXPECT_EQ(result.groups[0].name, "Sales");
  EXPECT_EQ(result.groups[0].ID, 3);
  EXPECT_EQ(result.groups[1].name, "Ops");
  EXPECT_EQ(result.groups[1].ID, 0);
}

// The second row's flag comes before Count and before the first row, so reading has to find each
// key by name and not by its place in the text.
TEST(RuleResultTest, RowsInAnyLineOrderAndTheEmptyAndFlagRules) {
  RuleQueryResultMessage result;
  result.loadData(
      "EnableRule#2=2\r\nRuleID#1=\r\nCount=2\r\nViewClass=DirQueryResult\r\nEnableRule#1=1\r\nPhoneNumber#1=555\r\n"
      "LocationID#1=4\r\nOrdID#1=1\r\nUserID#1=9\r\nActionID#1=3\r\nEmailAddress#1=a@b\r\nStatusID#1=0\r\n"
      "EventTypeID#1=6\r\nRuleID#2=8\r\nId=XkuRules\r\nStatus=Success\r\n");
  EXPECT_EQ(result.Count, 2);
  EXPECT_EQ(result.Id, "XkuRules");
  auto first = result.get(0);
  // A key with an empty value gives -1, the same as a key that is absent, like LocationID in the
  // second row.
  EXPECT_EQ(first->RuleID, -1);
  EXPECT_TRUE(first->EnableRule);
  EXPECT_EQ(first->LocationID, 4);
  EXPECT_EQ(first->OrdID, 1);
  EXPECT_EQ(first->UserID, 9);
  EXPECT_EQ(first->ActionID, 3);
  // Zero is a value in its own right and must stay distinct from the -1 that marks an unset
  // number.
  EXPECT_EQ(first->StatusID, 0);
  EXPECT_EQ(first->EventTypeID, 6);
  EXPECT_EQ(first->PhoneNumber, "555");
  EXPECT_EQ(first->EmailAddress, "a@b");
  auto second = result.get(1);
  // The flag is set by 1 and not by 2, so it is not a test for any nonzero number.
  EXPECT_FALSE(second->EnableRule);
  EXPECT_EQ(second->RuleID, 8);
  EXPECT_EQ(second->LocationID, -1);

  // The record set also works on its own: add() reports success, and clear() brings the count back
  // to zero.
  DataSet<RuleRecord> rules;
  EXPECT_TRUE(rules.add(*first));
  EXPECT_EQ(rules.count(), 1);
  rules.clear();
  EXPECT_EQ(rules.count(), 0);
}

// The store has room for 100 rules. Key number 100 goes to index 99, the last one, while number
// 101 is dropped even though Count asks for it, and its index gives a null pointer.
TEST(RuleResultTest, RowsBeyondTheHundredthAreNotStored) {
  RuleQueryResultMessage result;
  result.loadData("RuleID#100=7\r\nRuleID#101=8\r\nCount=101\r\n");
  EXPECT_EQ(result.get(99)->RuleID, 7);
  EXPECT_EQ(result.get(100), nullptr);
}

// A "LineQueryResult" for the button at index, with keys suffixed index + 1.
std::string LineResult(int index, const std::string& buttonKeys, const std::string& phoneKeys = "QueryType=0\r\n") {
  // Index counts from 0 and the key suffix from 1, and the suffix has no "#" before it.
  // LineResult(2, "LineID=7\r\n") therefore writes "Index=2" and "LineID3=7".
  std::string n = std::to_string(index + 1), text = "ViewClass=LineQueryResult\r\nId=XkuLineQuery\r\nIndex=" +
                                                     std::to_string(index) + "\r\nCount=4\r\n";
  size_t at = 0;
  // Every entry in buttonKeys must contain "=" and end in "\r\n", because the positions found are
  // used as they are.
  while (at < buttonKeys.size()) {  // "Key=value\r\n" -> "Key<n>=value\r\n"
    size_t equals = buttonKeys.find('=', at), end = buttonKeys.find("\r\n", at);
    // For "LineID=7\r\n" the equals sign is at 6 and the line end at 8, so the first piece is
    // "LineID" and the second is the 4 characters "=7\r\n", with the suffix put between them.
    text += buttonKeys.substr(at, equals - at) + n + buttonKeys.substr(equals, end + 2 - equals);
    at = end + 2;
  }
  // The keys for the whole phone get no suffix, as they do not belong to one button.
  return text + phoneKeys;
}

// Each case brings its own check, so it states only the fields it is about. The text is a
// std::string because LineResult builds most of them.
struct LineCase {
  const char* name;
  std::string text;
  std::function<void(const LineQueryResultV2&)> check;
};

// Beyond the keys themselves, the cases cover values worked out from several keys. For example,
// AutoSelectButton=5 marks the line whose LineID is 5 as selected, while 6 leaves it unselected.
const LineCase kLineCases[] = {
    {"IndexTwoReadsSuffixThree", LineResult(2, "LineID=7\r\nName=201\r\n"),
     [](const LineQueryResultV2& r) {
       EXPECT_EQ(r.LineID, 7);
       EXPECT_EQ(r.LineIDText, "7");
       EXPECT_EQ(r.Name, "201");
     }},
    {"OtherSuffixReadsAsAbsent", "ViewClass=LineQueryResult\r\nIndex=0\r\nLineID2=7\r\n",
     [](const LineQueryResultV2& r) {
       // The suffix 2 belongs to index 1, so the button at index 0 has no LineID here. Once a text
       // has been read, an absent LineID is 0 and no longer the -1 of a new object.
       EXPECT_EQ(r.LineID, 0);
       EXPECT_EQ(r.LineIDText, "");
     }},
    {"CallStateAbsentIsIdle", LineResult(0, "LineID=1\r\n"), [](const LineQueryResultV2& r) { EXPECT_EQ(r.CallState, 1); }},
    {"CallStateEmptyIsIdle", LineResult(0, "CallState=\r\n"), [](const LineQueryResultV2& r) { EXPECT_EQ(r.CallState, 1); }},
    {"CallStateRead", LineResult(0, "CallState=256\r\n"), [](const LineQueryResultV2& r) { EXPECT_EQ(r.CallState, 256); }},
    {"NoQueryTypeIsVersionZero", LineResult(0, "LineID=1\r\n", ""),
     [](const LineQueryResultV2& r) {
       // The version follows from QueryType: without the key it is 0, and with QueryType=0 it is
       // 1. QueryType itself stays -1 when absent, so that 0 can count as given.
       EXPECT_EQ(r.QueryType, -1);
       EXPECT_EQ(r.version, 0);
     }},
    {"QueryTypeZeroIsVersionOne", LineResult(0, "LineID=1\r\n", "QueryType=0\r\n"),
     [](const LineQueryResultV2& r) {
       EXPECT_EQ(r.QueryType, 0);
       EXPECT_EQ(r.version, 1);
     }},
    {"NegativeButtonFunctionIsZero", LineResult(0, "ButtonFunction=-5\r\n"),
     [](const LineQueryResultV2& r) { EXPECT_EQ(r.ButtonFunction, 0); }},
    {"ButtonIdWithoutAddressId", LineResult(0, "ButtonID=12\r\n"),
     [](const LineQueryResultV2& r) {
       // With no AddressID of its own the button keeps -1 there, but addressText falls back to the
       // ButtonID so that there is still something to address it by.
       EXPECT_EQ(r.ButtonID, 12);
       EXPECT_EQ(r.AddressID, -1);
       EXPECT_EQ(r.addressText, "12");
     }},
    {"AddressIdWinsOverButtonId", LineResult(0, "ButtonID=12\r\nAddressID=3\r\n"),
     [](const LineQueryResultV2& r) {
       // When both keys are present, AddressID replaces ButtonID as well, and the 12 is not kept
       // in any of these three fields.
       EXPECT_EQ(r.ButtonID, 3);
       EXPECT_EQ(r.AddressID, 3);
       EXPECT_EQ(r.addressText, "3");
     }},
    {"AutoSelectOfThisLine", LineResult(0, "LineID=5\r\n", "QueryType=0\r\nAutoSelectButton=5\r\n"),
     [](const LineQueryResultV2& r) { EXPECT_TRUE(r.autoSelected); }},
    {"AutoSelectOfAnotherLine", LineResult(0, "LineID=5\r\n", "QueryType=0\r\nAutoSelectButton=6\r\n"),
     [](const LineQueryResultV2& r) { EXPECT_FALSE(r.autoSelected); }},
    {"CallTypesAndFlags", LineResult(1, "CallType=forward\r\nConferenced=1\r\nTransfered=true\r\nButtonIntercomTo=300\r\n"),
     [](const LineQueryResultV2& r) {
       // The word "forward" is turned into its constant. Flags accept "1", so "true" leaves
       // Transfered off, and hasIntercom follows from the ButtonIntercomTo value being there.
       EXPECT_EQ(r.CallType, kCallTypeForward);
       EXPECT_TRUE(r.Conferenced);
       EXPECT_FALSE(r.Transfered);
       EXPECT_TRUE(r.hasIntercom);
       EXPECT_EQ(r.ButtonType, 0);
     }},
    {"PhoneWideKeys",
     LineResult(0, "RemoteMultiline=1\r\n", "BrelIP=10.0.0.1\r\nTAPIMode=2\r\nMainNumber=100\r\nTotalButtonCount=4\r\n"),
     [](const LineQueryResultV2& r) {
       // RemoteMultiline is passed with the button's keys and so carries the suffix, while the
       // four keys after it are read without one.
       EXPECT_TRUE(r.RemoteMultiline);
       EXPECT_EQ(r.BrelIP, "10.0.0.1");
       EXPECT_EQ(r.TAPIMode, 2);
       EXPECT_EQ(r.MainNumber, "100");
       EXPECT_EQ(r.TotalButtonCount, 4);
     }},
};

// GoogleTest finds this overload through the namespace of LineCase and prints the name; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineResultTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineResultTest, Reads) {
  LineQueryResultV2 result;
  result.loadData(GetParam().text.c_str());
  // The message keeps the text it was loaded from, unchanged.
  EXPECT_EQ(result.payloadText, GetParam().text);
  GetParam().check(result);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique,
// so a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Texts, LineResultTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// This plain test can share the suite name, because the parameterized one runs as
// "Texts/LineResultTest". It fixes the values a new object has before any text is read: loading
// null leaves LineID at -1 and version at 2, where reading a text gives 0 or 1.
TEST(LineResultTest, NewObjectDefaults) {
  LineQueryResultV2 result;
  result.loadData(nullptr);
  EXPECT_EQ(result.LineID, -1);
  EXPECT_EQ(result.version, 2);
  EXPECT_EQ(result.ButtonType, 2);
  EXPECT_EQ(result.QueryType, -1);
}

struct CallCase {
  const char* name;
  const char* text;
  int callType;
};

// The call state overrules the type that was sent: 32 makes an "Inbound" call outbound, and 2
// makes an "outbound" one inbound. State 256 says nothing about direction, so the type read stays,
// and an unknown word such as "Forward" gives 0.
const CallCase kCallCases[] = {
    {"InboundInRingbackIsOutbound", "ViewClass=CallInfo\r\ncall_type=Inbound\r\ncall_state=32\r\n", kCallTypeOutbound},
    {"OutboundSmallLettersOfferingIsInbound", "ViewClass=CallInfo\r\ncall_type=outbound\r\ncall_state=2\r\n",
     kCallTypeInbound},
    {"ConnectedKeepsWhatWasRead", "ViewClass=CallState\r\ncall_type=Outbound\r\ncall_state=256\r\n", kCallTypeOutbound},
    {"UnknownTypeIsNeither", "ViewClass=CallState\r\ncall_type=Forward\r\ncall_state=256\r\n", 0},
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class CallInfoTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallInfoTest, CallTypeCorrectedFromTheState) {
  CallInfoMessage call;
  call.loadData(GetParam().text);
  EXPECT_EQ(call.call_type, GetParam().callType);
}

INSTANTIATE_TEST_SUITE_P(Texts, CallInfoTest, ::testing::ValuesIn(kCallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the ids of a new call, the reading of a full text, and that both ways of copying carry
// the values over.
TEST(CallInfoTest, KeysFlagsDefaultsAndCopies) {
  CallInfoMessage fresh;
  EXPECT_EQ(fresh.call_id, -1);
  EXPECT_EQ(fresh.line_id, -1);
  EXPECT_EQ(fresh.address_id, -1);

  CallInfoMessage call;
  call.loadData(
      "ViewClass=CallInfo\r\nphone_id=SEP1\r\ncall_id=44\r\ncall_state=256\r\nis_conferenced=true\r\n"
      "is_conference=1\r\nis_transfered=0\r\nline_id=2\r\naddress_id=3\r\nId=x\r\ncaller_number=100\r\n"
      "called_number=200\r\ncaller_name=Ann\r\ncalled_name=Bob\r\norigin=5\r\nButtonID=7\r\n"
      "RemoteMultiline=1\r\nLastRedirectNumber=300\r\n");
  EXPECT_EQ(call.ViewClass, "CallInfo");
  EXPECT_EQ(call.phone_id, "SEP1");
  EXPECT_EQ(call.call_id, 44);
  // The conference keys differ by one letter and are read separately. This one was sent as "true",
  // which does not set a flag, while is_conference=1 does.
  EXPECT_FALSE(call.is_conferenced);
  EXPECT_TRUE(call.is_conference);
  EXPECT_FALSE(call.is_transfered);
  EXPECT_EQ(call.line_id, 2);
  EXPECT_EQ(call.address_id, 3);
  EXPECT_EQ(call.caller_number, "100");
  EXPECT_EQ(call.called_name, "Bob");
  EXPECT_EQ(call.origin, 5);
  EXPECT_EQ(call.ButtonID, 7);
  EXPECT_TRUE(call.RemoteMultiline);
  EXPECT_FALSE(call.shared);
  EXPECT_EQ(call.LastRedirectNumber, "300");
  EXPECT_EQ(call.OriginalRedirectName, "");

  // formattedCallerNumber has no key in the text, so it reaches the last object only if the
  // assignment copies the field itself.
  CallInfoMessage copy(call);
  copy.formattedCallerNumber = "+1 100";
  CallInfoMessage assigned;
  assigned = copy;
  EXPECT_EQ(assigned.call_id, 44);
  EXPECT_EQ(assigned.formattedCallerNumber, "+1 100");

  // The record must have a text slot 11, and writing to it must leave the call id at its starting
  // -1.
  LineQueryMessage record;
  record.texts[11] = "kept";
  EXPECT_EQ(record.call_id, -1);
}

// A null text leaves the starting values in place, ButtonLineInstance -1 and ButtonType 2. Once a
// real text is read, a number missing from it becomes 0, as the last check shows.
TEST(ButtonInfoTest, OwnFieldsAndReadDefaults) {
  ButtonInfoMessage fresh(nullptr);
  EXPECT_EQ(fresh.ButtonLineInstance, -1);
  EXPECT_EQ(fresh.ButtonType, 2);

  ButtonInfoMessage button(
      "ViewClass=ButtonInfo\r\nPhoneID=SEP1\r\nName=201\r\nButtonDisplayName=Front desk\r\nButtonID=4\r\n"
      "ButtonType=1\r\nButtonFunction=3\r\nButtonIgnored=1\r\nButtonCallForwardAll=300\r\nButtonLabel=L\r\n");
  EXPECT_EQ(button.Name, "201");
  // The key is ButtonDisplayName, while the field is called DisplayName.
  EXPECT_EQ(button.DisplayName, "Front desk");
  EXPECT_EQ(button.PhoneID, "SEP1");
  EXPECT_EQ(button.ButtonID, 4);
  EXPECT_EQ(button.ButtonType, 1);
  EXPECT_EQ(button.ButtonFunction, 3);
  EXPECT_TRUE(button.ButtonIgnored);
  EXPECT_EQ(button.ButtonCallForwardAll, "300");
  EXPECT_EQ(button.ButtonLabel, "L");
  EXPECT_EQ(button.ButtonLineInstance, 0);
}

// The end of a subscription is recognised in any letter case and for any event. The event name is
// taken apart separately: "Call.Phone.SEP001" gives the kind, the agent and the phone "SEP001",
// even while the state is active, whereas an Availability event leaves all three empty.
TEST(EventMessageTest, SubscriptionEnded) {
  const struct {
    const char* text;
    bool terminated;
    const char* kind;
    const char* agent;
    const char* phone;
  } cases[] = {
      {"Event=Call.Phone.SEP001\r\nSubscriptionState=Terminated\r\n", true, "CallEvent", "zvCallController", "SEP001"},
      {"Event=Call.Phone.SEP001\r\nSubscriptionState=TERMINATED\r\n", true, "CallEvent", "zvCallController", "SEP001"},
      {"Event=Availability.zvDatabaseServer\r\nSubscriptionState=terminated\r\n", true, "", "", ""},
      {"Event=Call.Phone.x\r\nSubscriptionState=active\r\n", false, "CallEvent", "zvCallController", "x"},
  };
  for (const auto& c : cases) {
    SubscriptionStateMessage notice;
    notice.loadData(c.text);
    EXPECT_EQ(notice.terminated, c.terminated) << c.text;
    EXPECT_EQ(notice.eventKind, c.kind) << c.text;
    EXPECT_EQ(notice.agentName, c.agent) << c.text;
    EXPECT_EQ(notice.phoneName, c.phone) << c.text;
  }
}

// Ready needs three things together: a connected agent, StatusData "yes" and ServerStatus "ready".
// The last case has the latter two but is disconnected, so it must not count as ready.
TEST(EventMessageTest, TrackerReportInAnyLetterCase) {
  const struct {
    const char* text;
    bool connected;
    bool ready;
  } cases[] = {
      {"ViewClass=TrackerNotify\r\nTrackedName=zvCallController\r\nAvailability=Connected\r\nStatusData=yes\r\n"
       "ServerStatus=READY\r\n", true, true},
      {"ViewClass=TrackerNotify\r\nTrackedName=zvCallController\r\nAvailability=Connected\r\nStatusData=no\r\n"
       "ServerStatus=ready\r\n", true, false},
      {"ViewClass=TrackerNotify\r\nTrackedName=zvCallController\r\nAvailability=disconnected\r\nStatusData=yes\r\n"
       "ServerStatus=ready\r\n", false, false},
  };
  for (const auto& c : cases) {
    AvailabilityMessage report;
    report.loadData(c.text);
    EXPECT_EQ(report.TrackedName, "zvCallController");
    EXPECT_EQ(report.connected, c.connected) << c.text;
    EXPECT_EQ(report.ready, c.ready) << c.text;
  }
}

TEST(EventMessageTest, RequestsAreReadWhateverTheLetterCaseOfTheirKeys) {
  ShowOptionsMessage none;
  none.loadData("ViewClass=ShowOptions\r\n");
  EXPECT_EQ(none.Tab, 0);
  ShowOptionsMessage tab;
  tab.loadData("ViewClass=ShowOptions\r\ntab=2\r\n");
  EXPECT_EQ(tab.Tab, 2);
  // Loading null into a used object puts Tab back to 0 and does not keep the earlier 2.
  tab.loadData(nullptr);
  EXPECT_EQ(tab.Tab, 0);

  LineDialMessage dial("VIEWCLASS=LineDial\r\nid=7\r\nnumber=5551234\r\n");
  EXPECT_EQ(dial.ViewClass, "LineDial");
  EXPECT_EQ(dial.Id, "7");
  EXPECT_EQ(dial.Number, "5551234");

  CIMMessage im;
  im.loadData(
      "viewclass=IMMessage\r\nID=1\r\nagent-id=a\r\nrecipientname=Bob\r\nRECIPIENTADDRESS=bob@h\r\nsendername=Ann\r\n"
      "senderaddress=ann@h\r\nsenderpassword=p\r\nsendernumber=100\r\ncredentials=c\r\nmessagetext=hi\\r\\nthere\r\n");
  EXPECT_EQ(im.ViewClass, "IMMessage");
  EXPECT_EQ(im.Id, "1");
  EXPECT_EQ(im.AgentID, "a");
  EXPECT_EQ(im.RecipientName, "Bob");
  EXPECT_EQ(im.RecipientAddress, "bob@h");
  EXPECT_EQ(im.SenderName, "Ann");
  EXPECT_EQ(im.SenderAddress, "ann@h");
  EXPECT_EQ(im.SenderPassword, "p");
  EXPECT_EQ(im.SenderNumber, "100");
  EXPECT_EQ(im.Credentials, "c");
  // The line break in the message is sent as the four characters \r\n spelled out, since a real
  // one would end the line. Reading leaves them as they are.
  EXPECT_EQ(im.MessageText, "hi\\r\\nthere");

  // A key missing from the text leaves the field alone here, so a sender name set beforehand
  // survives the load.
  CIMMessageStatus status;
  status.SenderName = "kept";
  status.loadData("ViewClass=IMMessageStatus\r\nmessageTEXT=typing\r\n");
  EXPECT_EQ(status.SenderName, "kept");
  EXPECT_EQ(status.MessageText, "typing");
  SMSMessage sms;
  sms.loadData("ViewClass=SMSStartSession\r\nRecipientAddress=0170\r\n");
  EXPECT_EQ(sms.RecipientAddress, "0170");
}

// The data source does not travel with a contact. A new record says "Unknown", a copy starts with
// empty text, and assignment leaves the target's own source in place while the other fields
// checked here are taken over.
TEST(ContactTest, DataSourceOfNewCopiedAndAssignedRecords) {
  ContactInfo fresh;
  EXPECT_EQ(fresh.m_dataSource, "Unknown");
  fresh.m_displayName = "Ann";
  ContactInfo copy(fresh);
  EXPECT_EQ(copy.m_dataSource, "");
  EXPECT_EQ(copy.m_displayName, "Ann");
  ContactInfo phone, outlook;
  phone.m_dataSource = "Phone";
  phone.m_mobile = "0170";
  phone.m_disaPassword = "d";
  outlook.m_dataSource = "Outlook";
  outlook = phone;
  EXPECT_EQ(outlook.m_dataSource, "Outlook");
  EXPECT_EQ(outlook.m_mobile, "0170");
  EXPECT_EQ(outlook.m_disaPassword, "d");
}

TEST(ContactTest, DumpWritesTheLabelledFieldsBetweenRules) {
  LogCapture log;
  ContactInfo contact;
  contact.m_displayName = "Ann";
  contact.m_businessPhone2 = "22";
  contact.Dump();
  std::string text = log.Text();
  std::string rule(54, '#');
  // The positions show the order of the output. A label that is not found gives npos, the largest
  // size_t, so the comparison with the item after it fails. A single rule would fail too, as the
  // last one must follow the message line.
  size_t first = text.find(rule), source = text.find("# Data Source    : Unknown"),
         name = text.find("# Display Name   : Ann"), phone2 = text.find("# Business Phone2: 22"),
         message = text.find("# Message        : "), last = text.rfind(rule);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, source);
  EXPECT_LT(source, name);
  EXPECT_LT(name, phone2);
  EXPECT_LT(phone2, message);
  EXPECT_LT(message, last);
}

// Setting null changes nothing, while setting empty text clears the field, so callers that want to
// erase a value must pass "".
TEST(ContactTest, OwnContactSettersAndAssignment) {
  XkuContact own;
  own.setEmail("a@b");
  own.setEmail(nullptr);
  EXPECT_STREQ(own.getEmail(), "a@b");
  own.setEmail("");
  EXPECT_STREQ(own.getEmail(), "");

  XkuContact source, target;
  source.setAgentID("1");
  source.setCompanyName("Zorvane");
  source.setDisplayName("Ann");
  source.setMobilePhone("0170");
  source.setDisaPassword("d");
  target.setAgentID("2");
  target.setCompanyName("Other");
  // Assignment takes over the personal fields but keeps the target's own agent id and company. The
  // copy constructor below has no earlier value to keep, and its agent id stays empty.
  target = source;
  EXPECT_STREQ(target.getAgentID(), "2");
  EXPECT_STREQ(target.getCompanyName(), "Other");
  EXPECT_STREQ(target.getDisplayName(), "Ann");
  EXPECT_STREQ(target.getMobilePhone(), "0170");
  EXPECT_STREQ(target.getDisaPassword(), "d");
  XkuContact copy(source);
  EXPECT_STREQ(copy.getAgentID(), "");
  EXPECT_STREQ(copy.getDisplayName(), "Ann");
}

// The message number is obtained by name before any test runs. Registering the same name again
// must return the same number, since that is how separate pieces of code agree on it.
TEST(ContactTest, LinkClickedIsRegisteredAtStart) {
  EXPECT_GE(WM_LINK_CLICKED, platform::kFirstRegisteredMessage);
  EXPECT_EQ(platform::RegisterWindowMessage("WM_LINK_CLICKED"), WM_LINK_CLICKED);
}

}  // namespace
