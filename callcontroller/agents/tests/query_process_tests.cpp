// Directory and call-log queries of a test client through a real hub to QDZVTLR running as a program, on
// database files made from the shipped schema.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using hub_testing::FrameKind;
using hub_testing::HubParty;
using hub_testing::HubService;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::ExecSql;
using testing_support::MakeSchemaDatabase;
using testing_support::QueryRows;
using testing_support::ReadFile;
using testing_support::SchemaFile;
using testing_support::WaitUntil;

// Runs the controller program against a real hub and checks what a client gets back for DirQuery
// and LogQuery requests. A test first creates SQLite files under the hub's root and writes their
// paths to the registry with Configure, then calls Start, which launches the program and waits for
// its database agent. Ask sends one request and returns the replies it caused. The tests compare
// these texts, and also look at the databases, the trace file, the saved statistics and the
// process's memory.
constexpr const char* kKey = "Software\\Kestrin Systems\\zvLocalCallController\\";
// Both the address requests are sent to and the sender by which replies are picked out.
constexpr const char* kDatabaseAgent = "zvDatabaseServer";
constexpr int kWaitMs = 15000;

using Rows = std::vector<std::vector<std::string>>;

// Holds the hub, the client and the controller process of one test. The order is database files,
// Configure, Start, then Ask: Ask needs a client that is logged in and an agent that is connected.
class QueriesAtTheHub : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hub_.Ready()) << hub_.Status(); }
  void TearDown() override {
    // Null when the test never got as far as starting the program or has already stopped it
    // itself. Otherwise each test also checks that SIGTERM ends the program with exit code 0.
    if (controller_) {
      controller_->Kill(SIGTERM);
      EXPECT_EQ(controller_->Wait(), 0);
    }
  }
  // Databases live under the hub's root, next to the trace file.
  std::filesystem::path File(const char* name) const { return hub_.Root() / name; }
  void Set(const char* section, const char* name, const std::string& text) {
    platform::RegKey key;
    // Create is used rather than Open because the section may not exist yet.
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, std::string(kKey) + section,
                                       platform::KEY_ALL_ACCESS, key),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(key.WriteString(name, text), platform::ERROR_SUCCESS);
  }
  void SetNumber(const char* name, uint32_t value) {
    platform::RegKey key;
    // Numbers go to the Directory section, including MaxLogResults, which limits call-log queries.
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, std::string(kKey) + "Directory",
                                       platform::KEY_ALL_ACCESS, key),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(key.WriteDword(name, value), platform::ERROR_SUCCESS);
  }
  // The files the settings name; an empty name leaves that path pointing at a file that does not exist.
  void Configure(const char* corporate, const char* personal, const char* log) {
    Set("Directory", "DirCorporatePath", File(corporate).string());
    Set("Directory", "DirPersonalPath", File(personal).string());
    Set("CallLog", "Path", File(log).string());
    SetNumber("DBQueryEnabled", 1);
  }
  void Start() {
    controller_ = std::make_unique<Child>(BinDir() / "QDZVTLR", std::vector<std::string>{});
    ASSERT_TRUE(client_.LogInAuthorized(hub_.Port()));
    // A started process is not yet ready: its agent must have joined the hub before a request is
    // addressed to it. The trace line is the sign of that.
    ASSERT_TRUE(WaitUntil([&] { return Trace().find("zvDatabaseServer is CONNECTED") != std::string::npos; },
                          kWaitMs));
  }
  std::string Trace() const {
    auto path = hub_.Root() / "zvLocalCallController.log";
    // The file may not exist yet while Start polls, so a missing file reads as an empty trace.
    return std::filesystem::exists(path) ? ReadFile(path) : "";
  }
  // Sends a request to the database agent and returns the replies it brought: a marker request sent behind it
  // is answered after them, since one agent serves its requests in turn.
  std::vector<std::string> Ask(const std::string& text) {
    auto fromAgent = [](const hub_testing::Frame& f) { return f.kind == FrameKind::kMessage && f.from == kDatabaseAgent; };
    // Frames returns what the client has collected since the start, so replies to earlier calls
    // are skipped by their count.
    size_t before = client_.Count(fromAgent);
    // The number makes each marker unique, and the line end belongs to it: without it,
    // "Id=Marker1" would also be found in the reply to Marker10.
    std::string marker = "Id=Marker" + std::to_string(++markers_) + "\r\n";
    client_.Message(kDatabaseAgent, text);
    // An empty query still gets a reply, "Query is empty", so the marker is answered whatever
    // databases are present.
    client_.Message(kDatabaseAgent, "ViewClass=DirQuery\r\n" + marker + "Query=\r\n");
    EXPECT_TRUE(client_.WaitFor(
        [&](const hub_testing::Frame& f) { return fromAgent(f) && f.Text().find(marker) != std::string::npos; },
        nullptr, kWaitMs))
        << text;
    std::vector<std::string> replies;
    std::vector<hub_testing::Frame> frames = client_.Frames(fromAgent);
    for (size_t i = before; i < frames.size(); ++i) {
      // The marker's reply ends the list and is not part of it. A request that gets no answer
      // therefore returns an empty list at once instead of running into a timeout.
      if (frames[i].Text().find(marker) != std::string::npos) break;
      replies.push_back(frames[i].Text());
    }
    return replies;
  }

  // Declared first and so destroyed last, after the client and the controller that connect to it.
  HubService hub_;
  HubParty client_{"zvPopup_FreeToolbar"};
  std::unique_ptr<Child> controller_;
  int markers_ = 0;
};

