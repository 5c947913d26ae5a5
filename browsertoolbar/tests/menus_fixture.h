// A sited band whose settings file and language packs the test chooses, with the menus it shows answered in
// place of the user and recorded, and the toolbar's log lines counted.
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "platform/ui/message_window.h"

namespace toolbar_testing {

inline std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// What the settings file holds beside the log switch and level.
struct MenuSettings {
  bool writeLog = true;
  int level = 5;
  std::string about = "<About><Support phone=\"\" email=\"\"/><HomePage>https://intranet.example.test/desk</HomePage>"
                      "<FeedbackEmail>ideas@example.test</FeedbackEmail></About>";
  std::string options = "<Options><autorecovery enable=\"0\" pollinginterval=\"1000\"/></Options>";
  bool languagePack = false;  // the test pack installed and chosen as the current language
};

inline void WriteMenuSettings(const MenuSettings& settings) {
  std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
  std::filesystem::path file = Configure::GetSettingsFilePath();
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::path install = file.parent_path().parent_path() / "install";
  std::filesystem::create_directories(install / "LanguagePacks");
  if (settings.languagePack) {
    std::filesystem::copy_file(TOOLBAR_TEST_PACK, install / "LanguagePacks" / "Toolbar.DEU.dll",
                               std::filesystem::copy_options::overwrite_existing);
  }
  testing_support::WriteFile(
      file.string(),
      "<XKU><Servers><config servermode=\"0\"/></Servers>" + settings.options + settings.about +
          "<Debug writelog=\"" + (settings.writeLog ? "1" : "0") + "\" level=\"" + std::to_string(settings.level) +
          "\" path=\"" + install.string() + "/\"/>" +
          (settings.languagePack ? "<Localization><CurrentLanguage langName=\"German\" langId=\"1031\" langCode=\"DEU\"/>"
                                   "</Localization>"
                                 : "") +
          "</XKU>\n");
}

class MenuBand : public SitedBand {
 protected:
  void PrepareMachine() override {
    WriteMenuSettings(Settings());
    SetHubPort(1);
  }
  virtual MenuSettings Settings() const { return {}; }
  void SetUp() override {
    platform::ui::SetPopupMenuAnswerer([this](const platform::ui::Menu& menu, uint32_t, int x, int y) {
      shown.push_back(menu);
      points.emplace_back(x, y);
      return answer;
    });
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxCall& call) {
      boxes.push_back(call);
      return boxAnswer;
    });
    SitedBand::SetUp();
  }
  void TearDown() override {
    SitedBand::TearDown();
    platform::ui::SetPopupMenuAnswerer({});
    platform::ui::SetMessageBoxAnswerer({});
  }
  // The texts of a menu's items, separators as "-", sub-menus by their own texts.
  static std::vector<std::string> Texts(const platform::ui::Menu& menu) {
    std::vector<std::string> texts;
    for (const auto& item : menu.items()) texts.push_back(item.flags & platform::ui::kMenuSeparator ? "-" : Utf8(item.text));
    return texts;
  }
  static const platform::ui::MenuItem* Item(const platform::ui::Menu& menu, uint32_t command) {
    return const_cast<platform::ui::Menu&>(menu).FindCommand(command);
  }
  size_t LogCount(const std::string& part) { return Occurrences(ToolbarLog(), part); }
  // Waits until the log holds the part count times (lines are written at once; the wait is a bound only).
  bool LogReaches(const std::string& part, size_t count) {
    return testing_support::WaitUntil([&] { return LogCount(part) >= count; }, 3000);
  }
  intptr_t Command(uint32_t id, uint32_t code = 0) {
    return toolbar().SendMessage(toolbar::OCM_COMMAND, platform::ui::MakeWParam(id, code), 0);
  }
  intptr_t DropDown(uint32_t button) {
    platform::ui::ToolbarNotify notice;
    notice.header.from = toolbarWindow();
    notice.header.code = platform::ui::kTbnDropDown;
    notice.command = button;
    return toolbar().SendMessage(toolbar::WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
  }

  std::vector<platform::ui::Menu> shown;
  std::vector<std::pair<int, int>> points;
  uint32_t answer = 0;
  std::vector<platform::ui::MessageBoxCall> boxes;
  int boxAnswer = platform::ui::kIdOk;
};

}  // namespace toolbar_testing
