// What the combo does with a confirmed entry: a number goes out by the pending action, anything else opens the
// action menu of the selected result entry, whose commands come back to OnMenu.
#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>

#include "client/popups/AutoCombo.h"
#include "client/popups/MenuXP.h"
#include "client/support/ZvLoggerUtil.h"
#include "common/DialledNumber.h"
#include "config/IXKUUtils.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/base/utf.h"
#include "platform/ui/colors.h"

using namespace platform::ui;

namespace {

// The ids tie ShowActionMenu, which puts them on the items, to OnMenu, which switches on them. An
// id has to stay inside the command range the dialog routes to OnMenu. The order here is not the
// order on screen: 3015 is shown second, right after 3000.
enum MenuCommand : unsigned {
  kBusinessPhone = 3000,
  kCellPhone = 3001,
  kHomePhone = 3002,
  kVoIP = 3003,
  kSendEmail = 3004,
  kSendSMS = 3005,
  kSendIM = 3006,
  kStatus = 3007,
  kLocation = 3008,
  kMessage = 3009,
  kShowContactDetail = 3010,
  kSetupTask = 3011,
  kSetupReminder = 3012,
  kTakeNote = 3013,
  kSearchGoogle = 3014,
  kBusinessPhone2 = 3015,
};

// A message with its language id. The text is the fallback that Box shows when the lookup gives
// nothing.
struct BoxText {
  unsigned id;
  const char16_t* text;
};
constexpr BoxText kNotANumber{30672, u"This is not a phone number"};
constexpr BoxText kNumberTooLong{30675, kNumberTooLongText};
constexpr BoxText kInternalError{30673, u"Internal error! Please close the QuickSearch window and try again"};
constexpr BoxText kTryAgain{30674, u"ERROR! Please try again"};
constexpr BoxText kSelectAnother{30462, u"ERROR! Please select another item"};
constexpr BoxText kComboCaption{30693, u"Parleon Ofice"};
constexpr BoxText kProductCaption{30069, u"Parleon Office"};

constexpr int kSideBarWidth = 24;
constexpr int kVoIPIcon = 236, kPhoneIcon = 220, kCellIcon = 206, kHomeIcon = 209, kEmailIcon = 207,
              kSMSIcon = 235, kIMIcon = 227, kContactIcon = 329, kTaskIcon = 356, kReminderIcon = 355,
              kNoteIcon = 354, kSearchIcon = 352, kMessageIcon = 357;

// The texts the contact actions take, one set for the program; a single blank until a menu was built.
struct ContactActionTexts {
  std::string name = " ", workPhone = " ", company = " ";
};
// The one set is built on the first call and shared by every combo, so the menu shown last decides
// what the contact actions get.
ContactActionTexts& ActionTexts() {
  static ContactActionTexts texts;
  return texts;
}

// A text of nothing but white space gives an empty string. Otherwise both ends are cut and inner
// blanks stay: in "  12 " the first kept index is 2 and the last is 3, so two characters are
// copied.
std::string TrimWhite(const std::string& text) {
  const char* white = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(white);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(white) - first + 1);
}

// Digits, ".", blank, ",", "+" and the characters from "A" to "z"; everything else, every byte above 127 too,
// is dropped.
std::string Filter(const std::string& text) {
  // Hyphens and parentheses go, blanks stay: "+1 (555) 010-2000" becomes "+1 555 0102000". The
  // blanks are left for DialableNumber to remove.
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || u == '.' || u == ' ' || u == ',' || u == '+' || (u >= 'A' && u <= 'z')) out += c;
  }
  return out;
}

std::string DialableNumber(const std::string& number) {
  // A leading "." passes the rest on untouched, so ".12a" gives "12a", which ProcessNumber then
  // refuses. Without it only the digits are kept, and "+1 555 0102000" gives "15550102000".
  if (!number.empty() && number[0] == '.') return number.substr(1);
  std::string digits;
  for (char c : number) {
    if (isNumber(c)) digits += c;
  }
  return digits;
}

const char* VerbOf(CallActionType action) {
  switch (action) {
    case CALL_ACTION_TRANSFER: return " Transfer to ";
    case CALL_ACTION_CONFERENCE: return " Conference with ";
    case CALL_ACTION_PICKUP: return " Pickup ";
    // Actions without a wording of their own, forward and park among them, read as a call.
    default: return " Call ";
  }
}

std::u16string Wide(const std::string& text) { return platform::Utf16FromUtf8(text); }

}  // namespace

// ---- message boxes and closing ------------------------------------------------------------------------------------

