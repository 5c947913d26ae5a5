// What passes between applications, the line and the phone beyond the call states: the device-specific
// features, the tone and ring wave files, the digits sent at the inside dial tone, the display prompts, lamps,
// keypad buttons, forward status and the time-and-date answer of a pickup.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "phoneproto/LankoMessageIds.h"
#include "platform/base/base.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/NameTables.h"
#include "tsp/Source/PhoneDevice.h"
#include "tsp/Source/TspRegistry.h"
#include "tsp/Source/TspTrace.h"

using platform::RegRoot;

namespace {

constexpr const char* kTonesKey = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Tones";
constexpr int kToneInsideDial = 33;
constexpr int kToneLineBusy = 35;
constexpr int kToneReorder = 37;
constexpr int kToneHold = 53;
constexpr int kRingOff = 1;
constexpr int kRingInside = 2;
constexpr int kRingOutside = 3;
constexpr int kRingFeature = 4;
constexpr int kStimulusVoiceMail = 15;
constexpr uint32_t kLampModes = 6;  // 0 to 5
constexpr uint32_t kLampOff = 1;
// At this count a one-second file would play for more than 27 hours, so an application's wave in
// practice runs until something calls Stop on the tone player.
constexpr uint32_t kApplicationWaveCount = 100000;
constexpr uint32_t kToneRepeats = 3;
constexpr uint32_t kHoldToneRepeats = 1;
constexpr uint32_t kRingRepeats = 3;
// PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO: line instance, call reference, soft key.
constexpr size_t kPressWithInfoSize = 12;
// PHONEBUTTONFUNCTION_MONITOR: the number follows 12 bytes that are not read.
constexpr size_t kMonitorNumberAt = 12;
constexpr size_t kMonitorNumberSize = 512;
constexpr uint32_t kDisplayCallInfoMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;

bool LocalMode() { return TspProvider().localMode; }

// The wave file configured for a tone or ring mode and how often to play it; false when no such file exists.
bool ToneFile(const char* name, uint32_t defaultCount, std::string& file, uint32_t& count) {
  // Two values are read from kTonesKey: one called name holds the path, and one called name plus
  // "RepeatCount" holds the count. A tone named X therefore uses X and XRepeatCount.
  char path[512];
  GetRegistryString(RegRoot::LocalMachine, kTonesKey, name, path, "", sizeof path);
  const std::string countName = std::string(name) + "RepeatCount";
  count = GetRegistryDWORD(RegRoot::LocalMachine, kTonesKey, countName.c_str(), defaultCount);
  file = path;
  TSP_TRACE(TRACE_DEVICE, "Try to play wave file : %s", path);
  struct stat info {};
  // file and count are filled in even when the result is false, so callers must go by the result
  // alone. The path is checked anew for each tone or ring, so a changed setting takes effect at
  // the next one.
  return !file.empty() && ::stat(path, &info) == 0;
}

// A text of the block that ends inside it.
const char* BlockText(const void* params, uint32_t size, size_t from) {
  const auto* bytes = static_cast<const char*>(params);
  // The range test has to come first: size - from is unsigned, and with size 10 and from 12 it
  // would wrap to a huge length. With size 16 and from 12, the ending zero must lie in the last
  // four bytes.
  if (from >= size || !std::memchr(bytes + from, 0, size - from)) return nullptr;
  return bytes + from;
}

int32_t BlockInt(const void* params, size_t at) {
  int32_t value;
  // Copied byte by byte because the block comes from the application with no promised alignment.
  // The caller must have checked that at + 4 bytes lie within the block, since no size reaches
  // this function.
  std::memcpy(&value, static_cast<const uint8_t*>(params) + at, sizeof value);
  return value;
}

// An application's wave file is played only when it is a regular file: a device or a pipe would hold the player.
bool IsRegularFile(const char* path) {
  struct stat info {};
  // stat follows symbolic links, so a link that leads to a regular file passes, while one that
  // leads to a pipe does not.
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

void SendDisplayEvent(uint32_t addressId) {
  TPhoneDevice& phone = TspPhoneDevice();
  // The display event goes through the phone device, not the line, so it is dropped while the
  // phone is not open, whatever the state of the line.
  if (!phone.IsOpenWithHandles()) return;
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_DisplayPromptStatusMessage:Sending Display Event");
  phone.SendPhoneState(PHONESTATE_DISPLAY, addressId);
}

}  // namespace

// ---- features -------------------------------------------------------------------------------------------------

int32_t TLineDevice::_lineDevSpecFeature(uint32_t /*unused*/, uint32_t feature, const void* params, uint32_t size) {
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, " + _lineDevSpecFeature Feature=%X,dwSize=%u", feature, size);
  // The failure code is set first and replaced by 0 only once a case has done its work. A break on
  // bad input, or an exception caught below, therefore still reports LINEERR_INVALPARAM; an
  // unknown feature gets its own code.
  int32_t result = LINEERR_INVALPARAM;
  if (!params || size == 0) {
    TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:NULL PARAMS RECEIVED");
    TSP_TRACE(TRACE_DEVICE, " - _lineDevSpecFeature %X", static_cast<uint32_t>(result));
    return result;
  }
  try {
    switch (feature) {
      case PHONEBUTTONFUNCTION_PRESSBUTTON: {
        const char* text = BlockText(params, size, 0);
        if (!text) {
          TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:button text not ended within dwSize");
          break;
        }
        // The button arrives as decimal text: "23" gives 23. atoi gives 0 for text that does not
        // begin with a number, and 0 is treated as no button, so such a request keeps the error
        // result.
        const int button = std::atoi(text);
        TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:Feature=PHONEBUTTONFUNCTION_PRESSBUTTON,Button=%d", button);
        if (button != 0) {
          if (LocalMode()) SendSoftKey(0, 0, button, __FILE__, __LINE__);
          result = 0;
        }
        break;
      }
      case PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO: {
        TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:Feature=PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO");
        if (size < kPressWithInfoSize) {
          TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO needs %zu bytes",
                    kPressWithInfoSize);
          break;
        }
        // The block is three 32-bit integers at offsets 0, 4 and 8, which is just the 12 bytes
        // checked above.
        int lineInstance = BlockInt(params, 0);
        int callRef = BlockInt(params, 4);
        const int button = BlockInt(params, 8);
        TSP_TRACE(TRACE_DEVICE,
                  "_lineDevSpecFeature:Feature=PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO,LineID=%d,CallID=%d,ButtonID=%d",
                  lineInstance, callRef, button);
        if (TCallInfo* call = m_pCallInfoList->FindByCallId(callRef, -1)) {
          lineInstance = call->m_lineInst;
          callRef = call->m_callId;
        } else {
          TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:Feature=PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO CallInfo Not Found");
        }
        TSP_TRACE(TRACE_DEVICE,
                  "_lineDevSpecFeature:Feature=PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO:SendSoftKey(LineID=%d,CallID=%d,"
                  "ButtonID=%d)", lineInstance, callRef, button);
        if (LocalMode()) SendSoftKey(lineInstance, callRef, button, __FILE__, __LINE__);
        result = 0;
        break;
      }
      case kFeaturePlayWave: {
        const char* path = BlockText(params, size, 0);
        if (!path) {
          TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:wave path not ended within dwSize");
        } else if (!IsRegularFile(path)) {
          TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:not a regular file: %s", path);
        } else {
          PlayToneFile(path);
          result = 0;
        }
        break;
      }
      case kFeatureStopWave:
        StopToneFile();
        result = 0;
        break;
      case kFeatureBusyIdle:
        UpdateBusyIdleState();
        result = 0;
        break;
      case PHONEBUTTONFUNCTION_MONITOR: {
        // The number starts behind the 12 leading bytes, so a block of 12 bytes or fewer has no
        // text and fails here.
        const char* text = BlockText(params, size, kMonitorNumberAt);
        if (!text) {
          TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature:monitor number not ended within dwSize");
          break;
        }
        char number[kMonitorNumberSize];
        CopyFieldText(number, text);
        const int lineInstance = FindMonitorLineByNumber(number);
        // Line instances count from 1 here: 0 or less means that no monitored line has the number,
        // and the request then keeps LINEERR_INVALPARAM.
        if (lineInstance > 0) {
          if (LocalMode()) {
            if (m_bSendStimulus) SendStimulusMsg(kStimulusLine, lineInstance, __FILE__, __LINE__);
            if (m_pLanko) m_pLanko->SendSimpleLankoMsg(LankoId::OffHookMessage);
          }
          result = 0;
        }
        TSP_TRACE(TRACE_DEVICE, "PHONEBUTTONFUNCTION_MONITOR number = %s, lineInst = %d", number, lineInstance);
        break;
      }
      default:
        result = LINEERR_INVALFEATURE;
        break;
    }
  } catch (...) {
    TSP_TRACE(TRACE_DEVICE, "_lineDevSpecFeature: exception");
  }
  TSP_TRACE(TRACE_DEVICE, " - _lineDevSpecFeature %X", static_cast<uint32_t>(result));
  return result;
}

