/*
 * Turns resource-script text into a ResourceScript, writes string tables back as script text, and
 * converts between UTF-8 and UTF-16. Lexer cuts the text into tokens and Parser consumes them by
 * recursive descent with one token of lookahead, storing each finished statement in the caller's
 * script. The first error stops the parse and is reported with its line. Menus and dialogs are
 * kept twice, as parsed objects and as their source text, so that the text can be stored and
 * parsed again later. StringTableText and the lexer's quoted texts share one set of escapes and
 * must change together.
 */
#include "language/ResourceScript.h"

#include "platform/ui/controls.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace xku {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;
using platform::ui::Menu;
using platform::ui::MenuItem;

// Words are stored in upper case and quoted texts with their escapes resolved. Numbers fill only
// the number field. The line is the one where the token starts.
struct Token {
  enum Kind { Word, Number, Text, Comma, Bar, Begin, End, Eof } kind = Eof;
  std::string text;
  uint32_t number = 0;
  int line = 1;
  size_t start = 0;  // offsets of the token in the script
  size_t end = 0;
};

class Lexer {
 public:
  explicit Lexer(const std::string& text) : text_(text) {}

  // Returns false only for malformed input, with error set. The end of the script is a success
  // that yields an Eof token, and calling again yields Eof again.
  bool Next(Token& token, std::string& error) {
    SkipSpace();
    token = Token{};
    token.line = line_;
    token.start = pos_;
    if (pos_ >= text_.size()) {
      token.end = pos_;
      return true;
    }
    char c = text_[pos_];
    if (c == ',' || c == '|') {
      token.kind = c == ',' ? Token::Comma : Token::Bar;
      ++pos_;
    } else if (c == '{' || c == '}') {
      token.kind = c == '{' ? Token::Begin : Token::End;
      ++pos_;
    } else if (c == '"') {
      if (!ReadText(token, error)) return false;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      // The run of letters and digits is taken whole, so 12ab is one bad number and not a number
      // followed by a word. Base 0 makes 0x10 read as 16 and 010 as 8. A leading minus is accepted
      // here just so that -5 is reported as a bad number; a value too large for strtoll is clamped
      // and fails the range check.
      size_t from = pos_++;
      while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      std::string digits = text_.substr(from, pos_ - from);
      char* stop = nullptr;
      long long value = std::strtoll(digits.c_str(), &stop, 0);
      if (*stop || value < 0 || value > 0xFFFFFFFFLL) {
        error = "line " + std::to_string(line_) + ": bad number " + digits;
        return false;
      }
      token.kind = Token::Number;
      token.number = static_cast<uint32_t>(value);
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t from = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
      token.text = text_.substr(from, pos_ - from);
      // Upper-casing makes keywords, style names and control names independent of case, so the
      // parser compares with upper-case names alone.
      for (auto& ch : token.text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // BEGIN and END become the same kinds as the braces, so the parser never sees them as words,
      // and a block may be written either way.
      token.kind = token.text == "BEGIN" ? Token::Begin : token.text == "END" ? Token::End : Token::Word;
    } else {
      error = "line " + std::to_string(line_) + ": unexpected character '" + std::string(1, c) + "'";
      return false;
    }
    token.end = pos_;
    return true;
  }

 private:
  // A comment is skipped up to its newline but not past it, so the loop counts that line. Quoted
  // texts cannot span lines, which makes this the one place where line_ has to advance.
  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Reads up to the closing quote and resolves escapes. A quote inside the text may be doubled or
  // escaped: both "a""b" and "a\"b" give a"b. A raw newline or the end of the script before the
  // closing quote is an error, reported at the line where the text began.
  bool ReadText(Token& token, std::string& error) {
    ++pos_;
    token.kind = Token::Text;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') {
        // The next character decides whether this quote closes the text or is the first of a
        // doubled pair.
        if (pos_ < text_.size() && text_[pos_] == '"') {
          token.text += '"';
          ++pos_;
          continue;
        }
        return true;
      }
      if (c == '\n') break;
      if (c == '\\' && pos_ < text_.size()) {
        char e = text_[pos_++];
        switch (e) {
          case 'n': token.text += '\n'; break;
          case 't': token.text += '\t'; break;
          case 'r': token.text += '\r'; break;
          case '\\': token.text += '\\'; break;
          case '"': token.text += '"'; break;
          default:
            error = "line " + std::to_string(line_) + ": unknown escape \\" + std::string(1, e);
            return false;
        }
        continue;
      }
      token.text += c;
    }
    error = "line " + std::to_string(token.line) + ": text not closed";
    return false;
  }

  // A reference, not a copy: the script text must outlive the lexer.
  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// token_ is the next token not yet consumed. A method that succeeds leaves token_ on the first
