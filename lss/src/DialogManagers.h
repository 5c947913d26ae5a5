// The SIP dialogs and subscriptions that the hub keeps open for its clients, found again by Call-ID from the
// library's callbacks, by session or by (client, remote URI) from the clients' requests, and by (user, remote URI,
// event) for the subscriptions that the clients of one SIP user share. The managers have no lock of their own:
// their callers hold the hub's message-dialog or subscribe-dialog lock across each sequence of steps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class IZvSipDialog;
class IZvSipSubscription;
class IZvSipEvent;
class ISIPora;
class ISIPoraUserAgent;
class ISIPoraForkingNotifier;

// The user part of a URI: after the scheme's ":" (if any), up to the first "@" (if any).
std::string UserPartOf(const std::string& uri);

// A dialog in which MESSAGEs pass between one client and one remote party.
class LssMessageDialog {
 public:
  LssMessageDialog(IZvSipDialog* dialog, const std::string& clientName, const std::string& userName);
  virtual ~LssMessageDialog();
  LssMessageDialog(const LssMessageDialog&) = delete;
  LssMessageDialog& operator=(const LssMessageDialog&) = delete;
  std::string callId;
  std::string clientName;
  std::string userName;
  std::string remoteUri;
  IZvSipDialog* dialog;              // own reference
  int cseq = 1;                      // of the last MESSAGE relayed to the client, from its remote user's sequence
  ISIPoraUserAgent* remoteAgent;     // the sender of what is relayed from the dialog; own
  std::string session;               // empty unless the client opened the dialog itself
};

// A subscription to one event of one remote party, shared by the clients of one SIP user; its notifier fans the
// party's NOTIFYs out to them.
class LssSubscribeDialog {
 public:
  LssSubscribeDialog(IZvSipSubscription* subscription, IZvSipEvent* event, ISIPora* sender,
                     const std::string& userName);
  virtual ~LssSubscribeDialog();
  LssSubscribeDialog(const LssSubscribeDialog&) = delete;
  LssSubscribeDialog& operator=(const LssSubscribeDialog&) = delete;
  int AddSubscriber() { return ++subscriberCount; }
  int RemoveSubscriber() { return --subscriberCount; }
  std::string EventName() const;
  std::string callId;
  std::string userName;
  std::string remoteUri;
  IZvSipSubscription* subscription;  // own reference
  IZvSipEvent* event;                // own clone
  int cseq = 1;                      // of the next NOTIFY relayed to the clients
  ISIPoraUserAgent* remoteAgent;     // own
  ISIPoraForkingNotifier* notifier;  // own
  int subscriberCount = 0;
  std::string authUser;
  std::string authPassword;
};

class LssMessageDialogMgr {
 public:
  virtual ~LssMessageDialogMgr();
  // The record of the dialog's Call-ID, made on the first call; null for a null dialog.
  LssMessageDialog* Create(IZvSipDialog* dialog, const std::string& clientName, const std::string& userName,
                           const std::string& session);
  LssMessageDialog* FindByCallId(const std::string& callId);
  LssMessageDialog* FindBySession(const std::string& session);
  LssMessageDialog* FindByClientAndRemote(const std::string& clientName, const std::string& remoteUri);
  void Remove(const std::string& callId);
  void Clear();

 private:
  std::unordered_map<std::string, std::unique_ptr<LssMessageDialog>> dialogs_;
  std::unordered_map<std::string, std::string> bySession_;
  std::unordered_map<std::string, std::string> byClientRemote_;
};

class LssSubscribeDialogMgr {
 public:
  virtual ~LssSubscribeDialogMgr();
  LssSubscribeDialog* Create(IZvSipSubscription* subscription, IZvSipEvent* event, ISIPora* sender,
                             const std::string& userName);
  LssSubscribeDialog* FindByCallId(const std::string& callId);
  LssSubscribeDialog* Find(const std::string& userName, const std::string& remoteUri, const std::string& eventName);
  // The key entry goes only when it names this Call-ID: a newer subscription of the same key stays findable.
  void Remove(const std::string& callId);
  void Clear();

 private:
  std::unordered_map<std::string, std::unique_ptr<LssSubscribeDialog>> dialogs_;
  std::unordered_map<std::string, std::string> byKey_;
};

// The records handed to the library as user data. The library gets a token that is never reused, not the
// record's address, so a late or repeated callback can never take a newer record that reuses a freed address;
// of the callbacks for one token exactly one takes the record.
class UserDataTracker {
 public:
  static UserDataTracker& Instance();
  virtual ~UserDataTracker() = default;
  // The token to hand to the library for record.
  void* Add(void* record);
  bool Contains(void* token);
  void Remove(void* token);
  // The record, taken out; null when the token is unknown or was taken before.
  void* Take(void* token);

 private:
  std::mutex lock_;
  uint64_t next_ = 0;
  std::map<uintptr_t, void*> held_;
};
