/*
 * Handles the dial box's keys, notifications, row drawing and text drops, and the line box's
 * notifications. Nothing is dialled here: what the user does becomes a message to the parent
 * window, posted except for the opening of the list, which is sent. Rows come from the dialled
 * numbers when m_nListMode is 0 and otherwise from the contacts, reached through m_vContactIndex.
 * Their pictures are in a list built on first use and looked up by resource id.
 */
#include "browsertoolbar/DialBox.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

#include <strings.h>

#include "addincommon/AddinLog.h"
#include "addincommon/RowPictures.h"
#include "browsertoolbar/StockBar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "addincommon/ToolbarResources.h"
#include "platform/ui/colors.h"
#include "platform/ui/subclass.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

// The rows' pictures of the toolbar's own: its presence states and Outlook's contacts.
enum ToolbarRowPicture : uint32_t {
  IDI_PRESENCE_AWAY = 262,
  IDI_PRESENCE_UNAVAILABLE = 263,
  IDI_PRESENCE_SPARE = 276,
  IDB_SOURCE_OUTLOOK = 319, IDB_SOURCE_OUTLOOK_MASK = 354,
};

constexpr int kRowHeight = 20;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A code outside the four known states gets the unknown picture, so there is a result for any
// input; SourceImage and HistoryImage return 0 instead, which their callers take as no picture.
uint32_t PresenceImage(int code) {
  switch (code) {
    case kAvailable: return IDI_PRESENCE_AVAILABLE;
    case kBusy: return IDI_PRESENCE_BUSY;
    case kAway: return IDI_PRESENCE_AWAY;
    case kUnavailable: return IDI_PRESENCE_UNAVAILABLE;
    default: return IDI_PRESENCE_UNKNOWN;
  }
}

uint32_t SourceImage(int source) {
  switch (source) {
    case kSourceCorporate: return IDB_SOURCE_CORPORATE;
    case kSourcePersonal: return IDB_SOURCE_PERSONAL;
    case kSourceOutlook: return IDB_SOURCE_OUTLOOK;
    default: return 0;
  }
}

uint32_t HistoryImage(int code) {
  switch (code) {
    case 0: return IDI_HISTORY_MISSED;
    case 1: return IDI_HISTORY_IN;
    case 2: return IDI_HISTORY_OUT;
    default: return 0;
  }
}

}  // namespace

// Case is ignored but the whole word must match: "busy" gives kBusy, while an empty string or
// "busy " with a trailing blank gives kAvailabilityUnknown.
int AvailabilityCode(const std::string& availability) {
  const char* text = availability.c_str();
  if (strcasecmp(text, "AVAILABLE") == 0) return kAvailable;
  if (strcasecmp(text, "UNAVAILABLE") == 0) return kUnavailable;
  if (strcasecmp(text, "BUSY") == 0) return kBusy;
  if (strcasecmp(text, "AWAY") == 0) return kAway;
  return kAvailabilityUnknown;
}

// ---- the dial box -----------------------------------------------------------------------------------------
CDirNum::~CDirNum() {
  // The drop targets were registered with this object as their receiver, so they are withdrawn
  // while the edit and combo handles can still be obtained; the base class destroys the window
  // only after this body.
  if (GetHandle()) {
    ui::RevokeTextDropTarget(EditControl());
    ui::RevokeTextDropTarget(ComboControl());
  }
}

void CDirNum::PostToParent(uint32_t message) {
  HWND parent = ui::GetParent(GetHandle());
  // Posting returns at once, so the parent acts after the current key or notification has been
  // dealt with. Both parameters are 0, so the parent has to read any text or selection from the
  // box itself.
  if (parent) ui::PostMessageTo(parent, message, 0, 0);
}

