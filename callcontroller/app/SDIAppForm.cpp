/*
 * Ties telephony, databases, agents and settings together on one message loop. The constructor
 * loads the settings, opens the databases, creates the agents and starts the lines, in that order,
 * because each step uses what the earlier ones left. After that the work arrives through
 * HandleMessage as timer ticks, posted items and window messages. Requests reach the agents, pass
 * through the dispatcher and are answered by handlers that use the databases or the calls. Close
 * saves and shuts down once, and the destructor then releases the agents and closes the trace log.
 */
#include "callcontroller/app/SDIAppForm.h"

#include "callcontroller/agents/CallLog.h"
#include "callcontroller/agents/CallPublications.h"
#include "callcontroller/agents/Queries.h"
#include <strings.h>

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

// The first condition that holds decides the text, since a TAPI failure sets both flags. With a
// failed line and two devices the driver text is returned; with no lines and phone device -1, the
// advice to choose a provider. A failed line with no line devices but phone device 0 gives an
// empty text, meaning nothing to log.
std::string StartupEventText(bool tapiStartFailed, bool lineStartFailed, int32_t lineDeviceCount,
                             int32_t phoneDevice) {
  if (tapiStartFailed) return "TAPI failed to initialize.  Please make sure\nthe system has TAPI installed.";
  if (lineStartFailed && lineDeviceCount > 0) {
    return kTelephonyDriversFailedText;
  }
  if (phoneDevice < 0 && lineDeviceCount < 1) {
    return std::string(kApplicationTitle) +
           " is not configured to use a Telephony Service Provider.\nPlease select a Telephony Service "
           "Provider from the Options menu.";
  }
  return {};
}

// Keeps a reference to the loop, also inside two callbacks, so the loop must outlive the form. A
// telephony failure does not end the construction: it is noted in the flags, and SIPTimer passes
// them to the retry.
TSDIAppForm::TSDIAppForm(platform::MessageQueue& loop)
    : loop_(loop), window_([&loop](uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return loop.Post(message, wparam, lparam);
      }) {
  // Queued items run only when WM_RUN_POSTED reaches HandleMessage, so without this wake call they
  // would stay in the queue.
  work_.SetWake([&loop] { loop.Post(WM_RUN_POSTED); });
  FormCreate();
  FormConstructor();
  TraceOut("+ TSDIAppForm::TSDIAppForm");
  Cursor = TCursor::HourGlass;
  // The limits are put in before LoadSettings, so that a value loaded there replaces the 100 and
  // not the other way round.
  TDirectorySettings directory = Settings.Directory();
  directory.MaxDirResults = 100;
  directory.MaxLogResults = 100;
  Settings.SetDirectory(directory);
  // The window is never shown, so its image lists have nothing to draw on.
  Window.ToolClick = [this](const TMenuItem& item) { ToolItemClick(item); };
  TraceOut("Loading envoriment options");
  LoadSettings();
  // Must follow LoadSettings, because the Tools menu is built from Window.ToolsMenu.
  BuildMenus();
  TraceOut("Loading call statistics");
  TraceOut("Loading directory");
  TraceOut("Loading active directoriy");
  OpenDirectoryDatabases();
  TraceOut("Loading call log");
  OpenCallLogDatabase();
  TraceOut("Connecting to SIP Server...");
  // Copied after loading, so that a primary server read from the settings also becomes the current
  // one.
  Settings.CurrentServer = Settings.PrimaryServer;
  // The agents are created before telephony starts because its events are published through them,
  // but they log in only after the lines have been tried.
  CreateAgents();
  LinesUp = false;
  TraceOut("Initializing phone");
  TapiStartFailed = false;
  LineStartFailed = false;
  // A failed session sets both flags, a failed line only LineStartFailed. StartupEventText uses
  // the difference to choose its message.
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
  // The text is passed as an argument and not as the format, so a percent sign in it could do no
  // harm.
  if (!event.empty()) LogEvent(kEventError, "%s", event.c_str());
  TraceOut("Pixels Per Inch %d", kPixelsPerInch);

  // The timers start last, when the agents and calls that their ticks use are in place.
  loop_.SetTimer(kSipTimerId, kTimerIntervalMs);
  loop_.SetTimer(kTrayTimerId, kTimerIntervalMs);
}

