/*
 * Runs the audio of one call in both directions. The setters store what they are given, Start
 * turns it into a codec, a channel and a thread per direction, and End takes these down again.
 * OpenRtpSession must succeed before Start, and no path leads back to the init state, so an
 * endpoint serves a single run. While it runs, audio passes through OnAudioRead and OnAudioWrite,
 * where muting, injected audio, the owner's events and the capture file come in. Those hooks work
 * without the endpoint lock. The thread keeper decides whether Release or the last audio thread
 * deletes the object.
 */
#include "phoneproto/media/ZvRtpImp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "phoneproto/media/AudioRuns.h"
#include "phoneproto/media/WaveDevices.h"
#include "phoneproto/media/ZvRtpThreads.h"
#include "platform/ptlib/ptrace.h"
#include "platform/ptlib/wavfile.h"

namespace ps = platform::sound;

namespace {

constexpr uint8_t kTypeOfService = 0xB0;
// The two open failures also reach the owner through fire_RtpError; the other two are only handed
// back through Start's errorCode.
constexpr int kRecorderOpenFailed = 1;
constexpr int kPlayerOpenFailed = 2;
constexpr int kNotInInit = 3;
constexpr int kNoSession = 4;

// The callers append "ing", so the words must stay verbs that make "recording" and "playing".
const char* DirectionWord(ZvRtpImp::Direction direction) {
  return direction == ZvRtpImp::kTransmit ? "record" : "play";
}

}  // namespace

// Gives null when there is no memory for the object. The destructor is private, so the caller
// gives the endpoint back with Release.
extern "C" ZvRtp* CreateZvRtp(ZvRtpEvent* events) { return new (std::nothrow) ZvRtpImp(events); }

// A null events pointer is allowed: the owner then counts as version 1, and every event is guarded
// by a null check.
ZvRtpImp::ZvRtpImp(ZvRtpEvent* events)
    : m_events(events), m_ownerCallbackVersion(events ? events->GetCallbackVersion() : 1) {
  PTRACE(1, "ZvRtpImp::ZvRtpImp : support callbackVer = " << kSupportedCallbackVersion
                                                          << ", actual callbackVer = " << m_ownerCallbackVersion);
}

ZvRtpImp::~ZvRtpImp() {
  // An endpoint given back while it runs is ended first, so no thread outlives what it works on.
  const int state = m_state.load();
  // In init no thread was started, and in ended End has already run. Stopping is included because
  // Stop only changes the state and waits for nothing.
  if (state == StateEnum_running || state == StateEnum_stopping) End();
}

// Deletes at once unless the keeper reports a thread that is still using the endpoint; the
// deletion then falls to OnThreadEnded.
void ZvRtpImp::Release() {
  if (m_keeper.ReleaseNow()) {
    delete this;
    return;
  }
  // The last thread may delete the endpoint at any moment from here on, so this path must not
  // touch a member.
  PTRACE(1, "ZvRtpImp::Release() : an audio thread still runs, the endpoint goes when it ends");
}

// Runs on the audio thread itself, after its loop. When ThreadEnded returns true the object is
// gone on return, so the caller must not use it again.
void ZvRtpImp::OnThreadEnded() {
  if (!m_keeper.ThreadEnded()) return;
  PTRACE(4, "ZvRtpImp : the last audio thread ended, the endpoint is deleted");
  delete this;
}

// The result is the version both sides know: an owner reporting 3 against a supported 1 gives 1.
// Either pointer may be null.
int ZvRtpImp::GetCallbackVersions(int* supported, int* owner) {
  if (supported) *supported = kSupportedCallbackVersion;
  if (owner) *owner = m_ownerCallbackVersion;
  return std::min(kSupportedCallbackVersion, m_ownerCallbackVersion);
}

void ZvRtpImp::SetUserData(uint32_t userData) {
  std::lock_guard hold(m_lock);
  m_userData = userData;
}

uint32_t ZvRtpImp::GetUserData() { return m_userData.load(); }

