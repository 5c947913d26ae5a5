// Who is on the other end of a call: the tray window names the party of an offered call, of a ring-back and of a
// call that became connected or held from the names and numbers the call controller reports, attaches that contact
// to the call, publishes it to the add-ins, puts an offered call into the Answer submenu and raises the call's
// balloon. No directory or Outlook look-up is made for a call. Everything here runs on the GUI thread.
#include <QString>

#include <memory>
#include <string>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/ZvLoggerUtil.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"

using namespace platform::ui;

namespace {

// The balloon of a call: a close button, a right-button release closes it, top-most, and it deletes itself.
constexpr uint32_t kCallBalloonOptions = CallBalloonWindow::unSHOW_CLOSE_BUTTON |
                                         CallBalloonWindow::unCLOSE_ON_RBUTTON_UP | CallBalloonWindow::unSHOW_TOPMOST |
                                         CallBalloonWindow::unDELETE_THIS_ON_CLOSE;
// The system's information icon (the balloon shows its own icon in its place).
constexpr uint32_t IDI_INFORMATION = 32516;

// These ids go to Text() for a balloon's wide title. The literal beside each call is what shows
// when no language manager is set.
constexpr uint32_t IDS_UNKNOWN = 30798;
constexpr uint32_t IDS_NO_CALLER_ID = 30799;
constexpr uint32_t IDS_TO_CONFERENCE = 30815;

// These narrow names fill the balloon's name field and the published contact. They do not pass
// through the language manager, so they read the same in each language.
constexpr char kUnknownName[] = "Unknown";
constexpr char kNoCallerIdName[] = "No Caller ID";
constexpr char kToConferenceName[] = "To Conference";
constexpr char kPhoneSource[] = "Phone";
// The fallback balloon's name is not fitted: "Unknown" and nine blanks.
constexpr char kFallbackName[] = "Unknown         ";

// Only leading blanks go: "  Ann " becomes "Ann ". A text of nothing but blanks becomes empty,
// which PartyName then replaces with "Unknown".
std::string StrippedLeading(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The name of a call with a number: the caller's for an inbound call, the called party's otherwise.
std::string PartyName(const CallInfoMessage& msg) {
  // Each call type other than inbound takes the called name, so a message without a set direction
  // is named like an outbound one.
  std::string name = StrippedLeading(msg.call_type == kCallTypeInbound ? msg.caller_name : msg.called_name);
  return name.empty() ? kUnknownName : name;
}

// The comparison is exact and the name is not stripped first, so a marker with a leading blank
// counts as an ordinary name.
bool IsMarker(const std::string& name) { return name == CMyTrayDlg::kConferenceMarker; }

// The called party of a ring-back or a connected or held call with a number: a call to the conference channel
// shows "To Conference" without company or number.
template <typename Texts>
void NameCalledParty(const CallInfoMessage& msg, Texts& texts) {
  // Callers must put the number into texts before this call, because the marker case overwrites it
  // with a blank. Setting it afterwards would show a number beside "To Conference".
  if (IsMarker(msg.called_name)) {
    texts.name = kToConferenceName;
    texts.company = " ";
    texts.number = " ";
  } else {
    // An inbound connected call comes through here too. PartyName then picks the caller's name,
    // although the function speaks of the called party.
    texts.name = PartyName(msg);
  }
}

// The map is read with find, so asking about an unknown call adds no entry. A missing entry and a
// stored 0 both mean "not shown yet".
int FlagOf(const std::map<int, int>& flags, int callId) {
  auto found = flags.find(callId);
  return found == flags.end() ? 0 : found->second;
}

}  // namespace

// ---- the balloon -------------------------------------------------------------------------------------------------

bool CMyTrayDlg::IsConferenceChannelCall(const CallInfoMessage& msg, const std::string& number) {
  // One marker alone is not enough by the names: both sides must carry it, or the number must be a
  // hardware conference number.
  return (IsMarker(msg.called_name) && IsMarker(msg.caller_name)) || isHardwareConfNumber(number.c_str());
}

// Each call balloon of this file is launched here. The ids are set before ListBalloon, so a
// balloon is already tied to its call when it is listed. The returned pointer does not own the
// balloon, which deletes itself on closing; null means that none was launched.
CBalloonHelp* CMyTrayDlg::RaiseCallBalloon(const CallInfoMessage& msg, const CallBalloonTexts& texts) {
  // A missing title is passed as null, not as an empty text. The pointer borrows the buffer of
  // texts, so texts must stay unchanged during the launch.
  const char16_t* wide = texts.wideTitle.empty() ? nullptr : texts.wideTitle.c_str();
  CBalloonHelp* balloon =
      CBalloonHelp::LaunchBalloon(this, texts.name, texts.company, BalloonAnchor(), IDI_INFORMATION,
                                  kCallBalloonOptions, this, texts.link, 0, texts.name, texts.number, texts.company,
                                  msg.line_id, texts.state, wide);
  if (!balloon) return nullptr;
  if (texts.contact) balloon->SetContact(*texts.contact, this);
  balloon->m_callId = msg.call_id;
  balloon->m_phoneId = msg.phone_id;
  if (msg.is_transfered) balloon->ShowHangupTransfer();
  // The balloon takes m_transferSetup as it stands now, so a flow that changes it has to do so
  // before raising the balloon. ProcessLineRingBack does this.
  if (texts.withFlags) {
    balloon->m_pending.transfer = m_transferSetup;
    balloon->m_pending.conference = false;
  }
  // Callers choose whether the balloon learns its identity: a ring-back or connected call without
  // a number leaves it out.
  if (texts.withIdentity)
    balloon->setIdentity(msg.call_id, msg.line_id, msg.caller_number.c_str(), texts.identityNumber.c_str());
  ListBalloon(balloon);
  return balloon;
}

// The text in flow serves the log only, and a call without a balloon is left alone. The pointer is
// not used after HideBalloon, since these balloons delete themselves on closing.
void CMyTrayDlg::HideCallBalloon(int callId, const char* flow) {
  if (CBalloonHelp* balloon = FindCallBalloon(callId)) {
    ZvLoggerUtil::Info("[CMyTrayDlg::%s]: REMOVE BALLOON (CALLID=%d)", flow, callId);
    balloon->HideBalloon(true);
  }
}

// m_callMessages owns one message per call, so storing a newer one deletes the older and ends the
// life of pointers to it. Storing the same pointer again must be skipped: reset would delete the
// very object that the slot keeps.
void CMyTrayDlg::StoreCallMessage(CallInfoMessage* msg) {
  std::unique_ptr<CallInfoMessage>& slot = m_callMessages[msg->call_id];
  if (slot.get() != msg) slot.reset(msg);
}

// The texts are processed first and copied into the contact afterwards, so the add-ins and the
// balloon get the same name and company. The contact must live until this returns, because texts
// points to it.
void CMyTrayDlg::PublishAndRaise(CallInfoMessage* msg, ContactInfo& contact, CallBalloonTexts& texts) {
  ProcessString(&texts.name);
  ProcessString(&texts.company);
  contact.m_displayName = texts.name;
  contact.m_company = texts.company;
  PublishCallInfo(msg, &contact, true, nullptr);
  texts.contact = &contact;
  RaiseCallBalloon(*msg, texts);
}

// The three flows share this path when the other party's number is empty. They differ in log
// texts, in whether the wide title is kept and in whether the balloon gets an identity.
void CMyTrayDlg::IdentifyWithoutNumber(CallInfoMessage* msg, IdentifyFlow flow, int state, const std::string& number) {
  const char* name = flow == IdentifyFlow::kOffering  ? "ProcessLineOffering"
                     : flow == IdentifyFlow::kRingBack ? "ProcessLineRingback"
                                                       : "searchCallIdentifierInformation";
  ContactInfo contact;  // its data source stays "Unknown"
  if (flow == IdentifyFlow::kOffering) {
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineOffering]: NO NUMBER OFFERING");
  } else {
    ZvLoggerUtil::Info("[CMyTrayDlg::%s]: NO NUMBER", name);
    ZvLoggerUtil::Info("[CMyTrayDlg::%s]: Caller Name: %s, Callee Name: %s", name, msg->caller_name.c_str(),
                       msg->called_name.c_str());
  }
  CallBalloonTexts texts;
  if (IsConferenceChannelCall(*msg, number)) {
    if (flow != IdentifyFlow::kOffering) ZvLoggerUtil::Info("[CMyTrayDlg::%s]: TO CONFERENCE CHANNEL", name);
    texts.name = kToConferenceName;
    texts.wideTitle = Text(IDS_TO_CONFERENCE, u"To Conference");
    // An earlier balloon of the call goes before the conference one appears. The ring-back handler
    // leaves this to be done here, since it skips its own removal when either name is the marker.
    HideCallBalloon(msg->call_id,
                    flow == IdentifyFlow::kRingBack ? "ProcessLineRingBack" : "searchCallIdentifierInformation");
  } else {
    texts.name = kNoCallerIdName;
    texts.wideTitle = Text(IDS_NO_CALLER_ID, u"No Caller ID");
  }
  ProcessStringW(texts.wideTitle);
  // Only the offered call shows its title text; the others show the plain name.
  if (flow != IdentifyFlow::kOffering) texts.wideTitle.clear();
  texts.company = " ";
  texts.number = " ";
  texts.link = " ";
  texts.state = state;
  // Only the offered balloon is given call id, line and numbers through setIdentity. For the other
  // flows the identity number set below stays unused.
  texts.withIdentity = flow == IdentifyFlow::kOffering;
  texts.identityNumber = msg->called_number;
  PublishAndRaise(msg, contact, texts);
}

