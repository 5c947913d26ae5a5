// The soft phone's media: the five media messages, the two logical-channel threads and the injection hooks.
#include "phoneproto/LankoPhone.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>

#include "phoneproto/LankoReceived.h"
#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoStationMessages.h"
#include "phoneproto/media/AudioRuns.h"
#include "platform/ptlib/ptrace.h"

namespace {

constexpr int kReceiveThread = 0;
constexpr int kTransmitThread = 1;
constexpr int kEncoder = 0;
constexpr int kDecoder = 1;
constexpr int kRtpOpenFailed = 3;
constexpr int kRecorderOpenFailed = 4;
constexpr int kPlayerOpenFailed = 5;

platform::Ipv4Address AddressOf(const uint8_t bytes[4]) {
  return platform::Ipv4Address{uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
                               bytes[3]};
}

// A packet time the capabilities accept: none, or less than one G.729A frame, is the default packet time. The
// server's value also sizes the sound buffers, so one longer than the codec carries is taken as the longest.
uint32_t UsablePacketMs(uint32_t payloadType, uint32_t packetMs) {
  if (packetMs == 0 || (payloadType == kG729AnnexA && packetMs < kG729FrameMs)) {
    PTRACE(2, "LankoPhone\tpacket time " << packetMs << " ms taken as " << LankoPhone::kDefaultPacketMs << " ms");
    return LankoPhone::kDefaultPacketMs;
  }
  if (packetMs > MaxPacketMs(payloadType)) {
    PTRACE(2, "LankoPhone\tpacket time " << packetMs << " ms taken as " << MaxPacketMs(payloadType) << " ms");
    return MaxPacketMs(payloadType);
  }
  return packetMs;
}

}  // namespace

// ---- the logical-channel threads --------------------------------------------------------------------------

// A thread that waits for a start, runs its channel's run, and waits again; it ends when asked to stop. Starts
// that arrive while it has not begun the run yet make one run.
class LankoPhone::LogicalChannelThread {
 public:
  static constexpr size_t kStackSize = 30000;

  LogicalChannelThread(LankoPhone& phone, bool receiver) : m_phone(phone), m_receiver(receiver) {
    m_thread = std::make_unique<platform::NamedThread>(
        receiver ? "AudioThreadRx" : "AudioThreadTx:%0x",
        platform::ThreadOptions{platform::ThreadPriority::Highest, kStackSize}, [this] { Main(); });
  }
  ~LogicalChannelThread() {
    Stop();
    m_thread.reset();  // joins
  }

  void Start() {
    {
      std::lock_guard hold(m_lock);
      ++m_requested;
    }
    m_changed.notify_all();
  }
  void Stop() {
    {
      std::lock_guard hold(m_lock);
      m_stop = true;
    }
    m_changed.notify_all();
  }
  // True once every run asked for has ended (and the thread waits, or has ended).
  bool WaitIdle(int timeoutMs) {
    std::unique_lock hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_ended || m_finished == m_requested; });
  }
  bool WaitEnded(int timeoutMs) { return m_thread->WaitForEnd(timeoutMs); }
  // A thread that did not end is left to end on its own; this object and what the run uses then stay for ever.
  void LetGo() { m_thread->LetGo(); }

 private:
  const char* Kind() const { return m_receiver ? "ReceiverAudioChannel " : "TransmitAudioChannel "; }

  void Main() {
    PTRACE(4, "LogChan\tStarted " << Kind() << static_cast<const void*>(this));
    int cycle = 0;
    for (;;) {
      ++cycle;
      PTRACE(4, "LogChan\tPrepare  " << Kind() << cycle);
      uint64_t run = 0;
      {
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [&] { return m_stop || m_requested > m_finished; });
        if (m_stop) break;
        run = m_requested;
      }
      PTRACE(4, "LogChan\tRun " << Kind() << cycle);
      try {
        if (m_receiver)
          m_phone.Receive();
        else
          m_phone.Transmit();
      } catch (const std::exception& error) {
        PTRACE(1, "LogChan\t" << Kind() << "exception: " << error.what());
      } catch (...) {
        PTRACE(1, "LogChan\t" << Kind() << "unknown exception");
      }
      {
        std::lock_guard hold(m_lock);
        m_finished = run;
      }
      m_changed.notify_all();
    }
    {
      std::lock_guard hold(m_lock);
      m_ended = true;
    }
    m_changed.notify_all();
    PTRACE(4, "LogChan\tFinish " << Kind() << cycle);
  }

  LankoPhone& m_phone;
  const bool m_receiver;
  std::mutex m_lock;
  std::condition_variable m_changed;
  uint64_t m_requested = 0;
  uint64_t m_finished = 0;
  bool m_stop = false;
  bool m_ended = false;
  std::unique_ptr<platform::NamedThread> m_thread;
};

