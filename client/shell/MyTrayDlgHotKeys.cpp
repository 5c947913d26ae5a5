// Global hot keys and the quick search: the key events that the hook library posts are gathered into a chord
// text, matched against the configured hot keys and run as their actions; the quick-search box opened for a
// dial, the click-to-dial of the clipboard's number, the tray menu at the pointer and the combo's action menu.
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "client/shell/MyTrayDlg.h"
#include "client/support/ZvLoggerUtil.h"
#include "hooks/XkuHelper.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"

using namespace platform::ui;

namespace {

constexpr int kChordWindowMs = 1000;
// Everything GetKeyEventResult can fill: window, kind, key, modifiers, indicators and the key's name.
constexpr uint32_t kKeyResultFields = 0x5f;
constexpr uint8_t kVkPause = 0x13;
// The longest number the click-to-dial takes, a leading plus included.
constexpr size_t kMaxDialLength = 18;

// The clipboard of the display; without a GUI there is none to open.
bool ClipboardAvailable() { return QGuiApplication::instance() && QGuiApplication::clipboard(); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isHotkey(const char* text) {
  if (!text) return false;
  const std::string keys = text;
  return keys.find("CTRL") != std::string::npos || keys.find("ALT") != std::string::npos ||
         keys.find("PAUSE") != std::string::npos;
}

bool isHotkeyCode(int virtualKey) {
  return virtualKey == kVkPause || virtualKey == kVkControl || virtualKey == kVkMenu;
}

bool isClickToDialKey(const std::vector<std::string>& keys, const std::string& key) {
  std::string text = key;
  if (!text.empty() && text.back() == '+') text.pop_back();
  for (const std::string& entry : keys) {
    if (strcasecmp(entry.c_str(), text.c_str()) == 0) return true;
  }
  return false;
}

// ---- message map ------------------------------------------------------------------------------------------------

void CMyTrayDlg::BuildHotKeysMessageMap() {
  m_dialogMap.On(WM_KEYHOOK_KEY, [this](WPARAM wparam, LPARAM lparam) { return OnMyMessage(wparam, lparam); });
  m_dialogMap.OnCommand(ID_TRAYMENU_DIAL, [this](uint32_t) {
    RecordReached("OnTraymenuDial");
    OnTraymenuDial();
  });
  m_dialogMap.OnCommandRange(CAutoComboDlg::kFirstMenuCommand, CAutoComboDlg::kLastMenuCommand, [this](uint32_t id) {
    RecordReached("OnMenu");
    OnMenu(id);
  });
}

// ---- the chord --------------------------------------------------------------------------------------------------

intptr_t CMyTrayDlg::OnMyMessage(WPARAM wparam, LPARAM lparam) {
  tagKeyResultA key{};
  GetKeyEventResult(static_cast<uint32_t>(wparam), static_cast<long>(lparam), &key, kKeyResultFields);
  if (key.byVk == 0) return 0;
  if (m_pressedKeys.empty()) SetTimer(MY_HOTKEY_TIMER, kChordWindowMs);
  key.szKeyName[sizeof key.szKeyName - 1] = '\0';
  m_pressedKeys += key.szKeyName;
  m_pressedKeys += "+";

  std::string chord = m_pressedKeys.substr(0, m_pressedKeys.size() - 1);
  for (char& c : chord) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!isHotkey(chord.c_str()) && !isHotkeyCode(key.byVk)) {
    m_pressedKeys.clear();  // no chord starts without Ctrl, Alt or Pause
    return 0;
  }
  ZvLoggerUtil::Info("[Key]: %s", chord.c_str());
  auto entry = m_hotKeyMap.find(chord);
  if (entry == m_hotKeyMap.end()) return 0;
  ZvLoggerUtil::Info("[Combo Key]: %s", chord.c_str());
  // The chord stays as typed: the timer ends it, so a longer one matches nothing further.
  RunHotKeyAction(entry->second);
  return 0;
}

void CMyTrayDlg::RunHotKeyAction(HotKeyAction action) {
  switch (action) {
    case HOTKEY_QUICKSEARCH:
      QuickSearch();
      break;
    case HOTKEY_DIAL:
      PressCtrlC();
      IconDial();
      break;
    case HOTKEY_ANSWER:
      OnTraymenuAnswer();
      break;
    case HOTKEY_HANGUP:
      HangupNoLineId();
      break;
    case HOTKEY_MENU:
      QuickMenu();
      break;
    default:
      break;  // the action menu and unknown actions have nothing to run
  }
}

// ---- quick search -----------------------------------------------------------------------------------------------

void CMyTrayDlg::QuickSearch() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::QuickSearch]");
  const std::string prefix = m_optionPage.FieldText(CTabPageOption::IDC_EDIT_PREFIX);
  m_comboDlg.m_prefixLength = std::atoi(prefix.c_str());  // the emptied combo takes it

  int lineId = m_selectedLineId;
  int selectedState = 0;
  auto position = m_linePositions.find(m_selectedLineId);
  if (position != m_linePositions.end()) {
    auto line = m_lineTable.find(position->second);
    if (line != m_lineTable.end()) selectedState = line->second.state;
  }
  if (selectedState == CALL_STATE_IDLE) {
    ZvLoggerUtil::Info("[CMyTrayDlg::QuickSearch]: Current Line ID: %d (CallState: %d)", lineId, selectedState);
  } else {
    lineId = getLineByCallState(CALL_STATE_IDLE);
    ZvLoggerUtil::Info("[CMyTrayDlg::QuickSearch]: Next Idle Line ID: %d (CallState: %d)", lineId, selectedState);
  }
  OpenComboFor(CALL_ACTION_DIAL, lineId);
  // Typing goes to the combo, whichever program the user was in: the dialog's window takes the foreground and its
  // combo the focus, as a dialog given the focus hands it to its control.
  if (QWidget* widget = m_comboDlg.GetWidget()) {
    widget->raise();
    widget->activateWindow();
    QWidget* control = m_comboDlg.getAutoComboBox().Control();
    (control ? control : widget)->setFocus();
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::QuickSearch]");
}

