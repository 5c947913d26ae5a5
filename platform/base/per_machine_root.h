#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/base.h"

namespace platform {

// What a root whose instance could not be made gets on a later call.
enum class FailedRoot {
  TryAgain,  // the next call makes it anew
  GiveUp,    // the root stays without an instance: later calls answer null at once
};

// One instance of T per machine root the process has used. A program keeps its root, but a test program moves
// to a fresh one for each test while the objects it made before keep the instance they were made with, so an
// instance lives as long as this holder, whatever root is current later.
template <typename T>
class PerMachineRoot {
 public:
  explicit PerMachineRoot(FailedRoot onFailure = FailedRoot::TryAgain) : onFailure_(onFailure) {}
  PerMachineRoot(const PerMachineRoot&) = delete;
  PerMachineRoot& operator=(const PerMachineRoot&) = delete;

  // The current root's instance; make() (returning std::unique_ptr<T>, null when it cannot) makes it the
  // first time. make() runs under the holder's lock, so two threads never make one root's instance twice.
  template <typename Make>
  T* Get(Make&& make) {
    const std::string root = MachineRoot().string();
    std::lock_guard<std::mutex> hold(instancesByRootLock_);
    auto found = instancesByRoot_.find(root);
    if (found != instancesByRoot_.end()) return found->second.get();
    std::unique_ptr<T> made = make();
    T* instance = made.get();
    if (instance || onFailure_ == FailedRoot::GiveUp) instancesByRoot_.emplace(root, std::move(made));
    return instance;
  }

  // The instances made so far, of every root.
  std::vector<T*> All() {
    std::lock_guard<std::mutex> hold(instancesByRootLock_);
    std::vector<T*> all;
    for (auto& [root, instance] : instancesByRoot_) {
      if (instance) all.push_back(instance.get());
    }
    return all;
  }

 private:
  const FailedRoot onFailure_;
  std::mutex instancesByRootLock_;
  // A null entry is a root given up on.
  std::map<std::string, std::unique_ptr<T>> instancesByRoot_;
};

}  // namespace platform