// ---- construction and tear-down ---------------------------------------------------------------------------

LankoPhone::LankoPhone(ZvLankoEvent* callback) : ZvLankoTapi(callback) {
  m_threads[kReceiveThread] = std::make_unique<LogicalChannelThread>(*this, true);
  m_threads[kTransmitThread] = std::make_unique<LogicalChannelThread>(*this, false);
  m_rtp = std::make_unique<MY_RTP_UDP>(1, false);
}

void LankoPhone::TearDown() {
  {
    std::lock_guard media(m_mediaMutex);
    if (!m_closing) {
      m_closing = true;
      PTRACE(3, "LankoPhone::~LankoPhone() : enter");
      CloseMediaChannels();
      PTRACE(1, "LankoPhone::~LankoPhone()  1");
      for (auto& thread : m_threads) thread->Stop();
      PTRACE(1, "LankoPhone::~LankoPhone()  2");
      bool allEnded = true;
      for (int i = 0; i < 2; ++i) {
        if (!m_threads[i]->WaitEnded(kChannelWaitMs)) {
          // Left to end on its own: the thread object stays, since its body still uses it.
          PTRACE(1, "LankoPhone::~LankoPhone()  channel " << i << " still runs: left to end on its own");
          m_threads[i]->LetGo();
          (void)m_threads[i].release();
          allEnded = false;
          continue;
        }
        PTRACE(1, "LankoPhone::~LankoPhone()  delete channel " << i);
        m_threads[i].reset();
      }
      if (allEnded) {
        m_unfinished.clear();
        m_unfinishedCapabilities.clear();
        m_rtp.reset();
      } else {
        // A thread that still runs may use these: they stay.
        for (auto& codec : m_unfinished) (void)codec.release();
        for (auto& capability : m_unfinishedCapabilities) (void)capability.release();
        (void)m_rtp.release();
      }
      PTRACE(3, "LankoPhone::~LankoPhone() : exit");
    }
  }
  // The reader ends here; it hands no media message over any more.
  Destroy();
}

LankoPhone::~LankoPhone() { TearDown(); }

bool LankoPhone::ConnectPhoneToRouter(const char* server, int port, const char* userName) {
  return ConnectPhone(server, port, userName);
}

// ---- the media messages -----------------------------------------------------------------------------------

void LankoPhone::OnLankoMessage(uint32_t id, const uint8_t* payload, int length) {
  const size_t size = length > 0 ? size_t(length) : 0;
  switch (id) {
    case LankoId::StartMediaTransmission: {
      StartMediaTransmission request;
      if (DecodeAs(payload, size, request)) OnStartMediaTransmission(request);
      return;
    }
    case LankoId::CapabilitiesReqMessage:
      SendCapabilitiesRes();
      return;
    case LankoId::OpenReceiveChannel: {
      OpenReceiveChannel request;
      if (DecodeAs(payload, size, request)) OnOpenReceiveChannel(request);
      return;
    }
    case LankoId::CloseReceiveChannel:
      OnCloseReceiveChannel();
      return;
    case LankoId::ConnectionStatisticsReq: {
      ConnectionStatisticsReq request;
      if (DecodeAs(payload, size, request)) OnConnectionStatisticsReq(request);
      return;
    }
    default:
      // StopMediaTransmission among them: the media stays until CloseReceiveChannel.
      return;
  }
}

bool LankoPhone::SendCapabilitiesRes() {
  const auto socket = Socket();
  return socket && socket->IsOpen() && ZvLankoTapi::SendCapabilitiesRes(*socket);
}

void LankoPhone::FireError(int code, const std::string& text) {
  if (!Callback()) return;
  PTRACE(5, "fire_LankoError(..)");
  Callback()->fire_LankoError(code, text.c_str());
}

