/*
 * Keeps a record for each SIP message dialog and subscription, owned by its manager in a map by
 * call id. Further maps lead from a session, a client and remote URI, or a subscription key to the
 * call id, so every search ends in the owning map. The records hold references to library objects
 * and release them when they are removed or cleared. The managers take no lock here, so their
 * callers must not let calls overlap, while UserDataTracker locks for itself and hands out number
 * tokens in place of record pointers.
 */
#include "lss/src/DialogManagers.h"

#include "ipc/src/ISIPora.h"
#include "lss/src/Texts.h"
#include "lss/src/zvsip/ZvSip.h"

namespace {

// The caller owns the returned agent and must release it; the result is null when none could be
// created.
ISIPoraUserAgent* AgentNamedAfter(const std::string& remoteUri) {
  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  if (agent) agent->SetName(UserPartOf(remoteUri).c_str());
  return agent;
}

// Must be built alike for storing, finding and removing. For example, "alice", "sip:bob" and
// "presence" give "alice~sip:bob~presence".
std::string SubscribeKey(const std::string& userName, const std::string& remoteUri, const std::string& eventName) {
  return userName + "~" + remoteUri + "~" + eventName;
}

}  // namespace

// Takes the text between the first colon and the next @. "sip:alice@host" gives "alice"; without a
// colon it starts at the beginning, and without an @ it runs to the end.
std::string UserPartOf(const std::string& uri) {
  size_t colon = uri.find(':');
  size_t start = colon == std::string::npos ? 0 : colon + 1;
  size_t at = uri.find('@', start);
  return uri.substr(start, at == std::string::npos ? std::string::npos : at - start);
}

// The agent is named from the member remoteUri, so the class must declare remoteUri before
// remoteAgent: members are built in declaration order. The reference added to the dialog is given
// back in the destructor.
LssMessageDialog::LssMessageDialog(IZvSipDialog* libraryDialog, const std::string& client, const std::string& user)
    : callId(Text(libraryDialog->GetCallId())),
      clientName(client),
      userName(user),
      remoteUri(Text(libraryDialog->GetRemoteUri())),
      dialog(libraryDialog->AddRef()),
      remoteAgent(AgentNamedAfter(remoteUri)) {}

LssMessageDialog::~LssMessageDialog() {
  if (dialog) dialog->Release();
  if (remoteAgent) remoteAgent->Release();
}

// Holds its own reference to the subscription and its own clone of the event, so the caller's
// event need not outlive the call. The event may be null; the subscription may not, and Create
// checks that.
LssSubscribeDialog::LssSubscribeDialog(IZvSipSubscription* librarySubscription, IZvSipEvent* libraryEvent,
                                       ISIPora* sender, const std::string& user)
    : callId(Text(librarySubscription->GetCallId())),
      userName(user),
      remoteUri(Text(librarySubscription->GetRemoteUri())),
      subscription(static_cast<IZvSipSubscription*>(librarySubscription->AddRef())),
      event(libraryEvent ? libraryEvent->Clone() : nullptr),
      remoteAgent(AgentNamedAfter(remoteUri)),
      notifier(CreateSIPoraForkingNotifier(sender)) {}

LssSubscribeDialog::~LssSubscribeDialog() {
  if (subscription) subscription->Release();
  if (event) event->Release();
  if (remoteAgent) remoteAgent->Release();
  if (notifier) notifier->Release();
}

std::string LssSubscribeDialog::EventName() const { return event ? Text(event->GetName()) : ""; }

LssMessageDialogMgr::~LssMessageDialogMgr() = default;

LssMessageDialog* LssMessageDialogMgr::Create(IZvSipDialog* dialog, const std::string& clientName,
                                              const std::string& userName, const std::string& session) {
  if (!dialog) return nullptr;
  // A call id that is already known returns its record unchanged, and the other arguments are
  // ignored.
  if (LssMessageDialog* existing = FindByCallId(Text(dialog->GetCallId()))) return existing;
  auto record = std::make_unique<LssMessageDialog>(dialog, clientName, userName);
  LssMessageDialog* made = record.get();
  dialogs_[made->callId] = std::move(record);
  // A dialog is listed in exactly one index: by session if it has one, otherwise by client and
  // remote URI. emplace keeps an existing entry, so the first dialog under a key stays the one
  // that is found.
  if (!session.empty()) {
    made->session = session;
    bySession_.emplace(session, made->callId);
  } else {
    byClientRemote_.emplace(clientName + "~" + made->remoteUri, made->callId);
  }
  return made;
}

