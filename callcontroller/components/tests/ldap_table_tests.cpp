#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openldap.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "callcontroller/components/LdapCalls.h"
#include "callcontroller/components/LdapTable.h"
#include "callcontroller/components/tests/ldap_fixture.h"
#include "testing/ldap/RefusingBindPeer.h"

namespace {

using ldap_testing::kPersons;

class LdapTableTest : public ldap_test::SlapdTest {
 protected:
  void SetUp() override {
    connection_.SetConnectionString("Data Source=:memory:");
    connection_.Open();
    ASSERT_EQ(sqlite3_exec(connection_.Handle(), "CREATE TABLE Contacts (LastName TEXT, FirstName TEXT, Phone TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    table_ = std::make_unique<TLdapTable>(connection_);
    table_->Open("Contacts", platform::database::CursorKind::Dynamic);
    table_->LdapHost = "127.0.0.1";
    table_->LdapBase = ldap_testing::kSuffix;
    table_->LdapFilter = "(objectClass=person)";
    table_->LdapMapping = {"LastName=sn", "FirstName=givenName", "Phone=telephoneNumber"};
    table_->OnQueryBegin = [this](int count) { Record("begin " + std::to_string(count)); };
    table_->OnQueryEnd = [this](int count) { Record("end " + std::to_string(count)); };
    table_->OnSorted = [this](bool sorted, const std::string& text) {
      Record(std::string("sorted ") + (sorted ? "true" : "false") + " '" + text + "'");
    };
    table_->OnError = [this](int code, const std::string& text, const std::string& operation) {
      Record("error " + std::to_string(code) + " " + operation);
      std::lock_guard guard(lock_);
      errorTexts_.push_back(text);
    };
  }

  void Record(const std::string& event) {
    std::lock_guard guard(lock_);
    events_.push_back(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  size_t Ends() {
    auto events = Events();
    return std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("end ", 0) == 0; });
  }
  // Runs the loop until that many queries have ended and every thread has let go of the table.
  bool RunQueries(size_t ends = 1) {
    return loop_.RunUntil([&] { return Ends() >= ends && !table_->QueryRunning(); }, 20000);
  }
  std::vector<std::string> EventsBut(const std::string& prefix) {
    std::vector<std::string> events = Events();
    std::erase_if(events, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    return events;
  }
  std::vector<std::string> Column(const std::string& name) {
    std::vector<std::string> values;
    for (table_->First(); !table_->Eof(); table_->Next()) values.push_back(table_->FieldText(name));
    return values;
  }
  void UseServer() { table_->LdapPort = static_cast<unsigned>(slapd_->Port()); }

  platform::database::Connection connection_;
  std::unique_ptr<TLdapTable> table_;
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::string> errorTexts_;
};

TEST_F(LdapTableTest, SortKeysAndServerChooseSortedOrUnsortedSearch) {
  struct Case {
    const char* keys;
    bool overlay;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"", true, {"sorted false ''", "begin 0", "end 25"}},
      {"sn:caseIgnoreOrderingMatch", true, {"begin 0", "end 25", "sorted true ''"}},
      // No ordering rule for sn: the server refuses the sort, and the query reports it.
      {"sn", true, {"begin 0", "error 18 Parse result", "end 0", "sorted false ''"}},
      {"sn:caseIgnoreOrderingMatch", false, {"sorted false ''", "begin 0", "end 25"}},
  };
  StartSlapd({.sortOverlay = true});
  ASSERT_FALSE(HasFatalFailure());
  auto plain = std::move(slapd_);
  StartSlapd({.sortOverlay = false});
  ASSERT_FALSE(HasFatalFailure());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys '") + c.keys + "', overlay " + (c.overlay ? "on" : "off"));
    events_.clear();
    table_->LdapPort = static_cast<unsigned>((c.overlay ? plain : slapd_)->Port());
    table_->LdapSortKeys = c.keys;
    table_->ExecuteQuery();
    ASSERT_TRUE(RunQueries());
    EXPECT_EQ(Events(), c.events);
  }
}

TEST_F(LdapTableTest, SortedSearchDeliversRowsInServerOrder) {
  StartSlapd();
  ASSERT_FALSE(HasFatalFailure());
  UseServer();
  table_->LdapSortKeys = "sn:caseIgnoreOrderingMatch";
  table_->ExecuteQuery();
  ASSERT_TRUE(RunQueries());
  std::vector<std::string> expected = ldap_testing::kSurnames;
  expected.push_back("Eastern");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Column("LastName"), expected);

