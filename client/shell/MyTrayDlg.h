// The tray window: the desktop client's hidden main window with its notification-area icon. It holds the state
// that its hub client's listeners read and write from the client's read thread (the connection flags, the CSeqs
// of the requests they answer, the table of tracked requests), the hot keys, the timers and the message map
// through which every handler of the window is reached.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/messaging/ContactRecords.h"
#include "client/messaging/DirectoryResults.h"
#include "client/messaging/Ephone.h"
#include "client/messaging/LineMessages.h"
#include "client/messaging/ListenerOwner.h"
#include "client/messaging/PayloadText.h"
#include "client/popups/AutoComboDlg.h"
#include "client/popups/BalloonCalls.h"
#include "client/popups/BalloonHelp.h"
#include "client/popups/CallBalloonWindow.h"
#include "client/popups/TabCtrlSSL.h"
#include "client/popups/TrayDialog.h"
#include "client/shell/ComboKey.h"
#include "client/shell/MapiAdmin.h"
#include "client/shell/ResponseMessage.h"
#include "client/shell/TabPageContact.h"
#include "client/shell/TabPageOption.h"
#include "client/shell/TabPageServer.h"
#include "client/shell/TrayServerView.h"
#include "client/support/Utils.h"
#include "hooks/XkuHelper.h"
#include "ipc/src/ISIPora.h"
#include "platform/base/sync.h"
#include "platform/loop/window.h"

class CAboutDlg;
class CIMMessage;
class CMyTrayApp;
class LineDialMessage;
class ShowOptionsMessage;
class SMSMessage;
class CServicesInfo;
class IXKULanguage;
class ILanguageList;
class IXKUUtils;
class MyNetworkListener;
class MyDataListener;
class PayloadBuilder;
class zvLanguageChangeHandler;
namespace platform::ui {
struct KeyMessage;
}

// One line of the first-generation line table, kept by menu position: its texts, then its state, line id and call
// id among the numbers of the line's result.
struct LineInfo {
  static constexpr char kIdleText[] = "Idle";

  std::string number;
  std::string phoneId;
  std::string label;
  std::string stateText = kIdleText;
  std::string callerNumber;
  std::string callerName;
  std::string calledNumber;
  std::string calledName;
  std::string displayName;
  int state = 0;
  int callType = 0;
  int addressId = 0;
  int lineId = 0;
  int function = 0;
  int callId = 0;
  bool conferenced = false;
  int type = 2;
  int lineInstance = 0;
};

// The action of a hot key.
enum HotKeyAction : int {
  HOTKEY_QUICKSEARCH = 0,
  HOTKEY_DIAL = 1,
  HOTKEY_ANSWER = 2,
  HOTKEY_HANGUP = 3,
  HOTKEY_MENU = 6,
  HOTKEY_ACTIONMENU = 8,
};

// Timers of the window.
constexpr uint32_t MY_IGNORED_TIMER = 2006;
constexpr uint32_t MY_BALLOONLIST_TIMER = 2007;
constexpr uint32_t MY_IDLE_TIMER = 2008;
constexpr uint32_t MY_SIPORA_RECONNECT_TIMER = 2009;
constexpr uint32_t MY_HOTKEY_TIMER = 2010;

// Messages of the hook library and of the window's own helpers.
constexpr uint32_t WM_BALLOON_MESSAGE = 0x806e;
constexpr uint32_t WM_LINES_QUERY_RESULT = 0x1630;
constexpr uint32_t WM_DIR_QUERY_RESULT = 0x1631;
constexpr uint32_t WM_KEEPALIVE = 0x1a1f;
constexpr uint32_t WM_LINE_DIALING = 0x0d2a;
constexpr uint32_t WM_TELEPHONY_MSG = 0x1b70;
constexpr uint32_t WM_SIPORA_RECONNECT = 0x1e09;
constexpr uint32_t WM_UPDATE_DB_REQUEST = 0x1e0a;
constexpr uint32_t WM_DIALPLAN_REFRESH = 0x1e0b;
constexpr uint32_t WM_RESTART_SERVICES = 0x1e0c;
constexpr uint32_t WM_LINE_QUERY_REQUEST = 0x1a29;
constexpr uint32_t WM_CALLCONTROLLER_LINE_RESET = 0x1a2d;
constexpr uint32_t WM_CALLCONTROLLER_LINE_CONNECTED = 0x1a2e;
constexpr uint32_t WM_CORPORATE_CONTACT_REQUEST = 0x1a5c;
constexpr uint32_t WM_COMBO_DIALOG_CANCEL = 0x1a4e;
constexpr uint32_t WM_LANGUAGE_CHANGE = 0x33d5;
constexpr uint32_t WM_MAPI_INITIALIZE_REQUEST = 0x2261;
constexpr uint32_t WM_MAPI_UNINITIALIZE_REQUEST = 0x2262;
constexpr uint32_t WM_GROUP_PICKUP_ID = 0x2dac;
// A log-in's status (wParam) from a thread other than the window's, for the window to handle.
constexpr uint32_t WM_SIPORA_CONNECT_RESULT = 0x1a74;
// The restart of the services that a log-in which found no hub offered.
constexpr uint32_t WM_SIPORA_RESTART_OFFERED = 0x1a75;

