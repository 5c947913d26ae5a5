/*
 * Keeps phone lines and buttons in step with the call controller's messages and with the list
 * items that show them. AddQueriedLine fills the model, SelectAfterLineQuery makes the first
 * selection, and ApplyCallInfo then moves items, copies lines for second calls and selects again
 * as calls change. m_PhoneLines owns the lines, while buttons and items point at them, so those
 * pointers have to go before a line is erased. A line's m_nItemIndex is its item's position,
 * negative when it has none, and has to be corrected whenever items move.
 */
#include "addincommon/LineModel.h"

#include <algorithm>

#include "addincommon/AddinLog.h"
#include "addincommon/RequestPayload.h"

using namespace line_state;

namespace {

// A missing button counts as ordinary, so a line whose button is unknown can still be selected.
bool SpecialOrIgnored(const PhoneButton* button) {
  return button && (IsSpecialDN(button->buttonFunction) || button->ignored);
}

}  // namespace

// ---- lookups ------------------------------------------------------------------------------------------------
PhoneLine* PhoneLineModel::FindPhoneLine(int lineId, int addressId, const std::string& phoneId) {
  // A second call on one address leaves several lines with the same three ids. The first in the
  // list is returned, and DropEndedCallCopy uses that to tell the line to keep from its copies.
  for (const auto& line : m_PhoneLines) {
    if (line->lineId == lineId && line->addressId == addressId && line->phoneId == phoneId) return line.get();
  }
  return nullptr;
}

PhoneButton* PhoneLineModel::FindPhoneButton(int buttonId) {
  // The buttons are held by value, so a returned pointer must not be used after ForgetLines.
  for (PhoneButton& button : m_PhoneButtons) {
    if (button.buttonId == buttonId) return &button;
  }
  return nullptr;
}

PhoneSettingsRecord* PhoneLineModel::FindUserPhone(const std::string& phoneName) {
  for (PhoneSettingsRecord& phone : m_Phones) {
    if (phone.phoneName == phoneName) return &phone;
  }
  return nullptr;
}

int PhoneLineModel::GetDNIdleLinesCount(int buttonId, int excludedLineId, bool excludeSpecial) {
  int count = 0;
  const PhoneButton* button = FindPhoneButton(buttonId);
  // With excludeSpecial, a special button reports no idle lines whatever its lines are doing.
  if (!(excludeSpecial && button && IsSpecialDN(button->buttonFunction))) {
    for (const auto& line : m_PhoneLines) {
      count += line->callState == kIdle && line->buttonId == buttonId && line->lineId != excludedLineId;
    }
  }
  LogDebug("GetDNIdleLinesCount - count:%d", count);
  return count;
}

PhoneLine* PhoneLineModel::FindDNIdleLine(int buttonId, int excludedLineId) {
  LogTrace("FindDNIdleLine");
  for (const auto& line : m_PhoneLines) {
    if (line->callState != kIdle || line->buttonId != buttonId || line->lineId == excludedLineId) continue;
    const PhoneButton* button = FindPhoneButton(line->buttonId);
    // GetDNIdleLinesCount does not look at this flag, so the result can be null even when the
    // count is above zero.
    if (button && button->ignored) continue;
    return line.get();
  }
  return nullptr;
}

std::u16string PhoneLineModel::GetPhoneStatusDescription(const CallInfoRecord* record) {
  LogDebug("GetPhoneStatusDescription");
  if (!record) return {};
  const PhoneLine* line = FindPhoneLine(record->lineId, record->addressId, record->phoneId);
  // A line the model knows decides the button; the record's own button id serves only when no line
  // matches.
  const PhoneButton* button = FindPhoneButton(line ? line->buttonId : record->buttonId);
  return PhoneStatusDescription(*record, button,
                                [this](uint32_t id, const char16_t* fallback) { return LineWord(id, fallback); });
}