void CAutoCombo::Box(unsigned textId, const char16_t* text, unsigned captionId, const char16_t* caption) {
  // The fallback covers both cases: no language manager set, and a manager that returns null for
  // the id.
  auto lookUp = [this](unsigned id, const char16_t* fallback) -> std::u16string {
    const char16_t* found = m_pLanguage ? m_pLanguage->GetString(id, fallback) : nullptr;
    return found ? found : fallback;
  };
  MessageBox(GetHandle(), lookUp(textId, text), lookUp(captionId, caption), kMbOk);
}

void CAutoCombo::CloseParent() {
  if (m_parent && m_parent->GetSafeHwnd()) {
    // The close is posted, not carried out here: the combo lives inside the dialog, and its
    // running method has to return before the dialog goes away.
    m_parent->PostMessage(kMsgClose);
  } else {
    ZvLoggerUtil::Error("[CAutoCombo::ProcessComboBox]: *** QuickSearch Dialog's HANDLE is INVALID");
  }
}

void CAutoCombo::ReloadServerMode() {
  // Without a configuration the mode falls back to 0. Otherwise the file is loaded again on each
  // call, so a changed setting takes effect without a restart, and any nonzero value is stored as
  // 1.
  if (!m_pConfig) {
    m_serverMode = 0;
    return;
  }
  m_pConfig->load(m_pConfig->GetConfigFilePath());
  m_serverMode = m_pConfig->GetServerMode() ? 1 : 0;
}

// ---- the confirmed entry ------------------------------------------------------------------------------------------

void CAutoCombo::ProcessComboBox() {
  // Group pickup branches off before the filter because its text may be anything: it is only
  // trimmed, and an empty text is sent as well.
  if (m_action == CALL_ACTION_GROUP_PICKUP) {
    std::string text = WindowText();
    ZvLoggerUtil::Debug("[CAutoCombo::ProcessComboBox]: Original Input: %s", text.c_str());
    GroupPickup(TrimWhite(text).c_str());
    if (m_parent && m_parent->GetSafeHwnd()) m_parent->PostMessage(kMsgClose);
    return;
  }
  try {
    std::string text = WindowText();
    ZvLoggerUtil::Debug("[CAutoCombo::ProcessComboBox]: Original Input: %s", text.c_str());
    std::string filtered = Filter(TrimWhite(text));
    ZvLoggerUtil::Debug("[CAutoCombo::ProcessComboBox]: Pre-processed Input: %s", filtered.c_str());
    // The start of the text decides: a digit, "+" or "." makes it a number, whatever follows. "12
    // abc" therefore goes to ProcessNumber and leaves as "12", while "abc 12" opens the menu. The
    // test takes the string by reference and may strip its leading spaces.
    if (isPhoneNumber(filtered)) {
      try {
        // Each path has its own handler so that the user gets a fitting message; the outer one is
        // left with failures while the text is read and filtered. An exception in ProcessNumber
        // skips its CloseParent.
        ProcessNumber(filtered);
      } catch (...) {
        Box(kInternalError.id, kInternalError.text, kComboCaption.id, kComboCaption.text);
      }
      return;
    }
    try {
      ShowActionMenu();
    } catch (...) {
      Box(kSelectAnother.id, kSelectAnother.text, kProductCaption.id, kProductCaption.text);
    }
  } catch (...) {
    Box(kTryAgain.id, kTryAgain.text, kComboCaption.id, kComboCaption.text);
  }
}

void CAutoCombo::ProcessNumber(std::string number) {
  std::string dialable = DialableNumber(number);
  ZvLoggerUtil::Debug("[CAutoCombo::ProcessComboBox]: Dialable Number : %s", dialable.c_str());
  struct Route {
    const char* log;
    void (CAutoCombo::*send)(const char*);
  };
  // The starting value stands for every action the switch does not list, so the member pointer is
  // never null when it is called.
  Route route{"DEFAULT = DIAL", &CAutoCombo::DialNoLineId};
  switch (m_action) {
    case CALL_ACTION_DIAL: route = {"DIAL", &CAutoCombo::DialPlanTransform}; break;
    case CALL_ACTION_TRANSFER: route = {"TRANSFER", &CAutoCombo::TransferPlanTransform}; break;
    case CALL_ACTION_CONFERENCE: route = {"CONFERENCE", &CAutoCombo::ConferencePlanTransform}; break;
    case CALL_ACTION_FORWARD: route = {"FORWARD", &CAutoCombo::ForwardNoLineId}; break;
    case CALL_ACTION_PICKUP: route = {"PICKUP", &CAutoCombo::Pickup}; break;
    case CALL_ACTION_PARK: route = {"PARK", &CAutoCombo::Park}; break;
    default: break;
  }
  ZvLoggerUtil::Info("[CAutoCombo::ProcessComboBox]: Action : %s", route.log);
  // A "." or "+" alone leaves no number: nothing to dial, except for a forward, where none switches it off.
  bool empty = dialable.empty() && m_action != CALL_ACTION_FORWARD;
  // A dial of a longer number would reach the phone cut.
  const bool dials = route.send == &CAutoCombo::DialNoLineId || route.send == &CAutoCombo::DialPlanTransform;
  // The checks run from general to special, and the first match wins. A refused text is reported
  // and then reaches CloseParent like a sent one. The length limit applies to dials alone; the
  // other requests go out at any length.
  if (!isAPhoneNumber(dialable) || empty) {
    Box(kNotANumber.id, kNotANumber.text, kComboCaption.id, kComboCaption.text);
  } else if (dials && LongerThanDialled(dialable)) {
    // The box stays open with what was typed, for the user to shorten it.
    Box(kNumberTooLong.id, kNumberTooLong.text, kComboCaption.id, kComboCaption.text);
    // Returning here skips CloseParent.
    return;
  } else {
    (this->*route.send)(dialable.c_str());
  }
  CloseParent();
}

