// The message framework of the Lanko protocol: one interface for every message, the classes that wrap one
// fixed payload structure each, and the id-only message.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "phoneproto/LankoMessageIds.h"

static_assert(std::endian::native == std::endian::little, "payload structures are laid out as on the wire");

class ILankoMsg {
 public:
  virtual ~ILankoMsg() = default;
  virtual const char* Name() const = 0;  // static text, or null for an unnamed id-only message
  virtual uint8_t* Data() = 0;
  virtual const uint8_t* Data() const = 0;
  virtual int Size() const = 0;  // payload size, id included
  virtual std::string ToString() const = 0;
};

// Names of the id-only messages, by id 0 to 285; null where an id has none.
const char* LankoMessageName(int id);

struct LankoEmptyMessage : public ILankoMsg {
  explicit LankoEmptyMessage(uint32_t id);
  const char* Name() const override { return LankoMessageName(static_cast<int>(MsgId)); }
  uint8_t* Data() override { return reinterpret_cast<uint8_t*>(&MsgId); }
  const uint8_t* Data() const override { return reinterpret_cast<const uint8_t*>(&MsgId); }
  int Size() const override { return 4; }
  std::string ToString() const override;

  uint32_t MsgId;
};

// One message with fields: a private copy of its payload structure, then a zero word, so that a text that fills
// the last array of the payload still ends before anything else of the object.
template <class Payload>
class Wrapper final : public ILankoMsg {
 public:
  template <class... Args>
  explicit Wrapper(Args&&... args) : payload_(std::forward<Args>(args)...) {}
  const char* Name() const override { return Payload::kName; }
  uint8_t* Data() override { return reinterpret_cast<uint8_t*>(&payload_); }
  const uint8_t* Data() const override { return reinterpret_cast<const uint8_t*>(&payload_); }
  int Size() const override { return static_cast<int>(sizeof(Payload)); }
  std::string ToString() const override { return payload_.Dump(); }

  Payload& payload() { return payload_; }
  const Payload& payload() const { return payload_; }

 private:
  Payload payload_;
  uint32_t end_ = 0;
};

// The members every payload structure declares: its id and name, its dump, and the id field that starts it.
#define LANKO_PAYLOAD_FIELDS(Type, id)        \
  static constexpr uint32_t kId = id;         \
  static constexpr const char* kName = #Type; \
  std::string Dump() const;                   \
  uint32_t MsgId
// The same for a structure whose only constructor sets the defaults.
#define LANKO_PAYLOAD(Type, id) \
  Type();                       \
  LANKO_PAYLOAD_FIELDS(Type, id)

// The brief-trace switch: while it is set, messages are traced by name only.
void SetBriefMessageTrace(bool brief);
bool BriefMessageTrace();

// The text under which a sent or received message is traced: its name in brief mode ("!!! Invalid Message"
// when it has none), otherwise a newline and its dump.
std::string MessageTraceText(const ILankoMsg& message);
