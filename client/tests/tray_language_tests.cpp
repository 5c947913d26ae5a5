// The tray window's languages on the offscreen platform, with three language packs built by the pack tool and
// installed under the test's installation folder: the Languages submenu built from them, a chosen language kept
// in the configuration file and the registry, the window's texts after the change, the return to the program's
// own texts, and a change made by another process.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "client/shell/MyTrayDlg.h"
#include "client/tests/tray_window_test.h"
#include "testing/text_language.h"
#include "config/XkuUtils.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/base/utf.h"
#include "platform/registry/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/tests/gui_app.h"
#include "platform/ui/window.h"
#include "testing/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;

// The fixture creates this machine-wide key, and Product and ProductNumber read it back to see
// which language was stored.
constexpr char kProductKey[] = "SOFTWARE\\Kestrin Systems\\Parleon Office";

// Each test starts with a created tray window and three installed packs. SetUp puts the registry
// key, packs and configuration file in place before the window is created, so the window finds
// them from the start.
class TrayLanguages : public TrayWindowTest {
 protected:
  void SetUp() override {
    TrayWindowTest::SetUp();
    platform::ui::testing::App();
    setenv("ZV_GUI_SLEEP_SCALE", "0", 1);
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_ALL_ACCESS, key),
              platform::ERROR_SUCCESS);
    const fs::path packs = platform::AppDir() / "LanguagePacks";  // the application folder's, not the installation's
    fs::create_directories(packs);
    // copy_file without options throws when the target exists, so the folder must not hold these
    // packs yet when a test begins.
    for (const char* pack : {"Tray.DEU.dll", "Tray.FRA.dll", "Tray.ITA.dll"})
      fs::copy_file(fs::path(TRAY_FIXTURE_PACKS) / pack, packs / pack);
    // This configuration object serves only to learn the file's path, and it is destroyed before
    // the tray is constructed.
    IXKUUtils* config = CreateUtilsObject();
    testing_support::WriteFile(config->GetConfigFilePath(),
                               "<r><Debug path=\"" + install_.string() + "/\"/></r>");
    DestroyUtilsObject(config);
    tray_ = std::make_unique<OfflineTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    // The tests dereference these pointers unchecked. A fatal failure in SetUp makes the framework
    // skip the test body, so a null stops here.
    ASSERT_TRUE(tray_->m_pLanguage && tray_->m_pLanguagesMenu && tray_->m_pServicesMenu);
  }
  void TearDown() override {
    // The window goes before the base fixture is torn down, because it was created on module_,
    // which comes from that base.
    tray_.reset();
    TrayWindowTest::TearDown();
  }

  // The count covers the window's whole life and is not reset here, so a test waits for 1 after
  // the first language change and for 2 after the second.
  int Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return static_cast<int>(std::count(reached.begin(), reached.end(), name));
  }
  // The last argument of GetMenuItemText selects the item by zero-based position when true and by
  // command when false.
  std::string Item(Menu* menu, unsigned position) {
    return platform::Utf8FromUtf16(GetMenuItemText(*menu, position, true));
  }
  std::string Tip() const { return platform::Utf8FromUtf16(tray_->TrayIconData().szTip); }
  std::string Button(uint32_t id) {
    return platform::Utf8FromUtf16(GetControlText(ControlOf(tray_->GetHandle(), id)));
  }
  // A key that can't be opened gives an empty string, so a comparison with an expected text fails
  // instead of crashing.
  std::string Product(const char* name) {
    platform::RegKey key;
    std::string value;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_READ, key) ==
        platform::ERROR_SUCCESS)
      key.ReadString(name, value);
    return value;
  }
  uint32_t ProductNumber(const char* name) {
    platform::RegKey key;
    uint32_t value = 0;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_READ, key) ==
        platform::ERROR_SUCCESS)
      key.ReadDword(name, value);
    return value;
  }

  // What the window shows in one language: the tray menu's Answer, Hangup, Services and Exit, the Services
  // submenu's first item, the tool tip and the Hide button.
  struct Look {
    std::string answer, hangup, services, exit, startAll, tip, hide;
  };
  // The values must stand in the field order of Look. The positions are fixed, so an item inserted
  // above Services or Exit in the tray menu shifts 16 and 20.
  Look Shown() {
    return {Item(tray_->m_pTrayMenu, 0),  Item(tray_->m_pTrayMenu, 1),     Item(tray_->m_pTrayMenu, 16),
            Item(tray_->m_pTrayMenu, 20), Item(tray_->m_pServicesMenu, 0), Tip(),
            Button(IDC_BUTTON_HIDE)};
  }
  void ExpectLook(const Look& expected) {
    // The texts are read once, and the checks are non-fatal, so one run reports every label that
    // differs.
    const Look shown = Shown();
    EXPECT_EQ(shown.answer, expected.answer);
    EXPECT_EQ(shown.hangup, expected.hangup);
    EXPECT_EQ(shown.services, expected.services);
    EXPECT_EQ(shown.exit, expected.exit);
    EXPECT_EQ(shown.startAll, expected.startAll);
    EXPECT_EQ(shown.tip, expected.tip);
    EXPECT_EQ(shown.hide, expected.hide);
  }
  // Hangup stays English here and in the German look, because those packs have no text for it.
  const Look kItalian = {"Rispondi", "Hangup",        "Servizi", "&Esci", "Avvia tutti i servizi",
                         "Fare clic qui", "&Chiudi"};
  const Look kGerman = {"Annehmen", "Hangup", "Dienste", "&Beenden", "Alle Dienste starten", "Rechtsklick hier",
                        "&Schließen"};
  // The menu labels here are the ones seen after a return from another language. A fresh menu
  // differs: its second item reads "&Hangup" from the resource, not "Hangup".
  const Look kOwn = {"Answer",
                     "Hangup",
                     "Services",
                     "E&xit",
                     "Start All Services",
                     "Right click here or press Ctrl+Pause_Break to start",
                     "&Close Option"};

  // Declaration order matters: install_ is computed from root_, and tray_ is built on shell_, so
  // the tray must be destroyed first.
  testing_support::TempRoot root_;
  fs::path install_ = root_.path() / "install";
  RecordingTrayShell shell_;
  std::unique_ptr<OfflineTray> tray_;
};

