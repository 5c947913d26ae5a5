// The message side of the mail sender: headers, MIME parts, transfer encodings.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "client/popups/Smtp.h"
#include "client/support/Base64.h"

namespace {

// Turns a message object into the text that goes out as SMTP data. Parse first refuses strings
// that could break out of a header, then refreshes the generated headers, writes the header block
// and appends the bodies and attachments. Part content goes through EncodeData, which settles the
// transfer encoding, limits line length and doubles leading dots, so its result needs no further
// escaping. The chosen encoding comes back by reference, because the part's header must name what
// was really used. Parse also changes the stored header list, so a second call starts from the
// headers the first one left.
constexpr const char* kMailer = "Parleon Desktop Mailer";
constexpr const char* kTypeTable = "/etc/mime.types";
constexpr size_t kContentTypeLimit = 260;
// GuessEncoding accepts a line of exactly 76 characters and turns to quoted-printable at 77.
constexpr size_t kLineWidth = 76;

// The lines of a text, each without its end; CR LF, a lone CR and a lone LF each end a line, so that no bare
// line end reaches the server (where a lone LF followed by "." could end the data early).
std::vector<std::string> Lines(const std::string& text, bool& endsWithBreak) {
  // "a\r\nb\n" gives "a" and "b" with endsWithBreak true; "a\r\nb" gives the same two lines with
  // it false. JoinLines needs that flag to restore the final break.
  std::vector<std::string> lines;
  std::string line;
  endsWithBreak = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF is consumed as one break; otherwise its LF would add an empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      endsWithBreak = true;
    } else {
      line += c;
      endsWithBreak = false;
    }
  }
  // Adds an unfinished last line. Empty text gives one empty line, so callers get at least one,
  // while a final break adds no extra line.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// Counterpart of Lines: whatever breaks the text had, the result has CR LF between lines, and at
// the end only when the flag asks for it.
std::string JoinLines(const std::vector<std::string>& lines, bool endsWithBreak) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  if (endsWithBreak) out += "\r\n";
  return out;
}

// SMTP transparency: a line that begins with "." gets a second one, which the server takes away again.
std::string DoubleLeadingDots(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && c == '.') out += '.';
    out += c;
    // Looking for LF alone is enough because the encoders' output has passed through JoinLines,
    // where each break is CR LF. The first character also counts as a line start.
    lineStart = c == '\n';
  }
  return out;
}

bool IsPlainByte(unsigned char c) { return (c >= 32 && c <= 126) || c == '\t' || c == '\r' || c == '\n'; }

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

