// The dial box and the line box. The dial box takes a number or a name, shows the dialled-number history or
// the contacts a search found in its owner-drawn list, takes dropped text, and reports Enter, Escape, edits,
// choices and drops to its parent, the toolbar window, which does the work. The line box reports the line the
// user picks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addincommon/DialHistory.h"
#include "addincommon/Records.h"
#include "addincommon/RowPictures.h"
#include "browsertoolbar/ComboBoxes.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/keys.h"

class CStockBar;
class QPainter;

// The image code of an availability: 61 "AVAILABLE", 64 "UNAVAILABLE", 62 "BUSY", 63 "AWAY" (any case), 60 any
// other text.
enum AvailabilityImage : int { kAvailabilityUnknown = 60, kAvailable = 61, kBusy = 62, kAway = 63, kUnavailable = 64 };
int AvailabilityCode(const std::string& availability);

class CDirNum : public XkuComboBox, public platform::ui::TextDropTarget {
 public:
  CDirNum() = default;
  ~CDirNum() override;
  void SetBand(CStockBar* band) { m_pBand = band; }

  // The band's accelerator step while the focus is in the dial box's edit: 1 when the key was taken, 0 when it
  // goes on to the edit (translated and dispatched there).
  virtual intptr_t TranslateAccelerator(platform::ui::KeyMessage& message);
  // Its combo's notices, the measuring and drawing of its rows; true when it took the message.
  bool ProcessWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) override;
  // Takes dropped text on its edit and combo.
  void RegisterDropTarget();

  // TextDropTarget
  uint32_t DragEnter(bool hasText, const std::string& text, int x, int y) override;
  uint32_t DragOver(int x, int y) override;
  void DragLeave() override;
  uint32_t Drop(bool hasText, const std::string& text, int x, int y) override;

  // Builds the image list of its rows (once).
  void InitializeImageList();
  // The index in the rows' image list of a resource; -1 for none.
  int ImageIndex(uint32_t resource) const;
  // The index of the presence picture of an availability (by AvailabilityCode); builds the image list first.
  int AvailabilityImageIndex(const std::string& availability);
  const platform::ui::ImageList* RowImages() const { return m_hImageList ? m_hImageList->Images() : nullptr; }

  bool m_bNotifyEditChange = true;
  bool m_bInterceptSelectChange = true;
  bool m_bInterceptEnterKey = true;
  bool m_bSearchMode = true;
  bool m_bHistoryShown = true;
  bool m_bDialBoxChangeActive = true;
  int m_nItemHeight = -1;
  // 0: the dialled-number history; any other: the contacts, each row pointing into the contact list.
  int m_nListMode = 0;
  // The dialled-number history: the toolbar's call-log pages fill it, history row n draws its entry n.
  DialHistory m_dsDialedNumbers;
  // The contacts the directory searches found, in the order of their replies.
  std::vector<ContactInfo> m_dsContacts;
  // Row n of the list in contact mode draws contact m_vContactIndex[n]; -1: no contact.
  std::vector<int> m_vContactIndex;

 private:
  void PostToParent(uint32_t message);
  intptr_t OnCommand(uint32_t code, LPARAM control);
  intptr_t OnMeasureItem(platform::ui::MEASUREITEMSTRUCT& measure);
  intptr_t OnDrawItem(const platform::ui::DRAWITEMSTRUCT& draw);
  void DrawImage(QPainter& painter, int index, int x, int y) const;

  CStockBar* m_pBand = nullptr;
  std::unique_ptr<RowPictureList> m_hImageList;
  int m_nDropRefs = 0;  // the drop-target part's references; they never delete the combo
  std::optional<std::string> m_pDataObject;  // the text of the drag under way
};

// The line box: the phone-line combo.
class CCallInfo : public XkuComboBox {
 public:
  bool ProcessWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) override;

  std::vector<int> m_values;
  std::vector<PhoneSettingsRecord> m_phones;
};