// The directory reply that carries no rows: all counts are 0 and only the status differs. It
// serves for errors and refusals, but also for a successful query that finds nothing and for a
// successful update.
std::string Form(const std::string& id, const std::string& status) {
  return "ViewClass=DirQueryResult\r\nId=" + id + "\r\nPage=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\nStatus=" +
         status + "\r\n";
}

TEST_F(QueriesAtTheHub, DirectoryQueriesAnswerInPagesAndRefuseWhatTheyMayNotDo) {
  MakeSchemaDatabase(File("corporate.db"), SchemaFile::Corporate);
  MakeSchemaDatabase(File("personal.db"), SchemaFile::Personal);
  ExecSql(File("corporate.db"),
          "INSERT INTO Directory (ID, DisplayName, BusinessPhone, LoginName) VALUES (12, 'John Doe', '2001', 'jdoe')");
  // Five entries for user 7 and four for user 8, so the totals below show that the WHERE clause
  // was applied.
  ExecSql(File("personal.db"),
          "INSERT INTO Speed (OrgID, FK_UsersID, Name, Number) VALUES (1, 7, 'Ann', '2001'), (1, 7, 'Bob', '2002'),"
          "(1, 7, 'Cid', '2003'), (1, 7, 'Dee', '2004'), (1, 7, 'Eve', '2005'), (1, 8, 'Fay', '2006'),"
          "(1, 8, 'Gil', '2007'), (1, 8, 'Hal', '2008'), (1, 8, 'Ida', '2009')");
  Configure("corporate.db", "personal.db", "nolog.db");
  Start();

  const std::string speed =
      "ViewClass=DirQuery\r\nId=XkuSpeedDial\r\nQuery=Select * from Speed where [FK_UsersID]=%d\r\n"
      "DirType=Personal\r\nFields=\"Name\",\"Number\"\r\nFieldCountSeparator=#\r\n";
  auto speedFor = [&](int user, const std::string& more) {
    std::string text = speed;
    // Only the user number varies between these requests; the placeholder is filled in as plain
    // text before sending.
    text.replace(text.find("%d"), 2, std::to_string(user));
    return text + more;
  };
  // PageSize=50 does not bring the five rows in one reply: the first page holds Ann and Bob, the
  // third only Eve. Each page repeats the totals, and the separator # stands between field name
  // and row number.
  std::vector<std::string> replies = Ask(speedFor(7, "PageSize=50\r\n"));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0],
            "ViewClass=DirQueryResult\r\nId=XkuSpeedDial\r\nPage=1\r\nTotalResults=5\r\nTotalPages=3\r\n"
            "Name#1=Ann\r\nNumber#1=2001\r\nName#2=Bob\r\nNumber#2=2002\r\nCount=2\r\nStatus=Success\r\n");
  // Row numbers start again on each page, so Eve, the fifth row, is Name#1 on page 3.
  EXPECT_NE(replies[2].find("Page=3\r\nTotalResults=5\r\nTotalPages=3\r\nName#1=Eve\r\nNumber#1=2005\r\nCount=1\r\n"),
            std::string::npos);
  replies = Ask(speedFor(8, "PageSize=2\r\n"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_NE(replies[1].find("Page=2\r\nTotalResults=4\r\nTotalPages=2\r\n"), std::string::npos);
  // Without a PageSize the five rows arrive in a single page.
  replies = Ask(speedFor(7, ""));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("Page=1\r\nTotalResults=5\r\nTotalPages=1\r\n"), std::string::npos);
  EXPECT_NE(replies[0].find("Name#5=Eve\r\nNumber#5=2005\r\nCount=5\r\nStatus=Success\r\n"), std::string::npos);

  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> replies;
  };
  // The cases run in this order on the same files, and the contact update is the only one meant to
  // change data. "a missing column" gives no FieldCountSeparator, so its keys are ID1 and Fax1,
  // and a field the result lacks comes back empty rather than as an error. A PageSize that is not
  // a number, "1x", gets no reply at all.
  const Case cases[] = {
      {"no rows", speedFor(99, ""), {Form("XkuSpeedDial", "Success")}},
      {"an empty query", "ViewClass=DirQuery\r\nId=Q\r\nQuery=\r\n", {Form("Q", "Query is empty")}},
      {"a missing column",
       "ViewClass=DirQuery\r\nId=C\r\nQuery=SELECT ID FROM Directory\r\nFields=\"ID\",\"Fax\"\r\n",
       {"ViewClass=DirQueryResult\r\nId=C\r\nPage=1\r\nTotalResults=1\r\nTotalPages=1\r\nID1=12\r\nFax1=\r\n"
        "Count=1\r\nStatus=Success\r\n"}},
      {"PageSize 1x", speedFor(7, "PageSize=1x\r\n"), {}},
      {"an SQL error after a result", "ViewClass=DirQuery\r\nId=E\r\nQuery=SELECT Fax FROM Directory\r\n"
                                      "Fields=ID\r\n",
       {Form("E", "no such column: Fax")}},
      {"DROP", "ViewClass=DirQuery\r\nId=D\r\nQuery=DROP TABLE Directory\r\n",
       {Form("D", "Statement refused: changing the schema is not allowed")}},
      {"two statements", "ViewClass=DirQuery\r\nId=T\r\nQuery=SELECT 1; DELETE FROM Directory\r\n",
       {Form("T", "Statement refused: only one statement may be run")}},
      {"the contact update",
       "ViewClass=DirQuery\r\nId=zvPopup_FreeToolbar.UPDATECONTACT\r\nQuery=UPDATE Directory SET DisplayName='Jo "
       "O''Doe', Company='K', Department='', BusinessPhone='2001', HomePhone='', Mobile='', Email='', "
       "SMSAddress='', IMAddress='', BusinessPhone2='', voicemail='', TelPassword='', DISAPassword='' WHERE ID = 12"
       "\r\nDirType=Corporate\r\nFields=\r\nFieldCountSeparator=#\r\nPageSize=5\r\nQueryType=Update\r\n"
       "TableName=Directory\r\nRecID=12\r\n",
       {Form("zvPopup_FreeToolbar.UPDATECONTACT", "Success")}},
      {"an UPDATE of LoginName", "ViewClass=DirQuery\r\nId=L\r\nQuery=UPDATE Directory SET LoginName='x'\r\n",
       {Form("L", "Statement refused: UPDATE of Directory.LoginName is not allowed")}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.request), c.replies) << c.name;
  // Shows the effect of all the cases together: the update stored the doubled quote as one, while
  // the refused DELETE, DROP and LoginName statements left the row, the table and "jdoe" in place.
  EXPECT_EQ(QueryRows(File("corporate.db"), "SELECT ID, DisplayName, LoginName FROM Directory"),
            (Rows{{"12", "Jo O'Doe", "jdoe"}}));
  EXPECT_EQ(QueryRows(File("personal.db"), "SELECT count(*) FROM Speed"), (Rows{{"9"}}));
  // Without a call-log file a call-log query gets no answer at all.
  EXPECT_TRUE(Ask("ViewClass=LogQuery\r\nId=N\r\nQuery=SELECT * FROM Log\r\n").empty());
  // SQLite creates a missing file when it opens one by default, so this makes sure that the query
  // did not leave an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(File("nolog.db")));
}

