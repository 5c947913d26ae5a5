/*
 * Fills the About box anew whenever it is shown: the show message leads to refresh, which reads
 * the build from the registry and then has Localize set the texts if there is a language manager.
 * The tray window and the language manager are therefore to be set before the box is shown. A
 * separate subscriber carries language changes from the manager's thread to the tray window by
 * posting a message.
 */
#include "client/shell/AboutDlg.h"

#include <QWidget>

#include <iterator>

#include "client/shell/MyTrayDlg.h"
#include "client/support/Registry.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/IXKUUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace {

constexpr char16_t kPopupVersionText[] = u"2.0.0.7";
constexpr uint32_t kIdsProductBuild = 0x7847;
// Paired by index with the fallbacks below, so both arrays must keep the same length and order.
constexpr uint32_t kNoticeIds[] = {0x7897, 0x7898, 0x7899, 0x789A};
constexpr const char16_t* kNoticeFallbacks[] = {
    u"Warning: this computer program is protected by copyright law and international treaties. Unauthorized "
    u"reproduction or distribution of this program, or any portion of it, may result in severe civil and criminal "
    u"penalties.",
    u"This product contains software written by third parties.",
    u"Those parts are used under the terms of their own licences.",
    u"The licence texts are in the installation folder.",
};
constexpr uint32_t kOkButton = 1;

}  // namespace

CAboutDlg::CAboutDlg() : m_aboutMap(&m_baseMap) {
  m_aboutMap.OnCommand(kSupportTelephone, [this](uint32_t) { OnButtonSupportTel(); })
      .OnCommand(kSupportEmail, [this](uint32_t) { OnButtonSupportEmail(); })
      .OnCommand(kOkButton, [this](uint32_t) { OnOK(); })
      .On(kMsgShowWindow, [this](WPARAM show, LPARAM) {
        OnShowWindow(show != 0);
        return intptr_t{0};
      });
}

// Destroyed here, while the map and its handlers still exist.
CAboutDlg::~CAboutDlg() { Destroy(); }

bool CAboutDlg::Create(xku::ResourcePack* module) {
  if (!module) return false;
  auto dialog = module->LoadDialog(kTemplateId);
  return dialog && CreateFromTemplate(*dialog, HWND{});
}

// The fallback serves when there is no language manager and is also passed to the lookup. A null
// result becomes an empty string, since building a string from null is undefined.
std::u16string CAboutDlg::Text(uint32_t id, const char16_t* fallback) const {
  const char16_t* text = m_pLanguage ? m_pLanguage->GetString(id, fallback) : fallback;
  return text ? text : u"";
}

void CAboutDlg::SetText(uint32_t control, const std::u16string& text) {
  // A control that the template lacks is passed over silently.
  if (QWidget* widget = ControlOf(GetHandle(), control)) SetControlText(widget, text);
}

void CAboutDlg::refresh() {
  if (!GetWidget()) return;
  // The result of the read is not checked; if nothing is stored, the text stays empty and the
  // version field is blanked.
  std::string build;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kBuildKey, "Build", build);
  SetText(kProductVersion, platform::Utf16FromUtf8(build));
  SetText(kPopupVersion, kPopupVersionText);
  if (m_pLanguage) Localize();
}

void CAboutDlg::Localize() {
  if (!m_pLanguage) {
    ZvLoggerUtil::Error("[CAboutDlg::Localize]: langMan NULL - quit");
    return;
  }
  std::u16string notice = Text(kNoticeIds[0], kNoticeFallbacks[0]) + u"\r\n\r\n";
  for (size_t i = 1; i < std::size(kNoticeIds); ++i) {
    // The first notice already ends in a blank line, so breaks start before the third. Notices A,
    // B, C, D become A, an empty line, then B, C and D on lines of their own, with no break at the
    // end.
    if (i > 1) notice += u"\r\n";
    notice += Text(kNoticeIds[i], kNoticeFallbacks[i]);
  }
  SetText(kNoticeText, notice);
  SetText(kProductLabel, Text(kIdsProductBuild, u"Product Build"));
  SetText(kOkButton, u"&OK");
  if (QWidget* widget = GetWidget()) {
    widget->setWindowTitle(QString::fromUtf8(kTitle));
    widget->setFocus();
  }
}

void CAboutDlg::OnShowWindow(bool show) {
  ZvLoggerUtil::Trace("[CAboutDlg::OnShowWindow]: langman: %d", m_pLanguage ? 1 : 0);
  if (!show) return;
  refresh();
}

void CAboutDlg::OnOK() { EndDialog(kIdOk); }

const std::string& CAboutDlg::SupportNumber(CMyTrayDlg* tray) {
  // Initialised once, with the tray of the first call; later arguments are ignored. If that call
  // finds no configuration or number, the empty string stays for the life of the process. The copy
  // does not depend on the configuration's own buffer.
  static const std::string number = [tray] {
    const char* configured = tray && tray->m_pConfig ? tray->m_pConfig->GetSupportPhone() : nullptr;
    return std::string(configured ? configured : "");
  }();
  return number;
}

void CAboutDlg::OnButtonSupportTel() {
  // Returning before SupportNumber also keeps a press without a tray window from fixing the number
  // as empty.
  if (!m_pTrayDlg) return;
  m_pTrayDlg->DialPlanTransform(SupportNumber(m_pTrayDlg).c_str());
}

// The address goes to the desktop's opener as a "mailto:" link, one argument of an argument vector.
void CAboutDlg::OnButtonSupportEmail() {
  const char* address = m_pTrayDlg && m_pTrayDlg->m_pConfig ? m_pTrayDlg->m_pConfig->GetSupportEmail() : nullptr;
  // Without a configured address the bare "mailto:" is still handed to the opener.
  const std::string link = std::string("mailto:") + (address ? address : "");
  const intptr_t opened = ShellExecute(GetHandle(), "open", link.c_str(), nullptr, nullptr, 1);
  if (opened <= 32) ZvLoggerUtil::Error("[CAboutDlg::OnButtonSupportEmail]: *** Cannot open the support mail");
  // The user gets a message just for the case of no program for mail links; other failures are
  // only logged.
  if (opened == kShellNoAssociation) TellNoOpener(GetHandle(), u"Parleon Office", link);
}

// The window handle is stored before subscribing, because a change may be reported on the other
// thread as soon as the subscription stands.
zvLanguageChangeHandler::zvLanguageChangeHandler(platform::WindowHandle trayWindow, IXKULanguage* language)
    : m_trayWindow(trayWindow) {
  ZvLoggerUtil::Trace("[+][MyTrayDlg::zvLanguageChangeHandler]");
  LanguageManagerEventSubscribe(language);
  ZvLoggerUtil::Trace("[-][MyTrayDlg::zvLanguageChangeHandler]");
}

// Unsubscribes while m_trayWindow still exists, as members are destroyed after this body.
zvLanguageChangeHandler::~zvLanguageChangeHandler() { LanguageManagerEventUnsubscribe(); }

void zvLanguageChangeHandler::OnLanguagePreferenceChanged(IXKULanguage*, zvLanguageEventArg* arg) {
  ZvLoggerUtil::Trace("[+][MyTrayDlg::OnLanguagePreferenceChanged]");
  // The new language's id travels by value in the message, so nothing of the event argument is
  // needed once this call returns.
  if (arg && platform::IsWindow(m_trayWindow))
    platform::PostWindowMessage(m_trayWindow, WM_LANGUAGE_CHANGE, arg->GetCurrentLanguageId(), 0);
  ZvLoggerUtil::Trace("[-][MyTrayDlg::OnLanguagePreferenceChanged]");
}
