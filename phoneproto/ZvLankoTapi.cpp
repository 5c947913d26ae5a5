// The client core: construction, the registration with the call-control server and the reading of the lines.
#include "phoneproto/ZvLankoTapi.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "phoneproto/LankoReceived.h"
#include "phoneproto/LankoStationMessages.h"
#include "platform/base/base.h"

namespace {

// Registers a client object with the call-control server, reads its lines and then hands the open
// connection to a reader thread. ConnectToRouter and ConnectPhone both go through RunRegistration,
// which connects the socket, runs the caller's registration steps on it and creates the reader
// once they succeed. The steps send a request, wait for its answer and skip what the server sends
// unasked. Socket and reader are guarded by m_stateMutex, settings by m_settingsMutex, and
// m_connectMutex admits one registration at a time. Setting m_ReadLankoProcessStop makes a running
// registration give up.
constexpr int kRegistrationBuffer = 3000;
constexpr int kLinesBuffer = 4000;
using RegistrationReceived = LankoReceived<kRegistrationBuffer>;
using LinesReceived = LankoReceived<kLinesBuffer>;

uint32_t NextInstanceId() {
  static std::mutex lock;
  static uint32_t counter = 0;
  // Objects may be created on several threads at once; the lock gives each its own number. Numbers
  // start at 1 and appear in instance and thread names.
  std::lock_guard guard(lock);
  return ++counter;
}

std::string Printed(const char* format, uint32_t id, const char* text) {
  char out[100];
  // Cuts the result to 99 characters and takes null as an empty text. A format without a place for
  // the text is fine, since printf functions ignore surplus arguments.
  std::snprintf(out, sizeof out, format, id, text ? text : "");
  return out;
}

// Milliseconds since a noted tick; a counter found below the note (it wrapped) restarts the note.
uint32_t ElapsedSince(uint32_t& noted) {
  const uint32_t now = platform::TickCount();
  // With a note of 4294967000 and a counter of 200, the note becomes 200 and the result 0. A time
  // limit measured this way starts over after a wrap instead of ending at once.
  if (now < noted) noted = now;
  return now - noted;
}

}  // namespace

ZvLankoTapi::ZvLankoTapi(ZvLankoEvent* callback) : m_callback(callback), m_id(NextInstanceId()) {
  // Asked once here and kept for GetCallbackVersion, whereas CallbackAtLeast asks the callback
  // anew each time. Without a callback the version is 1.
  m_callbackVersion = callback ? callback->GetCallbackVersion() : 1;
  LANKO_TRACE(1, "ZvLankoTapi(" + std::to_string(m_id) + ") : supported callback version = " +
                     std::to_string(kSupportedCallbackVersion) +
                     ", callback version = " + std::to_string(m_callbackVersion.load()));
}

ZvLankoTapi::~ZvLankoTapi() { Destroy(); }

// Names the messages that may arrive between a request and its answer. The registration steps skip
// them, so an id added here can no longer serve as the answer that such a step waits for.
bool ZvLankoTapi::IsInterfereMessage(uint32_t id) {
  switch (id) {
    case LankoId::CallInfoMessage:
    case LankoId::SelectSoftKeysMessage:
    case LankoId::CallStateMessage:
    case LankoId::DisplayPromptStatusMessage:
    case LankoId::ClearPromptStatusMessage:
    case LankoId::ClearNotifyMessage:
    case LankoId::StationFeatureStatMessage:
    case LankoId::StationFeatureStatV2Message:
    case LankoId::StationDisplayPriNotifyMessage:
    case LankoId::ClearPriNotifyMessage:
    case LankoId::StationDisplayPriNotifyV2Message:
    case LankoId::StationDisplayPromptStatusV2Message:
    case LankoId::StationCallInfoV2Message:
      return true;
    default:
      return false;
  }
}

std::shared_ptr<LankoSocket> ZvLankoTapi::Socket() const {
  std::lock_guard guard(m_stateMutex);
  // The caller gets a share of its own, so the socket outlives a SetSocket on another thread for
  // as long as the caller uses it.
  return m_tcp;
}

platform::NamedThread* ZvLankoTapi::ReaderThread() const {
  std::lock_guard guard(m_stateMutex);
  // The bare pointer does not keep the thread object alive; RunRegistration uses it just to see
  // whether a reader exists.
  return m_ReadLankoThread.get();
}

void ZvLankoTapi::SetSocket(std::shared_ptr<LankoSocket> socket) {
  std::lock_guard guard(m_stateMutex);
  m_tcp = std::move(socket);
}

