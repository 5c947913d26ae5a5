/*
 * Answers directory and call-log queries by running the request's SQL and sending the rows back as
 * text pages. ProcessDirQuery and ProcessLogQuery read the request's keys; DirGetQueryResult and
 * LogGetQueryResult then take the locks, reopen a closed table, execute under a guard and walk the
 * result set, closing a page at every PageSize rows. Both share the helpers for paging, error
 * texts and the frame limit. The command and result set live in TDatabases and are reused by later
 * queries, so they may be touched only under those locks.
 */
#include "callcontroller/agents/Queries.h"

#include <stdexcept>

#include "callcontroller/app/Trace.h"

namespace {

constexpr const char* kDirResultKind = "DirQueryResult";
constexpr const char* kLogResultKind = "LogQueryResult";
constexpr const char* kSuccess = "Success";
constexpr const char* kPersonal = "Personal";

// The fallback stands in only for a missing key. A line such as "DirType=" is found and yields an
// empty text, which the directory query then treats as corporate.
std::string KeyOr(const TStringList& request, std::string_view key, const char* fallback) {
  std::string value;
  return FindValue(request, key, value) ? value : std::string(fallback);
}

// 0 means no paging. Only the upper end is limited: a negative size passes through, and the
// callers' pageSize > 0 tests treat it like 0. Text that is no number throws out of here, and both
// callers end the request without a reply.
int PageSizeOf(const TStringList& request) {
  std::string text;
  if (!FindValue(request, "PageSize", text)) return 0;
  int size = ReadWholeNumber(text);
  return size > kMaxPageSize ? kMaxPageSize : size;
}

int TotalPages(int total, int pageSize) {
  // Rounds up: 45 rows at 20 a page give (45 + 19) / 20 = 3 pages, 40 rows give 59 / 20 = 2.
  // Without paging everything counts as one page.
  int pages = pageSize > 0 ? (total + pageSize - 1) / pageSize : 1;
  return pages < 1 ? 1 : pages;
}

// An error's text as the trace and the reply show it: SQLite quotes the statement's tokens in its texts.
std::string ErrorText(const std::exception& error, const std::string& query) {
  return WithoutQueryLiterals(error.what(), query);
}

// A reply text too long for one hub frame is a failure of the request, not a reply lost on the way.
void RequireOneFrame(const std::string& text) {
  // A text of exactly kMaxReplyText bytes still passes. The throw lands in the query's outer
  // catch, which sends a short failure reply instead.
  if (text.size() > kMaxReplyText) {
    throw std::length_error("The result is too large for one message: " + std::to_string(text.size()) +
                            " bytes, at most " + std::to_string(kMaxReplyText));
  }
}

void SendWhole(const TReplySender& send, const std::string& requester, const std::string& text) {
  RequireOneFrame(text);
  send(requester, text);
}

// One reply being built: its counters and the text of the page.
struct Page {
  int number = 0;
  int total = 0;
  int pages = 0;
  // Rows gathered on the current page, not in the whole result; it returns to 0 whenever a full
  // page goes out, and the row numbers in the keys restart with it.
  int rows = 0;
};

// ---- the directory reply ----

std::string DirHeader(const std::string& id, const Page& page) {
  return TPayloadText(kDirResultKind)
      .Add("Id", id)
      .Add("Page", page.number)
      .Add("TotalResults", page.total)
      .Add("TotalPages", page.pages)
      .Text();
}

// Count follows the rows because it is known only once the page is complete. The directory reply
// carries its Status here, the call-log reply in its header.
std::string DirTail(int count, const std::string& status) {
  return TPayloadText::Bare().Add("Count", count).Add("Status", status).Text();
}

// A reply without rows: the empty result, the table or query failures, or a failure while reading.
void SendDirForm(const TReplySender& send, const std::string& requester, const std::string& id, const Page& page,
                 const std::string& status) {
  // Sent without the frame check: this is also the answer to an oversized page, so a throw here
  // would leave the requester with nothing.
  send(requester, DirHeader(id, page) + DirTail(page.rows, status));
}

// ---- the call-log reply ----

std::string LogHeader(const std::string& id, const Page& page, const std::string& status) {
  return TPayloadText(kLogResultKind)
      .Add("Status", status)
      .Add("Id", id)
      .Add("Page", page.number)
      .Add("TotalResults", page.total)
      .Add("TotalPages", page.pages)
      .Text();
}

std::string LogTail(int count) { return TPayloadText::Bare().Add("Count", count).Text(); }

struct FixedColumn {
  // The key written to the reply; it can differ from the database column, as with DateTime, read
  // from "Date/Time".
  const char* key;
  const char* column;
  bool integer;
};
// The lines of a row when the request names no fields.
constexpr FixedColumn kLogColumns[] = {
    {"DateTime", "Date/Time", false},
    {"OrgID", "OrgID", true},
    {"GroupID", "GroupID", true},
    {"UserID", "UserID", true},
    {"PositionNumber", "PositionNumber", false},
    {"PositionName", "PositionName", false},
    {"OtherPartyNumber", "OtherPartyNumber", false},
    {"OtherPartyName", "OtherPartyName", false},
    {"RedirectNumber", "RedirectNumber", false},
    {"RedirectName", "RedirectName", false},
    {"Status", "Status", false},
    {"Direction", "Direction", false},
    {"Disconnect", "Disconnect", true},
    {"Ring", "Ring", true},
    {"Connect", "Connect", true},
    {"Hold", "Hold", true},
    {"Notes", "Notes", false},
};

// Runs the statement into the result set; a result above the request cap is cut there and traced.
void Execute(db::Command& command, db::Recordset& result, const db::Guard& guard, const char* where) {
  // The cap also bounds what the reply calls TotalResults, since that is taken from the record
  // count of the result after the cut.
  command.Execute(result, guard, kMaxRowsPerRequest);
  if (result.Truncated()) TraceOut("%s: the result is cut at %d rows", where, result.RecordCount());
}

// The row lines of the named fields: a missing column keeps its line without a value.
std::string FieldLines(const db::Recordset& result, const TStringList& fields, const std::string& separator,
                       int row, const char* failureFormat) {
  TPayloadText lines = TPayloadText::Bare();
  for (const std::string& field : fields) {
    // Declared inside the loop so that a column that cannot be read goes out empty and not with
    // the previous field's value.
    std::string value;
    try {
      value = result.FieldText(field);
    } catch (const std::exception& error) {
      TraceOut(failureFormat, error.what());
    }
    // The row number becomes part of the key: field "Mobile" with separator "_" in row 2 gives
    // "Mobile_2=" and the value.
    lines.Add(field + separator + std::to_string(row), value);
  }
  return lines.Text();
}

}  // namespace