// Only whether the device was found is used. The index and product name are dropped, since the
// channel is later created from the name itself.
bool ZvRtpImp::LookupSoundDevice(const std::string& name, bool play) {
  const auto direction = play ? ps::Direction::Output : ps::Direction::Input;
  const char* word = play ? "play" : "record";
  const char* prefix = play ? "\tPlayDev[" : "\tRecordDev[";
  WaveDeviceSearchTrace trace;
  trace.badIndex = [&] { PTRACE(1, "Error : can not get " << word << " device '" << name << "'"); };
  trace.secondPass = [&](uint32_t count) {
    PTRACE(1, "Error : can not get " << word << " device = '" << name << "', #" << word << "Devices = " << count);
  };
  trace.examined = [&](uint32_t i, const std::string& product) {
    PTRACE(1, prefix << i << "] = '" << product << "'");
  };
  trace.unreadable = [&](uint32_t i, ps::Result error) {
    PTRACE(1, prefix << i << "] = ??? with errcode = " << error);
  };
  uint32_t id = 0;
  std::string product;
  return FindWaveDevice(name, direction, trace, id, product);
}

// Both names are stored even when a lookup fails, so false is a warning and Start still tries to
// open the device. An empty or null name is not looked up and leaves that direction out of the
// run.
bool ZvRtpImp::SetSoundDevices(const char* playDevice, const char* recordDevice) {
  const std::string play = playDevice ? playDevice : "";
  const std::string record = recordDevice ? recordDevice : "";
  bool found = true;
  if (!play.empty() && !LookupSoundDevice(play, true)) found = false;
  if (!record.empty() && !LookupSoundDevice(record, false)) found = false;
  std::lock_guard hold(m_lock);
  m_playDevice = play;
  m_recordDevice = record;
  return found;
}

// Raises 0 and 1 to 2. The count is read when a channel is opened, so a change does not reach a
// channel that is already open.
void ZvRtpImp::SetSoundBufferCount(unsigned count) { m_soundBufferCount = std::max(count, 2u); }
void ZvRtpImp::SetMute(bool mute) { m_mute = mute; }
bool ZvRtpImp::GetMute() { return m_mute.load(); }

// The paths are bits: with both set the file is queued once for each path under the same tag. The
// result is true even when neither bit is set.
bool ZvRtpImp::InjectAudioFile(const char* fileName, uint32_t paths, uint32_t tag, int32_t repeatCount,
                               int32_t pauseSeconds) {
  if (paths & kFarEndPath) m_farEndInjection.QueueWavFile(fileName, tag, repeatCount, pauseSeconds);
  if (paths & kLocalPath) m_localInjection.QueueWavFile(fileName, tag, repeatCount, pauseSeconds);
  return true;
}

void ZvRtpImp::CancelInjectAudio(uint32_t paths) {
  if (paths & kFarEndPath) m_farEndInjection.ReleaseCurrent();
  if (paths & kLocalPath) m_localInjection.ReleaseCurrent();
}

// Returns the local data port, or 0 when a session already exists, the address does not parse or
// no socket could be opened.
int ZvRtpImp::OpenRtpSession(const char* bindAddress, uint16_t firstPort, uint16_t lastPort) {
  std::lock_guard hold(m_lock);
  if (m_udpSession) return 0;
  platform::Ipv4Address local;
  if (bindAddress && *bindAddress) {
    PTRACE(2, "Local Socket will bind with " << bindAddress);
    if (!platform::Ipv4Address::Parse(bindAddress, local)) return 0;
  }
  auto session = std::make_unique<RTP_UDP>(1, false);
  if (!session->Open(local, firstPort, lastPort, kTypeOfService, nullptr)) return 0;
  // The member is set only after a successful open, so a failed try leaves it null and can be
  // repeated with other ports.
  m_udpSession = std::move(session);
  return m_udpSession->GetLocalDataPort();
}

// Only stores the setting. Start builds the codecs from it, so a change made afterwards does not
// alter a running direction.
bool ZvRtpImp::SetCodec(bool receive, uint32_t payloadCode, uint32_t packetTime, uint8_t flag, uint32_t) {
  std::lock_guard hold(m_lock);
  m_codecDesc[receive ? kReceive : kTransmit] = RtpCodecDesc{payloadCode, packetTime, flag};
  return true;
}

