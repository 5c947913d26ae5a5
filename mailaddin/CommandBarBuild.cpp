// The add-in's command bar: every control in creation order, the three operations that make controls, and the
// event sinks with their sources.
#include <stdexcept>

#include "addincommon/AddinLog.h"
#include "mailaddin/Addin.h"

namespace mailaddin {

using namespace platform::com;
using namespace platform::office;

namespace {

// The bar's name, also its caption in the client.
constexpr const char16_t* kBarName = u"Parleon Desk";
// A caption built in a buffer of 256 wide characters keeps at most 255 of them.
constexpr size_t kCaptionBuffer = 256;

std::u16string Bounded(std::u16string text) {
  // The limit leaves room for the terminating zero of a 256-character buffer: a text of 300
  // characters is cut to 255, one of 255 stays whole.
  if (text.size() > kCaptionBuffer - 1) text.resize(kCaptionBuffer - 1);
  return text;
}

// A popup made in place, as the About menu's popups are: Visible, Caption, Enabled, TooltipText (when given)
// and Tag, in this order.
Ptr<ICommandBarControl> InlinePopup(const Ptr<ICommandBarControls>& controls, const std::u16string& caption,
                                    const std::u16string* tooltip, const std::u16string& tag) {
  // Failures are thrown, not returned, because the caller goes on to fill the popup.
  // BuildCommandBar catches them and stops building there.
  if (!controls) throw std::invalid_argument("no controls");
  Ptr<ICommandBarControl> popup = controls->Add(kControlPopup, true);
  if (!popup) throw std::runtime_error("no popup");
  popup->SetVisible(true);
  popup->SetCaption(caption);
  popup->SetEnabled(true);
  // A null pointer leaves the tooltip untouched, while a pointer to an empty string writes an
  // empty one. "Contact us" uses the first form and "Debug Logging" the second.
  if (tooltip) popup->SetTooltipText(*tooltip);
  popup->SetTag(tag);
  return popup;
}

Ptr<ICommandBarControls> ItemsOf(const Ptr<ICommandBarControl>& popup) {
  // An empty popup and a popup without a collection end in the same throw, so whoever gets a
  // result can add items to it without a further test.
  Ptr<ICommandBarControls> items = popup ? popup->Controls() : Ptr<ICommandBarControls>();
  if (!items) throw std::runtime_error("no menu items");
  return items;
}

}  // namespace

// Either a complete button is returned or an exception leaves; no empty pointer comes back.
// AddButton relies on this and does its catching around the call.
Ptr<ICommandBarControl> CAddin::MakeButton(const Ptr<ICommandBarControls>& controls, const std::u16string& caption,
                                           const std::u16string& tag, const std::u16string& tooltip, bool visible,
                                           bool enabled) {
  if (!controls) throw std::invalid_argument("E_POINTER");
  Ptr<ICommandBarControl> button = controls->Add(kControlButton, true);
  if (!button) throw std::runtime_error("no button");
  button->SetStyle(kButtonIconAndCaption);
  button->SetCaption(caption);
  button->SetTag(tag);
  button->SetTooltipText(tooltip);
  button->SetEnabled(enabled);
  // Visibility is set last, after caption, tag, tooltip and enabled state are in place.
  button->SetVisible(visible);
  return button;
}

Ptr<ICommandBarControl> CAddin::AddButton(Ptr<ICommandBarControl>& button, int face, const std::u16string& caption,
                                          const std::u16string& tag, const std::u16string& tooltip,
                                          const Ptr<ICommandBarControls>& controls, bool visible, bool enabled,
                                          int mask) {
  LogTrace("AddButton");
  try {
    // The member is assigned only once MakeButton has returned. If it throws, the member keeps its
    // earlier value, which is empty on a first build, so code that uses these buttons must test
    // them.
    button = MakeButton(controls, caption, tag, tooltip, visible, enabled);
    // Face 0 means a button without a picture, and the mask is then not looked at either. The two
    // Auto Recovery choices use this to mark just one of them.
    if (face > 0) {
      SetButtonIcon(button, face, true);
      if (mask > 0) Setbuttonmask(button, mask);
    }
  } catch (...) {
    // Swallowing the exception keeps one refused button from ending BuildCommandBar: the controls
    // after it are still made.
    LogFatal("AddButton - exception");
  }
  return button;
}

Ptr<ICommandBarControl> CAddin::AddPopup(Ptr<ICommandBarControl>& popup, const Ptr<ICommandBarControls>& controls,
                                         const std::u16string& caption, const std::u16string& tag, bool visible,
                                         bool enabled, const std::u16string& tooltip) {
  // Unlike AddButton, this lets its exceptions out, because a menu that does not exist cannot take
  // the items meant for it.
  if (!controls) throw std::invalid_argument("E_POINTER");
  // The result goes straight into the caller's member, so after a failed Add that returns nothing
  // the member is empty, not left at an older popup.
  popup = controls->Add(kControlPopup, true);
  if (!popup) throw std::runtime_error("no popup");
  popup->SetVisible(visible);
  popup->SetCaption(caption);
  popup->SetEnabled(enabled);
  popup->SetTooltipText(tooltip);
  popup->SetTag(tag);
  return popup;
}

bool CAddin::AddGroupSpacer(const Ptr<ICommandBarControls>& controls) {
  if (!controls) return false;
  Ptr<ICommandBarControl> spacer = controls->Add(kControlButton, false);
  if (!spacer) return false;
  // The spacer is a hidden button whose only use is to carry the begin-group mark. The visible
  // items need no mark of their own, so a neighbour can be hidden or moved without taking the mark
  // with it.
  spacer->SetVisible(false);
  spacer->SetBeginGroup(true);
  // BuildCommandBar does not look at the result, so a missing spacer costs a dividing line and
  // nothing more.
  return true;
}

// The caller passes the id and text for the Trace label because the two callers use different ids:
// 491 when the bar is built and 503 after a menu click.
std::u16string CAddin::DebugLoggingCaption(bool on, int level, unsigned traceId, const char16_t* traceText) {
  std::u16string label;
  // When logging is off the level plays no part. With the texts given here, off yields "Debug
  // Logging: Disabled" and on with level 2 yields "Debug Logging: Warn".
  if (!on) {
    label = GetString(505, u"Disabled");
  } else {
    switch (level) {
      case 0: label = GetString(504, u"Fatal"); break;
      case 1: label = GetString(480, u"Error"); break;
      case 2: label = GetString(482, u"Warn"); break;
      case 3: label = GetString(484, u"Info"); break;
      case 4: label = GetString(488, u"Debug"); break;
      case 5: label = GetString(traceId, traceText); break;
      // A level outside 0 to 5 leaves the label empty, so the caption ends after the colon.
      // ChangeDebugOption limits the level before it comes here; the value read from the
      // configuration in BuildCommandBar arrives as stored.
      default: break;
    }
  }
  return GetString(502, u"Debug Logging") + u": " + label;
}

// Controls are appended one after another, so the order of the statements is the order on the bar
// and in the menus. A popup has to be made, and its items fetched with ItemsOf, before anything
// can go into it. m_spCmdBars must be set before the call.
void CAddin::BuildCommandBar() {
  try {
    // A bar that cannot be made ends the whole build through the throw below, since every later
    // control hangs on its collection.
    m_spCmdBar = m_spCmdBars->Add(kBarName, kBarTop, true);
    if (!m_spCmdBar) throw std::runtime_error("no bar");
    Ptr<ICommandBarControls> bar = m_spCmdBar->Controls();
    if (!bar) throw std::runtime_error("no bar controls");

    // The icon button and the About menu.
    const std::u16string helpTip = u"Click to see Help options";
    // The icon button and the popup after it work as a pair: the button shows the picture, the
    // popup has only a space as caption, and a click on the button opens the popup through
    // ShowButtonDropDown.
    AddButton(m_spBtnAboutIcon, 207, u"", u"AboutTag", helpTip, bar, true, true, 331);
    m_spPopupAbout = InlinePopup(bar, u" ", &helpTip, u"PopupAbout");
    Ptr<ICommandBarControls> about = ItemsOf(m_spPopupAbout);

    AddButton(m_spBtnHelp, 243, u"Help", u"HelpTag", u"Help", about, true, true, 291);
    AddButton(m_spBtnHide, 250, u"Hide Toolbar", u"AboutHideTag", u"Click to hide the toolbar", about, true, true, 292);
    AddGroupSpacer(about);
    AddButton(m_spBtnHomePage, 214, u"Parleon Desk Online", u"AboutHomePageTag", u"Click to go to Zorvane homepage",
              about, true, true, 294);

    m_spPopupContactUs = InlinePopup(about, u"Contact us", nullptr, u"PopupContactUs");
    Ptr<ICommandBarControls> contact = ItemsOf(m_spPopupContactUs);
    std::u16string email = GetString(454, u"Email Support: ");
    std::u16string phone = GetString(456, u"Phone Support: ");
    bool hasPhone = false;
    // Without a configuration both captions stay as bare labels, and hasPhone stays false.
    if (m_pXkuCfg) {
      const char* address = m_pXkuCfg->GetSupportEmail();
      const char* number = m_pXkuCfg->GetSupportPhone();
      if (address) email += Utf16(address);
      if (number) phone += Utf16(number);
      // The pointer is tested before its first character is read, so a null number and an empty
      // one both count as no phone.
      hasPhone = number && *number;
    }
    // Address and number come from the configuration and may have any length, so the joined
    // captions pass through Bounded.
    AddButton(m_spBtnEmailSupport, 234, Bounded(email), u"ContactEmailTag",
              GetString(455, u"Click to compose an email"), contact, true, true, 284);
    // hasPhone is used for both visible and enabled, so the phone entry disappears from the menu
    // when there is no number to call.
    AddButton(m_spBtnPhoneSupport, 326, Bounded(phone), u"ContactPhoneTag",
              GetString(457, u"Click to call our representative"), contact, hasPhone, hasPhone, 327);

    AddButton(m_spBtnOptions, 224, GetString(458, u"Options"), u"AboutOptionsTag", GetString(459, u"Options"), about,
              true, true, 311);
    AddButton(m_spBtnUpdate, 248, GetString(460, u"Check for Updates"), u"UpdateTag",
              GetString(461, u"Check Available Updates"), about, false, true, 321);
    AddButton(m_spBtnFeedback, 244, GetString(462, u"Send Us Feedback"), u"FeedbackTag",
              GetString(463, u"Send us your feedback"), about, true, true, 285);
    AddGroupSpacer(about);

    const std::u16string none;
    m_spPopupDebug = InlinePopup(about, u"Debug Logging", &none, u"AboutDebugLoggingTag");
    Ptr<ICommandBarControls> debug = ItemsOf(m_spPopupDebug);
    // The index in m_spBtnLog is the log level itself: AddSinks connects entry i with
    // ChangeDebugOption(true, i), and DebugLoggingCaption names the same numbers. Reordering the
    // entries means changing all three places.
    AddButton(m_spBtnLog[0], 377, GetString(478, u"Fatal (Lowest: Log critical errors only)"), u"LogFatalTag",
              GetString(479, u"only exceptions will be logged"), debug, true, true, 333);
    AddButton(m_spBtnLog[1], 260, GetString(480, u"Error"), u"LogErrorTag", GetString(481, u""), debug, true, true, 279);
    AddButton(m_spBtnLog[2], 260, GetString(482, u"Warn"), u"LogWarnTag", GetString(483, u""), debug, true, true, 279);
    AddButton(m_spBtnLog[3], 260, GetString(484, u"Info"), u"LogDebugTag", GetString(486, u""), debug, true, true, 279);
    AddButton(m_spBtnLog[4], 260, GetString(488, u"Debug"), u"LogDebugTag", GetString(490, u""), debug, true, true, 279);
    AddButton(m_spBtnLog[5], 378, GetString(491, u"Trace (Highest: Log all general information)"), u"LogTraceTag",
              GetString(493, u"all debug information will be logged"), debug, true, true, 335);
    AddGroupSpacer(debug);
    AddButton(m_spBtnLogDisable, 376, GetString(495, u"Disable Logging"), u"LogDisableLoggingTag",
              GetString(499, u"Stop writing to the log file"), debug, true, true, 334);
    if (m_pXkuCfg) {
      // The popup had to exist before its items, so it starts with a plain caption. This replaces
      // it with the stored state; without a configuration the plain caption stays.
      m_spPopupDebug->SetCaption(
          DebugLoggingCaption(m_pXkuCfg->GetWriteLog(), m_pXkuCfg->GetDebugLogLevel(), 491, u"Trace"));
    }

    AddButton(m_spBtnReport, 261, GetString(506, u"Report Problems"), u"ReportProblemTag",
              GetString(508, u"The toolbar will automatically detect and repair found problems"), about, true, true,
              305);
    AddGroupSpacer(about);
    AddGroupSpacer(about);

    // No configuration counts as Auto Recovery off, and the pictures and caption below then show
    // Off.
    bool recovery = m_pXkuCfg && m_pXkuCfg->GetAutoRecoveryEnable();
    AddPopup(m_spPopupAutoRecovery, about, GetString(516, u"Auto Recovery"), u"AboutAutoRecoveryTag", true, true,
             none);
    Ptr<ICommandBarControls> autoRecovery = ItemsOf(m_spPopupAutoRecovery);
    // The picture marks the active choice. With recovery true, On gets face 337 and mask 338 while
    // Off gets 0 and 0, for which AddButton sets no picture; with recovery false it is the other
    // way round.
    AddButton(m_spBtnAutoRecoveryOn, recovery ? 337 : 0, GetString(517, u"On"), u"AutoRecoveryOnTag",
              GetString(518, u"Turn on Auto Recovery"), autoRecovery, true, true, recovery ? 338 : 0);
    AddButton(m_spBtnAutoRecoveryOff, recovery ? 0 : 337, GetString(519, u"Off"), u"AutoRecoveryOffTag",
              GetString(521, u"Turn off Auto Recovery"), autoRecovery, true, true, recovery ? 0 : 338);
    // AddPopup gave the popup a caption without a state; now that recovery is known the state is
    // added. SetAutoRecovery rewrites this caption after each click.
    m_spPopupAutoRecovery->SetCaption(std::u16string(u"Auto Recovery: ") + (recovery ? u"On" : u"Off"));

    AddPopup(m_spPopupConnectionStatus, about, GetString(526, u"Connection Status"), u"AboutConnectionStatusTag", true,
             true, none);
    Ptr<ICommandBarControls> status = ItemsOf(m_spPopupConnectionStatus);
    // The status entries all start as "Disconnected" with the picture for that state, so the menu
    // claims no connection that has not been reported. Each entry is kept in its own member, which
    // makes it reachable for a later change.
    AddButton(m_spStatusLocalSip, 381, GetString(527, u"Local Sip Server: Disconnected"),
              u"LocalSIPServerConnectionStatusTag", GetString(528, u"Status of Local Sip Server"), status, true, true,
              382);
    AddGroupSpacer(status);
    AddButton(m_spStatusCallController, 381, GetString(530, u"CallController: Disconnected"),
              u"CallControllerConnectionStatusTag", GetString(531, u"Status of CallController"), status, true, true,
              382);
    AddButton(m_spStatusDatabase, 381, GetString(533, u"Database Server: Disconnected"), u"DBServerConnectionStatusTag",
              GetString(535, u"Status of Database Server"), status, true, true, 382);
    AddButton(m_spStatusPresence, 381, GetString(537, u"Presence Server: Disconnected"),
              u"PresenceServerConnectionStatusTag", GetString(538, u"Status of Presence Server"), status, true, true,
              382);
    AddButton(m_spStatusAutomation, 381, GetString(540, u"Automation Server: Disconnected"),
              u"AutomationServerConnectionStatusTag", GetString(541, u"Status of Automation Server"), status, true,
              true, 382);
    AddGroupSpacer(status);
    AddButton(m_spStatusToolbar, 384, GetString(543, u"Outlook Toolbar: Disconnected"), u"OLTBConnectionStatusTag",
              GetString(545, u"Status of XKU Outlook Toolbar"), status, true, true, 385);
    AddGroupSpacer(status);
    AddButton(m_spBtnReconnect, 386, GetString(551, u"Reconnect"), u"ReconnectConnectionStatusTag",
              GetString(552, u"Click to Reconnect to servers"), status, true, true, 336);
    AddButton(m_spBtnReloadLines, 274, GetString(553, u"Reload Phone Lines"), u"ReloadPhoneLinesConnectionStatusTag",
              GetString(554, u"Click to reload Phone Lines"), status, true, true, 303);
    AddButton(m_spBtnReloadStatus, 222, GetString(556, u"Reload User Status"), u"ReloadStatusConnectionStatusTag",
              GetString(556, u"Click to refresh User's Presence Info"), status, true, true, 313);
    AddGroupSpacer(status);

    const std::u16string languagesTip = u"Click to see list of supported languages";
    m_spPopupLanguages = InlinePopup(about, u"Current Language: Default Language", &languagesTip, u"AboutLanguagesTag");
    Ptr<ICommandBarControls> languages = ItemsOf(m_spPopupLanguages);
    // The title is a button created disabled and without a picture, so it reads as a heading and
    // cannot be chosen. The entry for the default language below it is enabled and gets its click
    // from AddSinks.
    AddButton(m_spLanguagesTitle, 0, u"Supported Languages", u"SupportedLanguagesTitleTag", u"", languages, true, false,
              0);
    AddGroupSpacer(languages);
    AddButton(m_spBtnDefaultLanguage, 343, u"Default Language", u"DefaultLanguageTag", u"", languages, true, true, 344);
    AddGroupSpacer(languages);
    LoadAvailableLanguages();
    AddGroupSpacer(about);
    AddButton(m_spBtnAboutDialog, 207, GetString(559, u"About Parleon Desk"), u"", GetString(562, u""), about, true,
              true, 331);

    // This comes before the client's combo box is made, and AttachDialBox after it. The two calls
    // stand on either side of the creation and cannot be merged.
    PrepareDialBox();
    // The box is set up through a local pointer, and the member is filled once its properties are
    // written. Methods that test m_spCmdComboNumber therefore find either no box or a finished
    // one.
    Ptr<ICommandBarControl> dialBox = bar->Add(kControlComboBox, true);
    if (!dialBox) throw std::runtime_error("no dial box");
    dialBox->SetVisible(true);
    dialBox->SetDropDownWidth(520);
    dialBox->SetWidth(140);
    dialBox->SetTooltipText(u"Enter a name to Search or a number to Dial, Forward, Pickup...");
    m_spCmdComboNumber = dialBox;
    // The call takes no argument, so the member must be assigned before it.
    AttachDialBox();

    // The call buttons start in the state for no call: Dial is visible and enabled, Answer visible
    // but disabled, and Hold, Resume and Hang Up hidden. EnableToolbar and RefreshButtonStatus
    // work on them from there.
    AddButton(m_spBtnDial, 203, GetString(102, u"&Dial"), u"DialTag", GetString(151, u"Click to make a new call"), bar,
              true, true, 276);
    AddButton(m_spBtnHold, 206, GetString(107, u"H&old"), u"HoldTag", GetString(107, u"Click to Hold a call"), bar,
              false, true, 293);
    AddButton(m_spBtnResume, 240, GetString(122, u"Res&ume"), u"ResumeTag", GetString(169, u"Click to Resume a call"),
              bar, false, true, 306);
    AddButton(m_spBtnAnswer, 202, GetString(103, u"An&swer"), u"AnswerTag", GetString(153, u"Click to Answer a call"),
              bar, true, false, 277);
    AddButton(m_spBtnHangUp, 213, GetString(104, u"Hang &Up"), u"HangUpTag", GetString(154, u"Click to Hang Up a call"),
              bar, false, false, 290);

    // A dropdown, not a combo box as for dialing: the user picks one of the listed lines and
    // cannot type into it.
    Ptr<ICommandBarControl> lineBox = bar->Add(kControlDropdown, true);
    if (!lineBox) throw std::runtime_error("no line box");
    lineBox->SetVisible(true);
    lineBox->SetDropDownWidth(350);
    lineBox->SetWidth(210);
    lineBox->SetTooltipText(u"Select a line for Dial,Answer,Hangup...");
    m_spCmdPhoneLineBox = lineBox;

    // Sinks come last because AddSinks copies the control pointers as they are at that moment. A
    // control created after this call would get no events, and AdviseSinks can only connect what
    // AddSinks has listed.
    AddSinks();
    AdviseSinks();
  } catch (const std::exception& error) {
    // The client refused a control outside AddButton: connection goes on without the rest of the bar.
    LogError("BuildCommandBar - %s - the bar stays incomplete", error.what());
  }
}

// ---- event sinks ------------------------------------------------------------------------------------------
void CAddin::AddSinks() {
  // The list is rebuilt from nothing, so a second run does not leave two entries with the same id.
  m_sinks.clear();
  // Makes one sink and files it with its source; nothing is connected yet. The failure text is
  // captured as a bare pointer, so it must outlive the sink, which the string literals passed
  // below do.
  auto add = [this](int id, IUnknown* source, const Guid& events, int32_t dispatchId, const char* failure,
                    std::function<void(const std::vector<Argument>&)> handler) {
    // The wrapper captures this as a plain pointer, so the add-in object has to live as long as
    // events can arrive. The handler is moved in and belongs to the sink from then on.
    Ptr<EventSink> sink = MakeObject<EventSink>(id, events, dispatchId,
                                                [this, failure, handler = std::move(handler)](const auto& arguments) {
                                                  // Events can still arrive while the add-in shuts
                                                  // down; once the flag is set they are dropped before
                                                  // the handler touches any member.
                                                  if (m_bExiting) return;
                                                  try {
                                                    handler(arguments);
                                                  } catch (...) {
                                                    // The handlers are called from the mail client, and
                                                    // a C++ exception must not run out into it. It ends
                                                    // here with the text that belongs to the sink.
                                                    LogFatal("%s", failure);
                                                  }
                                                });
    // The source is stored beside the sink because connecting happens later, in AdviseSinks. A
    // button that could not be made still gets its entry, with an empty source.
    m_sinks.push_back({sink, Ptr<IUnknown>(source)});
  };
  // A shorter form of add for buttons: event interface and dispatch id are fixed and the event's
  // arguments are dropped. It refers to add by reference, which is fine only inside this method;
  // the stored handler owns its action and keeps no such reference.
  auto click = [&](int id, const Ptr<ICommandBarControl>& control, const char* failure, std::function<void()> action) {
    add(id, control.get(), kDiidCommandBarButtonEvents, kDispidClick, failure,
        [action = std::move(action)](const std::vector<Argument>&) { action(); });
  };
  auto nothing = [] {};

  // The context menu event is connected from version 14 on. Below 12 OnCommandBarUpdate does the
  // same check instead, and versions between rely on the selection event alone.
  if (OutlookMajor() >= 14) {
    add(165, m_spApp.get(), kDiidApplicationEvents, kDispidItemContextMenuDisplay,
        "CAddin::OnApplicationItemContextMenuDisplay exception",
        [this](const std::vector<Argument>&) { OnApplicationItemContextMenuDisplay(); });
  }
  // The handler captures this, not the popup, so m_spPopupAbout is read at the time of the click.
  // The ids name the sinks in the log and in AdvisedSinkIds; they follow no order, but each must
  // stay unique.
  click(11, m_spBtnAboutIcon, "ShowButtonDropDown - exception", [this] { ShowButtonDropDown(m_spPopupAbout); });
  click(1, m_spBtnDial, "OnClickButtonDial exception", [this] { OnClickButtonDial(); });
  click(15, m_spBtnHangUp, "OnClickButtonHangUp exception", [this] { OnClickButtonHangUp(); });
  click(10, m_spBtnHold, "OnClickButtonHold exception", [this] { OnClickButtonHold(); });
  click(14, m_spBtnResume, "OnClickButtonResume exception", [this] { OnClickButtonResume(); });
  click(9, m_spBtnAnswer, "OnClickButtonAnswer exception", [this] { OnClickButtonAnswer(); });
  click(62, m_spBtnHelp, "OpenHelpFile exception", [this] { OpenHelpFile(); });
  click(63, m_spBtnHide, "SetCommandBarVisible exception", [this] { SetCommandBarVisible(false); });
  click(64, m_spBtnHomePage, "OpenHomePage exception", [this] { OpenHomePage(); });
  click(65, m_spBtnEmailSupport, "OnClickButtonEmailSupport exception", [this] { OnClickButtonEmailSupport(); });
  click(66, m_spBtnPhoneSupport, "OnClickButtonPhoneSupport exception", [this] { OnClickButtonPhoneSupport(); });
  click(67, m_spBtnOptions, "OnClickButtonOptions exception", [this] { OnClickButtonOptions(); });
  click(68, m_spBtnUpdate, "OnClickButtonUpdate exception", nothing);
  click(69, m_spBtnFeedback, "OnClickButtonFeedback exception", [this] { OnClickButtonFeedback(); });
  click(71, m_spBtnReport, "CAddin::OnClickButtonAboutReportProblem exception",
        [this] { OnClickButtonAboutReportProblem(); });
  click(72, m_spBtnAboutDialog, "OnClickButtonAbout exception", [this] { OnClickButtonAbout(); });
  for (int level = 0; level <= 5; ++level) {
    // Ids run from 94 for level 0 to 99 for level 5, directly followed by 100 for switching off.
    // The level is captured by value, so each button keeps its own number after the loop has moved
    // on.
    click(94 + level, m_spBtnLog[level], "ChangeDebugOption exception", [this, level] { ChangeDebugOption(true, level); });
  }
  // The level 0 passed here reaches the running logs but not the configuration, because
  // ChangeDebugOption stores a level only when switching on.
  click(100, m_spBtnLogDisable, "ChangeDebugOption exception", [this] { ChangeDebugOption(false, 0); });
  click(101, m_spBtnAutoRecoveryOn, "SetAutoRecovery exception", [this] { SetAutoRecovery(true); });
  click(102, m_spBtnAutoRecoveryOff, "SetAutoRecovery exception", [this] { SetAutoRecovery(false); });
  click(103, m_spBtnReconnect, "OnClickButtonAboutConnectionStatusReconnect exception",
        [this] { OnClickButtonReconnect(); });
  click(104, m_spBtnReloadLines, "OnClickButtonReloadPhoneLines exception", [this] { OnClickButtonAboutConnectionStatusReloadPhoneLines(); });
  click(109, m_spBtnDefaultLanguage, "OnClickButtonAboutLanguages exception",
        [this] { OnClickButtonAboutLanguages(m_spBtnDefaultLanguage); });
  add(17, m_spApp.get(), kDiidApplicationEvents, kDispidOptionsPagesAdd, "OnOptionsPagesAdd exception",
      [](const std::vector<Argument>&) {});
  add(18, m_spCmdPhoneLineBox.get(), kDiidCommandBarComboBoxEvents, kDispidChange, "OnPhoneLineBoxSelect exception",
      [this](const std::vector<Argument>&) { OnPhoneLineBoxSelect(); });
  add(48, m_spCmdComboNumber.get(), kDiidCommandBarComboBoxEvents, kDispidChange,
      "OnNumberComboBoxSelectChange exception", [this](const std::vector<Argument>&) { OnNumberComboBoxSelectChange(); });
  add(50, m_spExplorer.get(), kDiidExplorerEvents, kDispidSelectionChange, "OnFolderItemSelectionChange exception",
      [this](const std::vector<Argument>&) { OnFolderItemSelectionChange(); });
  // Connected for every version; OnCommandBarUpdate itself returns at once from version 12 on.
  add(20, m_spCmdBars.get(), kDiidCommandBarsEvents, kDispidOnUpdate, "OnCommandBarUpdate exception",
      [this](const std::vector<Argument>&) { OnCommandBarUpdate(); });
}

void CAddin::AdviseSinks() {
  for (auto& binding : m_sinks) {
    HRESULT result = binding.sink->Advise(binding.source.get());
    // One refused sink is logged with its id and the loop goes on, so a missing control costs only
    // its own event.
    if (Failed(result)) LogError("sink %d not advised (%s)", binding.sink->Id(), ResultText(result).c_str());
  }
}

void CAddin::UnadviseSinks() {
  for (auto& binding : m_sinks) {
    // Sinks that never connected are skipped, which also makes a second call harmless. The entries
    // stay in m_sinks, so AdvisedSinkIds can still be asked afterwards and leaves out whatever is
    // disconnected.
    if (binding.sink->Advised()) binding.sink->Unadvise();
  }
}

// The ids come in the order in which AddSinks listed them, not sorted by number. If every sink is
// connected on version 14 or later, the result starts with 165, 11, 1, 15.
std::vector<int> CAddin::AdvisedSinkIds() const {
  std::vector<int> ids;
  for (const auto& binding : m_sinks) {
    if (binding.sink->Advised()) ids.push_back(binding.sink->Id());
  }
  return ids;
}

}  // namespace mailaddin
