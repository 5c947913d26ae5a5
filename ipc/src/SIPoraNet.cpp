/*
 * Turns typed calls into frames and frames back into fields. The encoders go through Encode, where
 * a Writer puts down the header, a small body function lists the fields in order and Finish fills
 * in the length. The decoders go through Decode, which checks the header and runs the matching
 * body on a Reader. Writer and Reader both remember their first failure, so the bodies need no
 * error handling and Finish gives the one verdict. The field order in an encoder's body and in its
 * decoder's body is the wire format, so the two must change together.
 */
#include "ipc/src/SIPoraNet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "ipc/src/SIPoraValues.h"

namespace {

constexpr char kMagic[] = "SiPora";
// With the two bytes of total length in front, these eight put the type at offset 10 and the body
// at offset 12, which is kHeaderLength.
constexpr int kMagicLength = 8;  // length byte, six letters, NUL
// The length byte holds the length plus one and ends at 255, which leaves 254 characters.
constexpr int kMaxText = 254;

// The two defaults live as long as the library.
struct Defaults {
  SIPoraUserAgent agent;
  SIPoraPayload payload{4096};
};
// Built on first use, and only once even when several threads arrive together. Every caller gets
// the same two objects, so changing one would change what is sent for absent arguments.
Defaults& TheDefaults() {
  static Defaults defaults;
  return defaults;
}

// Appends fields to the caller's buffer. Once a field fails, failed_ stays set, later writes do
// nothing and Finish returns -1, so a body can write all its fields without testing any.
class Writer {
 public:
  // A negative capacity counts as 0, which makes the Skip below fail and the whole frame with it.
  Writer(char* out, int capacity) : out_(out), capacity_(capacity < 0 ? 0 : capacity) {
    Skip(2);  // room for the total length
  }
  // Sends the low 16 bits, high byte first, with no range check: 409 goes out as 0x01 0x99, while
  // 65537 would arrive as 1.
  void U16(int value) {
    if (!Room(2)) return;
    out_[length_++] = static_cast<char>((value >> 8) & 0xFF);
    out_[length_++] = static_cast<char>(value & 0xFF);
  }
  // The text "OK" goes out as 3, 'O', 'K', 0. Null and empty both become a single 0 byte, so the
  // receiver cannot tell them apart.
  void Text(const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n == 0) {
      Byte(0);
      return;
    }
    // Too long a text fails the whole frame instead of being cut.
    if (n > static_cast<size_t>(kMaxText)) {
      failed_ = true;
      return;
    }
    // The two extra bytes are the length byte and the closing NUL.
    if (!Room(static_cast<int>(n) + 2)) return;
    out_[length_++] = static_cast<char>(n + 1);
    std::memcpy(out_ + length_, text, n);
    length_ += static_cast<int>(n);
    out_[length_++] = 0;
  }
  void Blob(ISIPoraPayload* payload) {
    if (!payload) payload = SIPoraNet::DefaultPayload();
    int size = payload->GetSize();
    // Tested before U16, which would keep only 16 bits and announce a wrong size. A payload of
    // 65535 bytes passes here but is refused later, as the fields around it make the frame too
    // long.
    if (size < 0 || size > SIPoraNet::kMaxFrameLength) {
      failed_ = true;
      return;
    }
    U16(size);
    // An empty payload is only its zero size, and its data is not asked for.
    if (size == 0 || !Room(size)) return;
    std::memcpy(out_ + length_, payload->GetData(), static_cast<size_t>(size));
    length_ += size;
  }
  void Agent(ISIPoraUserAgent* agent) {
    if (!agent) agent = SIPoraNet::DefaultUserAgent();
    Text(agent->GetName());
    Text(agent->GetHost());
    U16(agent->GetPort());
  }
  // The magic is written as an ordinary text, which yields its length byte 7 and its closing NUL,
  // just what CheckHeader compares.
  void Header(int type) {
    Text(kMagic);
    U16(type);
  }
  // Stores the total length; -1 when anything failed or the frame is longer than its length field allows.
  int Finish() {
    // The buffer may be larger than any frame can be, so fitting the capacity is not enough. After
    // a failure the buffer may hold part of a frame. A good frame of 300 bytes gets 0x01 0x2C in
    // front.
    if (failed_ || length_ > SIPoraNet::kMaxFrameLength) return -1;
    out_[0] = static_cast<char>((length_ >> 8) & 0xFF);
    out_[1] = static_cast<char>(length_ & 0xFF);
    return length_;
  }