// token after what it read; one that fails returns false with error_ set, and its callers pass
// that straight up.
class Parser {
 public:
  Parser(const std::string& text, ResourceScript& script, std::string& error)
      : text_(text), lexer_(text), script_(script), error_(error) {}

  bool Run() {
    if (!Advance()) return false;
    while (token_.kind != Token::Eof) {
      if (token_.kind != Token::Word) return Fail("a statement was expected");
      std::string word = token_.text;
      // The start is saved before the keyword is consumed, because the stored text of a menu or
      // dialog begins with the keyword itself.
      size_t start = token_.start;
      if (!Advance()) return false;
      bool ok = word == "LANGUAGE"      ? Language()
                : word == "MODULE"      ? ModuleName()
                : word == "STRINGTABLE" ? StringTable()
                : word == "BITMAP" || word == "ICON" || word == "CURSOR" ? ImageStatement(word)
                : word == "MENU"   ? MenuStatement(start)
                : word == "DIALOG" ? DialogStatement(start)
                                   : Fail("unknown statement " + word);
      if (!ok) return false;
    }
    return true;
  }

 private:
  bool Fail(const std::string& why) {
    // The first message wins, so a more general complaint from a caller does not replace the
    // precise one from the lexer. This relies on error_ being empty when the parse starts.
    if (error_.empty()) error_ = "line " + std::to_string(token_.line) + ": " + why;
    return false;
  }
  bool Advance() {
    // Remembers where the consumed token ended. When a block's END has been passed, this is the
    // offset just behind END, while token_ already belongs to the next statement.
    previousEnd_ = token_.end;
    return lexer_.Next(token_, error_);
  }
  bool Expect(Token::Kind kind, const char* what) {
    if (token_.kind != kind) return Fail(std::string(what) + " was expected");
    return Advance();
  }
  bool Number(uint32_t& value) {
    if (token_.kind != Token::Number) return Fail("a number was expected");
    value = token_.number;
    return Advance();
  }
  bool Text(std::string& value) {
    if (token_.kind != Token::Text) return Fail("a quoted text was expected");
    value = token_.text;
    return Advance();
  }
  // Lets a string table row be written as 1, "text" or 1 "text"; StringTableText writes the form
  // without the comma.
  bool OptionalComma() { return token_.kind == Token::Comma ? Advance() : true; }
  // n numbers separated by commas.
  bool Numbers(int* values, int count) {
    for (int i = 0; i < count; ++i) {
      uint32_t v = 0;
      // The comma is demanded before each number but the first, so no comma may follow the last
      // one here. Control relies on this, since a comma after the numbers introduces a style.
      if ((i > 0 && !Expect(Token::Comma, "a comma")) || !Number(v)) return false;
      values[i] = static_cast<int>(v);
    }
    return true;
  }

  bool Language() {
    uint32_t id = 0;
    if (!Number(id)) return false;
    if (id == 0 || id > 0xFFFF) return Fail("a language id is a number from 1 to 65535");
    script_.langId = static_cast<uint16_t>(id);
    // An optional sublanguage, as resource compilers write it: LANGUAGE primary, sub.
    if (token_.kind == Token::Comma) {
      uint32_t sub = 0;
      if (!Advance() || !Number(sub)) return false;
      // The sublanguage goes above the low 10 bits that hold the primary language: LANGUAGE 9, 1
      // gives (1 << 10) | 9 = 1033. The form with one number stores the id as written, so LANGUAGE
      // 1033 means the same.
      script_.langId = static_cast<uint16_t>((sub << 10) | (id & 0x3FF));
    }
    return true;
  }

  bool ModuleName() { return Text(script_.module); }