std::string PhoneLineModel::LineSelectPayload(const PhoneLine& line) {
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

int PhoneLineModel::PhoneStatusCode(const std::string& status) {
  // The position is the returned code: "Connected" gives 0, "Reset" 2, and an unknown or
  // differently cased word -1. The loop's 7 has to match the number of entries.
  static const char* const kStatuses[] = {"Connected",        "Disconnected",      "Reset",          "SocketReadError",
                                          "SocketWriteError", "OpenRecorderError", "OpenPlayerError"};
  for (int i = 0; i < 7; ++i) {
    if (status == kStatuses[i]) return i;
  }
  return -1;
}

// ---- items --------------------------------------------------------------------------------------------------
PhoneLine* PhoneLineModel::InsertPhoneLine(int index, PhoneLine* line, bool copy, int indent) {
  LogDebug("InsertPhoneLine");
  // With copy, the model makes and owns a new line, and the rest of the method works on that one.
  // Without it, the line passed in must already belong to the model, as only an item is added.
  if (copy) {
    std::unique_ptr<PhoneLine> made = CopyPhoneLine(*line);
    line = made.get();
    // Clamped to the list's range: with 4 lines, both -1 and 9 append at position 4.
    const size_t at = index < 0 ? m_PhoneLines.size() : std::min(static_cast<size_t>(index), m_PhoneLines.size());
    m_PhoneLines.insert(m_PhoneLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
  }
  const int at = AddLineItem(index, line, indent);
  // Null tells the caller that the line got no item; its index is left as it was.
  if (at < 0) return nullptr;
  line->m_nItemIndex = at;
  const int count = LineItemCount();
  // The items behind the new one have moved by one. After an insertion at 2 that makes 5 items,
  // the lines of items 3 and 4 are raised.
  for (int i = at + 1; i < count; ++i) {
    if (PhoneLine* behind = LineOfItem(i)) ++behind->m_nItemIndex;
  }
  return line;
}

void PhoneLineModel::DestroyPhoneLine(const PhoneLine& line) {
  const int lineId = line.lineId, addressId = line.addressId;
  const std::string phoneId = line.phoneId;
  for (auto it = m_PhoneLines.begin(); it != m_PhoneLines.end(); ++it) {
    if ((*it)->lineId != lineId || (*it)->addressId != addressId || (*it)->phoneId != phoneId) continue;
    for (PhoneButton& button : m_PhoneButtons) {
      // Cleared before the erase, which would otherwise leave the button pointing at a destroyed
      // line.
      if (button.assignedLine == it->get()) button.assignedLine = nullptr;
    }
    // Only the first match goes, and the iterator is not used again after the erase. The list item
    // is not touched here.
    m_PhoneLines.erase(it);
    return;
  }
}

bool PhoneLineModel::DropEndedCallCopy(PhoneLine* line) {
  // The line query made the first line of an address; every later one is a copy.
  if (!line || line->callState != kIdle || FindPhoneLine(line->lineId, line->addressId, line->phoneId) == line) {
    return false;
  }
  for (const PhoneButton& button : m_PhoneButtons) {
    // A copy that now stands for its button has to stay, or assignedLine would point at a
    // destroyed line.
    if (button.assignedLine == line) return false;
  }
  DeletePhoneLine(line, false);
  if (line->m_nItemIndex >= 0) return false;  // the box kept its entry: the entry still points at it
  LogDebug("ProcessCallInfoMessage - call ended on a copy of line id:%d - copy removed", line->lineId);
  // Found by address, because the ids would match the original line too. Callers must drop their
  // own pointer when this returns true.
  std::erase_if(m_PhoneLines, [line](const std::unique_ptr<PhoneLine>& each) { return each.get() == line; });
  return true;
}

void PhoneLineModel::ForgetLines() {
  // The buttons' pointers are cleared before the lines they point at are destroyed.
  for (PhoneButton& button : m_PhoneButtons) button.assignedLine = nullptr;
  m_PhoneLines.clear();
  m_PhoneButtons.clear();
}

// ---- selection ----------------------------------------------------------------------------------------------
void PhoneLineModel::Choose(PhoneLine* line, const PhoneButton* button) {
  // Unlike the selection at the end of ApplyCallInfo, this one also sends the selected-line
  // notification.
  SelectLineItem(line->m_nItemIndex);
  SendSelectedLineNotification(line);
  RefreshButtonStatus(line->callState, line->transferred, button, line);
}

PhoneLine* PhoneLineModel::SelectFirstNonIdleLine() {
  LogDebug("%s", style_.selectNonIdle);
  try {
    for (const auto& line : m_PhoneLines) {
      if (line->callState == kIdle || line->m_nItemIndex < 0) continue;
      const PhoneButton* button = FindPhoneButton(line->buttonId);
      // In this style the search can end without selecting: a busy line on a special button is
      // returned as it is, and one on an ignored button gives null. A non-null result therefore
      // means a busy line was found, not that it was chosen.
      if (style_.specialBusyLineFound && button) {
        if (IsSpecialDN(button->buttonFunction)) return line.get();
        if (button->ignored) return nullptr;
      }
      if (SpecialOrIgnored(button)) continue;
      Choose(line.get(), button);
      return line.get();
    }
    if (style_.noNonIdleLine) LogTrace("%s", style_.noNonIdleLine);
  } catch (...) {
    LogFatal("%s", style_.selectNonIdleException);
  }
  return nullptr;
}

PhoneLine* PhoneLineModel::SelectFirstIdleLine(bool skipSpecial) {
  LogDebug("%s", style_.selectIdle);
  try {
    // The first phone's auto-select button takes precedence over list order, and a negative id
    // means there is none. If the button is unknown, special, ignored or without a line, the
    // search below runs instead.
    if (!m_Phones.empty() && m_Phones.front().autoSelectButton >= 0) {
      const int id = m_Phones.front().autoSelectButton;
      if (const PhoneButton* button = FindPhoneButton(id)) {
        if (SpecialOrIgnored(button)) {
          // The style's text is a format string that must take one int here, and two in the next
          // branch.
          LogTrace(style_.autoSelectSpecial, id);
        } else if (button->assignedLine) {
          LogTrace(style_.autoSelectChosen, id, button->assignedLine->lineId);
          Choose(button->assignedLine, button);
          return button->assignedLine;
        }
      }
    }
    for (const auto& line : m_PhoneLines) {
      if (line->callState != kIdle || line->m_nItemIndex < 0) continue;
      const PhoneButton* button = FindPhoneButton(line->buttonId);
      // skipSpecial governs this search only; the auto-select button above is passed over when
      // special, whatever the caller asked.
      if (skipSpecial && SpecialOrIgnored(button)) continue;
      Choose(line.get(), button);
      return line.get();
    }
    LogTrace("SelectFirstIdleLine - no Idle line found");
  } catch (...) {
    LogFatal("%s", style_.selectIdleException);
  }
  return nullptr;
}

// ---- the line query's replies -------------------------------------------------------------------------------
PhoneLine* PhoneLineModel::AddQueriedLine(const LineQueryResultMessage& message, bool& newButton) {
  // The reply also carries settings of its phone. They are stored before any selection, as
  // SelectFirstIdleLine reads autoSelectButton from the first phone.
  if (PhoneSettingsRecord* phone = FindUserPhone(message.phoneId)) {
    phone->autoSelectButton = message.settings.autoSelectButton;
    phone->mainNumber = message.settings.mainNumber;
    phone->tapiMode = message.settings.tapiMode;
  }
  PhoneButton* button = FindPhoneButton(message.buttonId);
  newButton = false;
  if (button) {
    LogTrace("ProcessLineQuery - button id:%d found", message.buttonId);
  } else {
    LogTrace("ProcessLineQuery - button id:%d not found - create new", message.buttonId);
    PhoneButton made(message.button);
    // Set from the message itself, so that the next reply with this id finds the button and does
    // not create it again.
    made.buttonId = message.buttonId;
    m_PhoneButtons.push_back(made);
    // Points at the stored button, since the local one disappears at the end of the block.
    button = &m_PhoneButtons.back();
    newButton = true;
  }
  auto made = std::make_unique<PhoneLine>();
  // Only the call record is copied; the members PhoneLine adds keep their initial values.
  static_cast<CallInfoRecord&>(*made) = message;
  // A queried line starts idle whatever the reply says, and ApplyCallInfo gives it its real state
  // later.
  made->callState = kIdle;
  PhoneLine* line = made.get();
  m_PhoneLines.push_back(std::move(made));
  // The first line queried for a button becomes the one that stands for it; later lines join
  // without replacing it.
  if (!button->assignedLine) {
    button->assignedLine = line;
    LogTrace("ProcessLineQuery - assign (lineID:%d - addressID:%d - item:%d) to ButtonID:%d", line->lineId,
             line->addressId, line->m_nItemIndex, button->buttonId);
  }
  return line;
}

void PhoneLineModel::SelectAfterLineQuery() {
  if (!SelectFirstNonIdleLine()) {
    SelectFirstIdleLine(true);
    return;
  }
  // The line found may be a special one that was returned without being selected, so the selection
  // is settled here from the current call.
  PhoneLine* current = GetCurrentCall();
  if (current && current->callState != kIdle) {
    SelectLineItem(current->m_nItemIndex);
    RefreshButtonStatus(current->callState, current->transferred, FindPhoneButton(current->buttonId), current);
    return;
  }
  SelectLineItem(0);
  // The count is tested so that no line is asked for when there are no items.
  if (PhoneLine* entry = LineItemCount() > 0 ? LineOfItem(0) : nullptr) {
    RefreshButtonStatus(entry->callState, entry->transferred, FindPhoneButton(entry->buttonId), entry);
  }
}

// ---- the call controller's publications ---------------------------------------------------------------------
void PhoneLineModel::ConvertCallState(CallInfoMessage& message) {
  // Both conversions have to come before ApplyCallInfo, whose tests name neither state: an
  // unconverted kDisconnected would count there as not idle and keep the line occupied.
  if (message.callState == kDisconnected) {
    LogDebug("ProcessCallInfoMessage - convert LINECALLSTATE_DISCONNECTED to LINECALLSTATE_IDLE");
    message.callState = kIdle;
  }
  if (message.callState == kAccepted) {
    LogDebug("ProcessCallInfoMessage - convert LINECALLSTATE_ACCEPTED to LINECALLSTATE_OFFERING");
    message.callState = kOffering;
  }
}

void PhoneLineModel::ApplyCallInfo(CallInfoMessage& message, bool fromController) {
  // The order of the steps matters. The state is first adapted to the button, then items move
  // while the line still holds its old state, then the line for this call id is found or copied,
  // and only then is the message stored. Storing it earlier would hide the change that the item
  // moves and the later comparisons depend on.
  PhoneLine* line = FindPhoneLine(message.lineId, message.addressId, message.phoneId);
  PhoneButton* button = line ? FindPhoneButton(line->buttonId) : nullptr;
  PhoneLine* current = GetCurrentCall();
  // A reference, so each correction below changes the message itself and reaches the copy made
  // from it.
  int& state = message.callState;
  bool changed = false, special = false;
  if (line && button) {
    changed = line->callState != state;
    if (IsMonitorOrWatch(button->buttonFunction)) {
      special = true;
      // Lines of a monitor or watch button have no item of their own and use the position of the
      // button's assigned line.
      line->m_nItemIndex = button->assignedLine ? button->assignedLine->m_nItemIndex : -1;
      if (button->buttonFunction == kButtonMonitor) {
        if (state != kIdle) state = line_state::kBusy;
      } else {
        // A watch button is busy only in these five states and idle in the rest, whereas a monitor
        // button is busy in every state but idle.
        const bool busy = state == kOffering || state == kDialTone || state == kRingBack ||
                          state == line_state::kBusy || state == kConnected;
        state = busy ? line_state::kBusy : kIdle;
      }
    }
    if (button->ignored) {
      LogTrace("ProcessCallInfoMessage - buttonID:%d is ignored - got callState:%d - but default to Idle state ",
               button->buttonId, state);
      state = kIdle;
    }
  }
  // The items of a directory number: its idle line stands for it, its busy lines come right behind.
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
        // Read first, because the insertion overwrites the index. With the assigned line at item
        // 4, it moves to item 5 when it becomes busy, and an idle line of the same button takes
        // over item 4.
        const int i = assigned->m_nItemIndex;
        InsertPhoneLine(i + 1, assigned, false, 3);
        if (PhoneLine* idle = FindDNIdleLine(button->buttonId, assigned->lineId)) assign(idle, i);
      }
    } else if (state == kIdle) {
      if (line->m_nItemIndex >= 0) {
        // Its item is about to go, so it no longer counts as current; the test further down then
        // finds no current line and asks for a selection.
        if (line == current) current = nullptr;
        DeletePhoneLine(line, false);
      }
      // A busy assigned line means the button had no idle line to show. The line that has just
      // ended takes over its position, and the busy one moves right behind it.
      if (assigned->callState != kIdle) {
        const int i = assigned->m_nItemIndex;
        InsertPhoneLine(i + 1, assigned, false, 3);
        assign(line, i);
      }
    } else if (line->m_nItemIndex < 0) {
      // The message is not stored yet, so the count still sees this line in its old state.
      if (GetDNIdleLinesCount(button->buttonId, -1, false) > 0) {
        InsertPhoneLine(assigned->m_nItemIndex + 1, line, false, 3);
      } else {
        // With no idle line left, the busy line takes over the assigned line's position, and the
        // assigned line is left without one.
        line->m_nItemIndex = assigned->m_nItemIndex;
        assigned->m_nItemIndex = -1;
      }
    }
  }
  // The publication as a line of its own, for the copy a second call on one address needs.
  PhoneLine published;
  static_cast<CallInfoRecord&>(published) = message;
  // Only numbers made up entirely of digits are formatted. An outbound call whose called number is
  // not goes on to the test of the caller's number.
  if (message.callDirection == kCallOutbound && IsAllDigits(message.calledNumber.c_str())) {
    FormatCallNumber(message.calledNumber);
  } else if (IsAllDigits(message.callerNumber.c_str())) {
    FormatCallNumber(message.callerNumber);
  }
  bool select = false;
  if (!line) {
    LogError("ProcessCallInfoMessage line not found - line id:%d - address id:%d", message.lineId, message.addressId);
  } else {
    // Another call id means a second call on this address. A line already holding that id wins,
    // then the first idle line with the same address. If call 7 keeps the only such line busy,
    // call 8 gets a copy placed right behind it.
    if (message.callId != line->callId) {
      PhoneLine* candidate = line;
      bool matched = false;
      for (const auto& other : m_PhoneLines) {
        if (other.get() == line || other->lineId != line->lineId || other->addressId != line->addressId ||
            other->phoneId != line->phoneId) {
          continue;
        }
        if (other->callId == message.callId) {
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
          // The new line enters the list as idle, so the comparison with the message's state below
          // sees a change.
          if (style_.secondCallLineStartsIdle) published.callState = kIdle;
          line = InsertPhoneLine(candidate->m_nItemIndex + 1, &published, true, 0);
          // Without its item the call has no line to show it on (the host has said why).
          if (!line) return;
        } else {
          line = candidate;
        }
      }
    }
    if (!current) {
      select = true;
    } else if (!special) {
      // While the current call is connected, another line that starts ringing does not take the
      // selection, but one that reaches ring-back or connected does. If the current line is merely
      // busy, any inbound call that is not idle takes it.
      select = (current->callState == line_state::kBusy && state != kIdle && message.callDirection == kCallInbound) ||
               (current->callState == kIdle && state != kIdle) || (current->callState != kIdle && current == line) ||
               state == kRingBack || state == kConnected;
    }
    // Has to run before TakeCallPart, after which the line and the message would no longer differ.
    if (fromController && select &&
        (line->callState != state || line->conference != message.conference ||
         line->transferred != message.transferred)) {
      line->remoteMultiline = message.remoteMultiline;
    }
    line->TakeCallPart(message);
    bool rewrite = true;
    if (line->m_bNameFromContact) {
      // Puts the contact's name back after the message has been taken; while the call is still
      // ringing, the line's text is then left alone.
      line->OtherPartyName() = line->m_Contact.displayName;
      if (state == kRingBack || state == kOffering) rewrite = false;
    }
    if (rewrite) RewriteCallLine(line);
    if (fromController && line->callState == kIdle) {
      if (line->m_bHasContact) {
        line->m_bHasContact = false;
        line->m_bNameFromContact = false;
        LineContactCleared();
      }
      // The copy is destroyed when this returns true, so the pointer is cleared for the test after
      // this block.
      if (DropEndedCallCopy(line)) line = nullptr;
      // The other lines decide what is selected now.
      if (!SelectFirstNonIdleLine()) SelectFirstIdleLine(true);
      // The selection has just been made from the remaining lines and must not be moved again
      // below.
      select = false;
    } else if (line->callState == kRingBack) {
      // Changes only the message the caller gets back, as the line has already taken its numbers.
      FormatCallNumber(message.calledNumber);
    }
  }
  if (select && line) {
    PhoneLine* shown = line;
    if (shown->m_nItemIndex < 0) {
      const PhoneButton* own = FindPhoneButton(shown->buttonId);
      // A line without an item is shown through its button's assigned line, and the buttons then
      // follow that line's state.
      shown = own ? own->assignedLine : nullptr;
    }
    if (shown && shown->m_nItemIndex >= 0) {
      SelectLineItem(shown->m_nItemIndex);
      RefreshButtonStatus(shown->callState, shown->transferred, FindPhoneButton(shown->buttonId), shown);
    }
  }
}