// The timers stop first, so that no new tick is requested while the parts go away. The trace log
// closes last, in FormDestroy, because the steps before it still write to it.
TSDIAppForm::~TSDIAppForm() {
  loop_.KillTimer(kSipTimerId);
  loop_.KillTimer(kTrayTimerId);
  TraceOut("** ~Form Destructor");
  Settings.Options.reset();
  ReleaseAgents();
  TraceOut("Exit FormDestructor");
  FormDestroy();
}

// Has to run before FormConstructor, whose first step already writes to the trace log.
void TSDIAppForm::FormCreate() {
  InitTraceLog();
  TraceOut("%s", kStartedLine);
}

// Sets the state that LoadSettings and CreateAgents build on. Databases must exist before
// CreateAgents, which keeps a plain pointer to it for the request handlers. The secondary server
// gets a port but no host.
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

// The pause blocks the calling thread for a full second, so ending the program takes at least that
// long.
void TSDIAppForm::FormDestroy() {
  // Lets the threads of the agents and the logging library finish their last lines.
  platform::SleepMs(kDestroyPauseMs);
  CloseTraceLog();
}

// Returns false once the form is closed, which tells the caller to stop. The result is read after
// the message was handled, because WM_CLOSE or a posted item may have closed the form during this
// same call.
bool TSDIAppForm::HandleMessage(const platform::ThreadMessage& message) {
  if (closed_) return false;
  if (message.id == platform::kMsgTimer) {
    if (message.wparam == kSipTimerId) SIPTimer();
    if (message.wparam == kTrayTimerId) TrayTimerTimer();
  } else if (message.id == WM_RUN_POSTED) {
    work_.RunPending();
  } else if (message.id == WM_CLOSE) {
    Close();
  } else {
    WndProc(message.id, message.wparam);
  }
  return !closed_;
}

// A second call returns true without repeating the shutdown. closed_ is set after FormClose, so an
// exception from there leaves the form counted as open.
bool TSDIAppForm::Close() {
  if (closed_) return true;
  if (!FormCloseQuery()) return false;
  FormClose();
  closed_ = true;
  return true;
}

bool TSDIAppForm::FormCloseQuery() { return DoCloseQuery(); }

// Does more than ask: it stops the telephony session and then empties the call table, and it
// returns true in every case. Callers must treat the lines as gone afterwards.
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

// Settings and statistics are saved before the databases close. The agents log out last, and the
// catch makes sure that they do so even when closing a database throws.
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

// The events are filled in before the handlers are installed and the session starts, so the first
// call already finds its callbacks.
bool TSDIAppForm::StartTapiSession() {
  // Tests Agents at the time of each call, because the lambda outlives this function and
  // ReleaseAgents clears the pointer later. Without agents the result is false.
  auto send = [this](const std::string& text) { return Agents && Agents->Publish(text); };
  Calls.Events.PublishCallState = [send](TCallInfo& row) { PublishCallState(row, LocalPhoneName, send); };
  Calls.Events.PublishCallInfo = [send](TCallInfo& row) { PublishCallInfo(row, LocalPhoneName, send); };
  Calls.Events.LogCall = [this](TCallInfo* row) { return LogCall(row); };
  // The window is never shown: minimising keeps it hidden.
  Calls.Events.Minimize = [this] { Visible = false; };
  Calls.Events.Publish = [send](const std::string& text) { send(text); };
  Calls.Events.ShowStatusText = [this](const std::string& text) { ShowStatusText(text); };
  Calls.HandleCallStates();
  Calls.HandleDeviceMessages();
  return Calls.StartTapiSession();
}
bool TSDIAppForm::InitLinePhone() { return Calls.InitLinePhone(); }

