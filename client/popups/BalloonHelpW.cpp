/*
 * Runs the wide twin of the call balloon, which takes UTF-16 texts, dials through its own request
 * and manages its own deletion. LaunchBalloon fixes the options and calls Create, which stores the
 * texts and makes the window without a call or time-out. Button requests and dialling both go to
 * the call controller through the client, with m_held and m_lineId carrying state from one to the
 * next. On closing, PostNcDestroy takes the balloon off its list and then deletes it; the list
 * itself only forgets the pointer.
 */
#include "client/popups/BalloonHelpW.h"

#include <QApplication>

#include <exception>

#include "client/popups/BalloonIds.h"
#include "client/popups/ButtonSSL.h"
#include "client/popups/ContactActions.h"
#include "client/popups/URLLinkButton.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/base/utf.h"

namespace ui = platform::ui;
using call_balloon::Button;

namespace {

// Separate from the narrow balloon's data, so callCount here counts wide balloons alone.
CallBalloonWindow::ClassData& Balloons() {
  static CallBalloonWindow::ClassData data;
  return data;
}

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// The spaces are part of each label and are shown as they stand. The switch names each button
// without a default, so the final return only serves a value outside those names.
const char16_t* DisplayText(Button button) {
  switch (button) {
    case Button::kAnswer: return u"       Answer       ";
    case Button::kBusy: return u"         Busy         ";
    case Button::kHangup: return u"         Hang Up         ";
    case Button::kHold: return u"          Hold           ";
    case Button::kResume: return u"           Resume            ";
    case Button::kTransfer: return u"           Transfer          ";
    case Button::kConference: return u"          Conference         ";
    case Button::kForward: return u"           Forward           ";
    case Button::kMenu: return u" ";
  }
  return u"";
}

// Used for the trace line in LocalizeButtons; these names are not shown on the buttons.
const char* EnglishName(Button button) {
  switch (button) {
    case Button::kAnswer: return "Answer";
    case Button::kBusy: return "Busy";
    case Button::kHangup: return "Hang Up";
    case Button::kHold: return "Hold";
    case Button::kResume: return "Resume";
    case Button::kTransfer: return "Transfer";
    case Button::kConference: return "Conference";
    case Button::kForward: return "Forward";
    case Button::kMenu: return "Menu";
  }
  return "";
}

}  // namespace

CBalloonHelpW::CBalloonHelpW() : CallBalloonWindow(Balloons()) { m_removeByCallId = false; }

CBalloonHelpW::~CBalloonHelpW() = default;

int CBalloonHelpW::callCount() { return Balloons().callCount; }

// The unnamed arguments have no effect here: the options are fixed to the close button and
// self-deletion, and no parent, line or call state is passed on. Null comes back when the window
// could not be made; otherwise the balloon deletes itself on closing and the caller must not.
CBalloonHelpW* CBalloonHelpW::LaunchBalloon(call_balloon::CallRequestSink* client, const std::u16string& title,
                                            const std::u16string& content, balloon::Point anchor, const char*,
                                            uint32_t, ui::MessageWindow*, const std::u16string& url, uint32_t,
                                            const std::u16string& detail1, const std::u16string& detail2,
                                            const std::u16string& detail3, int, int) {
  ZvLoggerUtil::Trace("[+][CBalloonHelpW::LaunchBalloon]");
  auto* made = new CBalloonHelpW;
  made->SetOwnIcon();
  int created = made->Create(client, title, content, anchor, unSHOW_CLOSE_BUTTON | unDELETE_THIS_ON_CLOSE, nullptr,
                             url, 10000, nullptr, detail2, detail1, detail3, -1, 0);
  ZvLoggerUtil::Trace("[-][CBalloonHelpW::LaunchBalloon]");
  if (!created) {
    delete made;
    return nullptr;
  }
  return made;
}

