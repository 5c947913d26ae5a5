// The toolbar window: the toolbar control in the browser's rebar band with the dial box, the call buttons, the
// line box and the logo button. It holds the toolbar's state; its window procedure is the message map of the
// toolbar (the reflection window offers it every message it does not take itself).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addincommon/Configure.h"
#include "addincommon/DialHistory.h"
#include "addincommon/DirectoryQueries.h"
#include "addincommon/Payload.h"
#include "browsertoolbar/DialBox.h"
#include "browsertoolbar/PageEvents.h"
#include "addincommon/Records.h"
#include "addincommon/HubLink.h"
#include "addincommon/HubSession.h"
#include "browsertoolbar/ToolbarListeners.h"
#include "browsertoolbar/ComboBoxes.h"
#include "addincommon/LineModel.h"
#include "addincommon/PhoneLine.h"
#include "language/IXKULanguage.h"
#include "platform/browser/browser.h"
#include "platform/loop/window.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/message_window.h"
#include "platform/ui/resources.h"

class IXKUUtils;
class CStockBar;
class CReBarEx;

// A payload object posted to the reflection window: its receiver owns it.
using PayloadObject = std::unique_ptr<Message>;
// The object as the kind its message carries; null for none or another kind.
template <typename Kind>
Kind* PayloadAs(const PayloadObject& object) {
  return dynamic_cast<Kind*>(object.get());
}

// Posts a payload object to the reflection window (through its posting handle); false when the window is gone,
// and then the object is freed here. An object never taken is freed with the window.
bool PostPayload(platform::WindowHandle reflection, uint32_t message, PayloadObject object);

// The banner line of the toolbar's version: "RELEASE MODE DLL Version: " + four numbers + " - DLL path:" + path;
// empty when the version text holds no four numbers.
std::string VersionBanner(const std::string& fileVersion, const std::string& modulePath);

// The suffix of this toolbar's ids: the decimal text of the next number of the process's generator.
std::string GenerateRandomId();