// Start passes the address to the session, so it is refused once the init state is left. With port
// 0 or an empty address Start skips that step.
bool ZvRtpImp::SetRemoteAddress(const char* address, int port) {
  std::lock_guard hold(m_lock);
  if (m_state != StateEnum_init) return false;
  m_remoteAddress = address ? address : "";
  m_remotePort = port;
  return true;
}

// Giving a name also switches capturing on, while an empty name leaves the switch as it was. Mode
// 0 writes a plain file, any other value a WAV file.
bool ZvRtpImp::SetCaptureFile(const char* fileName, int mode) {
  std::lock_guard hold(m_lock);
  if (m_state != StateEnum_init) return false;
  m_captureFileName = fileName ? fileName : "";
  m_captureMode = mode;
  if (!m_captureFileName.empty()) m_captureEnabled = true;
  return true;
}

char* ZvRtpImp::GetCaptureFile(char* buffer, int size) {
  std::lock_guard hold(m_lock);
  if (!buffer || size <= 0) return nullptr;
  buffer[0] = 0;
  // The terminator needs room too: a name of 10 characters is refused at size 10 and fits at 11. A
  // refused caller is left with an empty string.
  if (size_t(size) <= m_captureFileName.size()) return nullptr;
  std::memcpy(buffer, m_captureFileName.c_str(), m_captureFileName.size() + 1);
  return buffer;
}

bool ZvRtpImp::EnableCapture(bool enable) {
  std::lock_guard hold(m_lock);
  // Before the start the switch may be set ahead of the file name; later it can only go on if a
  // name was given. The return value is the resulting switch, not success.
  m_captureEnabled = (m_state == StateEnum_init || !m_captureFileName.empty()) ? enable : false;
  return m_captureEnabled;
}

bool ZvRtpImp::IsCaptureEnabled() { return m_captureEnabled.load(); }

uint32_t ZvRtpImp::GetCaptureSize() { return m_captureSize.load(); }

std::unique_ptr<H323AudioCapability> ZvRtpImp::CreateCapability(const RtpCodecDesc& desc) {
  return CreatePayloadCapability(desc.payloadCode, desc.packetTime);
}

// Returns how many directions started, 0 to 2, and reports the first open failure separately. If
// the recorder does not open but the player does, the result is 1 with error 1. A direction
// without a device or codec is no error, so 0 can come back with error 0.
int ZvRtpImp::Start(int* errorCode) {
  int unused = 0;
  int& error = errorCode ? *errorCode : unused;
  error = 0;
  std::lock_guard hold(m_lock);
  if (m_state != StateEnum_init) {
    PTRACE(1, "Error : m_state == StateEnum_init");
    error = kNotInInit;
    return 0;
  }
  if (!m_udpSession) {
    PTRACE(1, "Error : require m_udpSession != NULL");
    error = kNoSession;
    return 0;
  }
  platform::Ipv4Address remote;
  if (m_remotePort != 0 && !m_remoteAddress.empty() && platform::Ipv4Address::Parse(m_remoteAddress, remote))
    m_udpSession->SetRemoteSocketInfo(remote, uint16_t(m_remotePort), true);
  PTRACE(4, "ZvRtpImp::Start()");
  if (m_recordDevice.empty()) {
    // This overwrites the stored setting, so if the start comes to nothing, SetCodec is needed
    // again before a later Start can use this direction.
    m_codecDesc[kTransmit].payloadCode = 0;
    PTRACE(4, "ZvRtpImp::Start() : record device empty");
  }
  if (m_playDevice.empty()) {
    m_codecDesc[kReceive].payloadCode = 0;
    PTRACE(4, "ZvRtpImp::Start() : play device empty");
  }
  // Codecs for both directions are made before any thread starts. A direction that gets none is
  // left out without failing the other.
  for (Direction direction : {kTransmit, kReceive}) {
    const bool deviceSet = direction == kTransmit ? !m_recordDevice.empty() : !m_playDevice.empty();
    if (!deviceSet) continue;
    auto capability = CreateCapability(m_codecDesc[direction]);
    if (!capability) {
      PTRACE(4, "ZvRtpImp::Start() : don't create codec for " << DirectionWord(direction) << "ing");
      continue;
    }
    auto codec = CreateRunCodec(*capability, direction == kTransmit ? H323Codec::Encoder : H323Codec::Decoder);
    if (!codec) continue;
    // The capability is kept beside its codec because the audio thread's loop works with both.
    m_capabilities[direction] = std::move(capability);
    m_codecs[direction] = std::move(codec);
  }
  if (!m_codecs[kTransmit] && !m_codecs[kReceive]) {
    PTRACE(2, "ZvRtpImp::Start() : ignore transmit & receive.");
    return 0;
  }
  int started = 0;
  for (Direction direction : {kTransmit, kReceive})
    if (m_codecs[direction] && StartDirection(direction, error)) ++started;
  return started;
}