void TLineDevice::PlayToneFile(const char* path) {
  // _lineDevSpecFeature already holds this mutex when it gets here, so the mutex must allow the
  // same thread to lock it again; a plain one would deadlock.
  TMutexGuard guard(*m_LineDeviceMutex);
  if (!LocalMode()) return;
  if (ITone* player = GetToneThreadInstance()) {
    // The running sound is stopped before the path is looked at. That is what lets StopToneFile
    // share this method: a null path stops and starts nothing.
    player->Stop();
    if (path) player->PlayWavFile(path, kApplicationWaveCount);
  }
}

void TLineDevice::StopToneFile() { PlayToneFile(nullptr); }

// ---- tones and rings ------------------------------------------------------------------------------------------

void TLineDevice::fire_StartTone(int tone) {
  // A successful LockForEvent has no guard object behind it, so each way out after this line must
  // unlock by hand. An early return added without Unlock would leave the line locked for later
  // events and operations.
  if (!LockForEvent()) return;
  if (!m_htLine) {
    m_LineDeviceMutex->Unlock();
    return;
  }
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_StartTone(%s)", GetToneName(tone));
  // Sound is produced only in local mode, but the part after this block runs in both modes,
  // because the tone also tells how far a call has got.
  if (LocalMode()) {
    if (ITone* player = GetToneThreadInstance()) {
      // Stopping comes before the file lookup, so the previous tone ends even when the new one has
      // no wave file.
      player->Stop();
      std::string file;
      uint32_t count = 0;
      if (ToneFile(GetToneName(tone), 0, file, count)) {
        // ToneFile was given 0 as its default, so a missing count and a configured 0 look the same
        // here. Both become 1 for the hold tone and 3 for other tones; a configured 5 stays 5.
        if (count == 0) count = tone == kToneHold ? kHoldToneRepeats : kToneRepeats;
        player->Stop();
        player->PlayWavFile(file.c_str(), count);
      }
    }
  }
  if (tone == kToneInsideDial) {
    OnInsideDialTone();
  } else if (tone == kToneLineBusy || tone == kToneReorder) {
    TSP_TRACE(TRACE_DEVICE, tone == kToneLineBusy ? "fire_StartTone:toneEnum_LineBusyTone"
                                                  : "fire_StartTone:toneEnum_ReorderTone");
    // The tone names no call, so the call is guessed from its state. A busy tone looks first for a
    // call in ringback, a reorder tone for one still at dial tone; either falls back to a call
    // that is dialing. With none of these, no state is reported.
    const uint32_t first = tone == kToneLineBusy ? LINECALLSTATE_RINGBACK : LINECALLSTATE_DIALTONE;
    TCallInfo* call = m_pCallInfoList->FindLocalByState(first, -1);
    if (!call) call = m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALING, -1);
    if (call) ReportState(call, LINECALLSTATE_BUSY, __LINE__);
  }
  m_LineDeviceMutex->Unlock();
}