TEST_F(QueriesAtTheHub, CallLogQueriesAnswerWithTheFixedKeysOrTheNamedFields) {
  MakeSchemaDatabase(File("corporate.db"), SchemaFile::Corporate);
  MakeSchemaDatabase(File("personal.db"), SchemaFile::Personal);
  MakeSchemaDatabase(File("calllog.db"), SchemaFile::CallLog);
  // The column name Date/Time has to be quoted because of its slash. Columns not listed here keep
  // their defaults, which the first reply below shows as 0 or empty.
  ExecSql(File("calllog.db"),
          "INSERT INTO Log (\"Date/Time\", OrgID, OtherPartyName, Status, Direction, Ring, Connect) VALUES "
          "('2026-12-17 09:40:00', 1, 'secret', 'Completed', 'Out', 5, 100), "
          "('2026-12-17 10:00:00', 1, 'Bee', 'Abandoned', 'Missed', 20, 0), "
          "('2026-12-17 11:00:00', 1, 'Cee', 'Busy', 'Out', 0, 0)");
  Configure("corporate.db", "personal.db", "calllog.db");
  Start();

  std::vector<std::string> replies =
      Ask("ViewClass=LogQuery\r\nId=L\r\nQuery=SELECT * FROM Log WHERE OtherPartyName = 'secret'\r\n");
  ASSERT_EQ(replies.size(), 1u);
  const std::string& r = replies[0];
  // Call-log replies put Status before Id, unlike directory replies, which end with it. The
  // comparison stops at "DateTime=" and leaves the value's format open.
  EXPECT_EQ(r.rfind("ViewClass=LogQueryResult\r\nStatus=Success\r\nId=L\r\nPage=1\r\nTotalResults=1\r\n"
                    "TotalPages=1\r\nDateTime=",
                    0),
            0u)
      << r;
  for (const char* key : {"OrgID=1", "GroupID=0", "UserID=0", "PositionNumber=", "PositionName=", "OtherPartyNumber=",
                          "OtherPartyName=secret", "RedirectNumber=", "RedirectName=", "Status=Completed",
                          "Direction=Out", "Disconnect=0", "Ring=5", "Connect=100", "Hold=0", "Notes="}) {
    // The line ends on both sides force a match of the whole line; "Ring=5" alone would also be
    // found in "Ring=50".
    EXPECT_NE(r.find(std::string("\r\n") + key + "\r\n"), std::string::npos) << key;
  }
  // "Count=1" and its line end are 9 characters, so this pins Count as the last line.
  EXPECT_EQ(r.substr(r.size() - 9), "Count=1\r\n");

  // Naming fields replaces the fixed keys with numbered ones such as Status1. Three rows with
  // PageSize=1 make three replies.
  replies = Ask("ViewClass=LogQuery\r\nId=P\r\nQuery=SELECT * FROM Log\r\nPageSize=1\r\nFields=Status\r\n");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_NE(replies[2].find("Page=3\r\nTotalResults=3\r\nTotalPages=3\r\nStatus1=Busy\r\nCount=1\r\n"),
            std::string::npos);
  // Changed while the controller is running, so the limit has to take effect without a restart.
  // TotalResults still counts all 3 rows, while only the first 2 are sent.
  SetNumber("MaxLogResults", 2);
  replies = Ask("ViewClass=LogQuery\r\nId=M\r\nQuery=SELECT * FROM Log\r\nFields=Status\r\n");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("TotalResults=3\r\nTotalPages=1\r\nStatus1=Completed\r\nStatus2=Abandoned\r\nCount=2\r\n"),
            std::string::npos);
  std::string trace = Trace();
  EXPECT_NE(trace.find("LogGetQueryResult: CommandText=SELECT * FROM Log WHERE OtherPartyName = '***'"),
            std::string::npos);
  // The reply texts are traced, the statement's literal is not: "secret" shows only as the row's value.
  EXPECT_EQ(trace.find("= 'secret'"), std::string::npos);
}

