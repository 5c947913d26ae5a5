// The phone's lines in the toolbar: the line query's replies build the lines, the buttons and the line box's
// entries; the call controller's publications keep each line's call, text and picture up to date; the selected
// line decides the call buttons and is told to the other parties; contacts, phone status, button changes, line
// notices and the reload of the lines.
#include <QLineEdit>
#include <QWidget>

#include <chrono>

#include "addincommon/AddinLog.h"
#include "addincommon/CallMessages.h"
#include "addincommon/RequestPayload.h"
#include "browsertoolbar/BalloonHelp.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "config/XkuUtils.h"
#include "platform/base/base.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/popup.h"
#include "platform/ui/window.h"

namespace ui = platform::ui;
using namespace toolbar;
using namespace line_state;

namespace {

// Passed as the user when ProcessLineQuery subscribes to the call information lookup.
constexpr const char* kNoUser = "nousername";

// Gives text for the log alone; no button depends on it. A state without a case of its own is
// logged as unknown.
const char* StateLogText(int state) {
  switch (state) {
    case kIdle: return "RefreshButtonStatus LINECALLSTATE_IDLE";
    case kOffering: return "RefreshButtonStatus LINECALLSTATE_OFFERING";
    case kAccepted: return "RefreshButtonStatus LINECALLSTATE_ACCEPTED";
    case kDialTone: return "RefreshButtonStatus LINECALLSTATE_DIALTONE";
    case kDialing: return "RefreshButtonStatus LINECALLSTATE_DIALING";
    case kRingBack: return "RefreshButtonStatus LINECALLSTATE_RINGBACK";
    case line_state::kBusy: return "RefreshButtonStatus LINECALLSTATE_BUSY";
    case kSpecialInfo: return "RefreshButtonStatus LINECALLSTATE_SPECIALINFO";
    case kConnected: return "RefreshButtonStatus LINECALLSTATE_CONNECTED";
    case kProceeding: return "RefreshButtonStatus LINECALLSTATE_PROCEEDING";
    case kOnHold: return "RefreshButtonStatus LINECALLSTATE_ONHOLD";
    case kConferenced: return "refresh button LINECALLSTATE_CONFERENCED";
    case kOnHoldPendConf: return "refresh button LINECALLSTATE_ONHOLDPENDCONF";
    case kOnHoldPendTransfer: return "refresh button LINECALLSTATE_ONHOLDPENDTRANSFER";
    case kDisconnected: return "RefreshButtonStatus LINECALLSTATE_DISCONNECTED";
    default: return "RefreshButtonStatus LINECALLSTATE_UNKNOWN";
  }
}

// What a state does to one call button: show or hide, enable or disable, press or release; unset leaves it.
struct ButtonLook {
  // -1 means leave as it is, 0 means no and 1 means yes. RefreshButtonStatus tests for >= 0 before
  // it touches the toolbar, so a new value must keep to these three.
  int shown = -1, enabled = -1, pressed = -1;
};
// One state's effect on the four call buttons and on Dial. LookOf fills it by position, in the
// order answer, hangUp, hold, resume, dialEnabled, dialShown, so moving a field changes the
// meaning of every row there.
struct StateLook {
  ButtonLook answer, hangUp, hold, resume;
  int dialEnabled = 0;  // the Dial button is disabled first
  int dialShown = -1;
};
// Hides a button but leaves its enabled and pressed states as they were, so a row that shows the
// button again has to set them itself if they matter.
constexpr ButtonLook kHidden{0, -1, -1};

// Returns false for a state without a row, such as kAccepted or kDisconnected; RefreshButtonStatus
// then leaves the four call buttons alone and Dial stays disabled. As an example of a row,
// kConnected hides Answer and Resume, shows Hang Up enabled and pressed, shows Hold enabled,
// disables Dial and sets dialShown to 0.
bool LookOf(int state, bool hangUpAllowed, StateLook& look) {
  switch (state) {
    case kIdle: look = {{1, 0, -1}, kHidden, kHidden, kHidden, 1, 1}; return true;
    case kOffering: look = {{1, 1, -1}, kHidden, kHidden, kHidden, 0, 1}; return true;
    case kDialTone:
    case kRingBack: look = {kHidden, {1, 1, 1}, kHidden, kHidden, 0, 1}; return true;
    case kDialing: look = {kHidden, {1, -1, 1}, kHidden, kHidden, 0, 1}; return true;
    // Busy is the one state where hangUpAllowed counts: the button is shown and pressed either
    // way, but it is enabled only when hanging up is allowed.
    case line_state::kBusy: look = {kHidden, {1, hangUpAllowed ? 1 : 0, 1}, kHidden, kHidden, 0, 1}; return true;
    case kConnected: look = {kHidden, {1, 1, 1}, {1, 1, -1}, kHidden, 0, 0}; return true;
    case kOnHold: look = {kHidden, {1, 0, -1}, kHidden, {1, 1, 1}, 0, 0}; return true;
    case kConferenced: look = {kHidden, {1, -1, 1}, {1, 1, -1}, kHidden, 0, 0}; return true;
    // Hang Up is enabled and pressed without being shown here, and Hold is shown without being
    // enabled here; both keep the rest from the state before.
    case kOnHoldPendConf: look = {kHidden, {-1, 1, 1}, {1, -1, -1}, kHidden, 0, 0}; return true;
    // The empty braces leave Hang Up untouched. Answer, Hold and Resume are disabled but stay
    // shown or hidden as they were.
    case kOnHoldPendTransfer: look = {{-1, 0, -1}, {}, {-1, 0, -1}, {-1, 0, -1}, 0, 0}; return true;
    default: look = {}; return false;
  }
}

}  // namespace

