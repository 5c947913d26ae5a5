// One received message in hand, and its decoding into the payload structure of its id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "phoneproto/LankoDump.h"
#include "phoneproto/LankoMessageFactory.h"
#include "phoneproto/LankoRawMessages.h"
#include "phoneproto/LankoSocket.h"

// The payload structure of a received message when it has that id and is long enough for it (missing fields of
// the few messages accepted short keep their defaults).
template <class Payload>
bool DecodeAs(const uint8_t* payload, size_t length, Payload& out) {
  if (length < 4 || LankoU32(payload, 0) != Payload::kId) return false;
  std::unique_ptr<ILankoMsg> message;
  if (DecodeLankoMessage(payload, length, message) != LankoDecodeStatus::Decoded) return false;
  out = static_cast<Wrapper<Payload>&>(*message).payload();
  return true;
}

// A receive buffer and the message it holds: empty (length 0) when a wait brought nothing.
template <int Size>
struct LankoReceived {
  uint8_t data[Size];
  int length = 0;

  bool Empty() const { return length < 4; }
  // The id of the message in hand; a value that is no id when there is none.
  uint32_t Id() const { return Empty() ? LankoSocket::kNoMessage : LankoU32(data, 0); }
  bool Is(uint32_t id) const { return !Empty() && Id() == id; }
  template <class Payload>
  bool As(Payload& out) const {
    return DecodeAs(data, static_cast<size_t>(length), out);
  }
  // The text after the id of the message in hand, at most width characters, however short the message.
  std::string TextAfterId(size_t width) const {
    if (Empty()) return {};
    return LankoDump::FixedText(reinterpret_cast<const char*>(data) + 4, std::min(width, static_cast<size_t>(length - 4)));
  }
  // One wait of at most timeoutMs; false only for a read failure.
  bool Wait(LankoSocket& socket, int timeoutMs, const char* sourceFile, int sourceLine) {
    return socket.ReadMessage(data, Size, length, timeoutMs, sourceFile, sourceLine);
  }
};

#define LANKO_WAIT(received, socket, timeoutMs) ((received).Wait((socket), (timeoutMs), __FILE__, __LINE__))