  bool StringTable() {
    if (!Expect(Token::Begin, "BEGIN")) return false;
    // An unfinished table ends in an error and not an endless loop, because Eof is not a number.
    while (token_.kind != Token::End) {
      uint32_t id = 0;
      std::string text;
      if (!Number(id) || !OptionalComma() || !Text(text)) return false;
      // A repeated id replaces the earlier text, also across several STRINGTABLE blocks, which all
      // fill the same map.
      script_.strings[id] = text;
    }
    return Advance();
  }

  bool ImageStatement(const std::string& word) {
    ImageReference image;
    // The lower-case kind becomes the first part of the picture's entry name in a pack, as in
    // "icon/3.png", so it must match what LoadImage is asked for.
    image.kind = word == "BITMAP" ? "bitmap" : word == "ICON" ? "icon" : "cursor";
    if (!Number(image.id) || !Text(image.file)) return false;
    script_.images.push_back(image);
    return true;
  }

  // Reads one BEGIN ... END block into menu and calls itself for each POPUP, so the nesting of the
  // script becomes the nesting of the menus. An empty block is allowed.
  bool MenuItems(Menu& menu) {
    if (!Expect(Token::Begin, "BEGIN")) return false;
    while (token_.kind != Token::End) {
      if (token_.kind != Token::Word) return Fail("MENUITEM or POPUP was expected");
      std::string word = token_.text;
      if (!Advance()) return false;
      MenuItem item;
      // Tested first because a separator has neither text nor command, which the general branch
      // would demand.
      if (word == "MENUITEM" && token_.kind == Token::Word && token_.text == "SEPARATOR") {
        item.flags = platform::ui::kMenuSeparator;
        if (!Advance()) return false;
      } else if (word == "MENUITEM" || word == "POPUP") {
        std::string text;
        if (!Text(text)) return false;
        item.text = Utf8ToUtf16(text);
        // Only a MENUITEM carries a command number; after a popup's text come its options, if
        // there are any, and then its block.
        if (word == "MENUITEM" && (!Expect(Token::Comma, "a comma") || !Number(item.command))) return false;
        while (token_.kind == Token::Comma) {
          if (!Advance()) return false;
          if (token_.kind != Token::Word) return Fail("a menu option was expected");
          if (token_.text == "GRAYED") {
            item.flags |= platform::ui::kMenuGrayed;
          } else if (token_.text == "CHECKED") {
            item.flags |= platform::ui::kMenuChecked;
          } else {
            return Fail("unknown menu option " + token_.text);
          }
          if (!Advance()) return false;
        }
        if (word == "POPUP") {
          item.flags |= platform::ui::kMenuPopup;
          item.popup = std::make_unique<Menu>();
          if (!MenuItems(*item.popup)) return false;
        }
      } else {
        return Fail("MENUITEM or POPUP was expected");
      }
      // Moved and not copied, since the item owns its submenu.
      menu.items().push_back(std::move(item));
    }
    return Advance();
  }

  bool MenuStatement(size_t start) {
    uint32_t id = 0;
    Menu menu;
    if (!Number(id) || !MenuItems(menu)) return false;
    script_.menus[id] = menu;
    // Copies the statement from its keyword through its END, with inner comments and line breaks.
    // For "MENU 5 BEGIN END" at offset 0, END finishes at offset 16, so 16 characters are kept and
    // a newline is added.
    script_.menuTexts[id] = text_.substr(start, previousEnd_ - start) + "\n";
    return true;
  }

