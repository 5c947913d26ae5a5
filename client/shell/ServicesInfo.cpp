/*
 * Runs a small always-on-top window with a status line and a result field, and starts or stops two
 * configured local services while showing each step there. Both routines load the configuration
 * anew, act only when it marks the services automatic, and finish by arming a timer whose handler
 * closes the window. A start runs a full stop first. The other public reports only write the two
 * fields as log-in, line queries and subscriptions go on. Without a window the fields are skipped
 * and the services are handled all the same.
 */
#include "client/shell/ServicesInfo.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <strings.h>

#include "client/support/Registry.h"
#include "client/support/ServiceHelper.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

constexpr size_t kLineBuffer = 1024;     // UTF-16 characters of a status line, the terminator included
constexpr size_t kPhoneNameLimit = 512;  // characters of the phone name in it
constexpr int kPauseAfterChangeMs = 500;

// Product texts of the status line; the language packs have no ids for the two services.
constexpr char16_t kSipServerName[] = u"Parleon Local SIP Server";
constexpr char16_t kCallControllerName[] = u"Parleon Call Controller";

std::u16string Wide(const char* text) { return platform::Utf16FromUtf8(text ? text : ""); }

// Whether each of the two services failed, as the routines' result.
int Outcome(bool sipFailed, bool callControllerFailed) {
  // The flags are separate bits: 1 for the SIP server and 2 for the call controller, so two
  // failures give 3, which is kBothFailed.
  return (sipFailed ? CServicesInfo::kSipServerFailed : 0) |
         (callControllerFailed ? CServicesInfo::kCallControllerFailed : 0);
}

}  // namespace

CServicesInfo::CServicesInfo(HWND parent) : m_servicesMap(&m_baseMap), m_parent(parent) {
  m_servicesMap.On(kMsgInitDialog, [this](WPARAM, LPARAM) { return intptr_t{OnInitDialog() ? 1 : 0}; })
      .On(kMsgTimer, [this](WPARAM id, LPARAM) {
        OnTimer(id);
        return intptr_t{0};
      });
}

CServicesInfo::~CServicesInfo() { Destroy(); }

bool CServicesInfo::Create(xku::ResourcePack* module) {
  auto dialog = module ? module->LoadDialog(kTemplateId) : nullptr;
  return dialog && CreateFromTemplate(*dialog, m_parent);
}

