// A scripted call-control server on loopback for the tests of the phone protocol client. It answers the
// registration and the requests a phone makes (or refuses the registration), records every frame it receives,
// and lets the test send call states, lamps, displays and prompts, stop answering keep-alives or drop the
// connection. One connection at a time; a new one may follow after a drop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phoneproto/LankoMsg.h"
#include "phoneproto/LankoSocket.h"
#include "platform/ptlib/tcpsocket.h"
#include "platform/ptlib/thread.h"

namespace testing_lanko {

struct Button {
  int instance;
  std::string number;  // directory number (may be empty for a line)
  std::string name;
};

struct ServerScript {
  bool accept = true;                       // false: RegisterReject with rejectText
  bool answerRegister = true;               // false: a RegisterMessage gets no answer at all
  std::string rejectText = "Unknown device";
  // When set, the RegisterReject is cut to the id and this many bytes of its text (shorter than its layout).
  size_t shortRejectBytes = 0;
  int keepAliveSeconds = 30;                // sent in RegisterAck
  bool answerKeepAlive = true;
  std::vector<Button> lines;                // line buttons, in button order
  std::vector<Button> speedDials;           // speed-dial buttons, after the lines
  std::vector<std::vector<uint8_t>> softKeySets;  // template indexes of each soft-key set
  // Call states (line, call, state) sent unasked just before the answer to the first line status request.
  std::vector<std::vector<int>> callStatesDuringLines;
  // CallInfo messages sent unasked just before the answer to a ButtonTemplateReq.
  int callInfosBeforeTemplate = 0;
};

// The answers of a soft phone to the media requests, read from their wire layout.
struct ChannelAck {
  uint32_t status = 0;
  uint8_t address[4] = {};
  uint32_t port = 0;
  uint32_t passThruPartyId = 0;
};
struct ConnectionStatistics {
  std::string directoryNumber;
  uint32_t callReference = 0, statsProcessing = 0;
  uint32_t sendPackets = 0, sendOctets = 0, recvPackets = 0, recvOctets = 0, lostPackets = 0, jitter = 0,
           latency = 0;
};
struct OfferedCodec {
  uint32_t payload = 0;
  uint32_t maxFramesPerPacket = 0;
  bool operator==(const OfferedCodec&) const = default;
};

struct Frame {
  uint32_t id = 0;
  std::vector<uint8_t> payload;
  uint64_t tick = 0;  // when it arrived
  int connection = 0;  // 1 for the first connection
};

class ScriptedLankoServer {
 public:
  explicit ScriptedLankoServer(ServerScript script);
  // Listens on the port: a server started again where the phone already knows it.
  ScriptedLankoServer(ServerScript script, uint16_t port);
  ~ScriptedLankoServer();

  uint16_t Port() const { return listener_.Port(); }
  // False when the port could not be had.
  bool Listening() const { return listening_; }
  void SetAnswerKeepAlive(bool on);
  // Called on the server's thread with every frame of the phone once it is recorded, before the server answers
  // it; the observer may send.
  void SetObserver(std::function<void(const Frame&)> observer);

  // Sends to the current connection; false when there is none.
  bool Send(const ILankoMsg& message);
  bool SendRaw(const uint8_t* payload, size_t length);
  bool SendCallState(int line, int call, int state);
  bool SendPrompt(int line, int call, const std::string& text, int timeout = 0);
  bool SendLamp(int stimulus, int instance, int mode);
  bool SendSelectSoftKeys(int line, int call, int set, uint32_t mask);
  bool SendDisplayNotify(const std::string& text, int timeout);
  bool SendCallInfo(int line, int call, int type, const std::string& calling, const std::string& called,
                    const std::string& callingName = "", const std::string& calledName = "");
  bool SendId(uint32_t id);  // a message of its id alone
  // Tones, rings, keypad buttons, forward status and the time and date, written from the server's own layouts.
  bool SendStartTone(int tone, int line = 0, int call = 0);
  bool SendStopTone(int line = 0, int call = 0);
  bool SendRinger(int ringMode);
  bool SendKeypad(int button);
  struct Forward {
    int line = 1;
    int all = 0;
    std::string allNumber;
    int busy = 0;
    std::string busyNumber;
    int noAnswer = 0;
    std::string noAnswerNumber;
  };
  bool SendForwardStatus(const Forward& forward);
  bool SendTimeDate();
  // A prompt that carries a phrase code of the server's phrase table (the client reports it as 100 + code).
  bool SendPromptCode(int line, int call, int phraseCode);
  // Ends the current connection.
  void Drop();

  // The media requests of a soft phone's call (a phone that registers with device type 7 is asked for its
  // capabilities right after its RegisterAck). An address is given in dotted form.
  bool SendOpenReceiveChannel(uint32_t passThruPartyId, uint32_t packetMs, uint32_t payloadType);
  bool SendStartMediaTransmission(const std::string& address, uint16_t port, uint32_t payloadType, uint32_t packetMs,
                                  uint32_t passThruPartyId = 0);
  bool SendCloseReceiveChannel(uint32_t passThruPartyId = 0);
  bool SendConnectionStatisticsReq(const std::string& directoryNumber, uint32_t callReference,
                                   uint32_t statsProcessing);
  // Waits for the nth answer of its kind.
  bool WaitChannelAck(ChannelAck& out, size_t nth = 1, int timeoutMs = 5000);
  bool WaitStatistics(ConnectionStatistics& out, size_t nth = 1, int timeoutMs = 5000);
  // The codecs of the last CapabilitiesRes.
  std::vector<OfferedCodec> OfferedCodecs() const;

  // Waits until the nth frame (1-based) with this id has arrived; a copy of it in out.
  bool WaitFor(uint32_t id, Frame* out = nullptr, int timeoutMs = 10000, size_t nth = 1);
  std::vector<Frame> Received(uint32_t id) const;
  std::vector<Frame> All() const;
  // What the phone asked of the server, decoded by the server's own layouts, one text per command in order of
  // arrival: "softkey <key> <line> <call>", "stimulus <stimulus> <instance>", "enbloc <number>", "keypad <key>",
  // "offhook", "onhook", "timedate".
  std::vector<std::string> Commands() const;
  // Waits until at least count commands have arrived.
  bool WaitForCommands(size_t count, int timeoutMs = 5000);
  // The command text of one frame (as in Commands()); empty for a frame that is no command.
  static std::string CommandOf(const Frame& frame);
  int Connections() const;

 private:
  void Run();
  void Serve(LankoSocket& connection, int number);
  void Answer(LankoSocket& connection, const Frame& frame);
  std::shared_ptr<LankoSocket> Current() const;
  static constexpr uint32_t kCapabilitiesReq = 0x9B;
  static bool IsSoftPhoneRegistration(const Frame& registration);

  ServerScript script_;
  platform::TcpListener listener_;
  bool listening_ = false;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Frame> frames_;
  std::function<void(const Frame&)> observer_;
  std::shared_ptr<LankoSocket> current_;
  int connections_ = 0;
  bool stop_ = false;
  std::unique_ptr<platform::NamedThread> thread_;
};

}  // namespace testing_lanko