// Lets the databases report progress without knowing the form: one callback takes the status text,
// the other switches the hourglass on or off.
TDatabaseView TSDIAppForm::DatabaseView() {
  return {[this](const std::string& text) { StatusText = text; },
          [this](bool hourGlass) { Cursor = hourGlass ? TCursor::HourGlass : TCursor::Default; }};
}

void TSDIAppForm::OpenDirectoryDatabases() { Databases->OpenDirectoryDatabases(Settings.Directory(), DatabaseView()); }
void TSDIAppForm::OpenCallLogDatabase() { Databases->OpenCallLogDatabase(Settings.CallLogPath, DatabaseView()); }
// Wires requests to their handlers before the agents are created on the last line, so that the
// first message finds its receiver. The lambdas hold plain pointers to objects owned by the form,
// so these must not be replaced while the agents run.
void TSDIAppForm::CreateAgents() {
  Agents = std::make_unique<TAgents>(Settings);
  TAgents* agents = Agents.get();
  // The first callback moves work to the message loop. The second reads the directory settings
  // again whenever the dispatcher asks, so a change of DBQueryEnabled takes effect without a
  // restart.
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
  // Directory and log answers leave through the database agent, while call requests further down
  // answer through the call controller.
  TReplySender reply = [agents](const std::string& requester, const std::string& text) {
    return agents->Reply(TAgentKind::DatabaseServer, requester, text);
  };
  TDatabases* databases = Databases.get();
  // The limit is read from the settings at each request and not captured, so a changed value
  // applies to the next query. The log handler does the same.
  Dispatcher->SetHandler("DirQuery", [this, databases, reply](const std::string& requester, const TStringList& request) {
    ProcessDirQuery(*databases, Settings.Directory().MaxDirResults, reply, requester, request);
  });
  Dispatcher->SetHandler("LogQuery", [this, databases, reply](const std::string& requester, const TStringList& request) {
    ProcessLogQuery(*databases, Settings.Directory().MaxLogResults, reply, requester, request);
  });
  // Kept in a member, since the installed handlers may need it after this function has returned.
  // ReleaseAgents frees it after the dispatcher.
  CallRequests = std::make_unique<TCallRequestContext>(TCallRequestContext{
      Calls,
      [agents](const std::string& requester, const std::string& text) {
        return agents->Reply(TAgentKind::CallController, requester, text);
      },
      LocalPhoneName});
  InstallCallRequests(*Dispatcher, *CallRequests);
  Agents->CreateAgents(Settings.Directory().DBQueryEnabled);
}

void TSDIAppForm::LoginAgents() {
  if (Agents) Agents->LoginAgents();
}

void TSDIAppForm::ConnectItemClick() {
  if (Agents) Agents->ConnectItemClick();
}

bool TSDIAppForm::PostToMain(std::function<void()> item) { return work_.Poster().Post(std::move(item)); }

// First lets the retry object decide from the two flags whether to open the lines again, then
// polls the agents with the current DBQueryEnabled, so the setting is passed on at each tick.
void TSDIAppForm::SIPTimer() {
  lineRetry_.Tick(LinesUp, LineStartFailed, [this] { return RetryOpenAllLines(); },
                  [this](const std::string& text) {
                    if (Agents) Agents->Publish(text);
                  });
  if (Agents) Agents->PollAgents(Settings.Directory().DBQueryEnabled);
}

bool TSDIAppForm::RetryOpenAllLines() { return Calls.RetryOpenAllLines(); }
void TSDIAppForm::StopTapiSession() { Calls.StopTapiSession(); }
void TSDIAppForm::ClearCallTable() { Calls.ClearCallTable(); }
void TSDIAppForm::SaveStatistics() { CallStatistics.Save(); }
void TSDIAppForm::CloseDatabases() { Databases->Close(); }
bool TSDIAppForm::LogCall(TCallInfo* row) { return ::LogCall(*Databases, CallStatistics, row); }
void TSDIAppForm::LogoutAgents() {
  if (Agents) Agents->LogoutAgents();
}

