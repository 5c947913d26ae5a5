// The frame codec of the IPC protocol: one encoder and one decoder per frame type, the classification of the
// frame at the front of a receive buffer, and the type names of the log.
//
// Numbers are big-endian. A frame is: u16 total length (these two bytes included), the magic text "SiPora",
// u16 type, the type's body. Texts are one byte (length + 1, or 0 for an empty text), the characters and a NUL;
// payloads a u16 length and the bytes; user agents name, host and u16 port.
#pragma once

#include <string_view>

#include "ipc/src/ISIPora.h"

enum EnumSIPoraType {
  SIPORA_TYPE_UNKNOWN = 0,
  SIPORA_TYPE_REGISTER = 1,
  SIPORA_TYPE_AUTHENCHALLENGE = 2,
  SIPORA_TYPE_AUTHENRESPONSE = 3,
  SIPORA_TYPE_MESSAGE = 4,
  SIPORA_TYPE_NOTIFY = 5,
  SIPORA_TYPE_SUBSCRIBE = 6,
  SIPORA_TYPE_UNSUBSCRIBE = 7,
  SIPORA_TYPE_AUTHORIZED = 8,
  SIPORA_TYPE_BADAUTHENINFO = 9,
  SIPORA_TYPE_EX_INVITE = 10,
  SIPORA_TYPE_EX_BYE = 11,
  SIPORA_TYPE_EX_MESSAGE = 12,
  SIPORA_TYPE_EX_ESTABLISHED = 13,
  SIPORA_TYPE_EX_TERMINATED = 14,
  SIPORA_TYPE_BAD = 20,
  SIPORA_TYPE_INCOMPLETE = 21,
  SIPORA_TYPE_RESPONSE = 100,
  SIPORA_TYPE_OK = 200,
  SIPORA_TYPE_UNAUTHORIZED = 401,
  SIPORA_TYPE_CONFLICT = 409,
  SIPORA_TYPE_INTERNAL_ERROR = 500,
};

// Encoders write into out (capacity bytes) and return the frame length, or -1 when a field cannot be encoded
// or the frame does not fit capacity or the 65535 bytes of its length field; nothing past capacity is
// written. Absent user agents and payloads are sent as the defaults (empty).
//
// Decoders take the receive buffer and the bytes available in it and return the frame length when the frame
// was complete, of the expected type and exactly consumed by its fields; 20 when the magic is missing or the
// total length is below the smallest frame; 21 when fewer bytes are available than the total length; -1 for
// any other defect. Because a whole frame may itself be 20 or 21 bytes long, callers test a result with
// IsDecoded. Decoded texts point into the buffer. A NUL inside a text cuts the decoded text short; a decoder
// given cutText sets it to the first text of the frame that held one, whole as it was sent (up to its length
// byte), and leaves it empty when none did.
class SIPoraNet {
 public:
  static constexpr int kHeaderLength = 12;      // the smallest frame
  static constexpr int kMaxFrameLength = 65535;  // what the length field can express

  static int EncodeRegister(char* out, int capacity, const char* clientName);
  static int EncodeAuthenChallenge(char* out, int capacity, const char* serverName);
  static int EncodeAuthenResponse(char* out, int capacity, const char* user, const char* password);
  static int EncodeMessage(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                           ISIPoraPayload* payload, int cseq);
  static int EncodeNotify(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                          const char* event, ISIPoraPayload* payload, int cseq);
  static int EncodeSubscribe(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                             const char* event, const char* user, const char* password, int cseq);
  static int EncodeUnsubscribe(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                               const char* event, const char* user, const char* password, int cseq);
  static int EncodeAuthorized(char* out, int capacity);
  static int EncodeBadAuthenInfo(char* out, int capacity);
  static int EncodeExInvite(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                            ISIPoraUserAgent* to, const char* user, const char* password, int cseq);
  static int EncodeExBye(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                         ISIPoraUserAgent* to, const char* user, const char* password, int cseq);
  static int EncodeExMessage(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                             ISIPoraUserAgent* to, ISIPoraPayload* payload, int cseq);
  static int EncodeExEstablished(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                                 ISIPoraUserAgent* to, int cseq);
  static int EncodeExTerminated(char* out, int capacity, const char* dialogId, ISIPoraUserAgent* from,
                                ISIPoraUserAgent* to, int cseq);
  // The status (100 to 65535) is the frame type.
  static int EncodeResponse(char* out, int capacity, ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status,
                            ISIPoraPayload* payload, int cseq);

  static int DecodeRegister(const char* in, int available, const char** clientName,
                            std::string_view* cutText = nullptr);
  static int DecodeAuthenChallenge(const char* in, int available, const char** serverName);
  static int DecodeAuthenResponse(const char* in, int available, const char** user, const char** password);
  static int DecodeMessage(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                           ISIPoraPayload* payload, int* cseq);
  static int DecodeNotify(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                          ISIPoraEvent* event, ISIPoraPayload* payload, int* cseq,
                          std::string_view* cutText = nullptr);
  static int DecodeSubscribe(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                             ISIPoraEvent* event, const char** user, const char** password, int* cseq,
                             std::string_view* cutText = nullptr);
  static int DecodeUnsubscribe(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                               ISIPoraEvent* event, const char** user, const char** password, int* cseq,
                               std::string_view* cutText = nullptr);
  static int DecodeAuthorized(const char* in, int available);
  static int DecodeExInvite(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                            ISIPoraUserAgent* to, const char** user, const char** password, int* cseq);
  static int DecodeExBye(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                         ISIPoraUserAgent* to, const char** user, const char** password, int* cseq);
  static int DecodeExMessage(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                             ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq);
  static int DecodeExEstablished(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                                 ISIPoraUserAgent* to, int* cseq);
  static int DecodeExTerminated(const char* in, int available, const char** dialogId, ISIPoraUserAgent* from,
                                ISIPoraUserAgent* to, int* cseq);
  static int DecodeResponse(const char* in, int available, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                            int* status, ISIPoraPayload* payload, int* cseq);

  // The type of the complete frame at the front of the buffer (1 to 14, or a status of 100 or more); 21 when
  // it is not complete yet; 20 when it is malformed (no magic, or a total length below 12); 0 for any other
  // type.
  static int PeekFrameType(const char* in, int available);
  // The total length field of a frame whose first two bytes are available.
  static int FrameLength(const char* in);
  // True when a decoder's result means the frame at in decoded (see above).
  static bool IsDecoded(int result, const char* in, int available);
  // The log name of a type.
  static const char* TypeName(int type);

  // The defaults sent in place of an absent user agent or payload.
  static ISIPoraUserAgent* DefaultUserAgent();
  static ISIPoraPayload* DefaultPayload();
};