// ---- offered call ------------------------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLineOffering(WPARAM wparam, LPARAM) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessLineOffering]");
  // The message arrives as a heap object that this handler takes over: it ends up in
  // m_callMessages or is deleted here.
  auto* msg = reinterpret_cast<CallInfoMessage*>(wparam);
  if (!msg) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineOffering]");
    return;
  }
  // This tells the catch block who owns the message. Until StoreCallMessage has run it is this
  // handler's to delete; afterwards the map owns it, and a delete here would free it twice.
  bool stored = false;
  try {
    m_transferSetup = false;
    if (FlagOf(m_offeredShown, msg->call_id) != 0) {
      // Already offered: nothing changes, and the repeated notice goes.
      delete msg;
      ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineOffering]");
      return;
    }
    AdjustScreenSize();
    UpdateCall(msg);
    StoreCallMessage(msg);
    stored = true;
    // A call that is not inbound, is shared or has its option off is still updated and stored. It
    // gets no menu item and no balloon, and since it is not marked as shown, a repeated offer is
    // checked afresh.
    if (msg->call_type != kCallTypeInbound || msg->shared ||
        !m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_INCOMING)) {
      ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineOffering]");
      return;
    }
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineOffering]: INBOUND call from %s", msg->caller_number.c_str());

    const std::string item = getNumberForMenuItem(msg);
    const unsigned command = ID_ANSWER_FIRST + static_cast<unsigned>(msg->line_id);
    if (m_answerMenu) {
      // One Answer item per line: a line offered again keeps its item with the newer text.
      if (!GetMenuItem(*m_answerMenu, command, false)) AppendMenuItem(*m_answerMenu, command, platform::Utf16FromUtf8(item));
      else SetMenuItemText(*m_answerMenu, command, false, platform::Utf16FromUtf8(item));
    }
    // The menu keeps its own copy by line, so it does not depend on how long the stored message
    // lives. A newer call on the line replaces it.
    m_answerMenuCalls[msg->line_id] = *msg;
    if (m_answerMenu) addIconItemCommand(*m_answerMenu, command, item.empty() ? IDB_NO_NUMBER : IDB_SELECTED);
    // The mark is set before the balloon is raised, so a second offer of this call is dropped at
    // the top.
    m_offeredShown[msg->call_id] = 1;

    if (msg->caller_number.empty()) {
      IdentifyWithoutNumber(msg, IdentifyFlow::kOffering, call_balloon::kCallStateOffering, msg->caller_number);
    } else {
      ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineOffering]: Checking lookup option");
      ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineOffering]: Checking Outlook option");
      // The number is taken over as it came, without any formatting.
      msg->formattedCallerNumber = msg->caller_number;
      ContactInfo contact;
      contact.m_dataSource = kPhoneSource;
      CallBalloonTexts texts;
      // PartyName is used directly, so an offered call with a number gets no "To Conference"
      // replacement here.
      texts.name = PartyName(*msg);
      texts.number = msg->formattedCallerNumber;
      texts.state = call_balloon::kCallStateOffering;
      texts.withIdentity = true;
      texts.identityNumber = msg->called_number;
      PublishAndRaise(msg, contact, texts);
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineOffering]: *** FATAL ERROR when processing line offering");
    // The fallback reads the message, so it has to come before the delete below.
    RaiseFallbackBalloon(*msg);
    if (!stored) delete msg;
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineOffering]");
}

