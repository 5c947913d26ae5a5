// The mail add-in object: the mail client connects it at start (settings, log, language packs, the command bar
// with its controls and event sinks, the hub session) and disconnects it at the end. It lives on the client's
// user-interface thread; other threads reach it only through IAddin taken from the interface table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addincommon/CallMessages.h"
#include "addincommon/Configure.h"
#include "addincommon/DirectoryQueries.h"
#include "addincommon/HubLink.h"
#include "addincommon/HubSession.h"
#include "addincommon/LineModel.h"
#include "addincommon/QueryMessages.h"
#include "addincommon/Records.h"
#include "config/IXKUUtils.h"
#include "language/IXKULanguage.h"
#include "mailaddin/AddinIds.h"
#include "mailaddin/AddinListeners.h"
#include "mailaddin/EventSink.h"
#include "mailaddin/PopupCtrl.h"
#include "mailaddin/WorkerThread.h"
#include "platform/loop/thread_loop.h"
#include "platform/office/office.h"
#include "platform/ui/window.h"

namespace mailaddin {

using platform::com::HRESULT;
using platform::com::Ptr;
using platform::office::ICommandBarControl;
using platform::office::ICommandBarControls;

// The stopwatch of the command bars' update handler: microseconds from a fixed start.
using MicrosecondClock = std::function<int64_t()>;
MicrosecondClock PerformanceCounterClock();

// The add-in's object for a line selection another party published: the line it names.
class LineSelectedMessage : public Message, public PhoneLine {
 public:
  void Parse(const char* text);
};

class CAddin final : public zvLanguageDelegate,
                     public PhoneLineModel,
                     private hub_session::SessionHost,
                     public platform::com::Object<IAddin, platform::office::IDTExtensibility2,
                                                  platform::office::IRibbonExtensibility, ISupportErrorInfo> {
 public:
  CAddin();
  ~CAddin() override;

  // ---- IAddin (by dispatch id) ----
  HRESULT Invoke(int32_t dispatchId, const std::vector<platform::com::Argument>& arguments) override;
  // ---- _IDTExtensibility2 ----
  HRESULT OnConnection(platform::com::IUnknown* application, int32_t connectMode,
                       platform::com::IUnknown* addinInstance) override;
  HRESULT OnDisconnection(int32_t removeMode) override;
  HRESULT OnAddInsUpdate() override;
  HRESULT OnStartupComplete() override;
  HRESULT OnBeginShutdown() override;
  // ---- IRibbonExtensibility ----
  HRESULT GetCustomUI(const std::u16string& ribbonId, std::u16string* xml) override;
  // ---- ISupportErrorInfo ----
  HRESULT InterfaceSupportsErrorInfo(const platform::com::Guid& iid) override;
  // ---- zvLanguageDelegate ----
  void OnLanguagePreferenceChanged(IXKULanguage* manager, zvLanguageEventArg* arg) override;

  // ---- the command bar's languages (AddinLanguage.cpp) ----
  // A click sink of one button of the language menu, with a back reference to the add-in; what a click does
  // is the kind's own.
  class MyButtonSinkImp {
   public:
    explicit MyButtonSinkImp(CAddin* addin) : m_pAddin(addin) {}
    virtual ~MyButtonSinkImp();  // detached from its button
    MyButtonSinkImp(const MyButtonSinkImp&) = delete;
    MyButtonSinkImp& operator=(const MyButtonSinkImp&) = delete;
    HRESULT Advise(const Ptr<ICommandBarControl>& button);
    void Unadvise();
    virtual void OnClick(const Ptr<ICommandBarControl>& button, bool* cancelDefault) = 0;

   protected:
    CAddin* m_pAddin;

   private:
    Ptr<EventSink> m_sink;
  };
  class MyLanguageButtonSinkImp final : public MyButtonSinkImp {
   public:
    using MyButtonSinkImp::MyButtonSinkImp;
    void OnClick(const Ptr<ICommandBarControl>& button, bool* cancelDefault) override;
  };
  // Starts a localization on a thread of its own once the one before has ended (waited for a bounded time).
  void StartLocalizeGUIThread();
  // The localization thread: LocalizeGUI through the add-in's IAddin, taken from the interface table by the
  // add-in's cookie there.
  static unsigned LocalizeGUIThreadProc(uint32_t cookie);
  // The IAddin method's pass on Outlook's thread: every caption and tooltip in the current language.
  void LocalizeGUI();
  Ptr<ICommandBarControl> AddButton2(const Ptr<ICommandBarControls>& controls, HBITMAP picture,
                                     const std::u16string& caption, const std::u16string& tag,
                                     const std::u16string& tooltip, bool visible, bool enabled, HBITMAP mask);

 private:
  // A button at the end of the controls with its texts and states; throws when the client refuses it.
  static Ptr<ICommandBarControl> MakeButton(const Ptr<ICommandBarControls>& controls, const std::u16string& caption,
                                            const std::u16string& tag, const std::u16string& tooltip, bool visible,
                                            bool enabled);
  // The Auto Recovery item chosen shows its picture, the other its caption only.
  void ShowAutoRecoveryChoice(bool on);
  // The disconnection's end of the localization thread.
  bool JoinLocalizeGUIThread(std::chrono::milliseconds bound);
  void ReleaseLanguageButtons();
  std::mutex m_csLocalizeThread;  // the localization thread's start and join
  // The add-in's cookie in the interface table, as the language manager's thread reads it.
  std::atomic<uint32_t> m_localizeCookie{0};
  std::vector<Ptr<ICommandBarControl>> m_LanguageButtons;  // by index in the language list
  std::map<std::string, std::unique_ptr<MyButtonSinkImp>> m_LanguageButtonSinks;  // by the button's tag

 public:

  // ---- command bar operations (Outlook's thread) ----
  Ptr<ICommandBarControl> AddButton(Ptr<ICommandBarControl>& button, int face, const std::u16string& caption,
                                    const std::u16string& tag, const std::u16string& tooltip,
                                    const Ptr<ICommandBarControls>& controls, bool visible, bool enabled, int mask);
  Ptr<ICommandBarControl> AddPopup(Ptr<ICommandBarControl>& popup, const Ptr<ICommandBarControls>& controls,
                                   const std::u16string& caption, const std::u16string& tag, bool visible,
                                   bool enabled, const std::u16string& tooltip);
  bool AddGroupSpacer(const Ptr<ICommandBarControls>& controls);
  void EnableToolbar(bool enable, bool withCallButtons);
  void SafelyClearDialBox();
  struct Point {
    int32_t x = 0, y = 0;
  };
  Point GetMiddlePointOfComboBox(Point& point, const Ptr<ICommandBarControl>& box);
  // A balloon at the middle of the box over the window active when the add-in was made: the texts by their ids,
  // text the default of the first (the title's is empty).
  void ShowComboBoxBalloon(const Ptr<ICommandBarControl>& box, uint32_t textId, const char16_t* text,
                           uint32_t titleId, uint32_t icon);
  void ShowButtonDropDown(const Ptr<ICommandBarControl>& control);
  void SetCommandBarVisible(bool visible);
  Ptr<platform::office::ISelection> GetSelectedItems();
  Ptr<platform::com::IUnknown> GetSelectedItem(int32_t index, Ptr<platform::office::ISelection> selection = {});
  Ptr<platform::office::IContactItem> GetSelectedContact(int32_t index);
  void UpdateButton(const Ptr<ICommandBarControl>& control, const std::u16string& caption,
                    const std::u16string& tooltip);
  bool SetButtonIcon(const Ptr<ICommandBarControl>& button, int bitmap, bool transparent);
  bool Setbuttonmask(const Ptr<ICommandBarControl>& button, int bitmap);
  void AttachFileToMail(const Ptr<platform::office::IAttachments>& attachments, const std::string& path,
                        const std::string& displayName);
  void ComposeMail(const std::string& address, const std::string& subject);

  // ---- handlers ----
  void OnNumberComboBoxSelectChange();
  void OnFolderItemSelectionChange();
  void OnCommandBarUpdate();
  void OnApplicationItemContextMenuDisplay();
  void CheckRightclickItemType();
  void ChangeDebugOption(bool on, int level);
  void SetAutoRecovery(bool on);
  void OnClickButtonAboutReportProblem();
  void OnClickButtonAbout();
  void OpenHelpFile();
  void OpenHomePage();
  void OnClickButtonEmailSupport();
  void OnClickButtonFeedback();

  // ---- for the host's tests ----
  void SetStopwatchClock(MicrosecondClock clock) { stopwatchClock_ = std::move(clock); }
  // The sinks advised now, by id, in the order they were advised.
  std::vector<int> AdvisedSinkIds() const;
  bool Connected() const { return m_bConnected; }
  bool Exiting() const { return m_bExiting; }
  const std::string& ExtendedIdSuffix() const { return m_strExtendedIdSuffix; }
  uint32_t InterfaceTableCookie() const { return m_dwGlobalCookie; }
  const Ptr<ICommandBarControl>& DialBox() const { return m_spCmdComboNumber; }
  const Ptr<ICommandBarControl>& LineBox() const { return m_spCmdPhoneLineBox; }

  // The text of a string id from the language pack, or its default.
  std::u16string GetString(unsigned id, const char16_t* defaultText);

  // ---- the hub session (Outlook's thread, but SIPoraConnect on the recovery thread) ----
  void CreateSIPObjs();
  bool SIPoraConnect();
  void SIPoraReconnect();
  void StartSipReconnectThread(bool forced) override;
  void StopSipReconnectThread();
  void SendSIPMessage(const std::string& text, ISIPoraUserAgent* target);
  int SendSIPNotification(const std::string& event, const std::string& text);
  int SendSubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                           const std::string& password, int* cseq) override;
  int SendUnsubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                             const std::string& password, int* cseq) override;
  void Initialize();
  void UnsubscribeAll(bool withDesktopClient);
  // The status line, padded with blanks to 65 characters.
  void UpdateConnectivityInfo(int step, const std::u16string& suffix) override;
  // A server's item: its picture and its caption.
  void UpdateConnectivityInfo(ServerType serverType, bool connected);
  void UpdateServerStatus(int server, bool up) override;
  std::string GetExtendedID(const std::string& baseId) const;
  ISIPoraUserAgent* UserAgent(const char* name) const override;
  // The handlers the IAddin methods call (each owns its message).
  void ProcessSIPObjectsReady();
  void ProcessSIPObjDisconnected();
  void ProcessSIPObjectsError();
  void ProcessTrackerNotification(std::unique_ptr<TrackerNotificationMessage> message);
  void ProcessSIPResponse(std::unique_ptr<SIPResponseMessage> message);
  void ProcessCallInfoLogin(std::unique_ptr<CallInfoLoginMessage> message);
  void ProcessSubscriptionState(std::unique_ptr<SubscriptionStateMessage> message);
  void OnClickButtonReconnect();

  // ---- the phone lines and their calls (Outlook's thread) ----
  // The selected item of the line box (from 1; 0 none), -1 when exiting or on failure.
  int SafeGetSelectedLineIndex();
  // The selected item's line; none with nothing selected or the place-holder shown.
  PhoneLine* GetCurrentCall() override;
  // Selects item n (from 1) also on a disabled box.
  void SafelySelectLine(int n);
  void ClearPhoneLines(bool withPlaceHolder);
  void RefreshButtonStatus(int state, bool transferred, const PhoneButtonRecord* button,
                           const PhoneLine* line) override;
  void ShowHideConnectedOptions(bool connected);
  void SendSelectedLineNotification(const PhoneLine* line) override;
  void UpdatePhoneLineDescription(PhoneLine* line) override;
  void UpdatePhoneLineContact(const ContactInfo& contact, PhoneLine* line) override;
  void DeletePhoneLine(PhoneLine* line, bool destroy) override;
  void ProcessLineQuery(std::unique_ptr<LineQueryResultMessage> message);
  void ProcessCallInfoMessage(std::unique_ptr<CallInfoMessage> message, bool fromController);
  void ProcessCallStateMessage(std::unique_ptr<CallStateMessage> message);
  void ProcessCallInfoLookup(std::unique_ptr<CallInfoLookupMessage> message);
  void ProcessLineNotification(std::unique_ptr<LineNotificationMessage> message);
  void ProcessLineSelect(std::unique_ptr<LineSelectedMessage> message);
  void ProcessLineSelectRequest(std::unique_ptr<LineSelectedRequestMessage> message);
  void ProcessPhoneStatusMessage(std::unique_ptr<PhoneStatusMessage> message);
  void ProcessPhoneButtonInfoUpdateNotification(std::unique_ptr<ButtonInfoMessage> message);
  void OnPhoneLineBoxSelect();
  void OnClickButtonAboutConnectionStatusReloadPhoneLines();
  // The reload waits a second on its own thread, then asks through IAddin.
  void StartReloadPhoneLineThread() override;
  static unsigned ReloadPhoneLineThreadProc(CAddin* addin, const std::atomic<bool>& stopAsked);

  // The lines that have an item, in item order: item n shows element n - 1.
  std::vector<PhoneLine*> m_LineBoxLines;
  std::recursive_mutex m_csCallInfo;
  std::atomic<bool> m_bReloadingLines{false};

  // ---- the queries ----
  // The hooks of the directory requests both add-ins send.
  DirectoryRequester Requester();
  void QueryUserAccountInfo() override;
  void QueryUserContact(bool advanceStep);
  void QueryUserPhoneList();
  void SynchronizeSpeedDialNumbers();
  void QueryPhonelines();
  void ProcessUserAccountQueryResult(std::unique_ptr<UserAccountQueryMessage> message);
  void ProcessUserContactQueryResult(std::unique_ptr<ContactQueryResultMessage> message);
  void ProcessUserPhoneListQueryResult(std::unique_ptr<UserPhonesQueryMessage> message);
  void ProcessSpeedQueryResult(std::unique_ptr<SpeedDialQueryResultMessage> message);
  void ProcessSpeedDialCreateSyncMessage(std::unique_ptr<SpeedDialCreateSyncMessage> message);
  void ProcessDirQueryResult(std::unique_ptr<ContactQueryResultMessage> message);
  void ProcessCallContactQueryMessage(std::unique_ptr<ContactQueryResultMessage> message);
  void ProcessLogQueryMessage(std::unique_ptr<LogQueryResultMessage> message);

  // ---- presence, and the problem report (Outlook's thread) ----
  void QueryUserPresenceInfo(const UserAccountRecord& account);
  void ProcessPresenceUserUpdateInfo(std::unique_ptr<PresenceUserInfoUpdateNotification> message);
  void ProcessDialPlanSyncNotification(std::unique_ptr<DialPlanSyncMessage> message);
  // Packs the sources that can be copied into a new archive, each under its bare file name, from a "_tmp" copy
  // beside it (the settings file's copy without its passwords); the archive is the owner's only.
  static void ZipFiles(CAddin* addin, const std::string& archivePath, const std::vector<std::string>& sources);
  // The problem report's subject for a local date, its body, and the body's list of the suite's modules with
  // their versions (in the report's module order; an unknown version is empty).
  static std::string ProblemReportSubject(const std::tm& localDate);
  static std::string ProblemReportBody(const std::string& osVersion, const std::string& ieVersion,
                                       const std::string& outlookVersion, const std::vector<std::string>& versions);
  static std::string ModuleVersionsText(const std::vector<std::string>& versions);
  // The archive's sources, in its order.
  static std::vector<std::string> ProblemReportSources();
  // Today's local date for the report's subject; tests put a date of their own.
  using LocalDateSource = std::function<std::tm()>;
  void SetLocalDateSource(LocalDateSource source) { m_localDate = std::move(source); }
  LocalDateSource m_localDate;

  // ---- the call actions on the selected line (Outlook's thread) ----
  void DialNumber(const std::string& number);
  // The dial box's number, dialled.
  void DialFromDialBox();
  void Answer();
  void HangUp();
  void Hold();
  void Resume();
  // The text of the dial box as typed (at most 511 characters).
  std::string GetDirNumText();
  // Enter and Escape in the dial box.
  void ProcessDirNumEnter();
  void ProcessDirNumEscape();
  // Places the drop-down under the dial box; the place also goes to the caller.
  void SetDropDownPosition(int32_t& x, int32_t& y);
  CPopupCtrl& PopupCtrl() { return m_PopupCtrl; }
  // The window that was active when the add-in was made: the parent of its balloons and message boxes.
  HWND ParentWindow() const { return m_hParentWnd; }
  // ---- the dial box's edit (Outlook's thread) ----
  COutlookCBBox& OutlookCBBox() { return m_OutlookCBBox; }
  int OutlookMajorVersion() const { return m_OutlookVersion.major; }
  COutlookCBBox m_OutlookCBBox;

  // Every IAddin call that gets past the exiting check is reported here first (dispatch id, text); a test
  // watches the hand-over this way.
  using InvokeObserver = std::function<void(int32_t dispatchId, const std::string& text)>;
  void SetInvokeObserver(InvokeObserver observer) { m_invokeObserver = std::move(observer); }

  // ---- hub session state ----
  std::unique_ptr<HubLink> m_SIPoraClient;
  std::unique_ptr<MyNetworkListener> m_pNetworkListener;
  std::unique_ptr<MyDataListener> m_pDataListener;
  std::unique_ptr<RecoveryThread> m_pRecovery;
  std::recursive_mutex m_csSend;  // the send lock: one MESSAGE, NOTIFY or SUBSCRIBE at a time
  UserAccountRecord m_UserAccount;
  std::string m_strLoginPassword;  // the account's password from the settings; never logged
  std::atomic<int> m_nConnectionStep{-1};
  std::atomic<bool> m_bLocalSipServerUp{false};
  bool m_bCallControllerUp = false, m_bPresenceServerUp = false, m_bDatabaseServerUp = false,
       m_bAutomationServerUp = false, m_bPopupUp = false;
  std::atomic<bool> m_bUserAccountQueried{false};
  bool m_bFirstCallControllerUp = true;
  bool m_bFirstPopupNotification = true;
  // The desktop client's first "connected" notice of this log-in subscribed its events (until it logs off).
  std::atomic<bool> m_bDesktopClientSubscribed{false};
  std::vector<std::string> m_TrackedNames;
  std::map<int, std::string> m_AvailabilitySubscriptions;
  std::vector<SpeedDialEntry> m_SpeedDials;
  int m_nSearchRepliesDone = 0;  // the last pages of the two searches that have come

 private:
  friend class AddinActionHost;
  // Steps of the connection and the disconnection.
  void InitMarshaller();
  void UninitMarshaller();
  void WriteVersionBanner();
  void BuildCommandBar();
  void AddSinks();
  void AdviseSinks();
  void UnadviseSinks();
  void StartAddinLog();
  void StopAddinLog();
  std::u16string DebugLoggingCaption(bool on, int level, unsigned traceId, const char16_t* traceText);
  int OutlookMajor() const { return m_OutlookVersion.major; }
  // The add-in's texts and choices in the shared line steps.
  static const LineModelStyle& LineStyle();
  // The line model's hooks on the line box's items.
  std::u16string LineWord(uint32_t id, const char16_t* fallback) override { return GetString(id, fallback); }
  int LineItemCount() override { return static_cast<int>(m_LineBoxLines.size()); }
  PhoneLine* LineOfItem(int index) override;
  int AddLineItem(int index, PhoneLine* line, int indent) override;
  void SelectLineItem(int index) override { SafelySelectLine(index + 1); }
  void RewriteCallLine(PhoneLine* line) override { UpdatePhoneLineDescription(line); }
  // The command bar redraws the line box only when its width changes.
  void RedrawLineBox();

  // Entry points that the hub session, the line model, the call actions, the languages, the dial box and the
  // problem report fill (they take their call and do nothing yet).
  void LoadAvailableLanguages();
  void ClearListenerReferences();
  // The lines are gone: cleared, the bar and its call buttons disabled, the line box redrawn.
  void DisableForLostCalls();
  void DesktopClientNotice(bool connected);
  // The add-in's link for the shared sends, under the send lock.
  hub_session::SendGuard HubSends();
  // The state the tracker's notices change, and what they do in the add-in's controls.
  hub_session::TrackedState<std::atomic<bool>, std::atomic<int>> Tracked();
  void ClearLinesOnCallControllerUp() override;
  void EnableOptions(bool enable) override;
  void SubscribeToServers() override;
  void DisableForLogOff() override;
  // The log-in's steps: each hands its change from the recovery thread to Outlook's thread.
  void HandOverNoSettings() override;
  void HandOverCredentials(const std::string& login, const std::string& password) override;
  void NoClient() override {}
  void HandOverConnected() override;
  void HandOverFailure(EnumSIPoraStatus status, const std::string& login) override;
  void CloseHubSession();
  void EmailLogFile();
  void OnClickButtonDial();
  void OnClickButtonHangUp();
  void OnClickButtonHold();
  void OnClickButtonResume();
  void OnClickButtonAnswer();
  void OnClickButtonPhoneSupport();
  void OnClickButtonOptions();
  void OnClickButtonAboutLanguages(const Ptr<ICommandBarControl>& button);
  void PrepareDialBox();
  void AttachDialBox();

  // ---- members ----
  Ptr<platform::office::IApplication> m_spApp;
  Ptr<platform::office::IExplorer> m_spExplorer;
  Ptr<platform::office::ICommandBars> m_spCmdBars;
  Ptr<platform::office::ICommandBar> m_spCmdBar;

  // The bar, left to right.
  Ptr<ICommandBarControl> m_spBtnAboutIcon, m_spPopupAbout, m_spCmdComboNumber, m_spBtnDial, m_spBtnHold,
      m_spBtnResume, m_spBtnAnswer, m_spBtnHangUp, m_spCmdPhoneLineBox;
  // The About menu and its popups.
  Ptr<ICommandBarControl> m_spBtnHelp, m_spBtnHide, m_spBtnHomePage, m_spPopupContactUs, m_spBtnEmailSupport,
      m_spBtnPhoneSupport, m_spBtnOptions, m_spBtnUpdate, m_spBtnFeedback, m_spPopupDebug, m_spBtnReport,
      m_spPopupAutoRecovery, m_spBtnAutoRecoveryOn, m_spBtnAutoRecoveryOff, m_spPopupConnectionStatus,
      m_spPopupLanguages, m_spLanguagesTitle, m_spBtnDefaultLanguage, m_spBtnAboutDialog;
  Ptr<ICommandBarControl> m_spBtnLog[6], m_spBtnLogDisable;
  // The Connection Status items: local SIP server, call controller, database server, presence server,
  // automation server, the add-in's own status line, Reconnect, Reload Phone Lines, Reload User Status.
  Ptr<ICommandBarControl> m_spStatusLocalSip, m_spStatusCallController, m_spStatusDatabase, m_spStatusPresence,
      m_spStatusAutomation, m_spStatusToolbar, m_spBtnReconnect, m_spBtnReloadLines, m_spBtnReloadStatus;

  // The sinks with their sources, in advise order (the order of the sink table).
  struct SinkBinding {
    Ptr<EventSink> sink;
    Ptr<platform::com::IUnknown> source;
  };
  std::vector<SinkBinding> m_sinks;

  IXKULanguage* m_pLangMan = nullptr;
  ILanguageList* m_pLanguageList = nullptr;
  uint16_t m_currentLanguageId = 0;
  IXKUUtils* m_pXkuCfg = nullptr;
  std::unique_ptr<Configure> m_pConfigure;
  VersionNumber m_OutlookVersion;
  std::string m_strExtendedIdSuffix;

  uint32_t m_dwGlobalCookie = 0;
  WorkerThread m_lineReloadThread, m_localizeThread;
  // The connection's recovery thread tells Outlook's thread its status lines by posts to this loop; a post
  // that comes after the disconnection finds the add-in gone and does nothing.
  platform::LoopPoster m_uiLoop;
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
  InvokeObserver m_invokeObserver;
  OneShotTimer m_speedDialTimer;  // the speed dials are asked for again a moment after a change
  CPopupCtrl m_PopupCtrl;
  HWND m_hParentWnd{};
  // Runs on Outlook's thread: at once when called there, else posted.
  void OnUiThread(std::function<void()> work);
  // The text of the IAddin method parsed into its kind.
  template <typename Kind>
  std::unique_ptr<Kind> Parsed(const std::string& text);
  // A contact list in the add-in's form, with the data source of a search (0: as parsed).
  std::unique_ptr<ContactQueryResultMessage> Contacts(const std::string& text, int32_t source);

  MicrosecondClock stopwatchClock_;
  int64_t m_stopwatchStart = 0;
  bool m_bStopwatchRunning = false;

  bool m_bConnected = false;
  std::atomic<bool> m_bExiting{false};
  bool m_bLoggingStarted = false;
  bool m_bProblemReportMade = false;
};

}  // namespace mailaddin