// Returns 1 when the key is used up and 0 when the edit should have it. Enter and Escape also
// clear virtualKey in the caller's message, for the press and the release alike.
intptr_t CDirNum::TranslateAccelerator(ui::KeyMessage& message) {
  bool down = message.message == ui::kMsgKeyDown || message.message == ui::kMsgSysKeyDown;
  HWND self = GetHandle();
  switch (message.virtualKey) {
    case ui::kVkReturn:
      message.virtualKey = 0;
      // The key's release only ends the key: the press did the work.
      if (!down) return 1;
      // A selected row goes before typed text: it asks for the dial menu, whereas text without a
      // selection dials directly, and only if m_bInterceptEnterKey is set. With neither, Enter is
      // used up without effect.
      if (ui::ComboExGetCurSel(self) != -1) {
        PostToParent(WM_DIALBOX_MENU_DIAL);
      } else if (!ui::ComboExGetText(self).empty()) {
        if (m_bInterceptEnterKey) {
          PostToParent(WM_DIALBOX_DIAL);
          ui::ComboExShowDropDown(self, false);
        } else {
          LogTrace("DirNum enter - isInterceptingEnterKey false - not process");
        }
      }
      return 1;
    case ui::kVkEscape:
      message.virtualKey = 0;
      if (!down) return 1;
      // Escape closes an open list first; only with the list closed does it ask to hang up, so
      // leaving the list does not end a call.
      if (ui::ComboExGetDroppedState(self)) ui::ComboExShowDropDown(self, false);
      else PostToParent(WM_DIALBOX_HANGUP);
      return 1;
    case ui::kVkTab:
      // Only the plain press moves the focus; a release, or a press that comes as a system key,
      // falls through to return 0.
      if (message.message != ui::kMsgKeyDown) break;
      if (m_pBand) m_pBand->FocusChange(false);
      return 1;
  }
  // Any other key goes on to the edit.
  return 0;
}

// Returns true only for messages dealt with here, and result is set only then. A false return
// leaves the message to the caller.
bool CDirNum::ProcessWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) {
  if (!GetHandle()) return false;
  switch (message) {
    case WM_COMMAND: {
      // The high word of wparam is the notification code and lparam the id of the sending control:
      // a wparam of 0x00050001 carries code 5.
      uint32_t code = ui::HighWord(wparam);
      if (code != ui::kCbnComboExEditChange && code != ui::kCbnComboExSelChange && code != ui::kCbnComboExSelEndOk &&
          code != ui::kCbnComboExDropDown) {
        return false;
      }
      // The sender must be the inner combo, so the same codes from another control are left alone.
      if (static_cast<uint32_t>(lparam) != ComboControl().id) return false;
      result = OnCommand(code, lparam);
      return true;
    }
    case ui::kMsgMeasureItem: {
      auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lparam);
      if (!measure || measure->CtlType != ui::ODT_COMBOBOX) return false;
      result = OnMeasureItem(*measure);
      return true;
    }
    case ui::kMsgDrawItem: {
      auto* draw = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lparam);
      // Drawing is matched to the inner combo's handle, while measuring above is matched by
      // control type alone.
      if (!draw || draw->hwndItem != ComboControl()) return false;
      result = OnDrawItem(*draw);
      return true;
    }
  }
  return false;
}

intptr_t CDirNum::OnCommand(uint32_t code, LPARAM) {
  switch (code) {
    case ui::kCbnComboExEditChange:
      // The flag lets the text change without the parent being told; m_bInterceptSelectChange does
      // the same below for both selection notifications.
      if (m_bNotifyEditChange) PostToParent(WM_DIALBOX_TEXT_CHANGE);
      break;
    case ui::kCbnComboExSelChange:
      if (!m_bInterceptSelectChange) LogInfo("OnDialBoxSelectChange - isInterceptingSelectChange false - not process");
      else PostToParent(WM_DIALBOX_SELECT_CHANGE);
      break;
    case ui::kCbnComboExSelEndOk:
      if (!m_bInterceptSelectChange) LogInfo("OnDialBoxSelectOk - isInterceptingSelectChange false - not process");
      else PostToParent(WM_DIALBOX_SELECT_OK);
      break;
    case ui::kCbnComboExDropDown:
      ui::SetFocus(GetHandle());
      // Sent, so that the toolbar fills the list before it opens.
      if (HWND parent = ui::GetParent(GetHandle())) ui::SendMessageTo(parent, WM_DIALBOX_DROPDOWN, 0, 0);
      break;
  }
  return 0;
}

intptr_t CDirNum::OnMeasureItem(ui::MEASUREITEMSTRUCT& measure) {
  // A value of -1 means nothing has been measured yet. The first request is answered from the font
  // and later ones with the fixed 20: a font 17 high with a pixel size of 13 gives 17 + 4 = 21 the
  // first time, then 20.
  if (m_nItemHeight == -1) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFontMetrics metrics(font);
    int internalLeading = std::max(0, metrics.height() - QFontInfo(font).pixelSize());
    measure.itemHeight = metrics.height() + internalLeading;
    m_nItemHeight = kRowHeight;
  } else {
    measure.itemHeight = kRowHeight;
  }
  return 1;
}