int CBalloonHelpW::Create(call_balloon::CallRequestSink* client, const std::u16string& title,
                          const std::u16string& content, balloon::Point anchor, uint32_t options, ui::MessageWindow*,
                          const std::u16string& url, uint32_t, const ui::Image*, const std::u16string& line2,
                          const std::u16string& firstLine, const std::u16string& line3, int, int) {
  ZvLoggerUtil::Trace("[+][CBalloonHelpW::Create]");
  m_content = Q(content);
  m_firstLine = Q(firstLine);
  m_line2 = Q(line2);
  m_line3 = Q(line3);
  m_url = Q(url);
  // No parent: the program's main window owns it; no time-out, no call.
  QWidget* owner = ui::GetMainWindow() ? ui::GetMainWindow()->GetWidget() : nullptr;
  ZvLoggerUtil::Trace("[CBalloonHelpW::Create]: Creating window");
  // The limit is 511 UTF-16 units, the same as in SetTitle, so a 600-unit title keeps its first
  // 511. The last three arguments are the time-out, the line and the call state: 0, 0 and -1.
  bool made = CreateWindow(client, Q(title).left(511), anchor, options, owner, 0, 0, -1);
  if (!made) ZvLoggerUtil::Trace("[-][CBalloonHelpW::Create]: *** Failed to create a window");
  else ZvLoggerUtil::Trace("[-][CBalloonHelpW::Create]");
  return made ? 1 : 0;
}

// Works before the window exists too: the title is stored in any case, and only the caption needs
// a widget. PositionWindow comes last so that it works from the new text.
void CBalloonHelpW::SetTitle(const std::u16string& title) {
  m_title = Q(title).left(511);
  if (QWidget* widget = GetWidget()) widget->setWindowTitle(m_title);
  PositionWindow();
}

void CBalloonHelpW::SetContent(const std::u16string& content) {
  m_content = Q(content);
  PositionWindow();
}

// LocalizeButtons and Localize cast the call buttons to CURLLinkButtonW without a check, so this
// must go on returning that type or one derived from it.
CURLLinkButton* CBalloonHelpW::MakeCallButton(Button) { return new CURLLinkButtonW; }

// Gives the buttons their fixed English texts and does not consult the language manager; Localize
// is the step that has each button translate itself.
void CBalloonHelpW::LocalizeButtons() {
  for (size_t i = 0; i < m_callButtons.size(); ++i) {
    auto* button = static_cast<CURLLinkButtonW*>(m_callButtons[i]);
    // The cast keeps a null pointer null, so testing after it still catches a button that was not
    // made.
    if (!button) continue;
    ZvLoggerUtil::Trace("[CBalloonHelpW::PositionWindow]: Localize button [%s]", EnglishName(call_balloon::kButtons[i]));
    button->SetDisplayText(DisplayText(call_balloon::kButtons[i]));
  }
}

void CBalloonHelpW::Localize() {
  for (size_t i = 0; i < m_callButtons.size(); ++i) {
    // Busy is left out and keeps the text it already has.
    if (call_balloon::kButtons[i] == Button::kBusy || !m_callButtons[i]) continue;
    static_cast<CURLLinkButtonW*>(m_callButtons[i])->Localize();
  }
}

void CBalloonHelpW::CallHold() {
  // Remembered so that CallHangup knows it must take the call off hold first.
  m_held = true;
  CallBalloonWindow::CallHold();
}

void CBalloonHelpW::CallUnHold() {
  m_held = false;
  CallBalloonWindow::CallUnHold();
}

void CBalloonHelpW::CallHangup() {
  // CallUnHold also clears m_held. Hanging up a held call therefore resumes it and then hangs up,
  // while a second hang-up sends the hang-up alone. kNone leaves the "type" line out of the
  // request.
  if (m_held) CallUnHold();
  SendCall(call_balloon::CallAction::kHangup, call_balloon::HangupType::kNone);
}

void CBalloonHelpW::DialPlanTransform(const std::string& number) {
  if (number.empty()) return;
  int line = m_lineId - 1;
  if (line < 0) line = m_lineId + 1;
  // Stored before the client is tested, so the line moves on even when there is nobody to send the
  // request to.
  m_lineId = line;
  if (m_client) m_client->SendCallRequest(call_balloon::DialRequestText(line, m_phoneId, number));
}

