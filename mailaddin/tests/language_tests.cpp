// The command bar's languages with three real language packs: the language menu, a click on a language, the
// bar's captions and tooltips after each change, and the localization thread's order and end.
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "addin_fixture.h"
#include "platform/base/utf.h"

namespace {

using namespace addin_testing;

// The controls hold UTF-16 while the expectations are byte strings, so texts are compared after a
// conversion to UTF-8.
std::string Narrow(const std::u16string& text) { return platform::Utf8FromUtf16(text); }
std::u16string Wide(const std::string& text) { return platform::Utf16FromUtf8(text); }

// The file is read again at each call, which lets a polling condition see the lines written since
// its last look.
std::string AddinLog() { return testing_support::ReadFile(Configure::GetOLToolbarLogFile()); }
constexpr auto Count = testing_support::CountOf;
using testing_support::LineWith;

// A change as the language manager reports it.
class Change final : public zvLanguageEventArg {
 public:
  // The ids are given by hand, so a test can report a change to the add-in although the manager
  // has loaded no pack. That is why captions after such a change keep the default label and not a
  // bracketed one.
  Change(LANGID oldId, LANGID currentId) : old_(oldId), current_(currentId) {}
  LANGID GetOldLanguageId() override { return old_; }
  LANGID GetCurrentLanguageId() override { return current_; }

 private:
  LANGID old_, current_;
};

// The packs, in list order (their file names sort so).
constexpr LANGID kGerman = 0x0407, kFrench = 0x040C, kItalian = 0x0410;
// The strings the French pack lacks.
const std::set<unsigned> kFrenchLacks = {102, 21043, 447};

class Languages : public AddinFixture {
 protected:
  // Level 5 is the level whose caption the tests expect as string 503, "Trace"; the tests of the
  // localization thread count "[+]" lines in the log of this run.
  static Settings Verbose() {
    Settings settings;
    settings.debugLevel = 5;
    return settings;
  }
  // The packs are copied before Connect, because the connection gets the install path and the
  // language menu is expected to be filled once it returns. A test may call this more than once
  // under the same root; overwrite_existing keeps the second copy from failing.
  void ConnectWithPacks(Settings settings = Verbose()) {
    std::filesystem::path install = root.path() / "install";
    std::filesystem::create_directories(install / "LanguagePacks");
    for (const char* pack : {"Addin.DEU.dll", "Addin.FRA.dll", "Addin.ITA.dll"}) {
      std::filesystem::copy_file(std::filesystem::path(ADDIN_TEST_PACKS) / pack, install / "LanguagePacks" / pack,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    settings.installPath = install.string() + "/";
    // The log's folder is made before the connection, so that what the connection logs has a place
    // to go.
    std::filesystem::create_directories(std::filesystem::path(Configure::GetOLToolbarLogFile()).parent_path());
    Connect(14, settings);
    // Set after Connect, so the count holds what came after the connection. Other dispatch ids
    // pass through here too and are left out by the comparison.
    addin->SetInvokeObserver([this](int32_t id, const std::string&) {
      if (id == mailaddin::kDispLocalizeGUI) ++localizations;
    });
  }
  // The menu is looked up at each call and not kept, since a test that connects again gets another
  // bar.
  Ptr<Control> LanguageMenu() const { return Tagged(u"AboutLanguagesTag"); }
  std::string MenuCaption() const { return Narrow(LanguageMenu()->Caption()); }
  // The index is the position in the pack list: 0 German, 1 French, 2 Italian. A missing button
  // gives an empty name, so the comparison fails and no null pointer is followed.
  std::string LanguageName(int index) const {
    auto button = Tagged(Wide("AboutLanguageButtonTag" + std::to_string(index)));
    return button ? Narrow(button->Caption()) : std::string();
  }
  // Clicks the button and runs the client's thread until the localization that follows has put the menu's
  // caption.
  bool ChooseAndWait(const std::u16string& tag, const std::string& caption) {
    // The count is taken before the click, so a localization that ran earlier cannot satisfy the
    // wait. Neither half of the condition is enough alone: the click itself already puts a caption
    // on the menu, and the count tells of the call but not of its result.
    const int before = localizations;
    auto button = Tagged(tag);
    // A missing button ends the helper at once with false, before anything is clicked or waited
    // for.
    if (!button) return false;
    button->Click();
    return loop.RunUntil([&] { return localizations > before && MenuCaption() == caption; }, 10000);
  }
  std::string Stored() const { return testing_support::ReadFile(Configure::GetSettingsFilePath()); }
  // A missing key and a missing value come back as two different markers, so a failed comparison
  // tells which of them it was. With a number pointer the DWORD goes out through it and the
  // returned text tells only success or failure.
  std::string ProductValue(const char* name, uint32_t* number = nullptr) const {
    platform::RegKey key;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\Parleon Office",
                               platform::KEY_READ, key) != 0) {
      return "<no key>";
    }
    std::string text;
    if (number) return key.ReadDword(name, *number) == 0 ? "" : "<none>";
    return key.ReadString(name, text) == 0 ? text : "<none>";
  }

