/*
 * Opens a person's contact card, a new task, appointment, note or meeting, or the newest mail from
 * them in Outlook, and hands mail and search links to the desktop. The six store actions are
 * one-line calls into RunWithStore, which picks a row of kStoreActions, walks from the application
 * down to a folder's items, and then finds or adds one item. Failures on that walk end in a
 * message box with a translated text. The mail and search methods build a percent-encoded link,
 * pass it to ShellExecute and report by their result whether it started.
 */
#include "client/popups/ContactActions.h"

#include "client/support/Registry.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/IXKULanguage.h"
#include "platform/base/utf.h"
#include "platform/ui/message_window.h"
#include "platform/ui/shell.h"

namespace pim = platform::office::pim;
using platform::ui::PercentEncode;

namespace {

constexpr unsigned kCannotInstantiate = 30695;
constexpr unsigned kOutlookErrorCaption = 30696;
// Counted in UTF-16 units, after the error text has been converted from UTF-8.
constexpr size_t kMaxErrorText = 100;
constexpr int kShowHidden = 0, kShowNormal = 1;

// One store action: the default folder it works in, and the text id with its English fallback for
// a missing folder and for missing items. RunWithStore indexes the table by the number of the
// Action, so the rows must keep the order of that enum: kMeeting is 4 and gets the fifth row, the
// calendar again but with its own items text.
struct StoreAction {
  pim::FolderKind folder;
  unsigned folderTextId;
  const char16_t* folderText;
  unsigned itemsTextId;
  const char16_t* itemsText;
};

// By CContactActions::Action.
constexpr StoreAction kStoreActions[] = {
    {pim::FolderKind::kContacts, 30697, u"Could not find default contacts folder.", 30698,
     u"Unable to get Outlook Contact Items."},
    {pim::FolderKind::kTasks, 30699, u"Could not find default task folder.", 30700, u"Unable to get Task Items."},
    {pim::FolderKind::kCalendar, 30701, u"Could not find default calendar folder.", 30702,
     u"Unable to get Appointment Items."},
    {pim::FolderKind::kNotes, 30703, u"Could not find default notes folder.", 30704, u"Unable to get Note Items."},
    {pim::FolderKind::kCalendar, 30701, u"Could not find default calendar folder.", 30707,
     u"Unable to get Appointments Items."},
    {pim::FolderKind::kInbox, 30705, u"Could not find inbox folder.", 30706, u"Unable to access inbox items."},
};

std::string Trim(const std::string& text) {
  // Only blanks are trimmed; tabs and line ends stay. For "  Ann Lee " the first kept character is
  // at 2 and the last at 8, so 7 characters are copied.
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The balloon's pieces of a search: one part, trimmed, and " OR " after it unless it is the last; nothing for
// an empty part.
void MakeSearchString(std::string& terms, const std::string& part, bool last) {
  std::string trimmed = Trim(part);
  if (trimmed.empty()) return;
  terms += trimmed;
  if (!last) terms += " OR ";
}

}  // namespace

std::u16string CContactActions::Text(unsigned id, const char16_t* defaultText) const {
  // The English default serves both when no language manager is set and when it has no text for
  // the id, so callers never have to handle a null.
  const char16_t* text = m_pLanguage ? m_pLanguage->GetString(id, defaultText) : nullptr;
  return text ? text : defaultText;
}

void CContactActions::Box(const std::u16string& text) {
  platform::ui::MessageBox(m_owner, text, Text(kOutlookErrorCaption, u"Outlook Error"), platform::ui::kMbOk);
}

void CContactActions::Box(unsigned id, const char16_t* defaultText) { Box(Text(id, defaultText)); }

void CContactActions::RunWithStore(Action action, const std::string& text) {
  // Takes the table's row by the enum's value; a new Action without a row of its own would read
  // past the end.
  const StoreAction& what = kStoreActions[static_cast<int>(action)];
  try {
    std::shared_ptr<pim::Application> application = pim::CurrentPim().CreateApplication();
    // Each step needs the object before it, so the first one missing shows its own message and
    // ends the action.
    if (!application) return Box(kCannotInstantiate, u"Unable to instantiate Outlook.");
    std::shared_ptr<pim::Namespace> space = application->GetNamespace("MAPI");
    // A missing namespace is treated as a missing folder and gives the same message.
    std::shared_ptr<pim::Folder> folder = space ? space->GetDefaultFolder(what.folder) : nullptr;
    if (!folder) return Box(what.folderTextId, what.folderText);
    std::shared_ptr<pim::Items> items = folder->GetItems();
    if (!items) return Box(what.itemsTextId, what.itemsText);
    switch (action) {
      case Action::kContact: {
        // Splits at the first blank: "Ann Marie Lee" becomes first name "Ann" and last name "Marie
        // Lee". A single word such as "Lee" is taken as the last name, with an empty first name.
        size_t blank = text.find(' ');
        std::string first = blank == std::string::npos ? "" : text.substr(0, blank);
        std::string last = blank == std::string::npos ? text : text.substr(blank + 1);
        std::string filter =
            "[FirstName]=" + pim::QuoteFilterValue(first) + " and [LastName]=" + pim::QuoteFilterValue(last);
        // When no contact matches, nothing opens and no message appears.
        if (std::shared_ptr<pim::Item> contact = items->Find(filter)) contact->Display(false);
        break;
      }
      case Action::kMeeting: {
        std::shared_ptr<pim::Item> meeting = items->Add();
        if (!meeting) break;
        meeting->SetOptionalAttendees(text);
        meeting->SetResponseRequested(true);
        meeting->Display(false);
        break;
      }
      case Action::kLastEmail: {
        // Newest first, so that the first match of Find is the latest mail; this has to stay ahead
        // of the search and on the same items object.
        items->Sort("Received", true);
        if (std::shared_ptr<pim::Item> mail = items->Find("[From]=" + pim::QuoteFilterValue(text))) mail->Display(false);
        break;
      }
      default:
        // Task, reminder and note differ only in the folder chosen above, which decides what kind
        // of item Add makes.
        if (std::shared_ptr<pim::Item> item = items->Add()) item->Display(false);
        break;
    }
  } catch (const pim::Error& error) {
    // Only errors of the store arrive here; other exceptions pass on to the caller.
    std::u16string description = platform::Utf16FromUtf8(error.what());
    Box(description.substr(0, kMaxErrorText));
  }
}

void CContactActions::ShowContactDetail(const std::string& name) { RunWithStore(Action::kContact, name); }
void CContactActions::SetupTask() { RunWithStore(Action::kTask, {}); }
void CContactActions::SetupReminder() { RunWithStore(Action::kReminder, {}); }
void CContactActions::TakeNote() { RunWithStore(Action::kNote, {}); }
void CContactActions::SetupMeeting(const std::string& attendees) { RunWithStore(Action::kMeeting, attendees); }
void CContactActions::ShowLastEmail(const std::string& sender) { RunWithStore(Action::kLastEmail, sender); }

bool CContactActions::SendEmail(const std::string& address) {
  // Fields after "?" (attach=, body=) would come from the directory entry, not from the user.
  if (address.find_first_of("?&") != std::string::npos) {
    ZvLoggerUtil::Error("[CContactActions::SendEmail]: *** refused e-mail address with a field separator");
    return false;
  }
  // The last "@" parts mailbox from domain and is written back unencoded, while both sides are
  // encoded on their own: "a@b@c" is split into "a@b" and "c". A text without "@" is encoded
  // whole.
  size_t at = address.rfind('@');
  std::string encoded = at == std::string::npos
                            ? PercentEncode(address)
                            : PercentEncode(address.substr(0, at)) + "@" + PercentEncode(address.substr(at + 1));
  std::string link = "mailto:" + encoded;
  // ShellExecute keeps the Windows convention that a result above 32 means success.
  return platform::ui::ShellExecute(m_owner, "open", link.c_str(), nullptr, nullptr, kShowHidden) > 32;
}

std::string CContactActions::SearchAddress() {
  std::string address;
  // Read again on each call, so a changed setting counts from the next search. A missing value and
  // an empty one both lead to the default.
  if (!CRegistry::GetValue(HKEY_LOCAL_MACHINE, kSettingsKey, kSearchAddressValue, address) || address.empty()) {
    return kDefaultSearchAddress;
  }
  return address;
}

bool CContactActions::SearchCombo(const std::string& name, const std::string& workPhone, const std::string& company) {
  // The quotes make each part a phrase: Ann Lee, 555 and no company give "Ann Lee" OR "555" OR "".
  std::string terms = "\"" + name + "\" OR \"" + workPhone + "\" OR \"" + company + "\"";
  // The query is appended with its own "?", so the configured address has to end with the path.
  std::string link = SearchAddress() + "?q=" + PercentEncode(terms);
  return platform::ui::ShellExecute(m_owner, "open", link.c_str(), nullptr, nullptr, kShowNormal) > 32;
}

bool CContactActions::SearchBalloon(const std::string& title, const std::string& line3, const std::string& line2) {
  std::string terms;
  MakeSearchString(terms, title, false);
  MakeSearchString(terms, line3, false);
  MakeSearchString(terms, line2, true);
  std::string link = SearchAddress() + "?hl=en&lr=&q=" + PercentEncode(terms);
  ZvLoggerUtil::Trace("[CBalloonHelp::CallMenuSearchGoogle]: %s", link.c_str());
  return platform::ui::ShellExecute(m_owner, "open", link.c_str(), nullptr, nullptr, kShowHidden) > 32;
}