void LankoPhone::OnOpenReceiveChannel(const OpenReceiveChannel& request) {
  std::lock_guard media(m_mediaMutex);
  if (m_closing) return;
  const auto socket = Socket();
  if (!socket) return;
  CloseMediaChannels();
  m_rtp = std::make_unique<MY_RTP_UDP>(1, false);
  uint8_t local[4] = {};
  uint16_t localPort = 0;
  socket->LocalAddress(local, localPort);
  m_rtpOpen = m_rtp->Open(AddressOf(local), kFirstRtpPort, kLastRtpPort, kTypeOfService, nullptr);

  WrapperOpenReceiveChannelAck ack;
  auto& answer = ack.payload();
  PhoneAddress(*socket, answer.IpAddr);
  answer.PassThruPartyId = request.PassThruPartyId;
  if (m_rtpOpen) {
    answer.OpenRecvChanStatus = 0;
    answer.PortNumber = m_rtp->GetLocalDataPort();
  } else {
    // No port pair was free: the server hears of it instead of being sent to a port nobody reads.
    PTRACE(1, "LankoPhone\tCan not open RTP port in " << kFirstRtpPort << " to " << kLastRtpPort);
    answer.OpenRecvChanStatus = 1;
    answer.PortNumber = 0;
  }
  LANKO_SEND(*socket, ack);
  if (!m_rtpOpen) FireError(kRtpOpenFailed, "Can not open RTP port");
}

void LankoPhone::OnStartMediaTransmission(const StartMediaTransmission& request) {
  std::lock_guard media(m_mediaMutex);
  if (m_closing) return;
  // A start while media runs replaces it: what runs is closed first, so that nothing of it is left behind.
  if (MediaRunning()) CloseMediaChannels();
  m_farEndAudio.Clear();
  m_localAudio.Clear();
  ClearMediaFlag();
  if (!m_rtpOpen) {
    PTRACE(1, "LankoPhone\tStartMediaTransmission without an open RTP session: no media");
    return;
  }
  const uint32_t packetMs = UsablePacketMs(request.PayloadType, request.MillisecondPacketSize);
  m_capability = CreatePayloadCapability(request.PayloadType, packetMs);
  if (!m_capability) {
    PTRACE(2, "LankoPhone\tunknown payload type " << request.PayloadType << ": no media");
    return;
  }
  m_rtp->SetRemoteSocketInfo(AddressOf(request.RemoteIpAddr), uint16_t(request.RemotePortNumber), true);
  m_codec[kEncoder] = CreateRunCodec(*m_capability, H323Codec::Encoder);
  m_codec[kDecoder] = CreateRunCodec(*m_capability, H323Codec::Decoder);
  OpenSoundChannel(true, packetMs);
  OpenSoundChannel(false, packetMs);
  // The far end is known: it hears who is sending.
  m_rtp->SendSourceDescription();
  for (auto& thread : m_threads) thread->Start();
  if (Callback() && CallbackVersion() >= 2) {
    PTRACE(4, "fire_MediaChannelReady()");
    Callback()->fire_MediaChannelReady();
  }
}

void LankoPhone::OpenSoundChannel(bool record, uint32_t packetMs) {
  H323Codec* codec = m_codec[record ? kEncoder : kDecoder].get();
  const std::string device = record ? RecordDevice() : PlayDevice();
  const char* word = record ? "record" : "play";
  std::unique_ptr<AbstractAudioChannel> channel(CreateAudioChannel(this, device, record));
  if (!channel) return;
  const int bufferSize = int(packetMs * 8);
  if (channel->Open()) {
    PTRACE(3, "Codec\tOpened sound channel \"" << device << "\" for " << word << "ing using " << 8 << 'x'
                                              << bufferSize << " byte buffers.");
  } else {
    PTRACE(1, "Codec\tCould not open sound channel \"" << device << "\" for " << word
                                                      << "ing: " << channel->GetErrorText());
    if (record)
      FireError(kRecorderOpenFailed, "Can not open recoder '" + device + "'");
    else
      FireError(kPlayerOpenFailed, "Can not open player '" + device + "'");
  }
  channel->SetBuffers(bufferSize, int(SoundBufferCount()));
  if (codec) codec->AttachChannel(channel.release(), true);
}

void LankoPhone::OnCloseReceiveChannel() {
  if (m_closing) return;
  if (Callback() && CallbackVersion() >= 2) {
    PTRACE(4, "fire_MediaChannelNotReady()");
    Callback()->fire_MediaChannelNotReady();
  }
  std::lock_guard media(m_mediaMutex);
  CloseMediaChannels();
}

