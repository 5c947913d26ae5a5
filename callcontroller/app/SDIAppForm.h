// The call controller's main form: it owns every object of the program, runs the whole start-up in its
// constructor, the close on its loop and the destruction in its destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "callcontroller/agents/Agents.h"
#include "callcontroller/agents/CallRequests.h"
#include "callcontroller/agents/Databases.h"
#include "callcontroller/agents/Dispatcher.h"
#include "callcontroller/agents/LineRetry.h"

#include "callcontroller/calllog/CallStatistics.h"
#include "callcontroller/app/ToolRunner.h"
#include "callcontroller/calls/CallModel.h"
#include "callcontroller/settings/OptionsDialog.h"
#include "callcontroller/settings/Settings.h"
#include "platform/base/sync.h"
#include "platform/loop/thread_loop.h"
#include "platform/loop/window.h"
#include "platform/ui/menu.h"

constexpr const char* kApplicationTitle = "zvLocalCallController";
constexpr const char* kCallerUnknown = "No Caller ID";

// Messages of the main form's queue.
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uintptr_t SC_MINIMIZE = 0xF020;
// Help commands of the Help menu.
constexpr uint32_t HELP_CONTENTS = 3;
constexpr uint32_t HELP_PARTIALKEY = 0x105;
// Work posted to the main thread's loop (the agents' requests, telephony events and replies) is waiting.
constexpr uint32_t WM_RUN_POSTED = 0x0400 + 1;
// Timer ids of the main loop.
constexpr uintptr_t kSipTimerId = 1;
constexpr uintptr_t kTrayTimerId = 2;
constexpr uint32_t kTimerIntervalMs = 1000;
constexpr int kPixelsPerInch = 96;

// At most one error entry after start-up, the first that applies; empty when none does.
std::string StartupEventText(bool tapiStartFailed, bool lineStartFailed, int32_t lineDeviceCount,
                             int32_t phoneDevice);

enum class TCursor { Default, HourGlass };

class TSDIAppForm {
 public:
  // The whole start-up. loop is the main thread's queue, which the form's window and timers post to.
  explicit TSDIAppForm(platform::MessageQueue& loop);
  ~TSDIAppForm();
  TSDIAppForm(const TSDIAppForm&) = delete;
  TSDIAppForm& operator=(const TSDIAppForm&) = delete;

  // Runs one message of the main loop; false once the form has closed.
  bool HandleMessage(const platform::ThreadMessage& message);
  // The close: query, then close. True when the form closed.
  bool Close();
  bool Closed() const { return closed_; }
  void FormShow();

  platform::WindowHandle Handle() const { return window_.handle(); }

  // ---- window ----
  std::string Caption;
  TWindowModel Window;
  std::string StatusText;
  std::string StatusBarText;  // the status bar's simple text
  bool Visible = false;
  TCursor Cursor = TCursor::Default;
  platform::ui::Menu SDIAppMenu;
  platform::ui::Menu TrayMenu;

  // ---- settings ----
  TFormSettings Settings;

  // ---- telephony and the call model ----
  TCallModel Calls{Settings};
  // The options dialog, plugged in by the program; without one the Options item changes nothing.
  std::unique_ptr<IOptionsDialog> OptionsDialog;

  // ---- start-up results ----
  bool& TapiStartFailed = Calls.TapiStartFailed;
  bool& LineStartFailed = Calls.LineStartFailed;
  bool& LinesUp = Calls.LinesUp;

  void LoadSettings();
  void LoadDirectorySettings();
  void SaveSettings();

  // ---- databases and call statistics ----
  std::unique_ptr<TDatabases> Databases;
  TCallStatistics CallStatistics;

  // ---- hub agents ----
  std::unique_ptr<TAgents> Agents;
  std::unique_ptr<TRequestDispatcher> Dispatcher;
  // What the call-control and line requests work on; they run on the main loop.
  std::unique_ptr<TCallRequestContext> CallRequests;
  void ConnectItemClick();
  // Runs item on the main loop, after what was posted before it; false once the form has gone. Work that
  // other code posts to the main thread's loop (platform::ThreadLoop::Current() there) goes the same way.
  bool PostToMain(std::function<void()> item);

  // ---- the provider's device-specific texts ----
  std::string GetDevCaps_DevSpecific(const LINEDEVCAPS* caps) { return ::GetDevCaps_DevSpecific(caps); }
  std::string GetAddressCaps_DevSpecific(const LINEADDRESSCAPS* caps) { return ::GetAddressCaps_DevSpecific(caps); }
  std::string GetCallInfo_DevSpecific(const LINECALLINFO* info) { return ::GetCallInfo_DevSpecific(info); }
  void ParseDevCaps_DevSpecific(const std::string& text, TDevCaps_DevSpecific& record) {
    ::ParseDevCaps_DevSpecific(text, record);
  }
  void ParseAddressCaps_DevSpecific(const std::string& text, TAddressCaps_DevSpecific& record) {
    ::ParseAddressCaps_DevSpecific(text, record);
  }

  // ---- window handlers ----
  void WndProc(uint32_t message, uintptr_t wparam);
  void ShowHint(const std::string& hint);
  // The status bar's simple text, traced.
  bool ShowStatusText(const std::string& text);
  void ExitItemClick();
  void AboutItemClick();
  void HelpContentsItemClick();
  void HelpIndexItemClick();
  void OptionsItemClick();
  void CallLVClick();
  void CallLVDblClick();
  void CallLVKeyDown();
  void CallLVKeyUp();
  void CallLVMouseDown();
  void ToolItemClick(const TMenuItem& item);
  void RunTool(const std::string& command);
  void SIPTimer();
  void TrayTimerTimer();
  bool RetryOpenAllLines();

 private:
  void FormCreate();
  void FormConstructor();
  void FormDestroy();
  bool FormCloseQuery();
  void FormClose();
  bool DoCloseQuery();
  void CloseHook();
  void DoCloseExt();

  // Steps whose work the telephony, database and agent parts of the program do.
  void OpenDirectoryDatabases();
  void OpenCallLogDatabase();
  void CreateAgents();
  bool StartTapiSession();
  bool InitLinePhone();
  void LoginAgents();
  void StopTapiSession();
  void ClearCallTable();
  void SaveStatistics();
  void CloseDatabases();
  // Counts an ended call and appends its record to the call log; false when the call is not logged.
  bool LogCall(TCallInfo* row);
  void LogoutAgents();
  void ReleaseAgents();

  TDatabaseView DatabaseView();
  void BuildMenus();
  void HelpCommand(uint32_t command, uint32_t data);

  platform::MessageQueue& loop_;
  // The main thread's loop of work items, run from the queue: each post wakes it with WM_RUN_POSTED.
  platform::ThreadLoop work_;
  platform::WindowRegistration window_;
  bool closed_ = false;
  TLineRetry lineRetry_;
  TToolRunner tools_;
};