  table_->LdapSortKeys = "";
  table_->ExecuteQuery();
  ASSERT_TRUE(RunQueries(2));
  std::vector<std::string> lastNames = Column("LastName");
  EXPECT_NE(lastNames, expected);  // the fixture's own order
  std::sort(lastNames.begin(), lastNames.end());
  EXPECT_EQ(lastNames, expected);  // the earlier rows were cleared, not kept
  std::vector<std::string> phones = Column("Phone");
  EXPECT_NE(std::find(phones.begin(), phones.end(), "+1 555 0101"), phones.end());  // the first of two values
  EXPECT_EQ(std::find(phones.begin(), phones.end(), "+1 555 0999"), phones.end());
}

TEST_F(LdapTableTest, FailedBindEndsTheQueryWithoutRows) {
  StartSlapd();
  ASSERT_FALSE(HasFatalFailure());
  ldap_testing::RefusingPort refusing;
  struct Case {
    const char* what;
    int port;
    const char* user;
    const char* password;
    const char* error;
  };
  const Case cases[] = {
      {"wrong password", slapd_->Port(), ldap_testing::kAdminDn, "not-the-password", "error 49 Bind"},
      // The open does not connect: the bind finds nobody listening.
      {"nobody listens", refusing.Port(), "", "", "error -1 Bind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    errorTexts_.clear();
    table_->LdapPort = static_cast<unsigned>(c.port);
    table_->LdapUserName = c.user;
    table_->LdapPassword = c.password;
    table_->ExecuteQuery();
    ASSERT_TRUE(RunQueries());
    EXPECT_EQ(Events(), (std::vector<std::string>{c.error, "end 0"}));
    EXPECT_EQ(table_->RecordCount(), 0);
    if (*c.password) {
      for (const std::string& text : errorTexts_) EXPECT_EQ(text.find(c.password), text.npos);
    }
  }
  // The right password binds.
  events_.clear();
  table_->LdapPort = static_cast<unsigned>(slapd_->Port());
  table_->LdapUserName = ldap_testing::kAdminDn;
  table_->LdapPassword = ldap_testing::kAdminPassword;
  table_->ExecuteQuery();
  ASSERT_TRUE(RunQueries());
  EXPECT_EQ(Events().back(), "end 25");
}

TEST_F(LdapTableTest, ProtocolErrorOnTheFirstBindRetriesWithTheLibraryDefaultVersion) {
  ldap_testing::RefusingBindPeer peer;
  ASSERT_NE(peer.Port(), 0);
  table_->LdapPort = static_cast<unsigned>(peer.Port());
  table_->LdapSortKeys = "sn:caseIgnoreOrderingMatch";
  table_->ExecuteQuery();
  ASSERT_TRUE(RunQueries());
  // No error for the refused first bind; the second attempt sends its search unsorted.
  EXPECT_EQ(Events(), (std::vector<std::string>{"sorted false ''", "begin 0", "end 0"}));
  EXPECT_EQ(peer.BindVersions(), (std::vector<int>{3, 2}));
}

TEST_F(LdapTableTest, EntriesWithoutMappedAttributesLeaveNoRowAndDoNotCount) {
  StartSlapd();
  ASSERT_FALSE(HasFatalFailure());
  UseServer();
  table_->LdapFilter = "(objectClass=*)";  // the containers too, which have none of the mapped attributes
  table_->LdapBase = ldap_testing::kSalesDn;
  for (bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "closed");
    events_.clear();
    if (!active) table_->Close();
    table_->ExecuteQuery();
    ASSERT_TRUE(RunQueries());
    EXPECT_EQ(Events().back(), "end 25");  // entries with values count even when nothing is written
  }
  table_->Open("Contacts", platform::database::CursorKind::Dynamic);
  EXPECT_EQ(table_->RecordCount(), 25);  // written by the active run only
  std::vector<std::string> lastNames = Column("LastName");
  EXPECT_EQ(std::count(lastNames.begin(), lastNames.end(), ""), 0);
}

TEST_F(LdapTableTest, SyncViewFollowsItsInterval) {
  StartSlapd();
  ASSERT_FALSE(HasFatalFailure());
  UseServer();
  std::vector<int> views;
  table_->OnSyncView = [&](int count) { views.push_back(count); };
  std::vector<int> everyRow(kPersons + 1);
  for (int i = 0; i < kPersons + 1; ++i) everyRow[i] = i + 1;
  const std::pair<unsigned, std::vector<int>> cases[] = {{1, everyRow}, {10, {1, 10, 20}}, {0, {}}};
  for (const auto& [interval, expected] : cases) {
    SCOPED_TRACE(interval);
    views.clear();
    table_->SyncInterval = interval;
    size_t before = Ends();
    table_->ExecuteQuery();
    ASSERT_TRUE(RunQueries(before + 1));
    EXPECT_EQ(views, expected);
  }
}

TEST_F(LdapTableTest, NewerQuerySupersedesTheOneReading) {
  StartSlapd();
  ASSERT_FALSE(HasFatalFailure());
  UseServer();
  table_->SyncInterval = 1;
  bool superseded = false;
  table_->OnSyncView = [&](int) {
    if (superseded) return;
    superseded = true;
    table_->LdapFilter = "(sn=Eastern)";
    table_->ExecuteQuery();
  };
  table_->ExecuteQuery();
  ASSERT_TRUE(RunQueries(2));
  // The first stops at its next poll with the row it had; the second, which sent its search meanwhile, clears
  // the table and fills it. Which of the first's end and the second's begin comes first is the threads' to say.
  const std::vector<std::string> events = EventsBut("sorted");
  EXPECT_THAT(events, ::testing::UnorderedElementsAre("begin 0", "begin 0", "end 1", "end 1"));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.front(), "begin 0");
  EXPECT_EQ(events.back(), "end 1");
  EXPECT_EQ(Column("LastName"), (std::vector<std::string>{"Eastern"}));
  EXPECT_EQ(table_->QueryNumber(), 2u);
}

