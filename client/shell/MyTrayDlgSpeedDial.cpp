// The user's speed dials in the tray menu's Speed submenu, the call-rule query and the look-ups of a number in
// the corporate and the personal directory: directory queries to the call controller's directory agent, whose
// answers come in pages of their own and reach the window as posted result messages.
#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/ZvLoggerUtil.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"

using namespace platform::ui;

namespace {

constexpr size_t kSpeedDialBuffer = 8192;
constexpr size_t kQueryBuffer = 4096;
constexpr int kRulesPageSize = 20;
constexpr char kSpeedDialFields[] = R"("OrgID","FK_UsersID","Name","Number")";
// The two raw strings join into one, so the comma that ends the first has to stay; without it
// "StatusID" and "EventTypeID" would stand side by side with nothing between them.
constexpr char kRuleFields[] =
    R"("LocationID","OrdID","UserID","RuleID","EnableRule","ActionID","PhoneNumber","EmailAddress","StatusID",)"
    R"("EventTypeID")";
constexpr char kContactFields[] =
    R"("ID","DisplayName","FirstName","LastName","Company","Department","BusinessPhone","BusinessPhone2",)"
    R"("HomePhone","Mobile","Email","IMAddress","SMSAddress","Availability","Location","Message")";
// The columns a look-up tests. Each one repeats the whole number list, so four numbers make
// sixteen literals in the query text.
constexpr const char* kNumberColumns[] = {"BusinessPhone", "Mobile", "HomePhone", "BusinessPhone2"};

// Sends a directory query to the directory agent; nothing without the hub client. Not tracked: no response is
// waited for.
void SendQuery(ISIPoraClient* client, const std::string& text, const char* operation, const char* what) {
  // The send call belongs to ISIPora, so the client is asked for that interface at run time; a
  // null client or one without it ends here. An empty text is how the request functions report a
  // builder that is not ok, and it must not go out as a message.
  ISIPora* sender = client ? dynamic_cast<ISIPora*>(client) : nullptr;
  if (!sender || text.empty()) return;
  // Both objects are made before either is checked, so one can exist without the other. That is
  // why the releases at the end test each pointer on its own.
  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  ISIPoraPayload* payload = CreateSIPoraPayload(PayloadBuilder::kPayloadCapacity);
  if (agent && payload) {
    agent->SetName(hub_names::kDatabaseServer);
    // The extra one takes in the closing zero byte: a text of 100 characters is handed over as 101
    // bytes.
    payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
    int cseq = 0;
    sender->SendSIPoraMessage(agent, payload, &cseq, nullptr);
    ZvLoggerUtil::Debug("[CMyTrayDlg::%s]: SIP Message to %s:\n%s", operation, what, text.c_str());
  }
  if (agent) agent->Release();
  if (payload) payload->Release();
}

}  // namespace

// ---- request texts ----------------------------------------------------------------------------------------------

std::string CMyTrayDlg::SpeedDialText(int userId) {
  // The answer's handler appends instead of replacing because of the page size: 45 speed dials
  // would come as pages of 20, 20 and 5.
  PayloadBuilder request("DirQuery", kSpeedDialBuffer);
  request.Add("Id", "XkuSpeedDial")
      .Add("Query", QueryText("Select * from Speed where [FK_UsersID]=").Number(userId))
      .Add("DirType", "Personal")
      .Add("Fields", kSpeedDialFields)
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", 20);
  return request.ok() ? request.text() : std::string();
}

// The rows are chosen by a fixed LocationID, whichever user is logged on, while the speed dials
// are chosen by the user's id.
std::string CMyTrayDlg::RulesText() {
  PayloadBuilder request("DirQuery", kQueryBuffer);
  request.Add("Id", "XkuRules")
      .Add("Query", QueryText("select * from Rules where ").Statement("LocationID=").Literal("120").Statement(" "))
      .Add("DirType", "Personal")
      .Add("Fields", kRuleFields)
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", kRulesPageSize);
  // This check has to come before the cut below: on a text shorter than two characters size() - 2
  // would wrap round to a huge length.
  if (!request.ok()) return {};
  std::string text = request.text();
  text.resize(text.size() - 2);  // the last line goes without its line end
  return text;
}

