// The dial box's drop-down list: the dialled-number history and the contacts of a search, placed under the dial
// box. It starts closed; the replies of the directory agent fill it on Outlook's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "addincommon/DialHistory.h"
#include "addincommon/Records.h"

namespace mailaddin {

class CPopupCtrl {
 public:
  void ShowDropDown(bool open);
  bool IsDroppedDown() const { return m_bDroppedDown; }
  void SetPosition(int32_t x, int32_t y);
  // Empties the history (the contacts stay); with redraw the list is drawn again.
  void Clear(bool redraw);
  void AddContact(const ContactInfo& contact);
  void Redraw() { ++m_nRedraws; }

  DialHistory& History() { return m_dsDialedNumbers; }
  const std::vector<ContactInfo>& Contacts() const { return m_Contacts; }
  int32_t X() const { return m_x; }
  int32_t Y() const { return m_y; }
  int Redraws() const { return m_nRedraws; }

 private:
  std::recursive_mutex m_cs;  // around the contacts and the redraws after changes
  DialHistory m_dsDialedNumbers;
  std::vector<ContactInfo> m_Contacts;
  bool m_bDroppedDown = false;
  int32_t m_x = 0, m_y = 0;
  int m_nRedraws = 0;
};

}  // namespace mailaddin
