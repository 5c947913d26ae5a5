#include "callcontroller/app/SDIAppForm.h"

#include "callcontroller/agents/Queries.h"
#include "callcontroller/app/Trace.h"
#include "platform/base/base.h"

namespace {

constexpr const char* kStartedLine =
    "********************************* zvLCC STARTED *********************************";
constexpr const char* kStoppedLine =
    "********************************* zvLCC STOPPED *********************************";
constexpr uint32_t kDestroyPauseMs = 1000;
constexpr const char* kHubHost = "localhost";
constexpr const char* kHubPort = "5067";

}  // namespace

std::string StartupEventText(bool tapiStartFailed, bool lineStartFailed, int32_t lineDeviceCount,
                             int32_t phoneDevice) {
  if (tapiStartFailed) return "TAPI failed to initialize.  Please make sure\nthe system has TAPI installed.";
  if (lineStartFailed && lineDeviceCount > 0) {
    return "At least one of the telephony drivers failed to initialize.\nPlease check your line configuration.";
  }
  if (phoneDevice < 0 && lineDeviceCount < 1) {
    return std::string(kApplicationTitle) +
           " is not configured to use a Telephony Service Provider.\nPlease select a Telephony Service "
           "Provider from the Options menu.";
  }
  return {};
}

TSDIAppForm::TSDIAppForm(platform::MessageQueue& loop)
    : loop_(loop), window_([&loop](uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return loop.Post(message, wparam, lparam);
      }) {
  work_.SetWake([&loop] { loop.Post(WM_RUN_POSTED); });
  FormCreate();
  FormConstructor();
  TraceOut("+ TSDIAppForm::TSDIAppForm");
  Cursor = TCursor::HourGlass;
  TDirectorySettings directory = Settings.Directory();
  directory.MaxDirResults = 100;
  directory.MaxLogResults = 100;
  Settings.SetDirectory(directory);
  // The window is never shown, so its image lists and hint routing have nothing to draw on.
  TraceOut("Loading envoriment options");
  LoadSettings();
  TraceOut("Loading call statistics");
  TraceOut("Loading directory");
  TraceOut("Loading active directoriy");
  OpenDirectoryDatabases();
  TraceOut("Loading call log");
  OpenCallLogDatabase();
  TraceOut("Connecting to SIP Server...");
  Settings.CurrentServer = Settings.PrimaryServer;
  CreateAgents();
  LinesUp = false;
  TraceOut("Initializing phone");
  TapiStartFailed = false;
  LineStartFailed = false;
  if (!StartTapiSession()) {
    LineStartFailed = true;
    TapiStartFailed = true;
    TraceOut("Initializing tapisession failed");
  } else if (!InitLinePhone()) {
    LineStartFailed = true;
    TraceOut("Initializing linephone failed");
  } else {
    TraceOut("Initializing linephone succeeded");
    LinesUp = true;
  }
  if (LineStartFailed || TapiStartFailed) LinesUp = false;
  LoginAgents();
  Cursor = TCursor::Default;
  std::string event =
      StartupEventText(TapiStartFailed, LineStartFailed, Settings.LineDeviceCount, Settings.PhoneDevice);
  if (!event.empty()) LogEvent(kEventError, "%s", event.c_str());
  TraceOut("Pixels Per Inch %d", kPixelsPerInch);

  loop_.SetTimer(kSipTimerId, kTimerIntervalMs);
  loop_.SetTimer(kTrayTimerId, kTimerIntervalMs);
}

TSDIAppForm::~TSDIAppForm() {
  loop_.KillTimer(kSipTimerId);
  loop_.KillTimer(kTrayTimerId);
  TraceOut("** ~Form Destructor");
  Settings.Options.reset();
  ReleaseAgents();
  TraceOut("Exit FormDestructor");
  FormDestroy();
}

void TSDIAppForm::FormCreate() {
  InitTraceLog();
  TraceOut("%s", kStartedLine);
}

void TSDIAppForm::FormConstructor() {
  TraceOut("Enter FormConstructor");
  Settings.Options = std::make_unique<TSetupOptions>();
  Databases = std::make_unique<TDatabases>();
  CallStatistics.Reset();
  Settings.CurrentServer.Host = kHubHost;
  Settings.CurrentServer.Port = kHubPort;
  Settings.PrimaryServer.Host = kHubHost;
  Settings.PrimaryServer.Port = kHubPort;
  Settings.SecondaryServer.Host.clear();
  Settings.SecondaryServer.Port = kHubPort;
  Settings.LineDevice = kNoDevice;
  Settings.PhoneDevice = kNoDevice;
  Settings.LineDeviceCount = 0;
}

void TSDIAppForm::FormShow() { Caption = kApplicationTitle; }

void TSDIAppForm::FormDestroy() {
  // Lets the threads of the agents and the logging library finish their last lines.
  platform::SleepMs(kDestroyPauseMs);
  CloseTraceLog();
}

bool TSDIAppForm::HandleMessage(const platform::ThreadMessage& message) {
  if (closed_) return false;
  if (message.id == platform::kMsgTimer) {
    if (message.wparam == kSipTimerId) SIPTimer();
    if (message.wparam == kTrayTimerId) TrayTimerTimer();
  } else if (message.id == WM_RUN_POSTED) {
    work_.RunPending();
  } else if (message.id == WM_CLOSE) {
    Close();
  }
  return !closed_;
}