class CMFToolbar : public platform::ui::MessageWindow,
                   public zvLanguageDelegate,
                   public platform::ui::TextDropTarget,
                   public PhoneLineModel,
                   private hub_session::SessionHost {
 public:
  CMFToolbar();
  ~CMFToolbar() override;

  // Makes the toolbar window over rect as a child of parent, which hears its notifications; reflection is the
  // handle that payloads are posted to.
  bool Create(HWND parent, const platform::ui::ControlRect& rect, uint32_t style, platform::WindowHandle reflection);
  // The toolbar's message map; true when it took the message.
  bool ProcessWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result);

  // ---- window operations ----
  intptr_t InsertButton(platform::ui::ToolbarButton& button, uint32_t command, uint8_t state, uint8_t style,
                        const std::u16string& text, int image, uintptr_t data, const char16_t* tooltip);
  void EnableToolbar(bool enable, bool reset, bool apply);
  void EnableToolbarButton(uint32_t command, bool enable);
  void SetButtonText(uint32_t command, const std::u16string& text);
  int SetBandRebar();
  std::string GetExtendedID(const std::string& baseId);
  int GetIdealWidth();
  void SetBrowser(platform::browser::IWebBrowser2* browser);
  void ShowToolbar(bool show);
  void getdirectory();
  void ChangeUserStatus(int status);
  void ChangeUserLocation(int location);

  // ---- what this edition leaves out: one INFO line each ----
  std::string TransformNumber(const std::string& number);
  std::string FormatPhoneNumber(const std::string& number);
  void SearchContacts(const std::string& text);
  void HighlightButtonClick();
  void GetOutlookApplicationObject();
  void HandleContactSearchResultMenu(uint32_t command);
  void UpdateUserPresenceInfo(int location, int status);
  void QueryCallLog(int count);
  void HandleStatusMenuOption(uint32_t command);
  void HandleLocationMenuOption(uint32_t command);
  void CreateOutlookContact(const std::string& number);
  void GetSelectedSearchContact();
  void ActionMenuShowContactDetail();
  void ActionMenuSetupTask();
  void ActionMenuSetupReminder();
  void ActionMenuTakeNote();
  void ActionMenuSearchGoogle();
  void SetBrowserStatusMessage(const std::string& text);

  // ---- the posted payloads (each frees its object on every path) ----
  void ProcessLineQuery(PayloadObject message);
  void ProcessLogQueryMessage(PayloadObject message);
  void ProcessTrackerNotification(PayloadObject message);
  void ProcessUserContactQueryResult(PayloadObject message);
  void ProcessPresenceUpdateResponseMessage(PayloadObject message);
  void ProcessPhoneButtonInfoUpdateNotification(PayloadObject message);
  void ProcessLineNotification(PayloadObject message);
  void ProcessSpeedDialCreateSyncMessage(PayloadObject message);
  void ProcessUserPhoneListQueryResult(PayloadObject message);
  // Asks the call controller for the lines of the first phone and subscribes to that phone's calls.
  void QueryPhonelines();
  void ProcessPresenceUserUpdateInfo(PayloadObject message);
  void ProcessLineSelectRequest(PayloadObject message);
  void ProcessCallContactQueryMessage(PayloadObject message);
  void ProcessProcessLanguagePreferenceChangedMessage();
  void ProcessSubscriptionState(PayloadObject message);
  void ProcessPhoneStatusMessage(PayloadObject message);
  void ProcessCallInfoLookup(PayloadObject message);
  void ProcessCallInfoLogin(PayloadObject message);
  void ProcessDirQuery(PayloadObject message);
  void ProcessSpeedDialQuery(PayloadObject message);
  void ProcessSIPResponse(PayloadObject message);
  void ProcessPresenceUserInfoResponseMessage(PayloadObject message);
  void ProcessCallInfoMessage(PayloadObject message, bool notify);
  void ProcessCallStateMessage(PayloadObject message);
  void OnUserAccountQueryResult(PayloadObject message);

  // The calls into the hub session, the lines and the menus.
  void CreateSIPObjs();
  void DestroySIPObjs();
  void ClearPhoneLines();
  void RefreshButtonStatus(int state, bool transferred, const PhoneButtonRecord* button,
                           const PhoneLine* line) override;
  void LoadAvailableLanguages();
  void UpdateServerStatus(int server, bool up) override;

  // ---- the hub session: log-in, recovery, subscriptions, sends and the connection status lines ----
  bool SIPoraConnect();  // on the recovery thread; true when the hub took the log-in
  void SIPoraReconnect();
  void StartSipReconnectThread(bool forced) override;
  void StopSipReconnectThread();
  int SendSIPMessage(const std::string& text, ISIPoraUserAgent* target);
  int SendSIPNotification(const std::string& event, const std::string& text);
  int SendSubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                           const std::string& password, int* cseq) override;
  int SendUnsubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                             const std::string& password, int* cseq) override;
  void Initialize();
  void UnsubscribeAll(bool includePopup);
  intptr_t OnSIPObjReady();
  intptr_t OnSIPObjDisconnected();
  intptr_t OnSIPObjError();
  void UpdateConnectivityInfo(int step, const std::u16string& suffix) override;
  void UpdateConnectivityInfo(uint32_t item, bool& connected);
  // The named party of the hub; null before the hub objects exist.
  ISIPoraUserAgent* UserAgent(const char* name) const override;
  // The toolbar's link for the shared sends, with the reply when there is none.
  hub_session::SendGuard HubSends(int missing);
  // The state the tracker's notices change, and what they do in the toolbar's controls.
  hub_session::TrackedState<bool, int> Tracked();
  void ClearLinesOnCallControllerUp() override;
  void EnableOptions(bool enable) override;
  void SubscribeToServers() override;
  void DisableForLogOff() override;
  // The log-in's steps: each but a missing client's trace posts a connection notice from the recovery thread to
  // the reflection window.
  void HandOverNoSettings() override;
  void HandOverCredentials(const std::string& login, const std::string& password) override;
  void NoClient() override;
  void HandOverConnected() override;
  void HandOverFailure(EnumSIPoraStatus status, const std::string& login) override;

  // ---- the directory queries ----
  // The hooks of the directory requests both add-ins send.
  DirectoryRequester Requester();
  void QueryUserAccountInfo() override;
  void QueryUserContact(const UserAccountRecord& account, bool advanceStep);
  void QueryUserPhones();
  void SynchronizeSpeedDialNumbers();
  void LoadSpeedDialNumber(const std::vector<SpeedDialEntry>* list);
  // Takes the entries of the last reply out of the speed-dial menu; its title and separator stay.
  void DropSpeedDialEntries();

  // zvLanguageDelegate: on the manager's thread; only posts.
  void OnLanguagePreferenceChanged(IXKULanguage* manager, zvLanguageEventArg* arg) override;

  // TextDropTarget
  uint32_t DragEnter(bool hasText, const std::string& text, int x, int y) override;
  uint32_t DragOver(int x, int y) override;
  void DragLeave() override;
  uint32_t Drop(bool hasText, const std::string& text, int x, int y) override;

  // Every processing method and the handlers of later work report here first (name, object); a test watches
  // the routing this way and may throw from it.
  using ProcessingObserver = std::function<void(const char* method, Message* object)>;
  void SetProcessingObserver(ProcessingObserver observer) { m_observer = std::move(observer); }


  // ---- the phone lines and their calls (the shared line model with the toolbar's line box) ----
  PhoneLine* GetCurrentCall() override;
  const ContactInfo* GetCurrentCallContact();
  void SendSelectedLineNotification(const PhoneLine* line) override;
  void UpdatePhoneLineContact(const ContactInfo& contact, PhoneLine* line) override;
  void UpdatePhoneLineDescription(PhoneLine* line) override;
  int GetPhoneStatusImage(const CallInfoRecord* record);
  void DeletePhoneLine(PhoneLine* line, bool destroy) override;
  intptr_t OnPhoneLineBoxSelect();
  // The reload waits a second on its own thread, then hands the query to the window thread.
  void StartReloadPhoneLineThread() override;
  static unsigned ReloadPhoneLineThreadProc(CMFToolbar* toolbar);
  void StopReloadPhoneLineThread();

  std::recursive_mutex m_csLineQuery, m_csCallInfo;
  std::atomic<bool> m_bReloadingLines{false};
  std::thread m_hReloadLinesThread;
  std::mutex m_reloadWaitLock;
  std::condition_variable m_reloadWait;
  std::map<uint32_t, int> m_LineBoxImageIndex;  // picture resource to its index in the line box's list

  // ---- the call actions ----
  void dial(const std::string& number);
  void DialFromDialBox();
  void answer();
  void hangup();
  void hold();
  void Resume();
  void DoNotDisturb();
  void park();
  void SetupConference();
  void CompleteConference();
  void pickup();
  void grouppickup();
  void SetupTransfer();
  void CompleteTransfer();
  void forward(bool cancel);
  void PopupOptionsWindow();
  void PopupIMWindow(ContactInfo contact);
  void PopupSMSWindow(ContactInfo contact);
  void OnActionButton();
  void DialSpeedDial(uint32_t command);
  std::string GetDirNumText();
  void ClearDialBox();
  void SetComboBoxExFocus(CDirNum& box);
  void ShowHideConnectedOptions(bool hide);
  void DeselectDialBoxText();
  intptr_t OnDialBoxTextChange();
  intptr_t OnDirBoxMenuDial();
  intptr_t OnDialBoxSelectOk();
  intptr_t OnDialBoxSelectChange();
  // The window exists and the toolbar is not closing; otherwise the DEBUG line "<name> - main window destroyed -
  // quit" and false.
  bool WindowUsable(const char* name);
  // A failed action's balloon: text and title by string id, at the anchor, with the icon.
  void ShowActionBalloon(HWND parent, HWND anchor, uint32_t textId, const char16_t* text, uint32_t titleId,
                         uint32_t icon);
  // An entry of the line box inserted as the list control keeps its selection: none stays none.
  int InsertLineBoxEntry(int index, const platform::ui::ComboExItem& item);
  // The entry's text: control characters replaced, cut with an ellipsis past kLineEntryChars characters.
  static constexpr size_t kLineEntryChars = 100;
  std::u16string LineEntryText(PhoneLine* line);
  // The line's entry rewritten: text and pictures, and with data the line as its item data.
  void RewriteLineEntry(PhoneLine* line, bool withData);
  // The toolbar's texts and choices in the shared line steps.
  static const LineModelStyle& LineStyle();
  // The line model's hooks on the line box's entries.
  std::u16string LineWord(uint32_t id, const char16_t* fallback) override;
  int LineItemCount() override;
  PhoneLine* LineOfItem(int index) override;
  int AddLineItem(int index, PhoneLine* line, int indent) override;
  void SelectLineItem(int index) override;
  void RewriteCallLine(PhoneLine* line) override;
  void FormatCallNumber(const std::string& number) override { FormatPhoneNumber(number); }
  void LineContactCleared() override;

  // ---- commands, menus, languages and the settings commands ----
  // The call actions the commands and menus lead to, run by RunCallAction.
  enum class CallAction {
    Dial, Hold, Hangup, Answer, Park, Pickup, GroupPickup, SetupTransfer, CompleteTransfer, SetupConference,
    CompleteConference, Forward, CancelForward, Resume, DoNotDisturb, ActionButton, PopupIM, PopupSMS,
    PopupOptions, DialSpeedDial,
  };
  // number: what Dial dials; contact: the record of PopupIM and PopupSMS; item: the speed dial's command.
  void RunCallAction(CallAction action, const std::string& number = {}, const ContactInfo* contact = nullptr,
                     uint32_t item = 0);
  int ShowMenu(uint32_t menuId, int x, int y);
  // The prepared popup of the menu; the caller deletes it unless it is the kept speed-dial or About menu.
  // The speed-dial menu also asks the directory agent for the speed dials again.
  HMENU LoadLocalizedMenu(uint32_t menuId);
  // The same preparation, as the menus shown by their buttons take it.
  HMENU PrepareMenu(uint32_t menuId);
  void HandleCallMenuOption(uint32_t item);
  void HandleActionsMenuOption(uint32_t item, const ContactInfo* contact);
  void HandleFlagMenuOption(int item);
  void HandleAboutMenuOption(uint32_t item);
  void PrepareActionMenu(HMENU menu, const ContactInfo* contact);
  void AppendMenuItemText(HMENU menu, uint32_t item, const std::string& text, bool byCommand);
  void GrayOutMenuItemOnEmptyInput(HMENU menu, const std::string& text, uint32_t item);
  void SetMenuItemText(HMENU menu, uint32_t item, const std::u16string& text, bool byPosition);
  // (bitmap id, item id) pairs.
  void SetMenuItemImages(HMENU menu, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
  void LoadBitmapsForContextMenu(const std::vector<uint32_t>& ids);
  void LocalizeToolbarText();
  void LocalizeMenu(HMENU menu, uint32_t menuId);
  void LocalizeAboutMenu();
  void ShowSearchContactResultMenuOption();
  bool ChangeLanguage(int index);
  void OnHighLightAction(std::unique_ptr<HighLightNumberInfo> request);
  // The tooltip text of a command (its own default without a language pack); false for a command without one.
  bool TooltipText(uint32_t command, std::u16string& text);

  // ---- presence ----
  void SubscribeToPresenceServer();
  void QueryUserPresenceInfo(const UserAccountRecord& account);
  void RefreshPresenceStatusButton(int code);
  void RefreshPresenceStatusButton(const std::string& availability);
  void RefreshPresenceLocationButton(int code);
  void RefreshPresenceLocationButton(const std::string& location);
  void BulkChangeUserPresenceInfo();

  // ---- About, help and support ----
  void OpenHelpFile();
  void PopupEmailClient(std::string address, std::string subject);
  void OpenHomePage();
  void ReportProblems(const std::string& text);
  void ShowAboutBox();
  // Opens the target with the configured launcher; false (and an ERROR line) when it could not be started.
  bool Launch(const std::string& target);

  std::map<uint32_t, std::unique_ptr<platform::ui::Image>> m_MenuBitmaps;  // the bitmap cache
  std::vector<uint32_t> m_PicturedMenus;
  bool m_bPhoneSupportDeleted = false;
  std::u16string m_strTooltip;
  std::unique_ptr<CReBarEx> m_ReBar;
  // The home page without a configuration object.
  static constexpr const char* kBuiltInHomePage = "https://www.example.com/parleon-desk";

  // ---- members ----
  CStockBar* m_pBand = nullptr;
  CDirNum m_DialBox;
  CCallInfo m_LineBox;
  std::unique_ptr<platform::ui::ImageList> m_hToolbarImages;
  bool m_bSearchMode = false;
  bool m_bReconnectNow = true;
  platform::ui::ToolbarButton m_btnAbout, m_btnDialPlace, m_btnDial, m_btnResume, m_btnHold, m_btnHangUp, m_btnAnswer,
      m_btnLinePlace, m_btnPresenceStatus, m_btnPresenceLocation, m_btnAction;
  std::map<uint32_t, int> m_images;  // picture resource to its index in m_hToolbarImages
  std::unique_ptr<platform::ui::Image> m_connectedMark, m_disconnectedMark;
  platform::browser::IWebBrowser2* m_pBrowser = nullptr;  // counted while held
  std::string m_strExtendedIdSuffix;
  IXKUUtils* m_pConfig = nullptr;
  std::unique_ptr<Configure> m_pConfigure;
  bool m_bLocalSipServerUp = false, m_bCallControllerUp = false, m_bPresenceServerUp = false,
       m_bDatabaseServerUp = false, m_bAutomationServerUp = false, m_bPopupUp = false;
  bool m_bResetButtonStates = true;
  std::array<bool, 15> m_ButtonStates{};
  int m_nConnectionStep = -1;
  IXKULanguage* m_pLanguage = nullptr;
  ILanguageList* m_pLanguageList = nullptr;
  std::map<uint32_t, std::u16string> m_Tooltips;
  int m_nDropRefs = 0;
  bool m_bDropData = false;
  std::atomic<bool> m_bExiting{false};
  bool m_bWriteLog = false;
  HWND m_hWndBandParent{};
  platform::com::Ptr<platform::com::IConnectionPoint> m_browserEvents;
  uint32_t m_dwBrowserEventsCookie = 0;
  platform::com::Ptr<CDBrowserEvents> m_pBrowserEventsSink;
  std::string m_strModulePath;

  // The hub session's members.
  std::unique_ptr<HubLink> m_pHub;
  std::unique_ptr<ListenerTarget> m_pListenerTarget;
  std::unique_ptr<MyNetworkListener> m_pNetworkListener;
  std::unique_ptr<MyDataListener> m_pDataListener;
  std::unique_ptr<RecoveryThread> m_pRecovery;
  UserAccountRecord m_UserAccount;
  std::string m_strLoginPassword;  // the account's password from the settings; never logged
  bool m_bUserAccountQueried = false;
  bool m_bFirstCallControllerUp = true;
  bool m_bFirstPopupNotification = true;
  std::vector<std::string> m_TrackedNames;
  std::map<int, std::string> m_AvailabilitySubscriptions;
  std::map<int, std::string> m_PresenceGroupSubscriptions;
  std::vector<SpeedDialEntry> m_SpeedDials;
  // The entries the kept speed-dial menu shows, item i+1 for entry i: the list may change again before a choice.
  std::vector<SpeedDialEntry> m_SpeedDialMenuEntries;
  int m_nSearchRepliesDone = 0;
  platform::ui::Menu m_AboutMenu;       // the status lines of its "Connection Status" submenu
  platform::ui::Menu m_hSpeedDialMenu;  // menu 337; its first submenu holds the speed dials
  std::unique_ptr<platform::ui::Image> m_speedDialPicture;

  // The commands that EnableToolbar works on (110 twice).
  static constexpr std::array<uint32_t, 15> kEnableCommands = {103, 110, 112, 107, 123, 105, 129, 106,
                                                               111, 127, 108, 110, 115, 128, 131};

 protected:
  intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Observe(const char* method, Message* object);
  // The payload object a toolbar message carries (posted to the reflection window).
  PayloadObject TakePayload(WPARAM wparam);
  void InitGUI();
  void PrepareAboutMenu();
  // The presence a reply gave: the buttons, the user's contact, the repaint and the status message.
  void TakeUserPresence(const PresenceRecord& presence);
  void SetButtonPicture(uint32_t command, int bitmap, int mask);
  // What the recovery thread tells the window thread: the step, the status line, the log-in's credentials.
  void OnConnectionNotice(PayloadObject notice);
  void PostConnectionNotice(int step, bool show, const std::u16string& suffix, bool credentials,
                            const std::string& login = {}, const std::string& password = {}, uint32_t suffixId = 0);
  std::u16string Text(uint32_t id, const char16_t* fallback);
  // A directory reply came: the database server is up.
  void DatabaseAnswered();
  intptr_t OnCreate();
  intptr_t OnSize();
  intptr_t OnDestroy();
  intptr_t OnDirBoxDropDownShow();
  intptr_t OnDropFiles(WPARAM drop);
  intptr_t OnNotify(LPARAM lparam);
  intptr_t OnCommand(WPARAM wparam, LPARAM lparam);
  intptr_t Later(const char* name, WPARAM wparam = 0);
  int AddPicture(uint32_t bitmap, uint32_t mask);

  platform::WindowHandle m_reflection = 0;
  ProcessingObserver m_observer;
};
