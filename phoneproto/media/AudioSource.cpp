/*
 * Produces the audio a phone plays from tones and files, and paces channels that have no device.
 * Requests are queued as factories, and a source is created only when its turn comes, so a waiting
 * file is not yet open. The proxy plays one source at a time, reports a finished one by its tag
 * and treats a null entry as a stop. The locked wrapper lets several threads queue and read, turns
 * missing audio into silence, and can mix the result into a buffer that already holds sound. A
 * source returns 0 when it has ended or could never start, and the proxy then moves on.
 */
#include "phoneproto/media/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/ptlib/ptrace.h"

namespace {

// The two frequencies of a tone, in Hz; their sines are added.
struct TonePair {
  int low;
  int high;
};

// Tones 0 to 15 are the keys 0-9, A-D, * and # of the dual-tone multi-frequency signals; 16 is silence.
constexpr TonePair kTones[] = {
    {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336}, {770, 1477}, {852, 1209},
    {852, 1336}, {852, 1477}, {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633}, {941, 1209}, {941, 1477},
    {0, 0},      {987, 1877},
};
// Two sines at this amplitude peak at 18432 together, which stays within 16 bits.
constexpr int kToneAmplitude = 9216;
constexpr double kTwoPi = 6.2832;  // the synthesis has always used this value in place of 2 pi
constexpr double kSampleTime = 0.000125;

// The tail must be given in lower case, since only the text is folded.
bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char a = text[text.size() - n + i];
    if (std::tolower(static_cast<unsigned char>(a)) != tail[i]) return false;
  }
  return true;
}

}  // namespace

// The length is in bytes and startOffset in samples. The buffer is cleared first, so a tone number
// past the table gives silence and an odd last byte stays zero.
void GenerateTone(uint8_t tone, void* buffer, int length, int startOffset) {
  if (length <= 0) return;
  std::memset(buffer, 0, size_t(length));
  if (tone >= sizeof(kTones) / sizeof(kTones[0])) return;
  const TonePair pair = kTones[tone];
  const int n = (length & ~1) / 2;
  double t = double(startOffset % kSampleRate) / kSampleRate;
  const double end = t + double(n) / kSampleRate;
  if (!(end > t)) return;
  int16_t* samples = static_cast<int16_t*>(buffer);
  // The index is what bounds the writes; t gathers rounding errors as it is summed.
  for (int i = 0; i < n && t < end; ++i) {
    samples[i] = int16_t((std::sin(kTwoPi * pair.low * t) + std::sin(kTwoPi * pair.high * t)) * kToneAmplitude);
    t += kSampleTime;
  }
}

// Keeps the louder of each pair of samples instead of adding them, so the result cannot overflow:
// 1000 against -3000 gives -3000. On a tie the source wins.
void MixLouderSamples(void* destination, const void* source, int length) {
  int16_t* out = static_cast<int16_t*>(destination);
  const int16_t* in = static_cast<const int16_t*>(source);
  for (int i = 0; i < length / 2; ++i) {
    if (std::abs(int(out[i])) <= std::abs(int(in[i]))) out[i] = in[i];
  }
}

bool CheckWavFile(platform::PWAVFile& file) {
  const std::string path = file.GetFilePath().string();
  if (!file.IsValid()) {
    PTRACE(1, path << " wav file header invalid");
    return false;
  }
  if (file.GetFormat() != platform::PWAVFile::kFormatPcm) {
    PTRACE(1, path << " is not a PCM format wav file");
    PTRACE(1, "It is format " << file.GetFormat());
    return false;
  }
  if (file.GetSampleRate() == 8000 && file.GetChannels() == 1 && file.GetSampleSize() == 16) return true;
  PTRACE(1, path << " is not a 16 Bit, Mono, 8000 Hz (8Khz) PCM wav file");
  PTRACE(1, "It is " << file.GetSampleSize() << " bits, " << (file.GetChannels() == 1 ? "mono " : "stereo ")
                     << file.GetSampleRate() << " Hz");
  return false;
}

// A null result, when memory runs out, makes the proxy's Read go on to the next entry.
IAudioSource* AudioSourceFactoryForTone::Create() { return new (std::nothrow) AudioSourceForTone(m_tone, m_duration); }

IAudioSource* AudioSourceFactoryForWavFile::Create() {
  return new (std::nothrow) PcmFile_AudioSource(m_fileName.c_str(), m_repeatCount, m_pause);
}

AudioSourceForTone::AudioSourceForTone(uint8_t tone, uint32_t duration) {
  // A caller's duration must not decide an allocation of gigabytes: a tone too long is refused like one that
  // cannot be allocated.
  if (duration > kMaxToneMilliseconds) return;
  // In bytes of PCM: 100 ms at 8000 Hz and 16 bits are 1600. The 64-bit product cannot overflow
  // before it is stored.
  m_size = int64_t(duration) * kBytesPerMillisecond;
  if (m_size == 0) return;
  m_samples.reset(new (std::nothrow) uint8_t[size_t(m_size)]);
  if (m_samples) GenerateTone(tone, m_samples.get(), int(m_size), 0);
}