bool ZvLankoTapi::Send(const ILankoMsg& message, const char* sourceFile, int sourceLine) {
  const auto socket = Socket();
  // No socket, a closed one and any write result other than 1 all come out as false.
  return socket && socket->IsOpen() && socket->WriteMessage(message, sourceFile, sourceLine) == 1;
}

bool ZvLankoTapi::CallbackAtLeast(int version) const {
  // Keeps newer events from a callback that reports a lower version; a null callback fails every
  // such test, so callers need no null check of their own.
  return m_callback && m_callback->GetCallbackVersion() >= version;
}

// Traces the text in any case and fires the event from callback version 6 on. Codes used here: 2
// for a failed read, 6 for no connection, 7 for an expected message that did not come, 8 for a
// reject. The text is valid during the call only.
void ZvLankoTapi::ReportConnectError(int code, const std::string& text) {
  LANKO_TRACE(1, text);
  if (CallbackAtLeast(6)) m_callback->fire_RouterConnectError(code, text.c_str());
}

bool ZvLankoTapi::SendUnregister(bool force) {
  {
    // Test and set share one lock, so of several unforced callers one goes on. The scope must end
    // before Socket(), which takes m_stateMutex itself.
    std::lock_guard guard(m_stateMutex);
    if (!force && m_unregistering) return false;
    m_unregistering = true;
  }
  const auto socket = Socket();
  if (!socket) return false;
  socket->SetClosing();
  LANKO_SEND(*socket, LankoEmptyMessage(LankoId::UnregisterMessage));
  // True means that the request was tried; the result of the write is not looked at.
  return true;
}

bool ZvLankoTapi::CloseOnce() {
  // Test and set under one lock make sure that a single caller gets true, however many threads try
  // to close.
  std::lock_guard guard(m_stateMutex);
  if (m_closed) return false;
  m_closed = true;
  return true;
}

void ZvLankoTapi::UnregisterAndWait(LankoSocket& socket, int seconds) {
  if (!socket.IsOpen()) return;
  LANKO_SEND(socket, LankoEmptyMessage(LankoId::UnregisterMessage));
  uint32_t noted = platform::TickCount();
  RegistrationReceived in;
  // Ends with the acknowledgement, a failed wait or the time limit; other messages are dropped.
  // Time is checked only after a message, so a limit of 20 seconds can be overrun by the last
  // wait.
  while (LANKO_WAIT(in, socket, 3000)) {
    if (in.Is(LankoId::UnregisterAckMessage)) return;
    if (ElapsedSince(noted) > static_cast<uint32_t>(seconds) * 1000u) return;
  }
}

bool ZvLankoTapi::ConnectToRouter(const char* server, int port, const char* userName, const char* password) {
  // Instance 3 with user "ann" becomes "STapi03_ann" and its reader "TRdr03_ann". The lambda may
  // hold references to the arguments because RunRegistration runs it before returning.
  return RunRegistration(server, port, Printed("STapi%02d_%s", m_id, userName), Printed("TRdr%02d_%s", m_id, userName),
                         [&](LankoSocket& socket, const std::string& host) {
                           return Register(socket, host, port, userName, password);
                         });
}

bool ZvLankoTapi::RunRegistration(const char* server, int port, std::string instanceName, std::string readerName,
                                  const std::function<bool(LankoSocket&, const std::string& host)>& steps) {
  // An object holds one connection at a time, so a call while a socket or reader exists is
  // refused, even before waiting for the lock.
  if (Socket() || ReaderThread() || m_destroyed) return false;
  std::lock_guard connect(m_connectMutex);
  // A tear-down that has begun wins over a registration that waited for the lock.
  if (m_ReadLankoProcessStop || Socket()) return false;

  // Set after the checks, so a refused call does not rename a running instance.
  m_instanceName = std::move(instanceName);
  const std::string prefix = m_instanceName + " ";
  const std::string host = server ? server : "";
  std::string binding;
  {
    std::lock_guard guard(m_settingsMutex);
    binding = m_bindingIP;
  }
  auto socket = std::make_shared<LankoSocket>(static_cast<uint16_t>(port), prefix);
  // Published before connecting, so other threads can reach the socket through Socket() during the
  // connect and the registration steps.
  SetSocket(socket);
  if (!socket->Connect(binding, host)) {
    char text[2000];
    std::snprintf(text, sizeof text, "%s can not connect to router %s:%d *** socket connection error '%s'",
                  prefix.c_str(), host.c_str(), port, socket->ErrorText().c_str());
    ReportConnectError(6, text);
    // Clearing the socket lets a later call pass the check at the top and try again.
    SetSocket(nullptr);
    return false;
  }
  if (steps(*socket, host) && !m_ReadLankoProcessStop) {
    LANKO_TRACE(4, m_instanceName + ": ConnectToRouter() success.");
    // The reader is created only after the steps are done, because they read the same socket
    // themselves; running both would let one take the other's answers.
    auto reader = std::make_unique<platform::NamedThread>(std::move(readerName), [this] { ReadLankoProcess(); });
    std::lock_guard guard(m_stateMutex);
    m_ReadLankoThread = std::move(reader);
    return true;
  }
  if (m_ReadLankoProcessStop) {
    // The tear-down owns the socket from here.
    LANKO_TRACE(1, m_instanceName + ": ConnectToRouter() cancelled");
  } else {
    LANKO_TRACE(1, m_instanceName + ": ConnectToRouter() fail");
    // Without a tear-down this call still owns the socket, so it closes it and clears the way for
    // another attempt.
    socket->Close();
    SetSocket(nullptr);
  }
  return false;
}

