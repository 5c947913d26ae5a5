/*
 * Logs in to the hub on the caller's thread, then leaves the socket to a read task, which in turn
 * runs the write task. Requests check authorized_, draw a CSeq and queue an encoded frame for the
 * write task. A connection has two stages: loggedIn_ is set when the handshake succeeds,
 * authorized_ later, when the read task meets the AUTHORIZED frame. The read task announces the
 * end through EndConnection, but its object stays in readTask_ until CloseConnection, the next
 * ConnectTo or the destructor collects it.
 */
#include "ipc/src/SIPoraClient.h"

#include <string>

#include "common/ZvLoggerUtil.h"
#include "ipc/src/SIPoraClientTasks.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/src/Texts.h"
#include "platform/base/base.h"


SIPoraClient::SIPoraClient(const char* name) { name_.Set(name); }

// Both tasks hold a reference to this client, so they must have ended before its members go.
SIPoraClient::~SIPoraClient() {
  CloseConnection();
  DeleteReadTask();
}

// The socket is forgotten only after the wait, because the tasks use it until they end; the read
// task stops the write task before it ends itself, so one wait covers both. Listener callbacks run
// on the task waited for here. Without a read task only the socket is reset.
void SIPoraClient::DeleteReadTask() {
  if (readTask_) readTask_->WaitUntilShutDown();
  readTask_.reset();
  connection_.ResetSocket();
}

EnumSIPoraStatus SIPoraClient::CloseConnection() {
  // After the server has ended the connection loggedIn_ is already false, but the finished read
  // task is still held and is collected here. The error then only says that there was nothing left
  // to close.
  if (!loggedIn_) {
    DeleteReadTask();
    return SIPORA_NETWORK_ERROR;
  }
  // Closing first makes the read task's pending Receive fail, so the wait that follows can finish.
  // The read task runs EndConnection on its way out, so the host hears of the end before this
  // method returns.
  connection_.CloseSocket();
  DeleteReadTask();
  return SIPORA_OK;
}

// Used before a read task exists, so the socket can be dropped without waiting for anyone.
EnumSIPoraStatus SIPoraClient::FailLogIn(EnumSIPoraStatus status) {
  connection_.CloseSocket();
  connection_.ResetSocket();
  return status;
}

EnumSIPoraStatus SIPoraClient::ConnectTo(const char* host, int port, const char* user, const char* password) {
  ZV_ENTER_EXIT(5, "", "[SIPoraClient::ConnectTo()] : siporaName=%s, username=%s", Text(GetName()), Text(user));
  // The flags are reset only after the old tasks are gone, since those could still change them.
  // EndConnection leaves closeAfterEcho_ set; if it stayed so, the new write task would close the
  // fresh connection after its first wake-up.
  CloseConnection();
  authorized_ = false;
  loggedIn_ = false;
  closeAfterEcho_ = false;

  auto socket = host ? platform::TcpConnection::Connect(host, port) : nullptr;
  if (!socket) return SIPORA_NETWORK_ERROR;
  connection_.SetSocket(std::move(socket));
  return LogIn(port, user, password);
}

// A server that closes halfway through a frame also leaves INCOMPLETE, but then the socket is
// ending and the log-in goes on to its tests for a closed connection or a wrong answer.
bool SIPoraClient::StepTimedOut(int type) {
  // Nothing whole came, yet the server's end is still open: the step's time ran out.
  return type == SIPORA_TYPE_INCOMPLETE && !connection_.SocketEnding();
}