TEST_F(LdapTableTest, KillQueryStopsTheReadingQuery) {
  StartSlapd();
  ASSERT_FALSE(HasFatalFailure());
  UseServer();
  table_->KillQuery();  // nothing runs: nothing happens
  EXPECT_TRUE(Events().empty());
  table_->SyncInterval = 1;
  table_->OnSyncView = [&](int) { table_->KillQuery(); };
  table_->ExecuteQuery();
  ASSERT_TRUE(RunQueries());
  EXPECT_EQ(Events(), (std::vector<std::string>{"sorted false ''", "begin 0", "end 1"}));
}

TEST_F(LdapTableTest, TableDestroyedMidQueryReturnsWithinASecond) {
  StartSlapd();
  ASSERT_FALSE(HasFatalFailure());
  UseServer();
  for (bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "while reading" : "before its first hand-over");
    table_->SyncInterval = 1;
    bool viewed = false;
    table_->OnSyncView = [&](int) { viewed = true; };
    table_->ExecuteQuery();
    table_->ExecuteQuery();  // an older thread that waits for the table goes too
    if (reading) {
      ASSERT_TRUE(loop_.RunUntil([&] { return viewed; }, 10000));
    }
    auto start = std::chrono::steady_clock::now();
    table_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    loop_.RunPending();  // hand-overs left behind do nothing now
    SetUp();
    UseServer();
  }
}

TEST_F(LdapTableTest, LdapsHostIsOpenedWithTls) {
  StartSlapd({.sortOverlay = true, .tls = true});
  ASSERT_FALSE(HasFatalFailure());
  // The client trusts the fixture's certificate (the library's global TLS context, made anew).
  ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, slapd_->CaFile().c_str()), LDAP_OPT_SUCCESS);
  int client = 0;
  ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_X_TLS_NEWCTX, &client), LDAP_OPT_SUCCESS);
  table_->LdapHost = "ldaps://127.0.0.1:" + std::to_string(slapd_->TlsPort());
  table_->ExecuteQuery();
  ASSERT_TRUE(RunQueries());
  EXPECT_EQ(Events(), (std::vector<std::string>{"sorted false ''", "begin 0", "end 25"}));
  EXPECT_EQ(table_->RecordCount(), 25);
}