// Log texts and two switches, handed over as one object that is built on the first call and shared
// by later ones. The values are matched by position, and the two texts with %d places must keep
// the number and order of the arguments they are formatted with.
const LineModelStyle& CMFToolbar::LineStyle() {
  static const LineModelStyle style{
      "CMFToolbar::SelectFirstNonIdleLine",
      "SelectFirstNonIdleLine - no non Idle line found",
      "SelectFirstNonIdleLine exception",
      "SelectFirstIdleLine",
      "CMFToolbar::SelectFirstIdleLine - Auto select button ID:%d - is a special typed DN - not chosen",
      "CMFToolbar::SelectFirstIdleLine - Auto select button ID:%d with controlled lineID:%d - is chosen",
      "SelectFirstIdleLine exception",
      false,
      false,
  };
  return style;
}

// ---- lookups ----------------------------------------------------------------------------------------------
PhoneLine* CMFToolbar::GetCurrentCall() {
  HWND box = m_LineBox.GetHandle();
  const int selected = ui::ComboExGetCurSel(box);
  ui::ComboExItem item;
  if (selected < 0 || !ui::ComboExGetItem(box, selected, item)) return nullptr;
  return reinterpret_cast<PhoneLine*>(item.data);
}

// The result points into the line itself, so it must not be kept beyond the life of that line.
const ContactInfo* CMFToolbar::GetCurrentCallContact() {
  try {
    PhoneLine* line = GetCurrentCall();
    return line ? &line->m_Contact : nullptr;
  } catch (...) {
    LogFatal("GetCurrentCallContact exception");
  }
  return nullptr;
}

// ---- the entries --------------------------------------------------------------------------------------------
std::u16string CMFToolbar::LineWord(uint32_t id, const char16_t* fallback) { return Text(id, fallback); }

// Picks the picture from the call record and its phone button, then translates its resource into
// an index of the box's image list. -1 stands for no picture, both for a null record and for a
// resource that isn't in the list.
int CMFToolbar::GetPhoneStatusImage(const CallInfoRecord* record) {
  if (!record) return -1;
  const LineImage image = PhoneStatusImage(*record, FindPhoneButton(record->buttonId));
  auto found = m_LineBoxImageIndex.find(LineImageResource(image));
  return found == m_LineBoxImageIndex.end() ? -1 : found->second;
}

// A line's entry as the box shows it: the names and numbers of a call come from outside.
std::u16string CMFToolbar::LineEntryText(PhoneLine* line) {
  return ui::ShownText(GetPhoneStatusDescription(line), kLineEntryChars, false);
}

// Inserting may make the box select an entry by itself. If nothing was selected before, that is
// undone, so a new line doesn't become the current call merely by being added.
int CMFToolbar::InsertLineBoxEntry(int index, const ui::ComboExItem& item) {
  HWND box = m_LineBox.GetHandle();
  const bool noneSelected = ui::ComboExGetCurSel(box) < 0;
  const int at = ui::ComboExInsertItem(box, index, item);
  if (noneSelected) ui::ComboExSetCurSel(box, -1);
  return at;
}