 private:
  bool Room(int n) {
    // Since length_ never exceeds capacity_, the subtraction stays at 0 or above, whereas length_
    // + n could overflow for a large n.
    if (failed_ || n > capacity_ - length_) {
      failed_ = true;
      return false;
    }
    return true;
  }
  void Byte(int value) {
    if (Room(1)) out_[length_++] = static_cast<char>(value);
  }
  void Skip(int n) {
    if (Room(n)) length_ += n;
  }

  char* out_;
  int capacity_;
  int length_ = 0;
  bool failed_ = false;
};

int ReadU16(const char* in) {
  // Without the casts, bytes from 0x80 up would turn negative where char is signed. 0x01 0x99
  // reads as 409.
  return (static_cast<uint8_t>(in[0]) << 8) | static_cast<uint8_t>(in[1]);
}

// Reads the fields of one frame; every read stays within the frame's total length.
class Reader {
 public:
  // cutText, where given, gets the first text that held a NUL before its end.
  Reader(const char* in, int end, int offset, std::string_view* cutText)
      : in_(in), end_(end), pos_(offset), cutText_(cutText) {}
  // As in the other reads, a null output skips the field but still checks it, and after one
  // failure all later reads fail too.
  bool U16(int* value) {
    if (!ok_ || end_ - pos_ < 2) return ok_ = false;
    if (value) *value = ReadU16(in_ + pos_);
    pos_ += 2;
    return true;
  }
  bool Text(const char** text) {
    if (!ok_ || end_ - pos_ < 1) return ok_ = false;
    int n = static_cast<uint8_t>(in_[pos_]);
    if (n == 0) {
      ++pos_;
      // An empty text yields a literal and not a pointer into the buffer.
      if (text) *text = "";
      return true;
    }
    // n counts the characters and the NUL, so for "OK" it is 3 and the NUL lies three bytes after
    // the length byte. The bound is tested first, which keeps the look at that byte inside the
    // frame.
    if (end_ - pos_ - 1 < n || in_[pos_ + n] != 0) return ok_ = false;
    // The length byte counts the closing NUL; a NUL before it cuts the decoded text short.
    const std::string_view sent(in_ + pos_ + 1, n - 1);
    // The first such text wins. One that holds a NUL has at least one byte, so an empty cutText
    // can stand for none found yet.
    if (cutText_ && cutText_->empty() && sent.find('\0') != std::string_view::npos) *cutText_ = sent;
    if (text) *text = in_ + pos_ + 1;
    pos_ += n + 1;
    return true;
  }
  bool Blob(ISIPoraPayload* payload) {
    int size = 0;
    if (!U16(&size)) return false;
    // The announced size is held against the rest of the frame before the payload object sees it.
    if (end_ - pos_ < size) return ok_ = false;
    if (payload) payload->SetData(in_ + pos_, size);
    pos_ += size;
    return true;
  }
  bool Agent(ISIPoraUserAgent* agent) {
    const char* name = nullptr;
    const char* host = nullptr;
    int port = 0;
    // All three fields are read before the agent is touched, so a broken one leaves it as it was.
    // Outputs of earlier fields may already be set, which is why callers use them only after
    // IsDecoded.
    if (!Text(&name) || !Text(&host) || !U16(&port)) return false;
    if (agent) {
      agent->SetName(name);
      agent->SetHost(host);
      agent->SetPort(port);
    }
    return true;
  }
  bool Event(ISIPoraEvent* event) {
    const char* name = nullptr;
    if (!Text(&name)) return false;
    if (event) event->SetName(name);
    return true;
  }
  // The frame length when every field was read and they ended exactly at the total length, else -1.
  int Finish() const { return ok_ && pos_ == end_ ? end_ : -1; }

 private:
  const char* in_;
  int end_;
  int pos_;
  std::string_view* cutText_;
  bool ok_ = true;
};