void LankoPhone::CloseMediaChannels() {
  std::lock_guard media(m_mediaMutex);
  m_farEndAudio.ReleaseCurrent();
  m_localAudio.ReleaseCurrent();
  if (!MediaRunning()) return;
  // Closing the session's sides and the codecs' channels ends both runs.
  if (m_rtp) m_rtp->Close(false);
  if (m_codec[kEncoder]) m_codec[kEncoder]->Close();
  if (m_rtp) m_rtp->Close(true);
  if (m_codec[kDecoder]) m_codec[kDecoder]->Close();
  PTRACE(4, "WaitForSingleObject m_threads[0]");
  bool idle = m_threads[kReceiveThread]->WaitIdle(kChannelWaitMs);
  PTRACE(4, "WaitForSingleObject m_threads[1]");
  idle = m_threads[kTransmitThread]->WaitIdle(kChannelWaitMs) && idle;
  if (!idle) {
    // A run that did not end may still use its codecs: they are kept until the threads have ended.
    PTRACE(1, "LankoPhone\ta channel thread did not become idle: its codecs are kept");
    for (auto& codec : m_codec)
      if (codec) m_unfinished.push_back(std::move(codec));
    m_unfinishedCapabilities.push_back(std::move(m_capability));
    return;
  }
  // A side whose run had ended before the close would otherwise fail the next run at once.
  if (m_rtp) m_rtp->Resume();
  for (auto& codec : m_codec) codec.reset();
  PTRACE(4, "Deleted codec[]");
  m_capability.reset();
  PTRACE(4, "Deleted m_capability");
}

void LankoPhone::OnConnectionStatisticsReq(const ConnectionStatisticsReq& request) {
  std::lock_guard media(m_mediaMutex);
  const auto socket = Socket();
  if (!m_rtp) {
    PTRACE(2, "Error : don't have RTP session.");
    return;
  }
  if (!socket) return;
  WrapperConnectionStatisticsRes response;
  auto& answer = response.payload();
  std::memcpy(answer.DirectoryNumber, request.DirectoryNumber, sizeof answer.DirectoryNumber);
  answer.CallReference = request.CallReference;
  answer.StatsProcessing = request.StatsProcessing;
  if (request.StatsProcessing != 0) {
    answer.SendPackets = m_rtp->GetPacketsSent();
    answer.SendOctets = m_rtp->GetOctetsSent();
    m_rtp->GetFirstSourceCounts(answer.RecvPackets, answer.RecvOctets, answer.LostPkts);
  }
  LANKO_SEND(*socket, response);
}

// ---- the runs ---------------------------------------------------------------------------------------------

void LankoPhone::Transmit() {
  // Set before the start and not changed until the run has ended.
  if (m_codec[kEncoder] && m_capability && m_rtp) TransmitAudio(*m_codec[kEncoder], *m_capability, *m_rtp);
}

void LankoPhone::Receive() {
  if (m_codec[kDecoder] && m_capability && m_rtp) ReceiveAudio(*m_codec[kDecoder], *m_capability, *m_rtp);
}

// ---- injection --------------------------------------------------------------------------------------------

bool LankoPhone::InjectAudioFile(int, const char* file, int paths, int option1, int option2, int option3) {
  const char* name = file ? file : "";
  if (paths & kFarEndPath) m_farEndAudio.QueueWavFile(name, uint32_t(option1), option2, option3);
  if (paths & kLocalPath) m_localAudio.QueueWavFile(name, uint32_t(option1), option2, option3);
  return true;
}

bool LankoPhone::InjectTone(int, int tone, int duration, int paths) {
  const uint32_t milliseconds = duration > 0 ? uint32_t(duration) : 0;
  if (paths & kFarEndPath) m_farEndAudio.QueueTone(tone, milliseconds);
  if (paths & kLocalPath) m_localAudio.QueueTone(tone, milliseconds);
  return true;
}

bool LankoPhone::StopInjectAudio(int) {
  m_farEndAudio.QueueStop();
  return true;
}

void LankoPhone::CancelInjectAudio(int, int paths) {
  if (paths & kFarEndPath) m_farEndAudio.ReleaseCurrent();
  if (paths & kLocalPath) m_localAudio.ReleaseCurrent();
}

bool LankoPhone::PreprocessCaptured(void* buffer, int count, bool mix) {
  if (m_farEndAudio.IsStopSeen()) return false;
  if (MediaFlag()) {
    std::memset(buffer, 0, size_t(std::max(count, 0)));
    return true;
  }
  return mix ? m_farEndAudio.Mix(buffer, count) : m_farEndAudio.Read(buffer, count);
}

bool LankoPhone::PreprocessPlayed(void* buffer, int count, IMyWriteAudio* writer) {
  if (m_localAudio.IsStopSeen()) return false;
  if (m_localAudio.HasAudio() && !m_localAudio.Mix(buffer, count)) return false;
  return writer->Write(static_cast<const int16_t*>(buffer), count);
}

void LankoPhone::OnInjectFinished(uint32_t value) {
  if (Callback() && CallbackVersion() >= 2) {
    PTRACE(2, "fire_OnFinishInjectAudio()");
    Callback()->fire_OnFinishInjectAudio(int(value));
  } else {
    PTRACE(2, "fire_OnFinishInjectAudio() : not fire");
  }
}
