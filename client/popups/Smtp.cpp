// The protocol side of the mail sender: greeting, STARTTLS, AUTH LOGIN and the mail transaction.
#include "client/popups/Smtp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "client/support/Base64.h"
#include "platform/portlib/socket.h"
#include "platform/tls/tls.h"

namespace {

// Size of one read or write; a command longer than this also reports its progress.
constexpr size_t kPiece = 1024;
constexpr size_t kReplyLimit = 64 * 1024;  // no server's reply is longer; a longer one is a broken peer

using Clock = std::chrono::steady_clock;

std::string ComputerName() {
  char name[256] = {};
  // The zeroed buffer and the byte held back keep the name terminated even when gethostname cuts
  // it short.
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  return std::string(name).substr(0, CSmtp::kComputerNameLimit);
}

std::string Base64Line(const std::string& text) {
  CBase64 coder;
  coder.Encode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned long>(text.size()));
  return std::string(coder.EncodedMessage(), coder.EncodedLength()) + "\r\n";
}

std::string Base64Decoded(const std::string& text) {
  CBase64 coder;
  coder.Decode(text.c_str());
  return std::string(reinterpret_cast<const char*>(coder.DecodedMessage()), coder.DecodedLength());
}

// A prompt's letters in lower case: servers write "Username:", "User Name" and the like.
std::string PromptWord(const std::string& prompt) {
  // Dropping everything but letters makes "User Name:" and "Username:" both "username", which
  // SendAuthentication compares with.
  std::string word;
  for (unsigned char c : prompt) {
    if (isalpha(c)) word += static_cast<char>(tolower(c));
  }
  return word;
}

}  // namespace

// The length of a whole reply at the start of data (its last line "ddd " or "ddd" and its line end), 0 while a
// line is still missing; continuation lines are "ddd-".
size_t CSmtp::ReplyLength(const std::string& data) {
  size_t start = 0;
  for (;;) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) return 0;
    size_t length = end - start;
    if (length > 0 && data[end - 1] == '\r') --length;
    // For "250-a\r\n250 b\r\n" the first line has '-' at index 3, so the scan goes on at 7; the
    // second ends the reply and 14 is returned. A line under four characters also ends it, which
    // keeps the index within the line.
    if (length < 4 || data[start + 3] != '-') return end + 1;
    start = end + 1;
  }
}

