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
#include "platform/ui/popup.h"
#include "platform/ui/window.h"

namespace ui = platform::ui;
using namespace toolbar;
using namespace line_state;

namespace {

constexpr const char* kNoUser = "nousername";

bool SpecialOrIgnored(const PhoneButton* button) {
  return button && (IsSpecialDN(button->buttonFunction) || button->ignored);
}

// The text of the selected line that the other parties hear.
std::string LineSelectPayload(const PhoneLine& line) {
  return RequestPayload("IEToolbar.LineSelect")
      .Add("line_id", line.lineId)
      .Add("address_id", line.addressId)
      .Add("call_id", line.callId)
      .Add("call_state", line.callState)
      .Add("phone_id", line.phoneId)
      .Add("is_transfered", line.transferred ? "1" : "0")
      .Add("is_conferenced", line.conferenced ? "1" : "0")
      .Text();
}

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
  int shown = -1, enabled = -1, pressed = -1;
};
struct StateLook {
  ButtonLook answer, hangUp, hold, resume;
  int dialEnabled = 0;  // the Dial button is disabled first
  int dialShown = -1;
};
constexpr ButtonLook kHidden{0, -1, -1};

bool LookOf(int state, bool hangUpAllowed, StateLook& look) {
  switch (state) {
    case kIdle: look = {{1, 0, -1}, kHidden, kHidden, kHidden, 1, 1}; return true;
    case kOffering: look = {{1, 1, -1}, kHidden, kHidden, kHidden, 0, 1}; return true;
    case kDialTone:
    case kRingBack: look = {kHidden, {1, 1, 1}, kHidden, kHidden, 0, 1}; return true;
    case kDialing: look = {kHidden, {1, -1, 1}, kHidden, kHidden, 0, 1}; return true;
    case line_state::kBusy: look = {kHidden, {1, hangUpAllowed ? 1 : 0, 1}, kHidden, kHidden, 0, 1}; return true;
    case kConnected: look = {kHidden, {1, 1, 1}, {1, 1, -1}, kHidden, 0, 0}; return true;
    case kOnHold: look = {kHidden, {1, 0, -1}, kHidden, {1, 1, 1}, 0, 0}; return true;
    case kConferenced: look = {kHidden, {1, -1, 1}, {1, 1, -1}, kHidden, 0, 0}; return true;
    case kOnHoldPendConf: look = {kHidden, {-1, 1, 1}, {1, -1, -1}, kHidden, 0, 0}; return true;
    case kOnHoldPendTransfer: look = {{-1, 0, -1}, {}, {-1, 0, -1}, {-1, 0, -1}, 0, 0}; return true;
    default: look = {}; return false;
  }
}

}  // namespace

// ---- lookups ----------------------------------------------------------------------------------------------
PhoneLine* CMFToolbar::FindPhoneLine(int lineId, int addressId, const std::string& phoneId) {
  for (const auto& line : m_PhoneLines) {
    if (line->lineId == lineId && line->addressId == addressId && line->phoneId == phoneId) return line.get();
  }
  return nullptr;
}

PhoneButton* CMFToolbar::FindPhoneButton(int buttonId) {
  for (PhoneButton& button : m_PhoneButtons) {
    if (button.buttonId == buttonId) return &button;
  }
  return nullptr;
}

PhoneSettingsRecord* CMFToolbar::FindUserPhone(const std::string& phoneName) {
  for (PhoneSettingsRecord& phone : m_Phones) {
    if (phone.phoneName == phoneName) return &phone;
  }
  return nullptr;
}

PhoneLine* CMFToolbar::GetCurrentCall() {
  HWND box = m_LineBox.GetHandle();
  const int selected = ui::ComboExGetCurSel(box);
  ui::ComboExItem item;
  if (selected < 0 || !ui::ComboExGetItem(box, selected, item)) return nullptr;
  return reinterpret_cast<PhoneLine*>(item.data);
}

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
std::u16string CMFToolbar::GetPhoneStatusDescription(const CallInfoRecord* record) {
  LogDebug("GetPhoneStatusDescription");
  if (!record) return {};
  const PhoneLine* line = FindPhoneLine(record->lineId, record->addressId, record->phoneId);
  const PhoneButton* button = FindPhoneButton(line ? line->buttonId : record->buttonId);
  return PhoneStatusDescription(*record, button,
                                [this](uint32_t id, const char16_t* fallback) { return Text(id, fallback); });
}

