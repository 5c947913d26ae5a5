// A client's MESSAGEs to a remote SIP user, and the dialogs a client opens and closes itself (EX_INVITE,
// EX_MESSAGE, EX_BYE). Every SIP MESSAGE travels inside a dialog: for plain MESSAGEs the hub opens one per client
// and remote user on the first MESSAGE and keeps it. The handlers run on the server task and poll the waiting
// record of a dialog being opened until the library's callbacks have set its outcome; every wait is bounded.
#include <cstring>
#include <memory>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "lss/src/Texts.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"
#include "platform/base/base.h"

namespace {

// The pause between two polls: a handler whose work returns kRetry runs again after this time with
// the same record.
constexpr int kRetryMs = 400;

const char* SessionText(const std::string& session) { return session.empty() ? "(none)" : session.c_str(); }


// Meant for trace output: where unsigned long has 32 bits, as on Windows, a 64-bit pointer loses
// its upper half here.
unsigned long PointerValue(void* pointer) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

// The record owns one reference to its payload, so deleting the record is enough on each path,
// whether the MESSAGE was delivered, refused or dropped.
LssSendSipMessageData::~LssSendSipMessageData() {
  if (payload) payload->Release();
}

// Copies the request into a record and queues it with no delay; HandleSendSipMessageTimer does the
// sending. The body is copied into a library payload, so the caller's payload is not needed after
// the return.
void ZvLocalSipServer::PostSendSipMessage(const std::string& clientName, const std::string& remoteUser,
                                          ISIPoraPayload* payload, int cseq, const std::string& session) {
  int size = payload ? payload->GetSize() : 0;
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipMessage] Client Name:\"%s\" Remote User:\"%s\" Session:\"%s\", "
            "clientCSeq=%d, dataSize=%d.",
            clientName.c_str(), remoteUser.c_str(), SessionText(session), cseq, size);
  auto record = std::make_unique<LssSendSipMessageData>(*this);
  record->clientName = clientName;
  MakeUserUri(remoteUser, record->remoteUri);
  record->clientCSeq = cseq;
  record->session = session;
  record->size = size;
  // An empty or null payload still gets a buffer of one byte; SetSize then sets the length to 0,
  // so the spare byte is not part of the body.
  record->payload = sip_.CreateSipPayload(size > 0 ? size : 1);
  if (record->payload && size > 0) memcpy(record->payload->GetBody(), payload->GetData(), static_cast<size_t>(size));
  if (record->payload) record->payload->SetSize(size);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipMessage);
  data->object = std::move(record);
  PostTimer(std::move(data), 0);
}

namespace {

// Fills the fields that INVITE and BYE requests have in common; the two differ here just in the
// record type, which tells the handler what it was given.
template <class Record>
std::unique_ptr<Record> DialogRequest(const std::string& clientName, const std::string& remoteUri,
                                      const std::string& session, const char* user, const char* password, int cseq) {
  auto record = std::make_unique<Record>();
  record->clientName = clientName;
  record->remoteUri = remoteUri;
  record->session = session;
  record->clientCSeq = cseq;
  record->authUser = Text(user);
  record->authPassword = Text(password);
  return record;
}

}  // namespace

// Queues the request and returns at once; the client hears the outcome from
// HandleSendSipInviteTimer. The password goes into the record but is kept out of the trace.
void ZvLocalSipServer::PostSendSipInvite(const std::string& clientName, const std::string& remoteUser,
                                         const std::string& session, const char* user, const char* password,
                                         int cseq) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipInvite] Client:\"%s\" RemoteUserName:\"%s\" Session:\"%s\" "
            "AuthenUserName:\"%s\".",
            clientName.c_str(), remoteUser.c_str(), session.c_str(), Text(user));
  std::string remoteUri;
  MakeUserUri(remoteUser, remoteUri);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipInvite);
  data->object = DialogRequest<LssSendSipInviteData>(clientName, remoteUri, session, user, password, cseq);
  PostTimer(std::move(data), 0);
}

// The session alone finds an established dialog. The remote user is carried along because the
// handler compares it with the waiting record when the dialog is still being opened.
void ZvLocalSipServer::PostSendSipBye(const std::string& clientName, const std::string& remoteUser,
                                      const std::string& session, const char* user, const char* password, int cseq) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipBye] Client:\"%s\" RemoteUserName:\"%s\" Session:\"%s\" "
            "AuthenUserName:\"%s\".",
            clientName.c_str(), remoteUser.c_str(), session.c_str(), Text(user));
  std::string remoteUri;
  MakeUserUri(remoteUser, remoteUri);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipBye);
  data->object = DialogRequest<LssSendSipByeData>(clientName, remoteUri, session, user, password, cseq);
  PostTimer(std::move(data), 0);
}