// An entry is changed by reading it, deleting it and inserting it again at the same index. Fields
// not set here go back as they were read. The number of entries is the same afterwards, so the
// remembered selection still names the same entry, and -1 restores having none.
void CMFToolbar::RewriteLineEntry(PhoneLine* line, bool withData) {
  HWND box = m_LineBox.GetHandle();
  ui::ComboExItem item;
  if (!line || !ui::ComboExGetItem(box, line->m_nItemIndex, item)) return;
  const int selected = ui::ComboExGetCurSel(box);
  item.text = LineEntryText(line);
  item.image = item.selectedImage = GetPhoneStatusImage(line);
  // Without withData the pointer already stored in the entry is kept and just the text and picture
  // change.
  if (withData) item.data = reinterpret_cast<uintptr_t>(line);
  ui::ComboExDeleteItem(box, line->m_nItemIndex);
  ui::ComboExInsertItem(box, line->m_nItemIndex, item);
  ui::ComboExSetCurSel(box, selected);
  if (QWidget* widget = m_LineBox.GetWidget()) widget->update();
}

// Call this after changing anything in a line that its text or picture is made from. Unlike
// RewriteCallLine, it also stores the line's pointer in the entry again.
void CMFToolbar::UpdatePhoneLineDescription(PhoneLine* line) {
  if (!line) {
    LogError("UpdatePhoneLineDescription - pLine NULL - quit");
    return;
  }
  RewriteLineEntry(line, true);
  LogTrace("UpdatePhoneLineDescription - lineID:%d - addressID:%d - item index:%d", line->lineId, line->addressId,
           line->m_nItemIndex);
}

int CMFToolbar::LineItemCount() { return ui::ComboExGetCount(m_LineBox.GetHandle()); }

PhoneLine* CMFToolbar::LineOfItem(int index) {
  ui::ComboExItem item;
  return ui::ComboExGetItem(m_LineBox.GetHandle(), index, item) ? reinterpret_cast<PhoneLine*>(item.data) : nullptr;
}

// The index of the new entry is returned but not written to the line here. The caller has to keep
// m_nItemIndex right, since rewriting and deleting find the entry through it.
int CMFToolbar::AddLineItem(int index, PhoneLine* line, int indent) {
  ui::ComboExItem item;
  item.text = LineEntryText(line);
  item.image = item.selectedImage = GetPhoneStatusImage(line);
  item.indent = indent;
  item.data = reinterpret_cast<uintptr_t>(line);
  return InsertLineBoxEntry(index, item);
}

void CMFToolbar::SelectLineItem(int index) { ui::ComboExSetCurSel(m_LineBox.GetHandle(), index); }

// A negative item index means the line has no entry in the box, so there is nothing to rewrite.
// The line itself must not be null.
void CMFToolbar::RewriteCallLine(PhoneLine* line) {
  if (line->m_nItemIndex < 0) return;
  RewriteLineEntry(line, false);
  LogDebug("ProcessCallInfoMessage - Update Phone Line Description - line item index:%d - lineID:%d - call state:%d",
           line->m_nItemIndex, line->lineId, line->callState);
}

// The action button works on a line's contact, so it is switched off once the contact is gone;
// UpdatePhoneLineContact switches it on.
void CMFToolbar::LineContactCleared() { EnableToolbarButton(m_btnAction.command, false); }

// Takes the line's entry out of the box and, if destroy is set, destroys the line as well. With
// destroy false the line lives on without an entry, marked by the item index -1. After a call with
// destroy true the caller's pointer must not be used again.
void CMFToolbar::DeletePhoneLine(PhoneLine* line, bool destroy) {
  if (!line) return;
  HWND box = m_LineBox.GetHandle();
  if (line->m_nItemIndex >= 0) {
    const int count = ui::ComboExGetCount(box);
    // Lines behind the deleted entry move up by one, and their stored indexes must follow. With
    // entries 0 to 3 and entry 1 deleted, the lines at 2 and 3 become 1 and 2. This runs before
    // the deletion, while the old positions still hold; entries without a line are skipped.
    for (int i = line->m_nItemIndex + 1; i < count; ++i) {
      ui::ComboExItem behind;
      if (ui::ComboExGetItem(box, i, behind) && behind.data) --reinterpret_cast<PhoneLine*>(behind.data)->m_nItemIndex;
    }
    // The selected entry gone leaves no selection, as the list control does.
    const bool wasSelected = ui::ComboExGetCurSel(box) == line->m_nItemIndex;
    ui::ComboExDeleteItem(box, line->m_nItemIndex);
    if (wasSelected) ui::ComboExSetCurSel(box, -1);
    line->m_nItemIndex = -1;
  }
  if (!destroy) return;
  DestroyPhoneLine(*line);
}

