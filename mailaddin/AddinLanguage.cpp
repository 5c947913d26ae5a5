// The command bar in the user's language: a change of language reported by the language manager reaches
// Outlook's thread through the add-in's IAddin, where every caption and tooltip is set again; the language
// menu holds one button per installed language pack, and a click on one loads that language and stores it.
#include <QImage>

#include <atomic>
#include <charconv>
#include <chrono>
#include <stdexcept>

#include "addincommon/AddinLog.h"
#include "addincommon/HubSession.h"
#include "mailaddin/Addin.h"
#include "platform/base/utf.h"
#include "platform/com/interface_table.h"
#include "platform/ui/resources.h"

namespace mailaddin {

using namespace platform::com;
using namespace platform::office;

namespace {

// A localization waits this long for the one before it. That one waits only for Outlook's thread, and its
// call is refused at once after the disconnection revoked the add-in, so the bound is reached only when
// Outlook's thread is held up.
constexpr auto kLocalizeWaitBound = std::chrono::milliseconds(5000);
constexpr const char* kLanguageButtonTag = "AboutLanguageButtonTag";
constexpr const char* kDefaultLanguageTag = "DefaultLanguageTag";
constexpr UINT kFlagBitmapId = 11, kFlagMaskId = 12;
// The language buttons come after the title, its spacer, "Default Language" and its spacer.
constexpr int32_t kFirstLanguageButton = 5;

std::string Narrow(const std::u16string& text) { return platform::Utf8FromUtf16(text); }
// A null text becomes an empty string, so optional names from a language pack or the settings can
// be passed straight in.
std::u16string Wide(const char* text) { return platform::Utf16FromUtf8(text ? text : ""); }

// A copy of the manager's flag, which the manager keeps.
Bitmap BitmapOf(HBITMAP image) {
  Bitmap bitmap;
  if (!image) return bitmap;
  // The conversion gives a separate image with 32 bits per pixel. The loop below relies on that
  // width when it reads each scan line as uint32_t.
  QImage pixels = image->image().convertToFormat(QImage::Format_ARGB32);
  bitmap.width = pixels.width();
  bitmap.height = pixels.height();
  bitmap.pixels.reserve(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
  // Rows are taken one at a time through constScanLine and appended without gaps, top row first,
  // so pixel (x, y) ends up at index y * width + x.
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(pixels.constScanLine(y));
    bitmap.pixels.insert(bitmap.pixels.end(), row, row + pixels.width());
  }
  return bitmap;
}

}  // namespace

// ---- click sinks of the language buttons ------------------------------------------------------------------
CAddin::MyButtonSinkImp::~MyButtonSinkImp() { Unadvise(); }

// Any earlier connection is dropped first, so one object listens to at most one button. When the
// connection fails the new sink is released again and the error goes back to the caller; m_sink is
// therefore set afterwards only if the button is really advised.
HRESULT CAddin::MyButtonSinkImp::Advise(const Ptr<ICommandBarControl>& button) {
  Unadvise();
  // The sink table's ids name the bar's own sinks; a language button's sink has none.
  m_sink = MakeObject<EventSink>(0, kDiidCommandBarButtonEvents, kDispidClick, [this](const auto& arguments) {
    // Argument 0 is the clicked control and argument 1 the by-reference cancel flag. Either may be
    // missing, and OnClick then gets an empty pointer or a null flag.
    Ptr<ICommandBarControl> clicked =
        arguments.empty() ? Ptr<ICommandBarControl>() : Query<ICommandBarControl>(arguments[0].object);
    bool* cancelDefault = arguments.size() > 1 ? arguments[1].boolRef : nullptr;
    OnClick(clicked, cancelDefault);
  });
  HRESULT result = m_sink->Advise(button.get());
  if (Failed(result)) m_sink.Reset();
  return result;
}

// Does nothing without a sink, so Advise and the destructor can both call it at any time. The
// callback holds a plain pointer to this object, and a COM event source keeps its own reference to
// an advised sink, so releasing m_sink alone would not end the calls: the sink has to be told to
// forget and be unadvised first.
void CAddin::MyButtonSinkImp::Unadvise() {
  if (!m_sink) return;
  m_sink->Forget();
  if (m_sink->Advised()) m_sink->Unadvise();
  m_sink.Reset();
}

// Clicks that come while the add-in is exiting are dropped. The call comes from Outlook's event
// dispatch, so exceptions end here and are only logged.
void CAddin::MyLanguageButtonSinkImp::OnClick(const Ptr<ICommandBarControl>& button, bool*) {
  if (!m_pAddin || m_pAddin->Exiting()) return;
  try {
    m_pAddin->OnClickButtonAboutLanguages(button);
  } catch (...) {
    LogFatal("OnClickButtonAboutLanguages exception");
  }
}

// ---- change of language (the language manager's thread) ----------------------------------------------------
void CAddin::OnLanguagePreferenceChanged(IXKULanguage*, zvLanguageEventArg* arg) {
  try {
    // Without an event argument both ids are 0 and the change still goes on; LocalizeGUI then
    // shows "Default Language" unless a pack in the list has the id 0.
    const LANGID oldId = arg ? arg->GetOldLanguageId() : 0;
    const LANGID currentId = arg ? arg->GetCurrentLanguageId() : 0;
    LogDebug("[+]OnLanguagePreferenceChanged - oldLang:%d - current Lang:%d", oldId, currentId);
    // The quit comes before the id is stored, so m_currentLanguageId keeps its earlier value when
    // there is no list.
    if (!m_pLanguageList) {
      LogError("[-]OnLanguagePreferenceChanged - language list NULL - quit");
      return;
    }
    // The id is stored before the thread starts, because LocalizeGUI reads it later on Outlook's
    // thread. The member is a plain integer shared by two threads, hence atomic_ref on both sides.
    // If two changes come close together, both passes may read the newer id, and the captions
    // still end up right.
    std::atomic_ref<uint16_t>(m_currentLanguageId).store(currentId);
    StartLocalizeGUIThread();
    LogDebug("[-]OnLanguagePreferenceChanged");
  } catch (...) {
    LogFatal("[-]OnLanguagePreferenceChanged exception");
  }
}

void CAddin::StartLocalizeGUIThread() {
  try {
    LogDebug("[+]StartLocalizeGUIThread");
    // The lock covers the wait and the start together, so two changes cannot both find the thread
    // ended and start over one another. This must not run on Outlook's thread: the wait would hold
    // up the very thread that the worker's call needs, and would last until the bound.
    std::lock_guard guard(m_csLocalizeThread);
    // Localizations run one after the other, in the order of the changes.
    if (!m_localizeThread.StopAndJoin(kLocalizeWaitBound)) {
      LogError("StartLocalizeGUIThread - the previous localization did not end in %d ms - let go",
               static_cast<int>(kLocalizeWaitBound.count()));
    }
    // The body captures a copy of the cookie and not the add-in. A localization that was let go
    // after the bound may still be running, and it holds no plain pointer to a CAddin that could
    // be gone by then.
    const uint32_t cookie = m_localizeCookie;
    m_localizeThread.Start([cookie](const std::atomic<bool>&) { LocalizeGUIThreadProc(cookie); });
    LogDebug("[-]StartLocalizeGUIThread");
  } catch (...) {
    LogFatal("StartLocalizeGUIThread exception");
  }
}

// The lock is taken before the bounded wait begins, so a StartLocalizeGUIThread already under way
// can add its own wait of up to five seconds to the bound given here.
bool CAddin::JoinLocalizeGUIThread(std::chrono::milliseconds bound) {
  std::lock_guard guard(m_csLocalizeThread);
  return m_localizeThread.StopAndJoin(bound);
}

// Runs on the worker thread and touches no control itself. It fetches a reference usable on this
// thread from the global interface table and invokes the add-in through it, which moves the work
// to Outlook's thread. Failures are only logged, and the result is 0 in every case.
unsigned CAddin::LocalizeGUIThreadProc(uint32_t cookie) {
  LogDebug("[+]LocalizeGUIThreadProc");
  try {
    Ptr<IDispatch> addin = GetMarshalledAddinReference(&InterfaceTable::Global(), cookie);
    if (!addin) {
      LogError("CAddin::LocalizeGUIThreadProc - can't get Addin reference");
    } else {
      // Waits for Outlook's thread; refused at once once the add-in is revoked.
      HRESULT result = addin->Invoke(kDispLocalizeGUI, {Argument::Int32(0)});
      if (Failed(result)) LogDebug("LocalizeGUIThreadProc - call refused - %s", ResultText(result).c_str());
    }
  } catch (...) {
    LogFatal("LocalizeGUIThreadProc Exception");
  }
  LogDebug("[-]LocalizeGUIThreadProc");
  return 0;
}

// ---- the localization pass (Outlook's thread) --------------------------------------------------------------
void CAddin::LocalizeGUI() {
  LogDebug("LocalizeGUI");
  auto text = [this](unsigned id, const char16_t* defaultText) { return GetString(id, defaultText); };

  // Each part of the pass has its own try block. An exception skips the rest of its own part only,
  // so trouble with the language menu does not keep the call buttons from being set.
  try {
    const LANGID current = std::atomic_ref<uint16_t>(m_currentLanguageId).load();
    std::u16string caption = text(21043, u"Current Language") + u": ";
    ILanguageInfo* chosen = nullptr;
    if (m_pLanguageList) {
      // The first pack with the current id wins and null entries are stepped over. Without a list
      // or a match, chosen stays null and the caption ends in the fixed words "Default Language".
      // A match named German gives "Current Language: German" where the English texts are in use.
      for (int i = 0; i < m_pLanguageList->GetCount() && !chosen; ++i) {
        ILanguageInfo* info = m_pLanguageList->Get(i);
        if (info && info->GetLanguageId() == current) chosen = info;
      }
    }
    caption += chosen ? Wide(chosen->GetEnglishName()) : u"Default Language";
    if (m_spPopupLanguages) m_spPopupLanguages->SetCaption(caption);
  } catch (...) {
    LogFatal("LocalizeGUI - Update language selection exception");
  }

  try {
    // Item 1 is the placeholder only while there are no lines; with lines present the same call
    // would overwrite the first line's text. The box is enabled for the change if need be and then
    // put back as it was.
    if (m_PhoneLines.empty() && m_spCmdPhoneLineBox) {
      const bool disabled = !m_spCmdPhoneLineBox->Enabled();
      if (disabled) m_spCmdPhoneLineBox->SetEnabled(true);
      m_spCmdPhoneLineBox->SetList(1, text(324, u"No Phone Lines Are Available"));
      if (disabled) m_spCmdPhoneLineBox->SetEnabled(false);
    }
  } catch (...) {
    LogFatal("LocalizeGUI - Localize phone lines exception");
  }

  try {
    // The ampersand stands before the letter that serves as the access key, so "&Dial" answers to
    // D. Translated captions need one of their own.
    UpdateButton(m_spBtnDial, text(102, u"&Dial"), text(151, u"Click to make a new call"));
    UpdateButton(m_spBtnHold, text(107, u"H&old"), text(107, u"Click to Hold a call"));
    UpdateButton(m_spBtnResume, text(122, u"Res&ume"), text(169, u"Click to Resume a call"));
    UpdateButton(m_spBtnAnswer, text(103, u"An&swer"), text(153, u"Click to Answer a call"));
    UpdateButton(m_spBtnHangUp, text(104, u"Hang &Up"), text(154, u"Click to Hang Up a call"));
    if (m_spCmdPhoneLineBox) m_spCmdPhoneLineBox->SetTooltipText(text(173, u"Select a line for Dial,Answer,Hangup..."));
    if (m_spCmdComboNumber) {
      m_spCmdComboNumber->SetTooltipText(
          text(172, u"Enter a name to Search or a number to Dial, Forward, Pickup..."));
    }
  } catch (...) {
    LogFatal("LocalizeGUI - Localize buttons exception");
  }

  try {
    auto tooltip = [](const Ptr<ICommandBarControl>& control, const std::u16string& tip) {
      if (control) control->SetTooltipText(tip);
    };
    auto caption = [](const Ptr<ICommandBarControl>& control, const std::u16string& words) {
      if (control) control->SetCaption(words);
    };
    tooltip(m_spBtnAboutIcon, text(446, u"Click to see Help options"));
    tooltip(m_spPopupAbout, text(446, u"Click to see Help options"));
    // These two captions carry values from the settings, so without a configuration they are left
    // as they are. A missing mail address is treated as empty, which also disables the mail
    // button.
    if (m_pXkuCfg) {
      const std::string address = m_pXkuCfg->GetSupportEmail() ? m_pXkuCfg->GetSupportEmail() : "";
      UpdateButton(m_spBtnEmailSupport, text(21042, u"Email Support") + u": " + Wide(address.c_str()),
                   text(455, u"Click to compose an email"));
      if (m_spBtnEmailSupport) m_spBtnEmailSupport->SetEnabled(!address.empty());
      UpdateButton(m_spBtnPhoneSupport, text(21041, u"Phone Support") + u": " + Wide(m_pXkuCfg->GetSupportPhone()),
                   text(457, u"Click to call our representative"));
    }
    UpdateButton(m_spBtnHelp, text(447, u"Help"), text(448, u"Help"));
    UpdateButton(m_spBtnHide, text(449, u"Hide Toolbar"), text(450, u"Click to hide the toolbar"));
    UpdateButton(m_spBtnHomePage, text(451, u"Parleon Desk Online"), text(452, u"Click to go to Zorvane homepage"));
    UpdateButton(m_spBtnOptions, text(458, u"Options"), text(459, u"Options"));
    UpdateButton(m_spBtnUpdate, text(460, u"Check for Updates"), text(461, u"Check Available Updates"));
    UpdateButton(m_spBtnFeedback, text(462, u"Send Us Feedback"), text(463, u"Send us your feedback"));
    UpdateButton(m_spBtnReport, text(506, u"Report Problems"),
                 text(508, u"The toolbar will automatically detect and repair found problems"));
    caption(m_spPopupConnectionStatus, text(526, u"Connection Status"));
    caption(m_spPopupContactUs, text(453, u"Contact us"));
    struct Level {
      unsigned captionId;
      const char16_t* captionText;
      unsigned tipId;
      const char16_t* tipText;
    };
    // The row's place is the index into m_spBtnLog: row 0 words the button in slot 0, row 5 the
    // one in slot 5. Rows must not be reordered on their own, and a further row needs the loop
    // bound of 6 and the button array to grow with it.
    static const Level kLevels[] = {
        {478, u"Fatal (Lowest: Log critical errors only)", 479, u"only exceptions will be logged"},
        {480, u"Error", 481, u""},
        {482, u"Warn", 483, u""},
        {484, u"Info", 486, u""},
        {488, u"Debug", 490, u""},
        {491, u"Trace (Highest: Log all general information)", 493, u"all debug information will be logged"},
    };
    for (int level = 0; level < 6; ++level) {
      const Level& words = kLevels[level];
      UpdateButton(m_spBtnLog[level], text(words.captionId, words.captionText), text(words.tipId, words.tipText));
    }
    UpdateButton(m_spBtnLogDisable, text(495, u"Disable Logging"), text(499, u"Stop writing to the log file"));
    if (m_pXkuCfg) {
      caption(m_spPopupDebug,
              DebugLoggingCaption(m_pXkuCfg->GetWriteLog(), m_pXkuCfg->GetDebugLogLevel(), 503, u"Trace"));
    }
    UpdateButton(m_spBtnAutoRecoveryOn, text(517, u"On"), text(518, u"Turn on Auto Recovery"));
    UpdateButton(m_spBtnAutoRecoveryOff, text(519, u"Off"), text(521, u"Turn off Auto Recovery"));
    if (m_pXkuCfg) {
      // The popup shows the present choice in its own caption, such as "Auto Recovery: On", so it
      // is put together again from the setting and the newly worded On or Off.
      const bool on = m_pXkuCfg->GetAutoRecoveryEnable();
      ShowAutoRecoveryChoice(on);
      caption(m_spPopupAutoRecovery, text(516, u"Auto Recovery") + u": " + (on ? text(517, u"On") : text(519, u"Off")));
    }
    UpdateButton(m_spBtnReconnect, text(551, u"Reconnect"), text(552, u"Click to Reconnect to servers"));
    UpdateButton(m_spBtnReloadLines, text(553, u"Reload Phonelines"), text(554, u"Click to reload Phone Lines"));
    UpdateButton(m_spBtnReloadStatus, text(556, u"Reload User Status"),
                 text(556, u"Click to refresh User's Presence Info"));
    UpdateButton(m_spBtnAboutDialog, text(559, u"About Parleon Desk"), text(562, u""));
  } catch (...) {
    LogFatal("LocalizeGUI - Localize about menu exception");
  }

  try {
    // The step passed is the one already held: the text is renewed and the connection does not
    // move on.
    UpdateConnectivityInfo(m_nConnectionStep, u"");
    if (m_spLanguagesTitle) m_spLanguagesTitle->SetCaption(text(21044, u"Supported Languages"));
    // The table holds the address of each menu item's pointer, so no references are counted here,
    // and a copy of each server's state as it is at this moment. Items that were never made are
    // skipped in the loop.
    const std::pair<const Ptr<ICommandBarControl>*, std::pair<ServerType, bool>> servers[] = {
        {&m_spStatusLocalSip, {kServerLocalSip, m_bLocalSipServerUp}},
        {&m_spStatusCallController, {kServerCallController, m_bCallControllerUp}},
        {&m_spStatusDatabase, {kServerDatabase, m_bDatabaseServerUp}},
        {&m_spStatusPresence, {kServerPresence, m_bPresenceServerUp}},
        {&m_spStatusAutomation, {kServerAutomation, m_bAutomationServerUp}},
    };
    for (const auto& [item, server] : servers) {
      if (*item) (*item)->SetCaption(hub_session::ServerItemText(text, server.first, server.second));
    }
    // A line's text is built when it is set, so each line has to be described again in the new
    // language. Lines without a place in the box are stepped over inside the call.
    for (const auto& line : m_PhoneLines) UpdatePhoneLineDescription(line.get());
  } catch (...) {
    LogFatal("LocalizeGUI - Localize Server status, Presence, SpeedDial exception");
  }
}

// The choice is marked by style: the chosen button shows icon and caption, the other its caption
// only. Both have to be set, or after a switch from On to Off both buttons would show the icon.
void CAddin::ShowAutoRecoveryChoice(bool on) {
  const Ptr<ICommandBarControl>& chosen = on ? m_spBtnAutoRecoveryOn : m_spBtnAutoRecoveryOff;
  const Ptr<ICommandBarControl>& other = on ? m_spBtnAutoRecoveryOff : m_spBtnAutoRecoveryOn;
  if (chosen) {
    chosen->SetStyle(kButtonIconAndCaption);
    SetButtonIcon(chosen, 337, true);
  }
  if (other) other->SetStyle(kButtonCaption);  // keeps its picture
}

// ---- the language menu (Outlook's thread) -------------------------------------------------------------------
Ptr<ICommandBarControl> CAddin::AddButton2(const Ptr<ICommandBarControls>& controls, HBITMAP picture,
                                           const std::u16string& caption, const std::u16string& tag,
                                           const std::u16string& tooltip, bool visible, bool enabled, HBITMAP mask) {
  LogTrace("AddButton2");
  // Declared outside the try block so that a button already made is still returned when its
  // picture fails; a flag that is refused costs only the picture. If MakeButton itself throws, the
  // result is empty, and LoadAvailableLanguages tests for that.
  Ptr<ICommandBarControl> button;
  try {
    button = MakeButton(controls, caption, tag, tooltip, visible, enabled);
    if (picture) {
      if (Failed(button->SetPictureBitmap(BitmapOf(picture)))) LogFatal("SetButtonIcon - the picture was refused");
      // Only the version that takes masks gets one, as with the resource pictures.
      if (mask && OutlookMajor() == 11 && Failed(button->SetMaskBitmap(BitmapOf(mask)))) {
        LogFatal("Setbuttonmask - the mask was refused");
      }
    }
  } catch (...) {
    LogFatal("AddButton2 - exception");
  }
  return button;
}

// The sinks go first, each detaching itself in its destructor while m_LanguageButtons still holds
// the buttons. Only references are dropped here; the controls stay in the menu until
// LoadAvailableLanguages deletes them.
void CAddin::ReleaseLanguageButtons() {
  m_LanguageButtonSinks.clear();
  m_LanguageButtons.clear();
}

void CAddin::LoadAvailableLanguages() {
  LogDebug("LoadAvailableLanguages");
  // With no packs the function leaves before it touches the menu, so buttons from an earlier load
  // stay in place.
  if (!m_pLanguageList || m_pLanguageList->GetCount() <= 0) return;
  try {
    Ptr<ICommandBarControls> items = m_spPopupLanguages ? m_spPopupLanguages->Controls() : Ptr<ICommandBarControls>();
    if (!items) throw std::runtime_error("no language menu");
    // From the end, so that a control that will not go is stepped over.
    for (int32_t position = items->Count(); position >= kFirstLanguageButton; --position) {
      try {
        Ptr<ICommandBarControl> control = items->Item(position);
        if (!control) throw std::runtime_error("no control");
        // The tag is read before the control is deleted, since it is the key to the sink. A
        // control whose tag is not in the map is simply deleted.
        auto sink = m_LanguageButtonSinks.find(Narrow(control->Tag()));
        if (sink != m_LanguageButtonSinks.end()) m_LanguageButtonSinks.erase(sink);  // detached as it goes
        if (Failed(control->Delete())) throw std::runtime_error("not deleted");
      } catch (...) {
        LogFatal("LoadAvailableLanguages - delete language buttons exception");
      }
    }
    // Clears the button references, and the sinks whose controls were not met in the loop.
    ReleaseLanguageButtons();

    const int count = m_pLanguageList->GetCount();
    // Filled with empty pointers first, so that a button's index here equals its pack's index in
    // the list even when a pack is null or its button could not be made.
    m_LanguageButtons.assign(static_cast<size_t>(count), Ptr<ICommandBarControl>());
    for (int i = 0; i < count; ++i) {
      ILanguageInfo* info = m_pLanguageList->Get(i);
      if (!info) continue;
      // The tag carries the pack's index, so the first pack gets AboutLanguageButtonTag0.
      // OnClickButtonAboutLanguages reads the number back out of it, and the two must keep to one
      // format.
      const std::string tag = kLanguageButtonTag + std::to_string(i);
      Ptr<ICommandBarControl> button =
          AddButton2(items, info->GetCountryFlag(kFlagBitmapId), Wide(info->GetEnglishName()), Wide(tag.c_str()), u"",
                     true, true, info->GetCountryFlagMask(kFlagMaskId));
      m_LanguageButtons[static_cast<size_t>(i)] = button;
      if (!button) continue;
      auto sink = std::make_unique<MyLanguageButtonSinkImp>(this);
      HRESULT result = sink->Advise(button);
      if (Failed(result)) LogError("LoadAvailableLanguages - %s not advised (%s)", tag.c_str(), ResultText(result).c_str());
      // The map owns the sink, and its key is the button's tag, by which the deletion loop finds
      // it at the next load.
      m_LanguageButtonSinks[tag] = std::move(sink);
    }
  } catch (...) {
    LogFatal("LoadAvailableLanguages exception");
  }
}

void CAddin::OnClickButtonAboutLanguages(const Ptr<ICommandBarControl>& button) {
  LogDebug("[+]OnClickButtonAboutLanguages");
  if (!m_pLanguageList || !button) return;
  const std::string tag = Narrow(button->Tag());
  const std::u16string caption = u"Current Language: " + button->Caption();
  // An index of -1 stands for the default language and reaches the manager only through
  // kDefaultLanguageTag. For any other tag -1 means that it could not be read, and the range check
  // below stops it.
  int index = -1;
  if (tag != kDefaultLanguageTag) {
    const std::string prefix = kLanguageButtonTag;
    // A tag without the prefix leaves digits at the end of the text, so from_chars finds nothing
    // and reports an error. With the prefix, "2" gives 2, while "2x" stops short of the end and is
    // turned into -1.
    const char* digits = tag.c_str() + (tag.rfind(prefix, 0) == 0 ? prefix.size() : tag.size());
    const char* end = tag.c_str() + tag.size();
    auto [stop, error] = std::from_chars(digits, end, index);
    if (error != std::errc() || stop != end) index = -1;
    // The index is checked against the list as it is now, which need not be as long as it was when
    // the menu was built.
    if (index < 0 || index >= m_pLanguageList->GetCount()) {
      LogError("CAddin::OnClickButtonAboutLanguages - button index:%d out of bound", index);
      return;
    }
  }
  // Set before the language is loaded, so that a localization following the change can replace
  // this English wording.
  if (m_spPopupLanguages) m_spPopupLanguages->SetCaption(caption);
  if (m_pLangMan) {
    m_pLangMan->LoadLanguageInList(index);
    std::string name, code;
    int id = 0;
    // The language is read back from the manager and not taken from the clicked pack, so what is
    // stored is what the manager reports as current. If it reports none, an empty name, an empty
    // code and the id 0 are stored.
    if (ILanguageInfo* current = m_pLangMan->GetCurrentLanguageInfo()) {
      name = current->GetEnglishName() ? current->GetEnglishName() : "";
      code = current->GetAbbreviation() ? current->GetAbbreviation() : "";
      id = current->GetLanguageId();
    }
    if (m_pXkuCfg) {
      m_pXkuCfg->SetLanguageName(name.c_str(), true);
      m_pXkuCfg->SetLanguageId(id, true);
      m_pXkuCfg->SetLanguageCode(code.c_str(), true);
      m_pXkuCfg->save(Configure::GetSettingsFilePath().c_str());
    }
  }
  LogDebug("[-]OnClickButtonAboutLanguages");
}

}  // namespace mailaddin