const std::vector<std::string>& ContactUpdateColumns() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for the guard made for each directory query.
  static const std::vector<std::string> columns = {"DisplayName", "Company",   "Department",    "BusinessPhone",
                                                   "HomePhone",   "Mobile",    "Email",         "SMSAddress",
                                                   "IMAddress",   "BusinessPhone2", "voicemail", "TelPassword",
                                                   "DISAPassword"};
  return columns;
}

// ---- directory ------------------------------------------------------------------------------------------------

void ProcessDirQuery(TDatabases& databases, int maxDirResults, const TReplySender& send, const std::string& requester,
                     const TStringList& request) {
  TraceOut("+ ProcessDirQuery");
  std::string query;
  // A request without a Query line gets no reply. An empty "Query=" does go on, and is answered by
  // DirGetQueryResult.
  if (FindValue(request, "Query", query)) {
    int pageSize = 0;
    std::string dirType, fields, separator, id;
    try {
      dirType = KeyOr(request, "DirType", "Corporate");
      fields = KeyOr(request, "Fields", "");
      separator = KeyOr(request, "FieldCountSeparator", "");
      id = KeyOr(request, "Id", "None");
      pageSize = PageSizeOf(request);
    } catch (const std::exception& error) {
      TraceOut("ProcessDirQuery ERROR: %s", error.what());
      TraceOut("- ProcessDirQuery");
      return;
    }
    try {
      DirGetQueryResult(databases, maxDirResults, send, requester, id, dirType, fields, separator, pageSize, query);
    } catch (const std::exception& error) {
      // Catches what escapes DirGetQueryResult, such as a throw from send while a failure form is
      // going out; it is traced but no longer answered.
      TraceOut("DirGetQueryResult ERROR: %s", ErrorText(error, query).c_str());
    }
  }
  TraceOut("- ProcessDirQuery");
}

