// The call controller's main form: it owns every object of the program, runs the whole start-up in its
// constructor, the close on its loop and the destruction in its destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "callcontroller/agents/Agents.h"
#include "callcontroller/agents/Databases.h"
#include "callcontroller/agents/Dispatcher.h"
#include "callcontroller/agents/LineRetry.h"

#include "callcontroller/calllog/CallStatistics.h"
#include "callcontroller/settings/Settings.h"
#include "platform/base/sync.h"
#include "platform/loop/thread_loop.h"
#include "platform/loop/window.h"

constexpr const char* kApplicationTitle = "zvLocalCallController";
constexpr const char* kCallerUnknown = "No Caller ID";

// Messages of the main form's queue.
constexpr uint32_t WM_CLOSE = 0x0010;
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
  TCursor Cursor = TCursor::Default;

  // ---- start-up results ----
  bool TapiStartFailed = false;
  bool LineStartFailed = false;
  bool LinesUp = false;

  // ---- settings ----
  TFormSettings Settings;

  void LoadSettings();
  void LoadDirectorySettings();
  void SaveSettings();

  // ---- databases and call statistics ----
  std::unique_ptr<TDatabases> Databases;
  TCallStatistics CallStatistics;

  // ---- hub agents ----
  std::unique_ptr<TAgents> Agents;
  std::unique_ptr<TRequestDispatcher> Dispatcher;
  void ConnectItemClick();
  // Runs item on the main loop, after what was posted before it; false once the form has gone. Work that
  // other code posts to the main thread's loop (platform::ThreadLoop::Current() there) goes the same way.
  bool PostToMain(std::function<void()> item);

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
  void LogoutAgents();
  void ReleaseAgents();

  TDatabaseView DatabaseView();
  void SIPTimer();
  bool RetryOpenAllLines();
  void TrayTimerTimer();

  platform::MessageQueue& loop_;
  // The main thread's loop of work items, run from the queue: each post wakes it with WM_RUN_POSTED.
  platform::ThreadLoop work_;
  platform::WindowRegistration window_;
  bool closed_ = false;
  TLineRetry lineRetry_;
};
