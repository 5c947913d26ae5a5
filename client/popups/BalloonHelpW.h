// The UTF-16 twin of the call balloon and its list. It is built on the call balloon's own window, so the two
// differ only where the twin is meant to: fixed English button texts, its own dialling, its menu's labels and
// place, a hang-up that resumes a held call first, and a list that neither deletes nor hangs up.
#pragma once

#include <string>

#include "client/popups/BalloonList.h"
#include "client/popups/CallBalloonWindow.h"

class BalloonListW;

class CBalloonHelpW : public CallBalloonWindow {
 public:
  CBalloonHelpW();
  ~CBalloonHelpW() override;

  // Always the close-button-only balloon of no call: the icon, options, parent, time-out, line and call state
  // given are replaced. Null when its window could not be made.
  static CBalloonHelpW* LaunchBalloon(call_balloon::CallRequestSink* client, const std::u16string& title,
                                      const std::u16string& content, balloon::Point anchor, const char* iconName,
                                      uint32_t options, platform::ui::MessageWindow* parent,
                                      const std::u16string& url, uint32_t timeoutMs, const std::u16string& detail1,
                                      const std::u16string& detail2, const std::u16string& detail3, int lineId,
                                      int callState);
  int Create(call_balloon::CallRequestSink* client, const std::u16string& title, const std::u16string& content,
             balloon::Point anchor, uint32_t options, platform::ui::MessageWindow* parent,
             const std::u16string& url, uint32_t timeoutMs, const platform::ui::Image* icon,
             const std::u16string& line2, const std::u16string& firstLine, const std::u16string& line3, int lineId,
             int callState);

  void SetTitle(const std::u16string& title);
  void SetContent(const std::u16string& content);
  void SetURL(const std::u16string& url) { m_url = QString::fromStdU16String(url); }
  void SetName(const std::u16string& name) { m_line2 = QString::fromStdU16String(name); }
  void SetNumber(const std::u16string& number) { m_firstLine = QString::fromStdU16String(number); }
  void SetCompany(const std::u16string& company) { m_line3 = QString::fromStdU16String(company); }
  void UpdateBalloon(const std::u16string&, const std::u16string&) { PositionWindow(); }
  void SetContact(const ContactInfo& contact) { m_contact = contact; }
  void SetList(BalloonListW* list) { m_list = list; }
  void SetLanguageManager(IXKULanguage* language) { m_pLanguage = language; }

  // The call buttons' kept texts set again (Busy keeps its own).
  void Localize();
  void Localize(platform::ui::Menu& menu);
  void CallBttnMenu() override;
  // A held call is resumed first, and its hang-up carries no type.
  void CallHangup() override;
  void CallHold() override;
  void CallUnHold() override;
  bool IsHeld() const { return m_held; }
  // Dials the number on the line next to the balloon's own (which it keeps from then on).
  void DialPlanTransform(const std::string& number);

  static int callCount();

 protected:
  const char* ClassName() const override { return "CBalloonHelpW"; }
  CURLLinkButton* MakeCallButton(call_balloon::Button button) override;
  void LocalizeButtons() override;
  void PostNcDestroy() override;
  void OnMenuCommand(uint32_t id) override;

 private:
  BalloonListW* m_list = nullptr;
  bool m_held = false;
  // The menu's call numbers: business phone, mobile, home phone.
  std::string m_numbers[3];
};

class BalloonListW : public BalloonListOf<CBalloonHelpW> {
 public:
  // Appends the balloon and hands it the list's language manager and the list itself.
  void Add(CBalloonHelpW* balloon);
  // Takes the balloon out of the list; the balloon deletes itself.
  void Remove(CBalloonHelpW* balloon, bool byCallId);
  // Closes every balloon without touching its call, and empties the list.
  void RemoveAll() { HideAll(); }
  void LocalizeAllBalloon();
};

BalloonListW* CreateBalloonListW();
