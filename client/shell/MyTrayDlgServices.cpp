// The Services submenu's commands of the tray window: the start and stop of the two local services through the
// services progress window, with the hub clients released before and made again after, and the restart of the
// services that the server page asks for.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <memory>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/ServicesInfo.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"

using namespace platform::ui;

namespace {

constexpr uint32_t kIdsCannotRestart = 30822;
constexpr uint32_t kIdsRestartHint = 30823;
constexpr uint32_t kIdsCannotStart = 30824;
// The services boxes keep their own caption, spelled as the product always showed it.
constexpr char16_t kServicesCaption[] = u"Parleon Ofice";
constexpr int kAfterStartMs = 500;

}  // namespace

void CMyTrayDlg::BuildServicesMessageMap() {
  m_dialogMap.OnCommand(ID_SERVICES_START_ALL, [this](uint32_t) {
    RecordReached("OnStartServices");
    OnStartServices();
  });
  m_dialogMap.OnCommand(ID_SERVICES_STOP_ALL, [this](uint32_t) {
    RecordReached("OnStopServices");
    OnStopServices();
  });
}

// The progress window runs the start or the stop while it is shown, centred on the screen, and goes with it.
int CMyTrayDlg::RunServicesWindow(bool start) {
  bool automatic = false;
  if (m_pConfig) {
    m_pConfig->load(m_pConfig->GetConfigFilePath());
    automatic = m_pConfig->GetServicesAutomatic();
  }
  if (!automatic) return 0;
  auto window = std::make_unique<CServicesInfo>();
  window->SetLanguageManager(m_pLanguage);
  if (window->Create(m_module)) {
    if (QWidget* widget = window->GetWidget()) {
      QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
      if (screen) widget->move(screen->availableGeometry().center() - widget->rect().center());
    }
    window->ShowWindow(true);
  }
  const int result = start ? window->startServices() : window->stopServices(true);
  window->Close();
  return result;
}

int CMyTrayDlg::StartServices() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::StartServices]");
  const int result = RunServicesWindow(true);
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::StartServices]");
  return result;
}

int CMyTrayDlg::StopServices() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::StopServices]");
  const int result = RunServicesWindow(false);
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::StopServices]");
  return result;
}

void CMyTrayDlg::ServicesBox(uint32_t firstLine) {
  MessageBox(GetHandle(),
             Text(firstLine, firstLine == kIdsCannotStart ? u"Cannot start Parleon Office Services properly"
                                                          : u"Cannot restart Parleon Office Services properly") +
                 u".\n" + Text(kIdsRestartHint, u"Please restart services or popup"),
             kServicesCaption, kMbOk);
}

void CMyTrayDlg::OnStartServices() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::OnStartServices]");
  SIPoraClearBoth();
  const int result = StartServices();
  m_lineReady = false;
  m_lineQueryPending = false;
  if (result != 0) {
    ServicesBox(kIdsCannotStart);
  } else {
    SIPoraInitBoth();
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::OnStartServices]");
}

void CMyTrayDlg::OnStopServices() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::OnStopServices]");
  SIPoraClearBoth();
  EnableTrayIcon(false);
  if (StopServices() != 0) ServicesBox(kIdsCannotRestart);
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::OnStopServices]");
}

int CMyTrayDlg::RestartServices() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::RestartServices]");
  UpdateXml(false);
  int result = StopServices();
  if (result == 0) {
    result = StartServices();
    HoldingSleep(kAfterStartMs);
    if (result == 0) SIPoraReLogon();  // with the server page's account
  } else {
    ServicesBox(kIdsCannotRestart);
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::RestartServices]");
  return result;
}