// Leaves the box with a single selected placeholder that is given no line, and the toolbar
// switched off. ProcessLineQuery empties the box again when the next set of lines arrives.
void CMFToolbar::ClearPhoneLines() {
  Observe("ClearPhoneLines", nullptr);
  if (!WindowUsable("ClearPhoneLines")) return;
  try {
    LogDebug("CMFToolbar::ClearPhoneLines");
    // A blank line tells the other parties that no call is selected any more. Passing null would
    // not do, because SendSelectedLineNotification sends nothing for it.
    const PhoneLine none;
    SendSelectedLineNotification(&none);
    HWND box = m_LineBox.GetHandle();
    // The box is emptied before the lines are forgotten, so that no entry is left pointing at a
    // line that is gone.
    ui::ComboExResetContent(box);
    ForgetLines();
    ui::ComboExItem placeHolder;
    placeHolder.text = Text(324, u"No Phone Lines Are Available");
    ui::ComboExInsertItem(box, 0, placeHolder);
    ui::ComboExSetCurSel(box, 0);
    EnableToolbar(false, false, true);
  } catch (...) {
    LogFatal("ClearPhoneLines - exception");
  }
}

// ---- the line query's replies -------------------------------------------------------------------------------
void CMFToolbar::ProcessLineQuery(PayloadObject object) {
  if (!WindowUsable("CMFToolbar::ProcessLineQuery")) return;
  Observe("CMFToolbar::ProcessLineQuery", object.get());
  LogDebug("CMFToolbar::ProcessLineQuery");
  // Held to the end, also while ProcessCallInfoMessage takes m_csCallInfo. Code that needs both
  // locks must take them in this order, or two threads can block each other.
  std::lock_guard lineQuery(m_csLineQuery);
  try {
    auto* message = PayloadAs<LineQueryResultMessage>(object);
    if (!message) {
      LogDebug("LineQueryMessage passed in is NULL , quit");
      return;
    }
    // Copied out because the message belongs to object, which is moved away below, while index and
    // count are still needed after that.
    const int index = message->index, count = message->count;
    HWND box = m_LineBox.GetHandle();
    if (index == 0 && count <= 0) {
      EnableToolbar(false, false, true);
      ShowActionBalloon(box, box, 20840, u"No phone lines are found for your current phone", 20841, ui::kIdiError);
    }
    if (index == 0 && count > 0) {
      // A new set of lines begins. As in ClearPhoneLines, the entries go before the lines they
      // point to.
      ui::ComboExResetContent(box);
      EnableToolbar(true, true, false);
      if (!ui::IsWindowEnabled(m_DialBox.GetHandle())) ui::EnableWindow(m_DialBox.GetHandle(), true);
      ForgetLines();
      UpdateServerStatus(kServerCallController, true);
      m_nConnectionStep = 7;
      UpdateConnectivityInfo(7, u"");
    }
    // Reached with index 0 after the balloon has been shown, and also with another index and no
    // count, where the log entry is the only sign.
    if (count <= 0) {
      LogError("LineQueryMessage count = 0 , quit");
      return;
    }
    bool newButton = false;
    PhoneLine* line = AddQueriedLine(*message, newButton);
    // A line gets an entry here only if AddQueriedLine reports a new button. It starts with its
    // name and the idle word, cut to 511 characters, until the call information below replaces it.
    if (newButton) {
      ui::ComboExItem item;
      item.text = (platform::Utf16FromUtf8(line->lineName) + u" " + Text(201, u"Idle")).substr(0, 511);
      // The map is asked with count first, because operator[] would add a missing resource with
      // index 0 and so show a wrong picture.
      item.image = item.selectedImage = m_LineBoxImageIndex.count(LineImageResource(LineImage::kIdle))
                                            ? m_LineBoxImageIndex[LineImageResource(LineImage::kIdle)]
                                            : -1;
      item.data = reinterpret_cast<uintptr_t>(line);
      // The line takes the index the box returns, as the -1 passed in is no position it could
      // store.
      line->m_nItemIndex = InsertLineBoxEntry(-1, item);
    }
    // The same payload is now read as call information, so a queried line gets its state, text and
    // picture the way a published one does. The false tells ApplyCallInfo that it didn't come from
    // the controller.
    ProcessCallInfoMessage(std::move(object), false);
    // The selection waits for the last reply, when all the lines it may choose from have been
    // added.
    if (index != count - 1) return;
    SelectAfterLineQuery();
    int cseq = -1;
    SendSubscribeMessage("CallInfo.Lookup", UserAgent(parties::kPopup), kNoUser, Configure::GetSubscriptionPassword(),
                         &cseq);
  } catch (...) {
    LogFatal("CMFToolbar::ProcessLineQuery exception");
  }
}