bool ZvLankoTapi::Register(LankoSocket& socket, const std::string& server, int port, const char* userName,
                           const char* password) {
  const std::string prefix = m_instanceName + " ";
  uint8_t local[4] = {}, remote[4] = {};
  uint16_t localPort = 0, remotePort = 0;
  socket.LocalAddress(local, localPort);
  socket.RemoteAddress(remote, remotePort);
  LANKO_TRACE(3, prefix + "local " + platform::Ipv4Text(local) + ":" + std::to_string(localPort) + ", remote " +
                     platform::Ipv4Text(remote) + ":" + std::to_string(remotePort) + " (" + server + ":" +
                     std::to_string(port) + ")");
  // Every wait gives up at once when the object is being torn down.
  RegistrationReceived in;
  auto wait = [&](int timeoutMs) { return !m_ReadLankoProcessStop && LANKO_WAIT(in, socket, timeoutMs); };

  WrapperIpPortMessage ipPort;
  // The port goes out in network byte order: 2000 is 0x07D0 and is stored as the bytes 07 D0.
  ipPort.payload().StationIpPort = htons(localPort);
  LANKO_SEND(socket, ipPort);
  LANKO_SEND(socket, WrapperRegisterTokenReqMessage(userName ? userName : ""));
  // Any message ends this wait. A token acknowledgement is passed over by the loop below, while
  // another message, such as a reject, stays in hand and is judged by TakeRegisterAnswer.
  if (!wait(3000)) {
    ReportConnectError(2, prefix + "> Read Socket Error after send RegisterTokenReqMessage");
    return false;
  }
  LANKO_SEND(socket, WrapperRegisterMessage(password ? password : "", m_protocolVersion));
  bool readFailed = false;
  // Waits on while there is nothing or just the token acknowledgement in hand, at most 11 times 3
  // seconds.
  for (int waits = 0; (in.Empty() || in.Is(LankoId::RegisterTokenAck)) && waits < 11; ++waits) {
    if (!wait(3000)) {
      ReportConnectError(2, prefix + "> Read Socket Error after send RegisterMessage");
      readFailed = true;
      break;
    }
  }
  // After a failed read the length is passed as 0, so that an earlier message still in the buffer
  // is not taken for the answer.
  if (!TakeRegisterAnswer(in.data, readFailed ? 0 : in.length, prefix)) return false;

  if (ReadLinesAfterRegistration(socket, prefix)) return true;
  LANKO_TRACE(1, prefix + "Error : some error happens after successly registered. Need unregister.");
  // The server has already accepted the registration here, so it is taken back before
  // RunRegistration closes the socket.
  UnregisterAndWait(socket, 20);
  return false;
}

bool ZvLankoTapi::TakeRegisterAnswer(const uint8_t* data, int length, const std::string& prefix) {
  const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  RegisterAckMessage ack;
  // A reject is one whatever its length: a short one still names the refusal.
  if (size >= 4 && LankoU32(data, 0) == RegisterRejectMessage::kId) {
    // The refusal text follows the 4-byte id and is limited both by its field of 32 and by what
    // arrived: 10 bytes in all leave 6 for the text.
    ReportConnectError(8, prefix + "> Error " +
                              LankoDump::FixedText(reinterpret_cast<const char*>(data) + 4, std::min<size_t>(32, size - 4)));
    return false;
  }
  if (!DecodeAs(data, size, ack)) {
    ReportConnectError(7, prefix + "> Error : can not get RegisterAckMessage.");
    return false;
  }
  // The server's value bounds the reader's keep-alive period: outside the range it would stop the
  // keep-alives (negative), send them without pause (0) or overflow in milliseconds.
  const int32_t keepAlive = std::clamp(ack.KeepAliveInterval, kMinKeepAliveSeconds, kMaxKeepAliveSeconds);
  if (keepAlive != ack.KeepAliveInterval) {
    LANKO_TRACE(2, prefix + "keep-alive interval " + std::to_string(ack.KeepAliveInterval) + " s taken as " +
                       std::to_string(keepAlive) + " s");
  }
  // Stored in milliseconds, while the message carries seconds.
  m_keepAliveInterval = keepAlive * 1000;
  return true;
}