// A waiting record's outcome as its pollers see it: still waiting, or failed once its wait ran out.
bool ZvLocalSipServer::StillWaiting(LssWaitingDialog& waiting, const char* tag) {
  // False means no more than that the wait is over: the caller must read the state to tell
  // ESTABLISHED from FAILED.
  if (waiting.state != LssWaitingDialog::WAITING) return false;
  if (platform::TickCount64() < waiting.deadline) return true;
  ZV_ERROR("[ZvLocalSipServer][%s] No outcome for \"%s\" within %d ms.", tag, waiting.key.c_str(), DialogWaitMs());
  // Besides ending the poll, this makes a late success harmless to the bookkeeping:
  // OnOutgoingSipDialogEstablished finds a record that is no longer WAITING and ends the dialog.
  waiting.state = LssWaitingDialog::FAILED;
  return false;
}

// Opens a dialog for a waiting record: 0 when the library took the request.
int ZvLocalSipServer::OpenDialog(LssUserAgent& agent, const std::string& remoteUri, LssWaitingDialog& waiting,
                                 const char* tag) {
  int rc = agent.sipUserAgent->EstablishDialog(remoteUri.c_str(), OnOutgoingSipDialogEstablished,
                                               OnOutgoingSipDialogTerminated, 0, waiting.token, 0,
                                               OnOutgoingSipDialogError, 0);
  if (rc != 0) {
    ZV_ERROR("[ZvLocalSipServer][%s] EstablishDialog() failed. Error: %s.", tag, sip_.GetEnumStatusText(rc));
    // The clean-up timer passes over WAITING records, so a refused one has to be marked to be
    // removed. Until it is removed, further plain MESSAGEs to the same user find it and are
    // answered 408.
    waiting.state = LssWaitingDialog::FAILED;
  }
  return rc;
}

// Hands the record to the library inside dialog; 408 when the library refuses it at once, else 0.
int ZvLocalSipServer::SendInDialog(LssUserAgent& agent, LssMessageDialog& dialog,
                                   std::unique_ptr<LssSendSipMessageData> record) {
  // Ownership goes to the tracker before the call, because a callback may run before
  // SendDialogMessage returns. After the call the record may already be deleted, so handed must
  // not be used again.
  LssSendSipMessageData* handed = record.release();
  void* token = UserDataTracker::Instance().Add(handed);
  int rc = agent.sipUserAgent->SendDialogMessage(dialog.dialog, handed->payload, token, OnOutgoingSipMessageError,
                                                 OnOutgoingSipMessageSuccess);
  // Returning 0 makes RunSendHandler release the timer without an answer; the success or error
  // callback then answers with 200 or 408.
  if (rc == 0) return 0;
  // A refusal may come as a callback too: whoever takes the record first answers.
  if (void* taken = UserDataTracker::Instance().Take(token)) {
    ZV_ERROR("[ZvLocalSipServer][HandleSendSipMessageTimer] SendDialogMessage() failed. Error: %s.",
             sip_.GetEnumStatusText(rc));
    delete static_cast<LssSendSipMessageData*>(taken);
    return 408;
  }
  return 0;
}

