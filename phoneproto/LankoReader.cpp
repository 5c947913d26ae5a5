// The reader thread of the client core: keep-alive, automatic answers, the events of every message, the
// unregister handshake, and the tear-down that ends it.
#include <algorithm>
#include <cstring>

#include "phoneproto/LankoReceived.h"
#include "phoneproto/LankoStationMessages.h"
#include "phoneproto/ZvLankoTapi.h"
#include "platform/base/base.h"

namespace {

// Bytes of the one receive buffer, a local of the reader thread. The next wait overwrites it, so a
// view into a payload is good only while that message is being dispatched.
constexpr int kReaderBuffer = 3000;
// With 3, the connection counts as lost when a further period has passed after the third
// unanswered keep-alive.
constexpr int kMaxMissedKeepAlives = 3;

// The text of a display message: expanded, with its prompt code and what follows the code.
struct DecodedText {
  // ExpandedPrompt keeps its texts in strings of its own, so the argument may go away once this is
  // built.
  explicit DecodedText(std::string_view text) : prompt(ExpandPrompt(text)) {}
  ExpandedPrompt prompt;
};

}  // namespace

void ZvLankoTapi::IgnoredEvent(const char* event) const {
  LANKO_TRACE(3, m_instanceName + " " + event + ": ignored");
}

// Runs on the reader thread before its first read. Call states go out ahead of the request and of
// newer ones from the loop, which keeps their order; an unregister or a stop skips the steps after
// the delay.
void ZvLankoTapi::ReplayAndStart() {
  const auto socket = Socket();
  // The delay is m_readTimeout in milliseconds, at most 10000: 25000 waits 10 seconds. Steps of 20
  // ms let a stop be seen soon.
  if (m_readTimeout > 0) {
    // The start delay, given up early when the object is torn down.
    const uint64_t until = platform::TickCount64() + static_cast<uint64_t>(std::min(m_readTimeout.load(), 10000));
    while (!m_ReadLankoProcessStop && platform::TickCount64() < until) platform::SleepMs(20);
  }
  if (!m_unregistering && !m_ReadLankoProcessStop) {
    for (const CallStateMessage& state : m_pendingCallStates)
      if (m_callback)
        m_callback->fire_CallState(static_cast<int>(state.LineInstance), static_cast<int>(state.CallReference),
                                   state.CallState);
    m_pendingCallStates.clear();
  }
  if (!m_unregistering && !m_ReadLankoProcessStop)
    LANKO_SEND(*socket, LankoEmptyMessage(LankoId::SoftKeyTemplateReqMessage));
}

