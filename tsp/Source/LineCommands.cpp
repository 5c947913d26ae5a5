// The four senders of protocol commands and the speaker command; each traces its "LankoCmd>" line.
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/NameTables.h"
#include "tsp/Source/TspTrace.h"

namespace {

const char* Refused(bool sent) { return sent ? "" : "Can not"; }
// A text that begins with "?" is an unfinished feature code: sent all the same, and marked in the trace.
bool Unfinished(const char* digits) { return digits && digits[0] == '?'; }

}  // namespace

// Without a client the refusal is still traced, with the caller's file and line, and false comes
// back. True means the command was handed to the client, not that the server accepted it.
bool TLineDevice::SendSoftKey(int lineInstance, int callRef, int softKey, const char* file, int line) {
  const bool can = m_pLanko != nullptr;
  const char* name = GetSoftKeyName(softKey);
  const bool speaker = softKey == kSoftKeyNewCall && lineInstance == 0 && callRef == kSpeakerOnCallRef;
  TspTrace(TspTraceLocation(1, file, line), TRACE_DEVICE, "LankoCmd>%s Send softkey %s lineInst = %d callRef = %d",
           !can ? "Can not" : (speaker ? " Turn on speaker by" : ""), name ? name : "?", lineInstance, callRef);
  if (!can) return false;
  m_pLanko->SendSoftKey(lineInstance, callRef, softKey);
  return true;
}

bool TLineDevice::SendStimulusMsg(int stimulus, int lineInstance, const char* file, int line) {
  const bool can = m_pLanko != nullptr;
  TspTrace(TspTraceLocation(1, file, line), TRACE_DEVICE, "LankoCmd>%s SendStimulusMsg type=%s, lineInst = %d",
           Refused(can), GetStimulusName(stimulus), lineInstance);
  if (!can) return false;
  m_pLanko->SendStimulusMsg(stimulus, lineInstance);
  return true;
}

bool TLineDevice::SendDigits(const char* digits, const char* file, int line) {
  const bool can = m_pLanko != nullptr;
  // With a client, "?12" is traced as "Can not", yet it is sent and the result is true. The trace
  // mark and the return value therefore differ for such codes.
  TspTrace(TspTraceLocation(1, file, line), TRACE_DEVICE, "LankoCmd>%s SendDigits '%s'",
           Refused(can && !Unfinished(digits)), digits ? digits : "");
  if (!can) return false;
  m_pLanko->SendDigits(digits ? digits : "");
  return true;
}

bool TLineDevice::SendKeypadsEx(int lineInstance, int callRef, const char* digits, const char* file, int line) {
  const bool can = m_pLanko != nullptr;
  TspTrace(TspTraceLocation(1, file, line), TRACE_DEVICE, "LankoCmd>%s SendKeypadsEx lineInst=%d  callId=%d '%s'",
           Refused(can && !Unfinished(digits)), lineInstance, callRef, digits ? digits : "");
  if (!can) return false;
  // Null digits go out as an empty text, so the client is not handed a null pointer.
  m_pLanko->SendKeypadsEx(lineInstance, callRef, digits ? digits : "");
  return true;
}

// Acts only when the TurnSpeaker option was on at the last connect, the line is no soft phone and
// the provider runs in local mode. The result of the send is dropped, so a missing client shows
// only in the trace.
void TLineDevice::TurnOnSpeaker(const char* file, int line) {
  if (m_bTurnSpeaker && !m_bSoftPhone && TspProvider().localMode)
    SendSoftKey(0, kSpeakerOnCallRef, kSoftKeyNewCall, file, line);
}
