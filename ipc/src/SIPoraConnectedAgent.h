// What the client and the monitor share as parties that log in to the server: their identity as a user agent
// (a name given once, the local address of the connection) and the listeners they report to.
#pragma once

#include <atomic>
#include <memory>

#include "common/Lockable.h"
#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraValues.h"

template <class Interface, class DataListener, class ExDataListener>
class SIPoraConnectedAgent : public Interface {
 public:
  // ISIPoraUserAgent: only the name and the tag are the user's to set; host and port follow the connection.
  void SetName(const char* name) override {
    CriticalSectionLock guard(stateLock_);
    if (!name_.Present()) name_.Set(name);
  }
  const char* GetName() override { return name_.Get(); }
  void SetHost(const char*) override {}
  const char* GetHost() override {
    CriticalSectionLock guard(stateLock_);
    return host_.Get();
  }
  void SetPort(int) override {}
  int GetPort() override { return port_; }
  void SetTag(int tag) override { tag_ = tag; }
  int GetTag() override { return tag_; }
  bool IsEqual(ISIPoraUserAgent* other) override {
    CriticalSectionLock guard(stateLock_);
    return SameUserAgent(name_.Get(), host_.Get(), port_, other);
  }
  void CopyFrom(ISIPoraUserAgent*) override {}

  ISIPoraUserAgent* GetServerUserAgent() override {
    CriticalSectionLock guard(stateLock_);
    return serverAgent_.get();
  }

  // A plain listener hears no dialog events; an extended one hears both kinds.
  void SetDataEventListener(DataListener* listener) override {
    dataListener_ = listener;
    exDataListener_ = nullptr;
  }
  void SetExDataEventListener(ExDataListener* listener) override {
    dataListener_ = listener;
    exDataListener_ = listener;
  }
  void SetNetworkEventListener(ISIPoraNetworkEventListener* listener) override { networkListener_ = listener; }

 protected:
  // The agent's name, host and port as they stand, copied under the state lock.
  void CopyIdentity(SIPoraUserAgent& into) {
    CriticalSectionLock guard(stateLock_);
    into.SetName(name_.Get());
    into.SetHost(host_.Get());
    into.SetPort(port_);
    into.SetTag(tag_);
  }

  OptionalText name_;
  OptionalText host_;
  std::atomic<int> port_{0};
  std::atomic<int> tag_{0};
  std::unique_ptr<SIPoraUserAgent> serverAgent_;
  CriticalSection stateLock_;  // name, host and server agent against the read task's changes
  std::atomic<DataListener*> dataListener_{nullptr};
  std::atomic<ExDataListener*> exDataListener_{nullptr};
  std::atomic<ISIPoraNetworkEventListener*> networkListener_{nullptr};
};