// ---- the call controller's publications ---------------------------------------------------------------------
void CMFToolbar::ProcessCallInfoMessage(PayloadObject object, bool fromController) {
  if (!WindowUsable("ProcessCallInfoMessage")) return;
  Observe("ProcessCallInfoMessage", object.get());
  auto* message = PayloadAs<CallInfoMessage>(object);
  if (!message) {
    LogDebug("ProcessCallInfoMessage - msg NULL - quit");
    return;
  }
  std::lock_guard callInfo(m_csCallInfo);
  try {
    // Must come before ApplyCallInfo, which works with the converted state; the message itself is
    // changed.
    ConvertCallState(*message);
    LogDebug("ProcessCallInfoMessage begins - lineID:%d - callstate:%d", message->lineId, message->callState);
    ApplyCallInfo(*message, fromController);
    // Releases the payload as soon as it has been applied. The message pointer leads into it and
    // must not be used below this line.
    object.reset();
    if (QWidget* widget = GetWidget()) widget->update();
    SendSelectedLineNotification(GetCurrentCall());
    LogDebug("ProcessCallInfoMessage ends");
  } catch (...) {
    LogFatal("CMFToolbar::ProcessCallInfoMessage exception");
  }
}

// Lets a state through when the box has a selection and PrepareCallState accepts it, then hands it
// to ProcessCallInfoMessage as coming from the controller. A rejected state changes nothing in the
// box or the buttons from here.
void CMFToolbar::ProcessCallStateMessage(PayloadObject object) {
  if (!WindowUsable("ProcessCallStateMessage")) return;
  Observe("ProcessCallStateMessage", object.get());
  auto* message = PayloadAs<CallInfoMessage>(object);
  if (!message) {
    LogDebug("ProcessCallStateMessage - msg NULL - quit");
    return;
  }
  LogDebug("ProcessCallStateMessage begins");
  try {
    if (ui::ComboExGetCurSel(m_LineBox.GetHandle()) >= 0 && PrepareCallState(*message)) {
      ProcessCallInfoMessage(std::move(object), true);
    }
  } catch (...) {
    LogFatal("ProcessCallStateMessage exception");
  }
  LogDebug("ProcessCallStateMessage ends");
}

