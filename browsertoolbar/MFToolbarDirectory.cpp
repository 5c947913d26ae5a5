// The directory replies that reach the toolbar without a request of its own in this edition: directory search
// results for the dial box's drop-down, call-contact searches, and call-log pages for the dialled-number history.
#include <QWidget>

#include "addincommon/AddinLog.h"
#include "addincommon/DialHistory.h"
#include "addincommon/QueryMessages.h"
#include "browsertoolbar/DialBoxHost.h"
#include "browsertoolbar/MFToolbar.h"
#include "platform/ui/popup.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/ui/window.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

// Feeds directory and call-log replies into the dial box. Search results are appended as rows,
// with m_dsContacts holding the contacts and m_vContactIndex mapping box rows to them; call-log
// pages refill the dialled-number history instead, and m_nListMode records which of the two the
// list shows. A call-contact reply bypasses the box and goes to the current line. Padded lays out
// the name and company columns, and a text longer than its column is kept whole.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

void CMFToolbar::ProcessDirQuery(PayloadObject object) {
  Observe("CMFToolbar::ProcessDirQuery", object.get());
  if (!WindowUsable("ProcessDirQuery")) return;
  LogDebug("CMFToolbar::ProcessDirQuery");
  auto* reply = PayloadAs<ContactQueryResultMessage>(object);
  if (!reply) return;
  DatabaseAnswered();
  HWND box = m_DialBox.GetHandle();
  // Taken before the loop, so new rows land below those already shown. With 3 rows in the box and
  // 2 contacts stored, the first new contact goes to row 3 with contact index 2.
  const int n = ui::ComboExGetCount(box);
  // The rows are drawn from the dial box's contacts: its list now shows them, rows before n point to none.
  std::vector<ContactInfo>& results = m_DialBox.m_dsContacts;
  std::vector<int>& rowContacts = m_DialBox.m_vContactIndex;
  m_DialBox.m_nListMode = 1;
  rowContacts.resize(static_cast<size_t>(n), -1);
  for (size_t row = 0; row < reply->contacts.size(); ++row) {
    ContactInfo contact = reply->contacts[row];
    contact.dataSource = reply->directoryType;
    results.push_back(contact);
    const std::string text = Padded(contact.displayName, 30) + Padded(contact.company, 30);
    LogDebug("Add result [%d]: %s", static_cast<int>(row), text.c_str());
    ui::ComboExItem item;
    item.text = ToWide(text);
    item.image = item.selectedImage = m_DialBox.AvailabilityImageIndex(contact.availability);
    item.data = results.size() - 1;
    const int position = ui::ComboExInsertItem(box, n + static_cast<int>(row), item);
    // A negative position means the insertion failed: the contact stays stored, but no row points
    // to it.
    if (position >= 0) rowContacts.insert(rowContacts.begin() + position, static_cast<int>(results.size() - 1));
  }
  if (reply->page != reply->totalPages) return;
  // Counts finished replies, not pages. The list opens from the second one on, provided there is a
  // contact to show. The counter goes back to 0 only after opening, so after two empty replies the
  // next finished one with results opens the list.
  if (++m_nSearchRepliesDone < 2 || results.empty()) return;
  try {
    LogDebug("ensure visibility in dirquery");
    ui::ComboExShowDropDown(box, false);
    ui::ComboExShowDropDown(box, true);
    ui::SetArrowCursor();
    if (QWidget* edit = ui::WidgetOf(m_DialBox.EditControl())) edit->setFocus();
    // Text left selected in the edit field would be replaced by the next key typed.
    DeselectDialBoxText();
    m_nSearchRepliesDone = 0;
  } catch (...) {
    LogFatal("ensure visibility in dirquery exception");
  }
}

void CMFToolbar::ProcessCallContactQueryMessage(PayloadObject object) {
  Observe("ProcessCallContactQueryMessage", object.get());
  if (!WindowUsable("ProcessCallContactQueryMessage")) return;
  auto* reply = PayloadAs<ContactQueryResultMessage>(object);
  if (!reply) return;
  LogDebug("CMFToolbar:ProcessCallContactQueryMessage");
  PhoneLine* line = GetCurrentCall();
  if (!line) {
    LogError("ProcessCallContactQueryMessage can't find current line");
    return;
  }
  // A contact the line has, or a name that came from one, stays.
  if (!reply->contacts.empty() && !line->m_bHasContact && !line->m_bNameFromContact) {
    // If the search matched several contacts, the first one is taken.
    UpdatePhoneLineContact(reply->contacts.front(), line);
  }
}

void CMFToolbar::ProcessLogQueryMessage(PayloadObject object) {
  Observe("ProcessLogQueryMessage", object.get());
  if (!WindowUsable("ProcessLogQueryMessage")) return;
  LogDebug("ProcessLogQueryMessage begins");
  auto* page = PayloadAs<LogQueryResultMessage>(object);
  if (!page) return;
  DatabaseAnswered();
  DialHistory& history = m_DialBox.m_dsDialedNumbers;
  m_DialBox.m_nListMode = 0;
  // Page 1 starts a new log, so the old history and rows are dropped; later pages add to what is
  // there.
  if (page->page == 1) {
    history.Clear();
    ui::ComboExResetContent(m_DialBox.GetHandle());
  }
  DialedNumbers rows;
  for (const CallLogEntry& entry : page->entries) {
    DialedNumber number = DialHistory::FromCallLog(entry);
    number.number = FormatPhoneNumber(entry.otherPartyNumber);
    history.SaveDialedNumber(number);
    rows.push_back(number);
  }
  // The host gets just this page's rows, while the history has collected those of the earlier
  // pages as well.
  DialBoxHost host(*this, true);
  LoadRedialingList(host, &rows);
  if (QWidget* widget = m_DialBox.GetWidget()) widget->update();
}