// It runs inside a catch block, so it has its own try: a second failure is logged and does not
// leave the message handler.
void CMyTrayDlg::RaiseFallbackBalloon(const CallInfoMessage& msg) {
  try {
    m_offeredShown[msg.call_id] = 1;
    CallBalloonTexts texts;
    texts.name = kFallbackName;
    texts.company = " ";
    ProcessString(&texts.company);
    texts.number = " ";
    texts.link = " ";
    texts.state = call_balloon::kCallStateOffering;
    texts.wideTitle = Text(IDS_UNKNOWN, u"Unknown");
    ProcessStringW(texts.wideTitle);
    RaiseCallBalloon(msg, texts);
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineOffering]: *** FATAL ERROR: Failed to pop balloon when exception found");
  }
}

// ---- ring-back ---------------------------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLineRingBack(WPARAM wparam, LPARAM) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessLineRingBack]");
  auto* msg = reinterpret_cast<CallInfoMessage*>(wparam);
  if (!msg) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineRingBack]");
    return;
  }
  m_phone.setSelectedButton(m_phone.getAutoLineButton());
  if (EphoneButton* button = m_phone.getButton(m_phone.getAutoLineButton()))
    m_autoLineCommandId = static_cast<int>(button->getMenuCommandID());

  int state = call_balloon::kCallStateRingBack;
  m_transferSetup = false;
  ZvLoggerUtil::Debug("[CMyTrayDlg::ProcessLineRingback]: is_transfered = %d", msg->is_transfered ? 1 : 0);
  // This comes before the check for a repeated notice, so a notice that is dropped below still
  // updates the transfer and conference state.
  if (msg->is_transfered) {
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineRingback]: CALL IN TRANSFER");
    state = call_balloon::kCallStateOnHoldPendingTransfer;
    m_transferSetup = true;
    m_conferenceByCall[msg->call_id] = false;
  }
  if (FlagOf(m_ringBackShown, msg->call_id) != 0 || FlagOf(m_busyShown, msg->call_id) != 0) {
    // The ring-back or the busy state was already shown: the notice goes.
    delete msg;
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineRingBack]");
    return;
  }
  // Removing the old balloon has its own try, so a failure there does not keep the new one from
  // being raised.
  if (!IsMarker(msg->called_name) && !IsMarker(msg->caller_name)) {
    try {
      HideCallBalloon(msg->call_id, "ProcessLineRingBack");
    } catch (...) {
      ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineRingBack]: *** FATAL ERROR: CAN'T REMOVE BALLOON");
    }
  }

  bool stored = false;
  try {
    AdjustScreenSize();
    UpdateCall(msg);
    StoreCallMessage(msg);
    stored = true;
    if (!msg->shared && m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_OUTGOING)) {
      m_ringBackShown[msg->call_id] = 1;
      // The message is already in m_callMessages, so later readers of the stored call see this
      // state too, for example on hold pending transfer.
      msg->call_state = state;
      if (msg->called_number.empty()) {
        IdentifyWithoutNumber(msg, IdentifyFlow::kRingBack, state, msg->called_number);
      } else {
        msg->formattedCalledNumber = msg->called_number;
        ContactInfo contact;
        contact.m_dataSource = kPhoneSource;
        ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineRingBack]: Checking Outlook option");
        CallBalloonTexts texts;
        texts.number = msg->called_number;
        NameCalledParty(*msg, texts);
        // For a conference call NameCalledParty has replaced the number with a blank, and the
        // formatted number follows it. The identity number below keeps the number that was called.
        msg->formattedCalledNumber = texts.number;
        texts.link = " ";
        texts.state = state;
        texts.withFlags = true;
        texts.withIdentity = true;
        texts.identityNumber = msg->called_number;
        PublishAndRaise(msg, contact, texts);
      }
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineRingBack]: *** FATAL ERROR");
    if (!stored) delete msg;
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineRingBack]");
}