// ---- the call buttons -------------------------------------------------------------------------------------
void CMFToolbar::RefreshButtonStatus(int state, bool transferred, const PhoneButtonRecord* button,
                                     const PhoneLine* line) {
  Observe("CMFToolbar::RefreshButtonStatus", nullptr);
  if (!WindowUsable("RefreshButtonStatus")) return;
  if (!m_bLocalSipServerUp) {
    LogDebug("CMFToolbar::RefreshButtonStatus - not connected to Sipora - quit");
    return;
  }
  LogDebug("CMFToolbar::RefreshButtonStatus - lineStatus:%d", state);
  HWND self = GetHandle();
  // Dial is disabled before the state is looked up, so it also ends up disabled for a state
  // without a row; only idle enables it again.
  ui::ToolbarEnableButton(self, ID_DIAL, false);
  LogDebug("%s", StateLogText(state));
  // A monitor or watch button, or a line in use at another place, must not hang up. For a busy
  // watch button, Hang Up is shown pressed but disabled. A null button or line counts as no
  // objection.
  const bool hangUpAllowed =
      !(button && IsMonitorOrWatch(button->buttonFunction)) && !(line && line->remoteMultiline);
  StateLook look;
  if (LookOf(state, hangUpAllowed, look)) {
    auto apply = [&](uint32_t command, const ButtonLook& b) {
      if (b.shown >= 0) ui::ToolbarHideButton(self, command, b.shown == 0);
      if (b.enabled >= 0) ui::ToolbarEnableButton(self, command, b.enabled == 1);
      if (b.pressed >= 0) ui::ToolbarCheckButton(self, command, b.pressed == 1);
    };
    apply(ID_ANSWER, look.answer);
    apply(ID_HANGUP, look.hangUp);
    apply(ID_HOLD, look.hold);
    apply(ID_RESUME, look.resume);
    ui::ToolbarEnableButton(self, ID_DIAL, look.dialEnabled == 1);
    // The argument is the opposite of dialShown: connected has 0 and passes true, idle has 1 and
    // passes false.
    if (look.dialShown >= 0) ShowHideConnectedOptions(look.dialShown == 0);
  }
  // Has to follow the line above to override it. A transferred call that is ringing back has
  // dialShown 1, which passes false, and this turns the connected options on after all.
  if (transferred && (state == kConnected || state == kRingBack)) ShowHideConnectedOptions(true);
  // Showing and hiding buttons can shift the toolbar's items, so the line box is laid over its
  // place again afterwards. The bottom is counted from the moved top, which keeps the height at
  // 267: a top of 2 becomes 5 and the bottom 272.
  ui::ControlRect place;
  if (ui::ToolbarGetRect(self, ID_LINEBOX_PLACE, place)) {
    const int height = 267;
    place.top += 3;
    place.bottom = place.top + height;
    ui::MoveWindow(m_LineBox.GetHandle(), place);
  }
  DeselectDialBoxText();
}

// ---- selection ----------------------------------------------------------------------------------------------
intptr_t CMFToolbar::OnPhoneLineBoxSelect() {
  Observe("OnPhoneLineBoxSelect", nullptr);
  if (!WindowUsable("OnPhoneLineBoxSelect")) return 0;
  LogDebug("OnPhoneLineBoxSelect");
  try {
    HWND box = m_LineBox.GetHandle();
    const int index = ui::ComboExGetCurSel(box);
    PhoneLine* line = GetCurrentCall();
    if (!line) {
      LogWarn("OnPhoneLineBoxSelect - can't find current call");
      return 0;
    }
    const PhoneButton* button = FindPhoneButton(line->buttonId);
    if (!button) {
      LogWarn("OnPhoneLineBoxSelect - can't find button id:%d", line->buttonId);
      return 0;
    }
    RefreshButtonStatus(line->callState, line->transferred, button, line);
    // Setting the selection from here tells nobody: only the user's choice posts the notice.
    ui::ComboExSetCurSel(box, index);
    SendSelectedLineNotification(line);
    SetComboBoxExFocus(m_DialBox);
    // The text is set by the program and not typed, so the dial box's edit notice is switched off
    // meanwhile. The earlier value is put back instead of true, so that a caller who had already
    // switched it off keeps it off.
    const bool notify = m_DialBox.m_bNotifyEditChange;
    m_DialBox.m_bNotifyEditChange = false;
    ui::ComboExSetText(m_DialBox.GetHandle(), platform::Utf16FromUtf8(GetDirNumText()));
    m_DialBox.m_bNotifyEditChange = notify;
    if (auto* edit = qobject_cast<QLineEdit*>(ui::WidgetOf(m_DialBox.EditControl()))) edit->selectAll();
    EnableToolbarButton(m_btnAction.command, line->callState != kIdle && line->m_bHasContact);
  } catch (...) {
    LogFatal("OnPhoneLineBoxSelect - exception");
  }
  return 0;
}

// Sends the line's data to the other parties and sets the action button to match: it needs a call
// that isn't idle and a contact. For null nothing is sent and the button stays as it is.
void CMFToolbar::SendSelectedLineNotification(const PhoneLine* line) {
  LogDebug("CMFToolbar::SendSelectedLineNotification select line notify");
  try {
    if (!line) return;
    SendSIPNotification("IEToolbar.LineSelect", LineSelectPayload(*line));
    EnableToolbarButton(m_btnAction.command, line->callState != kIdle && line->m_bHasContact);
  } catch (...) {
    LogFatal("SendSelectedLineNotification exception");
  }
}