bool TSDIAppForm::Close() {
  if (closed_) return true;
  if (!FormCloseQuery()) return false;
  FormClose();
  closed_ = true;
  return true;
}

bool TSDIAppForm::FormCloseQuery() { return DoCloseQuery(); }

bool TSDIAppForm::DoCloseQuery() {
  TraceOut("Enter DoCloseQuery");
  StopTapiSession();
  ClearCallTable();
  TraceOut("Exit DoCloseQuery");
  return true;
}

void TSDIAppForm::FormClose() {
  TraceOut("%s", kStoppedLine);
  CloseHook();
  DoCloseExt();
}

void TSDIAppForm::CloseHook() {}

void TSDIAppForm::DoCloseExt() {
  TraceOut("Enter DoCloseExt");
  SaveSettings();
  SaveStatistics();
  try {
    CloseDatabases();
  } catch (...) {
    // A database that will not close must not keep the program from ending.
  }
  LogoutAgents();
  TraceOut("Exit DoClose");
}

void TSDIAppForm::LoadSettings() { ::LoadSettings(Settings, Window); }
void TSDIAppForm::LoadDirectorySettings() { ::LoadDirectorySettings(Settings); }
void TSDIAppForm::SaveSettings() { ::SaveSettings(Settings, Window); }

// Without a telephony provider there is no session to start; lines and a phone that are configured cannot
// open.
bool TSDIAppForm::StartTapiSession() { return true; }
bool TSDIAppForm::InitLinePhone() { return Settings.LineDeviceCount == 0 && Settings.PhoneDevice < 0; }

TDatabaseView TSDIAppForm::DatabaseView() {
  return {[this](const std::string& text) { StatusText = text; },
          [this](bool hourGlass) { Cursor = hourGlass ? TCursor::HourGlass : TCursor::Default; }};
}

void TSDIAppForm::OpenDirectoryDatabases() { Databases->OpenDirectoryDatabases(Settings.Directory(), DatabaseView()); }
void TSDIAppForm::OpenCallLogDatabase() { Databases->OpenCallLogDatabase(Settings.CallLogPath, DatabaseView()); }
void TSDIAppForm::CreateAgents() {
  Agents = std::make_unique<TAgents>(Settings);
  TAgents* agents = Agents.get();
  Dispatcher = std::make_unique<TRequestDispatcher>(
      [this](std::function<void()> item) { return PostToMain(std::move(item)); },
      [this] {
        LoadDirectorySettings();
        return Settings.Directory().DBQueryEnabled;
      },
      [agents] { agents->PrepareDatabaseAgent(); });
  TRequestDispatcher* dispatcher = Dispatcher.get();
  Agents->SetReception(
      [dispatcher](const char* sender, const char* text, int cseq) { dispatcher->OnMessage(sender, text, cseq); });
  TReplySender reply = [agents](const std::string& requester, const std::string& text) {
    return agents->Reply(TAgentKind::DatabaseServer, requester, text);
  };
  TDatabases* databases = Databases.get();
  Dispatcher->SetHandler("DirQuery", [this, databases, reply](const std::string& requester, const TStringList& request) {
    ProcessDirQuery(*databases, Settings.Directory().MaxDirResults, reply, requester, request);
  });
  Dispatcher->SetHandler("LogQuery", [this, databases, reply](const std::string& requester, const TStringList& request) {
    ProcessLogQuery(*databases, Settings.Directory().MaxLogResults, reply, requester, request);
  });
  Agents->CreateAgents(Settings.Directory().DBQueryEnabled);
}

void TSDIAppForm::LoginAgents() {
  if (Agents) Agents->LoginAgents();
}

void TSDIAppForm::ConnectItemClick() {
  if (Agents) Agents->ConnectItemClick();
}

bool TSDIAppForm::PostToMain(std::function<void()> item) { return work_.Poster().Post(std::move(item)); }

void TSDIAppForm::SIPTimer() {
  lineRetry_.Tick(LinesUp, LineStartFailed, [this] { return RetryOpenAllLines(); },
                  [this](const std::string& text) {
                    if (Agents) Agents->Publish(text);
                  });
  if (Agents) Agents->PollAgents(Settings.Directory().DBQueryEnabled);
}

// Closes the lines, empties the call table and opens the configured lines and the phone again.
bool TSDIAppForm::RetryOpenAllLines() {
  ClearCallTable();
  return InitLinePhone();
}
void TSDIAppForm::StopTapiSession() {}
void TSDIAppForm::ClearCallTable() {}
void TSDIAppForm::SaveStatistics() { CallStatistics.Save(); }
void TSDIAppForm::CloseDatabases() { Databases->Close(); }
void TSDIAppForm::LogoutAgents() {
  if (Agents) Agents->LogoutAgents();
}

void TSDIAppForm::ReleaseAgents() {
  Agents.reset();
  Dispatcher.reset();
}
void TSDIAppForm::TrayTimerTimer() {}
