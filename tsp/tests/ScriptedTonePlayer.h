// A scripted ring and tone player for the provider's tests: records what it is asked to play, and fails its
// device on request, reporting it from its own thread as a real player does.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/sync.h"
#include "tsp/Source/TonePlayer.h"

namespace tsp_testing {

class ScriptedTonePlayer : public ITone {
 public:
  // Installs the scripted creator (and takes it away again); refuse makes every creation fail.
  static void Install(bool refuse = false);
  static void Uninstall();
  static std::vector<std::string> Created();  // device names, in creation order
  static ScriptedTonePlayer* Last();

  void Destroy() override;
  void PrepareDestroy() override {
    stop_ = true;
    wake_.Set();
  }
  void PlayWavFile(const char* file, uint32_t count) override;
  void PlayTone(int tone, uint32_t duration) override;
  void Stop() override;
  bool HasError() override { return ended_.Wait(0); }

  // The device fails: the player's thread reports it and ends; true once the report has returned.
  bool FailDevice(int timeoutMs = 5000);
  uint32_t ReportThread() const { return reportThread_; }
  std::vector<std::string> Played();

 private:
  ScriptedTonePlayer(std::string device, IToneCallback* callback);
  static ITone* Create(const char* device, IToneCallback* callback);
  void Run();

  std::string device_;
  IToneCallback* callback_;
  std::atomic<bool> stop_{false}, fail_{false};
  platform::Event wake_{true, false}, ended_{true, false};
  std::mutex lock_;
  std::vector<std::string> played_;
  uint32_t reportThread_ = 0;
  platform::Thread thread_;
};

}  // namespace tsp_testing