// Body of the reader thread. A turn of the loop checks the time limits, sends a keep-alive when
// one is due, waits for a message and dispatches it. After the loop come the reset event and,
// unless Destroy has claimed it, the closing of the connection.
void ZvLankoTapi::ReadLankoProcess() {
  const auto socket = Socket();
  if (!socket) return;
  socket->RecordOwnerThread();
  socket->SetNewServer(m_serverVersion >= 10);
  ReplayAndStart();

  LankoReceived<kReaderBuffer> in;
  uint32_t lastKeepAlive = platform::TickCount();
  int missed = 0;
  uint32_t period = static_cast<uint32_t>(m_keepAliveInterval.load());
  uint32_t unregisterStart = 0;
  bool resetReceived = false;

  while (!m_ReadLankoProcessStop) {
    uint32_t now = platform::TickCount();
    // In unregisterStart 0 means not started, so a tick count of 0 is moved to 1.
    if (now == 0) now = 1;
    if (m_unregistering) {
      // The limit for the ack starts on the first turn that sees m_unregistering, and starts anew
      // when the 32-bit tick count has wrapped to a smaller value.
      if (unregisterStart == 0 || now < unregisterStart) unregisterStart = now;
      if (now - unregisterStart > 3000) {
        m_ReadLankoProcessStop = true;  // the UnregisterAck did not come
        break;
      }
    }
    // After a wrap the elapsed time is counted from 0: last 4294960000 and now 500 give 500 ms.
    if (now < lastKeepAlive) lastKeepAlive = 0;
    // The time runs from the last keep-alive sent, so a short interval normally renews it before
    // 15 seconds are over. The flag keeps the event from being fired here twice.
    if (!m_endInitFired && !m_unregistering && now - lastKeepAlive > 15000) {
      m_endInitFired = true;
      if (m_callback) m_callback->fire_EndInit();
    }

    int waitMs = 1500;
    if (m_unregistering) {
      // Short waits, so that the 3000 ms limit above is noticed soon after it has passed.
      waitMs = 200;
    } else {
      const bool due = now - lastKeepAlive >= period;
      // The loop is not left here: with m_unregistering set it goes on until the UnregisterAck
      // comes or the 3000 ms limit ends it.
      if (missed >= kMaxMissedKeepAlives && due) {
        if (m_callback) m_callback->fire_LankoError(1, "Don't receive KeepAliveAck");
        SendUnregister(false);
        m_unregistering = true;
        continue;
      }
      if (missed < kMaxMissedKeepAlives && due) {
        // A count above 0 means that an earlier keep-alive is still unanswered; the ack takes the
        // mark away again.
        if (missed > 0) socket->SetKeepAliveOverdue(true);
        LANKO_SEND(*socket, LankoEmptyMessage(LankoId::KeepAliveMessage));
        ++missed;
        lastKeepAlive = platform::TickCount();
        period = static_cast<uint32_t>(m_keepAliveInterval.load());
      } else if (missed < kMaxMissedKeepAlives) {
        // Shortens the wait so that the next keep-alive is on time: a period of 30000 with 29000
        // ms elapsed leaves 1000, so the wait is 1000 ms instead of 1500.
        const uint32_t left = lastKeepAlive + period - now;
        if (left >= 1 && left <= 1499) waitMs = static_cast<int>(left);
      }
    }

    if (!LANKO_WAIT(in, *socket, waitMs)) {
      if (m_ReadLankoProcessStop) break;  // the tear-down closed the connection
      if (m_callback) m_callback->fire_LankoError(2, "Read Error");
      if (SendUnregister(false)) platform::SleepMs(200);
      break;
    }
    // Nothing came, or less than the 4 bytes of an id: back to the time checks. Below this line
    // the id may be read.
    if (in.Empty()) continue;
    const uint32_t id = in.Id();
    // While unregistering, only Reset and UnregisterAck still pass; even a KeepAliveAck is left
    // out.
    if (m_unregistering && id != LankoId::ResetMessage && id != LankoId::UnregisterAckMessage) {
      LANKO_TRACE(4, "Ignore this message id = 0x" + LankoDump::HexText(id) + " (" +
                         (LankoMessageName(static_cast<int>(id)) ? LankoMessageName(static_cast<int>(id)) : "") + ")");
      continue;
    }
    if (id == LankoId::KeepAliveAckMessage) {
      // One ack settles however many keep-alives were outstanding.
      missed = 0;
      socket->SetKeepAliveOverdue(false);
      continue;
    }
    bool endLoop = false;
    Dispatch(in.data, in.length, resetReceived, endLoop);
    if (endLoop) break;
  }

  // Fired after the loop, not at the Reset itself, so the client hears of it once even when
  // several Resets came.
  if (m_callback && resetReceived) m_callback->fire_DeviceReset();
  // Destroy asks CloseOnce() too: the first to get it does the closing, and the other leaves it
  // alone.
  if (CloseOnce()) {
    if (SendUnregister(false)) {
      LANKO_TRACE(1, m_instanceName + " the reader ends without an Unregister sent before");
      platform::SleepMs(300);
    }
    socket->Close();
  }
  LANKO_TRACE(3, m_instanceName + " reader ends");
}

