/*
 * Records from an input device into a file on a thread of its own and reports progress and errors
 * through the event object. Start opens both and launches StartRecord, which copies block after
 * block until the state leaves kRecording or a read or write fails. m_mainLock guards the state
 * changes, while the loop reads the atomic state without it. StopRecord ends the thread before
 * device and file are freed; if the thread does not end in time, they stay and the keeper settles
 * who deletes the object.
 */
#include "phoneproto/media/ZvRecordImp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ptlib/ptrace.h"
#include "platform/ptlib/wavfile.h"

// Gives null when memory runs out. The destructor is private, so the owner ends the recorder with
// Release.
extern "C" ZvRecord* CreateZvRecord(ZvRecordEvent* events) { return new (std::nothrow) ZvRecordImp(events); }

ZvRecordImp::ZvRecordImp(ZvRecordEvent* events)
    : m_events(events), m_ownerCallbackVersion(events ? events->GetCallbackVersion() : 1) {
  PTRACE(1, "ZvRecordImp::ZvRecordImp : support callbackVer = " << kSupportedCallbackVersion
                                                                << ", actual callbackVer = " << m_ownerCallbackVersion);
}

// After Release this stop returns at once, because the state is already kStopped.
ZvRecordImp::~ZvRecordImp() { StopRecord(); }

void ZvRecordImp::Release() {
  StopRecord();
  // The keeper decides under its own lock, so exactly one side deletes. After a false answer the
  // thread may delete the object at any moment, so no member may be used from there on.
  if (m_keeper.ReleaseNow()) {
    delete this;
    return;
  }
  PTRACE(1, "ZvRecordImp::Release() : the record thread still runs, the recorder goes when it ends");
}

int ZvRecordImp::GetCallbackVersions(int* supported, int* owner) {
  if (supported) *supported = kSupportedCallbackVersion;
  if (owner) *owner = m_ownerCallbackVersion;
  return std::min(kSupportedCallbackVersion, m_ownerCallbackVersion);
}

void ZvRecordImp::SetUserData(uint32_t userData) {
  std::lock_guard hold(m_mainLock);
  m_userData = userData;
}

uint32_t ZvRecordImp::GetUserData() { return m_userData.load(); }

void ZvRecordImp::SetPause(bool pause) {
  std::lock_guard hold(m_mainLock);
  m_pause = pause;
}

uint32_t ZvRecordImp::GetCaptureSize() {
  std::lock_guard hold(m_sizeLock);
  return m_captureSize;
}

void ZvRecordImp::AddToSize(uint32_t bytes) {
  std::lock_guard hold(m_sizeLock);
  m_captureSize += bytes;
}

int ZvRecordImp::Start(const char* deviceName, int bufferCount, const char* fileName, bool wav) {
  // With two buffers the device can fill one while the other is being read.
  bufferCount = std::max(bufferCount, 2);
  std::lock_guard hold(m_mainLock);
  // An object records once: after a stop, too, this returns kStartDone and opens nothing.
  if (m_state != kIdle) return kStartDone;
  m_deviceName = deviceName ? deviceName : "";
  m_fileName = fileName ? fileName : "";
  m_wav = wav;
  // Channel and file stay local until both are open. A failure thus leaves the state at kIdle, and
  // Start can be called again.
  auto channel = std::make_unique<PSoundChannel>();
  if (!channel->Open(m_deviceName, PSoundChannel::Recorder, 1, 8000, 16)) {
    PTRACE(1, "Record\tCould not open sound channel \"" << m_deviceName << "\" : " << channel->GetErrorText());
    return kDeviceFailed;
  }
  PTRACE(3, "Record\tOpened sound channel \"" << m_deviceName << "'");
  channel->SetBuffers(kBlockBytes, bufferCount);
  std::unique_ptr<platform::PFile> file;
  if (wav) {
    PTRACE(4, "Open wave " << m_fileName << " for capturing");
    file = std::make_unique<platform::PWAVFile>();
  } else {
    PTRACE(4, "Open capture file " << m_fileName);
    file = std::make_unique<platform::PFile>();
  }
  if (!file->Open(m_fileName, platform::PFile::WriteOnly) || !file->IsOpen()) {
    PTRACE(2, "Can not open capture file " << m_fileName);
    return kFileFailed;  // the channel closes as it goes
  }
  m_channel = std::move(channel);
  m_file = std::move(file);
  {
    std::lock_guard size(m_sizeLock);
    m_captureSize = 0;
  }
  // Set before the thread exists, because StartRecord gives up on any state but kStarted. The
  // thread also has to wait for m_mainLock, so it does not go on before m_recordThread is stored.
  m_state = kStarted;
  m_recordThread = m_keeper.Start(
      "RecordThread:%0x", platform::ThreadOptions{platform::ThreadPriority::Highest, kStackSize},
      [this] { StartRecord(); },
      [this] {
        PTRACE(4, "ZvRecordImp : the record thread ended, the recorder is deleted");
        delete this;
      });
  return kStartDone;
}

