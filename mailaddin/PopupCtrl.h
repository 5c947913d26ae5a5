// The dial box's drop-down list: the dialled-number history ("Log" view) and the contacts of a search ("Contact"
// view), drawn row by row in a bordered pop-up with a vertical scroll bar under the dial box. It starts closed;
// the replies of the directory agent fill it on Outlook's thread.
#pragma once

#include <QFont>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "addincommon/DialHistory.h"
#include "addincommon/Records.h"
#include "addincommon/RowPictures.h"
#include "mailaddin/OutlookCBBox.h"  // the dial box's edit, which the add-in holds beside its drop-down
#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"

class QPainter;

namespace mailaddin {

constexpr uint32_t kMsgPaint = 0x000F;  // wparam: a QPainter to paint into, or 0

class CPopupCtrl : public platform::ui::MessageWindow {
 public:
  enum ViewMode { kViewContact = 0, kViewLog = 1 };

  CPopupCtrl();
  ~CPopupCtrl() override;

  // Makes the window under parent (which may be none), closed; false when it cannot be made.
  bool Create(HWND parent, int listWidth, int listHeight, const QFont& font);
  void ShowDropDown(bool open);
  bool IsDroppedDown() const { return m_bDroppedDown; }
  // The place of the open list on the screen, 16 bits each way.
  void SetPosition(int32_t x, int32_t y);
  void SetViewMode(int mode);
  int GetViewMode() const { return m_nViewMode; }
  // Empties the history (the contacts stay); with redraw the list is drawn again.
  void Clear(bool redraw);
  void AddContact(const ContactInfo& contact);
  // Moves the scroll box to where row lies in the current view.
  void RepositionScrollBar(int row);
  // Draws the window again at once.
  void Redraw();

  DialHistory& History() { return m_dsDialedNumbers; }
  const std::vector<ContactInfo>& Contacts() const { return m_Contacts; }
  int32_t X() const { return m_x; }
  int32_t Y() const { return m_y; }
  int Redraws() const { return m_nRedraws; }
  int LineHeight() const { return m_nLineHeight; }
  int HighlightedRow() const { return m_nHighlighted; }
  int FirstVisibleRow() const { return m_nFirstVisible; }
  // The entries of the current view.
  int ItemCount() const;
  const platform::ui::ImageList* Images() const { return m_images ? m_images->Images() : nullptr; }
  // The index in the image list of a picture's resource; -1 when it has none.
  int ImageIndex(uint32_t resource) const;

  // The presence picture of a contact row (0: none): by its availability, in any case.
  static uint32_t PresenceIcon(const std::string& availability, int dataSource);
  static uint32_t DataSourcePicture(int dataSource);
  static uint32_t DirectionIcon(int direction);

 protected:
  intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnPaint(QPainter& painter);
  void PaintLogRow(QPainter& painter, const QRect& row, int index, bool highlighted);
  void PaintContactRow(QPainter& painter, const QRect& row, int index, bool highlighted);
  void DrawImage(QPainter& painter, uint32_t resource, int x, int y) const;
  void BuildImageList();

  std::recursive_mutex m_cs;  // around the lists while they are painted or changed
  std::unique_ptr<RowPictureList> m_images;
  int m_nListWidth = 0, m_nListHeight = 0, m_nLineHeight = 16;
  QFont m_font;
  int m_nHighlighted = -1, m_nFirstVisible = 0;
  int16_t m_x = 0, m_y = 0;
  bool m_bDroppedDown = false;
  int m_nViewMode = kViewLog;
  DialHistory m_dsDialedNumbers;
  std::vector<ContactInfo> m_Contacts;
  int m_nRedraws = 0;
};

}  // namespace mailaddin
