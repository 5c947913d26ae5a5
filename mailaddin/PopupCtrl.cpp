#include "mailaddin/PopupCtrl.h"

#include "addincommon/AddinLog.h"

namespace mailaddin {

void CPopupCtrl::ShowDropDown(bool open) {
  LogDebug("ShowDropDown %s", open ? "true" : "false");
  m_bDroppedDown = open;
  Redraw();
}

void CPopupCtrl::SetPosition(int32_t x, int32_t y) {
  m_x = x;
  m_y = y;
}

void CPopupCtrl::Clear(bool redraw) {
  m_dsDialedNumbers.Clear();
  if (redraw) {
    std::lock_guard guard(m_cs);
    Redraw();
  }
}

void CPopupCtrl::AddContact(const ContactInfo& contact) {
  {
    std::lock_guard guard(m_cs);
    m_Contacts.push_back(contact);
  }
  Redraw();
}

}  // namespace mailaddin