// Two round trips: the client's name is answered by a challenge carrying the server's name, then
// the credentials by OK or a refusal. A failure at any step goes through FailLogIn, so no
// half-open socket remains.
EnumSIPoraStatus SIPoraClient::LogIn(int port, const char* user, const char* password) {
  FifoBuffer& fifo = connection_.ReceiveFifo();
  // Bytes left from an earlier connection would otherwise be taken for the server's first answer,
  // or be sent on the new one.
  fifo.Clear();
  connection_.SendFifo().Clear();
  char frame[SIPoraNet::kMaxFrameLength];
  int length = SIPoraNet::EncodeRegister(frame, sizeof frame, GetName());
  if (length < 0) {
    ZV_ERROR("[Client] Client name cannot be sent (255 or more characters).");
    return FailLogIn(SIPORA_INVALID_ARGUMENT);
  }
  // Written straight to the socket, because the write task that empties the send FIFO is not
  // running yet.
  if (!connection_.Socket()->WriteAll(frame, length)) return FailLogIn(SIPORA_NETWORK_ERROR);

  // Each step gathers bytes until its frame is whole: TCP may split a frame over several segments.
  int type = connection_.ReceiveFrame(platform::TickCount64() + kLoginStepMs);
  if (StepTimedOut(type)) {
    ZV_ERROR("[Client] Server did not respond before time out.");
    return FailLogIn(SIPORA_TIMEOUT);
  }
  if (fifo.GetLength() == 0) {
    ZV_ERROR("[Client] Connection closed unexpectedly.");
    return FailLogIn(SIPORA_PROTOCOL_ERROR);
  }
  std::string serverName;
  if (type == SIPORA_TYPE_AUTHENCHALLENGE) {
    const char* name = nullptr;
    int result = SIPoraNet::DecodeAuthenChallenge(fifo.GetData(), fifo.GetLength(), &name);
    if (!SIPoraNet::IsDecoded(result, fifo.GetData(), fifo.GetLength())) {
      fifo.Clear();
      ZV_ERROR("[Client] server did not send authentication challenge.");
      return FailLogIn(SIPORA_PROTOCOL_ERROR);
    }
    // Copied before Adjust removes the frame it was decoded from. Adjust with the negative length
    // takes exactly that frame off the front, so the next step starts at the answer to the
    // credentials.
    serverName = Text(name);
    fifo.Adjust(-result);
  } else if (type == SIPORA_TYPE_CONFLICT) {
    ZV_ERROR("[Client] Server responds for Register with CONFLICT.");
    return FailLogIn(SIPORA_CONFLICT);
  } else {
    ZV_ERROR("[Client] Server did not respond for Register appropriately.");
    return FailLogIn(SIPORA_PROTOCOL_ERROR);
  }

  length = SIPoraNet::EncodeAuthenResponse(frame, sizeof frame, user, password);
  if (length < 0) {
    ZV_ERROR("[Client] Credentials cannot be sent (255 or more characters).");
    return FailLogIn(SIPORA_INVALID_ARGUMENT);
  }
  if (!connection_.Socket()->WriteAll(frame, length)) return FailLogIn(SIPORA_NETWORK_ERROR);

  type = connection_.ReceiveFrame(platform::TickCount64() + kLoginStepMs);
  if (StepTimedOut(type)) {
    ZV_ERROR("[Client] Server did not respond before time out.");
    return FailLogIn(SIPORA_TIMEOUT);
  }
  if (fifo.GetLength() == 0) {
    ZV_ERROR("[Client] Connection closed unexpectedly.");
    return FailLogIn(SIPORA_NETWORK_ERROR);
  }
  // A frame cut off by the server's close is not empty and not a time-out, so it ends in the
  // default case as a protocol error.
  switch (type) {
    case SIPORA_TYPE_OK:
      break;
    case SIPORA_TYPE_UNAUTHORIZED:
      ZV_ERROR("[Client] Authentication failed.");
      return FailLogIn(SIPORA_AUTHENTICATION_FAILED);
    case SIPORA_TYPE_INTERNAL_ERROR:
      ZV_ERROR("[Client] Server internal error.");
      return FailLogIn(SIPORA_INTERNAL_SERVER_ERROR);
    default:
      ZV_ERROR("[Client] Unknown response. Different version???");
      return FailLogIn(SIPORA_PROTOCOL_ERROR);
  }
  // What followed the answer (AUTHORIZED may come in the same segment) stays for the read task.
  fifo.Adjust(-SIPoraNet::FrameLength(fifo.GetData()));

  {
    // The end of the connection clears the same fields under this lock. The server's host is the
    // address the socket reached, not the text passed to ConnectTo.
    CriticalSectionLock guard(stateLock_);
    serverAgent_ = std::make_unique<SIPoraUserAgent>();
    serverAgent_->SetName(serverName.c_str());
    serverAgent_->SetHost(connection_.Socket()->RemoteIp().c_str());
    serverAgent_->SetPort(port);
    SetConnectionHost(connection_.Socket()->LocalIp().c_str());
  }
  port_ = port;
  cseqCounter_ = 0;
  // Set before the task starts: a connection that ends at once makes the read task clear the flag,
  // and setting it afterwards would leave a dead connection marked as logged in.
  loggedIn_ = true;
  readTask_ = std::make_unique<SIPoraClientNetReadTask>(*this);
  readTask_->Start();
  // Success here does not yet allow sending: until AUTHORIZED arrives, the sends return
  // SIPORA_NETWORK_ERROR. OnConnected tells the host when that changes.
  return SIPORA_OK;
}

void SIPoraClient::EndConnection() {
  loggedIn_ = false;
  // Cleared before the host hears of the end, so that its sends from then on fail.
  bool wasAuthorized = authorized_.exchange(false);
  // The host and server are gone too by the time the host hears of the end, so that what it reads then is the
  // ended connection.
  port_ = 0;
  {
    CriticalSectionLock guard(stateLock_);
    SetConnectionHost(nullptr);
    serverAgent_.reset();
  }
  ISIPoraNetworkEventListener* network = networkListener_;
  // One report per connection: OnDisconnected if it had been authorized, otherwise OnError, with
  // the authentication status if the server had sent BADAUTHENINFO. A host that closes before
  // authorization therefore gets OnError with SIPORA_NETWORK_ERROR.
  if (wasAuthorized) {
    ZV_TRACE5("OnDisconnected() : %s", Text(GetName()));
    if (network) network->OnDisconnected();
  } else if (network) {
    network->OnError(closeAfterEcho_ ? SIPORA_AUTHENTICATION_FAILED : SIPORA_NETWORK_ERROR, nullptr);
  }
  // Closes this end too when the loop stopped merely because nothing more could be read.
  connection_.CloseSocket();
}

