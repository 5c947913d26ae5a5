/*
 * Folds an ended call into the running statistics and stores it as one record of the log table.
 * LogCall decides whether the row qualifies, then LogCallStat counts it and fills in its seconds,
 * and AppendRecord writes it. That order matters, because the Connect, Hold and Ring columns are
 * taken from those seconds. Standard exceptions are caught and traced here, and LogCall holds the
 * connection's mutex throughout.
 */
#include "callcontroller/agents/CallLog.h"

#include <exception>
#include <string>

#include "callcontroller/app/Trace.h"

namespace {

constexpr const char* kLoggingTableName = "Log";
constexpr int32_t kDirectReason = 0x1;  // offered directly, not forwarded or picked up

// The stored form of a call time.
db::DateTime StoredTime(TDateTime value) {
  db::DateTime out;
  DecodeDate(value, out.year, out.month, out.day);
  TTimeParts parts = DecodeTime(value);
  out.hour = parts.hour;
  out.minute = parts.minute;
  out.second = parts.second;
  out.millisecond = parts.millisecond;
  return out;
}

// Holds references, so TakeSample writes straight into the minimum and maximum of the statistics.
struct TSpanRange {
  TDateTime& min;
  TDateTime& max;
};

// The two tests are independent, so one span can become both the new minimum and the new maximum.
void TakeSample(TSpanRange range, TDateTime span) {
  if (span < range.min) range.min = span;
  if (span > range.max) range.max = span;
}

// Line breaks go between the notes only: two notes give one break, an empty list gives an empty
// text.
std::string JoinedNotes(const std::vector<std::string>& notes) {
  std::string text;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (i) text += "\r\n";
    text += notes[i];
  }
  return text;
}

// Appends the row's record; false when appending, setting or storing failed (the record is lost then).
bool AppendRecord(db::Table& table, const TCallInfo& row) {
  try {
    TraceOut("LogCall START appending record");
    table.Append();
    TraceOut("LogCall appending record");
    table.SetDateTime("Date/Time", StoredTime(row.StartTime));
    TraceOut("LogCall set DateTime");
    // The text columns in their order, each traced after it is set where the trace names it.
    const struct {
      const char* column;
      std::string value;
      const char* trace;
    } texts[] = {
        {"PositionNumber", row.PositionNumber, "LogCall set PositionNumber"},
        {"PositionName", row.PositionName, "LogCall set PositionName"},
        {"OtherPartyNumber", row.OtherPartyNumber, "LogCall set OtherPartyNumber"},
        {"OtherPartyName", row.OtherPartyName, "LogCall set OtherPartyName"},
        {"OtherPartyCompany", row.PartyCompany, nullptr},
        {"Notes", JoinedNotes(row.Notes), "LogCall set Notes"},
        {"RedirectNumber", row.RedirectingNumber, "LogCall set RedirectNumber"},
        {"RedirectName", row.RedirectingName, "LogCall set RedirectName"},
        {"Status", LogStatusText(row), "LogCall set Status"},
        {"Direction", LogDirectionText(row), "LogCall set Direction"},
    };
    for (const auto& text : texts) {
      table.SetText(text.column, text.value);
      if (text.trace) TraceOut("%s", text.trace);
    }
    table.SetInteger("Connect", row.ConnectSeconds);
    table.SetInteger("Hold", row.HoldSeconds);
    table.SetInteger("Ring", row.RingSeconds);
    table.Post();
    TraceOut("LogCall record appended into DB");
    return true;
  } catch (const std::exception& error) {
    // Gives up the half-filled record. The exception ends here, so LogCall still goes on to close
    // the table.
    table.CancelAppend();
    TraceOut("LogCall failed to append record into DB");
    TraceOut("**** CallLog Exception: %s", error.what());
    return false;
  }
}

}  // namespace

// The order of the tests decides: busy wins over connected, and only a call that is neither is
// told apart by direction.
const char* LogStatusText(const TCallInfo& row) {
  if (row.Busy) return "Busy";
  if (row.Connected) return "Completed";
  if (row.Outbound) return "No Answer";
  return "Abandoned";
}

// Missed thus means inbound, not busy and not connected; an inbound busy call is still In. The
// std::string makes this a comparison of text, not of pointers.
const char* LogDirectionText(const TCallInfo& row) {
  if (std::string(LogStatusText(row)) == "Abandoned") return "Missed";
  return row.Outbound ? "Out" : "In";
}