// The work's result steers the timer: kRetry keeps the request for another run, 0 leaves the
// answer to the library's callbacks, and another number is sent to the client as its status. A
// first plain MESSAGE thus opens the dialog, comes back every 400 ms, and is sent on the run that
// finds the dialog established.
void ZvLocalSipServer::HandleSendSipMessageTimer(LssTimerData& data) {
  static const char* const tag = "HandleSendSipMessageTimer";
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSipMessageTimer]");
  RunSendHandler(data, tag, Locks(LockSet::WaitingMessagesClientsAgents), kRetryMs, [&](LssSendSipRequest& sent, LssClient& client,
                                                         LssUserAgent& agent) {
    auto& message = static_cast<LssSendSipMessageData&>(sent);
    const std::string& clientName = client.clientName;
    ZV_TRACE5("SendSipMessageTimer From: %s   To: %s   Session: %s  clientCseq = %d  PayloadSize: %d",
              agent.uri.c_str(), message.remoteUri.c_str(), SessionText(message.session), message.clientCSeq,
              message.size);
    LssMessageDialog* dialog = nullptr;
    if (message.session.empty()) {
      // The established dialog must be looked up before the waiting record. After success that
      // record stays in the bag as ESTABLISHED until the clean-up, and StillWaiting returns false
      // for it, so the reverse order would answer 408 although the dialog is up.
      dialog = messageDialogMgr_.FindByClientAndRemote(clientName, message.remoteUri);
      if (dialog) {
        ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Message dialog found (%s).", dialog->callId.c_str());
      } else if (LssWaitingDialog* waiting = FindWaitingDialog(DialogKey(clientName, message.remoteUri, ""))) {
        if (StillWaiting(*waiting, tag)) {
          ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Waiting dialog found: WAITING. Retry later...");
          return kRetry;
        }
        ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Waiting dialog found. Failed.");
        return 408;
      } else {
        ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Creating waiting dialog.");
        // With an empty session the key is the client name, "~" and the remote URI. Later MESSAGEs
        // of this client to the same user find this record and wait on it instead of opening a
        // second dialog.
        LssWaitingDialog* opening = CreateWaitingDialog(DialogKey(clientName, message.remoteUri, ""));
        opening->clientName = clientName;
        opening->remoteUserName = UserPartOf(message.remoteUri);
        return OpenDialog(agent, message.remoteUri, *opening, tag) == 0 ? kRetry : 408;
      }
    } else {
      // A MESSAGE that names a session never opens a dialog: the session must exist already and
      // belong to this client and this remote user, otherwise the answer is 404.
      dialog = messageDialogMgr_.FindBySession(message.session);
      if (!dialog || dialog->clientName != clientName || dialog->remoteUri != message.remoteUri) {
        ZV_DEBUG("[ZvLocalSipServer][HandleSendSipMessageTimer] Session not found: %s", message.session.c_str());
        return 404;
      }
    }
    // Takes the record out of the timer data, so releasing the timer does not delete it.
    // RunSendHandler copied the client name and sequence number beforehand; message must not be
    // touched after the next call.
    std::unique_ptr<LssSendSipMessageData> record(static_cast<LssSendSipMessageData*>(data.object.release()));
    return SendInDialog(agent, *dialog, std::move(record));
  });
}

// Works in two phases told apart by inProgress. The first run rejects duplicates and starts the
// dialog; later runs just poll the waiting record until it gives 200 or 408.
void ZvLocalSipServer::HandleSendSipInviteTimer(LssTimerData& data) {
  static const char* const tag = "HandleSendSipInviteTimer";
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSipInviteTimer]");
  RunSendHandler(data, tag, Locks(LockSet::WaitingMessagesClientsAgents), kRetryMs, [&](LssSendSipRequest& sent, LssClient&, LssUserAgent& agent) {
    auto& invite = static_cast<LssSendSipInviteData&>(sent);
    std::string key = DialogKey(invite.clientName, invite.remoteUri, invite.session);
    if (invite.inProgress) {
      LssWaitingDialog* waiting = FindWaitingDialog(key);
      // The record can vanish between two polls: if the dialog is established and ended within
      // those 400 ms, OnOutgoingSipDialogTerminated destroys it, and the client gets 500.
      if (!waiting) {
        ZV_ERROR("[ZvLocalSipServer][HandleSendSipInviteTimer] Waiting dialog not found for session '%s'",
                 invite.session.c_str());
        return 500;
      }
      if (StillWaiting(*waiting, tag)) return kRetry;
      // The state here is ESTABLISHED or FAILED, and FAILED covers a library error as well as a
      // deadline that StillWaiting has just seen pass.
      return waiting->state == LssWaitingDialog::ESTABLISHED ? 200 : 408;
    }
    if (messageDialogMgr_.FindBySession(invite.session)) {
      ZV_DEBUG("[ZvLocalSipServer][HandleSendSipInviteTimer] Session already exists: %s", invite.session.c_str());
      return 409;
    }
    // The state of the record does not matter: after a failed opening the session stays taken,
    // with 409, until the clean-up removes the record. A session's key is "~~" and its name
    // without the client, so two clients cannot open the same session at once.
    if (FindWaitingDialog(key)) {
      ZV_DEBUG("[ZvLocalSipServer][HandleSendSipInviteTimer] Session already exists (in progress): %s",
               invite.session.c_str());
      return 409;
    }
    ZV_TRACE5("From: %s   To: %s   Session: %s", agent.uri.c_str(), invite.remoteUri.c_str(), invite.session.c_str());
    LssWaitingDialog* waiting = CreateWaitingDialog(key);
    // The established callback copies the session into the message dialog and, finding it not
    // empty, tells the client; dialogs opened for plain MESSAGEs leave it empty.
    waiting->session = invite.session;
    waiting->clientName = invite.clientName;
    waiting->remoteUserName = UserPartOf(invite.remoteUri);
    if (OpenDialog(agent, invite.remoteUri, *waiting, tag) != 0) return 408;
    // Set after the opening has started, so that the next run polls. Without it that run would
    // find its own waiting record and answer 409.
    invite.inProgress = true;
    return kRetry;
  });
}