// Checks magic and completeness; 0 when the frame is whole (total and type filled), else 20 or 21.
int CheckHeader(const char* in, int available, int* total, int* type) {
  // Fewer than 12 bytes count as incomplete whatever they hold; a wrong magic shows only from the
  // twelfth byte on.
  if (!in || available < SIPoraNet::kHeaderLength) return SIPORA_TYPE_INCOMPLETE;
  if (static_cast<uint8_t>(in[2]) != kMagicLength - 1 || std::memcmp(in + 3, kMagic, kMagicLength - 1) != 0)
    return SIPORA_TYPE_BAD;
  *total = ReadU16(in);
  // A length that does not even cover the header could never be consumed.
  if (*total < SIPoraNet::kHeaderLength) return SIPORA_TYPE_BAD;
  // Having more bytes than the total is no error, as the next frame may follow directly.
  if (available < *total) return SIPORA_TYPE_INCOMPLETE;
  *type = ReadU16(in + 10);
  return 0;
}

// Starts decoding a frame of the expected type (expected 100 means any status of 100 or more).
template <class Body>
int Decode(const char* in, int available, int expected, Body body, int* status = nullptr,
           std::string_view* cutText = nullptr) {
  // Cleared before the header check, so that a failed call does not leave a text from an earlier
  // one.
  if (cutText) *cutText = {};
  int total = 0, type = 0;
  int header = CheckHeader(in, available, &total, &type);
  if (header != 0) return header;
  bool matches = expected == SIPORA_TYPE_RESPONSE ? type >= SIPORA_TYPE_RESPONSE : type == expected;
  if (!matches) return -1;
  if (status) *status = type;
  // Bounded by the frame's own total and not by available, so a broken field cannot run on into
  // the next frame.
  Reader reader(in, total, SIPoraNet::kHeaderLength, cutText);
  body(reader);
  return reader.Finish();
}

template <class Body>
int Encode(char* out, int capacity, int type, Body body) {
  // The Writer stores through the pointer without testing it, so null has to be caught here.
  if (!out) return -1;
  Writer writer(out, capacity);
  writer.Header(type);
  body(writer);
  return writer.Finish();
}

// The bodies shared by two types each.
int EncodeCredentials(char* out, int capacity, int type, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                      const char* event, const char* user, const char* password, int cseq) {
  return Encode(out, capacity, type, [&](Writer& w) {
    w.Agent(from);
    w.Agent(to);
    w.Text(event);
    w.Text(user);
    w.Text(password);
    w.U16(cseq);
  });
}

int DecodeCredentials(const char* in, int available, int type, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                      ISIPoraEvent* event, const char** user, const char** password, int* cseq,
                      std::string_view* cutText) {
  return Decode(
      in, available, type,
      [&](Reader& r) {
        // The chain stops at the first field that fails. Its value can be dropped because the
        // reader keeps the failure for Finish.
        r.Agent(from) && r.Agent(to) && r.Event(event) && r.Text(user) && r.Text(password) && r.U16(cseq);
      },
      nullptr, cutText);
}

int EncodeDialogCredentials(char* out, int capacity, int type, const char* dialogId, ISIPoraUserAgent* from,
                            ISIPoraUserAgent* to, const char* user, const char* password, int cseq) {
  // The dialog id comes first, ahead of both agents, in all the EX frames.
  return Encode(out, capacity, type, [&](Writer& w) {
    w.Text(dialogId);
    w.Agent(from);
    w.Agent(to);
    w.Text(user);
    w.Text(password);
    w.U16(cseq);
  });
}

int DecodeDialogCredentials(const char* in, int available, int type, const char** dialogId, ISIPoraUserAgent* from,
                            ISIPoraUserAgent* to, const char** user, const char** password, int* cseq) {
  return Decode(in, available, type, [&](Reader& r) {
    r.Text(dialogId) && r.Agent(from) && r.Agent(to) && r.Text(user) && r.Text(password) && r.U16(cseq);
  });
}

int EncodeDialogState(char* out, int capacity, int type, const char* dialogId, ISIPoraUserAgent* from,
                      ISIPoraUserAgent* to, int cseq) {
  return Encode(out, capacity, type, [&](Writer& w) {
    w.Text(dialogId);
    w.Agent(from);
    w.Agent(to);
    w.U16(cseq);
  });
}

int DecodeDialogState(const char* in, int available, int type, const char** dialogId, ISIPoraUserAgent* from,
                      ISIPoraUserAgent* to, int* cseq) {
  return Decode(in, available, type,
                [&](Reader& r) { r.Text(dialogId) && r.Agent(from) && r.Agent(to) && r.U16(cseq); });
}

}  // namespace

// The object lives in static storage, so the caller does not own it.
ISIPoraUserAgent* SIPoraNet::DefaultUserAgent() { return &TheDefaults().agent; }
ISIPoraPayload* SIPoraNet::DefaultPayload() { return &TheDefaults().payload; }