  int localizations = 0;  // LocalizeGUI calls that reached the add-in (the client's thread only)
};

// ---- the language menu --------------------------------------------------------------------------------------
TEST_F(Languages, ThreePacksGiveTitleSpacerDefaultSpacerAndOneButtonEach) {
  ConnectWithPacks();
  auto items = LanguageMenu()->Items()->Items();
  // Seven items: the title at 0, a spacer at 1, the default language at 2, a spacer at 3, and the
  // three packs at 4 to 6. The loop below therefore reads items[4 + i].
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(Narrow(items[0]->Tag()), "SupportedLanguagesTitleTag");
  // The title is a heading made of an ordinary item, so it has to be disabled or the user could
  // click it.
  EXPECT_FALSE(items[0]->Enabled());
  EXPECT_EQ(Narrow(items[2]->Caption()), "Default Language");
  EXPECT_EQ(Narrow(items[2]->Tag()), "DefaultLanguageTag");
  for (size_t spacer : {1u, 3u}) {
    EXPECT_FALSE(items[spacer]->Visible()) << spacer;
    EXPECT_TRUE(items[spacer]->BeginGroup()) << spacer;
  }
  struct Row {
    LANGID id;
    bool flag;
  };
  // The flag tells whether a picture is expected. Italian has none: its bitmap must have width 0,
  // and its button must still be enabled and visible like the others.
  const Row rows[] = {{kGerman, true}, {kFrench, true}, {kItalian, false}};
  for (int i = 0; i < 3; ++i) {
    const auto& button = items[4 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(Narrow(button->Tag()), "AboutLanguageButtonTag" + std::to_string(i));
    char name[64];
    // The function fills the buffer and returns the text. The expected name comes from the
    // language id, so the test does not spell out any name itself.
    EXPECT_EQ(Narrow(button->Caption()), IXKULanguage::GetLanguageEnglishName(rows[i].id, name, sizeof name));
    EXPECT_TRUE(button->Enabled());
    EXPECT_TRUE(button->Visible());
    EXPECT_EQ(button->TooltipText(), u"");
    EXPECT_EQ(button->Style(), kButtonIconAndCaption);
    EXPECT_EQ(button->PictureBitmap().width > 0, rows[i].flag);
    // One pixel entry for each point of the bitmap. For Italian this asks for 0 entries, since its
    // width is 0.
    EXPECT_EQ(button->PictureBitmap().pixels.size(),
              static_cast<size_t>(button->PictureBitmap().width) * button->PictureBitmap().height);
    EXPECT_EQ(button->MaskBitmap().width, 0);  // masks go only to the version that takes them
    // Exactly one connection: with a second one a single click would be handled twice.
    EXPECT_EQ(button->EventConnections(), 1u);
  }
}

TEST_F(Languages, TheDisconnectionDetachesTheLanguageButtons) {
  ConnectWithPacks();
  // The button is held from before the disconnection, so its connections can still be counted and
  // it can still be clicked afterwards.
  auto button = Tagged(u"AboutLanguageButtonTag0");
  ASSERT_EQ(button->EventConnections(), 1u);
  addin->OnDisconnection(kDisconnectHostShutdown);
  EXPECT_EQ(button->EventConnections(), 0u);
  button->Click();  // nothing listens
  // 1031 is 0x0407, the German id that this button would have stored.
  EXPECT_EQ(Stored().find("langId=\"1031\""), std::string::npos);
}

// ---- the bar after a change -----------------------------------------------------------------------------------
// Each control's caption and tooltip by string id, with the default shown when the pack lacks the id (0: the
// text is not set by the localization).
struct Texts {
  const char16_t* tag;
  unsigned captionId;
  const char* captionDefault;
  unsigned tipId;
  const char* tipDefault;
};
// A row is read per pack. HoldTag uses 107 for both texts: a pack shows its string 107 twice,
// while without a pack the caption is "H&old" and the tooltip "Click to Hold a call". DialTag and
// HelpTag are the rows whose caption the French pack lacks although it has their tooltip.
const Texts kTexts[] = {
    {u"DialTag", 102, "&Dial", 151, "Click to make a new call"},
    {u"HoldTag", 107, "H&old", 107, "Click to Hold a call"},
    {u"ResumeTag", 122, "Res&ume", 169, "Click to Resume a call"},
    {u"AnswerTag", 103, "An&swer", 153, "Click to Answer a call"},
    {u"HangUpTag", 104, "Hang &Up", 154, "Click to Hang Up a call"},
    {u"AboutTag", 0, "", 446, "Click to see Help options"},
    {u"PopupAbout", 0, " ", 446, "Click to see Help options"},
    {u"ContactPhoneTag", 0, "", 457, "Click to call our representative"},
    {u"ContactEmailTag", 0, "", 455, "Click to compose an email"},
    {u"HelpTag", 447, "Help", 448, "Help"},
    {u"AboutHideTag", 449, "Hide Toolbar", 450, "Click to hide the toolbar"},
    {u"AboutHomePageTag", 451, "Parleon Desk Online", 452, "Click to go to Zorvane homepage"},
    {u"AboutOptionsTag", 458, "Options", 459, "Options"},
    {u"UpdateTag", 460, "Check for Updates", 461, "Check Available Updates"},
    {u"FeedbackTag", 462, "Send Us Feedback", 463, "Send us your feedback"},
    {u"ReportProblemTag", 506, "Report Problems", 508, "The toolbar will automatically detect and repair found problems"},
    {u"AboutConnectionStatusTag", 526, "Connection Status", 0, ""},
    {u"PopupContactUs", 453, "Contact us", 0, ""},
    {u"LogFatalTag", 478, "Fatal (Lowest: Log critical errors only)", 479, "only exceptions will be logged"},
    {u"LogErrorTag", 480, "Error", 481, ""},
    {u"LogWarnTag", 482, "Warn", 483, ""},
    {u"LogTraceTag", 491, "Trace (Highest: Log all general information)", 493, "all debug information will be logged"},
    {u"LogDisableLoggingTag", 495, "Disable Logging", 499, "Stop writing to the log file"},
    {u"AutoRecoveryOnTag", 517, "On", 518, "Turn on Auto Recovery"},
    {u"AutoRecoveryOffTag", 519, "Off", 521, "Turn off Auto Recovery"},
    {u"ReconnectConnectionStatusTag", 551, "Reconnect", 552, "Click to Reconnect to servers"},
    {u"ReloadPhoneLinesConnectionStatusTag", 553, "Reload Phonelines", 554, "Click to reload Phone Lines"},
    {u"ReloadStatusConnectionStatusTag", 556, "Reload User Status", 556, "Click to refresh User's Presence Info"},
    {u"SupportedLanguagesTitleTag", 21044, "Supported Languages", 0, ""},
};

// The text a pack gives an id: its marked id, or the default when the pack has none or lacks it.
struct Pack {
  const char* name;
  const char16_t* buttonTag;
  const char* mark;  // null: no pack, the defaults
  std::set<unsigned> lacks;
  // With the French pack, 107 gives "fr[107]" and 102, which it lacks, gives the fallback "&Dial".
  // The null check comes first because a null mark must not reach the concatenation.
  std::string Text(unsigned id, const std::string& fallback) const {
    if (!mark || lacks.count(id)) return fallback;
    return mark + ("[" + std::to_string(id) + "]");
  }
};

TEST_F(Languages, AChangeRecaptionsTheBarAsThePackSays) {
  ConnectWithPacks();
  // The order matters. French follows German, so an id that French lacks must go back to its
  // default and not keep the German text: 102 has to read "&Dial" again. The default language
  // comes last and must undo the pack before it.
  const Pack packs[] = {{"German", u"AboutLanguageButtonTag0", "", {}},
                        {"French (lacking a few ids)", u"AboutLanguageButtonTag1", "fr", kFrenchLacks},
                        {"Default Language", u"DefaultLanguageTag", nullptr, {}}};
  for (const Pack& pack : packs) {
    SCOPED_TRACE(pack.name);
    // The name is read from the button before the click, as it becomes the second half of the
    // menu's caption.
    std::string language = pack.mark ? Narrow(Tagged(pack.buttonTag)->Caption()) : "Default Language";
    // French lacks 21043, so its menu reads "Current Language: " and the name, although most other
    // texts of the bar come from the pack.
    ASSERT_TRUE(ChooseAndWait(pack.buttonTag, pack.Text(21043, "Current Language") + ": " + language))
        << MenuCaption();
    for (const Texts& row : kTexts) {
      auto control = Tagged(row.tag);
      ASSERT_TRUE(control) << Narrow(row.tag);
      if (row.captionId) {
        EXPECT_EQ(Narrow(control->Caption()), pack.Text(row.captionId, row.captionDefault)) << Narrow(row.tag);
      }
      if (row.tipId) {
        EXPECT_EQ(Narrow(control->TooltipText()), pack.Text(row.tipId, row.tipDefault)) << Narrow(row.tag);
      }
    }
    // The two debug items that share a tag.
    auto debug = Tagged(u"AboutDebugLoggingTag")->Items()->Items();
    // These two are reached by position, items 3 and 4 counted from 0, because a lookup by tag
    // could not tell them apart.
    EXPECT_EQ(Narrow(debug[3]->Caption()), pack.Text(484, "Info"));
    EXPECT_EQ(Narrow(debug[4]->Caption()), pack.Text(488, "Debug"));
    EXPECT_EQ(Narrow(DialBox()->TooltipText()),
              pack.Text(172, "Enter a name to Search or a number to Dial, Forward, Pickup..."));
    EXPECT_EQ(Narrow(LineBox()->TooltipText()), pack.Text(173, "Select a line for Dial,Answer,Hangup..."));
    // Without lines: the place-holder item, the box left disabled as connection made it.
    EXPECT_EQ(Narrow(LineBox()->List(1)), pack.Text(324, "No Phone Lines Are Available"));
    EXPECT_FALSE(LineBox()->Enabled());
    // Texts built from settings and states.
    EXPECT_EQ(Narrow(Tagged(u"ContactEmailTag")->Caption()), pack.Text(21042, "Email Support") + ": help@example.com");
    EXPECT_EQ(Narrow(Tagged(u"ContactPhoneTag")->Caption()), pack.Text(21041, "Phone Support") + ": 555-0100");
    // Label and state are looked up separately and joined by a colon, so under French this reads
    // "fr[502]: fr[503]". An address or a phone number in the captions above is put in as it
    // stands.
    EXPECT_EQ(Narrow(Tagged(u"AboutDebugLoggingTag")->Caption()),
              pack.Text(502, "Debug Logging") + ": " + pack.Text(503, "Trace"));
    EXPECT_EQ(Narrow(Tagged(u"AboutAutoRecoveryTag")->Caption()),
              pack.Text(516, "Auto Recovery") + ": " + pack.Text(517, "On"));
    EXPECT_EQ(Narrow(Tagged(u"LocalSIPServerConnectionStatusTag")->Caption()),
              pack.Text(21016, "Local Sip Server") + ": " + pack.Text(21026, "Disconnected"));
    EXPECT_EQ(Narrow(Tagged(u"AutomationServerConnectionStatusTag")->Caption()),
              pack.Text(21020, "Automation Server") + ": " + pack.Text(21026, "Disconnected"));
    EXPECT_EQ(Narrow(Tagged(u"AboutTag")->Caption()), "");  // the icon button keeps no caption
  }
}

// The items whose texts come from the settings.
TEST_F(Languages, TheSettingsItemsFollowTheSettingsAtEachChange) {
  struct Case {
    const char* name;
    std::string email;
    bool writeLog;
    int level;
    bool autoRecovery;
    std::string emailCaption;
    bool emailEnabled;
    std::string debugCaption, recoveryCaption;
  };
  // The expected texts are those of the German pack. With writeLog false the caption shows 505
  // whatever the level is, here 3. Level 0 gives 504. Level 9 matches no level name, so nothing
  // follows the colon. Auto recovery shows 517 when on and 519 when off.
  const Case cases[] = {
      {"no address, no log", "", false, 3, false, "[21042]: ", false, "[502]: [505]", "[516]: [519]"},
      {"address, level 0", "a@example.com", true, 0, true, "[21042]: a@example.com", true, "[502]: [504]",
       "[516]: [517]"},
      {"level out of range", "a@example.com", true, 9, true, "[21042]: a@example.com", true, "[502]: ", "[516]: [517]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.supportEmail = c.email;
    settings.autoRecovery = c.autoRecovery;
    settings.writeLog = c.writeLog;
    settings.debugLevel = c.level;
    // Every row connects anew, because the settings are handed over with the connection. The
    // localization count runs on across the rows, which does no harm: ChooseAndWait compares it
    // with its own starting value.
    ConnectWithPacks(settings);
    ASSERT_TRUE(ChooseAndWait(u"AboutLanguageButtonTag0", "[21043]: " + LanguageName(0)));
    auto email = Tagged(u"ContactEmailTag");
    EXPECT_EQ(Narrow(email->Caption()), c.emailCaption);
    EXPECT_EQ(email->Enabled(), c.emailEnabled);
    EXPECT_EQ(Narrow(Tagged(u"AboutDebugLoggingTag")->Caption()), c.debugCaption);
    EXPECT_EQ(Narrow(Tagged(u"AboutAutoRecoveryTag")->Caption()), c.recoveryCaption);
    auto on = Tagged(u"AutoRecoveryOnTag"), off = Tagged(u"AutoRecoveryOffTag");
    // The two items work as a pair: the one in force has the icon style and a picture, the other
    // its caption alone. Both are checked, so an icon on both or on neither fails.
    EXPECT_EQ(on->Style(), c.autoRecovery ? kButtonIconAndCaption : kButtonCaption);
    EXPECT_EQ(off->Style(), c.autoRecovery ? kButtonCaption : kButtonIconAndCaption);
    EXPECT_EQ((c.autoRecovery ? on : off)->Picture(), 337);
    // The add-in is disconnected first and its reference dropped after that, so the next row
    // starts with a new one.
    addin->OnDisconnection(kDisconnectHostShutdown);
    addin = {};
  }
}

// ---- a click on a language ------------------------------------------------------------------------------------
TEST_F(Languages, AClickStoresNameIdAndCodeInTheSettingsAndTheRegistry) {
  platform::RegKey product;  // the product's key, as the installation leaves it
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\Parleon Office",
                                     platform::KEY_ALL_ACCESS, product),
            0);
  ConnectWithPacks();
  struct Case {
    const char16_t* tag;
    LANGID id;
    const char* code;
  };
  // The settings hold the id in decimal, so French is expected as langId="1036" and German as
  // "1031". The default language comes last: its id 0 must replace the values of the German row.
  const Case cases[] = {{u"AboutLanguageButtonTag1", kFrench, "FRA"},
                        {u"AboutLanguageButtonTag0", kGerman, "DEU"},
                        {u"DefaultLanguageTag", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.tag));
    const std::string name = c.id ? Narrow(Tagged(c.tag)->Caption()) : "";
    // The client's loop is not run in this test, so no localization reaches the bar and the label
    // stays "Current Language" even in the German row, where a localized one would read "[21043]".
    Tagged(c.tag)->Click();
    // The menu reads the button's caption at once, before the localization.
    EXPECT_EQ(MenuCaption(), "Current Language: " + (c.id ? name : std::string("Default Language")));
    const std::string stored = Stored();
    EXPECT_NE(stored.find("langName=\"" + name + "\" langId=\"" + std::to_string(c.id) + "\" langCode=\"" + c.code +
                          "\""),
              std::string::npos)
        << stored;
    EXPECT_EQ(ProductValue("LanguageEnglishName"), name);
    EXPECT_EQ(ProductValue("LanguageCode"), c.code);
    // 99 is the id of no case, so a read that leaves the variable alone cannot pass for a right
    // one.
    uint32_t id = 99;
    EXPECT_EQ(ProductValue("LanguageID", &id), "");
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(Languages, AButtonWhoseIndexIsOutOfTheListLogsItsErrorAndChangesNothing) {
  ConnectWithPacks();
  // French is put in force first, so there is a chosen language and a stored one that a bad index
  // could disturb.
  ASSERT_TRUE(ChooseAndWait(u"AboutLanguageButtonTag1", "Current Language: " + LanguageName(1)));
  const std::string stored = Stored();
  struct Case {
    const char16_t* tag;
    const char* logged;
  };
  // Three packs make 0 to 2 the valid indexes. 3 is the first one past the end, and a tag that
  // does not end in a number is expected to be reported as -1.
  const Case cases[] = {{u"AboutLanguageButtonTag3", "button index:3 out of bound"},
                        {u"AboutLanguageButtonTag-1", "button index:-1 out of bound"},
                        {u"AboutLanguageButtonTagX", "button index:-1 out of bound"}};
  // The Italian button is held by pointer because the loop changes its tag. Its event connection
  // stays, so the click still reaches the handler, which takes the index from the changed tag.
  auto button = Tagged(u"AboutLanguageButtonTag2");
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.tag));
    button->SetTag(c.tag);
    button->Click();
    const std::string text = std::string("CAddin::OnClickButtonAboutLanguages - ") + c.logged;
    // The log is polled, as the line may reach the file after Click has returned. The line must
    // carry the text and the level ERROR together.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return LineWith(AddinLog(), text).find("ERROR") != std::string::npos; }))
        << LineWith(AddinLog(), text);
    EXPECT_EQ(MenuCaption(), "Current Language: " + LanguageName(1));
    EXPECT_EQ(Stored(), stored);
  }
}