// Ends an established dialog at once. A BYE that arrives while the dialog is still being opened is
// retried until the dialog is up and can be ended, or until the opening fails and the answer is
// 404.
void ZvLocalSipServer::HandleSendSipByeTimer(LssTimerData& data) {
  static const char* const tag = "HandleSendSipByeTimer";
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSipByeTimer]");
  RunSendHandler(data, tag, Locks(LockSet::WaitingMessagesClientsAgents), kRetryMs, [&](LssSendSipRequest& sent, LssClient&, LssUserAgent& agent) {
    auto& bye = static_cast<LssSendSipByeData&>(sent);
    if (LssMessageDialog* dialog = messageDialogMgr_.FindBySession(bye.session)) {
      // Sessions are looked up without regard to the client, so this check keeps one client from
      // ending another's dialog.
      if (dialog->clientName != bye.clientName) return 404;
      ZV_TRACE5("[TerminateDialog] with callId = %s", dialog->callId.c_str());
      agent.sipUserAgent->TerminateDialog(dialog->dialog, 0, 0, 0);
      // 200 says that the end has been requested. The dialog's record stays until
      // OnOutgoingSipDialogTerminated removes it.
      return 200;
    }
    LssWaitingDialog* waiting = FindWaitingDialog(DialogKey(bye.clientName, bye.remoteUri, bye.session));
    // A session's key does not hold the client name, so client and remote user are compared here.
    // StillWaiting comes last because it can set FAILED: a BYE that does not match leaves the
    // record untouched.
    if (waiting && waiting->clientName == bye.clientName && waiting->remoteUserName == UserPartOf(bye.remoteUri) &&
        StillWaiting(*waiting, tag)) {
      ZV_TRACE5("In progress. Retry later...");
      return kRetry;
    }
    return 404;
  });
}

// The dialog's user data is the token of its waiting record. A dialog that nobody waits for any more (the record
// has gone, failed on its deadline, or its client left) is ended at once.
void ZvLocalSipServer::OnOutgoingSipDialogEstablished(IZvSipDialog* dialog, void* userData) {
  ZvLocalSipServer* server = Active();
  if (!server || !userData) return;
  CriticalSectionLock guard(server->Locks(LockSet::WaitingMessagesClientsAgents));
  LssWaitingDialog* waiting = server->FindWaitingDialogByToken(userData);
  LssClient* client = waiting ? server->FindClient(waiting->clientName.c_str()) : nullptr;
  LssUserAgent* agent = client ? server->FindUserAgent(client->userName) : nullptr;
  // Stays null unless the record is waiting and both its client and the library agent exist, so
  // the one test below covers each refusal.
  IZvSipUserAgent* sip = nullptr;
  if (!waiting || waiting->state != LssWaitingDialog::WAITING) {
    ZV_WARN("[ZvLocalSipServer][OnOutgoingSipDialogEstablished] Nobody waits for dialog %s any more.",
            Text(dialog->GetCallId()));
  } else if (!client) {
    ZV_WARN("[ZvLocalSipServer][OnOutgoingSipDialogEstablished] Client '%s' not found.", waiting->clientName.c_str());
    waiting->state = LssWaitingDialog::FAILED;
  } else if (!agent || !(sip = agent->sipUserAgent)) {
    ZV_WARN("[ZvLocalSipServer][OnOutgoingSipDialogEstablished] User agent '%s' not found.", client->userName.c_str());
    waiting->state = LssWaitingDialog::FAILED;
  }
  if (!sip) {
    // Which agent owns the dialog is not settled on this path, so the end is requested on all of
    // them.
    server->ByeOnAllAgents(dialog);
    return;
  }
  sip->SetDialogMessageCallback(OnSipMessage, dialog);
  // The state changes and the message dialog is created under one hold of the locks, so a polling
  // handler sees either a pending record or a usable dialog, nothing in between.
  waiting->state = LssWaitingDialog::ESTABLISHED;
  LssMessageDialog* record = server->messageDialogMgr_.Create(dialog, client->clientName, agent->userName,
                                                              waiting->session);
  // Cuts the dialog's tie to the waiting token; from here on the dialog is found by its call id.
  sip->SetUserData(nullptr, dialog);
  if (!record) return;
  // EndDialogsOf walks these call ids to end the dialogs of a leaving client.
  client->messageDialogs.insert(record->callId);
  if (!record->session.empty()) {
    if (IExSIPoraServer* ipc = server->siporaServer_) {
      int cseq = 0;
      ipc->SendExSIPoraEstablished(record->session.c_str(), client->userAgent, &cseq, ipc);
    }
  }
}