// The agents go first because their reception callback calls the dispatcher through a plain
// pointer. The call requests go last, as the dispatcher's handlers were installed with them.
void TSDIAppForm::ReleaseAgents() {
  Agents.reset();
  Dispatcher.reset();
  CallRequests.reset();
}
// Reap stands outside the try block, so finished tools are collected even when a duration could
// not be updated.
void TSDIAppForm::TrayTimerTimer() {
  try {
    Calls.UpdateDurations();
  } catch (...) {
    // A row that cannot be shown must not stop the clock of the others on the next tick.
  }
  tools_.Reap();
}

// ---- the window

void TSDIAppForm::BuildMenus() {
  using platform::ui::MenuItem;
  auto item = [](std::string caption, std::string shortcut, std::string hint, std::function<void()> click) {
    MenuItem m;
    m.caption = std::move(caption);
    m.shortcut = std::move(shortcut);
    m.hint = std::move(hint);
    m.onClick = std::move(click);
    return m;
  };
  // Makes an item that shows its caption and shortcut but has no click handler.
  auto disabled = [&](std::string caption, std::string shortcut) {
    MenuItem m = item(std::move(caption), std::move(shortcut), "", {});
    m.enabled = false;
    return m;
  };
  MenuItem file = item("&File", "", "", {});
  file.items = {item("E&xit", "Alt+X", std::string("Closes ") + kApplicationTitle, [this] { ExitItemClick(); })};
  MenuItem edit = item("&Edit", "", "", {});
  edit.items = {disabled("Cu&t", "Ctrl+X"), disabled("&Copy", "Ctrl+C"), disabled("&Paste", "Ctrl+V")};
  MenuItem view = item("&View", "", "", {});
  view.items = {item("&Options", "", "Allows you to configure options.", [this] { OptionsItemClick(); }),
                MenuItem::Separator()};
  MenuItem tools = item("&Tools", "", "", {});
  // Each click handler holds its own copy of the tool, so it stays valid if the list changes.
  // Tools added later do not appear until BuildMenus runs again.
  for (const TMenuItem& tool : Window.ToolsMenu)
    tools.items.push_back(item(tool.Caption, "", tool.Hint, [tool] {
      if (tool.OnClick) tool.OnClick(tool);
    }));
  MenuItem help = item("&Help", "", "Open the contents of help", {});
  help.items = {item("&Contents", "F1", "Displays help topics.", [this] { HelpContentsItemClick(); }),
                item("&Index", "", "Displays help index.", [this] { HelpIndexItemClick(); }), MenuItem::Separator(),
                item("&About...", "", "Shows the program's information and version", [this] { AboutItemClick(); })};
  SDIAppMenu.items = {file, edit, view, tools, help};

  MenuItem diagnostics = item("Run &Diagnostics...", "", "", {});
  diagnostics.isDefault = true;
  TrayMenu.items = {diagnostics, item("&Shut Down", "", "", [this] { ExitItemClick(); }),
                    item("&About...", "", "", [this] { AboutItemClick(); })};
}

// Windows uses the low four bits of the command itself, so they are masked off before the
// comparison: 0xF023 & 0xFFF0 is 0xF020, which is SC_MINIMIZE.
void TSDIAppForm::WndProc(uint32_t message, uintptr_t wparam) {
  // The window stays hidden: minimising only hides it.
  if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MINIMIZE) Visible = false;
}

bool TSDIAppForm::ShowStatusText(const std::string& text) {
  StatusBarText = text;
  TraceOut("%s", text.c_str());
  return true;
}

// An empty hint puts back StatusText, the text last set through DatabaseView. Other hints leave
// the bar as it is.
void TSDIAppForm::ShowHint(const std::string& hint) {
  if (hint.empty()) StatusBarText = StatusText;
}

void TSDIAppForm::ExitItemClick() { Close(); }
void TSDIAppForm::AboutItemClick() {}