TEST_F(QueriesAtTheHub, AMissingDirectoryIsReportedEachTimeAndALogWithoutOrgIdFailsTheFixedKeys) {
  MakeSchemaDatabase(File("personal.db"), SchemaFile::Personal);
  std::ofstream{File("oldlog.db")};  // an empty file is an empty database
  // This Log table lacks OrgID, one of the columns the fixed keys need.
  ExecSql(File("oldlog.db"), "CREATE TABLE Log (\"Date/Time\" DATETIME, Status TEXT);"
                             "INSERT INTO Log VALUES ('2026-12-17 09:40:00', 'Busy')");
  Configure("gone.db", "personal.db", "oldlog.db");
  Start();
  // Asked twice so that the second query is shown to report the missing file just like the first.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Ask("ViewClass=DirQuery\r\nId=G\r\nQuery=SELECT * FROM Directory\r\nFields=ID\r\n"),
              (std::vector<std::string>{Form("G", "Table is not active")}))
        << i;
  }
  EXPECT_FALSE(std::filesystem::exists(File("gone.db")));
  // No Fields line means the fixed keys, and the first absent column turns the whole reply into an
  // error with zero counts, although the table has a row.
  EXPECT_EQ(Ask("ViewClass=LogQuery\r\nId=L\r\nQuery=SELECT * FROM Log\r\n"),
            (std::vector<std::string>{"ViewClass=LogQueryResult\r\nStatus=Field 'OrgID' not found\r\nId=L\r\n"
                                      "Page=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\n"}));

  // The close saves the run's statistics: counters as DWORDs, spans as 8-byte doubles.
  controller_->Kill(SIGTERM);
  // The statistics are written during shutdown, so the process must have ended before the registry
  // is read.
  ASSERT_EQ(controller_->Wait(), 0);
  // Leaves nothing for TearDown, which would otherwise signal and wait for a process that has
  // already been waited for.
  controller_.reset();
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, std::string(kKey) + "Statistics",
                                   platform::KEY_READ, key),
            platform::ERROR_SUCCESS);
  platform::RegValue value;
  ASSERT_EQ(key.GetValue("CallsTotal", value), platform::ERROR_SUCCESS);
  EXPECT_EQ(value.type, platform::REG_DWORD);
  ASSERT_EQ(key.GetValue("RingMin", value), platform::ERROR_SUCCESS);
  EXPECT_EQ(value.type, platform::REG_BINARY);
  EXPECT_EQ(value.data.size(), 8u);
  // Only the presence of this value is checked, not its type or content.
  ASSERT_EQ(key.GetValue("Outbound23", value), platform::ERROR_SUCCESS);
}