// ---- the action menu ----------------------------------------------------------------------------------------------

void CAutoCombo::ShowActionMenu() {
  int index = GetCurSel();
  // Item reads a negative index as the selected entry and throws for one past the end, so "nothing
  // selected" has to be caught before it is called.
  if (index < 0 || index >= GetCount()) {
    Box(kSelectAnother.id, kSelectAnother.text, kProductCaption.id, kProductCaption.text);
    return;
  }
  // A copy, so the texts stay the same for the whole build even if the list changes meanwhile.
  const ItemData entry = Item(index);
  CMenuXP menu;
  menu.SetSelectedBarColor(GetSysColor(COLOR_HIGHLIGHT));
  menu.AddSideBar(new CMenuXPSideBar(kSideBarWidth, Wide(entry.displayName)));

  // Stays at 0,0, the top left of the screen, when there is no control or its position cannot be
  // read. The menu is still shown then.
  QPoint corner;
  try {
    // The box itself, without the room the template gives its list.
    if (m_control) corner = m_control->mapToGlobal(QPoint(0, std::min(m_control->height(), m_control->sizeHint().height())));
  } catch (...) {
  }

  auto icon = [this](int id) -> std::unique_ptr<Image> {
    // Without a resource module the items get a null image and the menu is built all the same.
    return m_resources ? m_resources->LoadImage("icon", static_cast<uint32_t>(id)) : nullptr;
  };
  auto add = [&](unsigned id, const std::string& text, int iconId, int state) {
    // In the texts, "&" marks the access key and the tab separates the label from the value shown
    // beside it.
    menu.AppendODMenu(static_cast<uint32_t>(state), new CMenuXPText(id, Wide(text), icon(iconId)));
  };
  const std::string verb = VerbOf(m_action);
  add(kBusinessPhone, verb + "&Business Phone\t" + entry.workPhone, kPhoneIcon, itemState(entry.workPhone));
  add(kBusinessPhone2, verb + "B&usiness Phone 2\t" + entry.work2Phone, kPhoneIcon, itemState(entry.work2Phone));
  add(kCellPhone, verb + "&Cell Phone\t" + entry.cellPhone, kCellIcon, itemState(entry.cellPhone));
  add(kHomePhone, verb + "&Home Phone\t" + entry.homePhone, kHomeIcon, itemState(entry.homePhone));
  add(kVoIP, verb + "&VoIP\t" + entry.voipUserId, kVoIPIcon, itemState(""));
  menu.AppendSeparator();
  add(kSendEmail, " Send &Email to " + entry.email, kEmailIcon, itemState(entry.email));
  add(kSendSMS, " Send &SMS to " + entry.sms, kSMSIcon, itemState(entry.sms));
  // Has to come before the instant message item, whose state depends on the mode just read: in
  // server mode it follows the entry's user id.
  ReloadServerMode();
  add(kSendIM, " Send &Instant Message to " + entry.displayName, kIMIcon,
      m_serverMode == 1 ? itemState(entry.imUserId) : itemState(""));
  menu.AppendSeparator();
  // The five contact actions share one state, taken from the display name, although the texts they
  // use are built from other fields.
  const int named = itemState(entry.displayName);
  add(kShowContactDetail, " Show Contact Detail", kContactIcon, named);
  add(kSetupTask, " Setup Task", kTaskIcon, named);
  add(kSetupReminder, " Setup Reminder/Appointment", kReminderIcon, named);
  add(kTakeNote, " Take Note", kNoteIcon, named);
  add(kSearchGoogle, " Search Google", kSearchIcon, named);
  menu.AppendSeparator();
  add(kStatus, " Status\t" + entry.status, UserStatusIconMenu(entry.status), 0);
  add(kLocation, " Location\t" + entry.location, UserLocationIcon(entry.location), 0);
  add(kMessage, " Message\t" + entry.message, kMessageIcon, 0);
  // The false says that the id is a command and not a position.
  SetMenuDefaultItem(menu.GetMenu(), kBusinessPhone, false);

  // The command comes back later through other windows, with nothing but an id. What OnMenu needs
  // is therefore stored now, before the menu is shown: these texts for the contact actions,
  // m_selectedContact for calls and messages.
  ContactActionTexts& texts = ActionTexts();
  // The name is joined from first and last name, not taken from the display name; with both empty
  // it is a single blank.
  texts = ContactActionTexts{entry.firstName + " " + entry.lastName, entry.workPhone, entry.company};
  m_selectedContact.m_displayName = entry.displayName;
  m_selectedContact.m_company = entry.company;
  m_selectedContact.m_email = entry.email;
  m_selectedContact.m_homePhone = entry.homePhone;
  m_selectedContact.m_businessPhone = entry.workPhone;
  m_selectedContact.m_businessPhone2 = entry.work2Phone;
  m_selectedContact.m_mobile = entry.cellPhone;
  m_selectedContact.m_custom2 = entry.voipUserId;
  m_selectedContact.m_smsAddress = entry.sms;
  m_selectedContact.m_imAddress = entry.imUserId;

  // The main window owns the menu and gets its command, which it hands on to the dialog and so to OnMenu.
  MessageWindow* owner = GetMainWindow() ? GetMainWindow() : m_parent;
  // With no main window, the dialog becomes the owner and gets the command directly.
  TrackPopupMenu(menu.GetMenu(), kTpmLeftAlign, corner.x(), corner.y(), owner);
}