// Also called without a callback, since it keeps m_transferPending up to date.
void ZvLankoTapi::DispatchPrompt(const LankoDisplayPromptStatusMessage& prompt) {
  ExpandedPrompt text = ExpandPrompt(prompt.m_DisplayMessage);
  if (text.code == -1) {
    // The server shows a plain "Transfer " for the transfer that this client asked for with soft key 4.
    if (text.text == "Transfer " && m_transferPending && m_clearPriNotifySeen) text.code = 104;
    // A plain prompt ends the pending transfer whether or not it was given code 104; a prompt with
    // a code of its own leaves it pending.
    m_transferPending = false;
  }
  if (m_callback)
    m_callback->fire_DisplayPromptStatusMessage(static_cast<int>(prompt.m_LineInstance),
                                                static_cast<int>(prompt.m_CallReference), text.code,
                                                text.text.c_str(), text.rest.c_str(),
                                                static_cast<int>(prompt.m_MessageTimeout));
}

// Handles one message by its id. The caller guarantees at least 4 bytes; the layouts check the
// rest, and a payload too short for its layout is dropped. The loop reads resetReceived and
// endLoop afterwards.
void ZvLankoTapi::Dispatch(const uint8_t* payload, int length, bool& resetReceived, bool& endLoop) {
  const size_t size = static_cast<size_t>(length);
  const uint32_t id = LankoU32(payload, 0);
  auto drop = [&] {
    LANKO_TRACE(1, m_instanceName + " message id = 0x" + LankoDump::HexText(id) + " too short (" +
                       std::to_string(length) + " bytes): dropped");
  };
  // Decodes the fixed layout of the message, or drops a payload that is too short for it.
  auto decoded = [&](auto& message) {
    // The cases decode before they look at cb, so a short message is traced as dropped even
    // without a callback.
    if (DecodeAs(payload, size, message)) return true;
    drop();
    return false;
  };
  ZvLankoEvent* const cb = m_callback;

  switch (id) {
    case LankoId::KeepAliveMessage:
      LANKO_SEND(*Socket(), LankoEmptyMessage(LankoId::KeepAliveAckMessage));
      return;
    case LankoId::KeypadButtonMessage: {
      KeypadButtonMessage m;
      if (decoded(m) && cb) cb->fire_KeypadButton(static_cast<int>(m.KeypadButton));
      return;
    }
    case LankoId::StartToneMessage: {
      StartToneMessage m;
      if (!decoded(m) || !cb) return;
      if (CallbackAtLeast(6))
        cb->fire_StartToneEx(static_cast<int>(m.Tone), m.LineInstance, m.CallReference, 0);
      else
        cb->fire_StartTone(static_cast<int>(m.Tone));
      return;
    }
    case LankoId::StopToneMessage: {
      StopToneMessage m;
      if (!decoded(m) || !cb) return;
      if (CallbackAtLeast(6))
        cb->fire_StopToneEx(m.LineInstance, m.CallReference, 0);
      else
        cb->fire_StopTone();
      return;
    }
    case LankoId::SetRingerMessage: {
      SetRingerMessage m;
      if (decoded(m) && cb) cb->fire_SetRinger(m.RingType);
      return;
    }
    case LankoId::SetLampMessage: {
      SetLampMessage m;
      if (decoded(m) && cb)
        cb->fire_SetLampMessage(static_cast<int>(m.Stimulus), static_cast<int>(m.StimulusInstance),
                                static_cast<int>(m.LampMode));
      return;
    }
    case LankoId::CallInfoMessage:
    case LankoId::StationCallInfoV2Message: {
      // A local of this case: the callback gets a pointer that is good during the call only.
      LankoCallInfo info;
      const bool filled =
          id == LankoId::CallInfoMessage ? info.FillFromV1(payload, size) : info.FillFromV2(payload, size);
      if (!filled) return drop();
      if (cb) cb->fire_CallInfo(&info);
      return;
    }
    case LankoId::ForwardStatMessage: {
      LankoForwardStat status;
      if (!status.Fill(payload, size)) return drop();
      if (!cb) return;
      if (CallbackAtLeast(5))
        cb->fire_ForwardStatus(&status);
      else
        IgnoredEvent("fire_ForwardStatus");
      return;
    }
    case LankoId::DefineTimeDate: {
      DefineTimeDate m;
      if (!decoded(m) || !cb) return;
      if (CallbackAtLeast(9))
        cb->fire_BrelTimeDate(0);
      else
        IgnoredEvent("fire_BrelTimeDate");
      return;
    }
    case LankoId::VersionMessage: {
      VersionMessage m;
      if (!decoded(m) || !cb) return;
      if (CallbackAtLeast(8))
        cb->fire_BrelVersionAck(LankoDump::FixedText(m.RequiredVersion, sizeof m.RequiredVersion).c_str());
      else
        IgnoredEvent("fire_BrelVersionAck");
      return;
    }
    case LankoId::ClearDisplay:
      if (cb) cb->fire_ClearDisplay();
      return;
    case LankoId::ResetMessage:
      // The loop keeps running after this; the UnregisterAck ends it, and resetReceived then
      // brings fire_DeviceReset.
      SendUnregister(true);
      resetReceived = true;
      return;
    case LankoId::StartMulticastMediaReception: {
      // Turned down without decoding the payload: status 1, and 0 instead of the party id of the
      // request.
      WrapperMulticastMediaReceptionAck refused;
      refused.payload().ReceptionStatus = 1;
      refused.payload().PassThruPartyID = 0;
      LANKO_SEND(*Socket(), refused);
      return;
    }
    case LankoId::SelectSoftKeysMessage: {
      SelectSoftKeysMessage m;
      if (decoded(m) && cb)
        cb->fire_SelectSoftKeysMessage(static_cast<int>(m.LineInstance), static_cast<int>(m.CallReference),
                                       m.SoftKeySetIndex, m.SoftkeyMap);
      return;
    }
    case LankoId::CallStateMessage: {
      CallStateMessage m;
      if (decoded(m) && cb)
        cb->fire_CallState(static_cast<int>(m.LineInstance), static_cast<int>(m.CallReference), m.CallState);
      return;
    }
    case LankoId::DisplayPromptStatusMessage:
    case LankoId::StationDisplayPromptStatusV2Message: {
      LankoDisplayPromptStatusMessage prompt;
      const bool filled = id == LankoId::DisplayPromptStatusMessage ? prompt.FillFromV1(payload, size)
                                                                    : prompt.FillFromV2(payload, size);
      if (!filled) return drop();
      DispatchPrompt(prompt);
      return;
    }
    case LankoId::ClearPromptStatusMessage: {
      ClearPromptStatusMessage m;
      if (decoded(m) && cb)
        cb->fire_ClearPromptStatusMessage(static_cast<int>(m.LineInstance), static_cast<int>(m.CallReference));
      return;
    }
    case LankoId::DisplayNotifyMessage:
    case LankoId::StationDisplayNotifyV2Message: {
      std::string text;
      uint32_t timeout = 0;
      if (id == LankoId::DisplayNotifyMessage) {
        DisplayNotifyMessage m;
        if (!decoded(m)) return;
        text = LankoDump::FixedText(m.DisplayMessage, sizeof m.DisplayMessage);
        timeout = m.MessageTimeout;
      } else {
        ParsedDisplayNotifyV2 m;
        if (!ParseDisplayNotifyV2(payload, size, m)) return drop();
        text = std::string(m.DisplayMessage);
        timeout = m.MessageTimeout;
      }
      const DecodedText decodedText(text);
      if (cb) cb->fire_DisplayNotifyMessage(decodedText.prompt.text.c_str(), static_cast<int>(timeout));
      return;
    }
    case LankoId::UnregisterAckMessage:
      m_unregisterAckReceived = true;
      // An ack that follows no Reset, unregister or stop: the loop ends after a pause of 500 ms.
      if (!resetReceived && !m_unregistering && !m_ReadLankoProcessStop) platform::SleepMs(500);
      endLoop = true;
      return;
    case LankoId::StationDisplayPriNotifyMessage:
    case LankoId::StationDisplayPriNotifyV2Message: {
      LankoDisplayPriNotifyMessage notify;
      const bool filled = id == LankoId::StationDisplayPriNotifyMessage ? notify.FillFromV1(payload, size)
                                                                        : notify.FillFromV2(payload, size);
      if (!filled) return drop();
      if (!cb) return;
      if (!CallbackAtLeast(7)) return IgnoredEvent("fire_DisplayPriNotifyMessage");
      const DecodedText decodedText(notify.Notify);
      cb->fire_DisplayPriNotifyMessage(decodedText.prompt.code, decodedText.prompt.text.c_str(),
                                       decodedText.prompt.rest.c_str(), static_cast<int>(notify.TimeOutValue),
                                       static_cast<int>(notify.Priority), 0);
      return;
    }
    case LankoId::ClearPriNotifyMessage:
      // Only the first one is traced; DispatchPrompt needs the flag to recognise the transfer
      // prompt.
      if (!m_clearPriNotifySeen.exchange(true)) LANKO_TRACE(1, m_instanceName + " first ClearPriNotify");
      return;
    case LankoId::UserToDeviceDataVersion1IdMessage: {
      LankoUserAndDeviceDataVersion1 data(payload, size);
      if (!data.Valid()) return drop();
      if (!cb) return;
      if (CallbackAtLeast(3))
        cb->fire_ConferenceList(&data);
      else
        IgnoredEvent("fire_ConferenceList");
      return;
    }
    default:
      OnLankoMessage(id, payload, length);
      return;
  }
}