// ---- connected or held call --------------------------------------------------------------------------------------

void CMyTrayDlg::requestNewInfo(CallInfoMessage* msg) {
  // The old balloon is removed and the call identified anew. The message may be the stored one
  // itself, which StoreCallMessage allows for.
  if (!msg) return;
  HideCallBalloon(msg->call_id, "searchCallIdentifierInformation");
  searchCallIdentifierInformation(msg);
}

void CMyTrayDlg::searchCallIdentifierInformation(CallInfoMessage* msg) {
  try {
    if (msg) IdentifyCall(msg);
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::searchCallIdentifierInformation]: *** FATAL ERROR");
  }
  // The conference handling runs even after a failed identification, and also with a null message.
  ProcessConfCallInfo(msg);
}

void CMyTrayDlg::IdentifyCall(CallInfoMessage* msg) {
  // Storing comes first, so the message has an owner before anything later can throw.
  StoreCallMessage(msg);
  const bool outbound = msg->call_type == kCallTypeOutbound;
  const bool shown = (outbound && m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_OUTGOING)) ||
                     (!outbound && m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_INCOMING));
  // The connected line, call and conference state are noted before the options are looked at, so
  // they are right even when no balloon is shown.
  if (msg->call_state == call_balloon::kCallStateConnected) {
    m_connectedLineId = msg->line_id;
    m_connectedCallId = msg->call_id;
    m_conferenceByCall[msg->call_id] = msg->is_conference;
    m_conferenceSetup = msg->is_conference;
  }
  // The other party is the called side for an outbound call and for a ring-back of either
  // direction. Otherwise it is the caller.
  const bool calledSide = outbound || msg->call_state == call_balloon::kCallStateRingBack;
  const std::string number = calledSide ? msg->called_number : msg->caller_number;
  if (msg->shared || !shown) return;
  if (number.empty()) {
    IdentifyWithoutNumber(msg, IdentifyFlow::kConnected, msg->call_state, number);
    return;
  }
  AdjustScreenSize();
  // Marking the call here keeps a late ring-back or offering notice from raising a second balloon.
  if (msg->call_state == call_balloon::kCallStateRingBack) m_ringBackShown[msg->call_id] = 1;
  if (msg->call_state == call_balloon::kCallStateOffering) m_offeredShown[msg->call_id] = 1;
  (calledSide ? msg->formattedCalledNumber : msg->formattedCallerNumber) = number;
  ContactInfo contact;
  contact.m_dataSource = kPhoneSource;
  ZvLoggerUtil::Info("[CMyTrayDlg::searchCallIdentifierInformation]: Checking Outlook option");
  CallBalloonTexts texts;
  texts.number = number;
  NameCalledParty(*msg, texts);
  texts.link = " ";
  texts.state = msg->call_state;
  texts.withFlags = true;
  texts.withIdentity = true;
  texts.identityNumber = number;
  PublishAndRaise(msg, contact, texts);
}