void CAutoCombo::OnMenu(unsigned id) {
  // Works on the contact stored by ShowActionMenu, not on the list, whose selection may have
  // changed since.
  const ContactInfo& contact = m_selectedContact;
  ContactActionTexts& texts = ActionTexts();
  switch (id) {
    case kBusinessPhone: DialPlanTransform(contact.m_businessPhone.c_str()); break;
    case kBusinessPhone2: DialPlanTransform(contact.m_businessPhone2.c_str()); break;
    case kCellPhone: DialPlanTransform(contact.m_mobile.c_str()); break;
    case kHomePhone: DialPlanTransform(contact.m_homePhone.c_str()); break;
    case kSendEmail: Actions().SendEmail(contact.m_email); break;
    case kSendSMS: StartSMSSession(contact.m_smsAddress.c_str(), contact.m_displayName.c_str()); break;
    case kSendIM: {
      // Loads the configuration again, so the sender's login and name read next are current. A
      // missing one is sent as an empty text.
      ReloadServerMode();
      std::string login = m_pConfig && m_pConfig->GetSipLoginName() ? m_pConfig->GetSipLoginName() : "";
      std::string name = m_pConfig && m_pConfig->GetContactName() ? m_pConfig->GetContactName() : "";
      StartIMSession(login.c_str(), name.c_str(), contact.m_imAddress.c_str(), contact.m_displayName.c_str());
      break;
    }
    case kShowContactDetail: CallMenuShowContactDetail(texts.name.c_str()); break;
    case kSetupTask: CallMenuSetupTask(); break;
    case kSetupReminder: CallMenuSetupReminder(); break;
    case kTakeNote: CallMenuTakeNote(); break;
    case kSearchGoogle:
      CallMenuSearchGoogle(texts.name.c_str(), texts.workPhone.c_str(), texts.company.c_str());
      break;
    // The VoIP, status, location and message items have no case of their own and end up here.
    default: break;
  }
  // Reached for every id, including those without an action: choosing an item closes the dialog.
  if (m_parent && m_parent->GetSafeHwnd()) m_parent->PostMessage(kMsgClose);
}

// ---- contact actions ----------------------------------------------------------------------------------------------

CContactActions& CAutoCombo::Actions() {
  // Owner and language are set again before each action, since both can change during the combo's
  // life. Use this accessor, not m_contactActions directly.
  m_contactActions.SetOwner(GetHandle());
  m_contactActions.SetLanguageManager(m_pLanguage);
  return m_contactActions;
}

void CAutoCombo::CallMenuShowContactDetail(const char* name) { Actions().ShowContactDetail(name ? name : ""); }
void CAutoCombo::CallMenuSetupTask() { Actions().SetupTask(); }
void CAutoCombo::CallMenuSetupReminder() { Actions().SetupReminder(); }
void CAutoCombo::CallMenuTakeNote() { Actions().TakeNote(); }
void CAutoCombo::CallMenuSearchGoogle(const char* name, const char* workPhone, const char* company) {
  // Null texts are passed on as empty ones, here and in CallMenuShowContactDetail.
  Actions().SearchCombo(name ? name : "", workPhone ? workPhone : "", company ? company : "");
}