  // A style: names and numbers joined by "|", each name or number optionally after NOT (which clears it; cleared
  // collects what NOT named).
  bool Style(uint32_t& style, uint32_t* cleared = nullptr) {
    // The same bit means different things to different controls, so values repeat: ES_CENTER and
    // SS_CENTER are both 0x1. Names are not checked against the kind of control they are used on.
    static const std::map<std::string, uint32_t> names = {
        {"ES_LEFT", 0x0},           {"ES_CENTER", 0x1},         {"ES_RIGHT", 0x2},
        {"ES_MULTILINE", 0x4},      {"ES_UPPERCASE", 0x8},      {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40},   {"ES_AUTOHSCROLL", 0x80},   {"ES_READONLY", 0x800},
        {"ES_WANTRETURN", 0x1000},  {"ES_NUMBER", 0x2000},      {"SS_LEFT", 0x0},
        {"SS_CENTER", 0x1},         {"SS_RIGHT", 0x2},          {"SS_NOPREFIX", 0x80},
        {"SS_CENTERIMAGE", 0x200},  {"SS_SUNKEN", 0x1000},      {"CBS_DROPDOWN", 0x2},
        {"CBS_DROPDOWNLIST", 0x3},  {"CBS_AUTOHSCROLL", 0x40},  {"CBS_SORT", 0x100},
        {"CBS_HASSTRINGS", 0x200},  {"LVS_REPORT", 0x1},        {"LVS_SINGLESEL", 0x4},
        {"LVS_SHOWSELALWAYS", 0x8}, {"LVS_NOSORTHEADER", 0x8000}, {"TCS_BOTTOM", 0x2},
        {"TCS_RIGHT", 0x2},         {"TCS_VERTICAL", 0x80},     {"BS_PUSHBUTTON", 0x0},
        {"BS_DEFPUSHBUTTON", 0x1},  {"BS_CHECKBOX", 0x2},       {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4},    {"BS_AUTORADIOBUTTON", 0x9}, {"BS_GROUPBOX", 0x7},
        {"BS_OWNERDRAW", 0xB},      {"WS_TABSTOP", 0x10000},    {"WS_GROUP", 0x20000},
        {"WS_HSCROLL", 0x100000},   {"WS_VSCROLL", 0x200000},   {"WS_BORDER", 0x800000},
        {"WS_DISABLED", 0x8000000}, {"WS_VISIBLE", 0x10000000}, {"WS_CHILD", 0x40000000},
        {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_STATICEDGE", 0x20000}, {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_NOINTEGRALHEIGHT", 0x400}, {"WS_POPUP", 0x80000000},  {"WS_CAPTION", 0xC00000},
        {"WS_SYSMENU", 0x80000},     {"WS_MINIMIZEBOX", 0x20000}, {"DS_3DLOOK", 0x4},
        {"DS_MODALFRAME", 0x80},     {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400},
        {"WS_EX_TOOLWINDOW", 0x80},  {"WS_EX_APPWINDOW", 0x40000}};
    // The result is built from zero, so a previous value of style is dropped and NOT can only
    // remove bits named earlier in the same expression. WS_CHILD | NOT WS_VISIBLE gives 0x40000000
    // and adds 0x10000000 to cleared. The caller must set cleared to 0 first, as it is only added
    // to here.
    style = 0;
    for (;;) {
      bool clear = token_.kind == Token::Word && token_.text == "NOT";
      if (clear && !Advance()) return false;
      uint32_t value = 0;
      if (token_.kind == Token::Number) {
        value = token_.number;
      } else if (token_.kind == Token::Word) {
        auto found = names.find(token_.text);
        if (found == names.end()) return Fail("unknown style " + token_.text);
        value = found->second;
      } else {
        return Fail("a style was expected");
      }
      style = clear ? (style & ~value) : (style | value);
      if (clear && cleared) *cleared |= value;
      if (!Advance()) return false;
      if (token_.kind != Token::Bar) return true;
      if (!Advance()) return false;
    }
  }

  // The kind a CONTROL statement's window class and style make.
  bool GenericKind(const std::string& windowClass, uint32_t style, ControlKind& kind) {
    std::string name = windowClass;
    for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (name == "STATIC") kind = ControlKind::Label;
    else if (name == "EDIT") kind = ControlKind::Edit;
    else if (name == "COMBOBOX" || name == "COMBOBOXEX32") kind = ControlKind::DropList;
    else if (name == "SYSLISTVIEW32") kind = ControlKind::ListView;
    else if (name == "SYSTABCONTROL32") kind = ControlKind::TabControl;
    else if (name == "BUTTON") {
      // The low four bits hold the button type and the higher ones are flags: BS_AUTOCHECKBOX |
      // WS_TABSTOP is 0x10003, whose low bits are 3, a check box. The types not listed, radio
      // buttons among them, become a plain Button.
      switch (style & 0xF) {
        case 0x1: kind = ControlKind::DefaultButton; break;
        case 0x2: case 0x3: kind = ControlKind::CheckBox; break;
        case 0x7: kind = ControlKind::GroupBox; break;
        default: kind = ControlKind::Button; break;
      }
    } else {
      return Fail("unknown window class " + windowClass);
    }
    return true;
  }