TEST_F(TrayLanguages, TheSubmenuListsEachPackWithItsFlagAfterItsOwnItems) {
  Menu& languages = *tray_->m_pLanguagesMenu;
  // Four items of the menu's own, at positions 0 to 3, and one for each of the three packs make
  // seven.
  ASSERT_EQ(GetMenuItemCount(languages), 7);
  EXPECT_EQ(languages.items()[2].command, 32826u);
  // The manager's name of each language, which it gives in the language itself.
  const char* names[] = {"Deutsch (Deutschland)", "français (France)", "italiano (Italia)"};
  for (unsigned i = 0; i < 3; ++i) {
    const MenuItem& item = languages.items()[4 + i];
    // Commands run on from 54343 in menu order, so the third pack, Italian, has 54345.
    EXPECT_EQ(item.command, 54343 + i);
    EXPECT_EQ(platform::Utf8FromUtf16(item.text), names[i]);
    ASSERT_NE(item.bitmap, nullptr) << names[i];
    // The same flag serves both states, so checking the current language doesn't remove its
    // picture.
    EXPECT_EQ(item.checkedBitmap, item.bitmap);
  }
  EXPECT_NE(languages.items()[4].bitmap, languages.items()[5].bitmap);
  // At the start no pack is current: the tool tip and the buttons show the program's own texts, the menu its
  // resource's.
  EXPECT_EQ(Tip(), kOwn.tip);
  EXPECT_EQ(Button(IDC_BUTTON_HIDE), kOwn.hide);
  EXPECT_EQ(Button(IDC_BUTTON_EXIT), "E&xit Popup");
  EXPECT_EQ(Item(tray_->m_pTrayMenu, 1), "&Hangup");
}

TEST_F(TrayLanguages, AChosenLanguageIsKeptAndShownAndTheDefaultBringsTheOwnTextsBack) {
  // The stored values are checked right after this call without pumping messages, so the command
  // must save the choice before it returns. Only the relabelling comes later.
  tray_->SendMessage(kMsgCommand, 54345);  // the third language
  EXPECT_EQ(tray_->m_pLanguage->GetCurrentLanguageInfo()->GetLanguageId(), 0x0410);
  EXPECT_STREQ(tray_->m_pConfig->GetLanguageCode(), "ITA");
  EXPECT_EQ(tray_->m_pConfig->GetLanguageId(), 0x0410);
  EXPECT_STREQ(tray_->m_pConfig->GetLanguageName(), "italiano (Italia)");
  EXPECT_EQ(Product("LanguageCode"), "ITA");
  EXPECT_EQ(ProductNumber("LanguageID"), 0x0410u);
  EXPECT_EQ(Product("LanguageEnglishName"), "italiano (Italia)");
  const std::string file = testing_support::ReadFile(tray_->m_pConfig->GetConfigFilePath());
  // The file holds the identifier in decimal: 0x0410 is 1040.
  EXPECT_NE(file.find("langName=\"italiano (Italia)\" langId=\"1040\" langCode=\"ITA\""), std::string::npos) << file;

  // The manager's notice arrives as a posted message; a text the pack lacks shows its own form.
  ASSERT_TRUE(PumpUntil([&] { return Reached("OnLangChange") == 1; }, 10000));
  ExpectLook(kItalian);

  // This is the command of the item at position 2 in the Languages submenu. It leaves no current
  // language, which shows as a null info.
  tray_->SendMessage(kMsgCommand, 32826);
  ASSERT_TRUE(PumpUntil([&] { return Reached("OnLangChange") == 2; }, 10000));
  EXPECT_EQ(tray_->m_pLanguage->GetCurrentLanguageInfo(), nullptr);
  ExpectLook(kOwn);
  // The configured language stays.
  EXPECT_STREQ(tray_->m_pConfig->GetLanguageCode(), "ITA");
  EXPECT_EQ(ProductNumber("LanguageID"), 0x0410u);
}