// The desktop client chooses a language in its own process: the add-in's manager hears it on its own thread.
TEST_F(Languages, AChangeInAnotherProcessRecaptionsTheBar) {
  ConnectWithPacks();
  std::filesystem::path packs = root.path() / "install" / "LanguagePacks";
  // The peer is given the same packs and the same install folder as the add-in, so both mean the
  // same pack by an id.
  testing_support::Child peer(testing_support::BinDir() / "language_peer",
                              {(packs / "*.dll").string(), (root.path() / "install").string()});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  // The peer takes the id in decimal: 1031 is 0x0407, German.
  peer.Send("load 1031\n");
  // The test has to run the client's loop here, since the change arrives on the manager's thread
  // but the controls are set on the client's.
  ASSERT_TRUE(loop.RunUntil([&] { return MenuCaption() == "[21043]: " + LanguageName(0); }, 10000)) << MenuCaption();
  EXPECT_EQ(Narrow(Tagged(u"DialTag")->Caption()), "[102]");
  // The peer is told to quit and its farewell awaited, so it has finished with the packs before
  // the fixture goes away.
  peer.Send("quit\n");
  EXPECT_TRUE(peer.WaitForLine("bye"));
}

// ---- the localization thread ----------------------------------------------------------------------------------
TEST_F(Languages, ASecondChangeWaitsUntilTheFirstLocalizationHasEnded) {
  ConnectWithPacks();
  Change toGerman(0, kGerman), toFrench(kGerman, kFrench);
  // The manager's thread reports the first change; its localization waits for the client's thread, which
  // runs nothing yet.
  std::async(std::launch::async, [&] { addin->OnLanguagePreferenceChanged(nullptr, &toGerman); }).get();
  // Atomic because the second thread writes it while the test's thread reads it, here and in the
  // observer.
  std::atomic<bool> secondDone{false};
  // This call blocks until the first localization has ended, and that needs the client's loop.
  // Made on the test's own thread it would keep the loop from running.
  auto second = std::async(std::launch::async, [&] {
    addin->OnLanguagePreferenceChanged(nullptr, &toFrench);
    secondDone = true;
  });
  // Two starts in the log prove that the second change has entered the add-in. Without this wait,
  // secondDone could be false just because that thread had not begun.
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    const std::string log = AddinLog();
    return Count(log, "[+]StartLocalizeGUIThread") == 2 && Count(log, "[+]LocalizeGUIThreadProc") >= 1;
  }));
  // The first thread cannot end before the client's thread has run its call, so the second waits.
  EXPECT_FALSE(secondDone);
  EXPECT_EQ(Count(AddinLog(), "[+]LocalizeGUIThreadProc"), 1u);
  // Holds, for each localization call, whether the second change had returned by then.
  std::vector<bool> secondDoneAtCall;
  addin->SetInvokeObserver([&](int32_t id, const std::string&) {
    if (id == mailaddin::kDispLocalizeGUI) secondDoneAtCall.push_back(secondDone);
  });
  // The loop has to start within the 5000 ms after which a held-up localization is let go, or the
  // second change would return before the first call.
  ASSERT_TRUE(loop.RunUntil([&] { return secondDoneAtCall.size() == 2; }, 10000));
  second.get();
  // Only the first entry is checked. By the second call the second change may or may not have
  // returned, as its thread and the localization it started run side by side.
  EXPECT_FALSE(secondDoneAtCall[0]);
  // Both passes read the language id current when they run (the manager itself loaded none).
  EXPECT_EQ(MenuCaption(), "Current Language: " + LanguageName(1));
}