// There is no help viewer: the command is traced.
void TSDIAppForm::HelpCommand(uint32_t command, uint32_t data) {
  TraceOut("Help command 0x%X, data %u", command, data);
}
void TSDIAppForm::HelpContentsItemClick() { HelpCommand(HELP_CONTENTS, 0); }
void TSDIAppForm::HelpIndexItemClick() { HelpCommand(HELP_PARTIALKEY, 0); }

void TSDIAppForm::CallLVClick() {
  TraceOut("CallLV Clicked");
  Calls.SyncActiveLine();
}
void TSDIAppForm::CallLVDblClick() { TraceOut("CallLV DblClicked"); }
void TSDIAppForm::CallLVKeyDown() { Calls.SyncActiveLine(); }
void TSDIAppForm::CallLVKeyUp() { Calls.SyncActiveLine(); }
void TSDIAppForm::CallLVMouseDown() { Calls.SyncActiveLine(); }

// The dialog works on two kinds of data. Device numbers are edited in the local copies, so
// Settings still holds the old ones, while the call-log path is edited in Settings and the local
// copy holds the old one. The comparisons after the dialog depend on this.
void TSDIAppForm::OptionsItemClick() {
  if (!OptionsDialog) {
    TraceOut("No options dialog");
    return;
  }
  try {
    std::string callLogPath = Settings.CallLogPath;
    int32_t lineDevice = Settings.LineDevice;
    int32_t phoneDevice = Settings.PhoneDevice;
    TDirectorySettings directory = Settings.Directory();
    if (!Settings.Options) Settings.Options = std::make_unique<TSetupOptions>();
    TOptionsDialogArgs args{Calls.TapiSession.get(), lineDevice,           phoneDevice,
                            Settings.LineDeviceCount, Settings.LineDeviceIds, *Settings.Options,
                            Settings.PrimaryServer, Settings.SecondaryServer, Settings.CallLogPath,
                            directory.DirCorporatePath, directory.DirPersonalPath};
    // The tables are handed over only when the databases exist; otherwise args keeps its defaults
    // for them.
    if (Databases) {
      args.LogTable = &Databases->LogTable;
      args.DirCorporateTable = &Databases->DirCorporateTable;
      args.DirPersonalTable = &Databases->DirPersonalTable;
    }
    TOptionsDialogOutcome outcome = OptionsDialog->ShowModal(args);
    // Only the paths come back: the agents may have re-read the other directory settings meanwhile.
    TDirectorySettings current = Settings.Directory();
    current.DirCorporatePath = directory.DirCorporatePath;
    current.DirPersonalPath = directory.DirPersonalPath;
    Settings.SetDirectory(current);
    SaveSettings();
    if (outcome.ReopenDirectories) OpenDirectoryDatabases();
    // Paths that differ only in case count as the same and do not reopen the log unless the dialog
    // asks for it.
    if (outcome.ReopenCallLog || strcasecmp(callLogPath.c_str(), Settings.CallLogPath.c_str()) != 0)
      OpenCallLogDatabase();
    // When the lines changed, they are all reopened and the phone device is set even if its number
    // is the same. Otherwise each device is switched only if its number differs.
    if (outcome.LinesChanged) {
      RetryOpenAllLines();
      Calls.ChangePhoneDevice(phoneDevice);
    } else {
      if (lineDevice != Settings.LineDevice) Calls.ChangeLineDevice(lineDevice);
      if (phoneDevice != Settings.PhoneDevice) Calls.ChangePhoneDevice(phoneDevice);
    }
  } catch (...) {
    // As the dialog's own errors end its handling, so do these.
  }
}

// The hint of a tool item doubles as the command to run.
void TSDIAppForm::ToolItemClick(const TMenuItem& item) { RunTool(item.Hint); }

// An empty command does nothing. As the catch lets no exception out, the last line restores the
// cursor after a failed start too.
void TSDIAppForm::RunTool(const std::string& command) {
  if (command.empty()) return;
  Cursor = TCursor::HourGlass;
  try {
    tools_.Run(command);
  } catch (...) {
    // A tool that cannot be started shows nothing.
  }
  Cursor = TCursor::Default;
}