bool ZvRtpImp::StartDirection(Direction direction, int& error) {
  const bool transmit = direction == kTransmit;
  const std::string& device = transmit ? m_recordDevice : m_playDevice;
  std::unique_ptr<AbstractAudioChannel> channel(CreateAudioChannel(this, device, transmit));
  if (channel && channel->Open()) {
    // Eight bytes per millisecond: a packet time of 20 gives buffers of 160 bytes.
    const uint32_t bufferSize = m_codecDesc[direction].packetTime * 8;
    PTRACE(3, "Codec\tOpened sound channel \"" << device << "\" for " << DirectionWord(direction)
                                              << "ing using 8x" << bufferSize << " byte buffers.");
    channel->SetBuffers(int(bufferSize), int(m_soundBufferCount.load()));
    // The codec owns the channel from here on, attached or not.
    if (!m_codecs[direction]->AttachChannel(channel.release(), true)) return false;
    // Must come before the thread starts, because the hooks refuse every buffer in any other
    // state.
    m_state = StateEnum_running;
    // The file holds played audio, so only the receive direction opens it. It must be in place
    // before that thread exists, as OnAudioWrite reads the pointer without a lock.
    if (!transmit) OpenCaptureFile();
    // Counted before the thread is made, so that a loop ending at once is already known to the
    // keeper when it reports its end.
    m_keeper.ThreadStarted();
    m_threads[direction] = std::make_unique<LogicalChannelThread>(*this, !transmit, [this] { OnThreadEnded(); });
    return true;
  }
  PTRACE(1, "Codec\tCould not open sound channel \"" << device << "\" for " << DirectionWord(direction)
                                                    << "ing: " << (channel ? channel->GetErrorText() : std::string()));
  const int code = transmit ? kRecorderOpenFailed : kPlayerOpenFailed;
  if (error == 0) error = code;
  // The event fires while this thread holds the endpoint lock. The lock is recursive, so a handler
  // may call back on the same thread, but it must not wait for another thread that needs the lock.
  if (m_events) {
    PTRACE(5, "fire_RtpError(..)");
    const std::string text = (transmit ? "Can not open recoder '" : "Can not open player '") + device + "'";
    m_events->fire_RtpError(m_userData.load(), code, text.c_str());
  }
  return false;
}

// A file that does not open does not stop the call: the pointer stays null and OnAudioWrite skips
// capturing.
void ZvRtpImp::OpenCaptureFile() {
  if (m_captureFileName.empty() || m_captureFile) return;
  std::unique_ptr<platform::PFile> file;
  if (m_captureMode != 0) {
    PTRACE(2, "Open wave " << m_captureFileName << " for capturing");
    file = std::make_unique<platform::PWAVFile>();
  } else {
    PTRACE(2, "Open capture file " << m_captureFileName);
    file = std::make_unique<platform::PFile>();
  }
  if (!file->Open(m_captureFileName, platform::PFile::WriteOnly) || !file->IsOpen()) {
    PTRACE(2, "Can not open capture file " << m_captureFileName << " for capturing");
    return;
  }
  m_captureFile = std::move(file);
}

// Only makes the hooks refuse further buffers; End is still needed to wait for the threads and
// free the rest. Called in init, it makes a later Start fail.
void ZvRtpImp::Stop() { m_state = StateEnum_stopping; }

