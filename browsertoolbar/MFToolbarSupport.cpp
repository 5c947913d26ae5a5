// Help, mail, the home page, the problem report and the About box.
#include <QApplication>
#include <QWidget>

#include "addincommon/AddinLog.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarDialogs.h"
#include "config/IXKUUtils.h"
#include "platform/base/utf.h"
#include "platform/ui/shell.h"

namespace ui = platform::ui;

// Returns true only when the launcher reports the target as opened. Each failure is logged, but
// the user is told only when no program is associated with the target, so callers can ignore the
// result.
bool CMFToolbar::Launch(const std::string& target) {
  const std::string launcher = Configure::GetLauncherPath();
  const intptr_t opened = ui::OpenWithLauncher(launcher, target);
  if (opened != ui::kShellOpened) {
    LogError("CMFToolbar::Launch - %s could not open %s", launcher.c_str(), target.c_str());
    if (opened == ui::kShellNoAssociation) ui::TellNoOpener(GetHandle(), u"Parleon Desk", target);
    return false;
  }
  return true;
}

void CMFToolbar::OpenHelpFile() {
  if (!WindowUsable("OpenHelpFile")) return;
  LogDebug("CMFToolbar::OpenHelpFile");
  Launch(Configure::GetHelpFilePath());
}

void CMFToolbar::PopupEmailClient(std::string address, std::string subject) {
  LogDebug("CMFToolbar::PopupEmailClient");
  if (!WindowUsable("PopupEmailClient")) return;
  // One argument of the launcher's vector, as the mail program takes it: no shell sees the text.
  Launch("mailto:" + address + "?subject=" + subject);
}

// The current page load is stopped before the new one starts. The configured page is used when
// there is a configuration, otherwise the built-in one.
void CMFToolbar::OpenHomePage() {
  if (!m_pBrowser) return;
  try {
    m_pBrowser->Stop();
    const char* page = m_pConfig ? m_pConfig->GetHomePage() : kBuiltInHomePage;
    // The configuration can return null for the page; an empty string then goes into the
    // conversion in its place.
    m_pBrowser->Navigate(platform::Utf16FromUtf8(page ? page : ""));
  } catch (...) {
    LogFatal("OpenHomePage exception");
  }
}

void CMFToolbar::ReportProblems(const std::string&) {
  LogDebug("CMFToolbar::ReportProblems");
  try {
    if (!m_pConfigure) {
      LogError("CMFToolbar::ReportProblems - config object NULL - quit");
      return;
    }
    GetOutlookApplicationObject();
    LogError("CMFToolbar::ReportProblems - can't get Outlook Application - quit");
  } catch (...) {
    LogFatal("ReportProblems exception");
  }
}

// The box is a local object, so it exists only while Run shows it. Its parent is the active window
// or, without one, the toolbar.
void CMFToolbar::ShowAboutBox() {
  if (!WindowUsable("ShowAboutBox")) return;
  HWND parent = ui::HandleOf(QApplication::activeWindow());
  if (!parent) parent = GetHandle();
  CDialogBoxAbout about;
  about.Run(parent);
}
