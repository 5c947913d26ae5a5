// The phone's lines in the add-in: the shared line model with the command bar's line box, whose items are plain
// texts numbered from 1, so m_LineBoxLines keeps the line of each item; the call buttons by the selected line's
// state; the line selections of other parties; the phone's status, its buttons and its lines' notices; the
// reload of the lines.
#include <chrono>
#include <thread>

#include "addincommon/AddinLog.h"
#include "mailaddin/Addin.h"
#include "platform/base/utf.h"
#include "platform/ui/popup.h"

namespace mailaddin {

using namespace line_state;

namespace {

constexpr const char* kNoUser = "nousername";
// Set before the text of a line that is not the one assigned to its button, so that it appears
// indented below it.
constexpr const char16_t* kSecondLineBlanks = u"      ";

// The entries go by position and must keep the order of the fields in LineModelStyle. The two
// formats with %d must also keep their number of placeholders: one in the first, two in the
// second.
const LineModelStyle kAddinLineStyle{
    "CAddin::SelectFirstNonIdleLine",
    nullptr,
    "CAddin::SelectFirstNonIdleLine exception",
    "CAddin::SelectFirstIdleLine",
    "CAddin::SelectFirstIdleLine - Auto select button ID:%d - is a special typed DN - not chosen",
    "CAddin::SelectFirstIdleLine - Auto select button ID:%d with controlled lineID:%d - is chosen",
    "CAddin::SelectFirstIdleLine exception",
    true,
    true,
};

std::string Narrow(const std::u16string& text) { return platform::Utf8FromUtf16(text); }

}  // namespace

const LineModelStyle& CAddin::LineStyle() { return kAddinLineStyle; }

// ProcessLineSelect finds the line by lineId, addressId and phoneId; callId takes no part in that
// search.
void LineSelectedMessage::Parse(const char* text) {
  ParseGuarded("error parsing LineSelectedMessage", [&] {
    Begin(text);
    lineId = Int("line_id");
    addressId = Int("address_id");
    callId = Int("call_id");
    phoneId = Text("phone_id");
  });
}

// ---- the line box's items -----------------------------------------------------------------------------------
void CAddin::RedrawLineBox() {
  if (!m_spCmdPhoneLineBox) return;
  // The width is changed and set back, which makes the box draw itself again; setting 210 alone
  // would change nothing on a box that already has it. The box always ends at 210, so another
  // width set elsewhere would be lost here.
  m_spCmdPhoneLineBox->SetWidth(211);
  m_spCmdPhoneLineBox->SetWidth(210);
}

// Takes an index from 0, while the box counts its items from 1. An index out of range, such as the
// -1 of a hidden line, gives null.
PhoneLine* CAddin::LineOfItem(int index) {
  return index >= 0 && index < static_cast<int>(m_LineBoxLines.size()) ? m_LineBoxLines[index] : nullptr;
}

// The index counts from 0, and one below 0 or past the end means append. With three lines, -1
// becomes place 3 and box item 4, while 1 becomes box item 2. Returns the place used, or -1 on
// failure. It does not write m_nItemIndex, neither for the new line nor for those after it.
int CAddin::AddLineItem(int index, PhoneLine* line, int indent) {
  const int size = static_cast<int>(m_LineBoxLines.size());
  const int at = index < 0 || index > size ? size : index;
  std::u16string text;
  for (int i = 0; i < indent; ++i) text += u"  ";
  text += GetPhoneStatusDescription(line);
  if (!m_spCmdPhoneLineBox || platform::com::Failed(m_spCmdPhoneLineBox->AddItem(text, at + 1))) {
    LogError("InsertPhoneLine can't create new Line item - quit");
    return -1;
  }
  // Entered only after the box has taken the item, so a refused item leaves the two lists
  // matching.
  m_LineBoxLines.insert(m_LineBoxLines.begin() + at, line);
  return at;
}

// Gives the box's own number, counted from 1, with 0 when nothing is selected. While exiting,
// without a box or after an exception it is -1, so callers test for n <= 0 and subtract 1 before
// they use m_LineBoxLines.
int CAddin::SafeGetSelectedLineIndex() {
  if (m_bExiting) return -1;
  try {
    return m_spCmdPhoneLineBox ? m_spCmdPhoneLineBox->ListIndex() : -1;
  } catch (...) {
    LogFatal("SafeGetSelectedLineIndex - exception");
  }
  return -1;
}

void CAddin::SafelySelectLine(int n) {
  LogTrace("SafelySelectLine - index:%d", n);
  if (m_bExiting || !m_spCmdPhoneLineBox) return;
  try {
    // A disabled box is enabled for the change of selection and disabled again afterwards, as the
    // placeholder needs: it is selected in a box that stays disabled.
    const bool disabled = !m_spCmdPhoneLineBox->Enabled();
    if (disabled) m_spCmdPhoneLineBox->SetEnabled(true);
    // Item numbers run from 1 to ListCount. 0 is refused, so this function cannot clear the
    // selection; DeletePhoneLine sets 0 on the box directly for that.
    if (n <= 0 || n > m_spCmdPhoneLineBox->ListCount()) {
      LogError("SafelySelectLine - invalid index:d - quit");
    } else {
      m_spCmdPhoneLineBox->SetListIndex(n);
      // The last line's item is redrawn as well as an item with no line behind it. For the
      // placeholder n is 1 and the list of lines is empty.
      if (n >= static_cast<int>(m_LineBoxLines.size())) RedrawLineBox();
    }
    if (disabled) m_spCmdPhoneLineBox->SetEnabled(false);
  } catch (...) {
    LogFatal("SafelySelectLine exception");
  }
}

PhoneLine* CAddin::GetCurrentCall() {
  try {
    const int n = SafeGetSelectedLineIndex();
    const int count = m_spCmdPhoneLineBox ? m_spCmdPhoneLineBox->ListCount() : 0;
    const int visible = static_cast<int>(m_LineBoxLines.size());
    // A difference is logged and not repaired. It also shows up with the placeholder, which is one
    // item in the box without an entry in m_LineBoxLines.
    if (count != visible) {
      LogError("GetCurrentCall - combo items count:%d and visible items count:%d - are different - should always be "
               "equal",
               count, visible);
    }
    // Bounded by both counts, so the read stays inside m_LineBoxLines even when they differ. Null
    // means no selection or an item without a line, and callers must expect it.
    if (n > 0 && n <= count && n <= visible) return m_LineBoxLines[n - 1];
  } catch (...) {
    LogFatal("GetCurrentCall exception");
  }
  return nullptr;
}

void CAddin::UpdatePhoneLineDescription(PhoneLine* line) {
  if (!line) {
    LogError("UpdatePhoneLineDescription - pLine NULL quit");
    return;
  }
  if (m_bExiting || !m_spCmdPhoneLineBox) return;
  try {
    const int index = line->m_nItemIndex;
    const int count = m_spCmdPhoneLineBox->ListCount();
    // A line that is not in the box has the index -1 and ends here. That is a normal case, hence
    // only a trace entry.
    if (index < 0 || count < index + 1 || index >= static_cast<int>(m_LineBoxLines.size())) {
      LogTrace("UpdatePhoneLineDescription - number:%s - invalid index: %d - line count:%d ==> hidden line",
               line->lineName.c_str(), index, count);
      return;
    }
    std::u16string text = GetPhoneStatusDescription(line);
    const PhoneButton* button = FindPhoneButton(line->buttonId);
    // Several lines can share one button. The button's assigned line stands flush left, and a line
    // at another place in the box is set in by the blanks.
    if (button && button->assignedLine && button->assignedLine->m_nItemIndex != index) {
      text = kSecondLineBlanks + text;
    }
    LogTrace("UpdatePhoneLineDescription - number:%s - lineID:%d - addressID:%d - item index:%d - description:[%s]",
             line->lineName.c_str(), line->lineId, line->addressId, index, Narrow(text).c_str());
    const int item = index + 1;
    // Before version 14 the text is replaced in place. From 14 on the item is removed and added
    // again at the same number: for index 2, item 3 goes and a new item 3 comes. The later items
    // end where they were, so no stored index changes.
    if (OutlookMajor() < 14) {
      m_spCmdPhoneLineBox->SetList(item, text);
    } else {
      // The item is replaced at its place: the selection stays on the item it was on.
      const int selected = m_spCmdPhoneLineBox->ListIndex();
      m_spCmdPhoneLineBox->RemoveItem(item);
      m_spCmdPhoneLineBox->AddItem(text, item);
      if (m_spCmdPhoneLineBox->ListIndex() != selected) m_spCmdPhoneLineBox->SetListIndex(selected);
    }
    m_LineBoxLines[index] = line;
  } catch (...) {
    LogFatal("UpdatePhoneLineDescription - exception");
  }
}

// With destroy false the line is only taken out of the box: the object lives on with the index -1.
// With destroy true it is gone afterwards, and the caller must not use the pointer again.
void CAddin::DeletePhoneLine(PhoneLine* line, bool destroy) {
  if (!line || !m_spCmdPhoneLineBox) return;
  try {
    const int count = m_spCmdPhoneLineBox->ListCount();
    const int visible = static_cast<int>(m_LineBoxLines.size());
    LogTrace("DeletePhoneLine - combo item index:%d - visible count:%d - list count:%d", line->m_nItemIndex, visible,
             count);
    // The deletion relies on one index meaning the same line in both lists. If the counts differ,
    // the wrong item could be removed, so nothing is touched.
    if (visible != count) {
      LogError("DeletePhoneLine - visible items count not equal list item count - quit");
      return;
    }
    const int index = line->m_nItemIndex;
    if (index < 0 || index >= visible) return;
    // Every later line moves up by one: with index 1 removed from four, the lines at 2 and 3 get 1
    // and 2. This runs before the erase, while i still matches the old places.
    for (int i = index + 1; i < visible; ++i) {
      if (m_LineBoxLines[i]) --m_LineBoxLines[i]->m_nItemIndex;
    }
    // The removed item's selection goes with it; a later one stays on its line.
    const int selected = m_spCmdPhoneLineBox->ListIndex();
    m_spCmdPhoneLineBox->RemoveItem(index + 1);
    // The selection counts from 1, so index 1 is item 2. A selection of 2 becomes 0, which is
    // none; 4 becomes 3; and 1 needs no change.
    if (selected == index + 1) {
      m_spCmdPhoneLineBox->SetListIndex(0);
    } else if (selected > index + 1) {
      m_spCmdPhoneLineBox->SetListIndex(selected - 1);
    }
    m_LineBoxLines.erase(m_LineBoxLines.begin() + index);
    if (!destroy) {
      line->m_nItemIndex = -1;
      return;
    }
    // Comes last, when neither the box nor m_LineBoxLines refers to the line any more.
    DestroyPhoneLine(*line);
  } catch (...) {
    LogDebug("DeletePhoneLine exception");
  }
}

void CAddin::ClearPhoneLines(bool withPlaceHolder) {
  try {
    EnableToolbar(false, true);
    // A default PhoneLine tells the other parties that no line is selected. A null pointer would
    // not do, because SendSelectedLineNotification sends nothing for it.
    const PhoneLine none;
    SendSelectedLineNotification(&none);
    if (m_spCmdPhoneLineBox) m_spCmdPhoneLineBox->Clear();
    // m_LineBoxLines holds plain pointers to the lines, so it is emptied before ForgetLines lets
    // go of them.
    m_LineBoxLines.clear();
    ForgetLines();
    // The placeholder gets no entry in m_LineBoxLines, which is how the selection code tells it
    // from a line: GetCurrentCall gives null for it. SafelySelectLine enables the box for the
    // selection and leaves it disabled again.
    if (withPlaceHolder && m_spCmdPhoneLineBox) {
      const std::u16string text = GetString(324, u"No Phone Lines Are Available");
      m_spCmdPhoneLineBox->SetEnabled(true);
      m_spCmdPhoneLineBox->AddItem(text, 0);
      m_spCmdPhoneLineBox->SetEnabled(false);
      SafelySelectLine(1);
    }
  } catch (...) {
    LogFatal("CAddin::ClearPhoneLines - addItem exception");
  }
}

// ---- the call buttons ---------------------------------------------------------------------------------------
void CAddin::ShowHideConnectedOptions(bool connected) {
  if (m_bExiting) return;
  try {
    // Hold and Dial take turns: one is shown exactly when the other is hidden. RefreshButtonStatus
    // calls this after the looks are applied, so it has the last word on the visibility of both.
    if (m_spBtnHold) m_spBtnHold->SetVisible(connected);
    if (m_spBtnDial) m_spBtnDial->SetVisible(!connected);
  } catch (...) {
    LogFatal("ShowHideConnectedOptions exception");
  }
}

namespace {

// What a state does to one button: shown or hidden, enabled or disabled; -1 leaves it.
struct Look {
  int shown = -1, enabled = -1;
};
// The five looks are filled by position in LookOf, in the order answer, hang up, hold, resume,
// dial. A change of order here has to be made in every row there.
struct StateLook {
  const char* log;  // null: none
  Look answer, hangUp, hold, resume, dial;
  int connected;  // ShowHideConnectedOptions; -1: not called
};
// The first number is visibility, the second whether the button is enabled. kHidden leaves the
// enabled state alone while kHiddenOff clears it too; kOn and kOff leave the visibility as it was.
constexpr Look kShownOn{1, 1}, kShownOff{1, 0}, kHidden{0, -1}, kHiddenOff{0, 0}, kOn{-1, 1}, kOff{-1, 0};

// Fills look in every case. For an unknown state it returns false with a look that only disables
// Dial and leaves the other buttons alone, so RefreshButtonStatus can apply it without testing the
// result.
bool LookOf(int state, bool hangUpAllowed, StateLook& look) {
  switch (state) {
    case kIdle: look = {"refresh UI - line idle", kShownOff, kHidden, kHiddenOff, kHidden, kShownOn, -1}; return true;
    case kOffering: look = {nullptr, kShownOn, kHidden, kHidden, kHidden, kOff, 0}; return true;
    case kDialTone: look = {"RefreshButtonStatus dialtone", kHidden, kShownOn, kHidden, kHidden, kOff, 0}; return true;
    case kDialing:
    case kRingBack: look = {nullptr, kHidden, kShownOn, kHidden, kHidden, kOff, 0}; return true;
    // The only state in which hangUpAllowed counts: Hang Up is shown either way, but stays
    // disabled where it is not allowed.
    case line_state::kBusy:
      look = {nullptr, kHidden, hangUpAllowed ? kShownOn : kShownOff, kHidden, kHidden, kOff, 0};
      return true;
    case kConnected: look = {nullptr, kHidden, kShownOn, kShownOn, kHidden, kOff, 1}; return true;
    // Resume takes the place of Hold. The last value has to stay -1, since
    // ShowHideConnectedOptions would bring back Hold with true and Dial with false.
    case kOnHold: look = {nullptr, kHidden, kShownOff, kHidden, kShownOn, kHiddenOff, -1}; return true;
    case kConferenced:
      look = {"refresh button LINECALLSTATE_CONFERENCED", kHidden, kShownOn, kShownOn, kHidden, kOff, 1};
      return true;
    case kOnHoldPendConf:
      look = {"refresh button LINECALLSTATE_ONHOLDPENDCONF", kOff, kShownOn, kOn, kHiddenOff, kOff, 1};
      return true;
    case kOnHoldPendTransfer:
      // These looks change no visibility. Hold becomes visible and Dial hidden only through the
      // final 1, which calls ShowHideConnectedOptions.
      look = {"refresh button LINECALLSTATE_ONHOLDPENDTRANSFER", kOff, kOn, kOff, kOff, kOff, 1};
      return true;
    default: look = {nullptr, {}, {}, {}, {}, kOff, -1}; return false;
  }
}

void Apply(const Ptr<ICommandBarControl>& button, const Look& look) {
  if (!button) return;
  if (look.shown >= 0) button->SetVisible(look.shown == 1);
  if (look.enabled >= 0) button->SetEnabled(look.enabled == 1);
}

}  // namespace

// The button states are set in layers, and a later one overrides an earlier one: Dial by idle or
// not, then the look of the state, then Hold against Dial, and last the case of a transferred
// call. The order of these steps matters.
void CAddin::RefreshButtonStatus(int state, bool transferred, const PhoneButtonRecord* button,
                                 const PhoneLine* line) {
  if (m_bExiting) return;
  // Unless both servers are up nothing is changed, so callers that learn of a server must set its
  // flag first, as ProcessLineQuery does.
  if (!m_bLocalSipServerUp || !m_bCallControllerUp) {
    LogDebug("bConnectedToSIPora, bCallControllerUp false - not refreshing");
    return;
  }
  try {
    LogDebug("CAddin::RefreshButtonStatus - lineStatus:%d", state);
    if (m_spBtnDial) m_spBtnDial->SetEnabled(state == kIdle);
    // Not allowed for a monitor or watch button, nor for a remote multiline line. A null button or
    // line sets no limit of its own.
    const bool hangUpAllowed =
        !(button && IsMonitorOrWatch(button->buttonFunction)) && !(line && line->remoteMultiline);
    StateLook look;
    LookOf(state, hangUpAllowed, look);
    if (look.log) LogDebug("%s", look.log);
    Apply(m_spBtnAnswer, look.answer);
    Apply(m_spBtnHangUp, look.hangUp);
    Apply(m_spBtnHold, look.hold);
    Apply(m_spBtnResume, look.resume);
    Apply(m_spBtnDial, look.dial);
    if (look.connected >= 0) ShowHideConnectedOptions(look.connected == 1);
    // In the ring back state ShowHideConnectedOptions has just shown Dial, and for a transferred
    // call it is hidden again here. Placed any earlier, this would be undone.
    if (transferred && (state == kConnected || state == kRingBack) && m_spBtnDial) m_spBtnDial->SetVisible(false);
    LogDebug("RefreshButtonStatus ends");
  } catch (...) {
    LogFatal("RefreshButtonStatus exception");
  }
}

// ---- the line query's replies -------------------------------------------------------------------------------
void CAddin::ProcessLineQuery(std::unique_ptr<LineQueryResultMessage> message) {
  LogDebug("ProcessLineQuery");
  if (!message || m_bExiting) return;
  // Any reply, even one that reports no lines, shows that the call controller is there.
  // RefreshButtonStatus needs this flag before it changes a button.
  m_bCallControllerUp = true;
  try {
    // Copied because the message is moved away below, while index and count are still needed. Each
    // reply carries one line: of three, index 0 clears the old lines and index 2 ends the query
    // with the selection and the lookup.
    const int index = message->index, count = message->count;
    if (index == 0 && count > 0) {
      // The plain pointers go before the lines they point to, as in ClearPhoneLines.
      m_LineBoxLines.clear();
      ForgetLines();
      UpdateServerStatus(kServerCallController, true);
      m_nConnectionStep = 7;
      UpdateConnectivityInfo(7, u"");
      if (m_spCmdPhoneLineBox) {
        m_spCmdPhoneLineBox->SetEnabled(true);
        m_spCmdPhoneLineBox->Clear();
      }
      EnableToolbar(true, false);
      if (m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(true);
    }
    if (index == 0 && count <= 0) {
      EnableToolbar(false, true);
      ShowComboBoxBalloon(m_spCmdPhoneLineBox, 20840, u"No phone lines are found for your current phone", 20841,
                          platform::ui::kIdiError);
    }
    if (count <= 0) return;
    bool newButton = false;
    PhoneLine* line = AddQueriedLine(*message, newButton);
    // Only the first line of a button gets an item here. Its index is taken from the box's count
    // after the addition: the third item gives 2, which is also where push_back puts the line.
    // That holds only while the box and m_LineBoxLines are equally long, and both were emptied at
    // the first reply.
    if (newButton && m_spCmdPhoneLineBox) {
      m_spCmdPhoneLineBox->AddItem(GetPhoneStatusDescription(line), 0);
      line->m_nItemIndex = m_spCmdPhoneLineBox->ListCount() - 1;
      m_LineBoxLines.push_back(line);
      LogTrace("ProcessLineQuery - lineID:%d - addressID:%d - number:%s - assigned item index:%d", line->lineId,
               line->addressId, line->lineName.c_str(), line->m_nItemIndex);
    }
    const bool last = index == count - 1;
    // Passing last as the second argument keeps the box from being redrawn for each reply; the
    // redraw comes once, with the final line. The message is gone after this call.
    ProcessCallInfoMessage(std::move(message), last);
    if (!last) return;
    SelectAfterLineQuery();
    int cseq = -1;
    SendSubscribeMessage("CallInfo.Lookup", UserAgent(hub_parties::kPopup), kNoUser,
                         Configure::GetSubscriptionPassword(), &cseq);
  } catch (...) {
    LogFatal("ProcessLineQuery additem exception");
  }
}

// ---- the call controller's publications ---------------------------------------------------------------------
void CAddin::ProcessCallInfoMessage(std::unique_ptr<CallInfoMessage> message, bool fromController) {
  if (!message) {
    LogWarn("ProcessCallInfoMessage msg NULL quit");
    return;
  }
  if (m_bExiting) return;
  LogDebug("[+]ProcessCallInfoMessage begins - lineID:%d - callstate:%d", message->lineId, message->callState);
  // Conversion, update and notification happen under one lock, so another publication cannot
  // change the lines between the update and the report of the selected line.
  std::lock_guard callInfo(m_csCallInfo);
  try {
    // The state is converted in the message itself, so this has to come before ApplyCallInfo reads
    // it.
    ConvertCallState(*message);
    LogDebug("ProcessCallInfoMessage begins");
    ApplyCallInfo(*message, fromController);
    message.reset();
    if (fromController) RedrawLineBox();
    // With no line selected GetCurrentCall gives null, and the notification is then logged and not
    // sent.
    SendSelectedLineNotification(GetCurrentCall());
    LogDebug("ProcessCallInfoMessage ends");
  } catch (...) {
    LogFatal("ProcessCallInfoMessage exception");
  }
  LogDebug("[-]ProcessCallInfoMessage");
}

void CAddin::ProcessCallStateMessage(std::unique_ptr<CallStateMessage> message) {
  if (!message) {
    LogDebug("ProcessCallStateMessage - msg NULL quit");
    return;
  }
  if (m_bExiting) return;
  LogDebug("ProcessCallStateMessage begins");
  try {
    // PrepareCallState decides whether the message goes on; if it returns false the message ends
    // here. Otherwise it takes the same path as a call info message and counts as coming from the
    // controller, which includes the redraw.
    if (PrepareCallState(*message)) ProcessCallInfoMessage(std::move(message), true);
  } catch (...) {
    LogFatal("ProcessCallStateMessage exception");
  }
  LogDebug("ProcessCallStateMessage ends");
}

// ---- selection ----------------------------------------------------------------------------------------------
void CAddin::OnPhoneLineBoxSelect() {
  if (m_bExiting) return;
  LogDebug("OnPhoneLineBoxSelect begins");
  try {
    const int n = SafeGetSelectedLineIndex();
    if (n <= 0) {
      LogWarn("OnPhoneLineBoxSelect - index < 0 - no line selected");
    } else if (n > static_cast<int>(m_LineBoxLines.size()) || !m_LineBoxLines[n - 1]) {
      LogWarn("OnPhoneLineBoxSelect - can't find line object for line index:%d", n - 1);
    } else {
      PhoneLine* line = m_LineBoxLines[n - 1];
      const PhoneButton* button = FindPhoneButton(line->buttonId);
      if (!button) {
        LogWarn("OnPhoneLineBoxSelect - can't find button id:%d", line->buttonId);
      } else {
        LogTrace("OnPhoneLineBoxSelect - line index:%d - lineID:%d - addressID:%d - callState:%d - is transfered:%s - "
                 "is conferenced:%s",
                 n - 1, line->lineId, line->addressId, line->callState, line->transferred ? "true" : "false",
                 line->conferenced ? "true" : "false");
        RefreshButtonStatus(line->callState, line->transferred, button, line);
        RedrawLineBox();
        SendSelectedLineNotification(line);
      }
    }
  } catch (...) {
    LogFatal("OnPhoneLineBoxSelect exception");
  }
  LogDebug("OnPhoneLineBoxSelect ends");
}

void CAddin::SendSelectedLineNotification(const PhoneLine* line) {
  LogDebug("CAddin::SendSelectedLineNotification select line notify");
  // Null means there is nothing to report. To announce that no line is selected, pass a default
  // PhoneLine as ClearPhoneLines does.
  if (!line) {
    LogError("CAddin::SendSelectedLineNotification line NULL quit");
    return;
  }
  try {
    SendSIPNotification("IEToolbar.LineSelect", LineSelectPayload(*line));
  } catch (...) {
    LogFatal("CAddin::SendSelectedLineNotification exception");
  }
}

// The request's content is not read, as its arrival is the whole question. The answer is the
// ordinary selection notice; when no line is selected there is no answer, only a log entry.
void CAddin::ProcessLineSelectRequest(std::unique_ptr<LineSelectedRequestMessage>) {
  if (m_bExiting) return;
  LogDebug("ProcessLineSelectRequest");
  try {
    const int n = SafeGetSelectedLineIndex();
    if (n <= 0) {
      LogError("ProcessLineSelectRequest - can't find current line");
    } else if (n > static_cast<int>(m_LineBoxLines.size()) || !m_LineBoxLines[n - 1]) {
      LogError("ProcessLineSelectRequest - can't get phone line");
    } else {
      SendSelectedLineNotification(m_LineBoxLines[n - 1]);
    }
  } catch (...) {
    LogFatal("ProcessLineSelectRequest exception");
  }
}

void CAddin::ProcessLineSelect(std::unique_ptr<LineSelectedMessage> message) {
  if (!message || m_bExiting) return;
  LogDebug("ProcessLineSelect");
  try {
    if (PhoneLine* line = FindPhoneLine(message->lineId, message->addressId, message->phoneId)) {
      // The line's index counts from 0 and the box from 1. A line that is not in the box gives -1
      // + 1 = 0, which SafelySelectLine refuses. No notification is sent from here, since the
      // selection came from another party.
      SafelySelectLine(line->m_nItemIndex + 1);
      RefreshButtonStatus(line->callState, line->transferred, FindPhoneButton(line->buttonId), line);
    }
  } catch (...) {
    LogFatal("ProcessLineSelect exception");
  }
}

// ---- contacts, the phone's state, its buttons and its lines' notices ---------------------------------------
void CAddin::UpdatePhoneLineContact(const ContactInfo& contact, PhoneLine* line) {
  if (!line) {
    LogDebug("UpdatePhoneLineContact - pLine NULL - quit");
    return;
  }
  try {
    LogDebug("UpdatePhoneLineContact contact information");
    // The contact is copied into the line before its text is built again, so that the description
    // can draw on it.
    line->m_bHasContact = true;
    line->m_Contact = contact;
    UpdatePhoneLineDescription(line);
    RedrawLineBox();
  } catch (...) {
    LogFatal("UpdatePhoneLineContact - exception");
  }
}

void CAddin::ProcessCallInfoLookup(std::unique_ptr<CallInfoLookupMessage> message) {
  if (m_bExiting) return;
  LogDebug("CAddin::ProcessCallInfoLookup");
  if (!message) {
    LogDebug("ProcessCallInfoLookup msg NULL quit");
    return;
  }
  try {
    ApplyCallInfoLookup(*message);
  } catch (...) {
    LogFatal("ProcessCallInfoLookup exception");
  }
}

void CAddin::ProcessPhoneStatusMessage(std::unique_ptr<PhoneStatusMessage> message) {
  if (!message) {
    LogDebug("ProcessPhoneStatusMessage - msg NULL - quit");
    return;
  }
  if (m_bExiting) return;
  const int code = PhoneStatusCode(message->status);
  LogDebug("ProcessPhoneStatusMessage - phone status code:%d", code);
  message.reset();
  // Code 0 asks for the lines anew, and a positive code empties the box and disables the toolbar.
  // A negative code changes nothing.
  if (code == 0) {
    QueryPhonelines();
  } else if (code > 0) {
    ClearPhoneLines(true);
    EnableToolbar(false, true);
  }
}

void CAddin::ProcessLineNotification(std::unique_ptr<LineNotificationMessage> message) {
  if (!message) {
    LogWarn("CAddin::ProcessLineNotification -  msg NULL - quit");
    return;
  }
  if (m_bExiting) return;
  LogDebug("CAddin::ProcessLineNotification");
  // Copied because the message is released before the work starts; the switch needs nothing else
  // from it. Codes without a case are ignored.
  const int code = message->errorCode;
  message.reset();
  switch (code) {
    case 1:
    case 8:
      ClearPhoneLines(true);
      EnableToolbar(false, true);
      break;
    case 9: Initialize(); break;
    case 11: QueryPhonelines(); break;
    default: break;
  }
}

void CAddin::ProcessPhoneButtonInfoUpdateNotification(std::unique_ptr<ButtonInfoMessage> message) {
  if (!message) {
    LogWarn("ProcessPhoneButtonInfoUpdateNotification msg NULL quit");
    return;
  }
  if (m_bExiting) return;
  try {
    LogDebug("ProcessPhoneButtonInfoUpdateNotification - parser");
    ApplyButtonInfo(message->button);
  } catch (...) {
    LogFatal("ProcessPhoneButtonInfoUpdateNotification - exception");
  }
}

// ---- the reload ---------------------------------------------------------------------------------------------
void CAddin::OnClickButtonAboutConnectionStatusReloadPhoneLines() {
  LogDebug("OnClickButtonAboutConnectionStatusReloadPhoneLines begins");
  QueryPhonelines();
  LogDebug("OnClickButtonAboutConnectionStatusReloadPhoneLines ends");
}

void CAddin::StartReloadPhoneLineThread() {
  if (m_bReloadingLines) {
    LogInfo("StartReloadPhoneLineThread thread started - quit\n");
    return;
  }
  // Set before the start because the thread's body quits when it finds the flag unset. If the
  // thread cannot start, the flag is taken back, or every later reload would be turned away as
  // already running.
  m_bReloadingLines = true;
  // The body uses the add-in through a plain pointer, so the thread has to end before the add-in
  // is destroyed.
  auto body = [this](const std::atomic<bool>& stopAsked) { ReloadPhoneLineThreadProc(this, stopAsked); };
  if (!m_lineReloadThread.Start(body)) {
    m_bReloadingLines = false;
  }
}

unsigned CAddin::ReloadPhoneLineThreadProc(CAddin* addin, const std::atomic<bool>& stopAsked) {
  LogDebug("ReloadPhoneLineThreadProc begins");
  if (addin) {
    try {
      if (!addin->m_bReloadingLines) {
        LogDebug("ReloadPhoneLineThreadProc - thread not started - quit\n");
      } else {
        LogDebug("ReloadPhoneLineThreadProc call reload phoneline\n");
        // The disconnection ends the wait at once.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        // The second is spent in steps of 10 ms, so a stop is noticed after about one step. The
        // steady clock keeps the wait the same length when the system time is changed.
        while (!stopAsked && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!stopAsked) {
          // The query runs on Outlook's thread: it clears the lines and the line box.
          Ptr<platform::com::IDispatch> proxy =
              GetMarshalledAddinReference(&platform::com::InterfaceTable::Global(), addin->m_dwGlobalCookie);
          if (!proxy) {
            LogError("CAddin::ReloadPhoneLineThreadProc - can't get Addin reference");
          } else {
            // If the user's account has not been queried yet, that query is asked for in place of
            // the line query.
            proxy->Invoke(addin->m_bUserAccountQueried ? kDispQueryPhonelines : kDispQueryUserAccountInfo, {});
          }
        }
        // Cleared only after the call has returned, so a reload asked for in the meantime is
        // refused. A stopped wait comes through here too, without having asked for anything.
        addin->m_bReloadingLines = false;
      }
    } catch (...) {
      LogFatal("ReloadPhoneLineThreadProc Exception - quit");
    }
  }
  LogDebug("ReloadPhoneLineThreadProc exits\n");
  return 0;
}

}  // namespace mailaddin