void ZvLankoTapi::StoreSoftKeySets(const SoftKeySetResMessage& sets) {
  // The smallest of the claimed count, the room in m_softKeySets and the room in the message, so
  // that neither array is overrun. Sets beyond it keep the zeros that the callers write first.
  const uint32_t setCount = std::min<uint32_t>({sets.TotalSoftKeySetCount, kSoftKeySets, SoftKeySetResMessage::kSets});
  for (uint32_t i = 0; i < setCount; ++i) std::memcpy(m_softKeySets[i], sets.Sets[i].TemplateIndex, 16);
}

// Asks for version, configuration, soft key sets and button template in turn, then reads the
// lines. The caller must unregister when this returns false.
bool ZvLankoTapi::ReadLinesAfterRegistration(LankoSocket& socket, const std::string& prefix) {
  RegistrationReceived in;
  auto wait = [&](int timeoutMs) { return !m_ReadLankoProcessStop && LANKO_WAIT(in, socket, timeoutMs); };
  // Skips what the server sends unasked, at most 21 more waits; a read failure leaves nothing in hand.
  auto skip = [&](bool alsoConfig) {
    for (int waits = 0; waits < 21; ++waits) {
      const uint32_t id = in.Id();
      const bool skipped =
          in.Empty() || IsInterfereMessage(id) ||
          (alsoConfig && (id == LankoId::StationConfigStatV2Message || id == LankoId::ConfigStatMessage));
      if (!skipped) return;
      if (!wait(3000)) {
        in.length = 0;
        return;
      }
    }
  };

  LANKO_SEND(socket, LankoEmptyMessage(LankoId::VersionReqMessage));
  // The result is ignored: a missing version answer does not stop the registration.
  wait(5000);
  LANKO_SEND(socket, LankoEmptyMessage(LankoId::ConfigStatReqMessage));
  if (!wait(5000)) {
    ReportConnectError(2, prefix + "> Read Socket Error after send ConfigStatReqMessage");
    return false;
  }
  LANKO_SEND(socket, LankoEmptyMessage(LankoId::SoftKeySetReqMessage));
  if (!wait(5000)) {
    ReportConnectError(2, prefix + "> Read Socket Error after send SoftKeySetReqMessage");
    return false;
  }
  // The configuration answer may arrive only after the soft key request, so it is skipped here as
  // well.
  skip(true);
  // Cleared before decoding, so that sets of an earlier registration do not remain when the answer
  // is missing.
  std::memset(m_softKeySets, 0, sizeof m_softKeySets);
  SoftKeySetResMessage sets;
  if (!in.As(sets)) {
    ReportConnectError(7, prefix + "> Error : don't receive SoftKeySetResMessage.");
    return false;
  }
  StoreSoftKeySets(sets);

  LANKO_SEND(socket, LankoEmptyMessage(LankoId::ButtonTemplateReqMessage));
  // Empties the buffer so that skip starts with a wait. Otherwise the soft key answer would still
  // be in hand and be taken for a wrong reply to the template request.
  in.length = 0;
  skip(false);
  if (!in.Is(ButtonTemplateMessage::kId)) {
    ReportConnectError(7, prefix + "> Error : don't get the message ButtonTemplateMessage => missing line info");
    return false;
  }
  // Without a callback nobody takes the lines, and ReadAndReportLines calls it without a check, so
  // the registration succeeds here without reading them.
  if (!m_callback) return true;

  std::vector<LankoLineStatus> lines;
  if (!ReadAndReportLines(socket, in.data, in.length, false, lines)) {
    ReportConnectError(2, prefix + "> Read Socket Error when calling GetLinesInfo()");
    return false;
  }
  SendForwardRequests(socket, lines);
  return true;
}