// Another party asks which line is selected, and the answer is the ordinary selection notice. With
// no current line no answer goes out, just a log entry.
void CMFToolbar::ProcessLineSelectRequest(PayloadObject object) {
  if (!WindowUsable("ProcessLineSelectRequest")) return;
  Observe("ProcessLineSelectRequest", object.get());
  try {
    LogDebug("ProcessLineSelectRequest");
    PhoneLine* line = GetCurrentCall();
    SendSelectedLineNotification(line);
    if (!line) LogError("ProcessLineSelectRequest - can't find current line");
  } catch (...) {
    LogFatal("ProcessLineSelectRequest exception");
  }
}

// ---- contacts -------------------------------------------------------------------------------------------------
void CMFToolbar::ProcessCallInfoLookup(PayloadObject object) {
  if (!WindowUsable("CMFToolbar::ProcessCallInfoLookup")) return;
  Observe("CMFToolbar::ProcessCallInfoLookup", object.get());
  LogDebug("CMFToolbar::ProcessCallInfoLookup");
  auto* lookup = PayloadAs<CallInfoLookupMessage>(object);
  if (!lookup) return;
  try {
    ApplyCallInfoLookup(*lookup);
  } catch (...) {
    LogFatal("CMFToolbar::ProcessCallInfoLookup exception");
  }
}

// The contact is copied into the line, so the caller's object may go afterwards. Flag and contact
// are set before the entry is rewritten, because its text is made from the line.
void CMFToolbar::UpdatePhoneLineContact(const ContactInfo& contact, PhoneLine* line) {
  if (!line) return;
  LogDebug("UpdatePhoneLineContact contact information");
  line->m_bHasContact = true;
  line->m_Contact = contact;
  UpdatePhoneLineDescription(line);
  EnableToolbarButton(m_btnAction.command, true);
}

// ---- the phone's state, its buttons and its lines' notices --------------------------------------------------
void CMFToolbar::ProcessPhoneStatusMessage(PayloadObject object) {
  if (!WindowUsable("ProcessPhoneStatusMessage")) return;
  Observe("ProcessPhoneStatusMessage", object.get());
  auto* status = PayloadAs<PhoneStatusMessage>(object);
  if (!status) {
    LogDebug("ProcessPhoneStatusMessage - msg NULL - quit");
    return;
  }
  // The code is taken out before the payload is released below; status must not be used after
  // that.
  const int code = PhoneStatusCode(status->status);
  LogDebug("ProcessPhoneStatusMessage - phone status code:%d", code);
  object.reset();
  // Code 0 fetches the lines again, a positive code removes them, and a negative one changes
  // nothing.
  if (code == 0) {
    QueryPhonelines();
  } else if (code > 0) {
    ClearPhoneLines();
    EnableToolbar(false, false, true);
  }
}

// A window that is gone, a closing toolbar and a payload without button information all end in the
// same log entry, without touching the lines.
void CMFToolbar::ProcessPhoneButtonInfoUpdateNotification(PayloadObject object) {
  const bool usable = GetHandle() && ui::IsWindow(GetHandle()) && !m_bExiting;
  if (usable) Observe("ProcessPhoneButtonInfoUpdateNotification", object.get());
  auto* info = PayloadAs<ButtonInfoMessage>(object);
  if (!info || !usable) {
    LogTrace("ProcessPhoneButtonInfoUpdateNotification - main window destroyed - quit");
    return;
  }
  LogDebug("ProcessPhoneButtonInfoUpdateNotification");
  try {
    ApplyButtonInfo(info->button);
  } catch (...) {
    LogFatal("ProcessPhoneButtonInfoUpdateNotification - exception");
  }
}

