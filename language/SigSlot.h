// Signals and slots: a signal calls its connected slots in connection order; each connection is recorded on
// both sides. Every connection list of the library is guarded by one lock, held while a signal fires, so
// connecting, disconnecting and destroying a slot wait for a fire in progress (a disconnected slot is never
// called afterwards) and a slot may disconnect itself while it is called.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "language/XkuLog.h"
#include "platform/base/base.h"

namespace xku {

std::recursive_mutex& ConnectionLock();

class cSigSlotBase {
 public:
  virtual ~cSigSlotBase() = default;
  int kind() const { return kind_; }
  const std::string& name() const { return name_; }
  virtual bool Usable() const { return true; }
  void SetMinimumInterval(uint32_t milliseconds) { minimumIntervalMs_ = milliseconds; }

 protected:
  cSigSlotBase(int kind, std::string name) : kind_(kind), name_(std::move(name)) {}
  // True when a minimum interval is set and the last attempt was too recent; each attempt is remembered.
  bool TooSoon() {
    uint64_t now = platform::TickCount64();
    bool tooSoon = minimumIntervalMs_ != 0 && lastAttempt_ != 0 && now - lastAttempt_ < minimumIntervalMs_;
    lastAttempt_ = now;
    return tooSoon;
  }
  static const char* FireExceptionText(size_t arguments) {
    static const char* const texts[] = {
        "cSigSlotBase::Fire() exception",
        "cSigSlotBase::Fire(tArg1 Arg1) exception",
        "cSigSlotBase::Fire(tArg1 Arg1, tArg2 Arg2) exception",
        "cSigSlotBase::Fire(tArg1 Arg1, tArg2 Arg2, tArg3 Arg3) exception",
        "cSigSlotBase::Fire(tArg1 Arg1, tArg2 Arg2, tArg3 Arg3, tArg4 Arg4) exception",
        "cSigSlotBase::Fire(tArg1 Arg1, tArg2 Arg2, tArg3 Arg3, tArg4 Arg4, tArg5 Arg5) exception"};
    return texts[std::min<size_t>(arguments, 5)];
  }

  int kind_;
  std::string name_;
  uint32_t minimumIntervalMs_ = 0;
  uint64_t lastAttempt_ = 0;
};

template <typename... Args>
class cSignal;

template <typename... Args>
class cSlot : public cSigSlotBase {
 public:
  cSlot() : cSigSlotBase(0, "Uninitialized-Slot") {}
  ~cSlot() override { DisconnectAll(); }
  cSlot(const cSlot&) = delete;
  cSlot& operator=(const cSlot&) = delete;

  void Bind(std::function<int(Args...)> target) {
    target_ = std::move(target);
    name_ = "NoName-Slot";
  }
  bool Usable() const override { return static_cast<bool>(target_); }

  int Call(Args... args) {
    if (calling_) return 0;
    if (TooSoon()) return 0;
    if (!target_) return 0;
    calling_ = true;
    struct Clear {
      bool& flag;
      ~Clear() { flag = false; }
    } clear{calling_};
    return target_(args...);
  }

  void DisconnectAll();
  size_t SignalCount() const {
    std::lock_guard<std::recursive_mutex> guard(ConnectionLock());
    return signals_.size();
  }

 private:
  friend class cSignal<Args...>;
  std::function<int(Args...)> target_;
  bool calling_ = false;
  std::vector<cSignal<Args...>*> signals_;
};

template <typename... Args>
class cSignal : public cSigSlotBase {
 public:
  cSignal() : cSigSlotBase(1, "NoName-Signal") {}
  ~cSignal() override { DisconnectAll(); }
  cSignal(const cSignal&) = delete;
  cSignal& operator=(const cSignal&) = delete;

  // Connects once; nothing happens for a null slot or one without a target.
  void Connect(cSlot<Args...>* slot) {
    if (!slot || !slot->Usable() || slot->kind() == kind()) return;
    std::lock_guard<std::recursive_mutex> guard(ConnectionLock());
    if (std::find(slots_.begin(), slots_.end(), slot) == slots_.end()) slots_.push_back(slot);
    if (std::find(slot->signals_.begin(), slot->signals_.end(), this) == slot->signals_.end()) {
      slot->signals_.push_back(this);
    }
  }

  void DisconnectAll() {
    std::lock_guard<std::recursive_mutex> guard(ConnectionLock());
    for (auto* slot : slots_) std::erase(slot->signals_, this);
    slots_.clear();
  }

  size_t SlotCount() const {
    std::lock_guard<std::recursive_mutex> guard(ConnectionLock());
    return slots_.size();
  }

  int Fire(Args... args) {
    std::lock_guard<std::recursive_mutex> guard(ConnectionLock());
    if (firing_) return 0;
    if (TooSoon()) return 0;
    firing_ = true;
    int result = 0;
    // A slot may disconnect while it is called: walk a copy and skip those gone meanwhile.
    std::vector<cSlot<Args...>*> snapshot = slots_;
    for (auto* slot : snapshot) {
      if (std::find(slots_.begin(), slots_.end(), slot) == slots_.end()) continue;
      try {
        result = slot->Call(args...);
      } catch (...) {
        Log::Error("%s", FireExceptionText(sizeof...(Args)));
      }
    }
    firing_ = false;
    return result;
  }

 private:
  friend class cSlot<Args...>;
  std::vector<cSlot<Args...>*> slots_;
  bool firing_ = false;
};

template <typename... Args>
void cSlot<Args...>::DisconnectAll() {
  std::lock_guard<std::recursive_mutex> guard(ConnectionLock());
  for (auto* signal : signals_) std::erase(signal->slots_, this);
  signals_.clear();
}

}  // namespace xku