int CMFToolbar::GetPhoneStatusImage(const CallInfoRecord* record) {
  if (!record) return -1;
  const LineImage image = PhoneStatusImage(*record, FindPhoneButton(record->buttonId));
  auto found = m_LineBoxImageIndex.find(LineImageResource(image));
  return found == m_LineBoxImageIndex.end() ? -1 : found->second;
}

int CMFToolbar::InsertLineBoxEntry(int index, const ui::ComboExItem& item) {
  HWND box = m_LineBox.GetHandle();
  const bool noneSelected = ui::ComboExGetCurSel(box) < 0;
  const int at = ui::ComboExInsertItem(box, index, item);
  if (noneSelected) ui::ComboExSetCurSel(box, -1);
  return at;
}

void CMFToolbar::RewriteLineEntry(PhoneLine* line, bool withData) {
  HWND box = m_LineBox.GetHandle();
  ui::ComboExItem item;
  if (!line || !ui::ComboExGetItem(box, line->m_nItemIndex, item)) return;
  const int selected = ui::ComboExGetCurSel(box);
  item.text = GetPhoneStatusDescription(line).substr(0, 511);
  item.image = item.selectedImage = GetPhoneStatusImage(line);
  if (withData) item.data = reinterpret_cast<uintptr_t>(line);
  ui::ComboExDeleteItem(box, line->m_nItemIndex);
  ui::ComboExInsertItem(box, line->m_nItemIndex, item);
  ui::ComboExSetCurSel(box, selected);
  if (QWidget* widget = m_LineBox.GetWidget()) widget->update();
}

void CMFToolbar::UpdatePhoneLineDescription(PhoneLine* line) {
  if (!line) {
    LogError("UpdatePhoneLineDescription - pLine NULL - quit");
    return;
  }
  RewriteLineEntry(line, true);
  LogTrace("UpdatePhoneLineDescription - lineID:%d - addressID:%d - item index:%d", line->lineId, line->addressId,
           line->m_nItemIndex);
}

