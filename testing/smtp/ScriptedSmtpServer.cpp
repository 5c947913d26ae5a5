/*
 * Runs an SMTP listener on a loopback port the system picks, served by a thread the constructor
 * starts. Serve takes one connection after another; Session records a line, gets its reply from
 * NextReply and sends it, with a detour for the text after DATA. The reply just sent decides how
 * the next line is taken: one that starts with 334 makes it a credential, not a command. The
 * server's and the test's threads share the table and the records under lock_, which is not held
 * during socket reads or writes. The destructor closes the listener before it joins the thread.
 */
#include "testing/smtp/ScriptedSmtpServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace smtp_testing {

namespace {

constexpr int kReadTimeoutMs = 15000;

// Without a space find gives npos and substr takes the whole line, so "quit" gives "QUIT" and
// "mail FROM:<a>" gives "MAIL".
std::string VerbOf(const std::string& line) {
  std::string verb = line.substr(0, line.find(' '));
  std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
  return verb;
}

// Reads one line (without CR LF) from the connection, buffer keeping what came after it.
bool ReadLine(platform::TcpConnection& connection, std::string& buffer, std::string& line) {
  // The buffer is searched before reading, as one chunk may hold several lines: from "A\r\nB" the
  // line is "A", and "B" waits. A CR LF split between two chunks is found once the second is
  // appended.
  for (;;) {
    size_t end = buffer.find("\r\n");
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      return true;
    }
    char chunk[4096];
    int got = connection.Read(chunk, sizeof chunk, kReadTimeoutMs);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

ScriptedSmtpServer::ScriptedSmtpServer() {
  table_[kGreeting] = {"220 scripted.test ESMTP ready"};
  table_["EHLO"] = {"250-scripted.test greets you\r\n250-AUTH LOGIN\r\n250 8BITMIME"};
  table_["HELO"] = {"250 scripted.test"};
  table_["AUTH"] = {"334 VXNlcm5hbWU6"};
  // The first credential line uses up the 334, and the 235 then stays. The row is not refilled
  // between sessions, so a second login that needs both replies takes a new Script call.
  table_[kCredential] = {"334 UGFzc3dvcmQ6", "235 2.7.0 Authentication successful"};
  table_["MAIL"] = {"250 2.1.0 Ok"};
  table_["RCPT"] = {"250 2.1.5 Ok"};
  table_["DATA"] = {"354 End data with <CR><LF>.<CR><LF>"};
  table_[kMessage] = {"250 2.0.0 Ok: queued"};
  table_["QUIT"] = {"221 2.0.0 Bye"};
  table_["RSET"] = {"250 Ok"};
  table_["NOOP"] = {"250 Ok"};
  listener_ = platform::TcpListener::Listen(0, 4, "127.0.0.1");
  if (listener_) thread_ = std::thread([this] { Serve(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer() {
  if (listener_) listener_->Close();
  if (thread_.joinable()) thread_.join();
}

int ScriptedSmtpServer::Port() const { return listener_ ? listener_->Port() : 0; }

void ScriptedSmtpServer::Script(const std::string& row, std::vector<std::string> replies) {
  std::lock_guard guard(lock_);
  table_[row] = std::deque<std::string>(replies.begin(), replies.end());
}

std::string ScriptedSmtpServer::NextReply(const std::string& row) {
  std::lock_guard guard(lock_);
  auto found = table_.find(row);
  if (found == table_.end() || found->second.empty()) return "500 5.5.2 Error: command not recognized";
  // A row of "a", "b" answers a, b, b, and so on, because its last reply is never popped.
  std::string reply = found->second.front();
  if (found->second.size() > 1) found->second.pop_front();
  return reply;
}

std::vector<std::string> ScriptedSmtpServer::Lines() const {
  std::lock_guard guard(lock_);
  return lines_;
}

int ScriptedSmtpServer::Count(const std::string& verb) const {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) { return VerbOf(l) == verb; }));
}

std::vector<std::string> ScriptedSmtpServer::Messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

void ScriptedSmtpServer::Serve() {
  while (auto connection = listener_->Accept()) {
    Session(*connection);
    connection->Close();
    // Counted after the session has stored its lines and messages, so a test woken by WaitSessions
    // reads complete records.
    sessions_.Add();
  }
}

void ScriptedSmtpServer::Session(platform::TcpConnection& connection) {
  auto send = [&](const std::string& reply) {
    std::string text = reply + "\r\n";
    size_t pause = text.find(kPause);
    if (pause == std::string::npos) return connection.WriteAll(text.data(), static_cast<int>(text.size()));
    if (!connection.WriteAll(text.data(), static_cast<int>(pause))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // so that the rest comes in a later segment
    std::string rest = text.substr(pause + std::string(kPause).size());
    return connection.WriteAll(rest.data(), static_cast<int>(rest.size()));
  };
  std::string buffer, line;
  if (!send(NextReply(kGreeting))) return;
  bool credential = false;
  while (ReadLine(connection, buffer, line)) {
    {
      // The guard ends before NextReply, which locks the same mutex.
      std::lock_guard guard(lock_);
      lines_.push_back(line);
    }
    std::string reply;
    if (credential) {
      reply = line == "*" ? "501 5.7.0 Authentication cancelled" : NextReply(kCredential);
    } else {
      const std::string verb = VerbOf(line);
      reply = NextReply(verb);
      // A DATA row scripted with an error skips this block, and the next line is a command again.
      if (verb == "DATA" && reply.rfind("354", 0) == 0) {
        if (!send(reply)) return;
        std::string message;
        bool ended = false;
        while (!ended && ReadLine(connection, buffer, line)) {
          // Lines are kept as they came: a dot the client doubled at a line's start stays doubled.
          ended = line == ".";
          if (!ended) message += line + "\r\n";
        }
        if (!ended) return;  // a message cut off by the end of the connection is not stored
        {
          std::lock_guard guard(lock_);
          messages_.push_back(message);
        }
        reply = NextReply(kMessage);
      }
      if (verb == "QUIT") {
        send(reply);
        return;
      }
    }
    // With the default rows AUTH gives 334, the user name 334 again and the password 235, after
    // which commands resume.
    credential = reply.rfind("334", 0) == 0;
    if (!send(reply)) return;
  }
}

}  // namespace smtp_testing
