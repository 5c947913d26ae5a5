/*
 * Records play requests as text instead of making sound, and fails a device only when told to.
 * Install makes Create the provider's player factory and resets the shared record that Created and
 * Last read. Each player's thread sleeps until FailDevice or PrepareDestroy wakes it, then ends.
 */
#include "tsp/tests/ScriptedTonePlayer.h"

#include "platform/base/base.h"

namespace tsp_testing {

namespace {
struct Players {
  std::mutex lock;
  bool refuse = false;
  std::vector<std::string> created;
  ScriptedTonePlayer* last = nullptr;
};
Players& All() {
  static Players players;
  return players;
}
}  // namespace

void ScriptedTonePlayer::Install(bool refuse) {
  std::lock_guard guard(All().lock);
  All().refuse = refuse;
  All().created.clear();
  All().last = nullptr;
  SetToneThreadCreator(&ScriptedTonePlayer::Create);
}

void ScriptedTonePlayer::Uninstall() { SetToneThreadCreator(nullptr); }

std::vector<std::string> ScriptedTonePlayer::Created() {
  std::lock_guard guard(All().lock);
  return All().created;
}

ScriptedTonePlayer* ScriptedTonePlayer::Last() {
  std::lock_guard guard(All().lock);
  return All().last;
}

ITone* ScriptedTonePlayer::Create(const char* device, IToneCallback* callback) {
  std::lock_guard guard(All().lock);
  All().created.push_back(device);
  // The name is already recorded, so a refused attempt still shows in Created() while Last() does
  // not change.
  if (All().refuse) return nullptr;
  All().last = new ScriptedTonePlayer(device, callback);
  return All().last;
}

ScriptedTonePlayer::ScriptedTonePlayer(std::string device, IToneCallback* callback)
    : device_(std::move(device)), callback_(callback) {
  thread_.Start([this] { Run(); });
}

void ScriptedTonePlayer::Run() {
  wake_.Wait();
  // A stop seen here wins over a failure, so a player being destroyed ends without a report.
  if (fail_ && !stop_) {
    reportThread_ = platform::CurrentThreadId();
    if (callback_) callback_->fireTone_Error(1, ("Can not write to device " + device_).c_str());
  }
  ended_.Set();
}

void ScriptedTonePlayer::Destroy() {
  {
    // This lock is released before the join, so a callback still running on the player's thread
    // can call Created() or Last() without deadlock.
    std::lock_guard guard(All().lock);
    if (All().last == this) All().last = nullptr;
  }
  PrepareDestroy();
  thread_.Join(10000);
  delete this;
}

void ScriptedTonePlayer::PlayWavFile(const char* file, uint32_t count) {
  std::lock_guard guard(lock_);
  played_.push_back(std::string("wav ") + file + " " + std::to_string(count));
}

void ScriptedTonePlayer::PlayTone(int tone, uint32_t duration) {
  std::lock_guard guard(lock_);
  // PlayTone(5, 200) is recorded as "tone 5 200".
  played_.push_back("tone " + std::to_string(tone) + " " + std::to_string(duration));
}

void ScriptedTonePlayer::Stop() {
  std::lock_guard guard(lock_);
  played_.push_back("stop");
}

std::vector<std::string> ScriptedTonePlayer::Played() {
  std::lock_guard guard(lock_);
  return played_;
}

bool ScriptedTonePlayer::FailDevice(int timeoutMs) {
  // Set before the wake, or the thread could find no failure and end unreported.
  fail_ = true;
  wake_.Set();
  return ended_.Wait(timeoutMs);
}

}  // namespace tsp_testing
