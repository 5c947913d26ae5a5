/*
 * Shows the display, look-up, presence and autostart choices. The display and look-up values come
 * from a configuration object that the constructor opens and closes itself, and reach the controls
 * in OnInitDialog; the presence values are read afresh from the tray window's configuration
 * whenever the page is shown. A new idle selection is saved to that same configuration and copied
 * to the tray window's status text. Localize translates the texts and then disables the controls
 * that this edition does not offer.
 */
#include "client/shell/TabPageOption.h"

#include <QWidget>

#include "client/shell/MyTrayDlg.h"
#include "config/XkuUtils.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

using Page = CTabPageOption;

// The idle availability list's entries in order; "Availabile" stands for no selection.
constexpr const char* kIdleStatuses[] = {"Away", "Busy", "Unavailable"};
constexpr char kNoIdleStatus[] = "Availabile";

// Contains the ids of kPresenceOff as well, and the labels beside the fields, so that a whole
// group looks disabled.
constexpr uint32_t kEditionDisabled[] = {
    Page::IDC_DATABASE_GROUP, Page::IDC_CHECK_DIRECTORY,    Page::IDC_CHECK_OUTLOOK,  Page::IDC_LOOKUP_GROUP,
    Page::IDC_PREFIX_LABEL,   Page::IDC_EDIT_PREFIX,        Page::IDC_PREFIX_HINT,    Page::IDC_PRESENCE_GROUP,
    Page::IDC_CHECK_UPDATE_STATUS, Page::IDC_CHECK_CALENDAR, Page::IDC_IDLE_LABEL,   Page::IDC_IDLE_UNIT,
    Page::IDC_EDIT_IDLE_TIME, Page::IDC_IDLE_HINT,          Page::IDC_IDLE_STATUS_LABEL, Page::IDC_COMBO_IDLE_STATUS,
};
constexpr uint32_t kPresenceOff[] = {Page::IDC_PRESENCE_GROUP, Page::IDC_CHECK_UPDATE_STATUS, Page::IDC_CHECK_CALENDAR,
                                     Page::IDC_EDIT_IDLE_TIME, Page::IDC_COMBO_IDLE_STATUS};

constexpr PageText kTexts[] = {
    {Page::IDC_DISPLAY_GROUP, 30252, u"Display Options"},
    {Page::IDC_CHECK_INCOMING, 30253, u"Display Incoming Call Information"},
    {Page::IDC_CHECK_OUTGOING, 30254, u"Display Outgoing Call Information"},
    {Page::IDC_CHECK_MINIMIZE, 30255, u"Hide Windows When Call Disconnected"},
    {Page::IDC_DATABASE_GROUP, 30256, u"Database Options"},
    {Page::IDC_CHECK_DIRECTORY, 30257, u"Enable Directory Look up"},
    {Page::IDC_CHECK_OUTLOOK, 30258, u"Enable Outlook Look up"},
    {Page::IDC_LOOKUP_GROUP, 30259, u"Auto Lookup Options"},
    {Page::IDC_PREFIX_LABEL, 30260, u"Auto Prefix Length"},
    {Page::IDC_PREFIX_HINT, 30261, u"(Must be at least 1)"},
    {Page::IDC_PRESENCE_GROUP, 30262, u"Presence"},
    {Page::IDC_CHECK_UPDATE_STATUS, 30263, u"Update Availability on Login (restart required)"},
    {Page::IDC_CHECK_CALENDAR, 30264, u"Synchronize Availability with Calendar"},
    {Page::IDC_IDLE_LABEL, 30265, u"Idle Timeout"},
    {Page::IDC_IDLE_UNIT, 30272, u"(min.)"},
    {Page::IDC_IDLE_HINT, 30266, u"(0 to disable timeout)"},
    {Page::IDC_IDLE_STATUS_LABEL, 30267, u"Idle Availability"},
    {Page::IDC_CHECK_AUTOSTART, 30271, u"Start up with Windows"},
};
// Here the first value is an index in the idle list, not a control id. It has to follow the order
// of kIdleStatuses, which turns the selected index into the stored word; the translation changes
// the shown text and leaves the stored word in English.
constexpr PageText kIdleEntries[] = {
    {0, 30268, u"Away"}, {1, 30269, u"Busy"}, {2, 30270, u"Unavailable"}};

}  // namespace

// Without a configuration object the boxes keep their false defaults and the prefix text stays
// empty. The presence values are left to OnShowWindow.
CTabPageOption::CTabPageOption() : COptionPage(kTemplateId, 1) {
  if (IXKUUtils* config = CreateUtilsObject()) {
    config->load(config->GetConfigFilePath());
    m_bDisplayIncoming = config->GetDisplayIncomingCall();
    m_bDisplayOutgoing = config->GetDisplayOutgoingCall();
    m_bMinimizeOnDisconnect = config->GetDisplayMinimizeOnDisconnect();
    m_bDirectoryLookup = config->GetDisplayDirectoryLookup();
    m_bOutlookLookup = config->GetDisplayOutlookLookup();
    m_bAutostart = config->GetOptionsAutostart();
    m_strAutoPrefixLength = std::to_string(config->GetAutoPrefixLength());
    DestroyUtilsObject(config);
  }
}

