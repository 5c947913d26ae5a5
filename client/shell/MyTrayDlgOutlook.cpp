// The tray window's side of the mail store: the contact searches by number (which search nothing), the copy of
// a store contact into a contact record, the journal entry of a call, the store program's path from its class
// registration, the list of messaging profiles, the opening of an entry by id, and the profile administration
// object. Everything reaches the store through platform/office/pim.h; on a machine without one the searches
// find nothing, the journal shows why it could not be made and the profile list is empty.
#include <strings.h>

#include <memory>
#include <stdexcept>

#include "client/shell/MapiAdmin.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/Registry.h"
#include "client/support/ZvLoggerUtil.h"
#include "platform/base/utf.h"
#include "platform/office/pim.h"

namespace pim = platform::office::pim;
using namespace platform::ui;

namespace {

constexpr uint32_t kIdsCannotInstantiate = 30695;
constexpr uint32_t kIdsOutlookErrorCaption = 30696;
constexpr char kDefaultOutlookPath[] = "C:\\Program Files\\Microsoft Office\\Office\\Outlook.exe";
constexpr char kOutlookClassKey[] = "Software\\Classes\\Outlook.Application\\CLSID";
// A registry text of exactly 255 characters is still accepted; a longer one makes GetOutlookPath
// fall back to the default path.
constexpr size_t kRegistryTextLimit = 255;
// The journal entry of a call: its start as an OLE date, its category and body.
constexpr double kJournalStart = 12.0;
constexpr char kJournalCategories[] = "Phone Calls";
constexpr char kJournalBody[] = "Parleon Office";
constexpr int kCloseSave = 0;
// An entry id shorter than this names no contact.
constexpr unsigned long kMinEntryIdSize = 40;

// Assigning a null pointer to a std::string is undefined, so the texts of store items pass through
// here first.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// One null among the six arguments refuses the match, even if another field is equal. The whole
// strings are compared without regard to case and without normalising, so "555-0100" does not
// match "5550100".
bool MatchOutlookPhoneNumber(const char* number, const char* a, const char* b, const char* c, const char* d,
                             const char* e) {
  if (!number || !a || !b || !c || !d || !e) return false;
  for (const char* other : {a, b, c, d, e}) {
    if (strcasecmp(number, other) == 0) return true;
  }
  return false;
}

// ---- the profile administration ---------------------------------------------------------------------------------

CMapiAdmin::CMapiAdmin(bool logon, unsigned long uiParam, char* profile, char* password, unsigned long flags) {
  // The result of the logon is dropped here; m_loggedOn tells whether it succeeded.
  if (logon) Logon(uiParam, profile, password, flags);
}

// The session is released before messaging is shut down, and each step runs only if its
// counterpart in Logon succeeded.
CMapiAdmin::~CMapiAdmin() {
  if (m_session) pim::CurrentMessaging().ReleaseSession(m_session);
  if (m_initialized) pim::CurrentMessaging().Uninitialize();
}

// May be called repeatedly: messaging is initialised once per object, matching the single
// Uninitialize in the destructor. m_loggedOn turns true only after every step has succeeded.
bool CMapiAdmin::Logon(unsigned long uiParam, const char* profile, const char* password, unsigned long flags) {
  m_loggedOn = false;
  pim::Messaging& messaging = pim::CurrentMessaging();
  if (!m_initialized) {
    if (messaging.Initialize() != pim::kMessagingOk) return false;
    m_initialized = true;
  }
  // An earlier session is released before its handle is overwritten, otherwise nothing could
  // release it any more.
  if (m_session) {
    messaging.ReleaseSession(m_session);
    m_session = 0;
  }
  // A successful status with a zero session still counts as failure. If GetPointers fails
  // afterwards the session stays held, and the next Logon or the destructor releases it.
  if (messaging.Logon(uiParam, profile, password, flags, m_session) != pim::kMessagingOk || !m_session) return false;
  if (!GetPointers()) return false;
  m_loggedOn = true;
  return true;
}

bool CMapiAdmin::GetPointers() {
  if (!m_session) return false;
  return pim::CurrentMessaging().ProfileNames(m_profiles) == pim::kMessagingOk;
}

// Writes two lowercase digits per byte, high half first: the bytes 0x0A and 0xFF give "0aff". A
// null pointer or a size of zero or less gives an empty text.
std::string CMapiAdmin::ByteArrayToString(const unsigned char* bytes, int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; bytes && i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// ---- the tray window's operations -------------------------------------------------------------------------------

bool CMyTrayDlg::SearchOutlookContact(const std::string&, std::string*, std::string*, ContactInfo*, bool) {
  return false;
}

ContactInfo CMyTrayDlg::SearchOutlookContact(const std::string&, bool*) { return ContactInfo(); }

// Returns a single space, so a caller testing for an empty string does not see one.
std::string CMyTrayDlg::SearchOutlookContact(const std::string&, std::string&) { return " "; }

// Overwrites only the fields listed here; others in the record keep their values. Missing texts
// become empty strings, and a null item or record changes nothing.
void CMyTrayDlg::fillContactInfoFromXKUContactItem(IXKUContactItem* item, ContactInfo* contact) {
  if (!item || !contact) return;
  contact->m_email = OrEmpty(item->GetEmail1Address());
  contact->m_businessPhone = OrEmpty(item->GetBusinessTelephoneNumber());
  contact->m_businessPhone2 = OrEmpty(item->GetBusiness2TelephoneNumber());
  contact->m_homePhone = OrEmpty(item->GetHomeTelephoneNumber());
  contact->m_mobile = OrEmpty(item->GetMobileTelephoneNumber());
  contact->m_company = OrEmpty(item->GetCompanyName());
  contact->m_dataSource = "Outlook";
  contact->m_department = OrEmpty(item->GetDepartment());
  contact->m_displayName = OrEmpty(item->GetDisplayName());
  contact->m_firstName = OrEmpty(item->GetFirstName());
  contact->m_lastName = OrEmpty(item->GetLastName());
  contact->m_imAddress = OrEmpty(item->GetIMAddress());
  contact->m_smsAddress = OrEmpty(item->GetSMSAddress());
}

// The second argument is not used. A missing application and a pim::Error are shown to the user,
// while a journal item that could not be created ends the call silently. Other exceptions pass to
// the caller.
void CMyTrayDlg::CreateOutlookJournal(const char* subject, const char*, long duration) {
  try {
    std::shared_ptr<pim::Application> application = pim::CurrentPim().CreateApplication();
    if (!application) {
      MessageBox(GetHandle(), Text(kIdsCannotInstantiate, u"Unable to instantiate Outlook."),
                 Text(kIdsOutlookErrorCaption, u"Outlook Error"), kMbOk);
      return;
    }
    std::shared_ptr<pim::JournalItem> journal = application->CreateJournalItem();
    if (!journal) return;
    journal->SetSubject(OrEmpty(subject));
    journal->SetStart(kJournalStart);
    journal->SetDuration(duration);
    journal->SetCategories(kJournalCategories);
    journal->SetBody(kJournalBody);
    journal->Save();
    journal->Close(kCloseSave);
  } catch (const pim::Error& error) {
    MessageBox(GetHandle(), platform::Utf16FromUtf8(error.what()), u"", kMbOk);
  }
}

// Two lookups lead to the path: the program's class key gives a class id, and the LocalServer32
// key under that id gives the server's command. A failed lookup at either step yields the default
// path.
std::string CMyTrayDlg::GetOutlookPath() {
  std::string classId, server;
  if (!CRegistry::GetValue(HKEY_LOCAL_MACHINE, kOutlookClassKey, "", classId) || classId.empty() ||
      classId.size() > kRegistryTextLimit)
    return kDefaultOutlookPath;
  const std::string serverKey = "Software\\Classes\\CLSID\\" + classId + "\\LocalServer32";
  if (!CRegistry::GetValue(HKEY_LOCAL_MACHINE, serverKey.c_str(), "", server) || server.size() > kRegistryTextLimit)
    return kDefaultOutlookPath;
  return server;
}

// Appends to whatever m_outlookProfiles already holds, and the result tells whether the list as a
// whole has entries.
bool CMyTrayDlg::GetOutlookProfiles() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::GetOutlookProfiles]");
  pim::Messaging& messaging = pim::CurrentMessaging();
  try {
    // Both failures are thrown so that they end in the one handler below, which logs and returns
    // false.
    if (messaging.Initialize() != pim::kMessagingOk) throw std::runtime_error("no messaging");
    std::vector<std::string> names;
    // The status is kept and checked only after Uninitialize, so a failed listing also balances
    // the Initialize above.
    const long listed = messaging.ProfileNames(names);
    messaging.Uninitialize();
    if (listed != pim::kMessagingOk) throw std::runtime_error("no profile table");
    int row = 0;
    for (const std::string& name : names) {
      m_outlookProfiles.push_back(name);
      ZvLoggerUtil::Debug("[CMyTrayDlg::GetOutlookProfiles]: Profile #%d: %s", ++row, name.c_str());
    }
  } catch (const std::exception&) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::GetOutlookProfiles]: *** FATAL ERROR");
    return false;
  }
  return !m_outlookProfiles.empty();
}

long CMyTrayDlg::HrOpenContact(uint32_t session, unsigned long entryIdSize, const unsigned char* entryId,
                               unsigned long flags) {
  // Rejected before the store is reached; an id of exactly 40 bytes passes. The bytes are then
  // copied into a vector, and the status of OpenEntry is returned unchanged.
  if (!entryId || entryIdSize < kMinEntryIdSize) return kInvalidArgument;
  return pim::CurrentMessaging().OpenEntry(session, std::vector<unsigned char>(entryId, entryId + entryIdSize),
                                           flags);
}