bool ZvLankoTapi::ReadAndReportLines(LankoSocket& socket, const uint8_t* buttonTemplate, int length,
                                     bool registerAvailable, std::vector<LankoLineStatus>& lines) {
  std::vector<LankoSpeedDialLinesStatus> speedDials;
  // Call states that arrive while the lines are read are collected in this member and outlast the
  // call; those of an earlier reading are dropped first.
  m_pendingCallStates.clear();
  if (!GetLinesInfo(socket, buttonTemplate, length, lines, speedDials, nullptr, registerAvailable,
                    &m_pendingCallStates))
    return false;
  LankoLines<LankoLineStatus> lineView(lines);
  // During a registration this runs on the connecting thread, before the reader exists and with
  // m_connectMutex held. The view refers to the local list, so the callback must copy what it
  // wants to keep.
  m_callback->fire_RouterConnected(&lineView);
  if (!speedDials.empty()) {
    LankoLines<LankoSpeedDialLinesStatus> dialView(speedDials);
    m_callback->fire_SpeedDialLinesInfo(&dialView);
  }
  return true;
}

void ZvLankoTapi::SendForwardRequests(LankoSocket& socket, const std::vector<LankoLineStatus>& lines) {
  for (const auto& line : lines) {
    // Lines without a number are not asked about. The answers are not awaited here.
    if (line.DirNumber.empty()) continue;
    WrapperForwardStatReqMessage forward;
    forward.payload().LineInst = line.LineNumber;
    LANKO_SEND(socket, forward);
  }
}

