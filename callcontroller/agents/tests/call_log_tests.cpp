// The call-log writer on rows built here: which calls are logged, the record's columns, the statistics each
// call moves, and what a closed or broken log does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callcontroller/agents/CallLog.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"

namespace {

using testing_support::ExecSql;
using testing_support::MakeSchemaDatabase;
using testing_support::QueryRows;
using testing_support::SchemaFile;

// Times here are counted in days, so a number of seconds is multiplied by this before it is added
// to one.
constexpr double kSecond = 1.0 / kSecondsPerDay;
// The tests that look at the hourly counts expect bucket 9 because of this 9:40 start.
const TDateTime kStart = EncodeDateTime(2026, 12, 17, 9, 40, 0);

// A call as the call-state handling leaves it at its end.
struct CallShape {
  // The tests fill this struct by position, as in {true, true, false, 5, 100}, so a field added
  // anywhere but at the end shifts the meaning of their values.
  bool outbound = false, connected = false, busy = false;
  double ringSeconds = 0;   // from offer (inbound) or ringback (outbound) to connect or end
  double talkSeconds = 0;   // from connect to end
  // The default is the reason of a direct call; the statistics test passes 0x2 for a forwarded
  // one.
  int32_t reason = 0x1;
};

// Lays the times end to end from kStart: ringing first, then talk if the call connected. {true,
// true, false, 5, 100} rings from 9:40:00, connects at 9:40:05 and ends at 9:41:45. Talk seconds
// of an unconnected call are ignored and its ConnectedTime stays at its default.
TCallInfo Row(const CallShape& shape) {
  TCallInfo row;
  row.LogCall = true;
  row.Outbound = shape.outbound;
  row.Connected = shape.connected;
  row.Busy = shape.busy;
  row.Reason = shape.reason;
  row.StartTime = kStart;
  (shape.outbound ? row.RingbackTime : row.OfferTime) = kStart;
  TDateTime end = kStart + shape.ringSeconds * kSecond;
  if (shape.connected) {
    row.ConnectedTime = end;
    end += shape.talkSeconds * kSecond;
  }
  row.EndTime = end;
  row.PositionNumber = "2001";
  row.PositionName = "Desk";
  row.OtherPartyNumber = "5551234";
  row.OtherPartyName = "Alice";
  row.PartyCompany = "Acme";
  row.RedirectingNumber = "2099";
  return row;
}

// Gives each test a fresh log file and zeroed statistics. The temporary root is declared first and
// so destroyed last, after the databases object that has a file open in it.
class CallLogTest : public ::testing::Test {
 protected:
  CallLogTest() {
    log_ = root_.path() / "calllog.db";
    MakeSchemaDatabase(log_, SchemaFile::CallLog);
    databases_.OpenCallLogDatabase(log_.string(), {});
  }
  // Reads the file directly instead of going through the writer's own table object. Tests pick
  // columns by position, with Hold at index 12, so the order of the SELECT must stay as it is.
  std::vector<std::vector<std::string>> Records() {
    return QueryRows(log_,
                     "SELECT \"Date/Time\", PositionNumber, PositionName, OtherPartyNumber, OtherPartyName, "
                     "OtherPartyCompany, Notes, RedirectNumber, RedirectName, Status, Direction, Connect, Hold, Ring "
                     "FROM Log");
  }

  testing_support::TempRoot root_;
  std::filesystem::path log_;
  TDatabases databases_;
  TCallStatistics stats_;
};

TEST_F(CallLogTest, EachKindOfCallGetsItsStatusDirectionAndTimes) {
  struct Case {
    const char* name;
    CallShape shape;
    const char *status, *direction;
    const char *connect, *ring;
  };
  // An inbound call nobody answered has the direction "Missed" rather than "In". The last case
  // lasts over a day, 25 * 3600 = 90000 seconds, so a connect time that dropped whole days would
  // show as 3600.
  const Case cases[] = {
      {"inbound, rang 20 s, never answered", {false, false, false, 20}, "Abandoned", "Missed", "0", "20"},
      {"outbound, answered after 5 s, talked 100 s", {true, true, false, 5, 100}, "Completed", "Out", "100", "5"},
      {"outbound, busy", {true, false, true, 2}, "Busy", "Out", "0", "2"},
      {"outbound, never answered", {true, false, false, 30}, "No Answer", "Out", "0", "30"},
      {"inbound, answered", {false, true, false, 3, 40}, "Completed", "In", "40", "3"},
      {"inbound, busy", {false, false, true, 0}, "Busy", "In", "0", "0"},
      {"a 25-hour call", {true, true, false, 1, 25 * 3600}, "Completed", "Out", "90000", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, since the check below expects exactly one record.
    ExecSql(log_, "DELETE FROM Log");
    TCallInfo row = Row(c.shape);
    EXPECT_TRUE(LogCall(databases_, stats_, &row));
    EXPECT_FALSE(row.LogCall);
    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"2026-12-17 09:40:00", "2001", "Desk", "5551234", "Alice", "Acme",
                                                   "", "2099", "", c.status, c.direction, c.connect, "0", c.ring}));
  }
}

