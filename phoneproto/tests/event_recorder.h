// The tests' receiver of a client's events: each event as one line of text, and bounded waits for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phoneproto/ZvLanko.h"

namespace lanko_test {

// Records every event as one line of text.
class Recorder : public ZvLankoEvent {
 public:
  // The client asks for this version to decide which events to fire. The default of 11 lies above
  // the gates the tests check, and a test passes a lower number to see what an older callback
  // receives.
  explicit Recorder(int version = 11) : version_(version) {}

  // Each line is added as number:directory number:name after a space, for example " 1:1001:Alice".
  // With no lines the event is the bare name. The text is built inside the callback, so the
  // recorder keeps no pointer to the client's objects.
  void fire_RouterConnected(ILankoLines* lines) override {
    std::string text = "RouterConnected";
    for (int i = 0; i < lines->GetCount(); ++i) {
      ILankoLineStatus* line = lines->GetAt(i);
      text += " " + std::to_string(line->GetLineNumber()) + ":" + line->GetDirNumber() + ":" + line->GetDisplayName();
    }
    Add(text);
  }
  void fire_RouterDisconnected() override { Add("RouterDisconnected"); }
  // The order is line, call and type, then the calling and the called party. The names are left
  // out, so a test that needs them has to read them elsewhere.
  void fire_CallInfo(ILankoCallInfo* info) override {
    Add("CallInfo " + Nums({info->GetLineInstance(), info->GetCallReference(), info->GetCallType()}) + " " +
        info->GetCallingParty() + " " + info->GetCalledParty());
  }
  void fire_CallState(int line, int call, int state) override { Add("CallState " + Nums({line, call, state})); }
  void fire_StartTone(int tone) override { Add("StartTone " + std::to_string(tone)); }
  void fire_StopTone() override { Add("StopTone"); }
  void fire_SetRinger(int ring) override { Add("SetRinger " + std::to_string(ring)); }
  // The two unnamed arguments are not recorded, so a test can't see a difference in them.
  void fire_DisplayPromptStatusMessage(int line, int call, int index, const char* text, const char*, int) override {
    Add("Prompt " + Nums({line, call, index}) + " " + text);
  }
  void fire_SelectSoftKeysMessage(int line, int call, int set, unsigned) override {
    Add("SelectSoftKeys " + Nums({line, call, set}));
  }
  void fire_SpeedDialLinesInfo(ILankoLines* dials) override {
    std::string text = "SpeedDials";
    for (int i = 0; i < dials->GetCount(); ++i) text += std::string(" ") + dials->GetAt(i)->GetDirNumber();
    Add(text);
  }
  void fire_LankoError(int code, const char* text) override { Add("LankoError " + std::to_string(code) + " " + text); }
  void fire_Destroyed() override { Add("Destroyed"); }
  void fire_DeviceReset() override { Add("DeviceReset"); }
  void fire_SetLampMessage(int stimulus, int instance, int mode) override {
    Add("Lamp " + Nums({stimulus, instance, mode}));
  }
  void fire_KeypadButton(int key) override { Add("KeypadButton " + std::to_string(key)); }
  void fire_EndInit() override { Add("EndInit"); }
  void fire_DisplayNotifyMessage(const char* text, int timeout) override {
    Add(std::string("Notify ") + text + " " + std::to_string(timeout));
  }
  int GetCallbackVersion() override { return version_; }
  void fire_ConferenceList(IUserAndDeviceDataVersion1*) override { Add("ConferenceList"); }
  void fire_ForwardStatus(ILankoForwardStatus* status) override {
    Add("ForwardStatus " + std::to_string(status->GetLineInst()));
  }
  void fire_RouterConnectError(int code, const char* text) override {
    Add("RouterConnectError " + std::to_string(code) + " " + text);
  }
  // The last argument is dropped from the text. The longer event name keeps this form apart from
  // StartTone, although a search by that prefix finds both.
  void fire_StartToneEx(int tone, int line, int call, int) override { Add("StartToneEx " + Nums({tone, line, call})); }
  void fire_StopToneEx(int line, int call, int) override { Add("StopToneEx " + Nums({line, call})); }
  void fire_BrelTimeDate(int) override { Add("BrelTimeDate"); }
  void fire_OnFinishInjectAudio(int value) override { Add("FinishInject " + std::to_string(value)); }
  void fire_MediaChannelReady() override { Add("MediaChannelReady"); }
  void fire_MediaChannelNotReady() override { Add("MediaChannelNotReady"); }
  void fire_DisplayPriNotifyMessage(int index, const char* text, const char*, int, int priority, int) override {
    Add("PriNotify " + Nums({index, priority}) + " " + text);
  }

  // Compares whole lines against all events since the start, so an event that came before the call
  // counts and returns at once. For the same reason it can't wait for a second equal event;
  // WaitStarting with a count can. The result is false when the time runs out.
  bool WaitFor(const std::string& event, int timeoutMs = 10000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& e : events_)
        if (e == event) return true;
      return false;
    });
  }
  // Waits until count events begin with prefix.
  bool WaitStarting(const std::string& prefix, size_t count = 1, int timeoutMs = 10000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      size_t seen = 0;
      for (const auto& e : events_)
        if (e.rfind(prefix, 0) == 0) ++seen;
      return seen >= count;
    });
  }
  // The events that begin with prefix, in order.
  std::vector<std::string> Starting(const std::string& prefix) const {
    // The result is a copy made under the lock, so the caller can go through it while further
    // events are being added.
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  std::vector<std::string> All() const {
    std::lock_guard guard(lock_);
    return events_;
  }

 private:
  // Puts single spaces between the values and none at the ends: {1, 100, 5} gives "1 100 5".
  // Expected texts in the tests must match this exactly.
  static std::string Nums(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
  }
  // Events can come from the client's reader while the test thread waits, so the list is changed
  // only under the lock. The lock is given up before the notification, so that a woken waiter does
  // not run straight into it.
  void Add(std::string event) {
    {
      std::lock_guard guard(lock_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  int version_;
  // Mutable because the const readers have to lock it too.
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Ends a client through Release instead of delete. Release still fires Destroyed, so a Client must
// go before the recorder it reports to, which declaring it after the recorder ensures. For an
// empty pointer, unique_ptr does not call this at all.
struct ClientRelease {
  void operator()(ZvLanko* client) const { client->Release(); }
};
using Client = std::unique_ptr<ZvLanko, ClientRelease>;

}  // namespace lanko_test