PhoneLine* CMFToolbar::InsertPhoneLine(int index, PhoneLine* line, bool copy, int indent) {
  LogDebug("InsertPhoneLine");
  if (copy) {
    std::unique_ptr<PhoneLine> made = CopyPhoneLine(*line);
    line = made.get();
    const size_t at = index < 0 ? m_PhoneLines.size() : std::min(static_cast<size_t>(index), m_PhoneLines.size());
    m_PhoneLines.insert(m_PhoneLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
  }
  ui::ComboExItem item;
  item.text = GetPhoneStatusDescription(line).substr(0, 511);
  item.image = item.selectedImage = GetPhoneStatusImage(line);
  item.indent = indent;
  item.data = reinterpret_cast<uintptr_t>(line);
  HWND box = m_LineBox.GetHandle();
  line->m_nItemIndex = InsertLineBoxEntry(index, item);
  const int count = ui::ComboExGetCount(box);
  for (int i = line->m_nItemIndex + 1; i < count; ++i) {
    ui::ComboExItem behind;
    if (ui::ComboExGetItem(box, i, behind) && behind.data) ++reinterpret_cast<PhoneLine*>(behind.data)->m_nItemIndex;
  }
  return line;
}

void CMFToolbar::DeletePhoneLine(PhoneLine* line, bool destroy) {
  if (!line) return;
  HWND box = m_LineBox.GetHandle();
  if (line->m_nItemIndex >= 0) {
    const int count = ui::ComboExGetCount(box);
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
  for (auto it = m_PhoneLines.begin(); it != m_PhoneLines.end(); ++it) {
    if ((*it)->lineId == line->lineId && (*it)->addressId == line->addressId && (*it)->phoneId == line->phoneId) {
      for (PhoneButton& button : m_PhoneButtons) {
        if (button.assignedLine == it->get()) button.assignedLine = nullptr;
      }
      m_PhoneLines.erase(it);
      break;
    }
  }
}

int CMFToolbar::GetDNIdleLinesCount(int buttonId, int excludedLineId, bool excludeSpecial) {
  int count = 0;
  const PhoneButton* button = FindPhoneButton(buttonId);
  if (!(excludeSpecial && button && IsSpecialDN(button->buttonFunction))) {
    for (const auto& line : m_PhoneLines) {
      count += line->callState == kIdle && line->buttonId == buttonId && line->lineId != excludedLineId;
    }
  }
  LogDebug("GetDNIdleLinesCount - count:%d", count);
  return count;
}

PhoneLine* CMFToolbar::FindDNIdleLine(int buttonId, int excludedLineId) {
  LogTrace("FindDNIdleLine");
  for (const auto& line : m_PhoneLines) {
    if (line->callState != kIdle || line->buttonId != buttonId || line->lineId == excludedLineId) continue;
    const PhoneButton* button = FindPhoneButton(line->buttonId);
    if (button && button->ignored) continue;
    return line.get();
  }
  return nullptr;
}

void CMFToolbar::ClearPhoneLines() {
  Observe("ClearPhoneLines", nullptr);
  if (!WindowUsable("ClearPhoneLines")) return;
  try {
    LogDebug("CMFToolbar::ClearPhoneLines");
    const PhoneLine none;
    SendSelectedLineNotification(&none);
    HWND box = m_LineBox.GetHandle();
    ui::ComboExResetContent(box);
    for (PhoneButton& button : m_PhoneButtons) button.assignedLine = nullptr;
    m_PhoneLines.clear();
    m_PhoneButtons.clear();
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
  std::lock_guard lineQuery(m_csLineQuery);
  try {
    auto* message = PayloadAs<LineQueryResultMessage>(object);
    if (!message) {
      LogDebug("LineQueryMessage passed in is NULL , quit");
      return;
    }
    const int index = message->index, count = message->count;
    HWND box = m_LineBox.GetHandle();
    if (index == 0 && count <= 0) {
      EnableToolbar(false, false, true);
      ShowActionBalloon(box, box, 20840, u"No phone lines are found for your current phone", 20841, ui::kIdiError);
    }
    if (index == 0 && count > 0) {
      ui::ComboExResetContent(box);
      EnableToolbar(true, true, false);
      if (!ui::IsWindowEnabled(m_DialBox.GetHandle())) ui::EnableWindow(m_DialBox.GetHandle(), true);
      for (PhoneButton& button : m_PhoneButtons) button.assignedLine = nullptr;
      m_PhoneLines.clear();
      m_PhoneButtons.clear();
      UpdateServerStatus(kServerCallController, true);
      m_nConnectionStep = 7;
      UpdateConnectivityInfo(7, u"");
    }
    if (count <= 0) {
      LogError("LineQueryMessage count = 0 , quit");
      return;
    }
    if (PhoneSettingsRecord* phone = FindUserPhone(message->phoneId)) {
      phone->autoSelectButton = message->settings.autoSelectButton;
      phone->mainNumber = message->settings.mainNumber;
      phone->tapiMode = message->settings.tapiMode;
    }
    PhoneButton* button = FindPhoneButton(message->buttonId);
    bool newButton = false;
    if (button) {
      LogTrace("ProcessLineQuery - button id:%d found", message->buttonId);
    } else {
      LogTrace("ProcessLineQuery - button id:%d not found - create new", message->buttonId);
      PhoneButton made(message->button);
      made.buttonId = message->buttonId;
      m_PhoneButtons.push_back(made);
      button = &m_PhoneButtons.back();
      newButton = true;
    }
    auto made = std::make_unique<PhoneLine>();
    static_cast<CallInfoRecord&>(*made) = *message;
    made->callState = kIdle;
    PhoneLine* line = made.get();
    m_PhoneLines.push_back(std::move(made));
    if (!button->assignedLine) {
      button->assignedLine = line;
      LogTrace("ProcessLineQuery - assign (lineID:%d - addressID:%d - item:%d) to ButtonID:%d", line->lineId,
               line->addressId, line->m_nItemIndex, button->buttonId);
    }
    if (newButton) {
      ui::ComboExItem item;
      item.text = (platform::Utf16FromUtf8(line->lineName) + u" " + Text(201, u"Idle")).substr(0, 511);
      item.image = item.selectedImage = m_LineBoxImageIndex.count(LineImageResource(LineImage::kIdle))
                                            ? m_LineBoxImageIndex[LineImageResource(LineImage::kIdle)]
                                            : -1;
      item.data = reinterpret_cast<uintptr_t>(line);
      line->m_nItemIndex = InsertLineBoxEntry(-1, item);
    }
    ProcessCallInfoMessage(std::move(object), false);
    if (index != count - 1) return;
    if (SelectFirstNonIdleLine()) {
      PhoneLine* current = GetCurrentCall();
      if (current && current->callState != kIdle) {
        ui::ComboExSetCurSel(box, current->m_nItemIndex);
        RefreshButtonStatus(current->callState, current->transferred, FindPhoneButton(current->buttonId), current);
      } else {
        ui::ComboExSetCurSel(box, 0);
        ui::ComboExItem first;
        PhoneLine* entry = ui::ComboExGetItem(box, 0, first) ? reinterpret_cast<PhoneLine*>(first.data) : nullptr;
        if (entry) RefreshButtonStatus(entry->callState, entry->transferred, FindPhoneButton(entry->buttonId), entry);
      }
    } else {
      SelectFirstIdleLine(true);
    }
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
    if (message->callState == kDisconnected) {
      LogDebug("ProcessCallInfoMessage - convert LINECALLSTATE_DISCONNECTED to LINECALLSTATE_IDLE");
      message->callState = kIdle;
    }
    if (message->callState == kAccepted) {
      LogDebug("ProcessCallInfoMessage - convert LINECALLSTATE_ACCEPTED to LINECALLSTATE_OFFERING");
      message->callState = kOffering;
    }
    LogDebug("ProcessCallInfoMessage begins - lineID:%d - callstate:%d", message->lineId, message->callState);
    PhoneLine* line = FindPhoneLine(message->lineId, message->addressId, message->phoneId);
    PhoneButton* button = line ? FindPhoneButton(line->buttonId) : nullptr;
    PhoneLine* current = GetCurrentCall();
    int& state = message->callState;
    bool changed = false, special = false;
    if (line && button) {
      changed = line->callState != state;
      if (IsMonitorOrWatch(button->buttonFunction)) {
        special = true;
        line->m_nItemIndex = button->assignedLine ? button->assignedLine->m_nItemIndex : -1;
        if (button->buttonFunction == kButtonMonitor) {
          if (state != kIdle) state = line_state::kBusy;
        } else {
          const bool busy = state == kOffering || state == kDialTone || state == kRingBack || state == line_state::kBusy ||
                            state == kConnected;
          state = busy ? line_state::kBusy : kIdle;
        }
      }
      if (button->ignored) {
        LogTrace("ProcessCallInfoMessage - buttonID:%d is ignored - got callState:%d - but default to Idle state ",
                 button->buttonId, state);
        state = kIdle;
      }
    }
    if (changed && !special && button->assignedLine) {
      PhoneLine* assigned = button->assignedLine;
      auto assign = [&](PhoneLine* to, int item) {
        to->m_nItemIndex = item;
        button->assignedLine = to;
        UpdatePhoneLineDescription(to);
        LogTrace("ProcessCallInfoMessage - assign (lineID:%d - addressID:%d - item:%d) to ButtonID:%d", to->lineId,
                 to->addressId, to->m_nItemIndex, button->buttonId);
      };
      if (line == assigned) {
        if (state != kIdle && GetDNIdleLinesCount(button->buttonId, assigned->lineId, false) > 0) {
          const int i = assigned->m_nItemIndex;
          InsertPhoneLine(i + 1, assigned, false, 3);
          if (PhoneLine* idle = FindDNIdleLine(button->buttonId, assigned->lineId)) assign(idle, i);
        }
      } else if (state == kIdle) {
        if (line->m_nItemIndex >= 0) {
          if (line == current) current = nullptr;
          DeletePhoneLine(line, false);
        }
        if (assigned->callState != kIdle) {
          const int i = assigned->m_nItemIndex;
          InsertPhoneLine(i + 1, assigned, false, 3);
          assign(line, i);
        }
      } else if (line->m_nItemIndex < 0) {
        if (GetDNIdleLinesCount(button->buttonId, -1, false) > 0) {
          InsertPhoneLine(assigned->m_nItemIndex + 1, line, false, 3);
        } else {
          line->m_nItemIndex = assigned->m_nItemIndex;
          assigned->m_nItemIndex = -1;
        }
      }
    }
    // The publication as a line of its own, for the copy a second call on one address needs.
    auto published = std::make_unique<PhoneLine>();
    static_cast<CallInfoRecord&>(*published) = *message;
    if (message->callDirection == kCallOutbound && IsAllDigits(message->calledNumber.c_str())) {
      FormatPhoneNumber(message->calledNumber);
    } else if (IsAllDigits(message->callerNumber.c_str())) {
      FormatPhoneNumber(message->callerNumber);
    }
    bool select = false;
    if (!line) {
      LogError("ProcessCallInfoMessage line not found - line id:%d - address id:%d", message->lineId,
               message->addressId);
    } else {
      if (message->callId != line->callId) {
        PhoneLine* candidate = line;
        bool matched = false;
        for (const auto& other : m_PhoneLines) {
          if (other.get() == line || other->lineId != line->lineId || other->addressId != line->addressId ||
              other->phoneId != line->phoneId) {
            continue;
          }
          if (other->callId == message->callId) {
            line = other.get();
            matched = true;
            break;
          }
          if (candidate->callState != kIdle && other->callState == kIdle) candidate = other.get();
        }
        if (!matched) {
          if (candidate->callState != kIdle) {
            LogDebug("ProcessCallInfoMessage - temporary fix for dual line issue - different call Id - new line "
                     "created");
            line = InsertPhoneLine(candidate->m_nItemIndex + 1, published.get(), true, 0);
          } else {
            line = candidate;
          }
        }
      }
      if (!current) {
        select = true;
      } else if (!special) {
        select = (current->callState == line_state::kBusy && state != kIdle && message->callDirection == kCallInbound) ||
                 (current->callState == kIdle && state != kIdle) || (current->callState != kIdle && current == line) ||
                 state == kRingBack || state == kConnected;
      }
      if (fromController && select &&
          (line->callState != state || line->conference != message->conference ||
           line->transferred != message->transferred)) {
        line->remoteMultiline = message->remoteMultiline;
      }
      line->TakeCallPart(*message);
      bool rewrite = true;
      if (line->m_bNameFromContact) {
        line->OtherPartyName() = line->m_Contact.displayName;
        if (state == kRingBack || state == kOffering) rewrite = false;
      }
      if (rewrite && line->m_nItemIndex >= 0) {
        RewriteLineEntry(line, false);
        LogDebug("ProcessCallInfoMessage - Update Phone Line Description - line item index:%d - lineID:%d - call "
                 "state:%d",
                 line->m_nItemIndex, line->lineId, line->callState);
      }
      if (fromController && line->callState == kIdle) {
        if (line->m_bHasContact) {
          line->m_bHasContact = false;
          line->m_bNameFromContact = false;
          EnableToolbarButton(m_btnAction.command, false);
        }
        // The other lines decide what is selected now.
        if (!SelectFirstNonIdleLine()) SelectFirstIdleLine(true);
        select = false;
      } else if (line->callState == kRingBack) {
        FormatPhoneNumber(message->calledNumber);
      }
    }
    if (select && line) {
      PhoneLine* shown = line;
      if (shown->m_nItemIndex < 0) {
        const PhoneButton* own = FindPhoneButton(shown->buttonId);
        shown = own ? own->assignedLine : nullptr;
      }
      if (shown && shown->m_nItemIndex >= 0) {
        ui::ComboExSetCurSel(m_LineBox.GetHandle(), shown->m_nItemIndex);
        RefreshButtonStatus(shown->callState, shown->transferred, FindPhoneButton(shown->buttonId), shown);
      }
    }
    object.reset();
    if (QWidget* widget = GetWidget()) widget->update();
    SendSelectedLineNotification(GetCurrentCall());
    LogDebug("ProcessCallInfoMessage ends");
  } catch (...) {
    LogFatal("CMFToolbar::ProcessCallInfoMessage exception");
  }
}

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
    if (ui::ComboExGetCurSel(m_LineBox.GetHandle()) >= 0) {
      PhoneLine* line = FindPhoneLine(message->lineId, message->addressId, message->phoneId);
      if (!line) {
        LogError("ProcessCallStateMessage - can't find phone lineId:%d - addrID:%d- quit", message->lineId,
                 message->addressId);
      } else {
        const int was = line->callState, now = message->callState;
        if ((was == kConnected && (now == kOffering || now == kRingBack)) || (was == kRingBack && now == kDialTone)) {
          LogWarn("ProcessCallInfoMessage - disordered Call Info - using fix - pLine callstate:%d - msg callstate:%d",
                  was, now);
          message->callState = was;
        }
        line->remoteMultiline = message->remoteMultiline;
        static_cast<LineRecord&>(*message) = *line;
        ProcessCallInfoMessage(std::move(object), true);
      }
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
  ui::ToolbarEnableButton(self, ID_DIAL, false);
  LogDebug("%s", StateLogText(state));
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
    if (look.dialShown >= 0) ShowHideConnectedOptions(look.dialShown == 0);
  }
  if (transferred && (state == kConnected || state == kRingBack)) ShowHideConnectedOptions(true);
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
PhoneLine* CMFToolbar::SelectFirstNonIdleLine() {
  LogDebug("CMFToolbar::SelectFirstNonIdleLine");
  try {
    for (const auto& line : m_PhoneLines) {
      if (line->callState == kIdle || line->m_nItemIndex < 0) continue;
      const PhoneButton* button = FindPhoneButton(line->buttonId);
      if (SpecialOrIgnored(button)) continue;
      ui::ComboExSetCurSel(m_LineBox.GetHandle(), line->m_nItemIndex);
      SendSelectedLineNotification(line.get());
      RefreshButtonStatus(line->callState, line->transferred, button, line.get());
      return line.get();
    }
    LogTrace("SelectFirstNonIdleLine - no non Idle line found");
  } catch (...) {
    LogFatal("SelectFirstNonIdleLine exception");
  }
  return nullptr;
}

PhoneLine* CMFToolbar::SelectFirstIdleLine(bool skipSpecial) {
  LogDebug("SelectFirstIdleLine");
  try {
    auto choose = [&](PhoneLine* line, const PhoneButton* button) {
      ui::ComboExSetCurSel(m_LineBox.GetHandle(), line->m_nItemIndex);
      SendSelectedLineNotification(line);
      RefreshButtonStatus(line->callState, line->transferred, button, line);
      return line;
    };
    if (!m_Phones.empty() && m_Phones.front().autoSelectButton >= 0) {
      const int id = m_Phones.front().autoSelectButton;
      if (const PhoneButton* button = FindPhoneButton(id)) {
        if (SpecialOrIgnored(button)) {
          LogTrace("CMFToolbar::SelectFirstIdleLine - Auto select button ID:%d - is a special typed DN - not chosen",
                   id);
        } else if (button->assignedLine) {
          LogTrace("CMFToolbar::SelectFirstIdleLine - Auto select button ID:%d with controlled lineID:%d - is chosen",
                   id, button->assignedLine->lineId);
          return choose(button->assignedLine, button);
        }
      }
    }
    for (const auto& line : m_PhoneLines) {
      if (line->callState != kIdle || line->m_nItemIndex < 0) continue;
      const PhoneButton* button = FindPhoneButton(line->buttonId);
      if (skipSpecial && SpecialOrIgnored(button)) continue;
      return choose(line.get(), button);
    }
    LogTrace("SelectFirstIdleLine - no Idle line found");
  } catch (...) {
    LogFatal("SelectFirstIdleLine exception");
  }
  return nullptr;
}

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
    PhoneLine* line = FindPhoneLine(lookup->lineId, lookup->addressId, lookup->phoneId);
    if (!line) {
      LogError("ProcessCallInfoLookup - phone line not found");
      return;
    }
    const ContactInfo contact = static_cast<const ContactRecord&>(*lookup);
    line->m_bNameFromContact = true;
    line->m_Contact = contact;
    line->OtherPartyName() = contact.displayName;
    UpdatePhoneLineContact(contact, line);
  } catch (...) {
    LogFatal("CMFToolbar::ProcessCallInfoLookup exception");
  }
}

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
  static const char* const kStatuses[] = {"Connected",        "Disconnected",      "Reset",          "SocketReadError",
                                          "SocketWriteError", "OpenRecorderError", "OpenPlayerError"};
  int code = -1;
  for (int i = 0; i < 7; ++i) {
    if (status->status == kStatuses[i]) code = i;
  }
  LogDebug("ProcessPhoneStatusMessage - phone status code:%d", code);
  object.reset();
  if (code == 0) {
    QueryPhonelines();
  } else if (code > 0) {
    ClearPhoneLines();
    EnableToolbar(false, false, true);
  }
}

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
    PhoneButton* button = FindPhoneButton(info->button.buttonId);
    if (!button) {
      LogWarn("ProcessPhoneButtonInfoUpdateNotification - buttonID:%d not found", info->button.buttonId);
      return;
    }
    PhoneLine* assigned = button->assignedLine;
    static_cast<PhoneButtonRecord&>(*button) = info->button;
    button->assignedLine = assigned;
    if (assigned) {
      UpdatePhoneLineDescription(assigned);
      RefreshButtonStatus(assigned->callState, assigned->transferred, button, assigned);
    }
  } catch (...) {
    LogFatal("ProcessPhoneButtonInfoUpdateNotification - exception");
  }
}

