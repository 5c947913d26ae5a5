/*
 * Checks the frame encoders and decoders on plain buffers, without a socket. A frame is a two-byte
 * total length, high byte first, then eight magic bytes, a two-byte type and the fields; a text
 * field has a length byte that counts its NUL, or a single 0 when empty. Each table case runs a
 * function that gives an Outcome, and one test compares it with the expected one. A good frame
 * gives its length, a refused one -1, a bad header 20 and an incomplete frame 21. Round trips and
 * type names follow the table.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraValues.h"

namespace {

// Hex text with "MAGIC" standing for the eight bytes of the magic text.
std::string Bytes(const std::string& hex) {
  // Tokens are split at white space, so extra gaps in the hex text may set fields apart without
  // changing the bytes.
  std::string out;
  std::istringstream in(hex);
  std::string token;
  while (in >> token) {
    if (token == "MAGIC") {
      // The explicit 8 keeps the closing NUL, at which construction from a plain C string would
      // stop.
      out += std::string("\x07SiPora\x00", 8);
    } else {
      out += static_cast<char>(std::stoi(token, nullptr, 16));
    }
  }
  return out;
}

// Gives two digits for each byte with one space between, so byte k starts at character 3k; cases
// that cut out a part of the text rely on this.
std::string Hex(const char* data, int length) {
  std::string out;
  // Room for exactly a space, two digits and the NUL.
  char byte[4];
  for (int i = 0; i < length; ++i) {
    // Without the cast to unsigned char, a byte such as FF could be widened as a negative number
    // and print as more than two digits.
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", static_cast<unsigned char>(data[i]));
    out += byte;
  }
  return out;
}

// Brings expected bytes into the same spacing as the encoder's output, so the hex texts in the
// table may be grouped freely.
std::string HexOf(const std::string& bytes) { return Hex(bytes.data(), static_cast<int>(bytes.size())); }

// A null name or host stands for an empty field and takes a single 0 byte in the frame.
SIPoraUserAgent Agent(const char* name, const char* host, int port) {
  SIPoraUserAgent agent;
  agent.SetName(name);
  agent.SetHost(host);
  agent.SetPort(port);
  return agent;
}

// What a case produced: the codec's result and either the frame bytes or the decoded fields as text.
struct Outcome {
  // The codec's return value, or -2 when Encoded finds a write past the capacity.
  int result;
  std::string detail;
  bool operator==(const Outcome&) const = default;
};

template <class Encoder>
Outcome Encoded(Encoder encode, int capacity = SIPoraNet::kMaxFrameLength) {
  // The 16 extra bytes act as a guard: the encoder is told only of the capacity, so these must
  // still hold 5A afterwards.
  std::vector<char> out(static_cast<size_t>(capacity) + 16, '\x5A');
  int result = encode(out.data(), capacity);
  // Nothing may be written past the capacity, whatever the result.
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i) {
    // A result of its own, so that an overrun cannot pass for the -1 of a refused frame.
    if (out[i] != '\x5A') return {-2, "wrote past the buffer"};
  }
  return {result, result > 0 ? Hex(out.data(), result) : ""};
}

// Peeking reads no fields, so the result is all there is to compare.
Outcome Peeked(const std::string& bytes) {
  return {SIPoraNet::PeekFrameType(bytes.data(), static_cast<int>(bytes.size())), ""};
}

struct Case {
  const char* what;
  // Called after Cases has returned, so a function in the table must hold copies of any locals it
  // uses, not references.
  std::function<Outcome()> run;
  Outcome expected;
};

// Total length 12 and type 8: a header without fields, the shortest frame there is.
const std::string kAuthorized = "00 0C MAGIC 00 08";
// Sender a at h with port 13 CB (5067), target b with an empty host and port 0, one payload byte
// 7A behind its two-byte length, and cseq 1. The sizes add up to 12 + 8 + 6 + 3 + 2 = 31.
const std::string kMessage31 = "00 1F MAGIC 00 04  02 61 00 02 68 00 13 CB  02 62 00 00 00 00  00 01 7A  00 01";

std::vector<Case> Cases() {
  std::string name254(254, 'n');
  std::string name255(255, 'n');
  return {
      {"AUTHORIZED is twelve bytes",
       [] { return Encoded([](char* o, int c) { return SIPoraNet::EncodeAuthorized(o, c); }); },
       {12, HexOf(Bytes(kAuthorized))}},
      {"MESSAGE without sender, target and payload",
       [] {
         // Null arguments are written as empty fields, not left out: 12 for the header, 4 for each
         // agent, 2 for the payload length and 2 for the cseq make 24.
         return Encoded([](char* o, int c) { return SIPoraNet::EncodeMessage(o, c, nullptr, nullptr, nullptr, 0); });
       },
       {24, HexOf(Bytes("00 18 MAGIC 00 04 00 00 00 00 00 00 00 00 00 00 00 00"))}},
      {"MESSAGE of 31 bytes",
       [] {
         auto from = Agent("a", "h", 5067);
         auto to = Agent("b", nullptr, 0);
         // The 4096 is just room in the object; the frame carries the length of the data, here 1.
         SIPoraPayload payload(4096);
         payload.SetData("z", 1);
         return Encoded([&](char* o, int c) { return SIPoraNet::EncodeMessage(o, c, &from, &to, &payload, 1); });
       },
       {31, HexOf(Bytes(kMessage31))}},
      {"text of 254 characters has length byte 255",
       [=] {
         // With its NUL the text takes 255 bytes, the most a length byte can state, so the frame
         // has 12 + 1 + 255 bytes. One character more would need 256, which is why the next case
         // is refused.
         auto out = Encoded([&](char* o, int c) { return SIPoraNet::EncodeRegister(o, c, name254.c_str()); });
         return Outcome{out.result, out.detail.substr(36, 2)};  // the length byte after the header
       },
       {12 + 256, "FF"}},
      {"text of 255 characters cannot be encoded",
       [=] { return Encoded([&](char* o, int c) { return SIPoraNet::EncodeRegister(o, c, name255.c_str()); }); },
       {-1, ""}},
      {"port 70000 and cseq 70001 go out as their low 16 bits",
       [] {
         // 70000 is 0x11170 and goes out as 11 70; 70001 is 0x11171 and goes out as 11 71. The
         // upper bits are dropped without an error.
         auto from = Agent(nullptr, nullptr, 70000);
         return Encoded([&](char* o, int c) { return SIPoraNet::EncodeMessage(o, c, &from, nullptr, nullptr, 70001); });
       },
       {24, HexOf(Bytes("00 18 MAGIC 00 04 00 00 11 70 00 00 00 00 00 00 11 71"))}},
      {"frame longer than the caller's buffer is refused without writing past it",
       [] { return Encoded([](char* o, int c) { return SIPoraNet::EncodeAuthorized(o, c); }, 11); },
       {-1, ""}},
      {"frame of 65535 bytes is encoded",
       [] {
         SIPoraPayload payload(65535);
         // A MESSAGE with empty agents has 24 bytes besides its payload, so 65511 bytes of text
         // give exactly 65535, the largest total two bytes can state.
         std::string big(65535 - 24, 'p');
         payload.SetData(big.data(), static_cast<int>(big.size()));
         auto out = Encoded(
             [&](char* o, int c) { return SIPoraNet::EncodeMessage(o, c, nullptr, nullptr, &payload, 1); });
         return Outcome{out.result, out.detail.substr(0, 5)};
       },
       {65535, "FF FF"}},
      {"frame of 65536 bytes is refused",
       [] {
         SIPoraPayload payload(65535);
         // One byte more than in the case before makes 65536. The capacity of 70000 leaves enough
         // room, so the refusal comes from the length limit and not from the buffer.
         std::string big(65535 - 23, 'p');
         payload.SetData(big.data(), static_cast<int>(big.size()));
         return Encoded([&](char* o, int c) { return SIPoraNet::EncodeMessage(o, c, nullptr, nullptr, &payload, 1); },
                        70000);
       },
       {-1, ""}},
      {"RESPONSE with a status below 100 is refused",
       [] {
         // A response has no status field: the status is the frame's type, and a number below 100
         // would not be read back as a response.
         return Encoded(
             [](char* o, int c) { return SIPoraNet::EncodeResponse(o, c, nullptr, nullptr, 99, nullptr, 1); });
       },
       {-1, ""}},
      {"peek: 11 bytes are incomplete", [] { return Peeked(Bytes(kAuthorized).substr(0, 11)); }, {21, ""}},
      {"peek: 12 bytes of a 40-byte frame are incomplete",
       [] { return Peeked(Bytes("00 28 MAGIC 00 04")); },
       {21, ""}},
      {"peek: magic differing in one letter is bad",
       [] {
         auto bytes = Bytes(kAuthorized);
         // Offset 5 is the P of the magic, behind two length bytes, 07, S and i. The comparison is
         // therefore exact as to upper and lower case.
         bytes[5] = 'p';
         return Peeked(bytes);
       },
       {20, ""}},
      {"peek: a complete frame of type 15 is unknown", [] { return Peeked(Bytes("00 0C MAGIC 00 0F")); }, {0, ""}},
      {"peek: a complete frame of type 404 is 404", [] { return Peeked(Bytes("00 0C MAGIC 01 94")); }, {404, ""}},
      {"peek: a total length below 12 is bad", [] { return Peeked(Bytes("00 00 MAGIC 00 04")); }, {20, ""}},
      {"peek: a total length of 11 is bad even with more bytes",
       [] { return Peeked(Bytes("00 0B MAGIC 00 08 00 00")); },
       {20, ""}},
      {"decode: MESSAGE of 31 bytes",
       [] {
         auto bytes = Bytes(kMessage31);
         SIPoraUserAgent from, to;
         SIPoraPayload payload(4);
         int cseq = 0;
         int result = SIPoraNet::DecodeMessage(bytes.data(), static_cast<int>(bytes.size()), &from, &to, &payload, &cseq);
         // Joining these into a string needs non-null texts with a NUL. The empty host of the
         // target must therefore come back as an empty text, and the payload, sent without a NUL,
         // must be ended by its object.
         return Outcome{result, std::string(from.GetName()) + "@" + from.GetHost() + ":" +
                                    std::to_string(from.GetPort()) + " " + to.GetName() + "@" + to.GetHost() + " " +
                                    payload.GetString() + " " + std::to_string(cseq)};
       },
       {31, "a@h:5067 b@ z 1"}},
      {"decode: an empty text is read as one byte even before a non-zero byte",
       [] {
         // The user is the single byte 00 and the password 02 70 00. A decoder that took a NUL to
         // follow the zero length would swallow the 02 and lose its place.
         auto bytes = Bytes("00 10 MAGIC 00 03 00 02 70 00");
         const char* user = nullptr;
         const char* password = nullptr;
         int result = SIPoraNet::DecodeAuthenResponse(bytes.data(), static_cast<int>(bytes.size()), &user, &password);
         return Outcome{result, std::string("[") + user + "][" + password + "]"};
       },
       {16, "[][p]"}},
      {"decode: fields ending before the total length",
       [] {
         // total 30, but the fields of the MESSAGE end at 28
         auto bytes = Bytes("00 1E MAGIC 00 04  02 61 00 00 00 00  00 00 00 00  00 02 78 79  00 01  00 00");
         // Null outputs are allowed: the fields are still walked and checked, which is how the two
         // spare bytes are found.
         return Outcome{SIPoraNet::DecodeMessage(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                                 nullptr, nullptr),
                        ""};
       },
       {-1, ""}},
      {"decode: a text without its NUL",
       [] {
         // The length byte says 2, but the second byte is 62 instead of a NUL, so the name could
         // not be handed out as a C string.
         auto bytes = Bytes("00 0F MAGIC 00 01 02 61 62");
         const char* name = nullptr;
         return Outcome{SIPoraNet::DecodeRegister(bytes.data(), static_cast<int>(bytes.size()), &name), ""};
       },
       {-1, ""}},
      {"decode: a name without a NUL inside is not reported cut",
       [] {
         auto bytes = Bytes("00 0F MAGIC 00 01 02 61 00");
         const char* name = nullptr;
         // Starts with old content to show that decoding clears it when no name was cut.
         std::string_view cut = "stale";
         int result = SIPoraNet::DecodeRegister(bytes.data(), static_cast<int>(bytes.size()), &name, &cut);
         return Outcome{result, std::string(name) + " [" + HexOf(std::string(cut)) + "]"};
       },
       {15, "a []"}},
      {"decode: a name cut by a NUL is reported whole as sent",
       [] {
         // The field holds 61 00 62 00. As a C string the name ends after the a, while cut gives
         // the three bytes 61 00 62 without the closing NUL.
         auto bytes = Bytes("00 11 MAGIC 00 01 04 61 00 62 00");
         const char* name = nullptr;
         std::string_view cut;
         int result = SIPoraNet::DecodeRegister(bytes.data(), static_cast<int>(bytes.size()), &name, &cut);
         return Outcome{result, std::string(name) + " [" + HexOf(std::string(cut)) + "]"};
       },
       {17, "a [61 00 62]"}},
      {"decode: of two texts cut by a NUL, the first is reported",
       [] {
         auto from = Agent("alice", "h", 1);
         auto to = Agent("bob", "h", 2);
         char frame[128];
         int length = SIPoraNet::EncodeSubscribe(frame, sizeof frame, &from, &to, "ev", "user", "pw", 3);
         std::string bytes(frame, length);
         // The frame is encoded whole and damaged afterwards, so its lengths still fit: bob
         // becomes 62 00 62 and reads as b, and pw reads as p. The target comes before the
         // password in the frame, so cut must show the target.
         bytes[bytes.find("bob") + 1] = '\0';
         bytes[bytes.find("pw") + 1] = '\0';
         SIPoraUserAgent sender, target;
         SIPoraEvent event{nullptr};
         const char* user = nullptr;
         const char* password = nullptr;
         int cseq = 0;
         std::string_view cut;
         int result = SIPoraNet::DecodeSubscribe(bytes.data(), length, &sender, &target, &event, &user, &password,
                                                 &cseq, &cut);
         // A full decode is turned into 0, so the table need not state the length of this frame.
         return Outcome{result == length ? 0 : result, std::string(target.GetName()) + " " + password + " [" +
                                                           HexOf(std::string(cut)) + "]"};
       },
       {0, "b p [62 00 62]"}},
      {"decode: a field running past the frame",
       [] {
         // The name claims 5 bytes, but the 14-byte frame has one left. The eight zeros lie behind
         // the frame, so a decoder that read on past the total length would find a NUL there and
         // wrongly succeed.
         auto bytes = Bytes("00 0E MAGIC 00 01 05 61") + std::string(8, '\0');
         const char* name = nullptr;
         return Outcome{SIPoraNet::DecodeRegister(bytes.data(), static_cast<int>(bytes.size()), &name), ""};
       },
       {-1, ""}},
      {"decode: another type", [] { auto bytes = Bytes(kAuthorized);
         // Type 8 is a good frame, but not the one asked for, which gives -1 and not the 20 of a
         // bad header.
         return Outcome{SIPoraNet::DecodeRegister(bytes.data(), 12, nullptr), ""}; }, {-1, ""}},
      {"decode: incomplete frame", [] { auto bytes = Bytes(kMessage31);
         // One byte of the 31 is held back, so the answer is 21: more bytes may still complete the
         // frame.
         return Outcome{SIPoraNet::DecodeMessage(bytes.data(), 30, nullptr, nullptr, nullptr, nullptr), ""}; },
       {21, ""}},
      {"decode: missing magic", [] { auto bytes = Bytes("00 0C 07 53 49 50 6F 72 61 00 00 08");
         return Outcome{SIPoraNet::DecodeAuthorized(bytes.data(), 12), ""}; }, {20, ""}},
      {"decode: a bad magic in a frame of 20 bytes is not a decoded frame of 20 bytes",
       [] {
         // The stated length is 20 and the code for a bad frame is 20 too, so the result alone
         // cannot tell the two apart. IsDecoded also takes the bytes and has to look at them;
         // callers should ask it instead of comparing the result with the length.
         auto bytes = Bytes("00 14 07 53 69 50 00 07 01 00 00 07 07 27 00 10 00 00 00 9E 00");
         int result = SIPoraNet::DecodeResponse(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
         return Outcome{result, SIPoraNet::IsDecoded(result, bytes.data(), static_cast<int>(bytes.size())) ? "decoded"
                                                                                                        : "not decoded"};
       },
       {20, "not decoded"}},
      {"decode: a total length below 12", [] { auto bytes = Bytes("00 02 MAGIC 00 08");
         return Outcome{SIPoraNet::DecodeAuthorized(bytes.data(), 12), ""}; }, {20, ""}},
      {"decode: RESPONSE with status 404",
       [] {
         SIPoraUserAgent from;
         from.SetName("srv");
         char frame[64];
         // Header 12, sender srv 8, empty target 4, empty payload 2 and cseq 2 make 28. The 404
         // adds nothing, since it sits in the type.
         int length = SIPoraNet::EncodeResponse(frame, sizeof frame, &from, nullptr, 404, nullptr, 9);
         int status = 0, cseq = 0;
         SIPoraUserAgent decodedFrom;
         int result = SIPoraNet::DecodeResponse(frame, length, &decodedFrom, nullptr, &status, nullptr, &cseq);
         return Outcome{result, std::string(decodedFrom.GetName()) + " " + std::to_string(status) + " " +
                                    std::to_string(cseq)};
       },
       {28, "srv 404 9"}},
      {"decode: REGISTER read as a RESPONSE fails",
       [] {
         char frame[32];
         int length = SIPoraNet::EncodeRegister(frame, sizeof frame, "c");
         // REGISTER has type 1, and a response needs at least 100.
         return Outcome{SIPoraNet::DecodeResponse(frame, length, nullptr, nullptr, nullptr, nullptr, nullptr), ""};
       },
       {-1, ""}},
  };
}

TEST(SIPoraNet, ByteVectorsAndPeekCases) {
  for (const Case& c : Cases()) {
    // Adds the case's text to any failure. The checks below do not stop the test, so one run
    // reports each case that fails.
    SCOPED_TRACE(c.what);
    Outcome got = c.run();
    EXPECT_EQ(got.result, c.expected.result);
    EXPECT_EQ(got.detail, c.expected.detail);
  }
}

// Every frame type survives an encode and decode with its fields.
TEST(SIPoraNet, EveryTypeRoundTrips) {
  auto from = Agent("alice", "10.0.0.1", 5067);
  auto to = Agent("bob", "10.0.0.2", 1234);
  SIPoraPayload payload(4096);
  // The 6 includes the NUL of "hello".
  payload.SetData("hello", 6);
  char frame[512];
  SIPoraUserAgent f, t;
  SIPoraEvent event(nullptr);
  // Has room for fewer bytes than the 6 it will receive, so the decoders have to enlarge it.
  SIPoraPayload p(4);
  const char *d = nullptr, *u = nullptr, *w = nullptr;
  // The groups below use 5 to 9 in turn, so a decoder that left the number of the group before
  // untouched would be noticed.
  int cseq = 0;
  // Captures by reference, so each call looks at what the latest decode has put into f and t.
  auto same = [&] { return f.IsEqual(&from) && t.IsEqual(&to); };

  int n = SIPoraNet::EncodeNotify(frame, sizeof frame, &from, &to, "Call.Phone.x", &payload, 5);
  ASSERT_EQ(SIPoraNet::DecodeNotify(frame, n, &f, &t, &event, &p, &cseq), n);
  EXPECT_TRUE(same() && p.IsEqual(&payload) && cseq == 5);
  EXPECT_STREQ(event.GetName(), "Call.Phone.x");

  for (bool subscribe : {true, false}) {
    n = subscribe ? SIPoraNet::EncodeSubscribe(frame, sizeof frame, &from, &to, "Ev", "user", "pw", 6)
                  : SIPoraNet::EncodeUnsubscribe(frame, sizeof frame, &from, &to, "Ev", "user", "pw", 6);
    // The two frames have the same fields and differ only in type, 6 or 7, so the type is checked
    // separately.
    EXPECT_EQ(SIPoraNet::PeekFrameType(frame, n), subscribe ? 6 : 7);
    int r = subscribe ? SIPoraNet::DecodeSubscribe(frame, n, &f, &t, &event, &u, &w, &cseq)
                      : SIPoraNet::DecodeUnsubscribe(frame, n, &f, &t, &event, &u, &w, &cseq);
    ASSERT_EQ(r, n);
    EXPECT_TRUE(same() && cseq == 6);
    EXPECT_STREQ(u, "user");
    EXPECT_STREQ(w, "pw");
  }
  for (bool invite : {true, false}) {
    n = invite ? SIPoraNet::EncodeExInvite(frame, sizeof frame, "dlg", &from, &to, "user", "pw", 7)
               : SIPoraNet::EncodeExBye(frame, sizeof frame, "dlg", &from, &to, "user", "pw", 7);
    int r = invite ? SIPoraNet::DecodeExInvite(frame, n, &d, &f, &t, &u, &w, &cseq)
                   : SIPoraNet::DecodeExBye(frame, n, &d, &f, &t, &u, &w, &cseq);
    ASSERT_EQ(r, n);
    EXPECT_TRUE(same() && cseq == 7);
    EXPECT_STREQ(d, "dlg");
  }
  n = SIPoraNet::EncodeExMessage(frame, sizeof frame, "dlg", &from, &to, &payload, 8);
  ASSERT_EQ(SIPoraNet::DecodeExMessage(frame, n, &d, &f, &t, &p, &cseq), n);
  EXPECT_TRUE(same() && p.IsEqual(&payload) && cseq == 8);
  // These two carry neither credentials nor payload, just the dialog, both agents and the cseq.
  for (bool established : {true, false}) {
    n = established ? SIPoraNet::EncodeExEstablished(frame, sizeof frame, "dlg", &from, &to, 9)
                    : SIPoraNet::EncodeExTerminated(frame, sizeof frame, "dlg", &from, &to, 9);
    int r = established ? SIPoraNet::DecodeExEstablished(frame, n, &d, &f, &t, &cseq)
                        : SIPoraNet::DecodeExTerminated(frame, n, &d, &f, &t, &cseq);
    ASSERT_EQ(r, n);
    EXPECT_TRUE(same() && cseq == 9);
  }
  n = SIPoraNet::EncodeAuthenChallenge(frame, sizeof frame, "zvLocalSipServer");
  ASSERT_EQ(SIPoraNet::DecodeAuthenChallenge(frame, n, &d), n);
  EXPECT_STREQ(d, "zvLocalSipServer");
  n = SIPoraNet::EncodeBadAuthenInfo(frame, sizeof frame);
  // The frame has no fields to compare, so its type is all that needs checking.
  EXPECT_EQ(SIPoraNet::PeekFrameType(frame, n), 9);
}

TEST(SIPoraNet, TypeNames) {
  EXPECT_STREQ(SIPoraNet::TypeName(4), "SIPORA_TYPE_MESSAGE");
  // Results of a peek have names as well, though 21 is not the type of a frame.
  EXPECT_STREQ(SIPoraNet::TypeName(21), "SIPORA_TYPE_INCOMPLETE");
  EXPECT_STREQ(SIPoraNet::TypeName(409), "SIPORA_TYPE_CONFLICT");
  // A 404 is a valid type to peek and decode, but has no name of its own; unnamed numbers give
  // this text and not null.
  EXPECT_STREQ(SIPoraNet::TypeName(404), "UNKNOWN");
}

}  // namespace