void DirGetQueryResult(TDatabases& databases, int maxDirResults, const TReplySender& send,
                       const std::string& requester, const std::string& id, const std::string& dirType,
                       const std::string& fields, const std::string& separator, int pageSize,
                       const std::string& query) {
  // Any DirType other than Personal, unknown or empty ones included, selects the corporate
  // directory.
  bool personal = SameText(dirType, kPersonal);
  db::Connection& connection = personal ? databases.DirPersonalConnection : databases.DirCorporateConnection;
  db::Table& table = personal ? databases.DirPersonalTable : databases.DirCorporateTable;
  int maxRows = maxDirResults > 0 ? maxDirResults : kDefaultMaxResults;
  Page page;

  // Both directories share DirCommand and DirDataSet, so the connection's lock alone would let a
  // corporate and a personal query overwrite each other's result. DirQueryLock is taken first,
  // then the connection's; code that needs both must keep this order or risk a deadlock. Both stay
  // held while the replies are sent.
  std::lock_guard<std::mutex> queryLock(databases.DirQueryLock);
  std::lock_guard databaseLock(connection.Mutex());
  // A closed connection is not bound: its table cannot open either, which is what the reply says.
  try {
    if (connection.IsOpen()) databases.DirCommand.SetConnection(connection);
  } catch (const std::exception& error) {
    TraceOut("DirGetQueryResult (DirCommand->Connection): *** EXCEPTION: %s", error.what());
    SendDirForm(send, requester, id, page, error.what());
    return;
  }
  // A table that failed to open earlier gets another chance with each query. A failure is only
  // traced here; the check below turns it into the reply.
  if (!table.IsOpen()) {
    try {
      table.Open("Directory", db::CursorKind::Static);
    } catch (const std::exception& error) {
      TraceOut("Unable to open table (DirTable->Open()): %s", error.what());
    }
  }
  if (!table.IsOpen()) {
    SendDirForm(send, requester, id, page, "Table is not active");
    return;
  }
  if (query.empty()) {
    // Page still holds zeros, so this form reports page 0 of 0 with no results, as does every
    // answer sent before the rows are counted.
    SendDirForm(send, requester, id, page, "Query is empty");
    return;
  }

  std::string text;
  try {
    db::Recordset& result = databases.DirDataSet;
    databases.DirCommand.SetText(query);
    try {
      Execute(databases.DirCommand, result, db::Guard::Update("Directory", ContactUpdateColumns()),
              "DirGetQueryResult");
    } catch (const std::exception& error) {
      // Nothing of an earlier result may go out in place of this one.
      std::string text = ErrorText(error, query);
      TraceOut("DirGetQueryResult (DirCommand->Execute()): *** EXCEPTION: %s", text.c_str());
      SendDirForm(send, requester, id, page, text);
      return;
    }
    TStringList names = SplitFields(fields);
    // Standing before the first and after the last record at once means that there are no rows.
    // This is a success with all counters at 0.
    if (result.Bof() && result.Eof()) {
      SendDirForm(send, requester, id, page, kSuccess);
      return;
    }
    page.number = 1;
    // The counters are set before the first page because every page's header repeats the totals.
    page.total = result.RecordCount();
    page.pages = TotalPages(page.total, pageSize);
    text = DirHeader(id, page);
    if (names.empty()) {
      // Rows but no column named: still one answer, so that the requester is not left waiting.
      SendWhole(send, requester, text + DirTail(0, kSuccess));
      return;
    }
    // With 45 rows and PageSize 20 this loop sends pages 1 and 2 and leaves 5 rows for the send
    // below it. With 40 rows the header for a page 3 is built too, but no row follows and it is
    // dropped.
    while (!result.Eof()) {
      text += FieldLines(result, names, separator, page.rows + 1,
                         "DirGetQueryResult:((!DirDataSet->Eof) && (slFields->Count)) *** EXCEPTION: %s");
      ++page.rows;
      if (pageSize > 0) {
        if (page.rows % pageSize == 0) {
          SendWhole(send, requester, text + DirTail(page.rows, kSuccess));
          page.rows = 0;
          ++page.number;
          text = DirHeader(id, page);
        }
      } else if (page.rows >= maxRows) {
        break;
      }
      result.Next();
    }
    if (page.rows > 0) SendWhole(send, requester, text + DirTail(page.rows, kSuccess));
  } catch (const std::exception& error) {
    std::string text = ErrorText(error, query);
    TraceOut("DirGetQueryResult: *** EXCEPTION: %s", text.c_str());
    // Pages already sent are not taken back. This form carries the number of the page being built
    // when the failure came, so the requester can see where the result stops.
    SendDirForm(send, requester, id, page, text);
  }
}