// The CSeq is drawn and stored in cseq before the frame is queued, so the caller's variable is set
// before an answer can arrive. A frame that then fails to queue still uses up its number: if 5
// fails, the next request carries 6. The lambda captures by reference and is valid only during
// this call.
EnumSIPoraStatus SIPoraClient::SendSIPoraMessage(ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq,
                                                 ISIPoraUserAgent* from) {
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    ZV_TRACE5("[SIPoraClient::SendSIPoraMessage()] siporaName=%s, cseq=%d, payloadSize=%d, target=%s",
              Text(GetName()), value, payload ? payload->GetSize() : 0, to && to->GetName() ? to->GetName() : "null");
    return SIPoraNet::EncodeMessage(out, capacity, sender, to, payload, value);
  });
}

EnumSIPoraStatus SIPoraClient::SendSIPoraNotify(ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload* payload,
                                                int* cseq, ISIPoraUserAgent* from) {
  // Tested first because the encoder dereferences the event; a refused call uses no CSeq.
  if (!event) return SIPORA_INVALID_ARGUMENT;
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeNotify(out, capacity, sender, to, event->GetName(), payload, value);
  });
}

EnumSIPoraStatus SIPoraClient::SendSIPoraSubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                                   ISIPoraUserAgent* from, const char* user, const char* password) {
  if (!event) return SIPORA_INVALID_ARGUMENT;
  // A receiving client answers with this same CSeq, and the answer reaches the host through
  // OnResponse.
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeSubscribe(out, capacity, sender, to, event->GetName(), user, password, value);
  });
}

EnumSIPoraStatus SIPoraClient::SendSIPoraUnsubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                                     ISIPoraUserAgent* from, const char* user, const char* password) {
  if (!event) return SIPORA_INVALID_ARGUMENT;
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeUnsubscribe(out, capacity, sender, to, event->GetName(), user, password,
                                        value);
  });
}

EnumSIPoraStatus SIPoraClient::SendSIPoraResponse(ISIPoraUserAgent* to, int status, ISIPoraPayload* payload, int cseq,
                                                  ISIPoraUserAgent* from) {
  // Responses bypass SendRequest, and so need their own check: cseq is the number of the request
  // being answered, and the client's counter stays untouched.
  if (!authorized_) return SIPORA_NETWORK_ERROR;
  // Statuses share their numbers with frame types, as SIPORA_TYPE_OK does, so a lower value would
  // not denote a response.
  if (status < SIPORA_TYPE_RESPONSE) return SIPORA_INVALID_ARGUMENT;
  return QueueFrom(from, [&](char* out, int capacity, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeResponse(out, capacity, sender, to, status, payload, cseq);
  });
}

EnumSIPoraStatus SIPoraClient::SendExSIPoraMessage(const char* dialogId, ISIPoraUserAgent* to,
                                                   ISIPoraPayload* payload, int* cseq, ISIPoraUserAgent* from) {
  // Dialog frames draw from the same counter as the plain requests: a message numbered 7 is
  // followed by an invite numbered 8.
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeExMessage(out, capacity, dialogId, sender, to, payload, value);
  });
}

EnumSIPoraStatus SIPoraClient::SendExSIPoraInvite(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                  ISIPoraUserAgent* from, const char* user, const char* password) {
  // A receiving client without a dialog listener answers an invite or a bye with 505 by itself.
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeExInvite(out, capacity, dialogId, sender, to, user, password, value);
  });
}

EnumSIPoraStatus SIPoraClient::SendExSIPoraBye(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                               ISIPoraUserAgent* from, const char* user, const char* password) {
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeExBye(out, capacity, dialogId, sender, to, user, password, value);
  });
}

EnumSIPoraStatus SIPoraClient::SendExSIPoraEstablished(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                       ISIPoraUserAgent* from) {
  // Takes a fresh CSeq rather than the invite's, so the dialogId is what ties the two together.
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeExEstablished(out, capacity, dialogId, sender, to, value);
  });
}

EnumSIPoraStatus SIPoraClient::SendExSIPoraTerminated(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                      ISIPoraUserAgent* from) {
  return SendRequest(cseq, from, [&](char* out, int capacity, int value, ISIPoraUserAgent* sender) {
    return SIPoraNet::EncodeExTerminated(out, capacity, dialogId, sender, to, value);
  });
}
