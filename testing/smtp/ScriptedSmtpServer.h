// A scripted SMTP server on 127.0.0.1 for the tests of the mail sender. It answers each command from a table of
// replies by its verb, the lines after a 334 prompt from the "credential" row and the message after DATA from
// the "message" row, and records every line and message that reaches it. Its replies are its own texts, never
// made with the code under test. One session at a time; another may follow.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/portlib/socket.h"
#include "testing/fixtures.h"

namespace smtp_testing {

class ScriptedSmtpServer {
 public:
  // Rows of the table beside the verbs (EHLO, HELO, AUTH, MAIL, RCPT, DATA, QUIT, STARTTLS, ...).
  static constexpr const char* kGreeting = "greeting";
  static constexpr const char* kCredential = "credential";
  static constexpr const char* kMessage = "message";
  // In a reply, this splits what is written at once: the rest follows a moment later, in a segment of its own.
  static constexpr const char* kPause = "<pause>";

  ScriptedSmtpServer();
  ~ScriptedSmtpServer();
  ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
  ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

  int Port() const;
  // Replaces a row with these replies, used in turn; the last one answers every later use. A reply's lines are
  // joined by "\r\n" (the last line end is added).
  void Script(const std::string& row, std::vector<std::string> replies);

  // Every line received, without its end, in order (the message's lines are not among them).
  std::vector<std::string> Lines() const;
  // The lines whose verb (first word, upper case) is verb.
  int Count(const std::string& verb) const;
  // Each message as it came after DATA, up to (without) the final "." line.
  std::vector<std::string> Messages() const;
  // Waits until the number of finished sessions reaches count.
  bool WaitSessions(int count, int timeoutMs = 10000) const { return sessions_.WaitAtLeast(count, timeoutMs); }

 private:
  void Serve();
  void Session(platform::TcpConnection& connection);
  std::string NextReply(const std::string& row);

  std::unique_ptr<platform::TcpListener> listener_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::map<std::string, std::deque<std::string>> table_;
  std::vector<std::string> lines_;
  std::vector<std::string> messages_;
  testing_support::Counter sessions_;
};

}  // namespace smtp_testing