// Six calls of known shape, four inbound and two outbound, go through one set of counters. They
// ring for 20, 5, 2, 3, 3 and 3 seconds, so five fall into the first ring bucket and one into the
// next. Four of them connect, for 100, 10, 10 and 10 seconds.
TEST_F(CallLogTest, StatisticsCountEachCallWhereItBelongs) {
  TCallInfo abandoned = Row({false, false, false, 20});
  TCallInfo answered = Row({true, true, false, 5, 100});
  TCallInfo busy = Row({true, false, true, 2});
  TCallInfo direct = Row({false, true, false, 3, 10});
  TCallInfo onAcd = Row({false, true, false, 3, 10});
  // Differs from the direct call in this flag alone, which is enough to keep it out of
  // CallsAnswered.
  onAcd.ACD = true;
  TCallInfo forwarded = Row({false, true, false, 3, 10, 0x2});
  for (TCallInfo* row : {&abandoned, &answered, &busy, &direct, &onAcd, &forwarded}) {
    ASSERT_TRUE(LogCall(databases_, stats_, row));
  }
  EXPECT_EQ(stats_.CallsTotal, 6);
  EXPECT_EQ(stats_.CallsReceived, 4);
  EXPECT_EQ(stats_.CallsAbandoned, 1);
  EXPECT_EQ(stats_.CallsAnswered, 1) << "only a direct call off the ACD address";
  EXPECT_EQ(stats_.CallsOriginated, 2);
  EXPECT_EQ(stats_.CallsNoAnswer, 1);
  EXPECT_EQ(stats_.AnswerTime[1], 1);  // the 20 s of ringing
  EXPECT_EQ(stats_.AnswerTime[0], 5);
  EXPECT_EQ(stats_.ConnectTime[5], 1);  // the 100 s call
  EXPECT_EQ(stats_.ConnectTime[0], 3);
  EXPECT_EQ(stats_.InboundByHour[9], 4);
  EXPECT_EQ(stats_.OutboundByHour[9], 2);
  EXPECT_EQ(stats_.CallsHeld, 0);
  EXPECT_EQ(SpanSeconds(stats_.RingMin), 2);
  EXPECT_EQ(SpanSeconds(stats_.RingMax), 20);
  EXPECT_EQ(SpanSeconds(stats_.ConnectMax), 100);
  EXPECT_EQ(SpanSeconds(stats_.ConnectMin), 10);
  EXPECT_EQ(Records().size(), 6u);
}

TEST_F(CallLogTest, AveragesAndFlagCountsCoverOnlyTheCallsTheyName) {
  // Two calls rang (10 s and 30 s); the third never rang: the mean ringing time is 20 s.
  TCallInfo first = Row({false, true, false, 10, 60});
  first.Transfered = true;
  TCallInfo second = Row({true, true, false, 30, 120});
  second.Conferenced = true;
  TCallInfo unrung = Row({true, true, false, 0, 30});
  // Row always sets a start of ringing, so it is cleared to get a call that never rang. Counted as
  // a ring of 0 seconds, it would pull the mean down from 20 to about 13.
  unrung.RingbackTime = 0;
  for (TCallInfo* row : {&first, &second, &unrung}) ASSERT_TRUE(LogCall(databases_, stats_, row));
  EXPECT_EQ(SpanSeconds(stats_.RingAvg), 20);
  // All three calls connected, so this mean covers them all: (60 + 120 + 30) / 3 = 70.
  EXPECT_EQ(SpanSeconds(stats_.ConnectAvg), 70);
  EXPECT_EQ(stats_.CallsTransfered, 1);
  EXPECT_EQ(stats_.CallsConferenced, 1);
  EXPECT_EQ(stats_.AnswerTime[0] + stats_.AnswerTime[1] + stats_.AnswerTime[2], 2) << "one sample per rung call";
}

// The first call ends while on hold, so its earlier 20 seconds and the 30 running at its end add
// up to 50. The second was taken off hold before it ended, and its 40 seconds are reported as 0.
TEST_F(CallLogTest, HoldCountsOnlyForACallThatEndedOnHold) {
  TCallInfo ended = Row({false, true, false, 2, 100});
  ended.OnHold = true;
  ended.HoldTotal = 20 * kSecond;               // an earlier hold
  ended.HoldStart = ended.EndTime - 30 * kSecond;  // the hold it ended in
  TCallInfo resumed = Row({false, true, false, 2, 100});
  resumed.HoldTotal = 40 * kSecond;
  ASSERT_TRUE(LogCall(databases_, stats_, &ended));
  ASSERT_TRUE(LogCall(databases_, stats_, &resumed));
  EXPECT_EQ(ended.HoldSeconds, 50);
  EXPECT_EQ(resumed.HoldSeconds, 0);
  EXPECT_EQ(stats_.CallsHeld, 1);
  EXPECT_EQ(stats_.HeldTime[3], 1);
  // The resumed call is left out of the mean, which would otherwise be 25.
  EXPECT_EQ(SpanSeconds(stats_.HoldAvg), 50);
  auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0][12], "50");
  EXPECT_EQ(records[1][12], "0");
}