void CMFToolbar::ProcessLineNotification(PayloadObject object) {
  if (!WindowUsable("CMFToolbar::ProcessLineNotification")) return;
  Observe("CMFToolbar::ProcessLineNotification", object.get());
  LogDebug("CMFToolbar::ProcessLineNotification");
  auto* notice = PayloadAs<LineNotificationMessage>(object);
  if (!notice) return;
  const int code = notice->errorCode;
  object.reset();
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
    m_bReloadingLines = true;
    m_hReloadLinesThread = std::thread([this] { ReloadPhoneLineThreadProc(this); });
    LogTrace("StartReloadPhoneLineThread - thread handle:%d\n", static_cast<int>(m_hReloadLinesThread.native_handle()));
  } catch (...) {
    LogFatal("StartReloadPhoneLineThread exception\n");
  }
}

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
        const bool exiting = toolbar->m_reloadWait.wait_for(wait, std::chrono::milliseconds(1000),
                                                            [toolbar] { return toolbar->m_bExiting.load(); });
        wait.unlock();
        // The query clears the lines and the line box: it is the window thread's to make.
        if (!exiting) platform::PostWindowMessage(toolbar->m_reflection, WM_RELOAD_PHONE_LINES);
        toolbar->m_bReloadingLines = false;
      }
    } catch (...) {
      LogFatal("ReloadPhoneLineThreadProc Exception - quit");
    }
  }
  LogDebug("ReloadPhoneLineThreadProc exits\n");
  return 0;
}

void CMFToolbar::StopReloadPhoneLineThread() {
  {
    std::lock_guard wait(m_reloadWaitLock);
    m_bExiting = true;
  }
  m_reloadWait.notify_all();
  if (m_hReloadLinesThread.joinable()) m_hReloadLinesThread.join();
}