// The controller's resident memory in kB, from the kernel's view of the process.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is 6 characters long. std::stol skips the blanks after it and stops at the unit,
    // so "VmRSS:   12345 kB" gives 12345.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  // Reached when the status file cannot be read or has no such line; the check for a positive
  // start value catches it.
  return -1;
}

TEST_F(QueriesAtTheHub, HostileQueriesAreAnsweredWithoutTheirLiteralsInTheTraceOrTheControllersMemory) {
  MakeSchemaDatabase(File("corporate.db"), SchemaFile::Corporate);
  MakeSchemaDatabase(File("personal.db"), SchemaFile::Personal);
  MakeSchemaDatabase(File("calllog.db"), SchemaFile::CallLog);
  Configure("corporate.db", "personal.db", "calllog.db");
  Start();
  // Taken once the program is connected, as the base for all cases, so growth adds up over them
  // instead of being measured per case.
  const long startKb = ResidentKb(controller_->pid());
  ASSERT_GT(startKb, 0);

  const std::string tooLong =
      "Statement stopped: a text or blob it builds would be longer than 1048576 bytes";
  // The message goes on with the actual size, which the cases leave open; they check the text
  // before it and after it.
  const std::string tooLarge = "The result is too large for one message: ";
  auto log = [](const std::string& id, const std::string& status) {
    return "ViewClass=LogQueryResult\r\nStatus=" + status + "\r\nId=" + id +
           "\r\nPage=0\r\nTotalResults=0\r\nTotalPages=0\r\nCount=0\r\n";
  };
  // A row gives either the whole reply or a beginning and a part; the fields it does not use are
  // left empty.
  struct Case {
    const char* name;
    std::string request;
    std::string reply;     // the whole reply, or
    std::string starts;    // its beginning and
    std::string contains;  // a part of it
  };
  // The literals cover what an error message may quote: an unclosed string, and a table name shown
  // without its quotes. For the size limits, hex doubles the length: 100000000 random bytes would
  // become 200000000 characters, far above 1048576, while 40000 zero bytes become 80000, which is
  // below that limit but above the 64490 bytes a message can hold.
  const Case cases[] = {
      {"an unclosed password literal",
       "ViewClass=DirQuery\r\nId=U\r\nQuery=SELECT ID FROM Directory WHERE LoginName='jdoe' AND "
       "Password='hunter2\r\nFields=ID\r\n",
       Form("U", "unrecognized token: \"'***\""), "", ""},
      {"an unclosed literal in the call log",
       "ViewClass=LogQuery\r\nId=V\r\nQuery=SELECT * FROM Log WHERE Notes='PIN 4711\r\n",
       log("V", "unrecognized token: \"'***\""), "", ""},
      {"a literal the error names unquoted", "ViewClass=DirQuery\r\nId=W\r\nQuery=SELECT * FROM 'Tablepass9'\r\n",
       Form("W", "no such table: ***"), "", ""},
      {"a huge blob", "ViewClass=DirQuery\r\nId=R\r\nQuery=SELECT length(hex(randomblob(100000000))) AS n\r\n"
                      "Fields=n\r\n",
       Form("R", tooLong), "", ""},
      {"a huge blob in the call log",
       "ViewClass=LogQuery\r\nId=S\r\nQuery=SELECT length(hex(randomblob(100000000))) AS n\r\nFields=n\r\n",
       log("S", tooLong), "", ""},
      {"a reply larger than a frame",
       "ViewClass=DirQuery\r\nId=F\r\nQuery=SELECT hex(zeroblob(40000)) AS h\r\nFields=h\r\n", "",
       "ViewClass=DirQueryResult\r\nId=F\r\nPage=1\r\nTotalResults=1\r\nTotalPages=1\r\nCount=1\r\nStatus=" + tooLarge,
       " bytes, at most 64490\r\n"},
      {"a call-log reply larger than a frame",
       "ViewClass=LogQuery\r\nId=G\r\nQuery=SELECT hex(zeroblob(40000)) AS h\r\nFields=h\r\n", "",
       "ViewClass=LogQueryResult\r\nStatus=" + tooLarge, "\r\nId=G\r\nPage=0\r\nTotalResults=0\r\nTotalPages=0\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> replies = Ask(c.request);
    ASSERT_EQ(replies.size(), 1u) << c.name;
    if (!c.reply.empty()) {
      EXPECT_EQ(replies[0], c.reply) << c.name;
    }
    // Searching backwards from position 0 can only match at the start, so this tests a prefix. An
    // empty prefix or part matches any reply, which lets rows with a whole reply pass these two
    // checks.
    EXPECT_EQ(replies[0].rfind(c.starts, 0), 0u) << c.name << ": " << replies[0].substr(0, 300);
    EXPECT_NE(replies[0].find(c.contains), std::string::npos) << c.name << ": " << replies[0].substr(0, 300);
    const long nowKb = ResidentKb(controller_->pid());
    // The allowance is 65536 kB. A blob of 100000000 bytes alone is about 97656 kB, so building it
    // and keeping the memory would exceed it.
    EXPECT_LT(nowKb - startKb, 64 * 1024) << c.name << ": " << startKb << " kB at the start, " << nowKb << " kB now";
  }
  // The trace is written by the log's own thread: the last cases' lines are waited for.
  std::string trace;
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Stored in the outer variable, so the failure message and the search below use the very
        // text that met the condition.
        trace = Trace();
        return trace.find("DirGetQueryResult: *** EXCEPTION: " + tooLarge) != std::string::npos &&
               trace.find("LogGetQueryResult: *** EXCEPTION: " + tooLarge) != std::string::npos;
      },
      10000))
      << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
  // The values come from the requests' quoted literals, one of them from a login name rather than
  // a password. They must be missing from the whole trace, error texts and traced replies
  // included.
  for (const char* literal : {"hunter2", "jdoe", "4711", "Tablepass9"}) {
    EXPECT_EQ(trace.find(literal), std::string::npos) << literal;
  }
}

}  // namespace