void CDirNum::InitializeImageList() {
  // Makes repeated calls cheap, so each user of the pictures can call this first without knowing
  // whether a row has been drawn.
  if (m_hImageList) return;
  LogDebug("CDirNum::InitializeImageList");
  m_hImageList = std::make_unique<RowPictureList>();
  RowPictureList& pictures = *m_hImageList;
  const uint32_t presence[] = {IDI_PRESENCE_AVAILABLE, IDI_PRESENCE_BUSY,  IDI_PRESENCE_AWAY, IDI_PRESENCE_UNAVAILABLE,
                               IDI_PRESENCE_SPARE,     IDI_PRESENCE_SPARE, IDI_PRESENCE_UNKNOWN};
  for (uint32_t id : presence) pictures.AddIcon(id);
  pictures.AddBitmap(IDB_SOURCE_CORPORATE, IDB_SOURCE_CORPORATE_MASK, IDB_SOURCE_CORPORATE);
  pictures.AddBitmap(IDB_SOURCE_PERSONAL, IDB_SOURCE_PERSONAL_MASK, IDB_SOURCE_PERSONAL);
  pictures.AddBitmap(IDB_SOURCE_OUTLOOK, IDB_SOURCE_OUTLOOK_MASK, IDB_SOURCE_OUTLOOK);
  for (uint32_t id : {IDI_HISTORY_IN, IDI_HISTORY_OUT, IDI_HISTORY_MISSED}) pictures.AddIcon(id);
}

// Before the list is built the answer is -1, so InitializeImageList has to come first.
int CDirNum::ImageIndex(uint32_t resource) const { return m_hImageList ? m_hImageList->Index(resource) : -1; }

int CDirNum::AvailabilityImageIndex(const std::string& availability) {
  InitializeImageList();
  return ImageIndex(PresenceImage(AvailabilityCode(availability)));
}

void CDirNum::DrawImage(QPainter& painter, int index, int x, int y) const {
  // A missing list or a picture that is not found draws nothing, so callers need not check the
  // index.
  const ui::Image* picture = m_hImageList ? m_hImageList->Images()->Picture(index) : nullptr;
  if (picture) painter.drawImage(x, y, picture->image());
}

intptr_t CDirNum::OnDrawItem(const ui::DRAWITEMSTRUCT& draw) {
  if (draw.CtlType != ui::ODT_COMBOBOX) {
    LogWarn("CDirNum::OnDrawItem - not ownerdrawn combobox - quit");
    return 0;
  }
  if (!draw.hDC) return 0;
  InitializeImageList();
  QPainter& painter = *draw.hDC;
  const QRect& item = draw.rcItem;
  // In the edit field only the pictures are drawn; the background fill and the text columns are
  // for rows of the open list.
  bool editField = draw.itemState & ui::ODS_COMBOBOXEDIT;
  try {
    if ((draw.itemState & ui::ODS_FOCUS) && !editField) {
      QPen dotted(ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOWTEXT)), 1, Qt::DotLine);
      painter.save();
      painter.setPen(dotted);
      painter.drawRect(item.adjusted(0, 0, -1, -1));
      painter.restore();
    }
    painter.save();
    QColor text = ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOWTEXT));
    if (!editField) {
      if (draw.itemState & ui::ODS_SELECTED) {
        painter.fillRect(item, ui::ToQColor(ui::GetSysColor(ui::COLOR_HIGHLIGHT)));
        text = ui::ToQColor(ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT));
      } else {
        painter.fillRect(item, ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOW)));
      }
    }
    painter.setBackgroundMode(Qt::TransparentMode);
    QFontMetrics metrics(painter.font());
    // drawText places text by its baseline, so the ascent is added to the row's top.
    int baseline = item.top() + metrics.ascent();
    // Each column ends where the next begins (the last at the item's end): a longer text is cut with an
    // ellipsis, so that columns never run into each other.
    auto textAt = [&](int x, int end, const std::string& value, const QColor& colour) {
      // Four pixels stay free before the next column: from 18 to 118 the text gets 96. An end of 0
      // stands for the item's width, so in a row 400 wide the column at 343 gets 53, and in a row
      // of 347 or less it is left out.
      const int width = (end > 0 ? end : item.width()) - x - 4;
      if (width <= 0) return;
      painter.setPen(colour);
      painter.drawText(item.left() + x, baseline, metrics.elidedText(Q(value), Qt::ElideRight, width));
    };
    // The row number comes from the combo and may be -1 or beyond the data, which is kept in
    // separate lists; both branches therefore check it against their own list before indexing.
    int row = static_cast<int>(draw.itemID);
    if (m_nListMode == 0) {
      const DialedNumbers& history = m_dsDialedNumbers.Entries();
      if (row >= 0 && static_cast<size_t>(row) < history.size()) {
        LogDebug("CDirNum::OnDrawItem show log - itemID:%d - count:%d", row, static_cast<int>(history.size()));
        DialedNumber entry = history[static_cast<size_t>(row)];
        if (uint32_t image = HistoryImage(entry.direction)) DrawImage(painter, ImageIndex(image), item.left(), item.top());
        if (!editField) {
          textAt(18, 118, entry.number, text);
          textAt(118, 238, entry.name, QColor(71, 135, 54));
          textAt(238, 343, entry.company, QColor(236, 176, 8));
          textAt(343, 0, entry.timeText, QColor(8, 46, 236));
        }
      }
    } else if (row >= 0 && static_cast<size_t>(row) < m_vContactIndex.size()) {
      // The row is a position in m_vContactIndex, whose value is the position in m_dsContacts:
      // with the indexes 4 and 1, row 0 shows contact 4. The second position is checked as well,
      // because the two lists are separate.
      int contactIndex = m_vContactIndex[static_cast<size_t>(row)];
      if (contactIndex >= 0 && static_cast<size_t>(contactIndex) < m_dsContacts.size()) {
        ContactInfo contact = m_dsContacts[static_cast<size_t>(contactIndex)];
        int code = AvailabilityCode(contact.availability);
        // Outlook's contacts have no presence of their own.
        if (!(code == kAvailabilityUnknown && contact.dataSource == kSourceOutlook)) {
          DrawImage(painter, AvailabilityImageIndex(contact.availability), item.left(), item.top());
        }
        if (!editField) {
          if (uint32_t source = SourceImage(contact.dataSource)) {
            // Drawn 16 pixels to the right of the presence picture, and the name starts at 34,
            // clear of both starting points.
            DrawImage(painter, ImageIndex(source), item.left() + 16, item.top());
          }
          textAt(34, 285, contact.displayName, text);
          textAt(285, 0, contact.company, QColor(71, 173, 54));
        }
      }
    }
    painter.restore();
  } catch (...) {
    LogFatal("exception - dsDialedNumbers size may have changed");
  }
  return 1;
}

