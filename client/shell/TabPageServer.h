// The options window's "Server" page: the client's mode (the local telephony driver or the server), the address,
// port and account it logs in with, the status of the call controller's two agents, and the doors to the
// preferred-adapters dialog and to the phone system's set-up wizard. Login and Logout drive the tray window's
// hub log-in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/shell/OptionPage.h"
#include "client/shell/TrayServerView.h"

class CNetworkAdapters;
class IXKUUtils;

// The word both account fields hold while no account is configured; the settings commit stores it as the account.
inline constexpr char kPlaceholderAccount[] = "plkvdenrow";

class CTabPageServer : public COptionPage, public ITrayServerView {
 public:
  static constexpr uint32_t kTemplateId = 138;
  static constexpr uint32_t IDC_MODE_LABEL = 1213, IDC_MODE_LIST = 1053, IDC_BUTTON_ADAPTOR = 1147,
                            IDC_BUTTON_TSPWIZARD = 1148, IDC_SERVER_GROUP = 1130, IDC_IP_LABEL = 1132,
                            IDC_EDIT_SERVER_IP = 1046, IDC_PORT_LABEL = 1133, IDC_EDIT_SERVER_PORT = 1047,
                            IDC_ACCOUNT_GROUP = 1131, IDC_LOGIN_LABEL = 1134, IDC_EDIT_LOGINNAME = 1056,
                            IDC_PASSWORD_LABEL = 1135, IDC_EDIT_PASSWORD = 1057, IDC_BUTTON_LOGIN = 1095,
                            IDC_BUTTON_RESET = 1096, IDC_BUTTON_LOGOUT = 1097, IDC_STATUS_GROUP = 1214,
                            IDC_CALLCONTROLLER_LABEL = 1215, IDC_CALLCONTROLLER_STATUS = 1118,
                            IDC_DATABASE_LABEL = 1216, IDC_DATABASE_STATUS = 1119;
  static constexpr int kLocalMode = 0, kServerMode = 1;
  // ValidateIPAddress's answer for an address that is no address.
  static constexpr int kInvalidAddress = 100;

  CTabPageServer();
  ~CTabPageServer() override;

  // Status of an agent as the page shows it: 0 "Connected", 1 and 2 "Disconnected", 3 "Unknown", any other
  // value "Disconnected".
  void ShowCallControllerStatus(int status) override;
  void ShowDatabaseServerStatus(int status) override;
  // The buttons as the hub connection stands: logged in shows Logout alone; logged out shows Reset and Login,
  // Login enabled, Logout hidden, and the account controls enabled.
  void ShowLoggedInLook();
  void ShowLoggedOutLook();
  void EnableLoginButton(bool enable) override { EnableControl(IDC_BUTTON_LOGIN, enable); }
  void ShowLoginButton(bool show) override { ShowControl(IDC_BUTTON_LOGIN, show); }
  void ShowResetButton(bool show) override { ShowControl(IDC_BUTTON_RESET, show); }
  void ShowLogoutButton(bool show) override { ShowControl(IDC_BUTTON_LOGOUT, show); }
  // The tray window's log-out (its hub client's), which the Logout button runs; none until it has a hub client.
  void SetLogOut(std::function<void()> logOut) { m_logOut = std::move(logOut); }

  void EnableControls(bool enable) override;
  // 0 when neither account field is empty; else the box and 1.
  int CheckUsernameAndPassword();
  void ClickButtonAdaptor();
  void Localize();
  // This edition's option set: the mode list stays disabled.
  void DisableOptionsForQVD();
  void CheckClientMode(IXKUUtils* config);

  static bool isValidIPAddress(const char* text);
  static bool isPossibleIPAddress(const char* text);
  static void trimValidIPAddress(std::string& text);
  // 0 for a valid address (stored as the server's domain and registrar); else the box, the focus back on the
  // field and kInvalidAddress.
  int ValidateIPAddress();

  CNetworkAdapters* NetworkDialog() const { return m_pNetworkDialog.get(); }

  int m_nMode = kLocalMode;
  bool m_bInitializing = true;
  bool m_bRestartNeeded = false;
  bool m_bServerModeSet = false;
  bool m_bLocalModeSet = true;
  std::string m_strIpAtFocus;
  std::string m_strPortAtFocus;
  std::string m_strLastValidPort;
  std::string m_strServerIp = "localhost";
  std::string m_strServerPort = "5065";
  std::string m_strLoginName = kPlaceholderAccount;
  std::string m_strPassword = kPlaceholderAccount;

 protected:
  bool OnControlCommand(uint32_t id, uint32_t code) override;
  void OnInitDialog() override;
  void OnShowWindow(bool show) override;
  void OnDestroy() override;
  // A key-down reaching the page while the focus is in an account field logs in.
  void OnKeyDown();

  void OnButtonServerLogin();
  void OnButtonServerClear();
  void OnButtonServerLogout();
  void OnButtonTspwizard();
  void OnSelchangeServerModeCombo();
  void OnSetfocusEditServerIp();
  void OnSetfocusEditServerPort();
  void OnKillfocusEditServerPort();
  void OnChangeEditServerIp();
  void OnChangeEditServerPort();
  void LocalModeRoutine();
  void ServerModeRoutine();
  void CommitModeChange();

 private:
  void CreateNetworkDialog();
  void ShowStatus(uint32_t controlId, int status);

  std::unique_ptr<CNetworkAdapters> m_pNetworkDialog;
  std::function<void()> m_logOut;
};

// "DBQueryEnabled" of the call controller's directory key, which is opened, never made.
void SetDBOption(bool enabled);