// The name "abc" gives a frame of 12 + 5 = 17 bytes.
int SIPoraNet::EncodeRegister(char* out, int capacity, const char* clientName) {
  return Encode(out, capacity, SIPORA_TYPE_REGISTER, [&](Writer& w) { w.Text(clientName); });
}

int SIPoraNet::EncodeAuthenChallenge(char* out, int capacity, const char* serverName) {
  return Encode(out, capacity, SIPORA_TYPE_AUTHENCHALLENGE, [&](Writer& w) { w.Text(serverName); });
}

// The longest possible frame is 12 + 2 * 256 = 524 bytes, each text having up to 254 characters
// and two bytes around them.
int SIPoraNet::EncodeAuthenResponse(char* out, int capacity, const char* user, const char* password) {
  return Encode(out, capacity, SIPORA_TYPE_AUTHENRESPONSE, [&](Writer& w) {
    w.Text(user);
    w.Text(password);
  });
}

// Around the payload go at least 24 bytes: 12 of header, 4 for each empty agent, 2 for the size
// and 2 for cseq. That leaves at most 65511 for the data.
int SIPoraNet::EncodeMessage(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                             ISIPoraPayload* payload, int cseq) {
  return Encode(out, capacity, SIPORA_TYPE_MESSAGE, [&](Writer& w) {
    w.Agent(from);
    w.Agent(to);
    w.Blob(payload);
    w.U16(cseq);
  });
}

int SIPoraNet::EncodeNotify(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                            const char* event, ISIPoraPayload* payload, int cseq) {
  return Encode(out, capacity, SIPORA_TYPE_NOTIFY, [&](Writer& w) {
    w.Agent(from);
    w.Agent(to);
    w.Text(event);
    w.Blob(payload);
    w.U16(cseq);
  });
}

// Shares its body with EncodeUnsubscribe; only the type tells the two frames apart.
int SIPoraNet::EncodeSubscribe(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                               const char* event, const char* user, const char* password, int cseq) {
  return EncodeCredentials(out, capacity, SIPORA_TYPE_SUBSCRIBE, from, to, event, user, password, cseq);
}

int SIPoraNet::EncodeUnsubscribe(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                                 const char* event, const char* user, const char* password, int cseq) {
  return EncodeCredentials(out, capacity, SIPORA_TYPE_UNSUBSCRIBE, from, to, event, user, password, cseq);
}

// The frame is the bare header, so 12 bytes of capacity are enough.
int SIPoraNet::EncodeAuthorized(char* out, int capacity) {
  return Encode(out, capacity, SIPORA_TYPE_AUTHORIZED, [](Writer&) {});
}

int SIPoraNet::EncodeBadAuthenInfo(char* out, int capacity) {
  return Encode(out, capacity, SIPORA_TYPE_BADAUTHENINFO, [](Writer&) {});
}

int SIPoraNet::EncodeExInvite(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                              ISIPoraUserAgent* to, const char* user, const char* password, int cseq) {
  return EncodeDialogCredentials(out, capacity, SIPORA_TYPE_EX_INVITE, dialogId, from, to, user, password, cseq);
}

int SIPoraNet::EncodeExBye(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                           ISIPoraUserAgent* to, const char* user, const char* password, int cseq) {
  return EncodeDialogCredentials(out, capacity, SIPORA_TYPE_EX_BYE, dialogId, from, to, user, password, cseq);
}

// The body is that of EncodeMessage with the dialog id in front.
int SIPoraNet::EncodeExMessage(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                               ISIPoraUserAgent* to, ISIPoraPayload* payload, int cseq) {
  return Encode(out, capacity, SIPORA_TYPE_EX_MESSAGE, [&](Writer& w) {
    w.Text(dialogId);
    w.Agent(from);
    w.Agent(to);
    w.Blob(payload);
    w.U16(cseq);
  });
}

int SIPoraNet::EncodeExEstablished(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                                   ISIPoraUserAgent* to, int cseq) {
  return EncodeDialogState(out, capacity, SIPORA_TYPE_EX_ESTABLISHED, dialogId, from, to, cseq);
}

int SIPoraNet::EncodeExTerminated(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                                  ISIPoraUserAgent* to, int cseq) {
  return EncodeDialogState(out, capacity, SIPORA_TYPE_EX_TERMINATED, dialogId, from, to, cseq);
}

