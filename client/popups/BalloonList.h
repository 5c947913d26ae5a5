// The open call balloons of the tray window, in the order they were added: found by call or by line, closed all
// at once, re-localised after a language change. The 8-bit list and the wide twin's share the look-ups.
#pragma once

#include <cstddef>
#include <vector>

class IXKULanguage;

template <typename Balloon>
class BalloonListOf {
 public:
  // The first balloon of the line (or of the call), its index written to index; null when none.
  Balloon* FindByLineID(int lineId, int& index) const {
    return Find([lineId](const Balloon& balloon) { return balloon.GetLineId() == lineId; }, index);
  }
  Balloon* FindByCallID(int callId, int& index) const {
    return Find([callId](const Balloon& balloon) { return balloon.m_callId == callId; }, index);
  }
  int Size() const { return static_cast<int>(m_balloons.size()); }
  IXKULanguage* m_pLanguage = nullptr;

 protected:
  template <typename Match>
  Balloon* Find(Match match, int& index) const {
    for (size_t i = 0; i < m_balloons.size(); ++i) {
      if (m_balloons[i] && match(*m_balloons[i])) {
        index = static_cast<int>(i);
        return m_balloons[i];
      }
    }
    return nullptr;
  }
  // Takes out the entry that holds this very balloon (another balloon of the same line keeps its entry); false
  // when it is not listed.
  bool Erase(const Balloon* balloon) {
    for (auto it = m_balloons.begin(); it != m_balloons.end(); ++it) {
      if (*it == balloon) {
        m_balloons.erase(it);
        return true;
      }
    }
    return false;
  }
  // The listed balloons closed, each with the remove-by-call-id flag set, then the list emptied.
  void HideAll() {
    if (m_balloons.empty()) return;
    std::vector<Balloon*> copy;
    for (Balloon* balloon : m_balloons) {
      if (balloon) copy.push_back(balloon);
    }
    for (Balloon* balloon : copy) balloon->HideBalloon(true);
    m_balloons.clear();
  }
  std::vector<Balloon*> m_balloons;
};