// The tray menu: its resource, the positions of its submenus and the command ids of its items.
constexpr uint32_t kTrayMenuId = 129;
constexpr uint32_t ID_TRAYMENU_DIAL = 32771;
constexpr uint32_t ID_TRAYMENU_TRANSFER = 32772;
constexpr uint32_t ID_TRAYMENU_CONFERENCE = 32773;
constexpr uint32_t ID_TRAYMENU_OPTIONS = 32775;
constexpr uint32_t ID_TRAYMENU_HANGUP = 32779;
constexpr uint32_t ID_TRAYMENU_CLOSE = 32780;
constexpr uint32_t ID_TRAYMENU_ANSWER = 32786;
constexpr uint32_t ID_TRAYMENU_HOLD = 32800;
constexpr uint32_t ID_TRAYMENU_FORWARD = 32803;
constexpr uint32_t ID_TRAYMENU_PARK = 32804;
constexpr uint32_t ID_TRAYMENU_PICKUP = 32805;
constexpr uint32_t ID_TRAYMENU_GROUP_PICKUP = 32806;
constexpr uint32_t ID_TRAYMENU_ABOUT = 42822;
constexpr uint32_t ID_SERVICES_START_ALL = 32992;
constexpr uint32_t ID_SERVICES_STOP_ALL = 32993;
constexpr uint32_t ID_SERVICES_CALL_CONTROLLER = 32994;
constexpr uint32_t ID_SERVICES_SIP_SERVER = 32995;
constexpr uint32_t ID_ANSWER_FIRST = 33000;
constexpr uint32_t ID_RESUME_FIRST = 34000;
constexpr uint32_t ID_LINES_FIRST = 45000;
constexpr uint32_t ID_LINES_LAST = 45999;
constexpr uint32_t ID_SPEED_DIAL_FIRST = 32900;
constexpr uint32_t ID_SPEED_DIAL_LAST = 32991;
// The speed dials that have a command of their own.
constexpr int kMaxSpeedDials = static_cast<int>(ID_SPEED_DIAL_LAST - ID_SPEED_DIAL_FIRST + 1);
constexpr uint32_t IDC_BUTTON_HIDE = 1013;
constexpr uint32_t IDC_BUTTON_APPLY = 1078;
constexpr uint32_t IDC_BUTTON_EXIT = 1079;

// Menu bitmaps by resource id.
constexpr unsigned IDB_STOPPED_SERVICE = 255;
constexpr unsigned IDB_IDLE_LINE = 257;
constexpr unsigned IDB_NO_NUMBER = 258;
constexpr unsigned IDB_START_SERVICES = 260;
constexpr unsigned IDB_OUTBOUND_CALL = 277;
constexpr unsigned IDB_INBOUND_CALL = 278;
constexpr unsigned IDB_STOP_SERVICES = 280;
constexpr unsigned IDB_SELECTED = 281;
constexpr unsigned IDB_SPEED_DIAL = 291;
constexpr unsigned IDB_BUSY = 396;
constexpr unsigned IDB_IDLE_MONITOR = 397;
constexpr unsigned IDB_IDLE_INTERCOM = 398;
constexpr unsigned IDB_FORWARDED = 399;

// The balloon text width: shorter lines are padded with blanks, longer ones cut and followed by "... ".
constexpr size_t kBalloonLineWidth = 39;