// ---- call log -------------------------------------------------------------------------------------------------

void ProcessLogQuery(TDatabases& databases, int maxLogResults, const TReplySender& send, const std::string& requester,
                     const TStringList& request) {
  TraceOut("[+] ProcessLogQuery");
  std::string query;
  // Without a Query line the request ends here, with no reply.
  if (!FindValue(request, "Query", query)) return;
  try {
    int pageSize = PageSizeOf(request);
    std::string id = KeyOr(request, "Id", "None");
    std::string separator = KeyOr(request, "FieldCountSeparator", "");
    std::string fields = KeyOr(request, "Fields", "");
    // Query, separator and fields come in another order than in DirGetQueryResult. All are
    // strings, so the compiler would not notice a swap.
    LogGetQueryResult(databases, maxLogResults, send, requester, id, query, separator, fields, pageSize);
  } catch (const std::exception&) {
    // A PageSize that is no number ends the request without an answer.
    return;
  }
  TraceOut("[-] ProcessLogQuery");
}

void LogGetQueryResult(TDatabases& databases, int maxLogResults, const TReplySender& send,
                       const std::string& requester, const std::string& id, const std::string& query,
                       const std::string& separator, const std::string& fields, int pageSize) {
  TraceOut("[+] LogGetQueryResult");
  int maxRows = maxLogResults > 0 ? maxLogResults : kDefaultMaxResults;
  // One lock is enough here: LogCommand and LogDataSet serve only this connection, unlike the pair
  // the two directories share.
  std::lock_guard databaseLock(databases.LogConnection.Mutex());
  if (!databases.LogTable.IsOpen()) {
    try {
      databases.LogTable.Open("Log", db::CursorKind::Static);
    } catch (const std::exception& error) {
      TraceOut("Unable to open call log table: %s", error.what());
    }
  }
  // Unlike the directory query, a table that stays closed or an empty query is only traced; the
  // requester gets no reply.
  if (!databases.LogTable.IsOpen()) {
    TraceOut("LogGetQueryResult: LogTable is not ACTIVE -> return");
    return;
  }
  if (query.empty()) {
    TraceOut("LogGetQueryResult: Query is empty -> return");
    return;
  }
  TraceOut("LogGetQueryResult: Target: %s", requester.c_str());

  Page page;
  auto sendPage = [&](const std::string& text) {
    // Checked before tracing and sending, so an oversized page goes out neither way and ends in
    // the outer catch as a failure reply.
    RequireOneFrame(text);
    TraceOut("LogGetQueryResult: \n%s", text.c_str());
    send(requester, text);
  };
  auto sendFailure = [&](const std::string& status) {
    // A fresh Page, so a failure reports page 0 and no results even after some pages were sent;
    // the directory's form keeps the current page number instead.
    Page zero;
    std::string text = LogHeader(id, zero, status) + LogTail(0);
    TraceOut("LogGetQueryResult: *** LogDataSet: Exception\n%s", text.c_str());
    send(requester, text);
  };
  try {
    db::Recordset& result = databases.LogDataSet;
    // Inside the try, so that a connection that cannot be bound is answered with a failure reply.
    databases.LogCommand.SetConnection(databases.LogConnection);
    databases.LogCommand.SetText(query);
    TraceOut("LogGetQueryResult: CommandText=%s", MaskedQueryText(query).c_str());
    try {
      // The call log is queried under the read-only guard, while directory statements run under an
      // update guard naming the Directory table and its contact columns.
      Execute(databases.LogCommand, result, db::Guard::ReadOnly(), "LogGetQueryResult");
    } catch (const std::exception& error) {
      // Nothing of an earlier result may go out in place of this one.
      std::string text = ErrorText(error, query);
      TraceOut("LogGetQueryResult: *** EXCEPTION: %s", text.c_str());
      sendFailure(text);
      TraceOut("LogGetQueryResult: DONE");
      TraceOut("[-] LogGetQueryResult");
      return;
    }
    bool empty = result.Bof() && result.Eof();
    TraceOut("LogGetQueryResult: RecordSet %s", empty ? "is empty" : "is NOT empty");
    TStringList names = SplitFields(fields);
    if (empty) {
      std::string text = LogHeader(id, page, kSuccess) + LogTail(0);
      TraceOut("LogGetQueryResult: *** LogDataSet: EOF\n%s", text.c_str());
      send(requester, text);
    } else {
      page.number = 1;
      page.total = result.RecordCount();
      page.pages = TotalPages(page.total, pageSize);
      std::string text = LogHeader(id, page, kSuccess);
      while (!result.Eof()) {
        // Named fields are numbered per row and tolerate an unreadable column. The fixed set has
        // the same unnumbered keys in each row, so a reader tells rows apart by the repeated
        // DateTime line, and an exception from one of its columns ends the whole request with a
        // failure reply.
        if (!names.empty()) {
          text += FieldLines(result, names, separator, page.rows + 1, "LogGetQueryResult: *** EXCEPTION: %s");
        } else {
          TPayloadText lines = TPayloadText::Bare();
          for (const FixedColumn& column : kLogColumns) {
            if (column.integer) {
              lines.Add(column.key, result.FieldInteger(column.column));
            } else {
              lines.Add(column.key, result.FieldText(column.column));
            }
          }
          text += lines.Text();
        }
        ++page.rows;
        if (pageSize > 0) {
          // The remainder is 0 only when the page is full, since rows restarts at 0 after each
          // send: with PageSize 20 that is at the 20th row of each page.
          if (page.rows % pageSize == 0) {
            sendPage(text + LogTail(page.rows));
            page.rows = 0;
            ++page.number;
            text = LogHeader(id, page, kSuccess);
          }
        } else if (page.rows >= maxRows) {
          break;
        }
        // Reached only while more rows are wanted; an unpaged reply that has hit maxRows leaves
        // the loop before moving on.
        result.Next();
      }
      // Sends the last, partly filled page or the single unpaged reply; rows is 0 when the loop's
      // last step already sent a full page.
      if (page.rows > 0) sendPage(text + LogTail(page.rows));
    }
  } catch (const std::exception& error) {
    std::string text = ErrorText(error, query);
    TraceOut("LogGetQueryResult: *** EXCEPTION: %s", text.c_str());
    sendFailure(text);
  }
  TraceOut("LogGetQueryResult: DONE");
  TraceOut("[-] LogGetQueryResult");
}