// The server's sort response as it comes: a control without a value, with an empty one or with one that is no sort
// result is a decoding error for the query to report, never the end of the program.
TEST(LdapSortResponse, OnlyAWholeSortResultIsParsed) {
  struct Case {
    const char* name;
    bool hasValue;
    std::string value;
    int parsed;
    ber_int_t sortResult;
  } cases[] = {
      {"success", true, std::string("\x30\x03\x0a\x01\x00", 5), LDAP_SUCCESS, LDAP_SUCCESS},
      {"unwilling, with attribute", true, std::string("\x30\x06\x0a\x01\x35\x80\x01\x78", 8), LDAP_SUCCESS,
       LDAP_UNWILLING_TO_PERFORM},
      {"no value", false, "", LDAP_DECODING_ERROR, -1},
      {"empty value", true, "", LDAP_DECODING_ERROR, -1},
      {"not a sequence", true, std::string("\x04\x01\x00", 3), LDAP_DECODING_ERROR, -1},
  };
  LDAP* connection = ldap_calls::Open("127.0.0.1", 389);  // nothing is sent: the library parses locally
  ASSERT_NE(connection, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value = c.value;
    LDAPControl control{};
    control.ldctl_oid = const_cast<char*>(LDAP_CONTROL_SORTRESPONSE);
    control.ldctl_value.bv_len = value.size();
    control.ldctl_value.bv_val = c.hasValue ? value.data() : nullptr;
    LDAPControl* controls[] = {&control, nullptr};
    ber_int_t sortResult = -1;
    char* attribute = nullptr;
    EXPECT_EQ(ldap_calls::ParseSortControl(connection, controls, &sortResult, &attribute), c.parsed);
    EXPECT_EQ(sortResult, c.sortResult);
    if (attribute) ldap_memfree(attribute);
  }
  ldap_unbind_ext(connection, nullptr, nullptr);
}

// A reply whose header claims more than the limit ends the read at once, instead of the library allocating what
// the header says and waiting for it; every connection Open makes has the limit.
TEST(LdapReplyLimit, AnOversizedReplyHeaderFailsTheReadAtOnce) {
  for (const char* host : {"127.0.0.1", "ldaps://127.0.0.1"}) {
    SCOPED_TRACE(host);
    LDAP* opened = ldap_calls::Open(host, 389);
    ASSERT_NE(opened, nullptr);
    Sockbuf* socket = nullptr;
    ASSERT_EQ(ldap_get_option(opened, LDAP_OPT_SOCKBUF, &socket), LDAP_OPT_SUCCESS);
    ber_len_t limit = 0;
    ber_sockbuf_ctrl(socket, LBER_SB_OPT_GET_MAX_INCOMING, &limit);
    EXPECT_EQ(limit, ldap_calls::kMaxReplyBytes);
    ldap_unbind_ext(opened, nullptr, nullptr);
  }

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  LDAP* connection = nullptr;
  ASSERT_EQ(ldap_init_fd(pair[0], LDAP_PROTO_TCP, "ldap://directory.invalid", &connection), LDAP_SUCCESS);
  ldap_calls::LimitReplySize(connection);
  int messageId = 0;
  ASSERT_EQ(ldap_search_ext(connection, "o=Example", LDAP_SCOPE_BASE, "(cn=*)", nullptr, 0, nullptr, nullptr,
                            nullptr, 0, &messageId),
            LDAP_SUCCESS);
  // A message of 1 GiB, of which only the header comes; the server stays connected.
  const unsigned char header[] = {0x30, 0x84, 0x40, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01};
  ASSERT_EQ(send(pair[1], header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
  LDAPMessage* message = nullptr;
  EXPECT_EQ(ldap_calls::PollResult(connection, messageId, &message), -1);
  if (message) ldap_msgfree(message);
  ldap_unbind_ext(connection, nullptr, nullptr);
  close(pair[1]);
}

// A DN as an entry of the directory or the browser's base names it, split into its RDNs; an RDN of bytes that are
// no UTF-8 cannot be written as text, so the split ends before it, and what was written after it is freed too
// (the leak check of the dev build sees the rest).
TEST(LdapExplodeDn, SplitsIntoTypedRdnsUpToOneThatCannotBeWritten) {
  const struct Case {
    const char* name;
    std::string dn;
    std::vector<std::string> rdns;
  } cases[] = {
      {"three", "cn=Bob Sample,ou=Sales,o=Example", {"cn=Bob Sample", "ou=Sales", "o=Example"}},
      {"multi-valued", "cn=Bob Sample+uid=bob,o=Example", {"cn=Bob Sample+uid=bob", "o=Example"}},
      {"escaped comma, written in hex", "cn=Sample\\, Bob,o=Example", {"cn=Sample\\2C Bob", "o=Example"}},
      {"empty", "", {}},
      {"no type", "Bob Sample", {}},
      {"unwritable first", "cn=Bob\xff\xfe,ou=Sales,o=Example", {}},
      {"unwritable second", "cn=Bob,ou=Sa\xffles,o=Example", {"cn=Bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ldap_calls::ExplodeDn(c.dn), c.rdns);
  }
}

}  // namespace