class CMyTrayDlg : public CTrayDialog,
                   public call_balloon::CallRequestSink,
                   public BalloonOwner,
                   public TrayListenerOwner {
 public:
  static constexpr uint32_t kTemplateId = 102;
  static constexpr uint32_t kReadyIcon = 238;
  static constexpr uint32_t kNotReadyIcon = 335;
  static constexpr char kDefaultHotKeys[] = "Dial:Ctrl+Ctrl;QuickSearch:Pause;Menu:Ctrl+Break;";

  explicit CMyTrayDlg(HWND parent = HWND{}, platform::ui::TrayShell& shell = platform::ui::DesktopTrayShell());
  ~CMyTrayDlg() override;
  // Ends the hub client and its reconnect attempt. The client's threads call this window's methods until then,
  // so a class derived from this one calls it first in its own destructor.
  void StopHubClient();

  // The handle the listeners post to: the window's own once it exists (tests may set m_hWnd to another).
  platform::WindowHandle GetSafeHwnd() const { return m_hWnd ? m_hWnd : MessageWindow::GetSafeHwnd(); }

  // What the hub client's listeners set and read.
  platform::WindowHandle ListenerWindow() const override { return GetSafeHwnd(); }
  void SetHubConnected() override {
    m_connected = true;
    m_clientLoggedIn = true;
  }
  void SetHubDisconnected(bool reconnectPending) override {
    m_connected = false;
    m_reconnectPending = reconnectPending;
  }
  void SetLineLost() override {
    m_lineReady = false;
    m_lineQueryPending = false;
  }
  void SetLineQueryPending() override { m_lineQueryPending = true; }
  void SetCallEventSubscribed(bool subscribed) override { m_callEventSubscribed = subscribed; }
  int LineQueryCSeq() const override { return m_lineQueryCSeq; }
  int CallEventCSeq() const override { return m_callEventCSeq; }
  int CallEventUnsubscribeCSeq() const override { return m_callEventUnsubscribeCSeq; }
  void ForgetSentRequest(int cseq) override {
    utils::CriticalSectionLock guard(m_sentRequestsLock);
    m_sentRequests.erase(cseq);
  }
  std::string SentRequestType(int cseq) override {
    utils::CriticalSectionLock guard(m_sentRequestsLock);
    auto it = m_sentRequests.find(cseq);
    return it == m_sentRequests.end() ? std::string() : it->second.getType();
  }

  void setMainApp(CMyTrayApp* app) { m_pApp = app; }
  void SetServicesParam(const std::string& sipServiceName, const std::string& callControllerServiceName,
                        const std::string& sipAddress, const std::string& sipPort);
  // The window from dialog 102 of the module; its start-up (OnInitDialog) runs inside.
  bool Create(xku::ResourcePack* module);

  void EnableTrayIcon(bool ready);
  void AdjustScreenSize();
  // The balloons' anchor, taken again at each launch: the icon may have docked since the start.
  balloon::Point BalloonAnchor() {
    AdjustScreenSize();
    return {m_balloonX, m_balloonY};
  }
  void Awake();
  bool IsPreferredMACSelected();
  // Asks for a preferred adapter when none is chosen, once while the hub cannot be reached (the reconnect attempts
  // that fail meanwhile ask no more: the user is in the box or the dialog); the next log-in lets it ask again.
  void doVerifyPreferredMACSelected();
  static void ProcessString(std::string* text);
  static void ProcessStringW(std::u16string& text);
  // The configured hot-key text normalised (blanks gone, letters upper-cased; the default when empty), its entries
  // put into map by key text.
  static std::string LoadHotKeys(const char* configured, std::map<std::string, HotKeyAction>& map);

  // The settings commit: the option pages' display options and start with the session, with withContact the
  // contact page's fields (and their directory update), and the fixed local-mode settings. Always 0.
  int UpdateXml(bool withContact);
  // The directory update of the user's own record, for a record id of digits only.
  void UpdateDB();

  // ---- hub session (MyTrayDlgHub.cpp) ----
  // The server page's face of the session; null until the page is there.
  void SetServerView(ITrayServerView* view) { m_pServerView = view; }
  void SIPoraInit();
  // A new hub client of the window with its listeners; it has not logged in yet.
  bool MakeTrayClient();
  void SIPoraConnect(const char* host, int port, const char* user, const char* password);
  // The log-in itself: blocks on the hub and touches nothing but the client, so any thread may run it.
  EnumSIPoraStatus SIPoraConnectTo(const char* host, int port);
  // What a log-in's status leads to; on the GUI thread only. progressShown: the call showed its progress window.
  void SIPoraConnectResult(EnumSIPoraStatus status, bool progressShown);
  void SIPoraDisconnect();
  void SIPoraDisconnectBoth();
  void SIPoraClear();
  void SIPoraClearBoth();
  void SIPoraInitBoth();
  void SIPoraReconnectBoth();
  void SIPoraLogout();
  void SIPoraSubscribeToTracker(unsigned& cseq, const char* name, const char* subUser, const char* subPassword);
  void SIPoraUnsubscribeToTracker(unsigned& cseq, const char* name);
  void SIPoraSubscribeToCallEvent(const char* phone, const char* subUser, const char* subPassword);
  void SIPoraUnsubscribeToCallEvent(const char* phone);
  void ReconnectIMClients() {}
  void DisableIMClients() {}
  void ProcessOnSipConnected();
  void ProcessSipError();
  void ProcessSiporaAuthenticationFailed();
  void ProcessSiporaNetworkError();
  void ProcessSiporaInternalServerError();
  void ProcessSiporaCannotReachTarget() {}
  void ProcessCallControllerConnected();
  void ProcessCallControllerDisconnected();
  void ProcessDatabaseServerConnected();
  void ProcessDatabaseServerDisconnected();
  void ProcessCallControllerLineConnected();
  void ProcessCallControllerLineDisconnected();
  void ProcessCallControllerLineReset();
  void ProcessCallSubscriptionTerminated();
  // Request tracking.
  void trackResponse(unsigned cseq, SIPMsgType type, int error, const char* target, const char* event,
                     const char* payload);
  void ProcessOnResponseOK(unsigned cseq);
  void ProcessOnResponseError(unsigned cseq);
  void ProcessQueryRequestRetry(unsigned cseq);
  // A request refused with a final status other than 200 and 408: its records go.
  void ProcessOnResponseRefused(unsigned cseq, int status);

  // ---- the user's account, own contact and groups (MyTrayDlgAccount.cpp) ----
  // The fields of the user's own directory record that the contact queries ask for, as their "Fields" value.
  static std::string ContactFieldList();
  // The contact query with its response tracked; a null name sends nothing.
  void QueryCorporateContactInfo(const char* loginName);
  void QueryGroupList();
  void ProcessCorporateContactRequest();
  void ProcessUserInfoQueryResult(std::unique_ptr<LoginQueryResultMessage> msg);
  void ProcessGetContactQueryResult(std::unique_ptr<ComboQueryResultMessage> msg);
  void ProcessGroupListQueryResult(std::unique_ptr<GroupListResultMessage> msg);
  void ProcessShowOptions(std::unique_ptr<ShowOptionsMessage> msg);
  void ProcessSMS(std::unique_ptr<SMSMessage> msg);
  void ProcessIM(std::unique_ptr<CIMMessage> msg);
  void ProcessDirQueryResult(std::unique_ptr<DirQueryResultMessage> msg);

  // ---- publications to the add-ins and their requests (MyTrayDlgPublish.cpp) ----
  // store: the contact is first attached to the message's call in the phone model. to: one subscriber, null for
  // all.
  void PublishCallInfo(CallInfoMessage* msg, ContactInfo* contact, bool store, ISIPoraUserAgent* to);
  void PublishDialPlanRefresh();
  EnumSIPoraStatus NotifyMessage(const char* event, const char* text);
  void ProcessCallInfoLoginSubscriptionRequest();
  void ProcessCallInfoLookupSubscriptionRequest();
  void ProcessDialPlanRefresh();
  void ProcessLineQueryRequest();
  void ProcessLineDialRequest(std::unique_ptr<LineDialMessage> msg);
  void ProcessUpdateDBRequest();

  // ---- call actions (MyTrayDlgRequests.cpp) ----
  EnumSIPoraStatus SendMessageRequest(const char* target, const char* text, bool track = true);
  void DialNoLineId(const char* number);
  void HangUp(int lineId, int callId, const char* phone);
  void Answer(int lineId);
  void Hold(int lineId);
  void UnHold(int lineId);
  void Park(const char* number);
  void QueryLine();
  void GroupPickup();
  void SendSelectedLineNotification(int lineId);
  // The texts of requests that nothing sends.
  std::string Forward(const char* number);
  std::string Pickup(const char* number);
  std::string GroupPickup(const char* number);
  std::string Conference(int lineId, const char* number);
  std::string Transfer(int lineId, const char* number);
  std::string KeepAlive();
  void HangupNoLineId();
  void CleanupLine();
  void DialPlanTransform(const char* number);
  // What the call balloons ask of the window: their call requests on its hub client, and their menu's commands.
  void SendCallRequest(const std::string& payloadText) override;
  void DialPlanTransform(const std::string& number) override { DialPlanTransform(number.c_str()); }
  void SendIM(const std::string& address, const std::string& name) override;
  void SendSMS(const std::string& address, const std::string& name) override;
  std::string FormatOutgoingNumber(const char* number, std::string& first, std::string& second, std::string& third,
                                   std::string& fourth);
  std::string FormatIncomingNumber(const char* number, std::string& first, std::string& second, std::string& third,
                                   std::string& fourth);
  static bool IsPhoneNumber(const char* text);
  int getDialableLine();
  int GetGroupPickupID();
  void ProcessGroupPickupID() {}
  // The call requests composed for a call record of the phone model (none for a null record).
  void MakeCall(const char* phoneId, const char* number, int lineId);
  void AnswerCall(CCallInfo* call);
  void HoldCall(CCallInfo* call);
  void ResumeCall(CCallInfo* call);
  void HangupCall(CCallInfo* call);
  // The lines model's choices.
  int getLineToHangup(int& callId);
  int getLineByCallState(int state);

  // ---- line query results and the phone model (MyTrayDlgLines.cpp) ----
  // The handlers of the line results; wParam carries the posted LineQueryResultV2, which they free.
  void ProcessLinesQueryResultV2(WPARAM wparam, LPARAM lparam);
  void ProcessLinesQueryResultV1(WPARAM wparam, LPARAM lparam);
  // One result of the series, owned from here on (null for none).
  void ProcessLinesQueryResultV2(std::unique_ptr<LineQueryResultV2> result);
  // The model's parts from one result (nothing for a null result or a Count below 1).
  void getEphoneFromLineQueryResultV2(const LineQueryResultV2* result, Ephone& phone);
  void getEphoneButtonFromLineQueryResultV2(const LineQueryResultV2* result, EphoneButton& button);
  void getEphoneDnFromLineQueryResultV2(const LineQueryResultV2* result, EphoneDn& dn);
  void getCallInfoFromLineQueryResultV2(const LineQueryResultV2* result, CCallInfo& call);
  // The collected parts of a first-generation series: no model is built from them.
  void getEphoneFromLineQueryResultV1(std::map<int, std::string>* parts, Ephone& phone);
  // The result's call as a record of its own, without touching the window.
  static std::unique_ptr<CCallInfo> createCallInfoFromLineQueryResult(const LineQueryResultV2* result);
  // The end of a series: the lines acquired, or not.
  void ProcessLineQueryOK();
  void ProcessLineQueryFailed();
  // A model call as the call notice that would describe it.
  static std::unique_ptr<CallInfoMessage> createCallInfoMessage(const CCallInfo* call);
  // Posts the notice to this window as the data listener would, by its call state.
  void simulateCallInfoNotification(std::unique_ptr<CallInfoMessage> message);
  // Replays every call of the model through the call-state handlers.
  void CheckExistingCalls();
  bool phoneHasNoActivity() { return m_phone.isPhoneIdle(); }
  // The first-generation result handler, on the line table.
  void ProcessLinesQueryResult(WPARAM wparam, LPARAM lparam);
  void ProcessLinesQueryResult(std::unique_ptr<LineQueryResultV2> result);
  // The Lines item of the line-table record at a position (MyTrayDlgLinesMenu.cpp).
  virtual void AppendLineTableItem(int position);
  // ---- tray menu and its commands (MyTrayDlgMenu.cpp) ----
  void InitMenu();
  // Refreshes the Services submenu with the states of the two services; the arguments are not used.
  bool TraySetMenu(uint32_t menuId = 0, uint32_t defaultItem = 0) override;
  void OnTrayRButtonDown(CPoint point) override;
  void OnTrayLButtonDblClk(CPoint) override {}
  void OnTrayRButtonDblClk(CPoint) override {}
  void OnTrayMouseMove(CPoint) override {}
  void PopUpMenu();
  // The item's bitmap for both check states, from m_menuBitmaps (loaded on first use).
  void addIconItem(platform::ui::Menu& menu, unsigned position, unsigned bitmapId);
  virtual void addIconItemCommand(platform::ui::Menu& menu, unsigned command, unsigned bitmapId);
  // The shared bitmap of a resource id; null when the resources have none.
  const platform::ui::Image* MenuBitmap(unsigned bitmapId);
  void EnableTrayMenuOptions(bool enable);
  void OnLineItem(unsigned id);
  void OnTraymenuTransfer();
  void OnTraymenuConference();
  void OnTraymenuOptions();
  void OnTraymenuHangUp() { HangupNoLineId(); }
  void OnTraymenuAnswer() { Answer(m_connectedLineId); }
  void OnTraymenuHold();
  void OnTraymenuForward();
  void OnTraymenuPark();
  void OnTraymenuPickup();
  void OnTraymenuGroupPickup();
  void OnTraymenuAbout();
  void OnAnswer(unsigned id) { Answer(static_cast<int>(id - ID_ANSWER_FIRST)); }
  void OnUnhold(unsigned id) { UnHold(static_cast<int>(id - ID_RESUME_FIRST)); }
  void OnMinimize();
  void OnButtonApply() { UpdateXml(false); }
  // Ends the program's main window: the About box, the session, the tables, the settings, the hook, the icon,
  // both hub clients, the configuration, the bitmaps and the language manager.
  void OnExit();
  // Escape and Enter neither close nor confirm the window.
  bool PreTranslateMessage(const platform::ui::KeyMessage& message);
  void OnOK() { EndDialog(platform::ui::kIdOk); }
  void OnCancel() {}
  // Puts label and the state's text on the Services item command (nothing without a language manager).
  void LocalizeServicesSubmenuFor_XKUAndSIPServer(const std::string& state, const std::u16string& label,
                                                   unsigned command);
  // Releases the language manager and its change delegate.
  void DestroyLangMan();

  // ---- Lines menu (MyTrayDlgLinesMenu.cpp) ----
  // virtual: the line query's results call it once the phone model is built.
  virtual void PopulateLinesMenu();
  void AppendLinesSubmenuV2(const std::string& label, const std::u16string& state, unsigned command);
  void getLabelWithCallState(EphoneButton* button, CCallInfo* call, std::u16string& out);
  void UpdateLinesMenuV2(CCallInfo* call);
  void InsertCallToLinesMenu(CCallInfo* call);
  void UpdateCallInLinesMenu(CCallInfo* call);
  void RemoveCallFromLinesMenu(CCallInfo* call);
  void LocalizeLinesSubmenuV2();
  void OnLinesMenuItemV2(unsigned id);
  void UpdateAnswerMenuV2(CCallInfo* call);
  void OnAnswerMenuItemV2(unsigned id);
  void AddCallToLinesSubmenuV2(const std::string&, CCallInfo*, int) {}
  void AppendLinesSubmenu(const std::string& label, const std::u16string& state, unsigned command);
  void UpdateLinesMenu(unsigned lineId, unsigned flags, unsigned state, int callId);
  void LocalizeLinesSubmenu();
  void EnableTraymenuItem(platform::ui::Menu*& menu, unsigned command, bool enable);
  // Call-state texts and bitmaps of the Lines items.
  void getCallStateWideString(int state, std::u16string& out);
  std::u16string GetCallStateWideString(unsigned state);
  unsigned getCallStateIconID(CCallInfo* call);
  static unsigned CallStateIconID(int state, int callType);
  void setIdleIcon(int function, unsigned command);
  void setBusyIcon(int function, unsigned command);
  void getForwardString(EphoneButton* button, std::string& out);
  // Replaces the text of the item at position, keeping its command id.
  void SetMenuItem(platform::ui::Menu*& menu, unsigned position, unsigned flags, const std::u16string& text);

  // ---- call states (MyTrayDlgCallStates.cpp) ----
  // The handlers of the call notices. wParam carries the CallInfoMessage* (the ButtonInfoMessage* for a button
  // notice) that the message map took from the posted message; the handler owns it from then on and so does each
  // handler it hands the message on to. lParam is not used.
  void ProcessLineOfferingV2(WPARAM wparam, LPARAM lparam);
  void ProcessLineRingBackV2(WPARAM wparam, LPARAM lparam);
  void ProcessLineDialTone(WPARAM wparam, LPARAM lparam);
  void ProcessLineConnectedV2(WPARAM wparam, LPARAM lparam);
  void ProcessLineConferenced(WPARAM wparam, LPARAM lparam);
  void ProcessLineOnHoldV2(WPARAM wparam, LPARAM lparam);
  void ProcessLineOnHoldPendTransfer(WPARAM wparam, LPARAM lparam);
  void ProcessLineOnHoldEndConf(WPARAM wparam, LPARAM lparam);
  void ProcessLineBusy(WPARAM wparam, LPARAM lparam);
  void ProcessLineIdle(WPARAM wparam, LPARAM lparam);
  void ProcessLineDialing(WPARAM, LPARAM) {}
  void ProcessButtonInfoNotification(WPARAM wparam, LPARAM lparam);
  void ProcessComboDialogCancel(WPARAM wparam, LPARAM lparam);
  // The menu and balloon steps of a connected or held call, reached from the handlers above.
  void ProcessLineConnected(WPARAM wparam, LPARAM lparam);
  void ProcessLineOnHold(WPARAM wparam, LPARAM lparam);
  // Handlers that no message reaches.
  void ProcessLineIdleV2(WPARAM, LPARAM) {}
  void ProcessLineDialToneV2(WPARAM, LPARAM) {}
  void ProcessLineBusyV2(WPARAM, LPARAM) {}
  void processLineOfferingMessage(CallInfoMessage*&) {}
  // The phone model and its Lines submenu brought up to date with a notice (nothing for null).
  void UpdateCall(CallInfoMessage* msg);
  void addCallToEphone(CallInfoMessage* msg);
  void getCallInfoFromCallInfoNotificationV2(CallInfoMessage* msg, CCallInfo& call);
  void processCallInfoMessage(CallInfoMessage* msg, CCallInfo& call);
  // The notice filter: whether a notice is shown. isHardwareConference trims the message's names and turns a
  // "Conference" name into the conference marker on both sides.
  bool hasValidCallInfo(CallInfoMessage* msg);
  bool isTheSameCallWithDiffCallID(CallInfoMessage* msg);
  bool isHardwareConference(CallInfoMessage* msg);
  static bool isHardwareConfNumber(const char* text);
  // The conference flags and the balloon buttons of a connected or held call.
  void ProcessConfCallInfo(CallInfoMessage* msg);
  // The text of a call's Answer or Resume item.
  std::string getNumberForMenuItem(CallInfoMessage* msg);
  void UpdateLinesMenuWithButtonInfo(EphoneButton* button);
  void getCallStateAnsiString(int state, std::string& out);
  void NotifyCallInfo(ContactInfo*, CCallInfo*) {}
  // The ring-back worker (nothing starts it): waits on the record's event until it is signalled.
  struct ThreadObjectHelper {
    std::shared_ptr<platform::Event> event;
    CMyTrayDlg* tray = nullptr;
    CCallInfo* call = nullptr;
  };
  void startThreadToProcessCallInfo(ThreadObjectHelper* record, CCallInfo* call);
  static unsigned AfxThreadFunc_Ringback(void* param);

  // ---- caller identification (MyTrayDlgCallerId.cpp) ----
  // A call party name of these two bytes marks a call to the phone's conference channel.
  static constexpr char kConferenceMarker[] = "\x80\x34";
  // wParam as for the call-state handlers: the CallInfoMessage* the handler now owns.
  void ProcessLineOffering(WPARAM wparam, LPARAM lparam);
  void ProcessLineRingBack(WPARAM wparam, LPARAM lparam);
  // Both take over the message (null: nothing).
  void requestNewInfo(CallInfoMessage* msg);
  void searchCallIdentifierInformation(CallInfoMessage* msg);
  // The look-up results are only released.
  void ProcessCorporateDirQueryResult(WPARAM wparam, LPARAM lparam);
  void ProcessPersonalDirQueryResult(WPARAM wparam, LPARAM lparam);
  CBalloonHelp* popupBalloon(ContactInfo* contact, CCallInfo* call);

  // ---- speed dials, rules and directory searches (MyTrayDlgSpeedDial.cpp) ----
  void RequestSpeedDial(int userId);
  void ProcessSpeedDialDirQueryResult(SpeedDialQueryResultMessage* result);
  void OnSpeedDial(unsigned id);
  void RequestRules();
  void ProcessRuleDirQueryResult(RuleQueryResultMessage* result);
  void SearchCorporateDirectory(const std::string& first, const std::string& second, const std::string& third,
                                const std::string& fourth, int lineId);
  void SearchCorporateDirectory(const std::string& number, int lineId);
  void SearchPersonalDirectory(const std::string& number, int lineId);
  void SearchPersonalDirectory(const std::string& first, const std::string& second, const std::string& third,
                               const std::string& fourth, int lineId);
  void LocalizeSpeedDialMenu(platform::ui::Menu*) {}
  // The texts of the requests, as they are sent.
  static std::string SpeedDialText(int userId);
  static std::string RulesText();
  static std::string LookupText(bool corporate, const std::vector<std::string>& numbers, int lineId);

  // ---- services and language commands (MyTrayDlgServices.cpp, MyTrayDlgLanguage.cpp) ----
  // 0 when done; the services progress window's result otherwise. Nothing is started or stopped, and 0 is the
  // result, when the configuration does not make the services automatic.
  int StartServices();
  int StopServices();
  void OnStartServices();
  void OnStopServices();
  int RestartServices();
  void OnDefaultLangChange();
  void OnLangMenuChange(unsigned id);
  void OnLangChange();
  // The window's texts from the language manager (nothing changes without one).
  void Localize();
  void LocalizeSystemTrayMainMenu(platform::ui::Menu* menu);
  void LocalizeServicesMenu(platform::ui::Menu* menu);
  void LocalizeToolTip();
  void Localize_Hide_Apply_ExitPopup_Buttons();
  // Appends one item per available language, with its flag, after the submenu's own items.
  void LocalizeLanguageMenu();
  void LocalizeAnswerMenu(platform::ui::Menu* menu);
  // UTF-8 to wide; no text gives the empty string, or leaves out unchanged.
  static std::u16string GetWideString(const char* text);
  static void GetWideString(const char* text, std::u16string& out);

  // ---- the mail store (MyTrayDlgOutlook.cpp) ----
  static constexpr long kInvalidArgument = static_cast<long>(0x80070057);
  // The searches by number search nothing: false, an empty record ("Unknown" source) and a single blank.
  bool SearchOutlookContact(const std::string& number, std::string* name, std::string* company,
                            ContactInfo* contact, bool flag);
  ContactInfo SearchOutlookContact(const std::string& number, bool* found);
  std::string SearchOutlookContact(const std::string& number, std::string& out);
  static void fillContactInfoFromXKUContactItem(IXKUContactItem* item, ContactInfo* contact);
  void ImportOutlookContacts() {}
  void CreateOutlookJournal(const char* subject, const char* text, long duration);
  static std::string GetOutlookPath();
  bool GetOutlookProfiles();
  // kInvalidArgument for an entry id shorter than 40 bytes, else the store's answer to opening it.
  static long HrOpenContact(uint32_t session, unsigned long entryIdSize, const unsigned char* entryId,
                            unsigned long flags);
  CMapiAdmin m_mapiAdmin;
  std::vector<std::string> m_outlookProfiles;

  // ---- hot keys and quick search (MyTrayDlgHotKeys.cpp) ----
  // WM_KEYHOOK_KEY: the key joins the chord, and a chord of the hot-key map runs its action. Always 0.
  intptr_t OnMyMessage(WPARAM wparam, LPARAM lparam);
  void RunHotKeyAction(HotKeyAction action);
  void QuickSearch();
  void QuickMenu();
  void OnMenu(unsigned id);
  void OnTraymenuDial() { QuickSearch(); }
  void OnTrayLButtonDown(CPoint point) override;
  void IconDial();
  // What the click-to-dial makes of a clipboard text: an optional "+" and digits, or empty for nothing to dial.
  static std::string ClickToDialNumber(const std::string& clipboard);
  void DisplayInfo();
  // "Alt", "Ctrl" and "Shift" for the modifier bits 0x01, 0x04 and 0x10, joined by ",".
  static std::string GetKeyCombStr(uint8_t modifiers);

  // ---- connection recovery (MyTrayDlgRecovery.cpp) ----
  void ProcessOnSipDisConnected(WPARAM wparam, LPARAM lparam);
  // The reconnect worker's body; 1 for a null window, else 0.
  static unsigned SiporaThreadProc(void* window);
  void ProcessSIPoraReconnect(WPARAM wparam, LPARAM lparam);
  void SIPoraReLogon();
  void ProcessRestartServices(WPARAM wparam, LPARAM lparam);
  void ProcessKeepAlive(WPARAM wparam, LPARAM lparam);
  // A tick of timer 2009: a reconnect attempt on the worker, unless one still runs.
  void OnReconnectTick();
  // Waits until a running reconnect attempt has ended (GUI thread).
  void JoinReconnectAttempt();
  // Set while a reconnect attempt runs; the attempts started so far.
  std::atomic<bool> m_reconnectAttemptRunning{false};
  std::atomic<int> m_reconnectAttempts{0};

  // Written by the listeners and the GUI thread.
  std::atomic<bool> m_connected{false};
  // Whether the window's present client has been logged in: only a logged-in client's end is reported, so a
  // report while it has not is of a client released before it was made.
  std::atomic<bool> m_clientLoggedIn{false};
  std::atomic<bool> m_reconnectPending{false};
  std::atomic<bool> m_callEventSubscribed{false};
  std::atomic<bool> m_lineReady{false};
  std::atomic<bool> m_lineQueryPending{false};
  // Written by the GUI thread when it sends the request, compared by the listeners; -1 while none is out.
  std::atomic<int> m_lineQueryCSeq{kNoCSeq};
  std::atomic<int> m_callEventCSeq{kNoCSeq};
  std::atomic<int> m_callEventUnsubscribeCSeq{kNoCSeq};
  // Requests awaiting their response by CSeq; every access on either thread holds m_sentRequestsLock.
  std::map<int, XKUMessage> m_sentRequests;
  utils::CriticalSection m_sentRequestsLock;

  platform::WindowHandle m_hWnd = 0;

  // The window's state (start values as the constructor and OnInitDialog give them).
  Ephone m_phone;
  std::map<int, std::string> m_lineResultParts;
  CAutoComboDlg m_comboDlg;
  CTabPageContact m_contactPage;
  CTabPageServer m_serverPage;
  CTabPageOption m_optionPage;
  CMyTrayApp* m_pApp = nullptr;
  IXKULanguage* m_pLanguage = nullptr;
  ILanguageList* m_pLanguageList = nullptr;
  std::map<std::string, HotKeyAction> m_hotKeyMap;
  std::string m_pressedKeys;
  CComboKey m_comboKey;
  std::string m_hotKeyText = kDefaultHotKeys;
  bool m_authFailedShown = false;
  bool m_adapterChoiceAsked = false;  // since the last log-in
  IXKUUtils* m_pConfig = nullptr;
  std::string m_previousLoginName;
  CServicesInfo* m_pServicesInfo = nullptr;
  int m_callControllerStatus = 5;
  int m_databaseServerStatus = 5;
  bool m_accountLoaded = false;
  bool m_reconnecting = false;
  bool m_userLoggedOut = false;
  int m_clientMode = 0;
  bool m_autoRecovery = false;
  std::string m_phoneName = "MyInitPhoneName";
  std::string m_phonePassword;
  std::string m_userDescription;
  std::string m_groupName;  // the account's group, then the department of the user's directory record
  int m_userId = 0;
  std::string m_contactAvailability, m_contactLocation, m_contactMessage;
  std::string m_idleStatusText = "Away";
  XkuContact m_contact;
  std::string m_contactPKID;
  std::string m_activeStatusText;
  int m_idleLimit = 0;
  int m_idleMinutes = 0;
  unsigned m_callControllerTrackerCSeq = static_cast<unsigned>(kNoCSeq);
  unsigned m_databaseTrackerCSeq = static_cast<unsigned>(kNoCSeq);
  std::atomic<bool> m_statusReceived{false};
  bool m_statusQueryPending = false;
  bool m_idleStatusPending = false;  // the idle status waits for the status answer
  bool m_isIdle = false;
  std::string m_serverHost = "localhost";
  int m_serverPort = 5067;
  std::string m_userName;
  std::string m_password;
  bool m_keepAliveReceived = false;
  int m_balloonX = 900;
  int m_balloonY = 800;
  // The options window's tab control in the place of control 1016, holding the three pages.
  CTabCtrlSSL m_tabCtrl;
  int m_pageCount = 0;
  int m_userType = 0;  // the account's user type; 2 may edit the department
  bool m_lineResultInProgress = false;
  bool m_transferPending = false;
  bool m_conferenceSetup = false;
  bool m_loggedIn = false;
  std::string m_telephonyText;
  bool m_exiting = false;
  bool m_hookInstalled = false;

  static int siporaTimerCount;

  // The hub client and its listeners, from SIPoraInit until SIPoraClear.
  ISIPoraClient* m_SIPoraClient = nullptr;
  MyNetworkListener* m_pNetworkListener = nullptr;
  MyDataListener* m_pDataListener = nullptr;
  ITrayServerView* m_pServerView = nullptr;
  // Requests awaiting their response by CSeq; GUI thread only.
  std::map<unsigned, ResponseMessage> m_pendingResponses;
  // The line and call state the call actions read: copies of the offered and of the held call of each line.
  std::map<int, CallInfoMessage> m_answerMenuCalls;
  std::map<int, CallInfoMessage> m_resumeMenuCalls;
  // The call bookkeeping, by call id: the newest notice of each call (owned here), the per-call shown flags
  // (an absent entry counts as 0) and the conference set-ups.
  std::map<int, std::unique_ptr<CallInfoMessage>> m_callMessages;
  std::map<int, int> m_offeredShown;
  std::map<int, int> m_ringBackShown;
  std::map<int, int> m_busyShown;
  std::map<int, int> m_dialToneShown;
  std::map<int, int> m_onResumeMenu;
  std::map<int, bool> m_conferenceByCall;
  bool m_transferSetup = false;
  // The open call balloons; each leaves the list when it closes.
  std::unique_ptr<BalloonList> m_pBalloonList = std::make_unique<BalloonList>();
  int m_autoLineCommandId = -1;
  // The window's icon and the state icon of a line that could not be had, by resource id.
  uint32_t m_hIcon = kReadyIcon;
  uint32_t m_hStateIcon = 0;
  int m_connectedLineId = -1;
  int m_connectedCallId = -1;
  int m_selectedLineId = -1;
  int m_firstLineId = 512;
  std::map<int, LineInfo> m_lineTable;    // menu position -> line
  std::map<int, int> m_linePositions;     // line id -> menu position
  // The tray menu's popup and its submenus, pointers into the base's loaded menu.
  platform::ui::Menu* m_pTrayMenu = nullptr;
  platform::ui::Menu* m_answerMenu = nullptr;
  platform::ui::Menu* m_resumeMenu = nullptr;
  platform::ui::Menu* m_pLinesMenu = nullptr;
  platform::ui::Menu* m_pSpeedMenu = nullptr;
  platform::ui::Menu* m_pServicesMenu = nullptr;
  platform::ui::Menu* m_pLanguagesMenu = nullptr;
  std::map<unsigned, std::unique_ptr<platform::ui::Image>> m_menuBitmaps;
  CPoint m_menuPoint;
  ContactDataSet m_speedDials;
  int m_speedDialCount = 0;
  DataSet<RuleRecord> m_rules;
  // The About box, made with the window's start and closed by its exit.
  std::unique_ptr<CAboutDlg> m_aboutDlg;
  std::unique_ptr<zvLanguageChangeHandler> m_pLangChangeHandler;

  // What the window did at start-up and in its timers, for the tests (the names of the handlers reached).
  const std::vector<std::string>& HandlersReached() const { return m_handlersReached; }

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_dialogMap; }
  virtual bool OnInitDialog();
  void OnTimer(WPARAM id);
  void OnSysCommand(WPARAM id);
  intptr_t OnKbdEventMessage(WPARAM wparam, LPARAM lparam);
  intptr_t OnMouseEventMessage(WPARAM wparam, LPARAM lparam);
  // Asks for the user's status; the idle status follows once it is answered.
  virtual void QueryStatus();
  virtual void UpdateStatus(const std::string& status);
  // The status answer arrived: a pending idle status is set now.
  void OnStatusReceived();
  // Where UpdateDB's payload leaves for the directory agent, on the window's hub client; false when not sent.
  virtual bool SendContactUpdate(const PayloadBuilder& update);
  // The start-up's log-in of the window's client and the quick-search client.
  virtual void ConnectHubClients();
  // What the neighbouring parts of the window do for the session: the account query, the add-ins' log-in
  // state and the mail store's advice.
  // The account query and the contact query, sent directly and untracked.
  virtual void QueryUserInfo(const std::string& user, const std::string& password);
  virtual void PublishLoginStatus(const char* status);
  // The mail add-in's advice: nothing is sent, always false.
  bool PublishMapiAdvise(const char* kind, const char* action, const char* a = nullptr, const char* b = nullptr,
                         const char* c = nullptr, const char* d = nullptr);

 private:
  void BuildMessageMap();
  void BuildHubMessageMap();
  void BuildLinesMessageMap();
  // m_hIcon as the window's big and small icon.
  void SetWindowIcons();
  void BuildMenuMessageMap();
  // Opens the quick-search box for a call action on the line.
  void OpenComboFor(CallActionType action, int lineId);
  void BuildAccountMessageMap();
  void BuildPublishMessageMap();
  void BuildServicesMessageMap();
  void BuildLanguageMessageMap();
  // The services progress window shown while it starts (or stops) the services; its result.
  int RunServicesWindow(bool start);
  // The services box: the text of firstLine, ".\n" and text 30823.
  void ServicesBox(uint32_t firstLine);
  // The call notices' handlers, each taking its posted object.
  void BuildCallStatesMessageMap();
  // The call bookkeeping emptied: stored notices, per-call flags, stored Answer and Resume calls, window flags.
  void ResetCallBookkeeping();
  // The open balloon of the call, null when none.
  CBalloonHelp* FindCallBalloon(int callId);
  // A raised balloon kept in the window's list, which it leaves when it closes.
  void ListBalloon(CBalloonHelp* balloon);
  // A shown connected or held call: with its balloon open a "CallState" notice keeps the balloon (keep's steps),
  // anything else has the call identified afresh. Takes the message.
  void KeepOrIdentify(std::unique_ptr<CallInfoMessage> msg, LPARAM lparam, const char* handler,
                      void (CMyTrayDlg::*keep)(WPARAM, LPARAM));
  // The held call's item in the Resume submenu (once per call) with its copy for the Resume command, the line's
  // Answer item gone; and the item taken away again when the call is connected.
  void ListOnResumeMenu(CallInfoMessage& msg);
  void TakeOffResumeMenu(const CallInfoMessage& msg);
  // ---- caller identification (MyTrayDlgCallerId.cpp) ----
  enum class IdentifyFlow { kOffering, kRingBack, kConnected };
  // What a call's balloon is raised with.
  struct CallBalloonTexts {
    std::string name, company, number, link;
    int state = 0;
    std::u16string wideTitle;  // shown in place of the name when not empty
    const ContactInfo* contact = nullptr;
    bool withFlags = false;     // the transfer flag from m_transferSetup, the conference flag false
    bool withIdentity = false;  // setIdentity with the caller number and identityNumber
    std::string identityNumber;
  };
  CBalloonHelp* RaiseCallBalloon(const CallInfoMessage& msg, const CallBalloonTexts& texts);
  // Fits the name and company into the contact, which the call keeps and the add-ins get, and raises the balloon.
  void PublishAndRaise(CallInfoMessage* msg, ContactInfo& contact, CallBalloonTexts& texts);
  void RaiseFallbackBalloon(const CallInfoMessage& msg);
  void HideCallBalloon(int callId, const char* flow);
  // The message becomes the call's newest in m_callMessages (the one it replaces is deleted).
  void StoreCallMessage(CallInfoMessage* msg);
  void IdentifyWithoutNumber(CallInfoMessage* msg, IdentifyFlow flow, int state, const std::string& number);
  void IdentifyCall(CallInfoMessage* msg);
  static bool IsConferenceChannelCall(const CallInfoMessage& msg, const std::string& number);
  // The two looks of the server page, and the agents' status codes shown on it.
  void LoggedInLook();
  void LoggedOutLook();
  void ShowAgentStatus(int callController, int databaseServer);
  // The services progress window (dialog 331), filled by fill, shown for ms and gone again.
  void ShowProgress(const std::function<void(CServicesInfo&)>& fill, int ms);
  // Sleeps on the GUI thread with the posted messages held back, as a blocking wait of the window would.
  void HoldingSleep(int ms);
  // A plain send: the text to the call controller, its status not looked at.
  void SendPlain(const char* operation, const PayloadBuilder& request);
  std::u16string Text(uint32_t id, const char16_t* fallback) const;
  void OfferServicesRestart();
  // The send of SendMessageRequest; a tracked request's record starts its chain at retryCount resends.
  EnumSIPoraStatus SendRequest(const char* target, const char* text, bool track, int retryCount, int* cseq);
  // Sends a timed-out request again as the next link of its chain, unless the chain has used its resends.
  void Resend(const ResponseMessage& record);
  void RecordReached(const char* name) { m_handlersReached.push_back(name); }
  void ConfigureHotKeys();
  void StartHooks();
  void InitLanguage();
  void CreatePages();
  void LocalizePages();
  void SetIdleStatus();
  // A handler whose behaviour comes later: logs that it was reached and frees the object posted with it.
  template <typename Posted>
  void Pending(uint32_t message, const char* name);

  void BuildHotKeysMessageMap();
  void BuildRecoveryMessageMap();
  // The worker's part of a reconnect attempt: the two log-ins, the window's status posted.
  void RunReconnectAttempt();
  // Timer 2009 with the period of the count, which then grows by one.
  void StartReconnectTimer(int extraMs);
  // The SIP server's service name as configured.
  std::string SipServiceName();
  std::thread m_reconnectThread;

  platform::ui::MessageMap m_dialogMap;
  xku::ResourcePack* m_module = nullptr;
  std::vector<std::string> m_handlersReached;
  uint32_t m_preTranslateStep = 0;
};

// Whether a chord text holds Ctrl, Alt or Pause (case-sensitive); false for no text.
bool isHotkey(const char* text);
// Pause, Ctrl and Alt.
bool isHotkeyCode(int virtualKey);
// Whether the key text, without one trailing "+", equals an entry of the list without regard to case.
bool isClickToDialKey(const std::vector<std::string>& keys, const std::string& key);
