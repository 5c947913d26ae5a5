// A small mail sender: CSmtp speaks SMTP with the EHLO, STARTTLS and AUTH LOGIN extensions to one server;
// CSmtpMessage writes the message in Internet message format with MIME parts (plain or HTML bodies, file
// attachments, quoted-printable and Base64 transfer encodings). Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class TcpConnection;
class TlsClientSession;
}  // namespace platform

class CSmtpAddress {
 public:
  explicit CSmtpAddress(std::string address = {}, std::string name = {})
      : Name(std::move(name)), Address(std::move(address)) {}
  std::string Name;
  std::string Address;
};

class CSmtpMimePart {
 public:
  enum EncodingEnum { encodeGuess = 0, encode7Bit = 1, encode8Bit = 2, encodeQuotedPrintable = 3, encodeBase64 = 4 };
  std::string ContentType;
  std::string CharacterSet;
  std::string ContentId;
  EncodingEnum TransferEncoding = encodeGuess;
};

class CSmtpMessageBody : public CSmtpMimePart {
 public:
  explicit CSmtpMessageBody(std::string text = {}, std::string contentType = "text/plain",
                            std::string characterSet = "utf-8", EncodingEnum encoding = encodeGuess);
  CSmtpMessageBody& operator=(const std::string& text) {
    Data = text;
    return *this;
  }
  std::string Data;
};

class CSmtpAttachment : public CSmtpMimePart {
 public:
  explicit CSmtpAttachment(std::string filePath = {}, std::string title = {}, bool isInline = false,
                           std::string contentType = {}, std::string characterSet = {},
                           EncodingEnum encoding = encodeGuess);
  std::string FileName;
  std::string Title;
  bool Inline = false;
};

class CSmtpMessage {
 public:
  enum MimeTypeEnum { mimeGuess = 0, mimeMixed = 1, mimeAlternative = 2, mimeRelated = 3 };

  CSmtpMessage();

  CSmtpAddress Sender;
  CSmtpAddress Recipient;
  std::string Subject;
  std::vector<CSmtpMessageBody> Message;
  std::vector<CSmtpAddress> CC;
  std::vector<CSmtpAddress> BCC;
  std::vector<CSmtpAttachment> Attachments;
  // Header name and value, in the order they were added.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::tm Timestamp{};
  MimeTypeEnum MimeType = mimeGuess;
  std::string MessageId;
  int GMTOffset = 0;  // hhmm east of UTC at the time stamp

  // The whole message text for DATA, lines that begin with "." already doubled. False, with the reason in error,
  // when a header value would hold a line break (it could start headers or commands of its own).
  bool Parse(std::string& out, std::string* error = nullptr);
  // True when no address, name, subject or header value of the message holds CR, LF or NUL.
  bool HeadersAreSafe(std::string* error = nullptr) const;

  // The header's value, or null; setting replaces the value in place or appends the header.
  const std::string* Header(const std::string& name) const;
  void SetHeader(const std::string& name, const std::string& value);
  void RemoveHeader(const std::string& name);

  // An address as headers write it: the display name quoted (or encoded when not ASCII) and the address in
  // angle brackets.
  static std::string FormatAddress(const CSmtpAddress& address);
  // The "Date" value of a time stamp and its zone offset (hhmm east of UTC).
  static std::string FormatDate(const std::tm& stamp, int offset);
  // A part's data in its transfer encoding (encodeGuess chooses), with lines that begin with "." doubled.
  static std::string EncodeData(const std::string& data, CSmtpMimePart::EncodingEnum& encoding);
  static CSmtpMimePart::EncodingEnum GuessEncoding(const std::string& data);
  static std::string WrapLines(const std::string& text, size_t width = 76);
  static std::string QuotedPrintable(const std::string& data);
  // The content type that the system's table of file types gives the name's extension, else
  // "application/octet-stream".
  static std::string ContentTypeOf(const std::string& displayName);

 protected:
  virtual void CommitHeaders();

 private:
  std::string tickHex_;
};

class CSmtp {
 public:
  CSmtp();
  virtual ~CSmtp();
  CSmtp(const CSmtp&) = delete;
  CSmtp& operator=(const CSmtp&) = delete;

  // A user derives to observe errors, warnings, replies and progress.
  virtual int SmtpWarning(int code, const std::string& reply);
  virtual int SmtpError(int code, const std::string& reply);
  // Every command and its reply; the lines that carry credentials are given as kHiddenCommand.
  virtual void SmtpCommandResponse(const std::string& command, int code, const std::string& reply);
  virtual int SmtpProgress(const char* data, size_t sent, size_t total);

  bool Connect(const char* server);
  void Close();
  int SendMessageA(CSmtpMessage& message);
  // A "text/plain" body and attachments from a file list: with count 0 a sequence of NUL-terminated paths ended
  // by an empty one, else an array of count paths.
  int SendMessageA(const CSmtpAddress& from, const CSmtpAddress& to, const char* subject, const char* body,
                   const void* files = nullptr, int count = 0);
  int SendMessageA(const char* from, const char* to, const char* subject, const char* body,
                   const void* files = nullptr, int count = 0);

  bool IsConnected() const { return connection_ != nullptr; }
  bool IsEncrypted() const { return tls_ != nullptr; }
  const std::string& LastReply() const { return m_strResult; }

  // The length of the whole reply at the start of data (its last line "ddd " or "ddd" with its line end; lines
  // "ddd-" go on), 0 while a line is missing; the code of a reply's first three digits, -1 when they are none.
  static size_t ReplyLength(const std::string& data);
  static int ReplyCode(const std::string& reply);

  static constexpr const char* kHiddenCommand = "<credentials>";
  static constexpr size_t kServerNameLimit = 260;
  static constexpr size_t kComputerNameLimit = 63;

  bool m_bExtensions = true;    // greet with EHLO
  int m_dwCmdTimeout = 30;      // seconds a reply may take
  uint16_t m_wSmtpPort = 25;    // from the system's service table at construction
  std::string m_strUser;        // AUTH LOGIN runs only when this is set
  std::string m_strPass;
  // AUTH over a connection without TLS sends the credentials readable by anyone on the way: only when allowed.
  bool m_bAllowPlainAuth = false;
  // PEM file of the certificates a STARTTLS server must chain to; empty for the system's.
  std::string m_strTrustFile;

 protected:
  int SendCmd(const std::string* command, bool hidden = false);
  int SendAuthentication();
  int RaiseError(int code);
  int RaiseWarning(int code);

 private:
  bool Hello();
  bool StartTls();
  bool SendBytes(const std::string& bytes, bool reportProgress);
  int ReadSome(char* buffer, int size, int timeoutMs);
  void DropPending();
  int Reply(const std::string& shownCommand);

  std::unique_ptr<platform::TcpConnection> connection_;
  std::unique_ptr<platform::TlsClientSession> tls_;
  std::string m_strResult;
  std::string serverName_;
  std::vector<std::string> ehloLines_;
  bool m_bConnected = false;  // greeted: QUIT is due at Close
  bool m_bUsingExtensions = false;
};