// ---- look-up results ---------------------------------------------------------------------------------------------

// The names come from the call itself: a directory answer for a caller changes nothing.
void CMyTrayDlg::ProcessCorporateDirQueryResult(WPARAM wparam, LPARAM) {
  // The answer is a heap object handed over with the message, so it must be freed even though it
  // is not used.
  delete reinterpret_cast<DirQueryResultMessage*>(wparam);
}

void CMyTrayDlg::ProcessPersonalDirQueryResult(WPARAM wparam, LPARAM) {
  delete reinterpret_cast<DirQueryResultMessage*>(wparam);
}

// ---- the older launcher ------------------------------------------------------------------------------------------

CBalloonHelp* CMyTrayDlg::popupBalloon(ContactInfo* contact, CCallInfo* call) {
  // The result is null for a missing argument, when an open balloon already shows this number, and
  // when the launch fails.
  if (!contact || !call) return nullptr;
  std::string name = contact->m_displayName.empty() ? kUnknownName : contact->m_displayName;
  std::string company = contact->m_company;
  const bool outbound = call->getCallType() == CALL_TYPE_OUTBOUND;
  const std::string number = outbound ? call->getCalledParty() : call->getCallingParty();
  ProcessString(&name);
  ProcessString(&company);
  // The add-ins are told before the look for an open balloon, so they hear of the call even when
  // no new one is raised.
  NotifyCallInfo(contact, call);
  CBalloonHelp* open = FindCallBalloon(call->getCallID());
  // An open balloon of the call that shows another party gives way.
  if (open && open->HeaderText(2).trimmed().compare(QString::fromStdString(number), Qt::CaseInsensitive) != 0) {
    open->HideBalloon(true);
    // The hidden balloon may be gone, so its pointer is not used again and the list is asked once
    // more.
    open = FindCallBalloon(call->getCallID());
  }
  if (open) return nullptr;
  // This message lives on the stack and only lends its ids to the balloon. It must not reach
  // StoreCallMessage, which would take ownership of it.
  CallInfoMessage msg;
  msg.call_id = call->getCallID();
  msg.phone_id = call->getPhoneID();
  msg.line_id = call->getLineID();
  CallBalloonTexts texts;
  texts.name = name;
  texts.company = company;
  texts.number = number;
  texts.link = " ";
  texts.state = call->getCallState();
  texts.contact = contact;
  texts.withFlags = true;
  return RaiseCallBalloon(msg, texts);
}
