// The directory requests the toolbar sends: their texts as the database agent receives them, the cleaning of
// every value, and the real agent running them on a seeded directory under its statement guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addincommon/QueryMessages.h"
#include "addincommon/RequestPayload.h"
#include "browsertoolbar/DirectoryQueries.h"
#include "callcontroller/agents/Queries.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"

namespace {

// Pins the four directory query builders from three sides that have to stay in step. The builders'
// output is first compared byte for byte with literal texts, then values holding line breaks and
// control characters go through RequestPayload. Last, the fixture hands the same builders' texts
// to ProcessDirQuery on a temporary database, and the toolbar's own message classes parse the
// replies. A change to a column, its alias or the key order therefore has to be made in the
// builder and in the literal, and still has to give rows that the parsers can read.
TEST(DirectoryQueries, AreTheAgentsDialectInTheirLineOrdersAndNameTheirColumns) {
  struct Case {
    // Printed on a mismatch, since the loop uses EXPECT and goes on to the next case.
    const char* name;
    std::string text;
    std::string expected;
  };
  // Whole texts are compared, so the order of the keys counts: the speed dials put DirType before
  // Id, the others after Query. Fields has its own order too: the contact selects PKID first but
  // lists it thirteenth. A quote inside a login name is doubled, o'brien becoming 'o''brien',
  // while the user id 7 goes in as a bare number.
  const Case cases[] = {
      {"account", UserAccountQueryPayload("IETOOLBAR_USER_ACCOUNT_QUERY_ID42", "o'brien"),
       "ViewClass=DirQuery\r\nId=IETOOLBAR_USER_ACCOUNT_QUERY_ID42\r\n"
       "Query=SELECT TOP 1 ID AS PKID, OrgID, LoginName, FK_UserTypeID, DisplayName FROM Users WHERE LoginName = "
       "'o''brien'\r\nDirType=Personal\r\nFields=\"PKID\",\"OrgID\",\"LoginName\",\"FK_UserTypeID\",\"DisplayName\"\r\n"
       "FieldCountSeparator=\r\nPageSize=5\r\n"},
      {"contact", UserContactQueryPayload("IETOOLBAR_USER_CONTACT_QUERY_ID42", "o'brien"),
       "ViewClass=DirQuery\r\nId=IETOOLBAR_USER_CONTACT_QUERY_ID42\r\n"
       "Query=SELECT TOP 1 ID AS PKID, Message, DisplayName, Company, HomePhone, BusinessPhone, Mobile, Availability, "
       "Location, Email, SMSAddress, IMAddress, Department, FirstName, LastName, BusinessPhone2 FROM Directory WHERE "
       "LoginName = 'o''brien'\r\nDirType=Corporate\r\n"
       "Fields=\"Message\",\"DisplayName\",\"Company\",\"HomePhone\",\"BusinessPhone\",\"Mobile\",\"Availability\","
       "\"Location\",\"Email\",\"SMSAddress\",\"IMAddress\",\"Department\",\"PKID\",\"FirstName\",\"LastName\","
       "\"BusinessPhone2\"\r\nFieldCountSeparator=#\r\nPageSize=1\r\n"},
      {"phones", UserPhonesQueryPayload("IETOOLBAR_USER_PHONE_LIST_QUERY_ID42", 7),
       "ViewClass=DirQuery\r\nId=IETOOLBAR_USER_PHONE_LIST_QUERY_ID42\r\n"
       "Query=SELECT TOP 1 Phones.ID AS PKID, Phones.PhoneSysID, Phones.PhoneName, Phones.PhonePassword, "
       "Phones.RouterIPAddr, Phones.PhoneMACAddr, Phones.MainNumber FROM UserPhones INNER JOIN Phones ON Phones.ID = "
       "UserPhones.FK_PhoneID WHERE UserPhones.FK_UserID = 7\r\nDirType=Personal\r\n"
       "Fields=\"PKID\",\"PhoneSysID\",\"PhoneName\",\"PhonePassword\",\"RouterIPAddr\",\"PhoneMACAddr\","
       "\"MainNumber\"\r\nFieldCountSeparator=\r\nPageSize=5\r\n"},
      {"speed dials", SpeedDialQueryPayload("IETOOLBAR_SPEEDQUERY_ID42", 7),
       "ViewClass=DirQuery\r\nDirType=Personal\r\nId=IETOOLBAR_SPEEDQUERY_ID42\r\n"
       "Query=SELECT TOP 151 ID AS PKID, Name, Number FROM Speed WHERE FK_UsersID = 7 ORDER BY Name ASC\r\n"
       "Fields=\"PKID\",\"Name\",\"Number\"\r\nFieldCountSeparator=\r\nPageSize=5\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected) << c.name;
    // A star would mean that a query takes whatever columns the table has instead of naming them.
    EXPECT_EQ(c.text.find('*'), std::string::npos) << c.name;
  }
  // The account's row is asked for without its password.
  EXPECT_EQ(UserAccountQueryPayload("x", "jdoe").find("Password"), std::string::npos);
}

TEST(RequestPayload, CleansEveryValueOfControlCharactersSoNoValueAddsALine) {
  struct Case {
    const char* name;
    std::string value;
    // The value as it must stand in the text. Only the control characters go and the rest closes
    // up, so "2001\r\nType=Group" stays one line, "2001Type=Group".
    std::string written;
  };
  // The literal with \x7f is split before "c" because a hex escape takes in all hex digits that
  // follow, and c is one. The bytes \xc3\xa9 lie above the control range and must pass unchanged.
  const Case cases[] = {
      {"CR LF and a key", "2001\r\nType=Group", "2001Type=Group"},
      {"LF alone", "a\nb", "ab"},
      {"tab, NUL-free controls and DEL", std::string("a\tb\x01\x1f\x7f" "c"), "abc"},
      {"blank and text beyond ASCII stay", "Kim O'Hara \xc3\xa9", "Kim O'Hara \xc3\xa9"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // A second key follows the tested value, so the comparison also shows that the line ends
    // exactly once, even for an empty value. The number -1 is written with its sign.
    EXPECT_EQ(RequestPayload("LineDial").Add("Number", c.value).Add("line_id", -1).Text(),
              "ViewClass=LineDial\r\nNumber=" + c.written + "\r\nline_id=-1\r\n")
        << c.name;
  }
  // A name that ends its line cannot smuggle a key into a query either.
  EXPECT_EQ(UserAccountQueryPayload("i", "a\r\nDirType=Corporate").find("\r\nDirType=Corporate"), std::string::npos);
}

// The call controller's directory agent on a seeded directory, as the toolbar's requests reach it.
class AgentRunsTheQueries : public ::testing::Test {
 protected:
  // Both directory paths name the same seeded file, so requests with DirType=Personal and
  // DirType=Corporate are answered from one set of tables. The file has to be made before the
  // databases are opened on it.
  AgentRunsTheQueries() {
    directory_ = root_.path() / "directory.db";
    testing_support::MakeDirectoryDatabase(directory_);
    TDirectorySettings settings;
    settings.DirCorporatePath = directory_.string();
    settings.DirPersonalPath = directory_.string();
    databases_.OpenDirectoryDatabases(settings, {});
  }
  // The agent's replies to one request text (its CR LF lines).
  std::vector<std::string> Run(const std::string& text) {
    // Cuts the text at each CR LF and drops what follows the last one. The payloads end with CR
    // LF, so nothing is lost: "A\r\nB\r\n" gives the lines A and B.
    TStringList lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(text.substr(at, end - at));
    }
    std::vector<std::string> replies;
    // Returns true to report each reply as sent. The replies are read as soon as ProcessDirQuery
    // returns, so the agent has to send them all within the call.
    TReplySender send = [&](const std::string&, const std::string& reply) {
      replies.push_back(reply);
      return true;
    };
    ProcessDirQuery(databases_, 100, send, "zvXKUIEToolbar42", lines);
    return replies;
  }

  // Members are destroyed in reverse order, so databases_ goes before root_, whose folder holds
  // the database file. Keep root_ declared first.
  testing_support::TempRoot root_;
  std::filesystem::path directory_;
  TDatabases databases_;
};

TEST_F(AgentRunsTheQueries, AndAnswersTheExpectedRows) {
  // The doubled quote of the query has to match a name stored with a single one, which shows that
  // the agent's SQL reads the escape as intended.
  std::vector<std::string> replies = Run(UserAccountQueryPayload("IETOOLBAR_USER_ACCOUNT_QUERY_ID42", "o'hara"));
  ASSERT_EQ(replies.size(), 1u);
  UserAccountQueryMessage account;
  account.Parse(replies[0].c_str());
  EXPECT_EQ(account.status, "Success") << replies[0];
  ASSERT_EQ(account.accounts.size(), 1u) << replies[0];
  EXPECT_EQ(account.accounts[0].pkid, 8);
  EXPECT_EQ(account.accounts[0].loginName, "o'hara");
  EXPECT_EQ(account.accounts[0].displayName, "Kim O'Hara");
  EXPECT_EQ(account.accounts[0].userTypeId, 1);
  // The request's Id comes back in the reply, so an answer can be matched to its question.
  EXPECT_EQ(account.getMessageID(replies[0].c_str()), "IETOOLBAR_USER_ACCOUNT_QUERY_ID42");
  EXPECT_EQ(replies[0].find("p'w"), std::string::npos);  // the account's password never leaves the agent

  replies = Run(UserContactQueryPayload("IETOOLBAR_USER_CONTACT_QUERY_ID42", "o'hara"));
  ASSERT_EQ(replies.size(), 1u);
  ContactQueryResultMessage contact;
  contact.Parse(replies[0].c_str());
  ASSERT_EQ(contact.contacts.size(), 1u) << replies[0];
  // This is the key of a Directory row, unrelated to the account's key 8 from Users.
  EXPECT_EQ(contact.contacts[0].pkid, 13);
  EXPECT_EQ(contact.contacts[0].displayName, "Kim O'Hara");
  EXPECT_EQ(contact.contacts[0].department, "Support");
  EXPECT_EQ(contact.contacts[0].availability, "Busy");

  // The phones are looked up by the user's numeric id, here 7, which is not the account 8 read
  // above.
  replies = Run(UserPhonesQueryPayload("IETOOLBAR_USER_PHONE_LIST_QUERY_ID42", 7));
  ASSERT_EQ(replies.size(), 1u);
  UserPhonesQueryMessage phones;
  phones.Parse(replies[0].c_str());
  ASSERT_EQ(phones.phones.size(), 1u) << replies[0];
  EXPECT_EQ(phones.phones[0].recordId, 1);
  EXPECT_EQ(phones.phones[0].phoneName, "SEP0001");
  EXPECT_EQ(phones.phones[0].mainNumber, "2001");
  EXPECT_EQ(phones.phones[0].serverAddress, "10.0.0.1");

  // Four speed dials of user 7 by name, in pages of at most two rows.
  replies = Run(SpeedDialQueryPayload("IETOOLBAR_SPEEDQUERY_ID42", 7));
  // The request says PageSize=5, which would hold all four rows, yet two replies are expected. Do
  // not work out the number of replies from that key.
  ASSERT_EQ(replies.size(), 2u);
  std::vector<std::string> names;
  for (const std::string& reply : replies) {
    SpeedDialQueryResultMessage page;
    page.Parse(reply.c_str());
    EXPECT_EQ(page.status, "Success") << reply;
    EXPECT_EQ(page.totalPages, 2);
    for (const SpeedDialEntry& entry : page.entries) names.push_back(entry.name + " " + entry.number);
  }
  // Names were gathered in the order the replies came, so this checks the sorting across the page
  // border as well as within each page.
  EXPECT_EQ(names, (std::vector<std::string>{"Bank 5550100", "Mum 5550199", "Office 2001", "Zoo 5550123"}));
}

}  // namespace
