// The call balloon the tray window raises for a call, and the list of the open ones. A balloon made with
// unDELETE_THIS_ON_CLOSE deletes itself when its window goes: through its list when it has one.
#pragma once

#include <memory>
#include <string>

#include "client/popups/BalloonList.h"
#include "client/popups/CallBalloonWindow.h"

class BalloonList;

class CBalloonHelp : public CallBalloonWindow {
 public:
  CBalloonHelp();
  ~CBalloonHelp() override;

  // The one way the client makes a balloon: icon 238 always, the title (or the wide title in 8-bit form), two
  // detail lines, the call's line and state. Null when its window could not be made.
  static CBalloonHelp* LaunchBalloon(call_balloon::CallRequestSink* client, const std::string& title,
                                     const std::string& content, balloon::Point anchor, uint32_t iconId,
                                     uint32_t options, platform::ui::MessageWindow* parent, std::string url,
                                     uint32_t timeoutMs, const std::string& detail1, const std::string& detail2,
                                     const std::string& detail3, int lineId, int callState,
                                     const char16_t* wideTitle);
  // 1 when the window was made, else 0.
  int Create(call_balloon::CallRequestSink* client, const std::string& title, const std::string& content,
             balloon::Point anchor, uint32_t options, platform::ui::MessageWindow* parent, std::string url,
             uint32_t timeoutMs, const platform::ui::Image* icon, const std::string& line2,
             const std::string& firstLine, const std::string& line3, int lineId, int callState);

  void SetList(BalloonList* list) { m_list = list; }
  void SetContact(const ContactInfo& contact, BalloonOwner* tray);
  void setIdentity(int callId, int lineId, const char* caller1, const char* caller2);
  void SetLanguageManager(IXKULanguage* language);
  // The call buttons' texts from the language; nothing without one.
  void Localize();
  void CallBttnMenu() override;

  // The five action items' texts.
  void Localize(platform::ui::Menu& menu);

  // The balloons made and not yet destroyed.
  static int callCount();

 protected:
  const char* ClassName() const override { return "CBalloonHelp"; }
  CURLLinkButton* MakeCallButton(call_balloon::Button button) override;
  void LocalizeButtons() override { Localize(); }
  void PostNcDestroy() override;
  void OnMenuCommand(uint32_t id) override;

 private:
  BalloonOwner* m_tray = nullptr;
  BalloonList* m_list = nullptr;
  std::string m_caller1, m_caller2;
  int m_lineIdCopy = -1;
};

class BalloonList : public BalloonListOf<CBalloonHelp> {
 public:
  BalloonList() = default;
  ~BalloonList();
  BalloonList(const BalloonList&) = delete;
  BalloonList& operator=(const BalloonList&) = delete;

  void SetLanguageManager(IXKULanguage* language) { m_pLanguage = language; }
  // Appends the balloon and gives it the list's language manager (which localises its buttons).
  void Add(CBalloonHelp* balloon);
  // Erases the entry holding the balloon and deletes that balloon; nothing when it is not listed.
  void Remove(CBalloonHelp* balloon, bool byCallId);
  // Closes every balloon (each leaves through Remove) and empties the list.
  void RemoveAll() { HideAll(); }
  void Localize();
};