void CBalloonHelpW::PostNcDestroy() {
  if (!(m_options & unDELETE_THIS_ON_CLOSE)) {
    ZvLoggerUtil::Trace("[CBalloonHelpW::PostNcDestroy]: *** Keep this balloon");
    return;
  }
  // The list entry must go before the balloon is deleted, or the list would keep a dangling
  // pointer. An exception from Remove is swallowed so that the deletion below is still reached.
  try {
    if (m_list) m_list->Remove(this, m_removeByCallId);
  } catch (const std::exception&) {
  }
  ZvLoggerUtil::Trace("[CBalloonHelpW::PostNcDestroy]: *** Balloon destroyed");
  // BalloonListW::Remove does not delete, unlike the narrow list's Remove, so this single call
  // serves balloons with and without a list. Deleting in both places would free the balloon twice.
  DeleteWhenIdle();
}

// ---- the menu ---------------------------------------------------------------------------------------------
void CBalloonHelpW::Localize(ui::Menu& menu) {
  struct Item {
    uint32_t id;
    uint32_t stringId;
    const char16_t* defaultText;
  };
  // Each row ties a menu command to its string id and to the English text used when no translation
  // is found. An ampersand marks the access key.
  static const Item kItems[] = {
      {ID_BALLOON_CALL_WORK, 30626, u"Call &Work"},         {ID_BALLOON_CALL_CELL, 30627, u"Call &Cell"},
      {ID_BALLOON_CALL_HOME, 30628, u"Call &Home"},         {ID_BALLOON_TAKE_NOTES, 30629, u"Take Call &Notes"},
      {ID_BALLOON_FIND_COLLEGES, 30630, u"Find Coll&eges"}, {ID_BALLOON_SEND_EMAIL, 30631, u"Send &Email"},
      {ID_BALLOON_SEND_IM, 30632, u"Send &IM"},             {ID_BALLOON_SEND_SMS, 30633, u"Send &Text (SMS)"},
      {ID_BALLOON_OUTLOOK_DETAILS, 30634, u"Show &Outlook Details"},
      {ID_BALLOON_WEB_SEARCH, 30635, u"Search &Google"},    {ID_BALLOON_REMINDER, 30636, u"Setup &Reminder"},
      {ID_BALLOON_TASK, 30637, u"Setup Tas&k"},
  };
  for (const Item& item : kItems) {
    ui::MenuItem* entry = menu.FindCommand(item.id);
    if (!entry) continue;  // not on the menu
    const char16_t* text = m_pLanguage ? m_pLanguage->GetString(item.stringId, item.defaultText) : nullptr;
    // The default serves both when no language manager is set and when GetString returns null.
    entry->text = text ? text : item.defaultText;
  }
}

void CBalloonHelpW::CallBttnMenu() {
  std::unique_ptr<ui::Menu> loaded = Resources() ? Resources()->LoadMenu(IDR_BALLOON_MENU) : nullptr;
  if (!loaded || loaded->items().empty() || !loaded->items().front().popup) return;
  ui::Menu& menu = *loaded->items().front().popup;
  struct Item {
    uint32_t id;
    const char16_t* label;
    // Refers to the string inside m_contact instead of copying it, which holds because the table
    // is used only during this call.
    const std::string& value;
  };
  const Item items[] = {
      {ID_BALLOON_SEND_EMAIL, u"Send Email to \t", m_contact.m_email},
      {ID_BALLOON_CALL_WORK, u"Call work \t", m_contact.m_businessPhone},
      {ID_BALLOON_CALL_HOME, u"Call home \t", m_contact.m_homePhone},
      {ID_BALLOON_CALL_CELL, u"Call cell \t", m_contact.m_mobile},
      {ID_BALLOON_SEND_SMS, u"Send SMS to \t", m_contact.m_smsAddress},
      {ID_BALLOON_SEND_IM, u"Send IM to \t", m_contact.m_imAddress},
  };
  for (const Item& item : items) {
    ui::MenuItem* entry = menu.FindCommand(item.id);
    if (!entry) continue;
    entry->text = item.label + platform::Utf16FromUtf8(item.value);
    // The flag is set or cleared for each item, whatever the resource says. A contact with just an
    // email address leaves Send Email enabled and grays the other five. Localize changes texts
    // only, so the graying survives it.
    if (item.value.empty()) entry->flags |= ui::kMenuGrayed;
    else entry->flags &= ~ui::kMenuGrayed;
  }
  m_numbers[0] = m_contact.m_businessPhone;
  m_numbers[1] = m_contact.m_mobile;
  m_numbers[2] = m_contact.m_homePhone;
  for (const call_balloon::MenuItemBitmap& bitmap : call_balloon::MenuItemBitmaps()) {
    // The picture table is shared with the narrow balloon; the second work number's picture is
    // passed over here.
    if (bitmap.id != ID_BALLOON_CALL_WORK2) addIconItemCommand(menu, bitmap.id, bitmap.bitmap);
  }
  addIconItemCommand(menu, ID_BALLOON_FIND_COLLEGES, 313);
  Localize(menu);
  TrackAtMenuButton(menu, ui::kTpmRightButton);
}