// Ends the connection and the reader in stages: unregister, wait for the reader to finish by
// itself, then stop flag and closed socket, then join. A second call returns at once, even while
// the first is still at work.
void ZvLankoTapi::Destroy() {
  if (m_destroyed.exchange(true)) return;
  const uint32_t started = platform::TickCount();
  bool unregisterSent = false;
  bool closing = false;
  // CloseOnce() stands first in the test, so the closing is claimed here even when no socket is
  // open, and the reader skips its own.
  if (const auto socket = Socket(); CloseOnce() && socket && socket->IsOpen()) {
    closing = true;
    socket->SetClosing();
    LANKO_SEND(*socket, LankoEmptyMessage(LankoId::KeepAliveMessage));
    unregisterSent = SendUnregister(false);
  }
  // Milliseconds left for the last timed wait: 8800 is 12000 less one wait of 3200, 5600 is 12000
  // less two.
  int budget = 12000;
  if (platform::NamedThread* reader = ReaderThread()) {
    // This wait is slightly longer than the reader's 3000 ms limit for the UnregisterAck, so the
    // stop flag is kept for a reader that did not end by itself.
    if (reader->WaitForEnd(3200)) {
      budget = 8800;
    } else {
      m_ReadLankoProcessStop = true;
      if (!reader->WaitForEnd(3200)) LANKO_TRACE(2, m_instanceName + " warning: the reader still runs");
      budget = 5600;
    }
  }
  if (closing) {
    if (unregisterSent && !m_unregisterAckReceived) {
      platform::SleepMs(400);
      budget -= 400;
    }
    if (const auto socket = Socket()) socket->Close();
  }
  // A registration still running on another thread gives up at its next wait: the stop flag is set and the
  // connection is shut, which wakes a wait in progress. The socket object stays until it has returned.
  m_ReadLankoProcessStop = true;
  if (const auto socket = Socket()) socket->Close();
  // Taken after the connection is shut, because a registration that holds it could otherwise run
  // on for long. It stays held until the return.
  std::lock_guard registration(m_connectMutex);
  if (platform::NamedThread* reader = ReaderThread()) {
    // The reader is never killed; with the stop flag set and the connection shut it ends within one wait.
    if (budget > 0 && !reader->WaitForEnd(budget))
      LANKO_TRACE(2, m_instanceName + " waiting for the end of the reader");
    std::unique_ptr<platform::NamedThread> ended;
    {
      // The thread is moved out under the lock but joined after it, so m_stateMutex is not held
      // while waiting for the reader.
      std::lock_guard guard(m_stateMutex);
      ended = std::move(m_ReadLankoThread);
    }
    ended.reset();  // joins
  }
  // Not before the join: the reader uses the socket up to its last lines.
  SetSocket(nullptr);
  if (m_callback) m_callback->fire_Destroyed();
  LANKO_TRACE(4, m_instanceName + " destroyed in " + std::to_string(platform::TickCount() - started) + " ms");
}