std::string Base64(const std::string& data) {
  CBase64 coder;
  coder.Encode(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  return std::string(coder.EncodedMessage(), coder.EncodedLength());
}

// A quoted string's content: backslash and double quote escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// RFC 2047 encoded words of UTF-8 text, each at most 75 characters, never splitting a character.
std::string EncodedWords(const std::string& text) {
  // 45 bytes are 15 groups of three, so a full word has no padding and is 10 + 60 + 2 = 72
  // characters long.
  constexpr size_t kBytesPerWord = 45;  // 60 Base64 characters inside "=?UTF-8?B?" and "?="
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // The end then moves back while it points at a UTF-8 continuation byte: a three-byte character
    // starting at offset 44 makes the first word end at 44, not 45. The lower bound of start + 1
    // keeps the loop advancing on malformed text too.
    size_t end = std::min(text.size(), start + kBytesPerWord);
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // Decoders drop the blank between neighbouring encoded words, so it does not show up in the
    // name.
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + Base64(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

// The length 3 is needed because the NUL in the literal would otherwise end the search set after
// CR and LF.
bool HasBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// A header value may be folded (CR LF and a blank or TAB); any other CR, LF or NUL could start a header or a
// command of its own.
bool IsSafeHeaderValue(const std::string& value) {
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\0' || c == '\n') return false;
    if (c == '\r') {
      // A fold needs a character after the CR LF, so a value that ends in CR LF is refused.
      if (i + 2 >= value.size() || value[i + 1] != '\n' || (value[i + 2] != ' ' && value[i + 2] != '\t')) return false;
      // Steps over the LF and the blank; without this the next turn would reject the fold's own
      // LF.
      i += 2;
    }
  }
  return true;
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%8.8X", value);
  return text;
}

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days. It only varies the
// boundary text; the outer and inner boundaries differ by their fixed prefixes even within one
// tick.
uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const char* EncodingName(CSmtpMimePart::EncodingEnum encoding) {
  switch (encoding) {
    case CSmtpMimePart::encode8Bit: return "8bit";
    case CSmtpMimePart::encodeQuotedPrintable: return "quoted-printable";
    case CSmtpMimePart::encodeBase64: return "base64";
    default: return "7bit";
  }
}

bool IsTextType(const std::string& type) { return strncasecmp(type.c_str(), "text/", 5) == 0; }

// Leaves out the final CR LF so that an attachment can append its name parameter to the same
// header. A character set is written for text types only.
std::string PartContentType(const std::string& type, const std::string& charset) {
  std::string out = "Content-Type: " + type;
  if (IsTextType(type) && !charset.empty()) out += ";\r\n\tcharset=" + Quoted(charset);
  return out;
}

// Binary mode keeps the bytes unchanged. False means that the file could not be opened or that
// reading broke down.
bool ReadWholeFile(const std::string& path, std::string& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

CSmtpMessageBody::CSmtpMessageBody(std::string text, std::string contentType, std::string characterSet,
                                   EncodingEnum encoding)
    : Data(std::move(text)) {
  ContentType = std::move(contentType);
  CharacterSet = std::move(characterSet);
  TransferEncoding = encoding;
}

CSmtpAttachment::CSmtpAttachment(std::string filePath, std::string title, bool isInline, std::string contentType,
                                 std::string characterSet, EncodingEnum encoding)
    : FileName(std::move(filePath)), Title(std::move(title)), Inline(isInline) {
  ContentType = std::move(contentType);
  CharacterSet = std::move(characterSet);
  TransferEncoding = encoding;
}

CSmtpMessage::CSmtpMessage() {
  // The time is taken when the object is made, so the Date header shows that moment unless
  // Timestamp is changed before Parse.
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &Timestamp);
  long east = Timestamp.tm_gmtoff;  // seconds east of UTC, daylight time included when in force
  long magnitude = std::labs(east);
  // The offset is a decimal number read as hours and minutes: 19800 seconds give 5 * 100 + 30 =
  // 530, and -12600 give -330. The sign is applied last so that hours and minutes are split from a
  // positive value.
  GMTOffset = static_cast<int>((east < 0 ? -1 : 1) * (magnitude / 3600 * 100 + magnitude % 3600 / 60));
}

// Names are compared exactly, case included. The returned pointer leads into Headers and may
// dangle once a header is added or removed.
const std::string* CSmtpMessage::Header(const std::string& name) const {
  for (const auto& [key, value] : Headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// An existing header keeps its place and a new one goes to the end; Parse writes the headers in
// this order.
void CSmtpMessage::SetHeader(const std::string& name, const std::string& value) {
  for (auto& [key, old] : Headers) {
    if (key == name) {
      old = value;
      return;
    }
  }
  Headers.emplace_back(name, value);
}

void CSmtpMessage::RemoveHeader(const std::string& name) {
  std::erase_if(Headers, [&](const auto& header) { return header.first == name; });
}

// An ASCII name becomes a quoted string. Any other name is left unquoted as encoded words, since
// mail readers do not decode those inside quotes. An empty name leaves just the address in angle
// brackets.
std::string CSmtpMessage::FormatAddress(const CSmtpAddress& address) {
  std::string out;
  if (!address.Name.empty()) out = (IsAscii(address.Name) ? Quoted(address.Name) : EncodedWords(address.Name)) + " ";
  return out + "<" + address.Address + ">";
}

std::string CSmtpMessage::FormatDate(const std::tm& stamp, int offset) {
  // Fixed tables keep the names English in any locale. The double modulo used on them keeps even a
  // negative weekday or month inside the table.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The sign is printed apart from the absolute offset so that zero padding covers the digits:
  // -330 becomes "-0330".
  char text[64];
  // The zone at UTC is "+0000": "-0000" would say that the zone is not known.
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%04d", kDays[(stamp.tm_wday % 7 + 7) % 7],
                stamp.tm_mday, kMonths[(stamp.tm_mon % 12 + 12) % 12], stamp.tm_year + 1900, stamp.tm_hour,
                stamp.tm_min, stamp.tm_sec, offset < 0 ? '-' : '+', std::abs(offset));
  return text;
}

// Stops at the first offending string and describes it in error, which may be null. Parse calls
// this before it writes anything or changes a header.
bool CSmtpMessage::HeadersAreSafe(std::string* error) const {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + " holds a line break";
    return false;
  };
  auto address = [&](const CSmtpAddress& a, const char* role) {
    return !HasBreak(a.Name) && !HasBreak(a.Address) ? true : fail(std::string("the ") + role + " address");
  };
  if (!address(Sender, "sender") || !address(Recipient, "recipient")) return false;
  for (const auto& a : CC) if (!address(a, "copy")) return false;
  // CommitHeaders puts no blind copy into a header, but the addresses are held to the same rule.
  for (const auto& a : BCC) if (!address(a, "blind copy")) return false;
  if (HasBreak(Subject)) return fail("the subject");
  if (HasBreak(MessageId)) return fail("the message id");
  for (const auto& [name, value] : Headers) {
    // Values get the looser test because folds are legal there. The To and Content-Type values
    // stored by an earlier Parse contain such folds and must pass when the message is built again.
    if (HasBreak(name) || !IsSafeHeaderValue(value)) return fail("the header " + name);
  }
  for (const auto& body : Message) {
    if (HasBreak(body.ContentType) || HasBreak(body.CharacterSet) || HasBreak(body.ContentId)) return fail("a body part");
  }
  for (const auto& file : Attachments) {
    if (HasBreak(file.Title) || HasBreak(file.ContentType) || HasBreak(file.CharacterSet) || HasBreak(file.ContentId) ||
        HasBreak(file.FileName)) {
      return fail("an attachment");
    }
  }
  return true;
}

// The first four headers are defaults that give way to values already set; the last four are
// always rebuilt from the message's own fields.
void CSmtpMessage::CommitHeaders() {
  if (!Header("X-Priority")) SetHeader("X-Priority", "3 (Normal)");
  if (!Header("X-MSMail-Priority")) SetHeader("X-MSMail-Priority", "Normal");
  if (!Header("X-Mailer")) SetHeader("X-Mailer", kMailer);
  if (!Header("Importance")) SetHeader("Importance", "Normal");
  // Removing them first makes SetHeader append them, so they follow the other headers in the order
  // Date, Subject, To, From, and duplicates disappear.
  for (const char* name : {"Date", "Subject", "To", "From"}) RemoveHeader(name);
  SetHeader("Date", FormatDate(Timestamp, GMTOffset));
  SetHeader("Subject", Subject);
  std::string to;
  auto add = [&](const CSmtpAddress& address) {
    if (!to.empty()) to += ",\r\n\t";
    to += FormatAddress(address);
  };
  // An empty recipient is left out when there are copies to list. Without copies it is added all
  // the same, so the To header is not blank.
  if (!Recipient.Address.empty() || !Recipient.Name.empty() || CC.empty()) add(Recipient);
  for (const auto& copy : CC) add(copy);
  SetHeader("To", to);
  SetHeader("From", FormatAddress(Sender));
}

// Builds the whole text in out, which stays empty when the safety check fails.
bool CSmtpMessage::Parse(std::string& out, std::string* error) {
  out.clear();
  if (!HeadersAreSafe(error)) return false;
  const size_t parts = Message.size() + Attachments.size();
  std::string outer, inner;
  if (parts > 1) {
    outer = "CSmtpMsgPart123X456_000_" + Hex8(TickCount());
    static const char* const kNames[] = {"mixed", "mixed", "alternative", "related"};
    // The table is indexed by the enum's value, so its order must follow the enum. When guessing,
    // bodies alone are alternatives of one text, while any attachment makes the message mixed.
    std::string type = MimeType == mimeGuess ? (Attachments.empty() ? "alternative" : "mixed") : kNames[MimeType];
    SetHeader("Content-Type", "multipart/" + type + ";\r\n\tboundary=\"" + outer + "\"");
  } else {
    // A single part writes its own Content-Type directly below the message headers, so a multipart
    // one left by an earlier Parse must go.
    RemoveHeader("Content-Type");
  }
  SetHeader("MIME-Version", "1.0");
  if (!MessageId.empty()) SetHeader("Message-ID", "<" + MessageId + ">");
  CommitHeaders();
  for (const auto& [name, value] : Headers) out += name + ": " + value + "\r\n";
  // The leading CR LF ends the header block of a multipart message. With one part the block stays
  // open, and the part's own headers continue it.
  if (!outer.empty()) out += "\r\nThis is a multipart message in MIME format\r\n";
  // Several bodies beside attachments need a nested group: two bodies and one file become an outer
  // multipart holding an alternative group of two, followed by the file.
  if (!Attachments.empty() && Message.size() > 1) {
    inner = "CSmtpMsgPart123X456_001_" + Hex8(TickCount());
    out += "\r\n--" + outer + "\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n";
  }
  for (const auto& body : Message) {
    const std::string& boundary = inner.empty() ? outer : inner;
    if (!boundary.empty()) out += "\r\n--" + boundary + "\r\n";
    CSmtpMimePart::EncodingEnum encoding = body.TransferEncoding;
    // Must run before the encoding header is written, since it replaces encodeGuess with the
    // actual choice.
    std::string encoded = EncodeData(body.Data, encoding);
    out += PartContentType(body.ContentType, body.CharacterSet) + "\r\n";
    out += std::string("Content-Transfer-Encoding: ") + EncodingName(encoding) + "\r\n";
    if (!body.ContentId.empty()) out += "Content-ID: <" + body.ContentId + ">\r\n";
    out += "\r\n" + encoded;
  }
  // The nested group is closed before the attachments, which belong to the outer level.
  if (!inner.empty()) out += "\r\n--" + inner + "--\r\n";
  for (const auto& file : Attachments) {
    std::string data;
    // Reading comes before the boundary is written, so a file that is skipped leaves no empty part
    // behind.
    if (!ReadWholeFile(file.FileName, data)) continue;
    if (!outer.empty()) out += "\r\n--" + outer + "\r\n";
    std::string title = file.Title;
    if (title.empty()) {
      // Both slash kinds count as separators, so a path in either style is reduced to its last
      // component.
      size_t slash = file.FileName.find_last_of("/\\");
      title = slash == std::string::npos ? file.FileName : file.FileName.substr(slash + 1);
    }
    // The type is looked up by the title shown to the reader, not by the path on disk.
    std::string type = file.ContentType.empty() ? ContentTypeOf(title) : file.ContentType;
    CSmtpMimePart::EncodingEnum encoding = file.TransferEncoding;
    std::string encoded = EncodeData(data, encoding);
    out += PartContentType(type, file.CharacterSet) + ";\r\n\tname=" + Quoted(title) + "\r\n";
    out += std::string("Content-Transfer-Encoding: ") + EncodingName(encoding) + "\r\n";
    out += std::string("Content-Disposition: ") + (file.Inline ? "inline" : "attachment") +
           ";\r\n\tfilename=" + Quoted(title) + "\r\n";
    if (!file.ContentId.empty()) out += "Content-ID: <" + file.ContentId + ">\r\n";
    out += "\r\n" + encoded;
  }
  if (!outer.empty()) out += "\r\n--" + outer + "--\r\n";
  // With no parts, the blank line that ends the headers has not been written yet.
  if (parts == 0) out += "\r\n";
  return true;
}

CSmtpMimePart::EncodingEnum CSmtpMessage::GuessEncoding(const std::string& data) {
  if (data.empty()) return CSmtpMimePart::encode7Bit;
  size_t plain = 0;
  for (char c : data) plain += IsPlainByte(static_cast<unsigned char>(c)) ? 1 : 0;
  // Integer division rounds down: 899 plain bytes of 1000 give 89 and choose Base64, while 900
  // give 90 and go on to the line test.
  if (plain * 100 / data.size() < 90) return CSmtpMimePart::encodeBase64;
  bool endsWithBreak = false;
  for (const auto& line : Lines(data, endsWithBreak)) {
    // Quoted-printable can break a long line without changing the decoded text; the wrapping used
    // for 7bit and 8bit adds real line breaks.
    if (line.size() > kLineWidth) return CSmtpMimePart::encodeQuotedPrintable;
  }
  return plain == data.size() ? CSmtpMimePart::encode7Bit : CSmtpMimePart::encode8Bit;
}

// Width must be at least 1, or a line would never get shorter.
std::string CSmtpMessage::WrapLines(const std::string& text, size_t width) {
  bool endsWithBreak = false;
  std::vector<std::string> wrapped;
  for (std::string line : Lines(text, endsWithBreak)) {
    while (line.size() > width) {
      // The cut falls after the last separator within the width: at width 10, "hello world foo"
      // becomes "hello " and "world foo". Base64 text has none of these separators and is cut at
      // exactly the width.
      size_t cut = line.find_last_of(" -;.,?!", width - 1);
      cut = cut == std::string::npos ? width : cut + 1;
      wrapped.push_back(line.substr(0, cut));
      line.erase(0, cut);
    }
    wrapped.push_back(line);
  }
  return JoinLines(wrapped, endsWithBreak);
}

std::string CSmtpMessage::QuotedPrintable(const std::string& data) {
  static const char kHex[] = "0123456789ABCDEF";
  auto escape = [](unsigned char c) { return std::string{'=', kHex[c >> 4], kHex[c & 15]}; };
  bool endsWithBreak = false;
  std::vector<std::string> out;
  for (const std::string& raw : Lines(data, endsWithBreak)) {
    std::string line;
    for (size_t i = 0; i < raw.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(raw[i]);
      // A blank at the end of a line may be stripped in transit, so it is escaped; elsewhere it
      // stays as it is.
      bool trailingBlank = i + 1 == raw.size() && (c == ' ' || c == '\t');
      line += (c == '=' || c >= 127 || (c < 32 && c != '\t') || trailingBlank) ? escape(c) : std::string(1, raw[i]);
    }
    while (line.size() >= 77) {
      // 75 characters plus the soft break "=" make 76, the longest line the encoding allows.
      size_t cut = 75;
      // Literal equals signs were escaped above, so any "=" here starts a three-character escape.
      // One at index 74 or 73 would be split by the cut, which therefore moves in front of it.
      if (line[cut - 1] == '=') cut -= 1;
      else if (line[cut - 2] == '=') cut -= 2;
      out.push_back(line.substr(0, cut) + "=");
      line.erase(0, cut);
    }
    out.push_back(line);
  }
  return JoinLines(out, endsWithBreak);
}

std::string CSmtpMessage::EncodeData(const std::string& data, CSmtpMimePart::EncodingEnum& encoding) {
  if (encoding == CSmtpMimePart::encodeGuess) encoding = GuessEncoding(data);
  std::string encoded;
  switch (encoding) {
    case CSmtpMimePart::encode8Bit: encoded = WrapLines(data); break;
    case CSmtpMimePart::encodeQuotedPrintable: encoded = QuotedPrintable(data); break;
    case CSmtpMimePart::encodeBase64: encoded = WrapLines(Base64(data)); break;
    // Seven-bit output loses data: each byte from 127 up becomes "?", so a two-byte character
    // turns into two of them. The encoding is set as well, so the caller's header agrees.
    default: {
      std::string seven = data;
      for (char& c : seven) {
        if (static_cast<unsigned char>(c) >= 127) c = '?';
      }
      encoded = WrapLines(seven);
      encoding = CSmtpMimePart::encode7Bit;
    }
  }
  // Dots are doubled last because wrapping can move a dot to the start of a line.
  return DoubleLeadingDots(encoded);
}

std::string CSmtpMessage::ContentTypeOf(const std::string& displayName) {
  const std::string fallback = "application/octet-stream";
  size_t dot = displayName.find('.');
  if (dot == std::string::npos || dot + 1 >= displayName.size()) return fallback;
  std::string extension = displayName.substr(dot + 1);
  std::ifstream table(kTypeTable);
  std::string line;
  // Each table line holds a type followed by its extensions, and the first match in file order
  // wins. If the table cannot be opened, the loop does not run and the fallback is returned.
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, word;
    words >> type;
    while (words >> word) {
      if (strcasecmp(word.c_str(), extension.c_str()) == 0) return type.substr(0, kContentTypeLimit);
    }
  }
  return fallback;
}