  bool Control(DialogTemplate& dialog, const std::string& word) {
    static const std::map<std::string, ControlKind> kinds = {
        {"LTEXT", ControlKind::Label},       {"RTEXT", ControlKind::Label},
        {"CTEXT", ControlKind::Label},       {"PUSHBUTTON", ControlKind::Button},
        {"DEFPUSHBUTTON", ControlKind::DefaultButton}, {"EDITTEXT", ControlKind::Edit},
        {"CHECKBOX", ControlKind::CheckBox}, {"AUTOCHECKBOX", ControlKind::CheckBox},
        {"GROUPBOX", ControlKind::GroupBox}, {"COMBOBOX", ControlKind::DropList},
        {"CONTROL", ControlKind::Label}};
    // The kind found for CONTROL is provisional. Label makes the code below read the leading text,
    // and GenericKind then sets the real kind from the class and style.
    auto kind = kinds.find(word);
    if (kind == kinds.end()) return Fail("unknown control " + word);
    ControlTemplate control;
    control.kind = kind->second;
    if (word == "RTEXT") control.style = platform::ui::kSsRight;
    // EDITTEXT and COMBOBOX statements have no text and start directly with their id.
    if (control.kind != ControlKind::Edit && control.kind != ControlKind::DropList) {
      std::string text;
      if (!Text(text) || !Expect(Token::Comma, "a comma")) return false;
      control.text = Utf8ToUtf16(text);
    }
    int values[5];
    uint32_t cleared = 0;
    if (word == "CONTROL") {
      // CONTROL "text", id, "class", style, x, y, width, height
      uint32_t id = 0, style = 0;
      std::string windowClass;
      int frame[4];
      // The order follows the statement, and GenericKind stands last because it needs the class
      // and the style read before it.
      if (!Number(id) || !Expect(Token::Comma, "a comma") || !Text(windowClass) ||
          !Expect(Token::Comma, "a comma") || !Style(style, &cleared) || !Expect(Token::Comma, "a comma") ||
          !Numbers(frame, 4) || !GenericKind(windowClass, style, control.kind)) {
        return false;
      }
      // Brings CONTROL into the same layout as the other statements: id, x, y, width, height.
      values[0] = static_cast<int>(id);
      std::copy(frame, frame + 4, values + 1);
      control.style = style;
    } else if (!Numbers(values, 5)) {
      return false;
    }
    // An optional style, and an optional extended style that changes nothing here.
    if (word != "CONTROL" && token_.kind == Token::Comma) {
      uint32_t style = 0;
      if (!Advance() || !Style(style, &cleared)) return false;
      // Added to the style and not assigned, so that RTEXT keeps its right alignment.
      control.style |= style;
    }
    // A control is hidden only when its style says NOT WS_VISIBLE; merely leaving WS_VISIBLE out
    // does not hide it.
    control.hidden = cleared & platform::ui::kWsVisible;
    if (token_.kind == Token::Comma) {
      uint32_t extended = 0;
      if (!Advance() || !Style(extended)) return false;
    }
    control.id = static_cast<uint32_t>(values[0]);
    control.x = values[1];
    control.y = values[2];
    control.width = values[3];
    control.height = values[4];
    dialog.controls.push_back(control);
    return true;
  }

  // ITEMS id, "entry", ...: the entries a drop list of the dialog (written before it) is created with.
  bool Items(DialogTemplate& dialog) {
    uint32_t id = 0;
    if (!Number(id)) return false;
    // Searches from the end, so when ids repeat the entries go to the nearest drop list before the
    // statement. A CONTROL whose class made it a drop list counts too.
    auto list = std::find_if(dialog.controls.rbegin(), dialog.controls.rend(), [id](const ControlTemplate& c) {
      return c.id == id && c.kind == ControlKind::DropList;
    });
    if (list == dialog.controls.rend()) return Fail("ITEMS " + std::to_string(id) + " names no drop list before it");
    // At least one entry is required, and a second ITEMS for the same list adds to its entries.
    do {
      std::string text;
      if (!Expect(Token::Comma, "a comma") || !Text(text)) return false;
      list->items.push_back(Utf8ToUtf16(text));
    } while (token_.kind == Token::Comma);
    return true;
  }