// The moment the digits that earlier operations stored go out.
void TLineDevice::OnInsideDialTone() {
  // Called by fire_StartTone with the line locked. A call at dial tone is served first, and a
  // connected call is looked at only when there is none, so one tone sends the digits of one call
  // at most.
  TSP_TRACE(TRACE_DEVICE, "fire_StartTone:toneEnum_InsideDialTone");
  if (TCallInfo* call = m_pCallInfoList->FindLocalByState(LINECALLSTATE_DIALTONE, -1)) {
    TSP_TRACE(TRACE_DEVICE, "Call Found LINECALLSTATE_DIALTONE %s", call->m_szDestAddress);
    // A destination address takes precedence over stored digits: the digits are looked at only
    // when the address is empty, as in the records that _lineForward and _linePickupCall create.
    if (call->m_szDestAddress[0]) {
      if (LocalMode()) SendDigits(call->m_szDestAddress, __FILE__, __LINE__);
    } else if (call->m_szDigits[0]) {
      switch (call->m_digitsType) {
        case kDigitsPickup:
        case kDigitsGroupPickup:
          // The pickup number goes out once the server has answered the time-and-date request.
          if (LocalMode() && m_pLanko) {
            m_pLanko->SendSimpleLankoMsg(LankoId::TimeDateReqMessage);
            TSP_TRACE(TRACE_DEVICE, "SendSimpleLankoMsg()");
          }
          // Despite its name this holds a call reference, not a pointer, and 0 means that no
          // pickup is waiting. The digits stay in the record until fire_BrelTimeDate finds the
          // call by this number and sends them.
          m_pGroupPickupCallInfo = call->m_callId;
          break;
        case kDigitsForward:
          TSP_TRACE(TRACE_DEVICE, "Send Forward's Digits %s", call->m_szDigits);
          if (LocalMode()) {
            if (m_pLanko) m_pLanko->SendKeypads(call->m_szDigits);
            // The call existed only to carry the forward digits, so it is ended right after them.
            // Ending it first would leave the digits without a call.
            SendSoftKey(call->m_lineInst, call->m_callId, kSoftKeyEndCall, __FILE__, __LINE__);
          }
          // Cleared so that another inside dial tone does not send the same forward digits a
          // second time.
          call->ClearDigits();
          break;
        default:
          break;
      }
    }
    return;
  }
  if (TCallInfo* call = m_pCallInfoList->FindLocalByState(LINECALLSTATE_CONNECTED, -1)) {
    TSP_TRACE(TRACE_DEVICE, "Call Found LINECALLSTATE_CONNECTED %s", call->m_szDestAddress);
    // Only park digits go out on a connected call. Other stored digits stay in the record
    // untouched.
    if (call->m_szDigits[0] && call->m_digitsType == kDigitsPark) {
      TSP_TRACE(TRACE_DEVICE, "Send Park's Digits %s", call->m_szDigits);
      if (LocalMode()) SendDigits(call->m_szDigits, __FILE__, __LINE__);
      call->ClearDigits();
    }
    return;
  }
  TSP_TRACE(TRACE_DEVICE, "fire_StartTone");
}