TEST_F(CallLogTest, TheHourIsTheStartsHourOfDay) {
  TCallInfo row = Row({false, true, false, 5, 0});
  // Rounded to whole seconds this end would be 10:00:00, so bucket 10 would show a count taken
  // from the end of the call.
  row.EndTime = EncodeDateTime(2026, 12, 17, 9, 59, 59, 600);
  row.StartTime = EncodeDateTime(2026, 12, 17, 9, 40, 0);
  ASSERT_TRUE(LogCall(databases_, stats_, &row));
  TCallInfo noStart = Row({true, false, false, 5});
  noStart.StartTime = 0;
  ASSERT_TRUE(LogCall(databases_, stats_, &noStart));
  EXPECT_EQ(stats_.InboundByHour[9], 1);
  EXPECT_EQ(stats_.InboundByHour[10], 0);
  int outbound = 0;
  // All buckets are summed because a zero time could also be read as midnight and land in bucket
  // 0.
  for (int count : stats_.OutboundByHour) outbound += count;
  EXPECT_EQ(outbound, 0) << "a call without a start time has no hour";
  EXPECT_EQ(stats_.CallsOriginated, 1);
}

// A refused call must return false and leave both the counters and the table untouched. The cases
// share stats_, so the zero total checked after them covers every one, the null rows included.
TEST_F(CallLogTest, CallsThatAreNotOursOrAlreadyLoggedLeaveNoTrace) {
  struct Case {
    const char* name;
    void (*shape)(TCallInfo&);
  };
  const Case cases[] = {
      {"shared line active elsewhere", [](TCallInfo& r) { r.Shared = true; }},
      {"remote multiline", [](TCallInfo& r) { r.RemoteMultiline = 1; }},
      {"already logged", [](TCallInfo& r) { r.LogCall = false; }},
  };
  for (const Case& c : cases) {
    TCallInfo row = Row({false, true, false, 5, 10});
    c.shape(row);
    EXPECT_FALSE(LogCall(databases_, stats_, &row)) << c.name;
  }
  EXPECT_FALSE(LogCall(databases_, stats_, nullptr));
  EXPECT_FALSE(LogCallStat(stats_, nullptr));
  EXPECT_EQ(stats_.CallsTotal, 0);
  EXPECT_TRUE(Records().empty());

  TCallInfo row = Row({false, true, false, 5, 10});
  ASSERT_TRUE(LogCall(databases_, stats_, &row));
  // The first LogCall cleared row.LogCall, and that flag is what turns the second away.
  EXPECT_FALSE(LogCall(databases_, stats_, &row)) << "a call is logged once";
  EXPECT_EQ(stats_.CallsTotal, 1);
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(CallLogTest, AClosedLogNeitherLogsNorCounts) {
  databases_.Close();
  TCallInfo row = Row({false, false, false, 20});
  EXPECT_FALSE(LogCall(databases_, stats_, &row));
  // The flag stays set when the log is closed, unlike after a failed append, where it is cleared
  // although no record was stored.
  EXPECT_TRUE(row.LogCall);
  EXPECT_EQ(stats_.CallsTotal, 0);
}

TEST_F(CallLogTest, AFailedAppendLosesTheRecordButCountsTheCallAsLogged) {
  // A log whose table lacks a column the writer sets: the record cannot be stored.
  ExecSql(log_, "ALTER TABLE Log DROP COLUMN Ring");
  // Opened again so that the writer works on the table without its Ring column.
  databases_.OpenCallLogDatabase(log_.string(), {});
  TCallInfo row = Row({false, false, false, 20});
  EXPECT_TRUE(LogCall(databases_, stats_, &row));
  EXPECT_FALSE(row.LogCall);
  EXPECT_EQ(stats_.CallsTotal, 1);
  EXPECT_TRUE(QueryRows(log_, "SELECT * FROM Log").empty());
  // The failed append leaves the table closed, which is why the log is opened again below before
  // the next call.
  EXPECT_FALSE(databases_.LoggingTable.IsOpen());
  // The log goes on working for the next call once its table is whole again.
  ExecSql(log_, "ALTER TABLE Log ADD COLUMN Ring INTEGER");
  databases_.OpenCallLogDatabase(log_.string(), {});
  TCallInfo next = Row({false, false, false, 20});
  EXPECT_TRUE(LogCall(databases_, stats_, &next));
  // One row only: the record lost earlier is not written later, once the table is whole.
  EXPECT_EQ(QueryRows(log_, "SELECT Ring FROM Log"), (std::vector<std::vector<std::string>>{{"20"}}));
}

}  // namespace