// The first row of the table whose number columns hold any of the numbers, each number a quoted literal.
std::string CMyTrayDlg::LookupText(bool corporate, const std::vector<std::string>& numbers, int lineId) {
  // With no numbers each column would get "IN ()", which is not valid SQL, so the text stays empty
  // and SendQuery drops it.
  if (numbers.empty()) return {};
  QueryText query(corporate ? "SELECT TOP 1 * FROM Directory WHERE " : "SELECT TOP 1 * FROM Personal WHERE ");
  bool firstColumn = true;
  // For the numbers a and b this gives: BusinessPhone IN (a, b) OR Mobile IN (a, b) OR HomePhone
  // IN (a, b) OR BusinessPhone2 IN (a, b).
  for (const char* column : kNumberColumns) {
    if (!firstColumn) query.Statement(" OR ");
    firstColumn = false;
    query.Statement(column).Statement(" IN (");
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (i) query.Statement(", ");
      query.Literal(numbers[i]);
    }
    query.Statement(")");
  }
  // Only a corporate look-up of several numbers asks for a page of 1; one corporate number, or any
  // personal look-up, asks for 5. TOP 1 limits the result to one row in both cases.
  const int pageSize = corporate && numbers.size() > 1 ? 1 : 5;
  PayloadBuilder request("DirQuery", kQueryBuffer);
  request.Add("Id", std::string(corporate ? "corpballoonlineid" : "perballoonlineid") + std::to_string(lineId))
      .Add("Query", query)
      .Add("DirType", corporate ? "Corporate" : "Personal")
      .Add("Fields", kContactFields)
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", pageSize);
  return request.ok() ? request.text() : std::string();
}

// ---- speed dials ------------------------------------------------------------------------------------------------

void CMyTrayDlg::RequestSpeedDial(int userId) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::RequestSpeedDial]");
  if (m_pSpeedMenu) {
    m_speedDials.empty();
    // Back to 0, so that the next answer's first row takes ID_SPEED_DIAL_FIRST again. The items
    // are then deleted from position 0 until none is left, as the rest move up after each
    // deletion.
    m_speedDialCount = 0;
    while (!m_pSpeedMenu->items().empty()) DeleteMenuItem(*m_pSpeedMenu, 0, true);
  }
  // The submenu has been emptied by now even if there is no client to ask, in which case it stays
  // empty.
  if (m_SIPoraClient) {
    ZvLoggerUtil::Trace("[CMyTrayDlg::RequestSpeedDial]: Sending speed dial request");
    SendQuery(m_SIPoraClient, SpeedDialText(userId), "RequestSpeedDial", "request Speed Dial");
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::RequestSpeedDial]");
}

// Each answer appends its rows; entries past the last speed-dial command get no item, since choosing one could
// reach no handler.
void CMyTrayDlg::ProcessSpeedDialDirQueryResult(SpeedDialQueryResultMessage* result) {
  // The message comes as a raw pointer and belongs to this handler from here on; the unique_ptr
  // frees it on each way out, an exception included.
  std::unique_ptr<SpeedDialQueryResultMessage> owned(result);
  if (!owned) return;
  try {
    const int entries = owned->contacts.count();
    if (entries > 0) ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessSpeedDialDirQueryResult]: Total records = %d", entries);
    for (int i = 0; i < entries; ++i) {
      const ContactInfo* entry = owned->contacts.get(i);
      if (!entry) continue;
      // The count runs on from one answer to the next, so the limit holds for the whole menu and
      // not for each page. The loop goes on past it so that each entry left out is named in the
      // log.
      if (m_speedDialCount >= kMaxSpeedDials) {
        ZvLoggerUtil::Warn("[CMyTrayDlg::ProcessSpeedDialDirQueryResult]: Speed List is full, %s not shown",
                           entry->m_displayName.c_str());
        continue;
      }
      // m_speedDialCount is the command offset, the icon's item position and, plus one, the number
      // in the log, so it goes up only at the end of the pass. The first entry gets
      // ID_SPEED_DIAL_FIRST + 0 and is logged as #1.
      m_speedDials.add(*entry);
      if (m_pSpeedMenu) {
        AppendMenuItem(*m_pSpeedMenu, ID_SPEED_DIAL_FIRST + static_cast<unsigned>(m_speedDialCount),
                       platform::Utf16FromUtf8(entry->m_displayName));
        addIconItem(*m_pSpeedMenu, static_cast<unsigned>(m_speedDialCount), IDB_SPEED_DIAL);
      }
      ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessSpeedDialDirQueryResult]: Speed List #%d : %s", m_speedDialCount + 1,
                          entry->m_displayName.c_str());
      ++m_speedDialCount;
    }
  } catch (...) {
    // The exception ends here and does not reach the code that dispatched the message; rows added
    // before it stay in the list and the menu.
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessSpeedDialDirQueryResult]: *** FATAL ERROR");
  }
}

