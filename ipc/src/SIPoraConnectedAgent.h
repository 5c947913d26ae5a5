// What the client and the monitor share as parties that log in to the server: their identity as a user agent
// (a name given once, the local address of the connection) and the listeners they report to.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>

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
  // The text stays readable after the connection ends or moves on: see hosts_.
  const char* GetHost() override {
    CriticalSectionLock guard(stateLock_);
    return host_ ? host_->c_str() : nullptr;
  }
  void SetPort(int) override {}
  int GetPort() override { return port_; }
  void SetTag(int tag) override { tag_ = tag; }
  int GetTag() override { return tag_; }
  bool IsEqual(ISIPoraUserAgent* other) override {
    CriticalSectionLock guard(stateLock_);
    return SameUserAgent(name_.Get(), GetHost(), port_, other);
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
    into.SetHost(GetHost());
    into.SetPort(port_);
    into.SetTag(tag_);
  }

  // The host of the connection, or none; the caller holds the state lock.
  void SetConnectionHost(const char* host) { host_ = host ? &*hosts_.insert(host).first : nullptr; }

  OptionalText name_;
  std::atomic<int> port_{0};
  std::atomic<int> tag_{0};
  std::unique_ptr<SIPoraUserAgent> serverAgent_;
  // The connection's host, one of hosts_. Each host text the agent had is kept for its life (a few local
  // addresses at most), since the read task changes the host while a caller on another thread still reads the
  // text GetHost handed out.
  const std::string* host_ = nullptr;
  std::set<std::string> hosts_;
  CriticalSection stateLock_;  // name, host and server agent against the read task's changes
  std::atomic<DataListener*> dataListener_{nullptr};
  std::atomic<ExDataListener*> exDataListener_{nullptr};
  std::atomic<ISIPoraNetworkEventListener*> networkListener_{nullptr};
};