void ZvRtpImp::End() {
  std::lock_guard ending(m_endLock);
  std::unique_ptr<LogicalChannelThread> threads[2];
  {
    std::lock_guard hold(m_lock);
    PTRACE(4, "ZvRtpImp::End()");
    m_state = StateEnum_stopping;
    // Moving the threads out lets the waits below run without the endpoint lock.
    for (int i = 0; i < 2; ++i) threads[i] = std::move(m_threads[i]);
  }
  // From here on the hooks refuse every buffer; closing the session's sides ends a thread that waits for a
  // packet or writes one. No lock is held while the threads end: their hooks and events may need one.
  if (m_udpSession) {
    m_udpSession->Close(false);
    m_udpSession->Close(true);
  }
  bool letGo = false;
  for (int i = 0; i < 2; ++i) {
    if (!threads[i]) continue;
    // The wait applies to each thread in turn, so with the default of 15000 ms two stuck threads
    // hold End for about 30 seconds.
    if (!threads[i]->WaitForEnd(m_threadEndWaitMs)) {
      PTRACE(1, "ZvRtpImp::End()  thread " << i << " still live.");
      // Nothing is killed: the thread is left to end on its own, and what it uses stays until it has.
      threads[i]->LetGo();
      letGo = true;
    }
    PTRACE(1, "ZvRtpImp::End()  delete thread " << i);
    threads[i].reset();
  }
  m_state = StateEnum_ended;
  if (letGo) {
    // Codecs, capabilities, session and capture file are left in place, because the thread left
    // behind may still be working in them.
    m_keeper.ThreadsLetGo();
    return;
  }
  // The threads are gone; nothing else uses these now, and the codecs' locks are not taken under the
  // endpoint's (a hook takes them the other way round).
  for (auto& codec : m_codecs)
    if (codec) codec->Close();
  for (auto& codec : m_codecs) codec.reset();
  for (auto& capability : m_capabilities) capability.reset();
  m_udpSession.reset();
  if (m_captureFile) {
    m_captureFile->Close();
    m_captureFile.reset();
    PTRACE(4, "Capture size = " << m_captureSize.load() << " bytes.");
  }
}

// Runs for each buffer on its way to the encoder; false refuses the buffer. Without device audio
// the buffer holds nothing meaningful, so it is cleared before injected audio is read into it.
bool ZvRtpImp::OnAudioRead(void* buffer, int length, bool deviceAudio) {
  if (m_state != StateEnum_running || m_farEndInjection.IsStopSeen()) return false;
  if (!deviceAudio) std::memset(buffer, 0, size_t(std::max(length, 0)));
  bool result;
  // Muting silences injected audio as well. Neither Mix nor Read is called meanwhile, so the
  // injection does not advance, and the owner's event still fires with the silent buffer.
  if (m_mute) {
    std::memset(buffer, 0, size_t(std::max(length, 0)));
    result = true;
  } else if (deviceAudio) {
    result = m_farEndInjection.Mix(buffer, length);
  } else {
    result = m_farEndInjection.Read(buffer, length);
  }
  if (m_events && result) m_events->fire_CaptureAudio(m_userData.load(), static_cast<int16_t*>(buffer), length, 0);
  return result;
}

// The order decides who hears what: injected audio is mixed in first, so the owner's event, the
// capture file and the device all get the mixed sound.
bool ZvRtpImp::OnAudioWrite(void* buffer, int length, IMyWriteAudio* writer) {
  if (m_state != StateEnum_running || m_localInjection.IsStopSeen()) return false;
  if (m_localInjection.HasAudio() && !m_localInjection.Mix(buffer, length)) return false;
  auto* samples = static_cast<int16_t*>(buffer);
  if (m_events) m_events->fire_PlayAudio(m_userData.load(), samples, length, 0);
  // Switching capture off during a call pauses the writing and keeps the file open, so switching
  // it on again continues the same file.
  if (m_captureFile && m_captureEnabled) {
    // Only what reached the file counts.
    m_captureFile->Write(buffer, length);
    m_captureSize += uint32_t(std::max(m_captureFile->GetLastWriteCount(), 0));
  }
  return writer->Write(samples, length);
}

// Both injection queues report here, and the tag is the owner's only way to tell the files apart.
void ZvRtpImp::OnSourceFinished(uint32_t tag) {
  if (m_events) m_events->fire_OnFinishInjectAudio(m_userData.load(), tag);
}
