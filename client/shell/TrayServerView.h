// What the tray window's hub session shows on the server option page: its Login (1095), Reset (1096) and
// Logout (1097) buttons, its controls and the two agents' status fields. The page implements it; the tray window
// holds it lent and shows nothing while it has none.
#pragma once

class ITrayServerView {
 public:
  // The status values the page shows for an agent.
  enum AgentStatus : int { kConnected = 0, kDisconnected = 1, kUnknown = 3 };

  virtual ~ITrayServerView() = default;
  virtual void ShowLoginButton(bool show) = 0;
  virtual void EnableLoginButton(bool enable) = 0;
  virtual void ShowResetButton(bool show) = 0;
  virtual void ShowLogoutButton(bool show) = 0;
  virtual void EnableControls(bool enable) = 0;
  virtual void ShowCallControllerStatus(int status) = 0;
  virtual void ShowDatabaseServerStatus(int status) = 0;
};