int SIPoraNet::EncodeResponse(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status,
                              ISIPoraPayload* payload, int cseq) {
  // Below 100 the type would read as another frame; above 65535 it cannot be sent.
  if (status < SIPORA_TYPE_RESPONSE || status > 0xFFFF) return -1;
  // The status takes the place of the type and the body equals that of a message; a status of 200
  // gives the OK frame that the monitor's login waits for.
  return Encode(out, capacity, status, [&](Writer& w) {
    w.Agent(from);
    w.Agent(to);
    w.Blob(payload);
    w.U16(cseq);
  });
}

int SIPoraNet::DecodeRegister(const char* in, int available, const char** clientName, std::string_view* cutText) {
  return Decode(in, available, SIPORA_TYPE_REGISTER, [&](Reader& r) { r.Text(clientName); }, nullptr, cutText);
}

int SIPoraNet::DecodeAuthenChallenge(const char* in, int available, const char** serverName) {
  return Decode(in, available, SIPORA_TYPE_AUTHENCHALLENGE, [&](Reader& r) { r.Text(serverName); });
}

// The user may already be set when the password turns out broken, so neither counts until
// IsDecoded agrees.
int SIPoraNet::DecodeAuthenResponse(const char* in, int available, const char** user, const char** password) {
  return Decode(in, available, SIPORA_TYPE_AUTHENRESPONSE, [&](Reader& r) { r.Text(user) && r.Text(password); });
}

int SIPoraNet::DecodeMessage(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                             ISIPoraPayload* payload, int* cseq) {
  return Decode(in, available, SIPORA_TYPE_MESSAGE,
                [&](Reader& r) { r.Agent(from) && r.Agent(to) && r.Blob(payload) && r.U16(cseq); });
}

int SIPoraNet::DecodeNotify(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                            ISIPoraEvent* event, ISIPoraPayload* payload, int* cseq, std::string_view* cutText) {
  return Decode(
      in, available, SIPORA_TYPE_NOTIFY,
      [&](Reader& r) { r.Agent(from) && r.Agent(to) && r.Event(event) && r.Blob(payload) && r.U16(cseq); },
      nullptr, cutText);
}

int SIPoraNet::DecodeSubscribe(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                               ISIPoraEvent* event, const char** user, const char** password, int* cseq,
                               std::string_view* cutText) {
  return DecodeCredentials(in, available, SIPORA_TYPE_SUBSCRIBE, from, to, event, user, password, cseq, cutText);
}

int SIPoraNet::DecodeUnsubscribe(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                                 ISIPoraEvent* event, const char** user, const char** password, int* cseq,
                                 std::string_view* cutText) {
  return DecodeCredentials(in, available, SIPORA_TYPE_UNSUBSCRIBE, from, to, event, user, password, cseq,
                           cutText);
}

// With no fields to read, only a total of exactly 12 is accepted; one more byte leaves the reader
// short of the end and gives -1.
int SIPoraNet::DecodeAuthorized(const char* in, int available) {
  return Decode(in, available, SIPORA_TYPE_AUTHORIZED, [](Reader&) {});
}

int SIPoraNet::DecodeExInvite(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                              ISIPoraUserAgent* to, const char** user, const char** password, int* cseq) {
  return DecodeDialogCredentials(in, available, SIPORA_TYPE_EX_INVITE, dialogId, from, to, user, password, cseq);
}

int SIPoraNet::DecodeExBye(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                           ISIPoraUserAgent* to, const char** user, const char** password, int* cseq) {
  return DecodeDialogCredentials(in, available, SIPORA_TYPE_EX_BYE, dialogId, from, to, user, password, cseq);
}

int SIPoraNet::DecodeExMessage(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                               ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq) {
  return Decode(in, available, SIPORA_TYPE_EX_MESSAGE, [&](Reader& r) {
    r.Text(dialogId) && r.Agent(from) && r.Agent(to) && r.Blob(payload) && r.U16(cseq);
  });
}

int SIPoraNet::DecodeExEstablished(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                                   ISIPoraUserAgent* to, int* cseq) {
  return DecodeDialogState(in, available, SIPORA_TYPE_EX_ESTABLISHED, dialogId, from, to, cseq);
}

int SIPoraNet::DecodeExTerminated(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                                  ISIPoraUserAgent* to, int* cseq) {
  return DecodeDialogState(in, available, SIPORA_TYPE_EX_TERMINATED, dialogId, from, to, cseq);
}