// Asks for each line and speed dial in turn and fills both lists. Returns false only when a wait
// for a status answer or in the closing drain fails; the lists then hold what was read so far. No
// usable template gives empty lists and true.
bool ZvLankoTapi::GetLinesInfo(LankoSocket& socket, const uint8_t* firstTemplate, int templateLength,
                               std::vector<LankoLineStatus>& lines,
                               std::vector<LankoSpeedDialLinesStatus>& speedDials, IFoundLineInfo* receiver,
                               bool registerAvailableLines, std::vector<CallStateMessage>* callStates) {
  LinesReceived in;
  // 1. The buttons, possibly over several templates.
  std::vector<ButtonDefinitionEntry> buttons;
  ButtonTemplateMessage part;
  auto append = [&buttons](const ButtonTemplateMessage& t) {
    // The count comes from the server, so it is held to the entries that the message really has.
    const int count = std::clamp<int>(t.ButtonCount, 0, ButtonTemplateMessage::kEntries);
    buttons.insert(buttons.end(), t.Buttons, t.Buttons + count);
  };
  if (DecodeAs(firstTemplate, static_cast<size_t>(templateLength), part)) {
    append(part);
    int skipped = 0;
    while (!IsButtonTemplateComplete(part)) {
      // A failed wait ends the template but not the reading: the buttons gathered so far are still
      // asked about.
      if (!LANKO_WAIT(in, socket, 3000)) break;
      if (in.Empty() || (IsInterfereMessage(in.Id()) && !in.Is(CallStateMessage::kId))) {
        // The 16th skipped message in a row ends the template; each further part starts the count
        // again.
        if (++skipped > 15) break;
        continue;
      }
      if (!in.As(part)) {
        LANKO_TRACE(1, "GetLinesInfo : the button template ends early at message id " + LankoDump::HexText(in.Id()));
        break;
      }
      append(part);
      skipped = 0;
    }
  }

  // 2. to 6. The state of each line and speed dial, asked from the last button to the first.
  lines.clear();
  speedDials.clear();
  if (buttons.empty()) return true;
  bool result = true;
  bool haveNumber = false;
  int availableLines = 0;
  // The line with a number that was answered last, or -1. Its call states arrive during the wait
  // for the next button's answer, and there just this line's states are counted.
  int rememberedInstance = -1;
  std::vector<std::pair<int, int>> callStateCounts;  // line instance, CallState messages seen for it
  int totalCallStates = 0;
  auto countCallState = [&](const CallStateMessage& state) {
    ++totalCallStates;
    for (auto& entry : callStateCounts)
      if (entry.first == static_cast<int>(state.LineInstance)) {
        ++entry.second;
        return;
      }
    callStateCounts.emplace_back(static_cast<int>(state.LineInstance), 1);
  };
  // Runs down to -1 for one extra round: three buttons give 2, 1, 0 and then the KeepAlive, whose
  // answer shows that the server has sent what came before it.
  for (int index = static_cast<int>(buttons.size()) - 1; index >= -1 && result; --index) {
    if (index >= 0) {
      const ButtonDefinitionEntry& button = buttons[static_cast<size_t>(index)];
      // Definition 9 is asked about as a line and 2 as a speed dial; other buttons are passed over
      // without a request.
      if (button.buttonDefinition == 9) {
        LANKO_SEND(socket, WrapperLineStatReqMessage(button.instanceNumber));
      } else if (button.buttonDefinition == 2) {
        WrapperSpeedDialStatReqMessage request;
        request.payload().SpeedDialNumber = button.instanceNumber;
        LANKO_SEND(socket, request);
      } else {
        continue;
      }
    } else {
      LANKO_SEND(socket, LankoEmptyMessage(LankoId::KeepAliveMessage));  // the end marker, answered by a KeepAliveAck
    }
    for (int waits = 0;; ++waits) {
      if (!LANKO_WAIT(in, socket, 3000)) {
        result = false;
        break;
      }
      // Leaves with the first message that is not an unasked one, or with the 22nd message
      // whatever it is; the checks below then trace it as unexpected.
      if (!(in.Empty() || IsInterfereMessage(in.Id())) || waits >= 21) break;
      if (waits >= 10) LANKO_TRACE(1, "GetLinesInfo : skipped message " + std::to_string(waits + 1));
      CallStateMessage state;
      if (in.As(state)) {
        if (static_cast<int>(state.LineInstance) == rememberedInstance) countCallState(state);
        // The caller's list takes each call state seen here, also those of lines that are not
        // counted.
        if (callStates) callStates->push_back(state);
      }
    }
    if (!result) break;
    if (index < 0) {
      if (!in.Is(LankoId::KeepAliveAckMessage))
        LANKO_TRACE(1, "GetLinesInfo : expected KeepAliveAck, got id " + LankoDump::HexText(in.Id()));
      break;
    }
    LankoLineStatus line;
    LankoSpeedDialLinesStatus dial;
    const size_t length = static_cast<size_t>(in.length);
    if ((in.Is(LankoId::LineStatMessage) && line.FillFromV1(in.data, length)) ||
        (in.Is(LankoId::StationLineStatV2Message) && line.FillFromV2(in.data, length))) {
      if (line.DirNumber.empty()) {
        rememberedInstance = -1;
        if (!haveNumber) continue;
      } else {
        rememberedInstance = line.LineNumber;
        // Set once, at the highest button whose line has a number. It is a button position, so
        // index 2 gives 3 even if a speed dial lies below it.
        if (!haveNumber) availableLines = index + 1;
        haveNumber = true;
      }
      // Must come before the line is moved into the list. The receiver gets the lines from the
      // last to the first.
      if (receiver) receiver->OnFoundLine(line.LineNumber, line.DirNumber.c_str(), line.DisplayName.c_str());
      // Inserting at the front undoes the backward reading, so the list is in button order; the
      // speed dials are appended and stay in reading order.
      lines.insert(lines.begin(), std::move(line));
    } else if ((in.Is(LankoId::SpeedDialStatMessage) && dial.FillFromV1(in.data, length)) ||
               (in.Is(LankoId::StationSpeedDialStatV2Message) && dial.FillFromV2(in.data, length))) {
      rememberedInstance = -1;
      speedDials.push_back(std::move(dial));
    } else {
      LANKO_TRACE(1, "GetLinesInfo : unexpected message id " + LankoDump::HexText(in.Id()));
    }
  }

  // 7. and 8.
  if (registerAvailableLines && availableLines > 0) {
    WrapperRegisterAvailableLinesMessage available;
    available.payload().NumOfLines = availableLines;
    LANKO_SEND(socket, available);
  }
  // Filled in at the end of the rounds, because the call states of a line arrive after the line
  // itself has been stored.
  for (auto& line : lines) {
    line.CallStateCount = 0;
    for (const auto& entry : callStateCounts)
      if (entry.first == line.LineNumber) line.CallStateCount = entry.second;
  }
  LANKO_TRACE(4, "Total Of Lines = " + std::to_string(lines.size()));

  // 9. What the server sends after RegisterAvailableLines, up to the answer of a KeepAlive.
  if (registerAvailableLines && availableLines > 0 && totalCallStates == 0 && result) {
    // One line gives 80, since 70 is below the minimum; three lines give 130.
    const int limit = std::max(80, availableLines * 30 + 40);
    LANKO_SEND(socket, LankoEmptyMessage(LankoId::KeepAliveMessage));
    uint32_t noted = platform::TickCount();
    int count = 0;
    while (count < limit && ElapsedSince(noted) <= 50000) {
      if (!LANKO_WAIT(in, socket, 3000)) {
        result = false;
        break;
      }
      const uint32_t id = in.Id();
      // The KeepAlive answer is not among the skipped ids, so it ends the loop, as does any other
      // message not listed here.
      if (!(in.Empty() || IsInterfereMessage(id) || id == LankoId::StationConfigStatV2Message ||
            id == LankoId::ConfigStatMessage || id == LankoId::SelectSoftKeysMessage || id == LankoId::SetLampMessage))
        break;
      ++count;
      CallStateMessage state;
      if (in.As(state) && state.LineInstance >= 1) {
        countCallState(state);
        if (callStates) callStates->push_back(state);
      }
    }
    LANKO_TRACE(4, std::string("GetLinesInfo : drain ended with ") +
                       (in.Is(LankoId::KeepAliveAckMessage) ? "KeepAliveAck" : "another message"));
  }
  return result;
}