void CMyTrayDlg::QuickMenu() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::QuickMenu]");
  const QPoint cursor = QCursor::pos();
  CPoint point{cursor.x(), cursor.y()};
  OnTrayRButtonDown(point);
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::QuickMenu]");
}

void CMyTrayDlg::OnMenu(unsigned id) { m_comboDlg.OnMenu(id); }

void CMyTrayDlg::OnTrayLButtonDown(CPoint) {
  CopySelectedToClipBoard();
  IconDial();
}

// ---- click-to-dial ----------------------------------------------------------------------------------------------

std::string CMyTrayDlg::ClickToDialNumber(const std::string& clipboard) {
  auto trimmed = [](char c) { return c == ' ' || c == '(' || c == ')' || c == '-'; };
  size_t first = 0, last = clipboard.size();
  while (first < last && trimmed(clipboard[first])) ++first;
  while (last > first && trimmed(clipboard[last - 1])) --last;
  std::string text = clipboard.substr(first, last - first);
  for (size_t at; (at = text.find("++")) != std::string::npos;) text.erase(at, 1);
  std::string number;
  for (char c : text) {
    if (c != '.' && c != '/' && c != ')' && c != '(' && c != ' ' && c != '-') number += c;
  }
  // Only a plus and digits go into the request: any other character, a line break above all, could carry
  // text of the copied page into the payload.
  if (number.empty() || number.size() > kMaxDialLength) return {};
  const size_t digits = number[0] == '+' ? 1 : 0;
  if (digits == number.size()) return {};
  for (size_t i = digits; i < number.size(); ++i) {
    if (!IsDigit(number[i])) return {};
  }
  return number;
}

void CMyTrayDlg::IconDial() {
  RecordReached("IconDial");
  if (!ClipboardAvailable()) {
    ZvLoggerUtil::Error("[CMyTrayDlg::IconDial]: Cannot open Clipboard");
    return;
  }
  try {
    const std::string number = ClickToDialNumber(platform::Utf8FromUtf16(GetClipboardText()));
    if (!number.empty()) DialPlanTransform(number.c_str());
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::IconDial]: *** FATAL ERROR");
  }
}

void CMyTrayDlg::DisplayInfo() {
  if (ClipboardAvailable()) (void)GetClipboardText();
}

std::string CMyTrayDlg::GetKeyCombStr(uint8_t modifiers) {
  struct Name {
    uint8_t bit;
    const char* text;
  } static const names[] = {{0x01, "Alt"}, {0x04, "Ctrl"}, {0x10, "Shift"}};
  std::string text;
  for (const Name& name : names) {
    if (!(modifiers & name.bit)) continue;
    if (!text.empty()) text += ",";
    text += name.text;
  }
  return text;
}