int CSmtp::ReplyCode(const std::string& reply) {
  // A reply without three leading digits gives -1, the same code as a lost connection.
  if (reply.size() < 3 || !isdigit(static_cast<unsigned char>(reply[0])) ||
      !isdigit(static_cast<unsigned char>(reply[1])) || !isdigit(static_cast<unsigned char>(reply[2]))) {
    return -1;
  }
  return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

CSmtp::CSmtp() {
  // s_port is in network byte order, hence ntohs. Without a table entry the default of 25 stays.
  if (const servent* entry = getservbyname("smtp", "tcp")) m_wSmtpPort = ntohs(static_cast<uint16_t>(entry->s_port));
}

// By now a derived part is already destroyed, so the QUIT sent here reaches the base callbacks. A
// derived class that wants to observe it must call Close itself.
CSmtp::~CSmtp() { Close(); }

// The result matters when a login is refused with 535: 0 keeps the refusal, 1 asks for one more
// try, and another value replaces the code.
int CSmtp::SmtpWarning(int, const std::string&) { return 0; }
int CSmtp::SmtpError(int, const std::string&) { return 0; }
void CSmtp::SmtpCommandResponse(const std::string&, int, const std::string&) {}
// Nonzero lets the sending go on; 0 stops it.
int CSmtp::SmtpProgress(const char*, size_t, size_t) { return 1; }

int CSmtp::RaiseError(int code) {
  // Returning the code lets callers report and return in one statement.
  if (code == -1) m_bConnected = false;  // the connection is broken: no QUIT
  SmtpError(code, m_strResult);
  return code;
}

int CSmtp::RaiseWarning(int code) { return SmtpWarning(code, m_strResult); }

int CSmtp::ReadSome(char* buffer, int size, int timeoutMs) {
  if (tls_) return tls_->Read(buffer, size, timeoutMs);
  return connection_ ? connection_->Read(buffer, size, timeoutMs) : 0;
}

void CSmtp::DropPending() {
  char buffer[kPiece];
  // A timeout of 0 takes just what has already arrived. Left unread, a late reply would be taken
  // for the answer to the next command, and every later answer would be off by one.
  while (connection_ && ReadSome(buffer, sizeof buffer, 0) > 0) {
  }
}

bool CSmtp::SendBytes(const std::string& bytes, bool reportProgress) {
  for (size_t sent = 0; sent < bytes.size();) {
    // 2500 bytes go out as 1024, 1024 and 452.
    size_t piece = std::min(kPiece, bytes.size() - sent);
    bool ok = tls_ ? tls_->WriteAll(bytes.data() + sent, static_cast<int>(piece))
                   : connection_ && connection_->WriteAll(bytes.data() + sent, static_cast<int>(piece));
    if (!ok) return false;
    sent += piece;
    // A stop here leaves the command half sent. SendCmd returns -1 for it, and RaiseError(-1) then
    // keeps Close from sending a QUIT that the server would read as part of the text.
    if (reportProgress && !SmtpProgress(bytes.data(), sent, bytes.size())) return false;
  }
  return true;
}

// A null command sends nothing and just waits for a reply, as Connect does for the greeting.
int CSmtp::SendCmd(const std::string* command, bool hidden) {
  if (!connection_) return -1;
  std::string shown;
  if (command) {
    DropPending();
    if (!SendBytes(*command, command->size() > kPiece)) {
      // Cleared so that LastReply does not show the answer to an earlier command.
      m_strResult.clear();
      return -1;
    }
    shown = hidden ? kHiddenCommand : *command;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  }
  return Reply(shown);
}

int CSmtp::Reply(const std::string& shownCommand) {
  // One deadline covers the whole reply, so a server that sends a byte at a time cannot stretch
  // the wait beyond m_dwCmdTimeout seconds.
  const auto deadline = Clock::now() + std::chrono::seconds(m_dwCmdTimeout);
  std::string data;
  size_t whole = 0;
  char buffer[kPiece];
  while ((whole = ReplyLength(data)) == 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int got = left > 0 ? ReadSome(buffer, sizeof buffer, static_cast<int>(left)) : platform::TcpConnection::kTimedOut;
    // Timeout, closed connection and oversized reply all end here; the partial text is kept for
    // LastReply.
    if (got <= 0 || data.size() + static_cast<size_t>(got) > kReplyLimit) {
      m_strResult = data;
      return -1;
    }
    data.append(buffer, static_cast<size_t>(got));
  }
  // Bytes read beyond the reply are discarded, not kept for the next call, so commands must go one
  // at a time, each waiting for its answer.
  data.resize(whole);  // what follows the reply is no part of it
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
  m_strResult = data;
  int code = ReplyCode(data);
  if (code < 0) return -1;
  SmtpCommandResponse(shownCommand, code, m_strResult);
  return code;
}

bool CSmtp::Connect(const char* server) {
  Close();
  std::string name = server ? server : "";
  if (name.empty() || name.size() >= kServerNameLimit) {
    m_strResult = "the server name is empty or too long";
    return false;
  }
  connection_ = platform::TcpConnection::Connect(name, m_wSmtpPort);
  if (!connection_) {
    m_strResult = "cannot connect to " + name;
    return false;
  }
  serverName_ = name;
  int code = SendCmd(nullptr);
  if (code != 220) {
    // m_bConnected is still false at this point, so the Close below sends no QUIT.
    RaiseError(code);
    Close();
    return false;
  }
  if (!Hello()) return false;
  if (m_bUsingExtensions && !tls_) {
    bool offered = false;
    // Index 4 skips the code and its separator, as in "250-STARTTLS". The word must end the line
    // at 12 or be followed by a space, so a longer keyword with the same beginning does not match.
    for (const auto& line : ehloLines_) offered |= line.size() >= 12 && strncasecmp(line.c_str() + 4, "STARTTLS", 8) == 0 &&
                                                   (line.size() == 12 || line[12] == ' ');
    if (offered && !StartTls()) return false;
  }
  // A failed login does not fail Connect: the server may take mail without one, and SendMessageA
  // tries the login again on a 530.
  if (m_bUsingExtensions) SendAuthentication();
  return true;
}

bool CSmtp::Hello() {
  const std::string host = ComputerName();
  int code = 0;
  // Emptied first because Hello runs again after STARTTLS, and extensions announced before
  // encryption must not carry over.
  ehloLines_.clear();
  if (m_bExtensions) {
    const std::string ehlo = "EHLO " + host + "\r\n";
    code = SendCmd(&ehlo);
  }
  if (m_bExtensions && code == 250) {
    m_bUsingExtensions = true;
    size_t start = 0;
    while (start <= m_strResult.size()) {
      size_t end = m_strResult.find('\n', start);
      std::string line = m_strResult.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ehloLines_.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  } else {
    // A server that refuses EHLO is greeted with HELO. Without extensions, Connect tries neither
    // STARTTLS nor a login.
    m_bUsingExtensions = false;
    const std::string helo = "HELO " + host + "\r\n";
    code = SendCmd(&helo);
  }
  if (code == 250) {
    m_bConnected = true;
    return true;
  }
  RaiseError(code);
  Close();
  return false;
}

bool CSmtp::StartTls() {
  static const std::string kStartTls = "STARTTLS\r\n";
  int code = SendCmd(&kStartTls);
  if (code != 220) {
    RaiseWarning(code);  // the connection stays as it was: plain
    // True means that the connection is usable, not that it is encrypted; SendAuthentication
    // checks tls_ itself before it sends credentials.
    return true;
  }
  auto session = std::make_unique<platform::TlsClientSession>(*connection_);
  if (!session->Handshake(serverName_, m_strTrustFile, m_dwCmdTimeout * 1000)) {
    m_strResult = session->ErrorText();
    // Code -1 clears m_bConnected, so Close does not try a QUIT on a connection left in the middle
    // of a handshake.
    RaiseError(-1);
    Close();
    return false;
  }
  // Set after the handshake has succeeded, since ReadSome and SendBytes switch to TLS as soon as
  // tls_ is there.
  tls_ = std::move(session);
  return Hello();  // the extensions are asked for again over the protected connection
}

int CSmtp::SendAuthentication() {
  if (m_strUser.empty()) return 0;
  if (!tls_ && !m_bAllowPlainAuth) {
    m_strResult = "AUTH not sent: the connection is not encrypted";
    // A warning rather than an error: the connection is intact and can still carry mail without a
    // login.
    RaiseWarning(-1);
    return -1;
  }
  static const std::string kAuthLogin = "AUTH LOGIN\r\n";
  bool restarted = false;
  int code = 0;
  for (bool again = true; again;) {
    again = false;
    code = SendCmd(&kAuthLogin);
    if (code != 334) {
      RaiseWarning(code);
      return code;
    }
    while (code == 334) {
      // The Base64 prompt follows the "334 " prefix. Answers go by what the prompt asks, not by a
      // fixed order.
      std::string prompt = PromptWord(Base64Decoded(m_strResult.size() > 4 ? m_strResult.substr(4) : ""));
      std::string answer;
      if (prompt == "username") {
        answer = Base64Line(m_strUser);
      } else if (prompt == "password") {
        answer = Base64Line(m_strPass);
      } else {
        static const std::string kCancel = "*\r\n";
        SendCmd(&kCancel);  // the server then waits for a command again
        // The code is still 334 here, so the cancelled login is reported below as an error with
        // 334.
        break;
      }
      code = SendCmd(&answer, true);
      if (code == 535) {
        // The callback may change m_strUser and m_strPass before it returns 1; the second round
        // encodes them anew.
        int verdict = RaiseWarning(code);
        if (verdict == 1 && !restarted) {
          restarted = true;  // one more try; a second refusal ends it
          again = true;
        } else if (verdict != 0 && verdict != 1) {
          code = verdict;
        }
        break;
      }
    }
  }
  if (code == 235) return 0;
  RaiseError(code);
  return code;
}

int CSmtp::SendMessageA(CSmtpMessage& message) {
  // Needs a connection, a sender and at least one address in Recipient or CC; BCC alone does not
  // suffice.
  if (!connection_ || message.Sender.Address.empty() || (message.Recipient.Address.empty() && message.CC.empty())) {
    return -1;
  }
  std::string text, problem;
  // The text is built before the first command, so a message that Parse rejects leaves no
  // transaction open at the server.
  if (!message.Parse(text, &problem)) {
    m_strResult = problem;  // nothing was sent
    return -1;
  }
  const std::string mailFrom = "MAIL FROM: <" + message.Sender.Address + ">\r\n";
  int code = SendCmd(&mailFrom);
  if (code == 530) {  // the server wants the sender authenticated first; once
    SendAuthentication();
    code = SendCmd(&mailFrom);
  }
  if (code != 250) return RaiseError(code);

  int accepted = 0;
  auto recipient = [&](const CSmtpAddress& address) {
    const std::string rcpt = "RCPT TO: <" + address.Address + ">\r\n";
    code = SendCmd(&rcpt);
    if (code == 250 || code == 251) {
      ++accepted;
    } else {
      // One refused address is just a warning, and the mail still goes to the others. When none is
      // accepted, the code of the last refusal is returned.
      RaiseWarning(code);
    }
  };
  if (!message.Recipient.Address.empty()) recipient(message.Recipient);
  for (const auto& copy : message.CC) recipient(copy);
  for (const auto& blind : message.BCC) recipient(blind);
  if (accepted == 0) return RaiseError(code);

  static const std::string kData = "DATA\r\n";
  code = SendCmd(&kData);
  if (code != 354) return RaiseError(code);
  // The text ends with a line holding a single dot. The line break before it is added when the
  // text does not already end in one; Parse has doubled leading dots, so no line of the message
  // can end it early.
  text += text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? ".\r\n" : "\r\n.\r\n";
  code = SendCmd(&text);
  if (code != 250) return RaiseError(code);
  return 0;
}

int CSmtp::SendMessageA(const CSmtpAddress& from, const CSmtpAddress& to, const char* subject, const char* body,
                        const void* files, int count) {
  CSmtpMessage message;
  message.Sender = from;
  message.Recipient = to;
  message.Subject = subject ? subject : "";
  message.Message.emplace_back(body ? body : "", "text/plain", "utf-8");
  if (files && count == 0) {
    // Steps from path to path over each NUL; the empty string at the end stops the loop.
    for (const char* path = static_cast<const char*>(files); *path; path += std::strlen(path) + 1) {
      message.Attachments.emplace_back(path, "", false, "", "utf-8");
    }
  } else if (files) {
    const char* const* paths = static_cast<const char* const*>(files);
    // Runs from the last path to the first, so the attachments stand in reverse order of the
    // array. Null entries are passed over.
    for (int i = count - 1; i >= 0; --i) {
      if (paths[i]) message.Attachments.emplace_back(paths[i], "", false, "", "utf-8");
    }
  }
  return SendMessageA(message);
}

int CSmtp::SendMessageA(const char* from, const char* to, const char* subject, const char* body, const void* files,
                        int count) {
  // Null addresses become empty ones, which the message overload rejects with -1.
  return SendMessageA(CSmtpAddress(from ? from : ""), CSmtpAddress(to ? to : ""), subject, body, files, count);
}

void CSmtp::Close() {
  // QUIT goes out just when a greeting succeeded and no error has marked the connection broken.
  if (m_bConnected && connection_) {
    static const std::string kQuit = "QUIT\r\n";
    int code = SendCmd(&kQuit);
    if (code != 221) RaiseError(code);
  }
  m_bConnected = false;
  m_bUsingExtensions = false;
  // TLS ends before the socket closes, because the session works over connection_ and must not
  // outlast it. A second Close finds nothing left to do.
  if (tls_) tls_->Shutdown();
  tls_.reset();
  if (connection_) connection_->Close();
  connection_.reset();
  ehloLines_.clear();
}
