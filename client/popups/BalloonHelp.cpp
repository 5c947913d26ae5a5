/*
 * Opens the tray window's call balloon, keeps its texts in the chosen language, carries out its
 * menu commands and removes it when its window goes. LaunchBalloon allocates the balloon and calls
 * Create, which stores the texts and then makes the window. A menu click fills a freshly loaded
 * menu from the stored contact, and OnMenuCommand sends the choice to the tray or to
 * CContactActions. The list holds plain pointers: on closing, PostNcDestroy goes through
 * BalloonList::Remove, which erases the entry before the balloon is deleted.
 */
#include "client/popups/BalloonHelp.h"

#include <QApplication>

#include <exception>
#include <map>

#include "client/popups/BalloonIds.h"
#include "client/popups/ButtonSSL.h"
#include "client/popups/ContactActions.h"
#include "client/popups/URLLinkButton.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/ResourcePack.h"
#include "platform/base/utf.h"
#include "platform/ui/popup.h"

namespace ui = platform::ui;
using call_balloon::Button;

namespace {

// Built on first use and shared by the balloons of this class. The unnamed namespace keeps it
// apart from the wide twin's function of the same name, so the two classes count separately.
CallBalloonWindow::ClassData& Balloons() {
  static CallBalloonWindow::ClassData data;
  return data;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// At most limit bytes of the text, not cutting a character in two.
std::string Clip(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped. While it is a UTF-8 continuation byte the cut falls
  // inside a character, so the end steps back to the lead byte, which goes too. With limit 1023
  // and a two-byte character at 1022 and 1023, end becomes 1022 and the whole character is left
  // out.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

CBalloonHelp::CBalloonHelp() : CallBalloonWindow(Balloons()) {
  m_buttonFont = std::make_unique<QFont>(QStringLiteral("Tahoma"));
  m_buttonFont->setPointSizeF(8.5);
}

CBalloonHelp::~CBalloonHelp() = default;

int CBalloonHelp::callCount() { return Balloons().callCount; }

CBalloonHelp* CBalloonHelp::LaunchBalloon(call_balloon::CallRequestSink* client, const std::string& title,
                                          const std::string&, balloon::Point anchor, uint32_t iconId,
                                          uint32_t options, ui::MessageWindow* parent, std::string url,
                                          uint32_t timeoutMs, const std::string& detail1, const std::string& detail2,
                                          const std::string& detail3, int lineId, int callState,
                                          const char16_t* wideTitle) {
  auto* made = new CBalloonHelp;
  // The balloon's own icon replaces the one asked for, so only 238 is loaded.
  (void)iconId;
  made->SetOwnIcon();
  // Added whatever the caller passed, because PostNcDestroy deletes only balloons that carry this
  // flag.
  const uint32_t launched = options | unDELETE_THIS_ON_CLOSE;
  int created = 0;
  if (wideTitle) {
    // The wide title wins over the narrow one. In this branch detail2 is not passed on and the
    // second line is a single space.
    std::string narrow = Clip(platform::Utf8FromUtf16(wideTitle), 1023);
    created = made->Create(client, narrow, "", anchor, launched, parent, url, timeoutMs, nullptr, " ", detail1,
                           detail3, lineId, callState);
  } else {
    created = made->Create(client, title, "", anchor, launched, parent, url, timeoutMs, nullptr, detail2, detail1,
                           detail3, lineId, callState);
  }
  if (!created) {
    // A balloon without a window would never leave the tray's list.
    delete made;
    // The caller must be ready for null. A pointer that is returned belongs to the balloon itself,
    // which goes when its window does, so the caller must not delete it.
    return nullptr;
  }
  return made;
}

int CBalloonHelp::Create(call_balloon::CallRequestSink* client, const std::string& title, const std::string& content,
                         balloon::Point anchor, uint32_t options, ui::MessageWindow* parent, std::string url,
                         uint32_t timeoutMs, const ui::Image* icon, const std::string& line2,
                         const std::string& firstLine, const std::string& line3, int lineId, int callState) {
  m_line3 = Q(line3);
  m_line2 = Q(line2);
  m_content = Q(content);
  m_firstLine = Q(firstLine);
  m_url = Q(url);
  if (icon) SetIcon(icon);
  // The owner of the pop-up: the parent's window, or the program's main window.
  QWidget* owner = parent ? parent->GetWidget() : nullptr;
  // Reached also when the parent has no widget yet. With no main window either, the owner stays
  // null.
  if (!owner && ui::GetMainWindow()) owner = ui::GetMainWindow()->GetWidget();
  return CreateWindow(client, Q(title), anchor, options, owner, timeoutMs, lineId, callState) ? 1 : 0;
}

// The contact is copied, so later changes to the caller's object do not reach this balloon. The
// tray is only pointed to and must outlive the balloon's menu commands.
void CBalloonHelp::SetContact(const ContactInfo& contact, BalloonOwner* tray) {
  m_contact = contact;
  m_tray = tray;
}

void CBalloonHelp::setIdentity(int callId, int lineId, const char* caller1, const char* caller2) {
  m_callId = callId;
  m_lineIdCopy = lineId;
  // A null name leaves the stored one as it was, so the ids can be updated without losing the
  // callers.
  if (caller1) m_caller1 = caller1;
  if (caller2) m_caller2 = caller2;
}

void CBalloonHelp::SetLanguageManager(IXKULanguage* language) {
  m_pLanguage = language;
  Localize();
}

CURLLinkButton* CBalloonHelp::MakeCallButton(Button) { return new CURLLinkButton; }

void CBalloonHelp::Localize() {
  if (!m_pLanguage) return;
  // Index i must mean the same button in m_callButtons and kButtons. Buttons not made are skipped,
  // and those for which LocalizedButtonText returns false keep the text they have.
  for (size_t i = 0; i < m_callButtons.size(); ++i) {
    std::u16string text;
    if (m_callButtons[i] && call_balloon::LocalizedButtonText(m_pLanguage, call_balloon::kButtons[i], text)) {
      m_callButtons[i]->setText(QString::fromStdU16String(text));
    }
  }
}

// Without the flag the balloon's maker stays responsible for deleting it. With the flag there is
// one deletion path: directly when no list is set, otherwise through the list's Remove.
void CBalloonHelp::PostNcDestroy() {
  if (!(m_options & unDELETE_THIS_ON_CLOSE)) return;
  if (!m_list) {
    // Nothing else would ever delete it.
    DeleteWhenIdle();
    return;
  }
  try {
    ZvLoggerUtil::Trace("[CBalloonHelp::PostNcDestroy]: *** Self-destroying balloon (CallID=%d)", m_callId);
    m_list->Remove(this, m_removeByCallId);
  } catch (const std::exception&) {
    ZvLoggerUtil::Error("[CBalloonHelp::PostNcDestroy]: *** FATAL ERROR");
  }
}

// ---- the call menu ----------------------------------------------------------------------------------------
void CBalloonHelp::Localize(ui::Menu& menu) {
  for (const call_balloon::MenuItemText& item : call_balloon::LocalizedMenuItems(m_pLanguage)) {
    ModifyBttnMenu(menu, item.id, item.text);
  }
}

void CBalloonHelp::CallBttnMenu() {
  if (m_menuButton) m_menuButton->SetSSLDefaultColors();
  std::unique_ptr<ui::Menu> loaded = Resources() ? Resources()->LoadMenu(IDR_BALLOON_MENU) : nullptr;
  if (!loaded || loaded->items().empty() || !loaded->items().front().popup) return;
  // This reference points into loaded, which must therefore live until the menu has been tracked.
  ui::Menu& menu = *loaded->items().front().popup;
  for (const call_balloon::MenuItemText& item : call_balloon::ContactMenuItems(m_contact, m_pLanguage)) {
    ui::MenuItem* entry = menu.FindCommand(item.id);
    if (!entry) continue;
    if (item.enabled) {
      entry->flags &= ~ui::kMenuGrayed;
      ModifyBttnMenu(menu, item.id, item.text);
    } else {
      // A grayed item keeps the text from the resource, since there is no contact value to show.
      entry->flags |= ui::kMenuGrayed;
    }
  }
  for (const call_balloon::MenuItemBitmap& bitmap : call_balloon::MenuItemBitmaps()) {
    addIconItemCommand(menu, bitmap.id, bitmap.bitmap);
  }
  Localize(menu);
  TrackAtMenuButton(menu, ui::kTpmLeftAlign);
}

void CBalloonHelp::OnMenuCommand(uint32_t id) {
  // Numbers go to the tray, which does the dialling; without a tray the call, IM and SMS commands
  // do nothing.
  auto dial = [this](const std::string& number) {
    if (m_tray) m_tray->DialPlanTransform(number);
  };
  CContactActions actions;
  actions.SetOwner(GetHandle());
  actions.SetLanguageManager(m_pLanguage);
  switch (id) {
    case ID_BALLOON_CALL_WORK: dial(m_contact.m_businessPhone); break;
    case ID_BALLOON_CALL_WORK2: dial(m_contact.m_businessPhone2); break;
    case ID_BALLOON_CALL_CELL: dial(m_contact.m_mobile); break;
    case ID_BALLOON_CALL_HOME: dial(m_contact.m_homePhone); break;
    case ID_BALLOON_SEND_IM:
      if (m_tray) m_tray->SendIM(m_contact.m_imAddress, m_contact.m_displayName);
      break;
    case ID_BALLOON_SEND_SMS:
      if (m_tray) m_tray->SendSMS(m_contact.m_smsAddress, m_contact.m_displayName);
      break;
    case ID_BALLOON_TAKE_NOTES: actions.TakeNote(); break;
    case ID_BALLOON_SEND_EMAIL: actions.SendEmail(m_contact.m_email); break;
    case ID_BALLOON_OUTLOOK_DETAILS: actions.ShowContactDetail(m_title.toStdString()); break;
    case ID_BALLOON_LAST_EMAIL: actions.ShowLastEmail(m_contact.m_email); break;
    case ID_BALLOON_WEB_SEARCH:
      actions.SearchBalloon(m_title.toStdString(), m_line3.toStdString(), m_line2.toStdString());
      break;
    case ID_BALLOON_REMINDER: actions.SetupReminder(); break;
    case ID_BALLOON_MEETING: actions.SetupMeeting(m_contact.m_email); break;
    case ID_BALLOON_TASK: actions.SetupTask(); break;
    default: break;
  }
}

// ---- the list ---------------------------------------------------------------------------------------------
BalloonList::~BalloonList() { RemoveAll(); }

// Add does not call SetList. That has to be done separately, or PostNcDestroy deletes the balloon
// without erasing its entry here.
void BalloonList::Add(CBalloonHelp* balloon) {
  m_balloons.push_back(balloon);
  if (balloon) balloon->SetLanguageManager(m_pLanguage);
}

void BalloonList::Remove(CBalloonHelp* balloon, bool) {
  // Erasing comes first and decides the rest: a second call for the same balloon finds no entry
  // and returns, so it is not deleted twice.
  if (!balloon || !Erase(balloon)) return;
  try {
    // The trace reads the balloon's call id, so it has to stay ahead of the deletion.
    ZvLoggerUtil::Trace("[BalloonList::Remove]: *** Removing balloon with CallID=%d", balloon->m_callId);
    balloon->DeleteWhenIdle();
  } catch (const std::exception&) {
    ZvLoggerUtil::Error("[BalloonList::Remove]: *** FATAL ERROR");
  }
}

// Each balloon uses the language manager it was given itself. Setting a new one on the list alone
// does not change the balloons already open.
void BalloonList::Localize() {
  for (CBalloonHelp* balloon : m_balloons) {
    if (balloon) balloon->Localize();
  }
}