// Codes 1 and 8 mean the lines are lost, 9 runs Initialize again and 11 fetches the lines anew.
// Codes 2, 3, 4 and 10 are merely logged, and a code without a case is ignored.
void CMFToolbar::ProcessLineNotification(PayloadObject object) {
  if (!WindowUsable("CMFToolbar::ProcessLineNotification")) return;
  Observe("CMFToolbar::ProcessLineNotification", object.get());
  LogDebug("CMFToolbar::ProcessLineNotification");
  auto* notice = PayloadAs<LineNotificationMessage>(object);
  if (!notice) return;
  const int code = notice->errorCode;
  object.reset();
  // ClearPhoneLines can end early after an exception, so the toolbar is switched off here once
  // more whatever became of it.
  auto lost = [this] {
    ClearPhoneLines();
    EnableToolbar(false, false, true);
  };
  switch (code) {
    case 1:
      LogDebug("ProcessLineNotification - Line Read Error. Please check your network connection");
      lost();
      break;
    case 2: LogDebug("ProcessLineNotification - LineErrWrite"); break;
    case 3: LogDebug("ProcessLineNotification - LineErrReset"); break;
    case 4: LogDebug("ProcessLineNotification - LineErrDisconnect"); break;
    case 8:
      LogDebug("ProcessLineNotification - Telephony Session was closed by the provider");
      lost();
      break;
    case 9: Initialize(); break;
    case 10: LogDebug("ProcessLineNotification - Telephone line is out of service"); break;
    case 11:
      LogDebug("ProcessLineNotification - Telephone line is reinitialized");
      QueryPhonelines();
      break;
    default: break;
  }
}

// ---- the reload ---------------------------------------------------------------------------------------------
void CMFToolbar::StartReloadPhoneLineThread() {
  try {
    if (m_bReloadingLines || m_bExiting) {
      LogFatal("StartReloadPhoneLineThread thread started - quit\n");
      return;
    }
    // An earlier run has ended: the flag is clear only once it has handed over its query.
    if (m_hReloadLinesThread.joinable()) m_hReloadLinesThread.join();
    // Set before the thread starts, because the thread procedure quits at once if it finds the
    // flag clear.
    m_bReloadingLines = true;
    m_hReloadLinesThread = std::thread([this] { ReloadPhoneLineThreadProc(this); });
    LogTrace("StartReloadPhoneLineThread - thread handle:%d\n", static_cast<int>(m_hReloadLinesThread.native_handle()));
  } catch (...) {
    LogFatal("StartReloadPhoneLineThread exception\n");
  }
}

// Runs on its own thread: waits one second, then asks the window thread for the query by a posted
// message. The toolbar must outlive it, which StopReloadPhoneLineThread ensures by joining.
unsigned CMFToolbar::ReloadPhoneLineThreadProc(CMFToolbar* toolbar) {
  LogDebug("ReloadPhoneLineThreadProc begins\n");
  if (toolbar) {
    try {
      if (!toolbar->m_bReloadingLines) {
        LogDebug("ReloadPhoneLineThreadProc - thread not started - quit\n");
      } else if (toolbar->m_bExiting) {
        LogDebug("ReloadPhoneLineThreadProc - main window destroyed - quit");
      } else {
        LogDebug("ReloadPhoneLineThreadProc call reload phoneline\n");
        // A closing toolbar ends the wait at once.
        std::unique_lock wait(toolbar->m_reloadWaitLock);
        // wait_for returns the value of the condition: true as soon as the toolbar is closing,
        // false when the 1000 milliseconds have passed without that. The condition also covers a
        // wake-up without cause, which just goes on waiting.
        const bool exiting = toolbar->m_reloadWait.wait_for(wait, std::chrono::milliseconds(1000),
                                                            [toolbar] { return toolbar->m_bExiting.load(); });
        wait.unlock();
        // The query clears the lines and the line box: it is the window thread's to make.
        if (!exiting) platform::PostWindowMessage(toolbar->m_reflection, WM_RELOAD_PHONE_LINES);
        // Cleared after the message has been posted, so a new start that sees it clear has hardly
        // anything left to wait for when it joins this thread.
        toolbar->m_bReloadingLines = false;
      }
    } catch (...) {
      LogFatal("ReloadPhoneLineThreadProc Exception - quit");
    }
  }
  LogDebug("ReloadPhoneLineThreadProc exits\n");
  return 0;
}

// Has to run before the toolbar is destroyed: the thread uses the toolbar, and destroying a
// std::thread that is still joinable ends the program. m_bExiting stays set, so no later reload
// can start.
void CMFToolbar::StopReloadPhoneLineThread() {
  {
    // The flag is set under the lock so that it can't change between the thread's check and its
    // going to sleep; the wake-up would then be missed and closing would take the full second. The
    // lock is released before the join, because the thread needs it to leave its wait.
    std::lock_guard wait(m_reloadWaitLock);
    m_bExiting = true;
  }
  m_reloadWait.notify_all();
  if (m_hReloadLinesThread.joinable()) m_hReloadLinesThread.join();
}