// Dialling does not need the tray here. An empty number is dropped in DialPlanTransform before the
// line changes, so such a command has no effect.
void CBalloonHelpW::OnMenuCommand(uint32_t id) {
  CContactActions actions;
  actions.SetLanguageManager(m_pLanguage);
  switch (id) {
    // The numbers dial as the call balloon's do, through the twin's own dialling.
    case ID_BALLOON_CALL_WORK: DialPlanTransform(m_contact.m_businessPhone); break;
    case ID_BALLOON_CALL_WORK2: DialPlanTransform(m_contact.m_businessPhone2); break;
    case ID_BALLOON_CALL_CELL: DialPlanTransform(m_contact.m_mobile); break;
    case ID_BALLOON_CALL_HOME: DialPlanTransform(m_contact.m_homePhone); break;
    case ID_BALLOON_TAKE_NOTES: actions.TakeNote(); break;
    case ID_BALLOON_SEND_EMAIL: actions.SendEmail(m_contact.m_email); break;
    case ID_BALLOON_OUTLOOK_DETAILS: actions.ShowContactDetail(m_title.toStdString()); break;
    case ID_BALLOON_LAST_EMAIL: actions.ShowLastEmail(m_contact.m_email); break;
    // Only the second line is searched for; the narrow balloon also passes its title and third
    // line.
    case ID_BALLOON_WEB_SEARCH: actions.SearchBalloon("", "", m_line2.toStdString()); break;
    case ID_BALLOON_REMINDER: actions.SetupReminder(); break;
    case ID_BALLOON_MEETING: actions.SetupMeeting(m_contact.m_email); break;
    case ID_BALLOON_TASK: actions.SetupTask(); break;
    default: break;
  }
}

// ---- the list ---------------------------------------------------------------------------------------------
void BalloonListW::Add(CBalloonHelpW* balloon) {
  // A null pointer is stored as well, which is why loops over the list test each entry.
  m_balloons.push_back(balloon);
  if (!balloon) return;
  balloon->SetLanguageManager(m_pLanguage);
  // Gives the balloon its way back, so that PostNcDestroy can take it off this list.
  balloon->SetList(this);
}

// Matches by pointer and ignores the flag. It only erases the entry: the balloon is still alive
// afterwards, so its call id can be traced, and deleting it is left to PostNcDestroy.
void BalloonListW::Remove(CBalloonHelpW* balloon, bool) {
  if (!balloon || !Erase(balloon)) return;
  ZvLoggerUtil::Trace("[BalloonListW::Remove]: *** Balloon (%d) removed", balloon->m_callId);
}

void BalloonListW::LocalizeAllBalloon() {
  for (CBalloonHelpW* balloon : m_balloons) {
    if (balloon) balloon->Localize();
  }
}

// The caller owns the new list and must delete it.
BalloonListW* CreateBalloonListW() { return new BalloonListW; }
