/*
 * Turns ids and result codes into text and back, counts what keeps a module in use, builds event
 * arguments and delivers events to connected sinks. The usage count is raised and lowered by the
 * constructor and destructor of Object, so a connection point counts towards it too. An event's
 * path starts with Advise, which stores a sink under a cookie; Fire then passes the same arguments
 * to each stored sink in the order they connected, until Unadvise removes it by that cookie.
 */
#include "platform/com/com.h"

#include <cstdio>

namespace platform::com {

// ---- ids --------------------------------------------------------------------------------------------------
std::string GuidText(const Guid& guid) {
  // The text takes 38 characters and the terminating zero, so 40 is enough.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2,
                guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4],
                guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

std::optional<Guid> ParseGuid(std::string_view text) {
  // Braces are dropped only as a pair; a text with just one has 37 characters and fails the length
  // check.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  uint8_t bytes[16];
  size_t at = 0;
  // The loop header does not advance i: a hyphen moves it by one, a byte by two. The digit groups
  // have even lengths, so a pair never runs across a hyphen, and the 32 digits fill exactly 16
  // bytes.
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int value = 0;
    for (int half = 0; half < 2; ++half, ++i) {
      char c = text[i];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[at++] = static_cast<uint8_t>(value);
  }
  Guid guid;
  // Built by shifts, the number follows the order of the text on any machine: A6 79 0A A5 gives
  // 0xA6790AA5.
  guid.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  guid.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
  return guid;
}

Guid MakeGuid(std::string_view text) { return ParseGuid(text).value_or(Guid{}); }

std::string ResultText(HRESULT result) {
  char text[16];
  // The cast shows the bits of a negative code: E_FAIL, -2147467259, prints as 0x80004005.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(result));
  return text;
}

// ---- module usage -----------------------------------------------------------------------------------------
namespace {
std::atomic<uint32_t> g_usage{0};
}  // namespace

uint32_t ModuleUsage() { return g_usage.load(); }
void ModuleLock() { ++g_usage; }
// Each call must match an earlier ModuleLock, as the unsigned count would wrap below zero.
void ModuleUnlock() { --g_usage; }

// ---- arguments --------------------------------------------------------------------------------------------
Argument Argument::Bool(bool value) {
  Argument argument;
  argument.kind = Kind::Bool;
  argument.flag = value;
  return argument;
}

Argument Argument::Int32(int32_t value) {
  Argument argument;
  argument.kind = Kind::Int32;
  argument.number = value;
  return argument;
}

Argument Argument::Text(std::u16string value) {
  Argument argument;
  argument.kind = Kind::Text;
  argument.text = std::move(value);
  return argument;
}

Argument Argument::Unknown(IUnknown* value) {
  Argument argument;
  argument.kind = Kind::Object;
  argument.object = value;
  return argument;
}

// The sink writes through this pointer into the caller's variable, which must therefore live until
// Fire returns.
Argument Argument::BoolRef(bool* value) {
  Argument argument;
  argument.kind = Kind::BoolRef;
  argument.boolRef = value;
  return argument;
}

// ---- connection points ------------------------------------------------------------------------------------
ConnectionPoint::ConnectionPoint(const Guid& events, IUnknown*) : events_(events) {}

HRESULT ConnectionPoint::GetConnectionInterface(Guid* iid) {
  if (!iid) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // An object may be passed in through different interface pointers; its IUnknown is the same each
  // time, so that is what is compared.
  Ptr<IUnknown> identity = Query<IUnknown>(sink);
  for (const Sink& held : sinks_) {
    if (held.identity.get() == identity.get()) return CONNECT_E_ADVISELIMIT;
  }
  // The sink answers the event interface by id, or at least IDispatch, through which events arrive.
  Ptr<IDispatch> dispatch;
  // Whatever answers to the event id is held as an IDispatch, so the event interface must derive
  // from it.
  if (Failed(sink->QueryInterface(events_, dispatch.Out())) || !dispatch) {
    if (Failed(sink->QueryInterface(IDispatch::kIid, dispatch.Out())) || !dispatch) return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = ++lastCookie_;
  // Cookies count up from 1 and one given back is not handed out again by the next Advise.
  sinks_.push_back(Sink{*cookie, std::move(identity), std::move(dispatch)});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->cookie == cookie) {
      sinks_.erase(it);
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

void ConnectionPoint::Fire(int32_t dispatchId, const std::vector<Argument>& arguments) {
  // A copy: a sink may unadvise (or advise another) while it handles the event.
  std::vector<Ptr<IDispatch>> sinks;
  // Each copy holds a reference, so a sink that disconnects during the event stays alive until its
  // call is over.
  for (const Sink& sink : sinks_) sinks.push_back(sink.dispatch);
  // Results are ignored, so one failing sink does not stop the rest. All share one argument list,
  // so a later sink sees a BoolRef flag as an earlier one left it.
  for (const auto& sink : sinks) sink->Invoke(dispatchId, arguments);
}

}  // namespace platform::com