void TLineDevice::fire_StopTone() {
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_StopTone");
  if (!LockForEvent()) return;
  if (m_htLine && LocalMode())
    if (ITone* player = GetToneThreadInstance()) player->Stop();
  m_LineDeviceMutex->Unlock();
}

// The phone tells inside from outside calls only by the ring, so the origin is written to the
// offered call here, and InitTspCallInfo later passes it to applications. Other ring modes leave
// the origin as it was.
void TLineDevice::MarkOfferedOrigin(int ringMode) {
  TCallInfo* offered = m_pCallInfoList->FindLocalByState(LINECALLSTATE_OFFERING, -1);
  if (!offered) return;
  if (ringMode == kRingOutside) offered->m_dwOrigin = LINECALLORIGIN_EXTERNAL;
  if (ringMode == kRingInside || ringMode == kRingFeature) offered->m_dwOrigin = LINECALLORIGIN_INTERNAL;
}

void TLineDevice::fire_SetRinger(int ringMode) {
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_SetRinger(%d)", ringMode);
  if (!LockForEvent()) return;
  if (m_htLine && LocalMode()) {
    // Rings and tones have separate players, so stopping or starting a ring does not touch a tone
    // that is playing.
    ITone* player = GetRingThreadInstance();
    if (player) {
      TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_SetRinger:Requested to stop current ring");
      player->Stop();
    }
    if (ringMode != kRingOff) {
      // The origin is marked before the player is tested, so it is set even when there is no ring
      // player or no wave file.
      MarkOfferedOrigin(ringMode);
      std::string file;
      uint32_t count = 0;
      // Here 3 is only the default for a missing value. Unlike in fire_StartTone, a configured
      // count of 0 reaches the player unchanged.
      if (player && ToneFile(GetRingModeName(ringMode), kRingRepeats, file, count))
        player->PlayWavFile(file.c_str(), count);
    }
  }
  m_LineDeviceMutex->Unlock();
}

// ---- display, lamp, keypad ------------------------------------------------------------------------------------

