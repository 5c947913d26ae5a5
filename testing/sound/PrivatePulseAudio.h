// A private PulseAudio sound server for tests of the ALSA path on a machine without sound hardware: a null sink
// and a null source, its socket in the test's own folder, started with an argument vector and stopped by its pid.
// While it runs, PULSE_SERVER names it, so ALSA's pulse plugins in this process and the programs it starts reach
// this server and no other.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace sound_testing {

class PrivatePulseAudio {
 public:
  static constexpr const char* kSink = "nullsink";
  static constexpr const char* kSource = "nullsource";

  // Starts the server in the folder and waits, bounded, until its socket answers.
  explicit PrivatePulseAudio(const std::filesystem::path& folder, int timeoutMs = 10000);
  ~PrivatePulseAudio();
  PrivatePulseAudio(const PrivatePulseAudio&) = delete;
  PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

  static bool Installed();
  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  std::filesystem::path Socket() const { return folder_ / "native"; }
  // The server's log (its standard error).
  std::string Log() const;

 private:
  bool WaitForSocket(int timeoutMs);
  void Stop();

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ready_ = false;
  std::string oldServer_;
  bool hadServer_ = false;
};

}  // namespace sound_testing