// Returns the bytes really taken from the tone, but fills the whole buffer, so a short last piece
// is followed by silence. A tone that was refused has no samples and ends on its first read.
int32_t AudioSourceForTone::Read(void* buffer, int length) {
  if (!m_samples || m_position >= m_size || length <= 0) return 0;
  const int64_t n = std::min<int64_t>(length, m_size - m_position);
  std::memcpy(buffer, m_samples.get() + m_position, size_t(n));
  std::memset(static_cast<uint8_t*>(buffer) + n, 0, size_t(length - n));
  m_position += n;
  return int32_t(n);
}

// Every refusal below leaves m_file null, and Read then returns 0, so a bad name or file acts like
// a source that has already ended.
PcmFile_AudioSource::PcmFile_AudioSource(const char* fileName, int32_t repeatCount, int32_t pauseSeconds)
    : m_repeatCount(repeatCount), m_pauseLength(pauseSeconds > 0 ? int64_t(pauseSeconds) * kBytesPerSecond : 0) {
  const std::string name = fileName ? fileName : "";
  const bool wav = EndsWithNoCase(name, ".wav");
  // More than four characters are required, so a bare ".wav" is refused.
  if (name.size() <= 4 || (!wav && !EndsWithNoCase(name, ".raw"))) {
    PTRACE(1, "file \"" << name << "\" because the file's extension should be .wav or .raw");
    return;
  }
  std::unique_ptr<platform::PFile> file;
  if (wav)
    file = std::make_unique<platform::PWAVFile>();
  else
    file = std::make_unique<platform::PFile>();
  if (!file->Open(name, platform::PFile::ReadOnly, platform::PFile::MustExist)) {
    PTRACE(1, "Cannot open file \"" << file->GetFilePath().string() << "\"");
    return;
  }
  const std::string path = file->GetFilePath().string();
  if (wav) {
    auto& wavFile = static_cast<platform::PWAVFile&>(*file);
    if (!CheckWavFile(wavFile)) {
      PTRACE(1, path << " is not a valid wav file");
      file.reset();
      PTRACE(1, "wave file is invalid");
      return;
    }
    m_dataLength = wavFile.GetDataLength();
  } else {
    // A raw file has no header to check: its whole length is taken as samples.
    m_dataLength = file->GetLength();
  }
  PTRACE(1, "Playing file \"" << path << "\"");
  m_file = std::move(file);
  m_ended = false;
}

PcmFile_AudioSource::~PcmFile_AudioSource() {
  if (m_file && m_file->IsOpen()) {
    PTRACE(4, m_file->GetFilePath().string() << " : closed");
    m_file->Close();
  }
}

int32_t PcmFile_AudioSource::Read(void* buffer, int length) {
  if (!m_file || length <= 0) return 0;
  // With a count of 2 the file plays twice, with the pause after each time, the last included. A
  // count of 0 plays it once without a pause, and -1 repeats without end.
  if ((m_repeatCount > 0 || m_repeatCount == -1) && m_file->GetPosition() == m_dataLength) {
    if (m_pausePlayed < m_pauseLength) {
      std::memset(buffer, 0, size_t(length));
      // The pause is counted in bytes of silence handed out, so it ends on a buffer boundary and
      // may run over by less than one buffer.
      m_pausePlayed += length;
      return length;
    }
    if (m_repeatCount > 0) --m_repeatCount;
    if (m_repeatCount != 0) {
      m_file->SetPosition(0);
      m_pausePlayed = 0;
    }
  }
  if (!m_file->Read(buffer, length)) {
    m_ended = true;
    return 0;
  }
  const int got = m_file->GetLastReadCount();
  // The last block of a file is usually short; the rest of the buffer must not keep old data.
  if (got < length) std::memset(static_cast<uint8_t*>(buffer) + got, 0, size_t(length - got));
  return got;
}

void AudioSourceProxy::Enqueue(std::unique_ptr<AudioSourceFactory> entry) {
  try {
    m_queue.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    // nothing is queued
  }
}

void AudioSourceProxy::QueueWavFile(const char* fileName, uint32_t tag, int32_t repeatCount, int32_t pauseSeconds) {
  std::unique_ptr<AudioSourceFactory> factory(
      new (std::nothrow) AudioSourceFactoryForWavFile(fileName ? fileName : "", tag, repeatCount, pauseSeconds));
  if (factory) Enqueue(std::move(factory));
  // When nothing is playing, the source is created right here, so the file is opened on the
  // caller's thread.
  TryToLoad();
}

void AudioSourceProxy::QueueTone(int tone, uint32_t duration) {
  std::unique_ptr<AudioSourceFactory> factory(new (std::nothrow) AudioSourceFactoryForTone(tone, duration));
  if (factory) Enqueue(std::move(factory));
  TryToLoad();
}

