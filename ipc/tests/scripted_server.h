// A hub stand-in for client tests: a TCP listener on 127.0.0.1 (any free port) that the test drives step by
// step, and the frames it sends.
#pragma once

#include <string>

class ScriptedServer {
 public:
  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }
  bool Accept(int timeoutMs = 5000);
  // The next whole frame from the client, or "" when none came within the wait or the client closed.
  std::string ReadFrame(int timeoutMs = 5000);
  // One write, so that on loopback the bytes travel in one segment.
  bool Send(const std::string& bytes);
  // Separate writes of at most chunk bytes with a pause between, so that the client reads them apart.
  bool SendInChunks(const std::string& bytes, size_t chunk);
  // True when the client closed its end within the wait (bytes before the end are dropped).
  bool WaitForEnd(int timeoutMs = 5000);
  void CloseClient();
  // The usual log-in: REGISTER, challenge, AUTHENRESPONSE, then the 200 answer with after appended.
  bool RunLogIn(const std::string& after = "");
  // The client's REGISTER name and its credentials of the last RunLogIn.
  std::string registeredName, user, password;

 private:
  bool Fill(size_t wanted, int timeoutMs);
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::string buffer_;
};

namespace frames {
std::string Challenge(const char* serverName);
std::string Response(int status, int cseq = 0);
std::string Authorized();
std::string BadAuthenInfo();
std::string Message(const char* from, const std::string& payload, int cseq);
std::string Subscribe(const char* from, const char* event, int cseq);
std::string ExInvite(const char* dialogId, const char* from, int cseq);
std::string ExMessage(const char* dialogId, const char* from, const std::string& payload, int cseq);
// Type of a frame and, for MESSAGE and RESPONSE frames, its cseq and the sender's name.
int TypeOf(const std::string& frame);
int CSeqOf(const std::string& frame);
std::string SenderOf(const std::string& frame);
std::string PayloadOf(const std::string& frame);
}  // namespace frames