TEST_F(Languages, ALocalizationHeldUpPastTheBoundIsLetGoAndTheNextOneStarts) {
  ConnectWithPacks();
  Change toGerman(0, kGerman), toFrench(kGerman, kFrench);
  std::async(std::launch::async, [&] { addin->OnLanguagePreferenceChanged(nullptr, &toGerman); }).get();
  // The client's thread is held up: the manager's thread waits only up to the bound.
  auto second = std::async(std::launch::async, [&] { addin->OnLanguagePreferenceChanged(nullptr, &toFrench); });
  // The loop does not run during this wait, so the second change can return only by giving up. The
  // 15 s leave ample room above its bound of 5000 ms.
  ASSERT_EQ(second.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    return LineWith(AddinLog(), "StartLocalizeGUIThread - the previous localization did not end in 5000 ms - let go")
               .find("ERROR") != std::string::npos;
  }));
  // Both calls still come, one at a time.
  ASSERT_TRUE(loop.RunUntil([&] { return localizations == 2; }, 10000));
  EXPECT_EQ(MenuCaption(), "Current Language: " + LanguageName(1));
}

TEST_F(Languages, AChangeDuringShutdownTouchesNoControlAndEndsAtOnce) {
  ConnectWithPacks();
  // A pack's text shows its id in brackets, such as "[102]", so a bracket in a dumped row means a
  // text from a pack.
  auto marked = [&] {
    for (const std::string& row : Dump()) {
      if (row.find('[') != std::string::npos) return true;
    }
    return false;
  };
  // Makes sure that the bar has no bracket to begin with; otherwise the two later checks would say
  // nothing about the change.
  ASSERT_FALSE(marked());
  Change toGerman(0, kGerman);
  std::async(std::launch::async, [&] { addin->OnLanguagePreferenceChanged(nullptr, &toGerman); }).get();
  // The disconnection must meet a localization thread that is already running, so the test waits
  // for its first log line.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return Count(AddinLog(), "[+]LocalizeGUIThreadProc") == 1; }));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(addin->OnDisconnection(kDisconnectHostShutdown), platform::com::S_OK);
  // Well inside the join's bound: the thread's call was refused.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // The loop runs once more after the disconnection, so that a localization call still queued
  // would show up in the count.
  loop.RunPending();
  EXPECT_EQ(localizations, 0);
  EXPECT_FALSE(marked());
  // A change that still comes finds the languages gone.
  addin->OnLanguagePreferenceChanged(nullptr, &toGerman);
  loop.RunPending();
  EXPECT_FALSE(marked());
}

}  // namespace