bool LogCallStat(TCallStatistics& stats, TCallInfo* row) {
  TraceOut("LogCallStat");
  if (!row || row->Shared) return false;
  TCallInfo& call = *row;
  ++stats.CallsTotal;

  // Ringing runs from ringback (outbound) or offer (inbound) to the answer, or to the end of a
  // call that was not answered. A zero time means not set, and the sample is then skipped.
  TDateTime ringStart = call.Outbound ? call.RingbackTime : call.OfferTime;
  if (ringStart != 0) {
    TDateTime ring = (call.ConnectedTime != 0 ? call.ConnectedTime : call.EndTime) - ringStart;
    TakeSample({stats.RingMin, stats.RingMax}, ring);
    // The mean over the calls that had a ringing time.
    ++stats.RingSamples;
    // Running mean, with the count raised first so that it is at least 1 here. Two samples
    // averaging 10 s followed by one of 16 s give 10 + (16 - 10) / 3 = 12 s.
    stats.RingAvg += (ring - stats.RingAvg) / stats.RingSamples;
    call.RingSeconds = SpanSeconds(ring);
    ++stats.AnswerTime[static_cast<size_t>(HistogramBucket(call.RingSeconds))];
  }

  if (call.EndTime != 0 && call.ConnectedTime != 0) {
    TDateTime talk = call.EndTime - call.ConnectedTime;
    TakeSample({stats.ConnectMin, stats.ConnectMax}, talk);
    stats.ConnectAvg += (talk - stats.ConnectAvg) / stats.CallsTotal;
    call.ConnectSeconds = SpanSeconds(talk);
    ++stats.ConnectTime[static_cast<size_t>(HistogramBucket(call.ConnectSeconds))];
  }

  // Only a call that ended on hold counts its hold time; one resumed before the end logs no hold.
  if (call.OnHold && call.ConnectedTime != 0) {
    // Adds the stretch still open at the end: a HoldTotal of 20 s and a hold begun 5 s before
    // EndTime make 25 s.
    if (call.HoldStart != 0) call.HoldTotal += call.EndTime - call.HoldStart;
    TDateTime held = call.HoldTotal;
    TakeSample({stats.HoldMin, stats.HoldMax}, held);
    ++stats.CallsHeld;
    stats.HoldAvg += (held - stats.HoldAvg) / stats.CallsHeld;
    call.HoldSeconds = SpanSeconds(held);
    ++stats.HeldTime[static_cast<size_t>(HistogramBucket(call.HoldSeconds))];
  }

  // Stands for no start time, since hour 0 is a real slot of the hourly counters.
  int hour = -1;
  if (call.StartTime != 0) {
    hour = DecodeTime(call.StartTime).hour;
    TraceOut("CallStat hour=%d", hour);
  }

  if (call.Transfered) ++stats.CallsTransfered;
  if (call.Conferenced) ++stats.CallsConferenced;

  if (!call.Outbound) {
    ++stats.CallsReceived;
    if (hour >= 0) {
      int count = ++stats.InboundByHour[static_cast<size_t>(hour)];
      TraceOut("CallStat inhour[%d]=%lu", hour, static_cast<unsigned long>(count));
    }
    if (call.Connected) {
      // A connected inbound call that was not offered directly, or came through ACD, counts as
      // received but as neither answered nor abandoned.
      if ((call.Reason & kDirectReason) != 0 && !call.ACD) ++stats.CallsAnswered;
    } else {
      ++stats.CallsAbandoned;
    }
  } else {
    ++stats.CallsOriginated;
    if (hour >= 0) {
      int count = ++stats.OutboundByHour[static_cast<size_t>(hour)];
      TraceOut("CallStat outhour[%d]=%lu", hour, static_cast<unsigned long>(count));
    }
    if (!call.Connected) ++stats.CallsNoAnswer;
  }
  return true;
}

// True means that storing was attempted, not that it succeeded: a failure inside AppendRecord is
// only traced.
bool LogCall(TDatabases& databases, TCallStatistics& stats, TCallInfo* row) {
  TraceOut("TSDIAppForm::LogCall");
  bool attempted = false;
  try {
    std::lock_guard lock(databases.LogConnection.Mutex());
    if (!row || !row->LogCall || row->Shared || row->RemoteMultiline != 0 || !databases.LogTable.IsOpen()) {
      TraceOut("!callInfo || !callInfo->LogCall || callInfo->Shared || LogTable is NOT Active");
      return false;
    }
    LogCallStat(stats, row);
    TraceOut("LoggingCall ");
    try {
      db::Table& table = databases.LoggingTable;
      if (!table.IsOpen()) table.Open(kLoggingTableName, db::CursorKind::Dynamic);
      if (!table.IsOpen()) return false;
      AppendRecord(table, *row);
      table.Close();
      // Keeps the same row from being counted and stored again by a later call, as the check above
      // turns it away.
      row->LogCall = false;
      // Set before the requery, so an exception from that does not hide the attempt.
      attempted = true;
      databases.LogTable.Requery();
    } catch (const std::exception& error) {
      TraceOut("**** CallLog Exception: %s", error.what());
    }
  } catch (const std::exception& error) {
    TraceOut("LogCall: *** FATAL EXCEPTION: %s", error.what());
  }
  return attempted;
}
