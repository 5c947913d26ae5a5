// The Languages submenu's commands of the tray window and its answer to a change of language: the choice of a
// language pack (kept in the configuration and the registry), the return to the program's own texts, and the
// texts of the window's own parts from the language manager, each with its built-in form.
#include <QWidget>

#include <functional>

#include "client/shell/AboutDlg.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "language/IXKULanguage.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace {

// The Languages submenu numbers its packs from ID_LANGUAGE_FIRST by index in the language list, so
// 54343 is index 0 and 54345 is index 2. LocalizeLanguageMenu adds the offset and OnLangMenuChange
// takes it off, so the two must change together.
constexpr uint32_t ID_LANGUAGE_DEFAULT = 32826;
constexpr uint32_t ID_LANGUAGE_FIRST = 54343;
constexpr uint32_t ID_LANGUAGE_LAST = 54943;
constexpr uint32_t ID_BALLOON_CALL_WORK = 32807;
constexpr uint32_t kFlagBitmap = 11;

// Ties a menu position, counted from 0, to a text id and the built-in words handed to Text with
// it. The position is not a command id: inserting or moving a menu item means renumbering the
// table, or texts land on the wrong items.
struct ItemText {
  unsigned position;
  uint32_t id;
  const char16_t* fallback;
};

// The tray menu's items by position; the separators at 4, 14 and 18 keep theirs.
constexpr ItemText kTrayMenuTexts[] = {
    {0, 30051, u"Answer"},         {1, 30052, u"Hangup"},      {2, 30053, u"Hold"},
    {3, 30054, u"Resume"},         {5, 30055, u"Lines"},       {6, 30057, u"Dial"},
    {7, 30058, u"Speed"},          {8, 30059, u"Forward"},     {9, 30060, u"Transfer"},
    {10, 30061, u"Conference"},    {11, 30062, u"Park"},       {12, 30063, u"Pick up"},
    {13, 30064, u"Group Pick up"}, {15, 30065, u"Options..."}, {16, 30066, u"Services"},
    {17, 30722, u"Languages"},     {19, 30073, u"About..."},   {20, 30074, u"E&xit"},
};
constexpr ItemText kServicesMenuTexts[] = {
    {0, 30067, u"Start All Services"},
    {1, 30068, u"Stop All Services"},
};

struct ButtonText {
  uint32_t control;
  uint32_t id;
  const char16_t* fallback;
};
constexpr ButtonText kButtonTexts[] = {
    {IDC_BUTTON_HIDE, 30928, u"&Close Option"},
    {IDC_BUTTON_APPLY, 30123, u"&Apply"},
    {IDC_BUTTON_EXIT, 30124, u"E&xit Popup"},
};

// N is taken from the table itself, so a row added there is applied without a count to maintain. A
// null menu is passed over, which lets callers hand over their menu pointers unchecked.
template <size_t N>
void SetItemTexts(Menu* menu, const ItemText (&texts)[N],
                  const std::function<std::u16string(uint32_t, const char16_t*)>& text) {
  if (!menu) return;
  for (const ItemText& item : texts) SetMenuItemText(*menu, item.position, true, text(item.id, item.fallback));
}

// The server page shows 0 and 1 as they are, and 3 (unknown) for the agents' 5 and anything else.
int ShownAgentStatus(int status) { return status == 0 || status == 1 ? status : ITrayServerView::kUnknown; }

}  // namespace

void CMyTrayDlg::BuildLanguageMessageMap() {
  m_dialogMap.OnCommand(ID_LANGUAGE_DEFAULT, [this](uint32_t) {
    RecordReached("OnDefaultLangChange");
    OnDefaultLangChange();
  });
  m_dialogMap.OnCommandRange(ID_LANGUAGE_FIRST, ID_LANGUAGE_LAST, [this](uint32_t id) {
    RecordReached("OnLangMenuChange");
    OnLangMenuChange(id);
  });
  // Choosing a pack and showing its texts are separate steps: the two commands above only tell the
  // manager what to load, and the window's texts are redone when this message arrives.
  m_dialogMap.On(WM_LANGUAGE_CHANGE, [this](WPARAM, LPARAM) {
    RecordReached("OnLangChange");
    OnLangChange();
    return intptr_t{0};
  });
}

// ---- commands and the change of language ------------------------------------------------------------------------

void CMyTrayDlg::OnDefaultLangChange() {
  // Outside the list: the manager drops its pack and every text falls back to the program's own.
  if (m_pLanguage) m_pLanguage->LoadLanguageInList(-1);
}

void CMyTrayDlg::OnLangMenuChange(unsigned id) {
  ZvLoggerUtil::Trace("[+] CMyTrayDlg::OnLangMenuChange");
  // The configuration is read again before the language values are set, so the save below puts
  // them on top of the file's present settings and not on those of an earlier load.
  if (m_pConfig) m_pConfig->load(m_pConfig->GetConfigFilePath());
  // Command 54345 gives index 2.
  if (m_pLanguage) m_pLanguage->LoadLanguageInList(static_cast<int>(id - ID_LANGUAGE_FIRST));
  // What gets stored is read back from the manager after the load, not taken from the clicked
  // item. With no current language, the code and name are stored as empty strings and the id as 0.
  ILanguageInfo* current = m_pLanguage ? m_pLanguage->GetCurrentLanguageInfo() : nullptr;
  const char* code = current && current->GetAbbreviation() ? current->GetAbbreviation() : "";
  const char* name = current && current->GetEnglishName() ? current->GetEnglishName() : "";
  const int languageId = current ? current->GetLanguageId() : 0;
  if (m_pConfig) {
    m_pConfig->SetLanguageCode(code, true);
    m_pConfig->SetLanguageId(languageId, true);
    m_pConfig->SetLanguageName(name, true);
    m_pConfig->save(m_pConfig->GetConfigFilePath());
  }
  ZvLoggerUtil::Trace("[-] CMyTrayDlg::OnLangMenuChange");
}