// Goes by the call id, since the user data was cleared when the dialog was established.
void ZvLocalSipServer::OnOutgoingSipDialogTerminated(IZvSipDialog* dialog, void*) {
  ZvLocalSipServer* server = Active();
  if (!server) return;
  CriticalSectionLock guard(server->Locks(LockSet::WaitingMessagesClients));
  std::string callId = Text(dialog->GetCallId());
  LssMessageDialog* record = server->messageDialogMgr_.FindByCallId(callId);
  if (!record) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipDialogTerminated] Message dialog not found (%s).", callId.c_str());
    return;
  }
  // The waiting record may still be in the bag as ESTABLISHED. Left there, it would make a new
  // INVITE for the session fail with 409, and a plain MESSAGE with 408 instead of opening a new
  // dialog.
  server->DestroyWaitingDialog(DialogKey(record->clientName, record->remoteUri, record->session));
  LssClient* client = server->FindClient(record->clientName.c_str());
  if (client) client->messageDialogs.erase(callId);
  // The client may have left before its dialog ended, so the call id is taken out of the
  // disconnected entry as well.
  if (LssClient* gone = server->FindDisconnectedClient(record->clientName)) gone->messageDialogs.erase(callId);
  if (!record->session.empty() && client && !server->RelayAborted()) {
    IExSIPoraServer* ipc = server->siporaServer_;
    int cseq = 0;
    ipc->SendExSIPoraTerminated(record->session.c_str(), client->userAgent, &cseq, ipc);
  }
  // Comes last because the steps above read the record's client name, remote URI and session.
  server->messageDialogMgr_.Remove(callId);
}

// Marks the opening as failed, and the polling handler turns that into the client's 408. An error
// that arrives after the outcome is settled, by success or by the deadline, changes nothing.
void ZvLocalSipServer::OnOutgoingSipDialogError(int, void* dialog, void* userData) {
  ZvLocalSipServer* server = Active();
  if (!server || !userData) return;
  CriticalSectionLock guard(server->Locks(LockSet::WaitingClientsAgents));
  LssWaitingDialog* waiting = server->FindWaitingDialogByToken(userData);
  if (!waiting || waiting->state != LssWaitingDialog::WAITING) return;
  waiting->state = LssWaitingDialog::FAILED;
  if (LssUserAgent* agent = server->FindUserAgentOfClient(waiting->clientName); agent && agent->sipUserAgent) {
    agent->sipUserAgent->SetUserData(nullptr, static_cast<IZvSipDialog*>(dialog));
  }
}

// A delivered MESSAGE is answered 200 and a failed one 408, each exactly once: the first callback for the token
// takes the record.
void ZvLocalSipServer::OnOutgoingSipMessageSuccess(int, void* userData, void*) {
  std::unique_ptr<LssSendSipMessageData> record(
      static_cast<LssSendSipMessageData*>(UserDataTracker::Instance().Take(userData)));
  if (!record) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipMessageSuccess] Bad user data (duplicated event?) (0x%8lX)",
             PointerValue(userData));
    return;
  }
  // No look-up is needed first: AnswerClient finds the client under its lock and sends nothing if
  // it has gone.
  record->server.AnswerClient(record->clientName, 200, record->clientCSeq);
}

// The token is the third argument here but the second in the success callback; mixing them up
// would leave the record in the tracker and the client without an answer.
void ZvLocalSipServer::OnOutgoingSipMessageError(int status, void*, void* userData) {
  std::unique_ptr<LssSendSipMessageData> record(
      static_cast<LssSendSipMessageData*>(UserDataTracker::Instance().Take(userData)));
  if (!record) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipMessageError] Bad user data (duplicated event?) (0x%8lX)",
             PointerValue(userData));
    return;
  }
  ZvLocalSipServer& server = record->server;
  // Held until the answer is given, so the client found here cannot go in between. AnswerClient
  // takes the same lock again, which relies on a re-entrant lock.
  CriticalSectionLock guard(server.Locks(HubLock::Clients));
  if (!server.FindClient(record->clientName.c_str())) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipMessageError] LssClient \"%s\" not found.", record->clientName.c_str());
    return;
  }
  ZV_DEBUG("[ZvLocalSipServer][OnOutgoingSipMessageError] MESSAGE of \"%s\" to %s failed: %s.",
           record->clientName.c_str(), record->remoteUri.c_str(), server.sip_.GetEnumStatusText(status));
  server.AnswerClient(record->clientName, 408, record->clientCSeq);
}