// ---- the soft phone's registration ------------------------------------------------------------------------

void ZvLankoTapi::PhoneAddress(const LankoSocket& socket, uint8_t address[4]) const {
  // A NAT address, once set, is announced in place of the socket's own; the port that LocalAddress
  // also returns is not used.
  if (m_natAddressSet) {
    std::lock_guard guard(m_settingsMutex);
    std::memcpy(address, m_natAddress, 4);
    return;
  }
  uint16_t port = 0;
  socket.LocalAddress(address, port);
}

std::string ZvLankoTapi::RecordDevice() const {
  std::lock_guard guard(m_settingsMutex);
  return m_recordDevice;
}

std::string ZvLankoTapi::PlayDevice() const {
  std::lock_guard guard(m_settingsMutex);
  return m_playDevice;
}

bool ZvLankoTapi::SendCapabilitiesRes(LankoSocket& socket) {
  const std::vector<int32_t> codes = Capabilities();
  // The codes go over as a bare pointer, so the builder depends on the 0 that SetCapabilities puts
  // at the end. The list has to live until the message is built.
  std::unique_ptr<WrapperCapabilitiesResMessage> answer(BuildCapabilitiesRes(codes.data()));
  return LANKO_SEND(socket, *answer) == 1;
}

bool ZvLankoTapi::ConnectPhone(const char* server, int port, const char* userName) {
  std::string name;
  {
    std::lock_guard guard(m_settingsMutex);
    name = m_name;
  }
  // Without a name the underscore goes too: instance 3 is "SPhone03", or "SPhone03_desk" with the
  // name "desk". The name serves these labels alone; the server gets userName.
  const char* instance = name.empty() ? "SPhone%02d" : "SPhone%02d_%s";
  const char* reader = name.empty() ? "PRdr%02d" : "PRdr%02d_%s";
  return RunRegistration(server, port, Printed(instance, m_id, name.c_str()), Printed(reader, m_id, name.c_str()),
                         [&](LankoSocket& socket, const std::string&) { return RegisterPhone(socket, userName); });
}