void CMyTrayDlg::OnLangChange() {
  ZvLoggerUtil::Trace("[+] CMyTrayDlg::OnLangChange");
  if (m_pLanguage) Localize();
  ZvLoggerUtil::Trace("[-] CMyTrayDlg::OnLangChange");
}

// ---- the window's texts -----------------------------------------------------------------------------------------

void CMyTrayDlg::Localize() {
  ZvLoggerUtil::Trace("[+] CMyTrayDlg::Localize");
  if (!m_pLanguage) {
    ZvLoggerUtil::Trace("[-] CMyTrayDlg::Localize");
    return;
  }
  // The parts are done in order under one try: an exception from any of them skips the rest,
  // leaves the texts already set in place, and goes no further than the log. LocalizeLanguageMenu
  // is not among them because it appends items, and a second run would list every language twice.
  try {
    LocalizeSystemTrayMainMenu(m_pTrayMenu);
    LocalizeServicesMenu(m_pServicesMenu);
    LocalizeLinesSubmenuV2();
    m_serverPage.Localize();
    if (m_pServerView) {
      // The stored statuses are shown again once the server page has its new texts. Only the shown
      // value is mapped: a stored 5 appears as 3 and stays 5 in the member.
      m_pServerView->ShowCallControllerStatus(ShownAgentStatus(m_callControllerStatus));
      m_pServerView->ShowDatabaseServerStatus(ShownAgentStatus(m_databaseServerStatus));
    }
    m_optionPage.Localize();
    m_contactPage.Localize();
    ZvLoggerUtil::Trace("[CMyTrayDlg::Localize]: Localizing AutoCombo Dialog");
    m_comboDlg.Localize();
    if (m_aboutDlg) m_aboutDlg->Localize();
    Localize_Hide_Apply_ExitPopup_Buttons();
    LocalizeToolTip();
    // Qt's update() only schedules a repaint, so the window is redrawn after control returns to
    // the event loop.
    if (QWidget* widget = GetWidget()) widget->update();
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::Localize]: *** FATAL ERROR");
  }
  ZvLoggerUtil::Trace("[-] CMyTrayDlg::Localize");
}

void CMyTrayDlg::LocalizeSystemTrayMainMenu(Menu* menu) {
  if (m_pLanguage) SetItemTexts(menu, kTrayMenuTexts, [this](uint32_t id, const char16_t* f) { return Text(id, f); });
}

void CMyTrayDlg::LocalizeServicesMenu(Menu* menu) {
  if (m_pLanguage)
    SetItemTexts(menu, kServicesMenuTexts, [this](uint32_t id, const char16_t* f) { return Text(id, f); });
}

void CMyTrayDlg::LocalizeToolTip() {
  if (!m_pLanguage) return;
  TraySetToolTipW(Text(30501, u"Right click here or press Ctrl+Pause_Break to start"));
  TrayUpdate();
}

void CMyTrayDlg::Localize_Hide_Apply_ExitPopup_Buttons() {
  if (!m_pLanguage) return;
  // A button that is not found under the window's handle is skipped, and the others still get
  // their texts.
  for (const ButtonText& button : kButtonTexts) {
    if (QWidget* control = ControlOf(GetHandle(), button.control))
      SetControlText(control, Text(button.id, button.fallback));
  }
  ZvLoggerUtil::Debug("[CMyTrayDlg::OnInitDialog]: --- Buttons(Hide, Apply, Exit Popup) Localized");
}

// Appends one item per language to whatever the submenu already holds; nothing is cleared first,
// so it suits a menu that has no language items yet.
void CMyTrayDlg::LocalizeLanguageMenu() {
  if (!m_pLanguage) return;
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::LocalizeLanguageMenu]");
  const int count = m_pLanguageList ? m_pLanguageList->GetCount() : 0;
  for (int i = 0; i < count && m_pLanguagesMenu; ++i) {
    ILanguageInfo* language = m_pLanguageList->Get(i);
    // A null entry gets no item but still uses up its index. If entry 1 is null, entry 2 keeps
    // command 54345, and OnLangMenuChange still turns that into 2.
    if (!language) continue;
    const char* name = language->GetEnglishName() ? language->GetEnglishName() : "";
    ZvLoggerUtil::Debug("[CMyTrayDlg::LocalizeLanguageMenu]: Country: %s", name);
    const uint32_t command = ID_LANGUAGE_FIRST + static_cast<uint32_t>(i);
    AppendMenuItem(*m_pLanguagesMenu, command, GetWideString(name));
    // The item is addressed by its command, not its position, so items already in the submenu do
    // not matter. The same flag is given for both item states.
    const Image* flag = language->GetCountryFlag(kFlagBitmap);
    SetMenuItemBitmaps(*m_pLanguagesMenu, command, false, flag, flag);
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::LocalizeLanguageMenu]");
}

void CMyTrayDlg::LocalizeAnswerMenu(Menu* menu) {
  // Found by command id, unlike the tray menu's items, so its place in the menu may change freely.
  if (m_pLanguage && menu) SetMenuItemText(*menu, ID_BALLOON_CALL_WORK, false, Text(99999, u"Call &Work"));
}

std::u16string CMyTrayDlg::GetWideString(const char* text) {
  return text ? platform::Utf16FromUtf8(text) : std::u16string();
}

// Null leaves out as it was, whereas the overload above returns an empty string for null; a caller
// that reuses its string keeps the old text.
void CMyTrayDlg::GetWideString(const char* text, std::u16string& out) {
  if (text) out = platform::Utf16FromUtf8(text);
}
