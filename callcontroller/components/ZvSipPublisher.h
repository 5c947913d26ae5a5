// The presence publisher: registers publishers with a presence server and sends NOTIFY requests for them over
// one TCP connection. The call controller links it but creates none.
#pragma once

#include <functional>
#include <string>

#include "callcontroller/components/SipMessages.h"
#include "platform/net/client_socket.h"

using TErrorEvent = platform::SocketErrorKind;
using TCustomWinSocket = platform::ClientSocket;

// Set Sender, PresenceServer and the handlers first, then call SetActive(true), then send. Unset
// handlers are skipped.
class TZvSipPublisher {
 public:
  // Socket events run on the loop of the constructing thread (platform::ThreadLoop::Current()).
  TZvSipPublisher();
  TZvSipPublisher(const TZvSipPublisher&) = delete;
  TZvSipPublisher& operator=(const TZvSipPublisher&) = delete;

  // Read anew for each request, as its from party.
  std::string Sender;
  // Used both to aim the socket on activation and in the text of each request.
  std::string PresenceServer;  // "host[:port]"
  const std::string& LocalHostAddr() const { return localHostAddr_; }

  std::function<void(TZvSipPublisher* Sender, const std::string& mess)> OnDebug;
  // ErrCode is 0 for a 2xx answer and the status code otherwise, so 404 arrives as 404; 500 also
  // reports a registration tried without a connection.
  std::function<void(TZvSipPublisher* Sender, int ErrCode, const std::string& Publisher)> OnRegResult;
  // status is the body of the server's answer, empty when it has none.
  std::function<void(TZvSipPublisher* Sender, int ErrCode, const std::string& Publisher, const std::string& status)>
      OnNotifyResult;
  // ErrorCode is a copy; changing it has no effect.
  std::function<void(TZvSipPublisher* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>
      OnSocketError;
  std::function<void(TZvSipPublisher* Sender, TCustomWinSocket* Socket)> OnConnect;
  std::function<void(TZvSipPublisher* Sender, TCustomWinSocket* Socket)> OnDisconnect;

  bool SetActive(bool active);
  bool GetActive() const;
  bool RegisterPublisher(const std::string& publisher, const std::string& body, int expires);
  bool RegPublisher(const std::string& publisher, const std::string& body);
  bool UnregPublisher(const std::string& publisher);
  bool Notify(const std::string& publisher, const std::string& body);
  // Drops a partly received message; if the rest of it still arrives, it is read as the start of a
  // new one.
  void ClearDataBuf() { buffer_.Clear(); }
  void SipDebug(const std::string& text);

  TCustomWinSocket& Socket() { return socket_; }

 private:
  void SockRead();
  void SocketError(TErrorEvent kind, int& code);
  void ClientSocketConnect();
  void ClientSocketDisconnect();
  void HandleMessage(const std::string& message);
  zvcc::RequestParties Parties(const std::string& publisher) const;

  std::string localHostAddr_;
  TCustomWinSocket socket_;
  // Bytes of a message not yet complete, kept from one read to the next.
  zvcc::TSipReceiveBuffer buffer_;
};