LssMessageDialog* LssMessageDialogMgr::FindByCallId(const std::string& callId) {
  auto it = dialogs_.find(callId);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

LssMessageDialog* LssMessageDialogMgr::FindBySession(const std::string& session) {
  auto it = bySession_.find(session);
  return it == bySession_.end() ? nullptr : FindByCallId(it->second);
}

LssMessageDialog* LssMessageDialogMgr::FindByClientAndRemote(const std::string& clientName,
                                                             const std::string& remoteUri) {
  auto it = byClientRemote_.find(clientName + "~" + remoteUri);
  return it == byClientRemote_.end() ? nullptr : FindByCallId(it->second);
}

void LssMessageDialogMgr::Remove(const std::string& callId) {
  auto it = dialogs_.find(callId);
  if (it == dialogs_.end()) return;
  LssMessageDialog& record = *it->second;
  // Picks the index the same way as Create did, from whether the session is empty.
  auto& index = record.session.empty() ? byClientRemote_ : bySession_;
  auto entry = index.find(record.session.empty() ? record.clientName + "~" + record.remoteUri : record.session);
  // The entry may belong to an earlier dialog with the same key, so it goes only if it names this
  // call id.
  if (entry != index.end() && entry->second == callId) index.erase(entry);
  // Comes last because it destroys the record used above. A callId passed from the record itself
  // is invalid afterwards.
  dialogs_.erase(it);
}

void LssMessageDialogMgr::Clear() {
  bySession_.clear();
  byClientRemote_.clear();
  dialogs_.clear();
}

LssSubscribeDialogMgr::~LssSubscribeDialogMgr() = default;

void LssSubscribeDialogMgr::Clear() {
  byKey_.clear();
  dialogs_.clear();
}

LssSubscribeDialog* LssSubscribeDialogMgr::Create(IZvSipSubscription* subscription, IZvSipEvent* event,
                                                  ISIPora* sender, const std::string& userName) {
  if (!subscription) return nullptr;
  if (LssSubscribeDialog* existing = FindByCallId(Text(subscription->GetCallId()))) return existing;
  auto record = std::make_unique<LssSubscribeDialog>(subscription, event, sender, userName);
  // The raw pointer stays valid after the move, until Remove or Clear destroys the record.
  LssSubscribeDialog* made = record.get();
  dialogs_[made->callId] = std::move(record);
  byKey_.emplace(SubscribeKey(made->userName, made->remoteUri, made->EventName()), made->callId);
  return made;
}

LssSubscribeDialog* LssSubscribeDialogMgr::FindByCallId(const std::string& callId) {
  auto it = dialogs_.find(callId);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

LssSubscribeDialog* LssSubscribeDialogMgr::Find(const std::string& userName, const std::string& remoteUri,
                                                const std::string& eventName) {
  auto it = byKey_.find(SubscribeKey(userName, remoteUri, eventName));
  return it == byKey_.end() ? nullptr : FindByCallId(it->second);
}

void LssSubscribeDialogMgr::Remove(const std::string& callId) {
  auto it = dialogs_.find(callId);
  if (it == dialogs_.end()) return;
  LssSubscribeDialog& record = *it->second;
  // The key is built again from the record, so its user name, remote URI and event name must not
  // change while it is stored.
  auto entry = byKey_.find(SubscribeKey(record.userName, record.remoteUri, record.EventName()));
  if (entry != byKey_.end() && entry->second == callId) byKey_.erase(entry);
  dialogs_.erase(it);
}

UserDataTracker& UserDataTracker::Instance() {
  static UserDataTracker tracker;
  return tracker;
}

// The tracker stores the pointer without owning what it points to. The token is a counter value
// and not an address, so it must never be dereferenced, and a token already removed does not match
// a record added later at the same address.
void* UserDataTracker::Add(void* record) {
  std::lock_guard<std::mutex> guard(lock_);
  uintptr_t token = static_cast<uintptr_t>(++next_);
  held_[token] = record;
  return reinterpret_cast<void*>(token);
}

bool UserDataTracker::Contains(void* token) {
  std::lock_guard<std::mutex> guard(lock_);
  return held_.count(reinterpret_cast<uintptr_t>(token)) != 0;
}

// Forgets the token only; the record is not freed, and an unknown token is ignored.
void UserDataTracker::Remove(void* token) {
  std::lock_guard<std::mutex> guard(lock_);
  held_.erase(reinterpret_cast<uintptr_t>(token));
}

// Finds and removes under one lock, so when several threads bring the same token only one gets the
// record and the others get null. Calling Contains and then Remove would leave a gap between the
// two.
void* UserDataTracker::Take(void* token) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = held_.find(reinterpret_cast<uintptr_t>(token));
  if (it == held_.end()) return nullptr;
  void* record = it->second;
  held_.erase(it);
  return record;
}
