// The presence subscriber: SUBSCRIBE requests for publishers, and the server's responses and NOTIFY requests
// delivered as events. TZvSipCustomSubs holds what any transport shares; TZvSipTcpSubs speaks over TCP. The
// call controller links them but creates none.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "callcontroller/components/SipMessages.h"
#include "platform/net/client_socket.h"

class TZvSipCustomSubs {
 public:
  TZvSipCustomSubs();
  virtual ~TZvSipCustomSubs() = default;
  TZvSipCustomSubs(const TZvSipCustomSubs&) = delete;
  TZvSipCustomSubs& operator=(const TZvSipCustomSubs&) = delete;

  struct TPublisherEntry {
    std::string Publisher;
    std::string Status;
  };

  std::string Subscriber;
  std::string PresenceServer;  // "host[:port]"
  const std::string& LocalHostAddr() const { return localHostAddr_; }
  int Port() { return GetPort(); }

  std::function<void(TZvSipCustomSubs* Sender)> OnConnect;
  std::function<void(TZvSipCustomSubs* Sender, int Index)> OnClientError;
  std::function<void(TZvSipCustomSubs* Sender, int ErrCode, const std::string& Publisher, const std::string& status)>
      OnSubscribeResult;
  std::function<void(TZvSipCustomSubs* Sender, const std::string& mess)> OnDebug;
  std::function<void(TZvSipCustomSubs* Sender, const std::string& Publisher, const std::string& Status)> OnNotify;

  virtual int GetPort() = 0;
  virtual bool SetActive(bool active) = 0;
  virtual bool GetActive() = 0;
  virtual bool ClientSend(const std::string& text) = 0;
  virtual std::string GetProtoStr() = 0;

  bool AddPublisher(const std::string& publisher);
  std::string GetPublisher(int index) const;
  std::string GetSipServer(int& port) const;
  void SipDebug(const std::string& text);
  // One received response and one received request; message may be null.
  void SubscribeSockGetReply(const char* message);
  void UserAgentSrv_Read(const char* message);

 protected:
  void TakeLocalHostAddr();
  // Hands each whole message to the response or the request handler.
  void Dispatch(const std::string& message);

  std::vector<TPublisherEntry> publishers_;

 private:
  std::string localHostAddr_;
};

class TZvSipTcpSubs : public TZvSipCustomSubs {
 public:
  // Socket events run on the loop of the constructing thread (platform::ThreadLoop::Current()).
  TZvSipTcpSubs();

  // The received bytes, before they are framed.
  std::function<void(TZvSipTcpSubs* Sender, const char* buf)> OnCapture;
  std::function<void(TZvSipTcpSubs* Sender, platform::ClientSocket* Socket)> OnDisconnect;

  int GetPort() override;
  bool SetActive(bool active) override;
  bool GetActive() override;
  bool ClientSend(const std::string& text) override;
  std::string GetProtoStr() override { return "TCP"; }

  platform::ClientSocket& Socket() { return socket_; }

 private:
  void SubscribeSockRead();
  void ClientSocketError(platform::SocketErrorKind kind, int& code);
  void ClientSocketConnect();
  void ClientSocketDisconnect();

  platform::ClientSocket socket_;
  zvcc::TSipReceiveBuffer buffer_;
};