// The stop takes effect when it reaches the head of the queue, after what was queued before it has
// played.
void AudioSourceProxy::QueueStop() { Enqueue(nullptr); }

// The queue must not be empty. Create may return null, which leaves m_current empty although the
// entry has been used up.
void AudioSourceProxy::TakeFirst() {
  std::unique_ptr<AudioSourceFactory> entry = std::move(m_queue.front());
  m_queue.pop_front();
  if (!entry) {
    m_stopped = true;
    return;
  }
  m_current.reset(entry->Create());
  m_currentTag = entry->GetTag();
}

void AudioSourceProxy::TryToLoad() {
  if (m_current || m_queue.empty()) return;
  // Noted before TakeFirst removes the entry, because a stop must not be traced as a loaded
  // source.
  const bool factory = m_queue.front() != nullptr;
  TakeFirst();
  if (factory) PTRACE(4, "AudioSourceProxy::TryToLoad() success");
}

void AudioSourceProxy::ReleaseCurrent() {
  m_current.reset();
  m_currentTag = 0;
}

// Dropped sources are not reported to the callback, and a stop already reached stays in force.
void AudioSourceProxy::Clear() {
  ReleaseCurrent();
  m_queue.clear();
}

int32_t AudioSourceProxy::Read(void* buffer, int length) {
  if (m_stopped) return 0;
  // Entries whose source could not be created are passed over here until one works, a stop comes
  // up or the queue runs out.
  while (!m_current) {
    if (m_queue.empty()) return 0;
    TakeFirst();
    if (m_stopped) return 0;
  }
  const int32_t n = m_current->Read(buffer, length);
  if (n > 0) return n;
  // The finished source is still current during the callback. A source queued from there therefore
  // waits in the queue and is not dropped by the release that follows. Tag 0 means that nobody
  // asked to be told.
  if (m_callback && m_currentTag != 0) m_callback->OnSourceFinished(m_currentTag);
  ReleaseCurrent();
  return 0;
}

void LockedAudioSource::QueueWavFile(const char* fileName, uint32_t tag, int32_t repeatCount, int32_t pauseSeconds) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_proxy.QueueWavFile(fileName, tag, repeatCount, pauseSeconds);
}

void LockedAudioSource::QueueTone(int tone, uint32_t duration) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_proxy.QueueTone(tone, duration);
}

void LockedAudioSource::QueueStop() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_proxy.QueueStop();
}

void LockedAudioSource::ReleaseCurrent() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_proxy.ReleaseCurrent();
}

void LockedAudioSource::Clear() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_proxy.Clear();
}

// Returns false only once a stop has been reached; an empty queue gives true and a silent buffer.
// The read that meets the stop entry still returns true, and the next one returns false.
bool LockedAudioSource::Read(void* buffer, int length) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_lastReadSize = 0;
  if (m_proxy.IsStopped()) {
    if (length > 0) std::memset(buffer, 0, size_t(length));
    m_stopSeen = true;
    return false;
  }
  if (m_proxy.Read(buffer, length) == 0) {
    if (length > 0) std::memset(buffer, 0, size_t(length));
  } else {
    m_lastReadSize = length;  // every source zero-fills what it did not deliver
  }
  return true;
}

bool LockedAudioSource::Mix(void* buffer, int length) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_lastReadSize = 0;
  if (m_proxy.IsStopped()) return false;
  // With nothing to play, the caller's audio is left as it is.
  if (m_proxy.IsEmpty()) return true;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (int done = 0; done < length; done += kMixPiece) {
    const int piece = std::min(kMixPiece, length - done);
    // Read takes the same lock again, which is why the mutex is recursive. Its result can be
    // ignored: after a stop or at the end of a source the piece is silence, and mixing silence
    // leaves the caller's samples unchanged.
    Read(m_mixBuffer, piece);
    MixLouderSamples(out + done, m_mixBuffer, piece);
  }
  return true;
}

bool LockedAudioSource::HasAudio() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return !m_proxy.IsEmpty();
}

int32_t LockedAudioSource::GetLastReadSize() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_lastReadSize;
}

// Sleeps so that calls come once per frameTime on average, and returns true when the caller is on
// its first call or at least one frame late. With 20 ms frames and 5 ms of work the balance is 15,
// so it sleeps 15 ms; a call 50 ms after the last, from a balance of 0, gives -30 and returns true
// at once.
bool AudioDelay::Delay(int frameTime) {
  using namespace std::chrono;
  const auto nowMs = [] { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); };
  if (m_first) {
    m_first = false;
    m_lastTime = nowMs();
    return true;
  }
  m_balance += frameTime;
  const int64_t now = nowMs();
  // The sleep below is not subtracted there, because the next call's elapsed time includes it. A
  // negative balance is kept, so later calls skip sleeping until the delay is made up.
  m_balance -= int32_t(now - m_lastTime);
  m_lastTime = now;
  if (m_balance > 0) std::this_thread::sleep_for(milliseconds(m_balance));
  return m_balance <= -frameTime;
}