bool CServicesInfo::OnInitDialog() {
  QWidget* widget = GetWidget();
  if (!widget) return true;
  // The new flags are added to those the window has. Qt hides a widget when its window flags are
  // set, so the window has to be shown after this.
  widget->setWindowFlags(widget->windowFlags() | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
  widget->move(0, 0);
  QWidget* owner = widget->parentWidget();
  // The window is centred on its owner, or without one on the free area of its screen. With the
  // centre at x = 960 and a width of 400, the left edge goes to 960 - 200 = 760. An invalid area
  // leaves the window at 0, 0.
  QRect area = owner ? owner->geometry() : (widget->screen() ? widget->screen()->availableGeometry() : QRect());
  if (area.isValid()) widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
  return true;
}

void CServicesInfo::OnTimer(WPARAM) {
  // The timer is stopped at its first tick, so each arming closes the window once.
  KillTimer(MY_SERVICES_TIMER);
  Close();
}

// The dialog's cancel path: the window goes, the object stays for the next phase.
void CServicesInfo::Close() { Destroy(); }

std::u16string CServicesInfo::Text(uint32_t id, const char16_t* fallback) const {
  // The fallback covers a missing language manager; a null from the manager itself gives an empty
  // text.
  const char16_t* text = m_pLanguage ? m_pLanguage->GetString(id, fallback) : fallback;
  return text ? text : u"";
}

void CServicesInfo::SetStatus(const std::u16string& text) {
  if (QWidget* line = ControlOf(GetHandle(), kStatusLine)) SetControlText(line, text);
}

void CServicesInfo::SetResult(const std::u16string& text) {
  if (QWidget* field = ControlOf(GetHandle(), kResultField)) SetControlText(field, text);
}

std::u16string CServicesInfo::StatusText() const {
  QWidget* line = ControlOf(GetHandle(), kStatusLine);
  return line ? GetControlText(line) : std::u16string();
}

std::u16string CServicesInfo::ResultText() const {
  QWidget* field = ControlOf(GetHandle(), kResultField);
  return field ? GetControlText(field) : std::u16string();
}

// What the two routines log and show of each service.
struct CServicesInfo::ServiceTexts {
  const char16_t* displayName;
  const char* program;     // ended when the service will not stop
  const char* started;     // log lines
  const char* notStarted;
  const char* terminating;
  const char* terminated;
  const char* stopped;
  const char* notStopped;
};

namespace {

// The initialisers go by position, so their order must follow the fields of ServiceTexts; nearly
// all are strings, and a swapped pair would still compile.
const CServicesInfo::ServiceTexts kSipServer{
    kSipServerName,
    "zvLSS.exe",
    "[CServicesInfo::startServices]: SIP Server is started",
    "[CServicesInfo::startServices]: Failed to start SIP Server",
    "[CServicesInfo::stopServices]: Terminating SIP server process...",
    "[CServicesInfo::stopServices]: SIP server process is TERMINATED",
    "[CServicesInfo::stopServices]: SIP server is stopped",
    "[CServicesInfo::stopServices]: Failed to stop SIP server"};
const CServicesInfo::ServiceTexts kCallController{
    kCallControllerName,
    "QDZVTLR.exe",
    "[CServicesInfo::startServices]: Call Controller is started",
    "[CServicesInfo::startServices]: Failed to start Call Controller",
    "[CServicesInfo::stopServices]: Terminating LCC server process...",
    "[CServicesInfo::stopServices]: LCC server process is TERMINATED",
    "[CServicesInfo::stopServices]: Call Controller is stopped",
    "[CServicesInfo::stopServices]: Failed to stop Call Controller"};

}  // namespace

// Writes only the result field. The caller sets the status line beforehand, which is why
// "Initializing..." stays on view while the first service starts.
bool CServicesInfo::StartOne(const std::string& service, const ServiceTexts& texts) {
  bool started = CServiceHelper::StartServiceEx(service.c_str()) == SERVICE_RESULT_OK;
  if (started) {
    SetResult(Text(30592, u"OK"));
    // The pause keeps the success on view for half a second before the caller moves the status
    // line on; a failure goes on at once.
    GuiSleep(kPauseAfterChangeMs);
    ZvLoggerUtil::Info("%s", texts.started);
  } else {
    SetResult(Text(30169, u"FAILED"));
    ZvLoggerUtil::Info("%s", texts.notStarted);
  }
  return started;
}

// A service whose stop failed, a timed-out stop included, is ended through its program.
bool CServicesInfo::StopOne(const std::string& service, const ServiceTexts& texts) {
  SetStatus(texts.displayName);
  bool stopped = CServiceHelper::StopServiceEx(service.c_str()) == SERVICE_RESULT_OK;
  if (!stopped) {
    ZvLoggerUtil::Info("%s", texts.terminating);
    // Ending the program counts as a stop, so the result is false only when both the service stop
    // and the kill failed.
    stopped = CProcessTerminator().Kill(texts.program);
    if (stopped) ZvLoggerUtil::Info("%s", texts.terminated);
  }
  if (stopped) {
    SetResult(Text(30072, u"Stopped"));
    GuiSleep(kPauseAfterChangeMs);
    ZvLoggerUtil::Info("%s", texts.stopped);
  } else {
    SetResult(Text(30169, u"FAILED"));
    ZvLoggerUtil::Info("%s", texts.notStopped);
  }
  return stopped;
}

// The result is a combination of the Result flags. kAllDone also comes back when the services are
// not automatic and nothing was tried.
int CServicesInfo::startServices() {
  ZvLoggerUtil::Trace("[+] [CServicesInfo::startServices]");
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  config->SetServerMode(0);
  config->SetLocalTapi(1);
  m_servicesAutomatic = config->GetServicesAutomatic();
  int result = kAllDone;
  if (m_servicesAutomatic) {
    // Both services are stopped first so that they start afresh. The result of the stop is not
    // used; only the starts below decide what is returned. stopServices arms the closing timer on
    // its way out, hence the KillTimer that follows.
    stopServices(true);
    KillTimer(MY_SERVICES_TIMER);  // the window stays until this start is done
    std::string sipService = config->GetSipServiceName();
    std::string callControllerService = config->GetCallControllerServiceName();
    SetStatus(u"Initializing...");
    SetReg("LSS Mode", 0ul);
    bool sipFailed = !StartOne(sipService, kSipServer);
    // The call controller is started whatever became of the SIP server.
    SetStatus(kCallController.displayName);
    bool callControllerFailed = !StartOne(callControllerService, kCallController);
    result = Outcome(sipFailed, callControllerFailed);
  }
  DestroyUtilsObject(config);
  // Armed on both paths, so the window also closes after about a second when there was nothing to
  // start.
  SetTimer(MY_SERVICES_TIMER, kServicesTimerPeriodMs);
  ZvLoggerUtil::Trace("[-] [CServicesInfo::startServices]");
  return result;
}

int CServicesInfo::stopServices(bool) {
  ZvLoggerUtil::Trace("[+] [CServicesInfo::stopServices]");
  ZvLoggerUtil::Info("[CServicesInfo::stopServices]: Stopping services");
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  m_servicesAutomatic = config->GetServicesAutomatic();
  int result = kAllDone;
  if (m_servicesAutomatic) {
    // The two stops are separate statements, so a failure of the first does not keep the second
    // from being tried.
    bool sipFailed = !StopOne(config->GetSipServiceName(), kSipServer);
    bool callControllerFailed = !StopOne(config->GetCallControllerServiceName(), kCallController);
    result = Outcome(sipFailed, callControllerFailed);
  }
  DestroyUtilsObject(config);
  SetTimer(MY_SERVICES_TIMER, kServicesTimerPeriodMs);
  ZvLoggerUtil::Trace("[-] [CServicesInfo::stopServices]");
  return result;
}

std::u16string CServicesInfo::PhoneLine(const char* phone) const {
  std::u16string name = Wide(phone);
  // Both limits count UTF-16 units. A name of 600 is cut to 512, and with the fallback text the
  // line is 25 + 2 + 512 + 1 = 540 long, under the 1023 allowed; the second cut matters only when
  // the localised text is very long. It may take the closing bracket with it.
  if (name.size() > kPhoneNameLimit) name.resize(kPhoneNameLimit);
  std::u16string line = Text(30167, u"Acquiring lines for phone") + u" [" + name + u"]";
  if (line.size() > kLineBuffer - 1) line.resize(kLineBuffer - 1);
  return line;
}

std::u16string CServicesInfo::PublisherName(const char* name) const {
  struct Publisher {
    const char* agent;
    uint32_t textId;
    const char16_t* fallback;
  } static const publishers[] = {
      {"zvCallController", 30069, u"Call Controller"},
      {"zvDatabaseServer", 30174, u"Database Server"},
      {"zvPresenceServer", 30804, u"Presence Server"},
      {"zvMobilityServer", 30805, u"Mobility Server"},
  };
  // The match ignores case. A null or unknown name gives an empty text, so the status line goes
  // blank while the callers still set the result.
  for (const Publisher& p : publishers)
    if (name && strcasecmp(name, p.agent) == 0) return Text(p.textId, p.fallback);
  return u"";
}

void CServicesInfo::connectingToSIP(const char*) {
  SetStatus(u"Logging in to Parleon...");
  // The blank wipes the outcome of the step before, which would otherwise be read as the outcome
  // of this one.
  SetResult(u" ");
}

void CServicesInfo::connectedToSIP(const char*) {
  SetStatus(u"Logging in to Parleon...");
  SetResult(u"OK");
}

void CServicesInfo::Error(const char* status, const char* result) {
  SetStatus(Wide(status));
  SetResult(Wide(result));
}

void CServicesInfo::sendLineQuery(const char* phone) {
  SetStatus(PhoneLine(phone));
  SetResult(u" ");
}

void CServicesInfo::gotLines(const char* phone) {
  SetStatus(PhoneLine(phone));
  SetResult(Text(30105, u"OK"));
}

void CServicesInfo::noLine(const char* phone) {
  SetStatus(PhoneLine(phone));
  SetResult(Text(30169, u"FAILED"));
}

void CServicesInfo::disconnectedFromSIP(const char*) {
  // Only the status line changes; the result field keeps what the last report put there.
  SetStatus(Text(30813, u"Disconnected from the Parleon SIP server"));
}

void CServicesInfo::sendSubscription(const char* phone) {
  // A subscription shows the same status text as a line query. Its refusal reads DENIED by
  // default, where a query without lines reads FAILED.
  SetStatus(PhoneLine(phone));
  SetResult(u" ");
}

void CServicesInfo::subscriptionAuthorized(const char* phone) {
  SetStatus(PhoneLine(phone));
  SetResult(Text(30592, u"OK"));
}

void CServicesInfo::subscriptionDenied(const char* phone) {
  SetStatus(PhoneLine(phone));
  SetResult(Text(30814, u"DENIED"));
}

void CServicesInfo::publisherConnected(const char* name) {
  SetStatus(PublisherName(name));
  SetResult(Text(30175, u"Connected"));
}

void CServicesInfo::publisherDisconnected(const char* name) {
  SetStatus(PublisherName(name));
  SetResult(Text(30806, u"DISCONNECTED"));
}

void CServicesInfo::MAPIConnected() {
  SetStatus(Text(30920, u"Logging on to MAPI store"));
  SetResult(Text(30105, u"OK"));
}

void CServicesInfo::MAPIDisconnected() {
  SetStatus(Text(30921, u"Logging off to MAPI store"));
  SetResult(Text(30105, u"OK"));
}

void CServicesInfo::sendDirQuery(const char* phone) {
  SetStatus(PhoneLine(phone));
  SetResult(Text(30105, u"OK"));
}