TEST_F(TrayLanguages, AChangeInAnotherProcessReachesTheWindow) {
  testing_support::Child peer(testing_support::BinDir() / "language_peer",
                              {(platform::AppDir() / "LanguagePacks" / "*.dll").string(), root_.path().string()});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  // 1031 is 0x0407, German. The peer loads it in its own process, so the window can learn of it
  // only through the notice that ends in OnLangChange.
  peer.Send("load 1031\n");
  ASSERT_TRUE(peer.WaitForLine("loaded"));
  ASSERT_TRUE(PumpUntil([&] { return Reached("OnLangChange") == 1; }, 10000));
  ExpectLook(kGerman);
  // Only this window's own command stores a language.
  EXPECT_EQ(tray_->m_pConfig->GetLanguageId(), 0);
  peer.Send("quit\n");
  EXPECT_TRUE(peer.WaitForLine("bye"));
}

TEST_F(TrayLanguages, WithoutAManagerNothingIsRelabelled) {
  testing_support::LanguageInPlace inPlace(tray_->m_pLanguage, nullptr);
  // No language supplies this marker text, so any relabelling would overwrite it and be noticed.
  SetMenuItemText(*tray_->m_pTrayMenu, 0, true, u"left");
  tray_->Localize();
  tray_->LocalizeLanguageMenu();
  EXPECT_EQ(Item(tray_->m_pTrayMenu, 0), "left");
  EXPECT_EQ(GetMenuItemCount(*tray_->m_pLanguagesMenu), 7);
}

TEST_F(TrayLanguages, AServiceItemGetsItsLabelAndTheTextOfItsState) {
  // Only the text for Started is present, so Stopped and Unknown fall back to the program's own
  // words.
  testing_support::TextLanguage language({{30071, u"Gestartet"}});
  testing_support::LanguageInPlace inPlace(tray_->m_pLanguage, &language);
  struct Case {
    const char* state;
    const char* item;
  } const cases[] = {
      {"Started", "Local SIP Server\tGestartet"},
      {"Stopped", "Local SIP Server\tStopped"},
      {"Unknown", "Local SIP Server\tUnknown"},
      {"Running", "Local SIP Server\t"},  // no text of its own
  };
  for (const Case& c : cases) {
    // The label passed in already ends with the tab, and the state's text is appended to it. A
    // state that isn't recognised, such as Running, adds nothing.
    tray_->LocalizeServicesSubmenuFor_XKUAndSIPServer(c.state, u"Local SIP Server\t", ID_SERVICES_SIP_SERVER);
    EXPECT_EQ(platform::Utf8FromUtf16(GetMenuItemText(*tray_->m_pServicesMenu, ID_SERVICES_SIP_SERVER, false)),
              c.item)
        << c.state;
  }
  tray_->m_pLanguage = nullptr;
  // Without a language the call changes nothing: the item keeps the label left by the Running
  // case, and "other" doesn't appear.
  tray_->LocalizeServicesSubmenuFor_XKUAndSIPServer("Stopped", u"other", ID_SERVICES_SIP_SERVER);
  EXPECT_EQ(platform::Utf8FromUtf16(GetMenuItemText(*tray_->m_pServicesMenu, ID_SERVICES_SIP_SERVER, false)),
            "Local SIP Server\t");
}

TEST(TrayTexts, CallStatesAndWideStrings) {
  platform::ui::testing::App();
  testing_support::TempRoot root;
  testing_support::TextLanguage language({{30656, u"Verbunden"}});
  // A state is matched as a whole value, not bit by bit: 0x0003 contains 0x0001, which is Idle,
  // yet gives Unknown. 0x0100 takes its text from the language, and the others use the program's
  // own.
  struct Case {
    unsigned state;
    const char16_t* text;
  } const states[] = {
      {0x0001, u"Idle"},     {0x4000, u"Idle"},         {0x0080, u"Special Info"},
      {0x0100, u"Verbunden"}, {0x1000, u"On Hold Pending Conferenced"},
      {0x8000, u"Unknown"},  {0x0003, u"Unknown"},
  };
  RecordingTrayShell shell;
  // The tray is only constructed, never created as a window, since these conversions need none.
  OfflineTray tray(shell);
  tray.m_pLanguage = &language;
  for (const Case& c : states) EXPECT_EQ(tray.GetCallStateWideString(c.state), c.text) << c.state;
  // The pointer refers to a local object, so it is cleared before the tray's destructor runs.
  tray.m_pLanguage = nullptr;

  // The input is UTF-8: each pair C3 A9 becomes the single character é.
  EXPECT_EQ(CMyTrayDlg::GetWideString("T\xc3\xa9l\xc3\xa9phone"), u"Téléphone");
  EXPECT_EQ(CMyTrayDlg::GetWideString(nullptr), u"");
  std::u16string out = u"kept";
  // The two overloads treat null differently. The returning one gives an empty string, while this
  // one leaves the output untouched; an empty input does clear it.
  CMyTrayDlg::GetWideString(nullptr, out);
  EXPECT_EQ(out, u"kept");
  CMyTrayDlg::GetWideString("", out);
  EXPECT_EQ(out, u"");
}

}  // namespace
