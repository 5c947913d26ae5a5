// The local SIP server's last status record, as the service writes it into the registry.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

// One tracked server with its subscription state as text. The name serves as the map key in
// LSSSystemTracker.
class XKUServer {
 public:
  XKUServer() = default;
  explicit XKUServer(const char* item) { setValue(item); }
  XKUServer(const char* name, const char* status);
  // A part missing from the item keeps its previous value when an object is set a second time.
  void setValue(const char* item);  // "name:status"
  const std::string& getName() const { return name_; }
  const std::string& getSubscriptionStatus() const { return status_; }

 private:
  std::string name_, status_;
};

// One registered user; the port stays text here and is converted to a number only by
// XKUUserAgentList::getUserAgentPort.
class XKUUserAgent {
 public:
  XKUUserAgent() = default;
  explicit XKUUserAgent(const char* item) { setValue(item); }
  XKUUserAgent(const char* username, const char* port);
  void setValue(const char* item);  // "user@port"
  const std::string& getUsername() const { return username_; }
  const std::string& getPort() const { return port_; }

 private:
  std::string username_, port_;
};

// Owns its entries through unique_ptr, so a list can be moved but not copied, and the same holds
// for an LSSLastStatus that contains one.
class XKUUserAgentList {
 public:
  XKUUserAgentList() = default;
  explicit XKUUserAgentList(const char* text) { setValue(text); }
  void setValue(const char* text);  // items "user@port" separated by ";"
  void getUserAgentUsernames(std::vector<std::string>& names) const;
  int getUserAgentPort(const char* username) const;

 private:
  std::map<std::string, std::unique_ptr<XKUUserAgent>> agents_;
};

// SUBSCRIBED is 0, so compare with the enumerators; a plain truth test would read the answer the
// wrong way round.
enum EnumServerSubscription { SUBSCRIBED = 0, NOT_SUBSCRIBED = 1 };

// Holds the servers of the last list given to setValue, since each non-null list replaces the one
// before.
class LSSSystemTracker {
 public:
  LSSSystemTracker() = default;
  explicit LSSSystemTracker(const char* text) { setValue(text); }
  void setValue(const char* text);  // items "name:status" separated by ";"
  void getServerNames(std::vector<std::string>& names) const;
  int getServerSubscriptionStatus(const char* name) const;

 private:
  std::map<std::string, std::unique_ptr<XKUServer>> servers_;
};

// setValue overwrites only the address whose item is present, whereas setIP and setMAC with null
// clear theirs.
class LSSAdapter {
 public:
  LSSAdapter() = default;
  explicit LSSAdapter(const char* text) { setValue(text); }
  void setValue(const char* text);  // "IP:a.b.c.d;MAC:xx-xx-..." in either order
  void setIP(const char* ip) { ip_ = ip ? ip : ""; }
  void setMAC(const char* mac) { mac_ = mac ? mac : ""; }
  const std::string& getIP() const { return ip_; }
  const std::string& getMAC() const { return mac_; }

 private:
  std::string ip_, mac_;
};

using EnumStopReason = int;
using EnumServerState = int;
using EnumReadiness = int;
// Selects which group of codes a value is looked up in.
enum ErrorType { STOP_REASON = 0, SERVER_STATE = 1, READINESS = 2 };

// A snapshot: its fields change only through loadRegistry, setPayload, the setters or the pointers
// handed out below. It has no lock of its own, so sharing one between threads needs outside
// locking.
class LSSLastStatus {
 public:
  LSSLastStatus();  // reads the record from the registry
  explicit LSSLastStatus(const char* payload);

  void loadRegistry();
  // Merges into the present fields; use a fresh object when values of an earlier record must not
  // remain.
  void setPayload(const char* text);

  void setProcessID(long pid) { pid_ = pid; }
  long getProcessID() const { return pid_; }
  void setStopReason(EnumStopReason v) { stopReason_ = v; }
  EnumStopReason getStopReason() const { return stopReason_; }
  void setServerState(EnumServerState v) { serverState_ = v; }
  EnumServerState getServerState() const { return serverState_; }
  void setReadiness(EnumReadiness v) { readiness_ = v; }
  EnumReadiness getReadiness() const { return readiness_; }

  void setAdapter(const char* text) { adapter_.setValue(text); }
  void setSystemTracker(const char* text) { tracker_.setValue(text); }
  void setUserAgents(const char* text) { agents_.setValue(text); }
  // These three pointers lead into this object: the caller must not delete them or use them after
  // it is gone.
  LSSAdapter* getAdapter() { return &adapter_; }
  LSSSystemTracker* getSystemTracker() { return &tracker_; }
  XKUUserAgentList* getUserAgentList() { return &agents_; }

  // Both lookups give an empty text for a pair of type and value that is not in the table.
  static std::string getErrorString(ErrorType type, int value);
  static std::u16string getErrorWideString(ErrorType type, int value);

 private:
  long pid_ = 0;
  EnumStopReason stopReason_ = 0;
  EnumServerState serverState_ = 0;
  EnumReadiness readiness_ = 0;
  LSSAdapter adapter_;
  LSSSystemTracker tracker_;
  XKUUserAgentList agents_;
};