CTabPageOption::~CTabPageOption() { Destroy(); }

void CTabPageOption::OnInitDialog() {
  SetCheck(IDC_CHECK_INCOMING, m_bDisplayIncoming);
  SetCheck(IDC_CHECK_OUTGOING, m_bDisplayOutgoing);
  SetCheck(IDC_CHECK_MINIMIZE, m_bMinimizeOnDisconnect);
  SetCheck(IDC_CHECK_DIRECTORY, m_bDirectoryLookup);
  SetCheck(IDC_CHECK_OUTLOOK, m_bOutlookLookup);
  SetCheck(IDC_CHECK_AUTOSTART, m_bAutostart);
  SetFieldText(IDC_EDIT_PREFIX, m_strAutoPrefixLength);
}

// The idle list's other notifications are claimed without any action.
bool CTabPageOption::OnControlCommand(uint32_t id, uint32_t code) {
  if (id == IDC_COMBO_IDLE_STATUS) {
    if (code == kCbnSelChange) OnSelchangeOptionPresenceIdlestatusCombo();
    return true;
  }
  // The presence update and the start with the session take effect when the tray window commits.
  return id == IDC_CHECK_UPDATE_STATUS || id == IDC_CHECK_AUTOSTART;
}

void CTabPageOption::OnShowWindow(bool show) {
  if (!show || !m_pTrayDlg) return;
  if (IXKUUtils* config = m_pTrayDlg->m_pConfig) {
    SetCheck(IDC_CHECK_UPDATE_STATUS, config->GetUpdateAvailability());
    SetFieldText(IDC_EDIT_IDLE_TIME, std::to_string(config->GetIdleTime()));
    const char* status = config->GetIdleStatus();
    // Entry 0 is the fallback: a null status, or one outside the table such as kNoIdleStatus, is
    // shown as "Away".
    int entry = 0;
    for (int i = 0; i < 3; ++i) {
      if (status && SameTextNoCase(status, kIdleStatuses[i])) entry = i;
    }
    ComboSetCurSel(Control(IDC_COMBO_IDLE_STATUS), entry);
  }
  // Any mode other than 0 and 1 leaves the presence controls as they are.
  if (m_pTrayDlg->m_clientMode == 0) EnablePresenceFeatures(false);
  if (m_pTrayDlg->m_clientMode == 1) EnablePresenceFeatures(true);
}

// An index outside 0 to 2, including the negative one for no selection, becomes kNoIdleStatus;
// index 1 is stored as "Busy" in whatever language the list is shown. The tray window's text is
// updated even when it has no configuration to save to.
void CTabPageOption::OnSelchangeOptionPresenceIdlestatusCombo() {
  if (!m_pTrayDlg) return;
  int selection = ComboGetCurSel(Control(IDC_COMBO_IDLE_STATUS));
  std::string status = selection >= 0 && selection < 3 ? kIdleStatuses[selection] : kNoIdleStatus;
  if (IXKUUtils* config = m_pTrayDlg->m_pConfig) {
    config->SetIdleStatus(status.c_str());
    config->save(config->GetConfigFilePath());
  }
  m_pTrayDlg->m_idleStatusText = status;
}

void CTabPageOption::DisableOptionsForQVD() {
  for (uint32_t id : kEditionDisabled) EnableControl(id, false);
}

// Enabling is not the mirror of disabling: false greys the five controls of kPresenceOff, while
// true enables just the group and the login update box. The calendar box, the idle time and the
// idle list keep their state.
void CTabPageOption::EnablePresenceFeatures(bool enable) {
  if (enable) {
    EnableControl(IDC_PRESENCE_GROUP, true);
    EnableControl(IDC_CHECK_UPDATE_STATUS, true);
    return;
  }
  for (uint32_t id : kPresenceOff) EnableControl(id, false);
}

// Entry texts are replaced by index, so the entries keep their order and the selection keeps its
// meaning.
void CTabPageOption::Localize() {
  if (!m_pLanguageManager) return;
  LocalizeControls(kTexts);
  LocalizeTab(30251, u"Options");
  QWidget* list = Control(IDC_COMBO_IDLE_STATUS);
  for (const PageText& entry : kIdleEntries)
    ComboSetText(list, static_cast<int>(entry.control), Localized(entry.text, entry.fallback));
  DisableOptionsForQVD();
}