// Reverses the numbering used when the items were appended: the third item's command,
// ID_SPEED_DIAL_FIRST + 2, asks for entry 2. Without an entry nothing is dialled.
void CMyTrayDlg::OnSpeedDial(unsigned id) {
  const ContactInfo* entry = m_speedDials.get(static_cast<int>(id - ID_SPEED_DIAL_FIRST));
  if (entry) DialPlanTransform(entry->m_businessPhone.c_str());
}

// ---- rules ------------------------------------------------------------------------------------------------------

void CMyTrayDlg::RequestRules() { SendQuery(m_SIPoraClient, RulesText(), "RequestRules", "request Rules"); }

// Each answer replaces the rules held, where a speed-dial answer adds to them. A null result
// therefore leaves the list empty, and an exception leaves the rows read before it.
void CMyTrayDlg::ProcessRuleDirQueryResult(RuleQueryResultMessage* result) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessRuleDirQueryResult]");
  std::unique_ptr<RuleQueryResultMessage> owned(result);
  try {
    m_rules.clear();
    for (int i = 0; owned && i < owned->RowsRead(); ++i) {
      // A row for which get gives no record is skipped, and the rows after it are still read.
      if (std::unique_ptr<RuleRecord> record = owned->get(i)) m_rules.add(*record);
    }
  } catch (...) {
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessRuleDirQueryResult]");
}

// ---- look-ups ---------------------------------------------------------------------------------------------------

void CMyTrayDlg::SearchCorporateDirectory(const std::string& first, const std::string& second,
                                          const std::string& third, const std::string& fourth, int lineId) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::SearchCorporateDirectory]");
  SendQuery(m_SIPoraClient, LookupText(true, {first, second, third, fourth}, lineId), "SearchCorporateDirectory",
            "search Corporate Directory");
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::SearchCorporateDirectory]");
}

// The braces make a list of one, so each column is tested against a single literal.
void CMyTrayDlg::SearchCorporateDirectory(const std::string& number, int lineId) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::SearchCorporateDirectory]");
  SendQuery(m_SIPoraClient, LookupText(true, {number}, lineId), "SearchCorporateDirectory",
            "search Corporate Directory");
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::SearchCorporateDirectory]");
}

void CMyTrayDlg::SearchPersonalDirectory(const std::string& number, int lineId) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::SearchPersonalDirectory]");
  SendQuery(m_SIPoraClient, LookupText(false, {number}, lineId), "SearchPersonalDirectory",
            "search Personal Directory");
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::SearchPersonalDirectory]");
}

// All four numbers go into the query as given. Equal ones need no filtering, since a repeated
// value in an IN list does not change which rows match.
void CMyTrayDlg::SearchPersonalDirectory(const std::string& first, const std::string& second, const std::string& third,
                                         const std::string& fourth, int lineId) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::SearchPersonalDirectory]");
  SendQuery(m_SIPoraClient, LookupText(false, {first, second, third, fourth}, lineId), "SearchPersonalDirectory",
            "search Personal Directory");
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::SearchPersonalDirectory]");
}