bool PhoneLineModel::PrepareCallState(CallInfoMessage& message) {
  PhoneLine* found = FindPhoneLine(message.lineId, message.addressId, message.phoneId);
  if (!found) {
    LogError("ProcessCallStateMessage - can't find phone lineId:%d - addrID:%d- quit", message.lineId,
             message.addressId);
    return false;
  }
  PhoneLine& line = *found;
  const int was = line.callState, now = message.callState;
  // These steps run backwards, so the message is taken as late and the known state is kept:
  // ring-back after connected stays connected. Dial tone after connected does pass.
  if ((was == kConnected && (now == kOffering || now == kRingBack)) || (was == kRingBack && now == kDialTone)) {
    LogWarn("ProcessCallInfoMessage - disordered Call Info - using fix - pLine callstate:%d - msg callstate:%d", was,
            now);
    message.callState = was;
  }
  line.remoteMultiline = message.remoteMultiline;
  // The line part of the message is replaced by the model's, so a caller that gets true goes on
  // with the model's line data.
  static_cast<LineRecord&>(message) = line;
  return true;
}

bool PhoneLineModel::ApplyButtonInfo(const PhoneButtonRecord& record) {
  PhoneButton* button = FindPhoneButton(record.buttonId);
  if (!button) {
    LogWarn("ProcessPhoneButtonInfoUpdateNotification - buttonID:%d not found", record.buttonId);
    return false;
  }
  PhoneLine* assigned = button->assignedLine;
  static_cast<PhoneButtonRecord&>(*button) = record;
  // Put back after the assignment, so the button keeps its line whatever the new record brings.
  button->assignedLine = assigned;
  if (assigned) {
    UpdatePhoneLineDescription(assigned);
    RefreshButtonStatus(assigned->callState, assigned->transferred, button, assigned);
  }
  return true;
}

void PhoneLineModel::ApplyCallInfoLookup(const CallInfoLookupMessage& lookup) {
  PhoneLine* line = FindPhoneLine(lookup.lineId, lookup.addressId, lookup.phoneId);
  if (!line) {
    LogError("ProcessCallInfoLookup - phone line not found");
    return;
  }
  const ContactInfo contact = static_cast<const ContactRecord&>(lookup);
  // With this flag set, ApplyCallInfo writes the contact's name again after each message it takes
  // for the line.
  line->m_bNameFromContact = true;
  line->m_Contact = contact;
  line->OtherPartyName() = contact.displayName;
  UpdatePhoneLineContact(contact, line);
}
