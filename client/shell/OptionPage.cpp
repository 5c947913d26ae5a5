/*
 * Routes a page window's init, show, destroy and command messages to virtual hooks that a derived
 * page fills in, and lets those pages read and change their controls by id. The handlers are
 * registered in the constructor, while the window comes only with Create; from then on each access
 * looks the control up afresh from the window handle. When the lookup finds nothing, readers
 * return empty or false and writers do nothing. Texts come from the language manager if one is
 * set, else from the built-in fallback.
 */
#include "client/shell/OptionPage.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <strings.h>

#include "client/shell/MyTrayDlg.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/loop/window.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

bool SameTextNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

COptionPage::COptionPage(uint32_t templateId, int tabIndex)
    : CTabPageSSL(templateId, HWND{}), m_templateId(templateId), m_tabIndex(tabIndex) {
  m_pageMap.On(kMsgInitDialog, [this](WPARAM, LPARAM) {
    OnInitDialog();
    return intptr_t{1};
  });
  m_pageMap.On(kMsgShowWindow, [this](WPARAM show, LPARAM) {
    OnShowWindow(show != 0);
    return intptr_t{0};
  });
  m_pageMap.On(kMsgDestroy, [this](WPARAM, LPARAM) {
    OnDestroy();
    return intptr_t{0};
  });
  m_pageMap.On(kMsgCommand, [this](WPARAM wparam, LPARAM) {
    uint32_t id = LowWord(wparam), code = HighWord(wparam);
    // The derived page is asked first, so one that takes IDOK or IDCANCEL itself keeps OnOK and
    // OnCancel from running.
    if (OnControlCommand(id, code)) return intptr_t{0};
    // Enter and Esc reach the page as OK and Cancel, which close nothing.
    if (code == 0 && id == IDOK) OnOK();
    if (code == 0 && id == IDCANCEL) OnCancel();
    return intptr_t{0};
  });
}

bool COptionPage::Create(xku::ResourcePack* module, HWND parent) {
  m_module = module;
  auto dialog = module ? module->LoadDialog(m_templateId) : nullptr;
  return dialog && CTabPageSSL::Create(*dialog, parent);
}

QWidget* COptionPage::Control(uint32_t id) const { return ControlOf(GetHandle(), id); }

std::u16string COptionPage::FieldTextW(uint32_t id) const {
  QWidget* control = Control(id);
  return control ? GetControlText(control) : std::u16string();
}

std::string COptionPage::FieldText(uint32_t id) const {
  return QString::fromStdU16String(FieldTextW(id)).toStdString();
}

void COptionPage::SetFieldText(uint32_t id, const std::string& text) {
  SetFieldText(id, QString::fromStdString(text).toStdU16String());
}

void COptionPage::SetFieldText(uint32_t id, const std::u16string& text) {
  if (QWidget* control = Control(id)) SetControlText(control, text);
}

bool COptionPage::IsChecked(uint32_t id) const {
  // The cast gives null both for a missing control and for one that is not a button, so either
  // reads as unchecked.
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  return button && button->isChecked();
}

void COptionPage::SetCheck(uint32_t id, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool COptionPage::IsControlEnabled(uint32_t id) const {
  QWidget* control = Control(id);
  return control && control->isEnabled();
}

bool COptionPage::IsControlShown(uint32_t id) const {
  QWidget* control = Control(id);
  // isHidden looks at the control itself and not at its ancestors: a shown control on a page that
  // is off screen still counts as shown, where isVisible would say false.
  return control && !control->isHidden();
}

void COptionPage::EnableControl(uint32_t id, bool enable) {
  if (QWidget* control = Control(id)) control->setEnabled(enable);
}

void COptionPage::ShowControl(uint32_t id, bool show) {
  if (QWidget* control = Control(id)) control->setVisible(show);
}

std::u16string COptionPage::Localized(uint32_t textId, const char16_t* fallback) const {
  if (m_pLanguageManager) {
    // The manager may answer null, from which no string can be built; the fallback then stands in,
    // so it must not be null itself.
    if (const char16_t* text = m_pLanguageManager->GetString(textId, fallback)) return text;
  }
  return fallback;
}

void COptionPage::LocalizeControl(uint32_t controlId, uint32_t textId, const char16_t* fallback) {
  SetFieldText(controlId, Localized(textId, fallback));
}

void COptionPage::LocalizeTab(uint32_t textId, const char16_t* fallback) {
  if (m_pTrayDlg) m_pTrayDlg->m_tabCtrl.SetSSLPageTitle(m_tabIndex, Localized(textId, fallback));
}

// With a digits-only test, "12a4b" becomes "124b" with the caret at 2, and the next change
// notification takes the b. The text is read anew on each call and only one character goes per
// call.
void COptionPage::RemoveFirstRefused(uint32_t id, bool (*allowed)(char16_t)) {
  QWidget* field = Control(id);
  if (!field) return;
  std::u16string text = GetControlText(field);
  for (size_t at = 0; at < text.size(); ++at) {
    if (allowed(text[at])) continue;
    text.erase(at, 1);
    SetControlText(field, text);
    SetEditSel(field, static_cast<int>(at), static_cast<int>(at));
    return;
  }
}

bool COptionPage::TrayHasWindow() const { return m_pTrayDlg && platform::IsWindow(m_pTrayDlg->GetSafeHwnd()); }

bool COptionPage::PostToTray(uint32_t message) const {
  return TrayHasWindow() && platform::PostWindowMessage(m_pTrayDlg->GetSafeHwnd(), message, 0, 0);
}
