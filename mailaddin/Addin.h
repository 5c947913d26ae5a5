// The mail add-in object: the mail client connects it at start (settings, log, language packs, the command bar
// with its controls and event sinks, the hub session) and disconnects it at the end. It lives on the client's
// user-interface thread; other threads reach it only through IAddin taken from the interface table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "config/IXKUUtils.h"
#include "language/IXKULanguage.h"
#include "mailaddin/AddinIds.h"
#include "mailaddin/EventSink.h"
#include "mailaddin/WorkerThread.h"
#include "platform/office/office.h"

namespace mailaddin {

using platform::com::HRESULT;
using platform::com::Ptr;
using platform::office::ICommandBarControl;
using platform::office::ICommandBarControls;

// The stopwatch of the command bars' update handler: microseconds from a fixed start.
using MicrosecondClock = std::function<int64_t()>;
MicrosecondClock PerformanceCounterClock();

class CAddin final : public zvLanguageDelegate,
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

  // The About dialog's texts by control id, as the dialog shows them.
  struct DialogText {
    int control;
    std::string text;
  };
  static std::vector<DialogText> AboutDialogTexts();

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

 private:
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

  // Entry points that the hub session, the line model, the call actions, the languages, the dial box and the
  // problem report fill (they take their call and do nothing yet).
  void ClearPhoneLines(bool withLineBox);
  void RefreshButtonStatus(bool all, int state, int callId, int lineId, int addressId);
  void LoadAvailableLanguages();
  void CreateSIPObjs();
  void StartSipReconnectThread(bool forced);
  void StopSipReconnectThread();
  void UnsubscribeAll(bool withDesktopClient);
  void ClearListenerReferences();
  void CloseHubSession();
  void EmailLogFile();
  void OnClickButtonDial();
  void OnClickButtonHangUp();
  void OnClickButtonHold();
  void OnClickButtonResume();
  void OnClickButtonAnswer();
  void OnClickButtonPhoneSupport();
  void OnClickButtonOptions();
  void OnClickButtonReconnect();
  void OnClickButtonReloadPhoneLines();
  void OnClickButtonAboutLanguages(const Ptr<ICommandBarControl>& button);
  void OnPhoneLineBoxSelect();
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
  WorkerThread m_recoveryThread, m_lineReloadThread, m_localizeThread;

  MicrosecondClock stopwatchClock_;
  int64_t m_stopwatchStart = 0;
  bool m_bStopwatchRunning = false;

  bool m_bConnected = false;
  std::atomic<bool> m_bExiting{false};
  bool m_bLoggingStarted = false;
  bool m_bProblemReportMade = false;
  bool m_bLocalSIPServerConnected = false;
};

}  // namespace mailaddin
