// The dial box's own small operations that the lines and the call actions use: its digits, its clearing, its
// focus, the Dial button and the text put back without a selection.
#include "addincommon/AddinLog.h"
#include "browsertoolbar/BalloonHelp.h"
#include "browsertoolbar/CallPayloads.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/base/utf.h"
#include "platform/ui/window.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {
constexpr size_t kDialBoxTextLimit = 100;
constexpr uint32_t kBalloonOptions = 0x0E38;
}  // namespace

void CMFToolbar::ShowActionBalloon(HWND parent, HWND anchor, uint32_t textId, const char16_t* text, uint32_t titleId,
                                   uint32_t icon) {
  CBalloonHelpW::LaunchBalloonAtWindow(parent, Text(textId, text), Text(titleId, u""), anchor, icon, kBalloonOptions);
}

// ---- the dial box -------------------------------------------------------------------------------------------
std::string CMFToolbar::GetDirNumText() {
  if (!WindowUsable("GetDirNumText")) return {};
  std::string text;
  try {
    const std::u16string wide = ui::ComboExGetText(m_DialBox.GetHandle());
    if (wide.size() > kDialBoxTextLimit) {
      LogWarn("Text in dial combo box is too long > 100 chars");
      return {};
    }
    text = platform::Utf8FromUtf16(wide);
    LogDebug("GetDirNumText - Free toolbar supports only numbers");
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= '0' && text[i] <= '9') continue;
      LogDebug("GetDirNumText - found unsupported character: %c at position: %i", text[i], static_cast<int>(i));
      // Every character that is no digit goes, so that no letter is ever dialled.
      text = call_payloads::DigitsOnly(text);
      LogDebug("GetDirNumText - new string: %s", text.c_str());
      break;
    }
  } catch (...) {
    LogFatal("Dial - exception GetDirNumText");
  }
  return text;
}

void CMFToolbar::ClearDialBox() {
  if (!WindowUsable("ClearDialBox")) return;
  ui::ComboExSetText(m_DialBox.GetHandle(), u"");
  ui::SetFocus(m_DialBox.EditControl());
}

void CMFToolbar::SetComboBoxExFocus(CDirNum& box) {
  if (!WindowUsable("SetComboBoxExFocus")) return;
  ui::SetFocus(box.EditControl());
}

void CMFToolbar::ShowHideConnectedOptions(bool hide) {
  if (!WindowUsable("ShowHideConnectedOptions")) return;
  ui::ToolbarHideButton(GetHandle(), ID_DIAL, hide);
}

void CMFToolbar::DeselectDialBoxText() {
  if (!WindowUsable("DeselectDialBoxText")) return;
  const std::string text = GetDirNumText();
  const bool changeActive = m_DialBox.m_bDialBoxChangeActive, historyShown = m_DialBox.m_bHistoryShown;
  m_DialBox.m_bDialBoxChangeActive = false;
  m_DialBox.m_bHistoryShown = false;
  HWND box = m_DialBox.GetHandle();
  ui::ComboExSetCurSel(box, -1);
  // The caret after the text, nothing selected.
  ui::ComboExSetText(box, platform::Utf16FromUtf8(text));
  m_DialBox.m_bDialBoxChangeActive = changeActive;
  m_DialBox.m_bHistoryShown = historyShown;
}