void CDirNum::RegisterDropTarget() {
  // Both handles are registered because the pointer may be over the edit or the rest of the combo.
  // The combo must exist by now, and the destructor revokes the same two.
  ui::RegisterTextDropTarget(EditControl(), this);
  ui::RegisterTextDropTarget(ComboControl(), this);
}

uint32_t CDirNum::DragEnter(bool hasText, const std::string& text, int, int) {
  try {
    ++m_nDropRefs;
    // A held value marks a drag in progress, and DragOver and Drop go by its presence, not its
    // content; a drag without text holds an empty string.
    m_pDataObject = hasText ? text : std::string();
    return ui::kDropEffectCopy;
  } catch (...) {
    LogFatal("CDirNum::DragEnter exception");
  }
  return ui::kDropEffectNone;
}

uint32_t CDirNum::DragOver(int, int) { return m_pDataObject ? ui::kDropEffectCopy : ui::kDropEffectNone; }

void CDirNum::DragLeave() {
  // The count is lowered before the reset, since the held value shows that a DragEnter came first;
  // a leave without one changes nothing.
  if (m_pDataObject && m_nDropRefs > 0) --m_nDropRefs;
  m_pDataObject.reset();
}

uint32_t CDirNum::Drop(bool hasText, const std::string& text, int, int) {
  if (!m_pDataObject) return ui::kDropEffectNone;
  try {
    m_pDataObject.reset();
    if (m_nDropRefs > 0) --m_nDropRefs;
    // Plain text only: the dropped data's text becomes the box's text.
    std::string dropped = hasText ? text : std::string();
    // The text has to be in the box before the dial message is posted, because that message does
    // not carry it.
    ui::ComboExSetText(GetHandle(), QString::fromStdString(dropped).toStdU16String());
    PostToParent(WM_DIALBOX_DIAL);
    return ui::kDropEffectCopy;
  } catch (...) {
    LogFatal("CDirNum::Drop exception");
  }
  return ui::kDropEffectNone;
}

// ---- the line box -----------------------------------------------------------------------------------------
bool CCallInfo::ProcessWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) {
  // Only commands from this box's own inner combo are taken. A selection is posted to the parent,
  // which reads the chosen line itself, while opening the list just takes the focus and tells the
  // parent nothing.
  if (message != WM_COMMAND || !GetHandle() || static_cast<uint32_t>(lparam) != ComboControl().id) return false;
  switch (ui::HighWord(wparam)) {
    case ui::kCbnComboExSelChange:
      if (HWND parent = ui::GetParent(GetHandle())) ui::PostMessageTo(parent, WM_LINEBOX_SELECT, 0, 0);
      result = 0;
      return true;
    case ui::kCbnComboExDropDown:
      ui::SetFocus(GetHandle());
      result = 0;
      return true;
  }
  return false;
}
