/*
 * Follows language resources from script text to finished pack: the parser fills a ResourceScript,
 * the zvlangpack tool or WritePack turns that into a pack file, and ResourcePack loads strings,
 * menus, dialogs and images back by id. The parser tests work on text alone, apart from one
 * fixture script. The pack tests read a fixture pack, the running program and files made in a
 * temporary root. The tool tests run the built zvlangpack from BinDir(), and the last one also
 * needs the source tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "language/ResourcePack.h"
#include "language/ResourceScript.h"
#include "language/tests/test_support.h"
#include "platform/ui/controls.h"
#include "platform/base/base.h"

namespace language_test {
namespace {

using testing_support::BinDir;
using testing_support::Child;
using testing_support::ReadFile;
using testing_support::WriteFile;

TEST(ResourceScript, ParsesEveryKindOfResource) {
  std::string text = ReadFile(FixtureScripts() / "client_deu.rc");
  xku::ResourceScript script;
  std::string error;
  ASSERT_TRUE(xku::ParseResourceScript(text, script, error)) << error;
  // 0x0407 is 1031 in decimal, the form the LANGUAGE lines of the other scripts here use.
  EXPECT_EQ(script.langId, 0x0407);
  EXPECT_EQ(script.module, "Client");
  EXPECT_EQ(script.strings[100], "Hallo");
  // Strings are compared as UTF-8 bytes, while the menu and dialog texts below are UTF-16, hence
  // the u"" literals there. The escapes for the line break and the quotes must already be
  // resolved.
  EXPECT_EQ(script.strings[104], "Zeile eins\nZeile \"zwei\" – Übung");
  EXPECT_EQ(script.strings[102].size(), 600u);
  ASSERT_EQ(script.images.size(), 4u);
  EXPECT_EQ(script.images[0].kind, "bitmap");
  EXPECT_EQ(script.images[3].kind, "cursor");

  auto& menu = script.menus[200];
  // The counts are asserted, not just expected, because the indexing that follows would run past
  // the end of a shorter list.
  ASSERT_EQ(menu.items().size(), 2u);
  ASSERT_TRUE(menu.items()[0].popup);
  auto& file = menu.items()[0].popup->items();
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file[0].text, u"&Öffnen");
  EXPECT_EQ(file[0].command, 32771u);
  // Only the one bit is tested, so other flags on the item do not matter.
  EXPECT_TRUE(file[1].flags & platform::ui::kMenuSeparator);
  EXPECT_TRUE(file[2].flags & platform::ui::kMenuGrayed);
  EXPECT_TRUE(menu.items()[1].flags & platform::ui::kMenuChecked);

  auto& dialog = script.dialogs[100];
  EXPECT_EQ(dialog.caption, u"Über");
  EXPECT_EQ(dialog.fontSize, 8);
  EXPECT_EQ(dialog.width, 200);
  ASSERT_EQ(dialog.controls.size(), 2u);
  EXPECT_EQ(dialog.controls[0].id, 1171u);
  EXPECT_EQ(dialog.controls[1].kind, platform::ui::ControlKind::DefaultButton);
  // The stored fragment parses to the same dialog.
  xku::ResourceScript again;
  ASSERT_TRUE(xku::ParseResourceScript(script.dialogTexts[100], again, error)) << error;
  EXPECT_EQ(again.dialogs[100].controls.size(), 2u);
}

// Each row is one control statement with the fields it must give. The style column is the whole
// expected value, so a style the parser added by itself would fail the row. RTEXT is the case
// where the statement alone brings a style, kSsRight, without naming one.
TEST(ResourceScript, ControlsTakeTheirKindAndStyleFromTheirStatement) {
  using platform::ui::ControlKind;
  struct Case {
    const char* line;
    ControlKind kind;
    uint32_t id;
    // The named styles joined by or: ES_MULTILINE 0x4, ES_READONLY 0x800 and WS_VSCROLL 0x200000
    // give 0x200804. A style after NOT adds nothing, and the extended style after the next comma
    // stays out, so the ES_NUMBER row expects just 0x2000 | 0x80.
    uint32_t style;
    // Empty for EDITTEXT and COMBOBOX, whose statements go straight to the id and carry no text.
    std::u16string text;
    int width;
  } cases[] = {
      {"RTEXT \"Step\", 1074, 5, 5, 60, 8", ControlKind::Label, 1074, platform::ui::kSsRight, u"Step", 60},
      {"LTEXT \"a\", 1075, 5, 5, 60, 8, SS_NOPREFIX", ControlKind::Label, 1075, 0x80, u"a", 60},
      {"EDITTEXT 1057, 7, 7, 200, 80, ES_MULTILINE | ES_READONLY | WS_VSCROLL", ControlKind::Edit, 1057,
       0x4 | 0x800 | 0x200000, u"", 200},
      {"EDITTEXT 1001, 7, 7, 40, 12, ES_NUMBER | ES_AUTOHSCROLL | NOT WS_BORDER, WS_EX_CLIENTEDGE",
       ControlKind::Edit, 1001, 0x2000 | 0x80, u"", 40},
      {"EDITTEXT 1002, 7, 7, 40, 12, 0x20", ControlKind::Edit, 1002, 0x20, u"", 40},
      {"COMBOBOX 1053, 7, 7, 90, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL", ControlKind::DropList, 1053,
       0x3 | 0x100 | 0x200000, u"", 90},
      {"CONTROL \"\", 1000, \"SysListView32\", LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER, 7, 20, 250, 90",
       ControlKind::ListView, 1000, 0x1 | 0x8 | 0x800000, u"", 250},
      {"CONTROL \"Tab1\", 1016, \"SysTabControl32\", TCS_BOTTOM, 0, 0, 300, 200", ControlKind::TabControl, 1016,
       0x2, u"Tab1", 300},
      {"CONTROL \"Select &All\", 1150, \"Button\", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 120, 60, 10",
       ControlKind::CheckBox, 1150, 0x3 | 0x10000, u"Select &All", 60},
      {"CONTROL \"OK\", 1, \"button\", BS_DEFPUSHBUTTON, 7, 120, 50, 14", ControlKind::DefaultButton, 1, 0x1,
       u"OK", 50},
      {"CONTROL \"\", 1053, \"ComboBoxEx32\", CBS_DROPDOWNLIST | WS_VSCROLL, 50, 7, 170, 60", ControlKind::DropList,
       1053, 0x3 | 0x200000, u"", 170},
      {"COMBOBOX 1001, 4, 4, 256, 161, CBS_DROPDOWN | CBS_OWNERDRAWFIXED | CBS_NOINTEGRALHEIGHT", ControlKind::DropList,
       1001, 0x2 | 0x10 | 0x400, u"", 256},
      {"AUTOCHECKBOX \"Sync\", 1068, 13, 113, 200, 10, WS_DISABLED", ControlKind::CheckBox, 1068, 0x8000000, u"Sync",
       200},
  };
  for (const auto& c : cases) {
    // The whole dialog stands on one line, so this also needs the parser to accept statements that
    // no line break separates.
    std::string text = std::string("DIALOG 382 0, 0, 300, 200 BEGIN ") + c.line + " END";
    // Each row reuses dialog id 382; a script shared between rows could carry controls over and
    // upset the count of one.
    xku::ResourceScript script;
    std::string error;
    ASSERT_TRUE(xku::ParseResourceScript(text, script, error)) << c.line << ": " << error;
    ASSERT_EQ(script.dialogs[382].controls.size(), 1u) << c.line;
    const auto& control = script.dialogs[382].controls[0];
    EXPECT_EQ(control.kind, c.kind) << c.line;
    EXPECT_EQ(control.id, c.id) << c.line;
    EXPECT_EQ(control.style, c.style) << c.line;
    EXPECT_EQ(control.text, c.text) << c.line;
    EXPECT_EQ(control.width, c.width) << c.line;
  }
}

// Covers what belongs to the dialog rather than to a control's own line: STYLE, EXSTYLE and
// CAPTION, and the ITEMS statement that fills a drop list declared earlier.
TEST(ResourceScript, DialogsTakeTheirStylesHiddenControlsAndTheEntriesOfTheirDropLists) {
  const char* text =
      "DIALOG 153 0, 0, 74, 26\n"
      "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX\n"
      "EXSTYLE WS_EX_TOOLWINDOW\n"
      "CAPTION \"Group ID\"\n"
      "BEGIN\n"
      "  COMBOBOX 1139, 75, 139, 90, 60, CBS_DROPDOWNLIST\n"
      "  PUSHBUTTON \"Logout\", 1097, 224, 102, 65, 14, NOT WS_VISIBLE\n"
      "  PUSHBUTTON \"Reset\", 1096, 224, 102, 65, 14, NOT WS_BORDER\n"
      "  ITEMS 1139, \"Away\", \"Busy\", \"Unavailable\"\n"
      "END\n";
  xku::ResourceScript script;
  std::string error;
  ASSERT_TRUE(xku::ParseResourceScript(text, script, error)) << error;
  const auto& dialog = script.dialogs[153];
  // WS_POPUP, WS_CAPTION and WS_SYSMENU written as numbers. Equality rather than a bit test shows
  // that nothing is added to the styles named in the script.
  EXPECT_EQ(dialog.style, 0x80000000u | 0xC00000u | 0x80000u | platform::ui::kWsMinimizeBox);
  EXPECT_EQ(dialog.exStyle, platform::ui::kWsExToolWindow);
  EXPECT_EQ(dialog.caption, u"Group ID");
  ASSERT_EQ(dialog.controls.size(), 3u);
  // ITEMS finds its control by id 1139 and not by position: two buttons stand between the combo
  // box and its entries.
  EXPECT_EQ(dialog.controls[0].items, (std::vector<std::u16string>{u"Away", u"Busy", u"Unavailable"}));
  EXPECT_FALSE(dialog.controls[0].hidden);
  // NOT WS_VISIBLE is reported through the hidden flag.
  EXPECT_TRUE(dialog.controls[1].hidden);
  EXPECT_TRUE(dialog.controls[1].items.empty());
  EXPECT_FALSE(dialog.controls[2].hidden);  // clearing another style hides nothing
  // The fragment a pack stores keeps all of it.
  xku::ResourceScript again;
  ASSERT_TRUE(xku::ParseResourceScript(script.dialogTexts[153], again, error)) << error;
  EXPECT_EQ(again.dialogs[153].exStyle, platform::ui::kWsExToolWindow);
  EXPECT_EQ(again.dialogs[153].controls[0].items.size(), 3u);
  EXPECT_TRUE(again.dialogs[153].controls[1].hidden);
}

// Each row breaks one rule of the grammar. Among them are both ends of the language id range (0
// and 70000), an ITEMS placed before its combo box, and an ITEMS naming an edit field.
TEST(ResourceScript, RejectsBadScriptsWithTheirLine) {
  struct Case {
    const char* text;
    // A part of the expected message. Rows that leave out the "line N:" prefix do not check the
    // line number.
    const char* error;
  } cases[] = {
      {"LANGUAGE 1031\nSTRINGTABLE BEGIN 100 \"open\nEND", "line 2: text not closed"},
      {"LANGUAGE 0", "line 1: a language id is a number from 1 to 65535"},
      {"LANGUAGE 70000", "line 1: a language id"},
      {"LANGUAGE 1031\nBOGUS 1", "line 2: unknown statement BOGUS"},
      {"STRINGTABLE BEGIN 100 \"a\\q\" END", "unknown escape \\q"},
      {"STRINGTABLE BEGIN 100 \"a\"", "line 1: a number was expected"},
      {"MENU 1 BEGIN MENUITEM \"x\" END", "a comma was expected"},
      {"MENU 1 BEGIN MENUITEM \"x\", 5, BOLD END", "unknown menu option BOLD"},
      {"DIALOG 1 0, 0, 10 BEGIN END", "a comma was expected"},
      {"DIALOG 1 0, 0, 10, 10 BEGIN SLIDER \"x\", 1, 0, 0, 1, 1 END", "unknown control SLIDER"},
      {"DIALOG 1 0, 0, 10, 10 BEGIN EDITTEXT 1, 0, 0, 1, 1, ES_SHOUT END", "unknown style ES_SHOUT"},
      {"DIALOG 1 0, 0, 10, 10 BEGIN EDITTEXT 1, 0, 0, 1, 1, ES_NUMBER | END", "a style was expected"},
      {"DIALOG 1 0, 0, 10, 10 BEGIN CONTROL \"\", 1, \"Slider\", 0, 0, 0, 1, 1 END", "unknown window class Slider"},
      {"DIALOG 1 0, 0, 10, 10 BEGIN ITEMS 5, \"a\" COMBOBOX 5, 0, 0, 1, 1 END", "ITEMS 5 names no drop list before it"},
      {"DIALOG 1 0, 0, 10, 10 BEGIN EDITTEXT 5, 0, 0, 1, 1 ITEMS 5, \"a\" END", "ITEMS 5 names no drop list"},
      {"DIALOG 1 0, 0, 10, 10 BEGIN COMBOBOX 5, 0, 0, 1, 1 ITEMS 5 END", "a comma was expected"},
      {"DIALOG 1 0, 0, 10, 10 STYLE WS_ROUND BEGIN END", "unknown style WS_ROUND"},
      {"DIALOG 1 0, 0, 10, 10 MENU 5 BEGIN END", "CAPTION, FONT, STYLE, EXSTYLE or BEGIN was expected"},
      {"BITMAP 1 flag.png", "line 1: a quoted text was expected"},
      {"LANGUAGE 1031 ;", "unexpected character ';'"},
      {"LANGUAGE 0xZZ", "bad number 0xZZ"},
  };
  for (const auto& c : cases) {
    xku::ResourceScript script;
    std::string error;
    // Expected, not asserted, so one wrongly accepted script does not keep the remaining rows from
    // running.
    EXPECT_FALSE(xku::ParseResourceScript(c.text, script, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST(ResourceScript, Utf16RoundTripKeepsSurrogatesAndReplacesBadBytes) {
  // Characters of one, two, three and four bytes, ten in all. In UTF-16 they take five units,
  // since the last one needs a surrogate pair.
  std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ä € 😀
  std::u16string wide = xku::Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"aä€😀");
  EXPECT_EQ(xku::Utf16ToUtf8(wide), text);
  // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte character that the end of the text
  // cuts off; each becomes one U+FFFD. The literal is split because "\xFFb" would be read as a
  // single hex escape.
  EXPECT_EQ(xku::Utf8ToUtf16("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
}

TEST(ResourcePack, PackBuiltByTheToolHoldsTheScriptsResources) {
  std::string path = FixturePack("Client.DEU.dll").string();
  EXPECT_EQ(xku::ResourcePack::LangIdOfFile(path), 0x0407);
  std::string error;
  auto pack = xku::ResourcePack::Open(path, &error);
  ASSERT_TRUE(pack) << error;
  EXPECT_EQ(pack->langId(), 0x0407);
  EXPECT_EQ(pack->module(), "Client");
  // String returns a pointer that is null for an unknown id, as 999 shows below, so it is checked
  // before it is dereferenced.
  ASSERT_NE(pack->String(104), nullptr);
  EXPECT_EQ(*pack->String(104), "Zeile eins\nZeile \"zwei\" – Übung");
  EXPECT_EQ(pack->String(999), nullptr);
  auto menu = pack->LoadMenu(200);
  ASSERT_TRUE(menu);
  ASSERT_NE(menu->FindCommand(32772), nullptr);
  EXPECT_EQ(menu->FindCommand(32772)->text, u"&Beenden");
  auto dialog = pack->LoadDialog(100);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->caption, u"Über");
  auto flag = pack->LoadImage("bitmap", 11);
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->width(), 16);
  EXPECT_EQ(flag->height(), 11);
  EXPECT_TRUE(pack->LoadImage("icon", 5));
  EXPECT_TRUE(pack->LoadImage("cursor", 6));
  // Ids count per kind: 11 is a bitmap but no icon, just as 200 below is a menu but no dialog.
  EXPECT_FALSE(pack->LoadImage("icon", 11));
  EXPECT_FALSE(pack->LoadMenu(201));
  EXPECT_FALSE(pack->LoadDialog(200));
}

// Opens the running test program itself as a pack, so the build must have compiled resources into
// it with language 1033 and string 300.
TEST(ResourcePack, ProgramResourcesAreReadFromTheExecutable) {
  std::string program = platform::MainModulePath().string();
  EXPECT_EQ(xku::ResourcePack::LangIdOfFile(program), 1033);
  auto pack = xku::ResourcePack::Open(program);
  ASSERT_TRUE(pack);
  ASSERT_NE(pack->String(300), nullptr);
  EXPECT_EQ(*pack->String(300), "Program only");
}

TEST(ResourcePack, FilesThatAreNoPacksGiveNoLanguage) {
  testing_support::TempRoot root;
  WriteFile(root.path() / "text.dll", "just text");
  WriteFile(root.path() / "empty.dll", "");
  // Begins with the signature of a ZIP entry but has no archive behind it.
  WriteFile(root.path() / "fake.dll", std::string("PK\x03\x04", 4) + "garbage");
  for (auto file : {root.path() / "text.dll", root.path() / "empty.dll", root.path() / "fake.dll",
                    BinDir() / "zvlangpack", root.path() / "missing.dll"}) {
    // Language id 0 means "no pack", which fits the parser refusing LANGUAGE 0. A missing file
    // gives the same answer as an unreadable one.
    EXPECT_EQ(xku::ResourcePack::LangIdOfFile(file.string()), 0) << file;
    EXPECT_FALSE(xku::ResourcePack::Open(file.string())) << file;
  }
}

TEST(PackTool, BuildsAPackAndRefusesBadInputWritingNothing) {
  testing_support::TempRoot root;
  // The scripts name their images relative to their own folder, so the picture has to lie beside
  // bad.rc.
  std::filesystem::copy_file(FixtureScripts() / "flag_de.png", root.path() / "flag.png");
  struct Case {
    const char* script;
    int exitCode;
    const char* message;  // of the pack writer
  } cases[] = {
      {"LANGUAGE 1031\nBITMAP 1 \"flag.png\"\nSTRINGTABLE BEGIN 1 \"x\" END\n", 0, ""},
      {"LANGUAGE 1031\nSTRINGTABLE BEGIN 1 \"x\" 2 END\n", 1, ""},
      {"STRINGTABLE BEGIN 1 \"x\" END\n", 1, "the script has no LANGUAGE statement"},
      {"LANGUAGE 1031\nBITMAP 1 \"missing.png\"\n", 1, "cannot read"},
      {"LANGUAGE 1031\nBITMAP 1 \"bad.rc\"\n", 1, "is not a PNG file"},
  };
  for (const auto& c : cases) {
    WriteFile(root.path() / "bad.rc", c.script);
    std::filesystem::path out = root.path() / "out.dll";
    // The first row leaves a pack behind; without this the failing rows after it would find that
    // file and seem to have written one.
    std::filesystem::remove(out);
    Child tool(BinDir() / "zvlangpack", {(root.path() / "bad.rc").string(), out.string()});
    EXPECT_EQ(tool.Wait(), c.exitCode) << c.script;
    EXPECT_EQ(std::filesystem::exists(out), c.exitCode == 0) << c.script;
    // Holds after success and after failure alike: no temporary file may remain beside the pack.
    EXPECT_FALSE(std::filesystem::exists(out.string() + ".tmp"));
    if (c.exitCode == 0) {
      EXPECT_EQ(xku::ResourcePack::LangIdOfFile(out.string()), 1031);
    } else if (*c.message) {
      xku::ResourceScript script;
      std::string error;
      ASSERT_TRUE(xku::ParseResourceScript(c.script, script, error));
      EXPECT_FALSE(xku::WritePack(script, root.path().string(), out.string(), error));
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

// The example script of the language packs' page is the shipped file, line by line, and the tool makes of it the
// pack the page describes, run as the page says.
TEST(PackTool, ThePagesExampleIsTheShippedScriptAndBuildsThePackItDescribes) {
  const std::filesystem::path source = ZV_SOURCE_DIR;
  const std::string example = "docs/examples/language-pack/Client.DEU.rc";
  const std::vector<std::string> page = testing_support::SplitLines(ReadFile(source / "docs/language-packs.md"), "\n");
  // Finds the example by the command that builds it, so the text around it on the page can change
  // freely.
  auto named = std::find_if(page.begin(), page.end(), [&](const std::string& line) {
    return line.find("zvlangpack " + example) != std::string::npos;
  });
  ASSERT_NE(named, page.end()) << "the page names no run of " << example;
  std::string shown;
  // The block begins after the first empty line that follows the command.
  for (auto line = std::find(named, page.end(), std::string()) + 1; line != page.end(); ++line) {
    // An empty line ends the block. A blank line within the script would cut it short here unless
    // the page indents it too.
    if (line->empty() && !shown.empty()) break;
    ASSERT_EQ(line->rfind("    ", 0), 0u) << "not a line of the example's block: " << *line;
    // Drops the four-space indent and puts back the line break, so the shipped file has to end
    // with one.
    shown += line->substr(4) + "\n";
  }
  EXPECT_EQ(shown, ReadFile(source / example));

  testing_support::TempRoot root;
  const std::filesystem::path out = root.path() / "Client.DEU.dll";
  Child tool(BinDir() / "zvlangpack", {(source / example).string(), out.string()});
  // Read before waiting, since a child blocked on a full pipe would never exit; the text then
  // explains a bad exit code.
  const std::string said = tool.ReadToEnd();
  ASSERT_EQ(tool.Wait(), 0) << said;
  EXPECT_EQ(xku::ResourcePack::LangIdOfFile(out.string()), 0x0407);
  auto pack = xku::ResourcePack::Open(out.string());
  ASSERT_TRUE(pack);
  ASSERT_NE(pack->String(104), nullptr);
  EXPECT_EQ(*pack->String(104), "Zeile eins\nZeile \"zwei\"");
  EXPECT_TRUE(pack->LoadMenu(200));
  EXPECT_TRUE(pack->LoadDialog(100));
  // The first entry spells out the pair type so that the plain braces after it can convert to it.
  for (const auto& [kind, id] : {std::pair<std::string, uint32_t>{"bitmap", 11}, {"icon", 5}, {"cursor", 6}}) {
    EXPECT_TRUE(pack->LoadImage(kind, id)) << kind << " " << id;
  }
}

}  // namespace
}  // namespace language_test