// Sends alarm, registration and port in one go and takes the first non-empty message as the
// answer. Later failures come back through the inner function, so the unregistering stands in one
// place at the end.
bool ZvLankoTapi::RegisterPhone(LankoSocket& socket, const char* userName) {
  const std::string prefix = m_instanceName + " ";
  const std::string user = userName ? userName : "";
  uint8_t local[4] = {};
  uint16_t localPort = 0;
  socket.LocalAddress(local, localPort);
  LANKO_TRACE(3, prefix + "local " + platform::Ipv4Text(local) + ":" + std::to_string(localPort));
  uint8_t address[4] = {};
  // Alarm and registration both carry this address, which may be the NAT address; the local one
  // read above is just traced.
  PhoneAddress(socket, address);
  std::string loadName;
  {
    std::lock_guard guard(m_settingsMutex);
    loadName = m_loadName;
  }
  RegistrationReceived in;
  auto wait = [&](int timeoutMs) { return !m_ReadLankoProcessStop && LANKO_WAIT(in, socket, timeoutMs); };
  // Looks at the message in hand, so it has to be called before the next wait overwrites it. The
  // server's request may come at several points, which is why it is called after more than one
  // wait.
  auto answerCapabilities = [&] {
    if (in.Is(LankoId::CapabilitiesReqMessage)) SendCapabilitiesRes(socket);
  };

  WrapperAlarmMessage alarm;
  alarm.payload().AlarmSeverity = 2;
  char alarmText[80];
  std::snprintf(alarmText, sizeof alarmText, "25: Name=%s Load=%s Last=Initialized", user.c_str(), loadName.c_str());
  StoreLankoText(alarm.payload().DisplayMsg, alarmText);
  std::memcpy(alarm.payload().Parm2, address, 4);
  LANKO_SEND(socket, alarm);
  WrapperRegisterMessage registration(user, m_protocolVersion);
  std::memcpy(registration.payload().IpAddress, address, 4);
  registration.payload().DeviceType = 7;
  LANKO_SEND(socket, registration);
  WrapperIpPortMessage ipPort;
  ipPort.payload().StationIpPort = htons(localPort);
  LANKO_SEND(socket, ipPort);

  bool readFailed = false;
  // At most 10 waits of 5 seconds. Unlike in Register, no token answer has to be passed over.
  for (int waits = 0; in.Empty() && waits < 10; ++waits) {
    if (!wait(5000)) {
      ReportConnectError(2, prefix + "> Read Socket Error after send RegisterMessage");
      readFailed = true;
      break;
    }
  }
  if (!TakeRegisterAnswer(in.data, readFailed ? 0 : in.length, prefix)) return false;

  auto afterRegistration = [&] {
    // Drops the register answer, so that what is examined next has arrived after it.
    in.length = 0;
    if (!wait(5000)) {
      ReportConnectError(2, prefix + "> Read Socket Error when try to read CapabilitiesReqMessage");
      return false;
    }
    answerCapabilities();
    LANKO_SEND(socket, LankoEmptyMessage(LankoId::VersionReqMessage));
    in.length = 0;
    // The result is ignored, as the version answer is not needed; the wait also gives a late
    // capabilities request the chance to be answered.
    wait(3000);
    answerCapabilities();
    WrapperHeadsetStatusMessage headset;
    headset.payload().HeadsetMode = 2;
    LANKO_SEND(socket, headset);

    LANKO_SEND(socket, LankoEmptyMessage(LankoId::ButtonTemplateReqMessage));
    in.length = 0;
    for (int waits = 0; waits < 22; ++waits) {
      const uint32_t id = in.Id();
      if (!(in.Empty() || IsInterfereMessage(id) || id == LankoId::VersionMessage ||
            id == LankoId::CapabilitiesReqMessage))
        break;
      // A capabilities request among the skipped messages is still answered before the next wait.
      answerCapabilities();
      if (!wait(5000)) {
        in.length = 0;
        break;
      }
    }
    if (!in.Is(ButtonTemplateMessage::kId)) {
      ReportConnectError(7, prefix + "> Error : don't get the message ButtonTemplateMessage => missing line info");
      return false;
    }
    std::vector<LankoLineStatus> lines;
    // Without a callback the list stays empty, so no forward requests go out below. The true makes
    // GetLinesInfo announce the available lines.
    if (m_callback && !ReadAndReportLines(socket, in.data, in.length, true, lines)) {
      ReportConnectError(2, prefix + "> Read Socket Error when calling GetLinesInfo()");
      return false;
    }

    LANKO_SEND(socket, LankoEmptyMessage(LankoId::SoftKeySetReqMessage));
    in.length = 0;
    uint32_t noted = platform::TickCount();
    // Limited by 120 messages as well as by 50 seconds, so a steady stream of other messages
    // cannot hold the registration up for good.
    for (int skipped = 0; skipped < 120 && ElapsedSince(noted) <= 50000; ++skipped) {
      if (!wait(5000)) {
        ReportConnectError(7, prefix + "> Error : don't get the message SoftKeySetResMessage.");
        return false;
      }
      const uint32_t id = in.Id();
      if (!(in.Empty() || IsInterfereMessage(id) || id == LankoId::StationConfigStatV2Message ||
            id == LankoId::ConfigStatMessage || id == LankoId::SelectSoftKeysMessage || id == LankoId::SetLampMessage))
        break;
    }
    std::memset(m_softKeySets, 0, sizeof m_softKeySets);
    SoftKeySetResMessage sets;
    if (in.As(sets)) {
      StoreSoftKeySets(sets);
    } else {
      // Here a different message in place of the sets is no failure, unlike in
      // ReadLinesAfterRegistration; IsSoftKeyInSet then finds no key other than 0.
      LANKO_TRACE(1, prefix + "no SoftKeySetRes: the soft keys stay empty");
    }
    SendForwardRequests(socket, lines);
    return true;
  };
  if (afterRegistration()) return true;
  LANKO_TRACE(1, prefix + "Error : some error happens after the phone successly registered. Need unregister.");
  UnregisterAndWait(socket, 20);
  return false;
}