void TLineDevice::fire_DisplayPromptStatusMessage(int /*lineInstance*/, int callReference, int promptIndex,
                                                  const char* text, const char* /*rest*/, int /*timeout*/) {
  if (!m_htLine || !LockForEvent()) return;
  if (!IsIdlePrompt(promptIndex, text))
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_DisplayPromptStatusMessage:MsgIndex=%d,Msg=%s,CallRef=%d", promptIndex,
              text ? text : "", callReference);
  // The line's text is stored before any event goes out, so an application that reacts to the
  // event does not find the previous prompt.
  SetDisplayText(text);
  // A negative index stands for no known prompt: the text is shown for address 0 and no call is
  // changed. An unknown call reference ends the same way in the last branch.
  if (promptIndex < 0) {
    SendDisplayEvent(0);
  } else if (TCallInfo* call = FindRecord(callReference)) {
    SendDisplayEvent(static_cast<uint32_t>(call->m_addressId));
    if (text) CopyFieldText(call->m_szDisplay, text);
    if (promptIndex == 104)
      TSP_TRACE(TRACE_DEVICE, "MsgTransfer htCall=%x, hdCall=%x,callRef=%d : %s", call->m_htCall, call->m_hdCall,
                callReference, text ? text : "");
    ApplyPromptToCall(call, promptIndex);
    // Sent after the text was copied into m_szDisplay, because _lineGetCallInfo reads that field
    // when the application asks what changed.
    if (m_htLine && m_lpfnEventProc)
      m_lpfnEventProc(m_htLine, call->m_htCall, LINE_CALLINFO, LINECALLINFOSTATE_DISPLAY, 0, kDisplayCallInfoMediaMode);
  } else {
    SendDisplayEvent(0);
  }
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_ClearPromptStatusMessage(int /*lineInstance*/, int /*callReference*/) {
  if (!LockForEvent()) return;
  SetDisplayText(nullptr);
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_ClearDisplay() {
  if (!LockForEvent()) return;
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_SetLampMessage(int stimulus, int stimulusInstance, int lampMode) {
  TSP_TRACE(TRACE_DEVICE, "fire_SetLampMessage:Type=%d,Instance=%d,Lampmode=%d", stimulus, stimulusInstance, lampMode);
  // The cast turns a negative mode into a very large number, so a single comparison rejects both
  // ends: -1 becomes 4294967295 and fails, as does 6. Only the voice mail lamp of instance 0 gets
  // past this line.
  if (stimulus != kStimulusVoiceMail || stimulusInstance != 0 || static_cast<uint32_t>(lampMode) >= kLampModes) return;
  if (!LockForEvent()) return;
  if (m_htLine && m_lpfnEventProc)
    m_lpfnEventProc(m_htLine, 0, LINE_LINEDEVSTATE,
                    static_cast<uint32_t>(lampMode) == kLampOff ? LINEDEVSTATE_MSGWAITOFF : LINEDEVSTATE_MSGWAITON, 0,
                    0);
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_KeypadButton(int key) {
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_KeypadButton:%d", key);
  if (!LockForEvent()) return;
  if (m_htLine && m_lpfnEventProc)
    if (TCallInfo* call = m_pCallInfoList->FindDigitMonitoring())
      m_lpfnEventProc(m_htLine, call->m_htCall, LINE_MONITORDIGITS, static_cast<uint32_t>(key), LINEDIGITMODE_DTMF,
                      platform::TickCount());
  m_LineDeviceMutex->Unlock();
}

// ---- forward status and time and date -------------------------------------------------------------------------

void TLineDevice::fire_ForwardStatus(ILankoForwardStatus* status) {
  if (!status) return;
  // The status may hold null numbers, which must not reach a %s or the std::string assignment
  // below.
  auto text = [](const char* t) { return t ? t : ""; };
  TSP_TRACE(TRACE_DEVICE, "[+][TLineDevice::fire_ForwardStatus]");
  TSP_TRACE(TRACE_DEVICE, "   [TLineDevice::fire_ForwardStatus]: Active Forward: %d", status->GetActiveForward());
  TSP_TRACE(TRACE_DEVICE, "   [TLineDevice::fire_ForwardStatus]: Line Instance : %d", status->GetLineInst());
  TSP_TRACE(TRACE_DEVICE, "   [TLineDevice::fire_ForwardStatus]: CfwdAll       : %d (Number: %s)",
            status->GetForwardAllActive(), text(status->GetForwardAllDirnum()));
  TSP_TRACE(TRACE_DEVICE, "   [TLineDevice::fire_ForwardStatus]: CfwdBusy      : %d(Number: %s)",
            status->GetForwardBusyActive(), text(status->GetForwardBusyDirnum()));
  TSP_TRACE(TRACE_DEVICE, "   [TLineDevice::fire_ForwardStatus]: CfwdNoan      : %d(Number: %s)",
            status->GetForwardNoAnswerActive(), text(status->GetForwardNoAnswerDirnum()));
  if (!LockForEvent()) return;
  if (LankoLineInfo* line = FindLineByInstance(status->GetLineInst())) {
    struct Kind {
      int active;
      const char* number;
      std::string* stored;
      uint32_t bit;
      const char* trace;
    };
    // One table drives all three kinds, so number, storage and bit cannot drift apart. The stored
    // pointers lead into the line's record and hold only while the line stays locked.
    const Kind kinds[] = {
        {status->GetForwardAllActive(), status->GetForwardAllDirnum(), &line->forwardAll, 1,
         "  [TLineDevice::fire_ForwardStatus]  All: %s"},
        {status->GetForwardBusyActive(), status->GetForwardBusyDirnum(), &line->forwardBusy, 2,
         "  [TLineDevice::fire_ForwardStatus] Busy: %s"},
        {status->GetForwardNoAnswerActive(), status->GetForwardNoAnswerDirnum(), &line->forwardNoAnswer, 4,
         "  [TLineDevice::fire_ForwardStatus] Noan: %s"},
    };
    // The bits are added up for one event: all-calls and no-answer forwarding together give 1 + 4
    // = 5, and 0 tells the application that no forwarding is left.
    uint32_t bits = 0;
    for (const Kind& k : kinds) {
      if (k.active > 0) {
        *k.stored = text(k.number);
        bits |= k.bit;
        TSP_TRACE(TRACE_DEVICE, k.trace, k.stored->c_str());
      } else {
        // An inactive kind loses its old number, so the record does not keep a destination that no
        // longer applies.
        k.stored->clear();
      }
    }
    if (m_lpfnEventProc)
      m_lpfnEventProc(m_htLine, 0, LINE_DEVSPECIFICFEATURE, kFeatureForwardStatus, bits, line->addressId);
  } else {
    TSP_TRACE(TRACE_DEVICE, "  [TLineDevice::fire_ForwardStatus]: *** Cannot find line device");
  }
  m_LineDeviceMutex->Unlock();
  TSP_TRACE(TRACE_DEVICE, "[-][TLineDevice::fire_ForwardStatus]");
}

void TLineDevice::fire_BrelTimeDate(int /*reserved*/) {
  TSP_TRACE(TRACE_DEVICE, "[+][fire_BrelTimeDate]");
  if (!LockForEvent()) return;
  if (!m_htLine) {
    TSP_TRACE(TRACE_DEVICE, "[-][fire_BrelTimeDate]: m_htLine = NULL ");
    m_LineDeviceMutex->Unlock();
    return;
  }
  // The waiting call is looked up afresh by its reference, because it may have left the list since
  // the tone. The 0 test keeps an ordinary time and date from being matched to a call.
  TCallInfo* call = m_pGroupPickupCallInfo != 0 ? FindRecord(m_pGroupPickupCallInfo) : nullptr;
  if (!call) {
    TSP_TRACE(TRACE_DEVICE, "[fire_BrelTimeDate]: m_pGroupPickupCallInfo = NULL");
  } else if (call->m_dwCallState != LINECALLSTATE_IDLE) {
    TSP_TRACE(TRACE_DEVICE, "[fire_BrelTimeDate]: Send %s = %s", call->GetDigitsTypeName(), call->m_szDigits);
    if (LocalMode()) SendDigits(call->m_szDigits, __FILE__, __LINE__);
    call->ClearDigits();
  }
  // The pickup's digits went out (or its call is over): a later time and date sends nothing.
  m_pGroupPickupCallInfo = 0;
  TSP_TRACE(TRACE_DEVICE, "[-][fire_BrelTimeDate]");
  m_LineDeviceMutex->Unlock();
}
