// The combo's result list: entries from directory results, their owner-drawn rows and the accessors.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <strings.h>

#include "client/messaging/DirectoryResults.h"
#include "client/popups/AutoCombo.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/ResourcePack.h"
#include "platform/ui/colors.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

struct IconRow {
  const char* text;
  int icon;
};

// Compares without regard to case and takes the first row that fits. A text found in no row, the
// empty one included, gives other, so the callers below pass the icon they want for unknown
// values.
int IconOf(const std::string& text, const IconRow* rows, size_t count, int other) {
  for (size_t i = 0; i < count; ++i) {
    if (strcasecmp(text.c_str(), rows[i].text) == 0) return rows[i].icon;
  }
  return other;
}

// Takes the size from the string instead of looking for a terminator, so a NUL inside the text
// does not end it early.
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string Wide(const std::string& text) {
  // The QString has to stay alive in a local while its units are copied out, because utf16() only
  // points into it.
  QString value = Text(text);
  return std::u16string(reinterpret_cast<const char16_t*>(value.utf16()), static_cast<size_t>(value.size()));
}

// The text cut to its first keep characters with "..." appended when it was longer.
QString Cut(const std::string& text, int keep) {
  // Length is counted in UTF-16 units after decoding, not in bytes. The dots come on top of keep:
  // "Johnson" with keep 4 becomes "John...", seven characters long. A negative keep counts as 0
  // and turns a text that is not empty into just the dots.
  QString value = Text(text);
  if (keep < 0) keep = 0;
  if (value.size() <= keep) return value;
  return value.left(keep) + "...";
}

}  // namespace

// An unknown or empty status gets 192, the same icon as "Unavailable".
int UserStatusIcon(const std::string& status) {
  static const IconRow rows[] = {{"Available", 205}, {"Away", 203}, {"Busy", 204}, {"Unavailable", 192}, {"Outlook", 351}};
  return IconOf(status, rows, std::size(rows), 192);
}

int UserStatusIconMenu(const std::string& status) { return UserStatusIcon(status); }

int UserDirectoryIcon(const std::string& source) {
  static const IconRow rows[] = {{"Corporate", 241}, {"Personal", 226}, {"Outlook", 329}};
  return IconOf(source, rows, std::size(rows), 241);
}

int UserLocationIcon(const std::string& location) {
  static const IconRow rows[] = {{"Work", 220}, {"Home", 209}, {"Road", 353}, {"Vacation", 221}};
  return IconOf(location, rows, std::size(rows), 220);
}

int itemState(const std::string& text) {
  // Empty text and text made of spaces alone give 3, anything else 0: "  " gives 3 and " a" gives
  // 0. A tab counts as text.
  return text.find_first_not_of(' ') == std::string::npos ? 3 : 0;
}

// ---- entries ------------------------------------------------------------------------------------------------------

std::shared_ptr<const Image> CAutoCombo::LoadIcon(int id) {
  // m_iconIds and m_icons are parallel: the same position in both belongs to one icon, so they
  // must grow and shrink together.
  for (size_t i = 0; i < m_iconIds.size(); ++i) {
    if (m_iconIds[i] == id) return m_icons[i];
  }
  std::shared_ptr<const Image> icon;
  if (m_resources) icon = m_resources->LoadImage("icon", static_cast<uint32_t>(id));
  // A failed load is remembered too, as a null pointer. The same id is then answered from the
  // cache and not tried again while its entry remains, even if m_resources has been set in the
  // meantime.
  m_iconIds.push_back(id);
  m_icons.push_back(icon);
  return icon;
}