// The expected type 100 lets Decode accept any higher one too, and the actual number, such as 409,
// goes to status. It is stored before the body is read, so it counts only with a good result.
int SIPoraNet::DecodeResponse(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                              int* status, ISIPoraPayload* payload, int* cseq) {
  return Decode(
      in, available, SIPORA_TYPE_RESPONSE,
      [&](Reader& r) { r.Agent(from) && r.Agent(to) && r.Blob(payload) && r.U16(cseq); }, status);
}

int SIPoraNet::PeekFrameType(const char* in, int available) {
  int total = 0, type = 0;
  int header = CheckHeader(in, available, &total, &type);
  if (header != 0) return header;
  // Whole frames of type 0 or 15 to 99 end up as unknown. This includes 20 and 21, so a sender
  // using those numbers cannot pass for the bad or incomplete result.
  if ((type >= SIPORA_TYPE_REGISTER && type <= SIPORA_TYPE_EX_TERMINATED) || type >= SIPORA_TYPE_RESPONSE)
    return type;
  return SIPORA_TYPE_UNKNOWN;
}

int SIPoraNet::FrameLength(const char* in) { return ReadU16(in); }

bool SIPoraNet::IsDecoded(int result, const char* in, int available) {
  // A result of 20 or 21 is a frame length only when the header itself is sound.
  int total = 0, type = 0;
  // The first test turns away -1. A result of 21 with only 15 bytes available fails the header
  // check, while a whole frame of 21 bytes passes because its total is 21 as well.
  return result >= kHeaderLength && CheckHeader(in, available, &total, &type) == 0 && result == total;
}

const char* SIPoraNet::TypeName(int type) {
  switch (type) {
    case SIPORA_TYPE_UNKNOWN: return "SIPORA_TYPE_UNKNOWN";
    case SIPORA_TYPE_REGISTER: return "SIPORA_TYPE_REGISTER";
    case SIPORA_TYPE_AUTHENCHALLENGE: return "SIPORA_TYPE_AUTHENCHALLENGE";
    case SIPORA_TYPE_AUTHENRESPONSE: return "SIPORA_TYPE_AUTHENRESPONSE";
    case SIPORA_TYPE_MESSAGE: return "SIPORA_TYPE_MESSAGE";
    case SIPORA_TYPE_NOTIFY: return "SIPORA_TYPE_NOTIFY";
    case SIPORA_TYPE_SUBSCRIBE: return "SIPORA_TYPE_SUBSCRIBE";
    case SIPORA_TYPE_UNSUBSCRIBE: return "SIPORA_TYPE_UNSUBSCRIBE";
    case SIPORA_TYPE_AUTHORIZED: return "SIPORA_TYPE_AUTHORIZED";
    case SIPORA_TYPE_BADAUTHENINFO: return "SIPORA_TYPE_BADAUTHENINFO";
    case SIPORA_TYPE_EX_INVITE: return "SIPORA_TYPE_EX_INVITE";
    case SIPORA_TYPE_EX_BYE: return "SIPORA_TYPE_EX_BYE";
    case SIPORA_TYPE_EX_MESSAGE: return "SIPORA_TYPE_EX_MESSAGE";
    case SIPORA_TYPE_EX_ESTABLISHED: return "SIPORA_TYPE_EX_ESTABLISHED";
    case SIPORA_TYPE_EX_TERMINATED: return "SIPORA_TYPE_EX_TERMINATED";
    case SIPORA_TYPE_BAD: return "SIPORA_TYPE_BAD";
    case SIPORA_TYPE_INCOMPLETE: return "SIPORA_TYPE_INCOMPLETE";
    case SIPORA_TYPE_RESPONSE: return "SIPORA_TYPE_RESPONSE";
    case SIPORA_TYPE_OK: return "SIPORA_TYPE_OK";
    case SIPORA_TYPE_UNAUTHORIZED: return "SIPORA_TYPE_UNAUTHORIZED";
    case SIPORA_TYPE_CONFLICT: return "SIPORA_TYPE_CONFLICT";
    case SIPORA_TYPE_INTERNAL_ERROR: return "SIPORA_TYPE_INTERNAL_ERROR";
    // Statuses without a name of their own, such as 404, end here, while type 0 has its own entry
    // above.
    default: return "UNKNOWN";
  }
}
