// The contact actions of the quick-search combo's and the call balloon's menus: a person handed to the
// personal-information store (contact card, new task, appointment, note or meeting, the newest mail from them)
// or to the web (a new mail, a search). Each runs on the GUI thread; its message boxes have the owner's window
// as owner and the owner's language manager's texts.
#pragma once

#include <string>

#include "platform/office/pim.h"
#include "platform/ui/window.h"

class IXKULanguage;

class CContactActions {
 public:
  // The setting that names the web search's result page (path "/search"), and its default.
  static constexpr const char* kSettingsKey = "SOFTWARE\\Kestrin Systems\\Parleon Office";
  static constexpr const char* kSearchAddressValue = "Web Search Address";
  static constexpr const char* kDefaultSearchAddress = "https://www.google.com/search";

  void SetOwner(HWND owner) { m_owner = owner; }
  void SetLanguageManager(IXKULanguage* language) { m_pLanguage = language; }

  // The contact whose first name is the name's part before its first blank and whose last name is the rest.
  void ShowContactDetail(const std::string& name);
  void SetupTask();
  void SetupReminder();
  void TakeNote();
  // A new appointment asking attendees to answer.
  void SetupMeeting(const std::string& attendees);
  // The newest mail in the inbox whose sender is sender.
  void ShowLastEmail(const std::string& sender);
  // A new mail to the address through the desktop's mail program; false when the address is refused (it holds
  // "?" or "&", which would add fields to the mail) or the opener could not start.
  bool SendEmail(const std::string& address);
  // The combo's search: "name" OR "phone" OR "company", each part quoted, empty ones too.
  bool SearchCombo(const std::string& name, const std::string& workPhone, const std::string& company);
  // The balloon's search: the parts that are not blank, trimmed, joined by " OR ".
  bool SearchBalloon(const std::string& title, const std::string& line3, const std::string& line2);

  static std::string SearchAddress();

 private:
  enum class Action { kContact, kTask, kReminder, kNote, kMeeting, kLastEmail };
  void RunWithStore(Action action, const std::string& text);
  void Box(unsigned id, const char16_t* defaultText);
  void Box(const std::u16string& text);
  std::u16string Text(unsigned id, const char16_t* defaultText) const;

  HWND m_owner{};
  IXKULanguage* m_pLanguage = nullptr;
};