void ZvRecordImp::StartRecord() {
  PTRACE(4, "+ZvRecordImp::StartRecord() file " << m_fileName);
  {
    std::lock_guard hold(m_mainLock);
    // A stop came before the thread got going; no event is fired then.
    if (m_state != kStarted) return;
    m_state = kRecording;
  }
  if (m_events) m_events->fire_RecordStarted(m_userData.load());
  uint8_t buffer[kBlockBytes];
  while (m_state == kRecording) {
    std::memset(buffer, 0, sizeof buffer);
    if (!m_channel->Read(buffer, kBlockBytes)) {
      PTRACE(2, "Error : read sound card error ");
      if (m_events) m_events->fire_RecordError(m_userData.load(), 1, "Read Error");
      break;
    }
    // A pause drops the block only after it was read, so the device keeps being emptied and old
    // audio does not turn up when recording goes on.
    if (m_pause) continue;
    const bool written = m_file->Write(buffer, kBlockBytes);
    // Only what reached the file counts; a file that refuses the audio ends the recording.
    AddToSize(uint32_t(std::max(m_file->GetLastWriteCount(), 0)));
    if (!written) {
      PTRACE(1, "Record\tCould not write capture file " << m_fileName << " : "
                                                       << m_file->GetErrorText(platform::PChannel::LastWriteError));
      if (m_events) m_events->fire_RecordError(m_userData.load(), 2, "Write Error");
      break;
    }
    if (m_events) m_events->fire_RecordData(m_userData.load(), buffer, kBlockBytes, GetCaptureSize());
  }
  // Fired after a read or write error as well, so an owner that saw RecordStarted also gets the
  // end.
  if (m_events) m_events->fire_RecordEnded(m_userData.load(), GetCaptureSize());
  PTRACE(4, "-ZvRecordImp::StartRecord() file " << m_fileName);
}

// Waits twice: first for the loop to notice kStopped after its current block, then again with the
// device closed. Further calls return at once.
void ZvRecordImp::StopRecord() {
  {
    std::lock_guard hold(m_mainLock);
    if (m_state == kStopped) return;
    m_state = kStopped;
  }
  // Waited for without the lock: a thread that is just starting takes it once.
  if (m_recordThread) m_recordThread->WaitForEnd(m_firstWaitMs);
  std::lock_guard hold(m_mainLock);
  bool letGo = false;
  if (m_recordThread) {
    // Closing the device also ends a read that still waits.
    if (m_channel) m_channel->Close();
    if (!m_recordThread->WaitForEnd(m_secondWaitMs)) {
      PTRACE(1, "RecrodThread still lives -- left to end on its own.");
      // Nothing is killed: the thread keeps its device and file until it ends and deletes the recorder.
      m_recordThread->LetGo();
      m_keeper.ThreadsLetGo();
      letGo = true;
    }
    m_recordThread.reset();
  }
  // The thread may still be using channel and file, so neither may be freed here.
  if (letGo) return;
  if (m_channel) m_channel->Close();
  m_channel.reset();
  if (m_file) {
    m_file->Close();
    m_file.reset();
    PTRACE(4, "Capture file" << m_fileName << ", size = " << GetCaptureSize() << " bytes.");
  }
}