void CAutoCombo::AppendItem(ItemData item, int statusIcon, int directoryIcon) {
  // An icon that cannot be loaded leaves no picture, but the entry still says it has one.
  if (statusIcon != 0) {
    item.statusIcon = LoadIcon(statusIcon);
    item.hasStatusIcon = true;
  }
  if (directoryIcon != 0) {
    item.directoryIcon = LoadIcon(directoryIcon);
    item.hasDirectoryIcon = true;
  }
  // The copy has to be made before the move below empties item; the combo's row text is then taken
  // from this copy.
  m_current = item;
  m_items.push_back(std::move(item));
  // The new row points at the entry just added, the last index of m_items. Drawing and selection
  // go through m_rowMap, so each row added to the combo needs its element here.
  m_rowMap.push_back(static_cast<int>(m_items.size()) - 1);
  if (m_control) ComboAddString(m_control, Wide(m_current.displayName));
}

void CAutoCombo::AddString(const std::string& displayName, const std::string& company, const std::string& email,
                           const std::string& homePhone, const std::string& workPhone, const std::string& work2Phone,
                           const std::string& cellPhone, const std::string& imUserId, const std::string& imNetwork,
                           const std::string& voipUserId, const std::string& voipNetwork, const std::string& sms,
                           const std::string& status, const std::string& message, const std::string& location,
                           int statusIcon, int directoryIcon) {
  // Splits the name at its first and its last space: "Anna Maria Lopez" gives first name "Anna"
  // and last name "Lopez", and the middle part stays only in displayName. A name without a space,
  // such as "Lopez", leaves the first name empty and becomes the last name.
  ItemData item;
  size_t first = displayName.find(' ');
  item.firstName = first == std::string::npos ? "" : displayName.substr(0, first);
  size_t last = displayName.rfind(' ');
  if (last != std::string::npos && last >= 1) {
    item.lastName = displayName.substr(last + 1);
  } else if (first != std::string::npos) {
    item.lastName = displayName.substr(first + 1);
  } else {
    item.lastName = displayName;
  }
  item.displayName = displayName;
  item.company = company;
  item.email = email;
  item.homePhone = homePhone;
  item.workPhone = workPhone;
  item.work2Phone = work2Phone;
  item.cellPhone = cellPhone;
  item.imUserId = imUserId;
  item.imNetwork = imNetwork;
  item.voipUserId = voipUserId;
  item.voipNetwork = voipNetwork;
  item.sms = sms;
  item.status = status;
  item.message = message;
  item.location = location;
  AppendItem(std::move(item), statusIcon, directoryIcon);
}

void CAutoCombo::AddString(const std::string& firstName, const std::string& lastName, const std::string& company,
                           const std::string& email, const std::string& homePhone, const std::string& workPhone,
                           const std::string& work2Phone, const std::string& cellPhone, const std::string& imUserId,
                           const std::string& imNetwork, const std::string& voipUserId,
                           const std::string& voipNetwork, const std::string& sms, const std::string& status,
                           const std::string& message, const std::string& location, int statusIcon,
                           int directoryIcon) {
  AddString(firstName + " " + lastName, company, email, homePhone, workPhone, work2Phone, cellPhone, imUserId,
            imNetwork, voipUserId, voipNetwork, sms, status, message, location, statusIcon, directoryIcon);
  // The call above has split the joined name at its spaces, which goes wrong for a first name like
  // "Anna Maria". The given parts are therefore written back, to the stored entry and to
  // m_current, which was copied before this correction.
  m_items.back().firstName = firstName;
  m_items.back().lastName = lastName;
  m_current = m_items.back();
}

// Returns an index into m_items, not the combo's row. No selection counts as row 0, so an empty
// list also gives 0, and a caller must not take the result as proof that an entry exists.
int CAutoCombo::GetCurSel() const {
  int row = m_control ? ComboGetCurSel(m_control) : -1;
  if (row < 0) row = 0;
  return row < static_cast<int>(m_rowMap.size()) ? m_rowMap[static_cast<size_t>(row)] : row;
}

const ItemData& CAutoCombo::Item(int index) const {
  // A negative index stands for the current selection. With an empty list that becomes 0, which
  // the range check below turns into an exception.
  if (index < 0) index = GetCurSel();
  if (index < 0 || index >= static_cast<int>(m_items.size())) throw std::out_of_range("no such entry");
  return m_items[static_cast<size_t>(index)];
}

