// The text resource script that language packs are built from, and the fragments of it that packs hold:
//   LANGUAGE 1031                       MODULE "Client"
//   STRINGTABLE BEGIN 100 "Hallo" END   BITMAP 11 "flag.png"   ICON 5 "app.png"   CURSOR 6 "hand.png"
//   MENU 200 BEGIN POPUP "&Datei" BEGIN MENUITEM "&Öffnen", 32771, GRAYED  MENUITEM SEPARATOR END END
//   DIALOG 100 0, 0, 200, 100 CAPTION "Über" FONT 8, "Sans" BEGIN LTEXT "Text", 1171, 10, 10, 100, 8 END
// Controls take a style after their frame ("EDITTEXT 1001, 5, 5, 40, 12, ES_NUMBER | NOT WS_BORDER"), and
// CONTROL names a window class: CONTROL "", 1000, "SysListView32", LVS_REPORT | WS_BORDER, 7, 7, 200, 80.
// A control's "NOT WS_VISIBLE" creates it hidden. A dialog takes STYLE and EXSTYLE lines after its frame, and
// "ITEMS 1053, "Away", "Busy"" in its body gives the drop list 1053 (written before) its entries.
// Texts are UTF-8 in double quotes with \n \t \r \\ \" escapes ("" is a quote too); numbers are decimal or
// 0x hexadecimal; "//" starts a comment; "{" and "}" stand for BEGIN and END.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace xku {

struct ImageReference {
  std::string kind;  // "bitmap", "icon" or "cursor"
  uint32_t id = 0;
  std::string file;  // as written in the script
};

struct ResourceScript {
  uint16_t langId = 0;
  std::string module;
  std::map<uint32_t, std::string> strings;  // UTF-8
  std::map<uint32_t, platform::ui::Menu> menus;
  std::map<uint32_t, platform::ui::DialogTemplate> dialogs;
  // The script text of each menu and dialog, as packs store them.
  std::map<uint32_t, std::string> menuTexts, dialogTexts;
  std::vector<ImageReference> images;
};

// False with "line N: reason" in error when the text is not a valid script.
bool ParseResourceScript(const std::string& text, ResourceScript& script, std::string& error);
// The strings as a STRINGTABLE block.
std::string StringTableText(const std::map<uint32_t, std::string>& strings);

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace xku