  bool DialogStatement(size_t start) {
    uint32_t id = 0;
    DialogTemplate dialog;
    int frame[4];
    if (!Number(id) || !Numbers(frame, 4)) return false;
    dialog.x = frame[0];
    dialog.y = frame[1];
    dialog.width = frame[2];
    dialog.height = frame[3];
    // The clauses may come in any order, and a repeated one replaces the earlier value. BEGIN is
    // not a Word token, so it ends the loop.
    while (token_.kind == Token::Word) {
      std::string word = token_.text;
      if (!Advance()) return false;
      if (word == "CAPTION") {
        std::string caption;
        if (!Text(caption)) return false;
        dialog.caption = Utf8ToUtf16(caption);
      } else if (word == "FONT") {
        uint32_t size = 0;
        if (!Number(size) || !Expect(Token::Comma, "a comma") || !Text(dialog.fontFace)) return false;
        dialog.fontSize = static_cast<int>(size);
      } else if (word == "STYLE") {
        if (!Style(dialog.style)) return false;
      } else if (word == "EXSTYLE") {
        if (!Style(dialog.exStyle)) return false;
      } else {
        return Fail("CAPTION, FONT, STYLE, EXSTYLE or BEGIN was expected");
      }
    }
    if (!Expect(Token::Begin, "BEGIN")) return false;
    while (token_.kind != Token::End) {
      if (token_.kind != Token::Word) return Fail("a control was expected");
      std::string word = token_.text;
      if (!Advance() || !(word == "ITEMS" ? Items(dialog) : Control(dialog, word))) return false;
    }
    if (!Advance()) return false;
    script_.dialogs[id] = dialog;
    // Cut out in the same way as a menu's text: previousEnd_ is the end of the dialog's END,
    // because the Advance above has just consumed it.
    script_.dialogTexts[id] = text_.substr(start, previousEnd_ - start) + "\n";
    return true;
  }

  const std::string& text_;
  Lexer lexer_;
  ResourceScript& script_;
  std::string& error_;
  Token token_;
  size_t previousEnd_ = 0;
};

}  // namespace

// The script is emptied first, so nothing from an earlier parse remains, and text must not be a
// string held inside script or error. After a failure, script still holds the statements completed
// before the error, so callers must check the result. Clearing error matters too, as the parser
// keeps a message that is already there.
bool ParseResourceScript(const std::string& text, ResourceScript& script, std::string& error) {
  script = ResourceScript{};
  error.clear();
  return Parser(text, script, error).Run();
}

// Writes a table that ParseResourceScript reads back to the same strings. The characters escaped
// are the ones ReadText has escapes for; a raw newline or quote would otherwise end the text
// early. Id 7 with the text a"b becomes the row 7 "a\"b". The map's order makes the output the
// same for the same strings.
std::string StringTableText(const std::map<uint32_t, std::string>& strings) {
  std::string out = "STRINGTABLE\nBEGIN\n";
  for (const auto& [id, text] : strings) {
    out += "  " + std::to_string(id) + " \"";
    for (char c : text) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default: out += c;
      }
    }
    out += "\"\n";
  }
  return out + "END\n";
}

// Malformed input does not fail; it puts U+FFFD in place of what cannot be decoded. The lead byte
// gives the sequence length, with 0 for a byte that cannot start one, and a sequence cut off by
// the end of the text is treated the same way.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xFFFD;
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
    } else {
      // The mask keeps the payload bits of the lead byte, 0x0F for a length of 3. For E2 82 AC the
      // code grows from 0x2 to 0x82 and then to 0x20AC.
      code = length == 1 ? c : c & (0xFF >> (length + 1));
      bool valid = true;
      for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        code = (code << 6) | (next & 0x3F);
      }
      // A broken sequence advances by one byte only, so a good character right after it is kept:
      // C3 41 gives U+FFFD and then "A".
      i += valid ? length : 1;
      if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    }
    if (code >= 0x10000) {
      // Codes above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and whose low ten bits 0x200 give DE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    // A high surrogate counts only together with a low one after it, and ++i consumes that second
    // unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner
    // becomes U+FFFD.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    // The code's size picks one to four bytes, with six bits in each byte after the first: U+20AC
    // takes three, E2 82 AC.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace xku