void CAutoCombo::SetColor(uint32_t colour, AutoComboColor index) {
  if (index >= 0 && index < static_cast<int>(m_colors.size())) m_colors[index] = colour;
}

// ---- results ------------------------------------------------------------------------------------------------------

void CAutoCombo::ProcessComboDirQueryResult(WPARAM wparam, LPARAM) {
  // Ownership of the posted result passes to this pointer here, before the completion check, so
  // that a result arriving too late is freed as well.
  std::unique_ptr<ComboQueryResultMessage> result =
      platform::TakePostedObject<ComboQueryResultMessage>(MessageWindow::GetSafeHwnd(), wparam);
  if (!result) return;
  try {
    // Once both directories have delivered their last page, further results are dropped and cannot
    // add rows to a finished list.
    if (m_corporateComplete && m_personalComplete) {
      ZvLoggerUtil::Trace("[-] [CAutoCombo::ProcessComboDirQueryResult]: Queries are not processed");
      return;
    }
    const std::string& id = result->Id;
    std::string source = "Outlook";
    int form = 0;
    // A result with page 0 of 0 also counts as the last one, so a search without hits still
    // completes its directory.
    bool lastPage = result->Page >= result->TotalPages;
    // The id names both the directory and the query form: "XkuComboPersonal2" gives source
    // "Personal" and form 2. An id that fits none of the six leaves form at 0, and its contacts
    // are not added.
    for (int n = 1; n <= 3; ++n) {
      if (id == "XkuComboCorporate" + std::to_string(n)) {
        source = "Corporate";
        form = n;
        if (lastPage) m_corporateComplete = 1;
      } else if (id == "XkuComboPersonal" + std::to_string(n)) {
        source = "Personal";
        form = n;
        if (lastPage) m_personalComplete = 1;
      }
    }
    // The completion flags are already set at this point, so an empty page skips only the adding
    // of entries.
    if (result->Count > 0 && form != 0) {
      for (int i = 0; i < result->contacts.count(); ++i) {
        const ContactInfo& c = *result->contacts.get(i);
        int status = UserStatusIcon(c.m_availability), directory = UserDirectoryIcon(source);
        // Form 1 lists contacts by their display name, while forms 2 and 3 build the name from
        // first and last name.
        if (form == 1) {
          AddString(c.m_displayName, c.m_company, c.m_email, c.m_homePhone, c.m_businessPhone, c.m_businessPhone2,
                    c.m_mobile, c.m_imAddress, c.m_custom1, c.m_custom2, c.m_custom3, c.m_smsAddress,
                    c.m_availability, c.m_message, c.m_location, status, directory);
        } else {
          AddString(c.m_firstName, c.m_lastName, c.m_company, c.m_email, c.m_homePhone, c.m_businessPhone,
                    c.m_businessPhone2, c.m_mobile, c.m_imAddress, c.m_custom1, c.m_custom2, c.m_custom3,
                    c.m_smsAddress, c.m_availability, c.m_message, c.m_location, status, directory);
        }
      }
    }
    // The list opens only when both directories are through, whichever finishes last. Until then
    // the rows gather in the closed combo.
    if (m_corporateComplete && m_personalComplete && m_control) {
      ComboShowDropDown(m_control, true);
      if (!m_typedText.empty()) {
        // The selection starts right behind what the user typed. The start is counted in decoded
        // characters, since an accented letter takes two bytes in m_typedText but one place in the
        // edit field.
        if (QWidget* edit = ComboEdit(m_control)) SetEditSel(edit, static_cast<int>(Text(m_typedText).size()), -1);
      } else {
        m_typedText.clear();
        SetWindowText("");
      }
      // Takes one cursor off Qt's override stack, so it must run once for each override that was
      // set.
      QApplication::restoreOverrideCursor();
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CAutoCombo::ProcessComboDirQueryResult]: *** FATAL ERROR");
  }
}

