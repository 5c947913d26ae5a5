// The tray menu's Lines submenu: one item for each button of the user's phone, or for each call on it, with the
// button's label and the call-state text, built from the phone model and kept up to date as call notices arrive;
// what choosing an item does; the call requests composed for a call record; the Answer submenu of the call-record
// generation and the first-generation lines menu over the line table.
#include <algorithm>

#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/IXKULanguage.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"

using namespace platform::ui;

namespace {

// The tab separates the label from the state. A label "Desk" in the idle state reads "Desk", three
// spaces, a tab, then "Idle"; UpdateLinesMenu relies on the tab to replace just the state.
constexpr char16_t kStateColumn[] = u"   \t";
constexpr size_t kMenuTextLimit = 1024;

// One row ties a call state to a text id and to the English text passed along with it as the
// fallback.
struct StateText {
  int state;
  uint32_t id;
  const char16_t* fallback;
};
// Idle and disconnected share one text, so a call that has ended reads the same as a free line. A
// state without a row gets kUnknownState.
constexpr StateText kStateTexts[] = {
    {CALL_STATE_IDLE, 30646, u"Idle"},
    {CALL_STATE_DISCONNECTED, 30646, u"Idle"},
    {CALL_STATE_PROCEEDING, 30647, u"Proceeding"},
    {CALL_STATE_OFFERING, 30648, u"Offering"},
    {CALL_STATE_ACCEPTED, 30649, u"Accepted"},
    {CALL_STATE_DIALTONE, 30650, u"Dial Tone"},
    {CALL_STATE_DIALING, 30651, u"Dialing"},
    {CALL_STATE_RINGBACK, 30652, u"Ring Back"},
    {CALL_STATE_BUSY, 30654, u"Busy"},
    {0x80, 30655, u"Special Info"},
    {CALL_STATE_CONNECTED, 30656, u"Connected"},
    {CALL_STATE_ONHOLD, 30659, u"On Hold"},
    {CALL_STATE_CONFERENCED, 30660, u"Conferenced"},
    {CALL_STATE_ONHOLDPENDCONF, 30661, u"On Hold Pending Conferenced"},
    {CALL_STATE_ONHOLDPENDTRANSFER, 30664, u"On Hold Pending Transfer"},
};
// Kept out of the table, so its state value is never compared; it is the row used when no other
// matches.
constexpr StateText kUnknownState = {0x8000, 30665, u"Unknown"};

// The number's label, or its number when the label is empty.
std::string LabelOf(EphoneButton& button) {
  const EphoneDn* dn = button.getDn();
  return *dn->getLabel() ? dn->getLabel() : dn->getNumber();
}

// Decides two things: choosing such a button selects it as the line instead of dialling its
// number, and its item shows call-state bitmaps instead of the idle and busy ones of watched
// buttons.
bool SelectsLine(int function) {
  return function == BUTTON_FUNCTION_CALL_HANDLING || function == BUTTON_FUNCTION_OVERLAY;
}

// The position of the item with the command id in the menu itself; -1 when it has none.
int PositionOf(const Menu& menu, unsigned command) {
  for (size_t i = 0; i < menu.items().size(); ++i) {
    const MenuItem& item = menu.items()[i];
    // Popups and separators are passed over, so a command value they may hold is not mistaken for
    // a line's item. InsertCallToLinesMenu appends at the end when -1 comes back.
    if (!item.popup && !(item.flags & kMenuSeparator) && item.command == command) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// ---- texts and bitmaps ------------------------------------------------------------------------------------------

void CMyTrayDlg::getCallStateWideString(int state, std::u16string& out) {
  // Starting from the unknown row means that out is always written, whatever the state.
  const StateText* found = &kUnknownState;
  for (const StateText& entry : kStateTexts) {
    if (entry.state == state) found = &entry;
  }
  out = Text(found->id, found->fallback);
}

std::u16string CMyTrayDlg::GetCallStateWideString(unsigned state) {
  std::u16string text;
  getCallStateWideString(static_cast<int>(state), text);
  return text;
}

unsigned CMyTrayDlg::getCallStateIconID(CCallInfo* call) {
  // A missing call shows as an idle line.
  if (!call) return IDB_IDLE_LINE;
  return CallStateIconID(call->getCallState(), call->getCallType());
}

unsigned CMyTrayDlg::CallStateIconID(int state, int callType) {
  // Dial tone, connected and on hold look at the direction: a connected outbound call gets
  // IDB_OUTBOUND_CALL, any other type IDB_INBOUND_CALL. Offering and ring back imply their
  // direction, and unlisted states, such as conferenced, show the idle line.
  switch (state) {
    case CALL_STATE_OFFERING:
      return IDB_INBOUND_CALL;
    case CALL_STATE_DIALTONE:
    case CALL_STATE_CONNECTED:
    case CALL_STATE_ONHOLD:
      return callType == CALL_TYPE_OUTBOUND ? IDB_OUTBOUND_CALL : IDB_INBOUND_CALL;
    case CALL_STATE_RINGBACK:
      return IDB_OUTBOUND_CALL;
    case CALL_STATE_BUSY:
      return IDB_BUSY;
    default:
      return IDB_IDLE_LINE;
  }
}

void CMyTrayDlg::setIdleIcon(int function, unsigned command) {
  if (!m_pLinesMenu) return;
  // The idle line bitmap stands unless the function has one of its own; monitor and watch buttons
  // share theirs.
  unsigned bitmap = IDB_IDLE_LINE;
  if (function == BUTTON_FUNCTION_MONITOR || function == BUTTON_FUNCTION_WATCH) bitmap = IDB_IDLE_MONITOR;
  else if (function == BUTTON_FUNCTION_INTERCOM) bitmap = IDB_IDLE_INTERCOM;
  else if (function == BUTTON_FUNCTION_LAST) bitmap = IDB_FORWARDED;
  addIconItemCommand(*m_pLinesMenu, command, bitmap);
}

void CMyTrayDlg::setBusyIcon(int, unsigned command) {
  // The button's function makes no difference here: one busy bitmap serves them all.
  if (m_pLinesMenu) addIconItemCommand(*m_pLinesMenu, command, IDB_BUSY);
}

void CMyTrayDlg::getForwardString(EphoneButton* button, std::string& out) {
  if (!button) return;
  // Without a button or a forward type out is left as it was, so the caller should pass a string
  // that is already empty.
  switch (button->getForwardType()) {
    case FORWARD_ALL:
      out = std::string("Forwarded To (All): ") + button->getCfwdAll();
      break;
    case FORWARD_BUSY:
      out = std::string("Forwarded To (Busy):") + button->getCfwdBusy();
      break;
    case FORWARD_NO_ANSWER:
      out = std::string("Forwarded To (Noan):") + button->getCfwdNoan();
      break;
    default:
      break;
  }
}

void CMyTrayDlg::getLabelWithCallState(EphoneButton* button, CCallInfo* call, std::u16string& out) {
  if (!button) return;
  std::u16string state;
  // A null call reads as idle, so a button without a call can be labelled through the same path.
  getCallStateWideString(call ? call->getCallState() : CALL_STATE_IDLE, state);
  out = platform::Utf16FromUtf8(LabelOf(*button)) + kStateColumn + state;
}

void CMyTrayDlg::SetMenuItem(Menu*& menu, unsigned position, unsigned, const std::u16string& text) {
  // The position is an index in the menu, not a command id. The flags argument is not used.
  if (menu) SetMenuItemText(*menu, position, true, text);
}

// ---- building the submenu ---------------------------------------------------------------------------------------

void CMyTrayDlg::AppendLinesSubmenuV2(const std::string& label, const std::u16string& state, unsigned command) {
  // Uses the same layout as getLabelWithCallState, so a later update of the item keeps its two
  // columns.
  if (m_pLinesMenu) AppendMenuItem(*m_pLinesMenu, command, platform::Utf16FromUtf8(label) + kStateColumn + state);
}

// Each button owns as many command ids as its number has call appearances: its own item shows the first call (or
// the button without one), each further call up to that many gets the id after. A call beyond them gets no item,
// so that no id of the next button is given out twice.
void CMyTrayDlg::PopulateLinesMenu() {
  // A phone without buttons leaves the present menu as it is; the old items are deleted only after
  // this check.
  if (m_phone.getTotalButtons() == 0) {
    ZvLoggerUtil::Error(
        "[CMyTrayDlg::PopulateLinesMenu]: *** Cannot acquire line or cannot parse LineQueryResult");
    return;
  }
  // Command ids are handed out only together with items, so without a menu the buttons get none.
  // With one, the items are deleted from the front until it is empty, and a rebuild starts from
  // nothing.
  if (!m_pLinesMenu) return;
  while (!m_pLinesMenu->items().empty()) DeleteMenuItem(*m_pLinesMenu, 0, true);

  // Counts command ids, not buttons. With numbers of type 2, 1 and 2 the buttons get index 0, 2
  // and 3, and their first ids are ID_LINES_FIRST plus those values. An id without a button uses
  // up none.
  int index = 0;
  for (int id = 0; id < m_phone.getTotalButtons(); ++id) {
    EphoneButton* button = m_phone.getButton(id);
    if (!button) continue;
    button->setIndex(index);
    EphoneDn* dn = button->getDn();
    std::string label = LabelOf(*button);
    const bool forwarded = button->hasCfwdOption();
    if (forwarded) {
      std::string forward;
      getForwardString(button, forward);
      label += " - [" + forward + "]";
    }
    std::vector<CCallInfo*> calls;
    dn->getAllCalls(calls);
    ZvLoggerUtil::Trace(
        "[CMyTrayDlg::PopulateLinesMenu]: Button #%d -> Number: %s,  ID: %d, Index: %d,  Total call(s): %d,  "
        "Forwarded: %s",
        id + 1, label.c_str(), id, index, static_cast<int>(calls.size()), forwarded ? "YES" : "NO");
    const unsigned first = ID_LINES_FIRST + static_cast<unsigned>(index);
    if (!calls.empty()) {
      button->setHasCall(true);
      // The number's type is its count of call appearances. With three calls and a type of 2, two
      // calls are shown and the third gets no item; the inner maximum keeps one item even for a
      // type below 1.
      const size_t shown = std::min(calls.size(), static_cast<size_t>(std::max(dn->getType(), 1)));
      for (size_t j = 0; j < calls.size(); ++j) {
        CCallInfo* call = calls[j];
        if (j >= shown) {
          ZvLoggerUtil::Trace("[CMyTrayDlg::PopulateLinesMenu]: Call #%d -> CallID: %d gets no item",
                              static_cast<int>(j + 1), call->getCallID());
          // A command id of 0 marks a call without an item; UpdateLinesMenuV2 and
          // RemoveCallFromLinesMenu test for it.
          call->setCommandID(0);
          call->setInsertedToLinesMenu(false);
          continue;
        }
        const unsigned command = first + static_cast<unsigned>(j);
        std::u16string state;
        getCallStateWideString(call->getCallState(), state);
        AppendLinesSubmenuV2(label, state, command);
        // A forwarded button shows the forwarded bitmap on all its items, whatever the state of
        // the calls.
        addIconItemCommand(*m_pLinesMenu, command, forwarded ? IDB_FORWARDED : getCallStateIconID(call));
        std::string stateName;
        call->getCallStateString(stateName);
        ZvLoggerUtil::Trace("[CMyTrayDlg::PopulateLinesMenu]: Call #%d -> CallID: %d,  CallState: %s (COMMAND_ID: %u)",
                            static_cast<int>(j + 1), call->getCallID(), stateName.c_str(), command);
        // The first call's id is also the button's own. InsertCallToLinesMenu counts on from it
        // for further calls, and RemoveCallFromLinesMenu compares with it to tell the button's
        // item from an extra one.
        if (j == 0) button->setMenuCommandID(command);
        m_phone.setButtonCommandID(id, command);
        call->setCommandID(command);
        call->setInsertedToLinesMenu(true);
      }
    } else {
      std::u16string state;
      getCallStateWideString(CALL_STATE_IDLE, state);
      AppendLinesSubmenuV2(label, state, first);
      const int function = button->getFunction();
      // A line button shows its forwarding even when idle; the other functions get their own idle
      // bitmap from setIdleIcon.
      if (SelectsLine(function)) addIconItemCommand(*m_pLinesMenu, first, forwarded ? IDB_FORWARDED : IDB_IDLE_LINE);
      else setIdleIcon(function, first);
      ZvLoggerUtil::Trace("[CMyTrayDlg::PopulateLinesMenu]: %s (COMMAND_ID: %u)", label.c_str(), first);
      button->setMenuCommandID(first);
      m_phone.setButtonCommandID(id, first);
      button->setHasCall(false);
    }
    // Advances by the type and not by the number of calls shown, which keeps ids free for calls
    // that arrive later. A button of type 2 with one call leaves its second id unused until then.
    index += dn->getType();
  }

  // The mark goes on last, after the state bitmaps have been set. Button 0 stands in when the
  // selected id has no button, and the marked id is remembered so that OnLinesMenuItemV2 can take
  // the mark off again.
  EphoneButton* selected = m_phone.getButton(m_phone.getSelectedButton());
  if (!selected) selected = m_phone.getButton(0);
  if (selected) {
    addIconItemCommand(*m_pLinesMenu, selected->getMenuCommandID(), IDB_SELECTED);
    m_autoLineCommandId = static_cast<int>(selected->getMenuCommandID());
  }
  ZvLoggerUtil::Info("[CMyTrayDlg::PopulateLinesMenu]: \r\n%s\r\n", m_phone.toString());
}

// ---- call notices -----------------------------------------------------------------------------------------------

void CMyTrayDlg::UpdateLinesMenuV2(CCallInfo* call) {
  if (!call) return;
  // An idle notice ends the call: its record is removed from the number, so the pointer must not
  // be used after this returns.
  if (call->getCallState() == CALL_STATE_IDLE) {
    RemoveCallFromLinesMenu(call);
    return;
  }
  EphoneButton* button = m_phone.getButton(call->getButtonID());
  if (!button) return;
  EphoneDn* dn = button->getDn();
  // The count is taken with this call already added to its number: a total of 1 means that it is
  // the only one there.
  const int total = dn->getTotalCalls();
  // A call that has an item is updated in place, and an only call takes over the button's own
  // item. With a type of 2, a second call gets an inserted item, while a third makes the total 3
  // and is left without one.
  if (call->getCommandID() != 0 || total == 1) {
    if (call->getCommandID() != 0) {
      ZvLoggerUtil::Trace("[CMyTrayDlg::UpdateLinesMenuV2]: bMenuItemExisted = TRUE");
    } else {
      call->setCommandID(button->getMenuCommandID());
      button->setHasCall(true);
    }
    UpdateCallInLinesMenu(call);
  } else if (total > 1 && total <= dn->getType() && !call->isInsertedToLinesMenu()) {
    ZvLoggerUtil::Trace("[CMyTrayDlg::UpdateLinesMenuV2]: bMenuItemExisted = %s,  bInserted = %s", "FALSE", "FALSE");
    ZvLoggerUtil::Trace("[CMyTrayDlg::UpdateLinesMenuV2]: Total Calls = %d", total);
    InsertCallToLinesMenu(call);
  }
}

// A further call's item goes right after the items its button shows already: the button's own item is found by
// its command id, so earlier buttons with several items and gaps between button ids do not move it.
void CMyTrayDlg::InsertCallToLinesMenu(CCallInfo* call) {
  if (!call || !m_pLinesMenu) return;
  EphoneButton* button = m_phone.getButton(call->getButtonID());
  if (!button) return;
  std::u16string text;
  getLabelWithCallState(button, call, text);
  const int calls = button->getDn()->getTotalCalls();
  ZvLoggerUtil::Trace("[CMyTrayDlg::InsertCallToLinesMenu]: *** Menu item: %s (ButtonID=%d, Index=%d, TotalCalls=%d)",
                      platform::Utf8FromUtf16(text).c_str(), button->getID(), button->getID() + calls - 1, calls);
  // The button's own item is free again after its call went idle, so the new call takes it before
  // any extra item is made.
  if (!button->hasCall()) {
    ZvLoggerUtil::Trace("[CMyTrayDlg::InsertCallToLinesMenu]: *** Call is inserted at the root button since it has "
                        "no call");
    button->setHasCall(true);
    call->setCommandID(button->getMenuCommandID());
    UpdateCallInLinesMenu(call);
  } else {
    // The second call on a button gets the button's id plus 1, the third plus 2. This stays within
    // the ids PopulateLinesMenu set aside, because UpdateLinesMenuV2 lets no more calls through
    // than the type allows.
    const unsigned command = button->getMenuCommandID() + static_cast<unsigned>(calls - 1);
    call->setCommandID(command);
    ZvLoggerUtil::Trace("[CMyTrayDlg::InsertCallToLinesMenu]: *** Inserting new lines menuitem (%u)", command);
    const int own = PositionOf(*m_pLinesMenu, button->getMenuCommandID());
    const size_t count = m_pLinesMenu->items().size();
    // With the button's item at position 4 and two calls, the new item goes to position 5. If the
    // button's item is not found, or the sum lies past the end, the item is appended.
    size_t position = own < 0 ? count : std::min(count, static_cast<size_t>(own + calls - 1));
    InsertMenuItem(*m_pLinesMenu, position, command, text);
    // The bitmap is set by position, which is the new item's own place right after the insertion.
    addIconItem(*m_pLinesMenu, static_cast<unsigned>(position), getCallStateIconID(call));
  }
  // Set on both paths, so that a later notice for the same call does not insert it a second time.
  call->setInsertedToLinesMenu(true);
}

void CMyTrayDlg::UpdateCallInLinesMenu(CCallInfo* call) {
  if (!call || !m_pLinesMenu) return;
  EphoneButton* button = m_phone.getButton(call->getButtonID());
  if (!button) return;
  std::u16string text;
  getLabelWithCallState(button, call, text);
  const unsigned command = call->getCommandID();
  // The item is found by its command id, because positions shift whenever another call's item is
  // inserted or deleted.
  SetMenuItemText(*m_pLinesMenu, command, false, text);
  const int function = button->getFunction();
  // Line buttons show forwarding or the state of the call. The other functions know just two
  // looks, idle and busy, so any state but idle counts as busy there.
  if (SelectsLine(function)) {
    addIconItemCommand(*m_pLinesMenu, command, button->hasCfwdOption() ? IDB_FORWARDED : getCallStateIconID(call));
  } else if (call->getCallState() == CALL_STATE_IDLE) {
    setIdleIcon(function, command);
  } else {
    setBusyIcon(function, command);
  }
  ZvLoggerUtil::Trace("[CMyTrayDlg::UpdateCallInLinesMenu]: *** Update menu item: %s (nID: %u)",
                      platform::Utf8FromUtf16(text).c_str(), command);
}

void CMyTrayDlg::RemoveCallFromLinesMenu(CCallInfo* call) {
  if (!call) return;
  EphoneButton* button = m_phone.getButton(call->getButtonID());
  if (!button) return;
  // The button's own item outlives its call and is only relabelled, so each button stays in the
  // menu. An extra call's item is deleted, and a call with id 0 has no item to change.
  if (call->getCommandID() == button->getMenuCommandID()) {
    // Cleared so that InsertCallToLinesMenu can give the button's own item to the next call.
    if (call->getCallState() == CALL_STATE_IDLE) button->setHasCall(false);
    UpdateCallInLinesMenu(call);
  } else if (m_pLinesMenu && call->getCommandID() != 0) {
    DeleteMenuItem(*m_pLinesMenu, call->getCommandID(), false);
  }
  // Comes last, because the steps above still read the call's state, command id and button.
  button->getDn()->removeCall(call->getCallID());  // the record goes with it
}

void CMyTrayDlg::LocalizeLinesSubmenuV2() {
  // With no language loaded or nothing in the menu there is no text to renew.
  if (!m_pLanguage || !m_pLinesMenu || m_pLinesMenu->items().empty()) return;
  for (int id = 0; id < m_phone.getTotalButtons(); ++id) {
    EphoneButton* button = m_phone.getButton(id);
    if (!button) continue;
    std::vector<CCallInfo*> calls;
    button->getDn()->getAllCalls(calls);
    // Each call rewrites its own item with the state text looked up anew, and its bitmap along
    // with it.
    for (CCallInfo* call : calls) UpdateCallInLinesMenu(call);
    // A button without calls still has its own item, which no call would reach in the loop above.
    if (calls.empty()) {
      CCallInfo idle;
      std::u16string text;
      getLabelWithCallState(button, &idle, text);
      SetMenuItemText(*m_pLinesMenu, button->getMenuCommandID(), false, text);
      addIconItemCommand(*m_pLinesMenu, button->getMenuCommandID(), IDB_IDLE_LINE);
    }
  }
}

// ---- choosing an item -------------------------------------------------------------------------------------------

void CMyTrayDlg::OnLinesMenuItemV2(unsigned id) {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::OnLinesMenuItemV2]: nID=%u", id);
  ZvLoggerUtil::Trace("[CMyTrayDlg::OnLinesMenuItemV2]: Lines Menu Item ID: %u", id - ID_LINES_FIRST);
  // The id is looked up in the phone model, and an id that belongs to no button does nothing.
  EphoneButton* button = m_phone.getButtonByCommandID(id);
  if (!button) return;
  const int function = button->getFunction();
  if (SelectsLine(function)) {
    // The old mark comes off before the new one goes on, so choosing the button that is already
    // selected leaves it marked.
    if (m_pLinesMenu && m_autoLineCommandId >= 0)
      addIconItemCommand(*m_pLinesMenu, static_cast<unsigned>(m_autoLineCommandId), IDB_IDLE_LINE);
    m_phone.setSelectedButton(button->getID());
    ZvLoggerUtil::Trace("[CMyTrayDlg::OnLinesMenuItemV2]: \r\n%s\r\n", button->toString());
    if (m_pLinesMenu) addIconItemCommand(*m_pLinesMenu, button->getMenuCommandID(), IDB_SELECTED);
    m_autoLineCommandId = static_cast<int>(button->getMenuCommandID());
  } else if (!button->isInUse() && (function == BUTTON_FUNCTION_MONITOR || function == BUTTON_FUNCTION_WATCH ||
                                    function == BUTTON_FUNCTION_INTERCOM)) {
    // Choosing a free watched or intercom button dials its number from the phone's own dialable
    // line. The user name serves as the phone id because the model stores the PhoneID there.
    MakeCall(m_phone.getUsername(), button->getDn()->getNumber(), m_phone.getDialableLineID());
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::OnLinesMenuItemV2]: ");
}

// ---- call requests for a call record ----------------------------------------------------------------------------

namespace {

// Sends the request tracked to the call controller; nothing for a text that could not be built.
void SendTracked(CMyTrayDlg& tray, const PayloadBuilder& request) {
  if (request.ok()) tray.SendMessageRequest(hub_names::kCallController, request.text().c_str(), true);
}

// The request of kind for the record's phone, line and call; nothing for a null record.
void SendForCall(CMyTrayDlg& tray, const char* kind, const CCallInfo* call) {
  if (!call) return;
  PayloadBuilder request(kind, 2048);
  // These three ids tell the controller which call is meant; answer, hold, resume and hang-up
  // differ only in the kind of request.
  request.Add("phone_id", call->getPhoneID()).Add("line_id", call->getLineID()).Add("call_id", call->getCallID());
  SendTracked(tray, request);
}

}  // namespace

void CMyTrayDlg::MakeCall(const char* phoneId, const char* number, int lineId) {
  PayloadBuilder request("LineDial", 2048);
  // A dial request carries the number in place of a call id, since the call does not exist yet.
  request.Add("phone_id", phoneId).Add("line_id", lineId).Add("Number", number);
  SendTracked(*this, request);
}

// A null record sends nothing here or in the three requests below.
void CMyTrayDlg::AnswerCall(CCallInfo* call) { SendForCall(*this, "LineAnswer", call); }
void CMyTrayDlg::HoldCall(CCallInfo* call) { SendForCall(*this, "LineHold", call); }
void CMyTrayDlg::ResumeCall(CCallInfo* call) { SendForCall(*this, "LineUnhold", call); }
void CMyTrayDlg::HangupCall(CCallInfo* call) { SendForCall(*this, "LineHangup", call); }

// ---- Answer submenu of the call-record generation ---------------------------------------------------------------

void CMyTrayDlg::UpdateAnswerMenuV2(CCallInfo* call) {
  if (!call || !m_answerMenu) return;
  std::string a, b, c, d;
  std::string label;
  // The phone's own side comes first: an outbound call shows the calling number and then "To", any
  // other type the called number and then "From". For an inbound call from 200 to 100, leaving
  // number formatting aside, that is "100  -  [From:  200]". An empty first number gives "No
  // Caller ID".
  if (call->getCallType() == CALL_TYPE_OUTBOUND) {
    std::string calling = FormatOutgoingNumber(call->getCallingParty(), a, b, c, d);
    label = calling.empty() ? "No Caller ID"
                            : calling + "  -  [To:  " + FormatOutgoingNumber(call->getCalledParty(), a, b, c, d) + "]";
  } else {
    std::string called = FormatOutgoingNumber(call->getCalledParty(), a, b, c, d);
    label = called.empty() ? "No Caller ID"
                           : called + "  -  [From:  " + FormatOutgoingNumber(call->getCallingParty(), a, b, c, d) + "]";
  }
  // A call already in the menu keeps its item and the text it was given then.
  if (call->isInsertedToAnswerMenu()) return;
  // The id follows the line and not the call, so it is the line that identifies the item when
  // OnAnswerMenuItemV2 looks it up.
  const unsigned command = ID_ANSWER_FIRST + static_cast<unsigned>(call->getLineID());
  AppendMenuItem(*m_answerMenu, command, platform::Utf16FromUtf8(label));
  // The item holds a plain pointer and does not own the call, so the record has to live as long as
  // the item does; OnAnswerMenuItemV2 turns the pointer back and uses it.
  if (MenuItem* item = GetMenuItem(*m_answerMenu, command, false)) item->data = reinterpret_cast<uintptr_t>(call);
  call->setInsertedToAnswerMenu(true);
}

void CMyTrayDlg::OnAnswerMenuItemV2(unsigned id) {
  if (!m_answerMenu) return;
  if (MenuItem* item = GetMenuItem(*m_answerMenu, id, false)) AnswerCall(reinterpret_cast<CCallInfo*>(item->data));
}

// ---- first-generation lines menu --------------------------------------------------------------------------------

void CMyTrayDlg::AppendLinesSubmenu(const std::string& label, const std::u16string& state, unsigned command) {
  AppendLinesSubmenuV2(label, state, command);
}

void CMyTrayDlg::AppendLineTableItem(int position) {
  // Looked up with find, so that asking for a missing position does not create an empty entry.
  auto line = m_lineTable.find(position);
  if (line == m_lineTable.end() || !m_pLinesMenu) return;
  AppendLinesSubmenu(line->second.number, GetCallStateWideString(static_cast<unsigned>(line->second.state)),
                     ID_LINES_FIRST + static_cast<unsigned>(position));
  // The bitmap is set by menu position, which takes the item just appended to stand at its table
  // position. That holds when results arrive in Index order into an empty menu.
  addIconItem(*m_pLinesMenu, static_cast<unsigned>(position),
              CallStateIconID(line->second.state, line->second.callType));
}

void CMyTrayDlg::UpdateLinesMenu(unsigned lineId, unsigned flags, unsigned state, int callId) {
  // A line id that never came with a query result has no position and is ignored.
  auto found = m_linePositions.find(static_cast<int>(lineId));
  if (found == m_linePositions.end() || !m_pLinesMenu) return;
  const unsigned position = static_cast<unsigned>(found->second);
  std::u16string text = GetMenuItemText(*m_pLinesMenu, position, true, kMenuTextLimit);
  // The text up to and including the tab is kept and only the state after it is replaced: "100",
  // three spaces, a tab and "Idle" becomes the same start with "Connected". A text without a tab
  // gets one first.
  const size_t tab = text.find(u'\t');
  if (tab != std::u16string::npos) text.resize(tab + 1);
  else text += u'\t';
  text += GetCallStateWideString(state);
  SetMenuItem(m_pLinesMenu, position, flags, text);
  // The table follows the menu, so that LocalizeLinesSubmenu can later write the same state again
  // in another language.
  LineInfo& line = m_lineTable[found->second];
  line.state = static_cast<int>(state);
  line.callId = callId;
}

void CMyTrayDlg::LocalizeLinesSubmenu() {
  if (!m_pLinesMenu || m_pLinesMenu->items().empty()) return;
  for (int i = 0; i < GetMenuItemCount(*m_pLinesMenu); ++i) {
    // Indexing creates an empty entry for a position the table lacks. The copy keeps the state and
    // call id fixed while UpdateLinesMenu writes to the entry itself.
    const LineInfo line = m_lineTable[i];
    UpdateLinesMenu(static_cast<unsigned>(i + m_firstLineId), 0, static_cast<unsigned>(line.state), line.callId);
  }
}

void CMyTrayDlg::EnableTraymenuItem(Menu*& menu, unsigned command, bool enable) {
  // The item is addressed by command id, not position, and a null menu is skipped.
  if (menu) EnableMenuItem(*menu, command, false, enable);
}