void CAutoCombo::OnCloseUp() {
  int saved = 0;
  try {
    // Has to be read before the combo is emptied below, which loses the selection.
    saved = GetCurSel();
  } catch (...) {
  }
  m_savedSelection = static_cast<int16_t>(saved);
  if (m_control) {
    ComboResetContent(m_control);
    SetWindowText("");
  }
  // Rebuilds the rows in the order of m_items, so that row and entry index are equal afterwards.
  // That is why saved, an entry index, can be used as a row in ComboSetCurSel.
  m_rowMap.clear();
  for (size_t i = 0; i < m_items.size(); ++i) {
    m_current = m_items[i];
    m_rowMap.push_back(static_cast<int>(i));
    if (m_control) ComboAddString(m_control, Wide(m_current.displayName));
  }
  if (m_control && !m_items.empty()) ComboSetCurSel(m_control, saved);
  NotifyParent(kCbnCloseUp);
}

// ---- drawing ------------------------------------------------------------------------------------------------------

void CAutoCombo::DrawItem(const DrawItemData& item) {
  if (item.itemId < 0 || !item.painter || !item.rect) return;
  QPainter& painter = *item.painter;
  const QRect& rect = *item.rect;
  if (m_font) painter.setFont(*m_font);
  const bool selected = (item.itemAction & kOdaSelect) && (item.itemState & kOdsSelected);
  // The background starts two pixels left of the text, which leaves the icon columns unpainted.
  // QRect's right edge is inclusive, hence the + 1: with left 0, right 299 and an indent of 40 it
  // starts at 38 and is 262 wide.
  QRect back(rect.left() + m_textIndent - 2, rect.top(), rect.right() - (rect.left() + m_textIndent - 2) + 1,
             rect.height());
  painter.fillRect(back, ToQColor(selected ? m_colors[AUTOCOMBO_BACK_SELECTED] : GetSysColor(COLOR_WINDOW)));
  painter.setPen(ToQColor(selected ? m_colors[AUTOCOMBO_NAME_SELECTED] : m_colors[AUTOCOMBO_NAME]));
  size_t row = static_cast<size_t>(item.itemId);
  if (row >= m_rowMap.size() || m_rowMap[row] >= static_cast<int>(m_items.size())) return;
  // Drawing also moves m_current, which afterwards holds the entry of the row painted last, even
  // when details are switched off.
  m_current = m_items[static_cast<size_t>(m_rowMap[row])];
  if (!m_showDetails) return;
  if (m_current.hasStatusIcon && m_current.statusIcon) {
    painter.drawImage(QRect(rect.left(), rect.top(), 16, 16), m_current.statusIcon->image());
  }
  if (m_current.hasDirectoryIcon && m_current.directoryIcon) {
    // The second icon sits one pixel behind the first, which is 16 wide. Its place is fixed, so it
    // does not move left when the status icon is absent.
    painter.drawImage(QRect(rect.left() + 17, rect.top(), 16, 16), m_current.directoryIcon->image());
  }
  QFontMetrics metrics(painter.font());
  // Qt's fonts have no overhang: the widest character alone sets the cut.
  int widest = std::max(1, metrics.maxWidth());
  // The number of characters depends on the font: with a widest character of 18 pixels n is 35, so
  // the name is cut after 33 characters and the company after 30.
  int n = 630 / widest;
  const int top = rect.top() + 2;
  // drawText takes the baseline, not the top of the text, so the ascent is added to the row's top.
  painter.drawText(QPoint(rect.left() + m_textIndent, top + metrics.ascent()), Cut(m_current.displayName, n - 2));
  painter.setPen(ToQColor(selected ? m_colors[AUTOCOMBO_COMPANY_SELECTED] : m_colors[AUTOCOMBO_COMPANY]));
  painter.drawText(QPoint(rect.left() + m_textIndent + m_secondColumnOffset + 65, top + metrics.ascent()),
                   Cut(m_current.company, n - 5));
}
