/*
 * Supplies the names of messages that consist of an id alone, and the text under which a message
 * is traced. The names sit in a constant array indexed by id. One process-wide flag decides
 * whether MessageTraceText gives just the name or the full dump, and an id without a name falls
 * back to a fixed text.
 */
#include "phoneproto/LankoMsg.h"

#include <array>
#include <atomic>

#include "phoneproto/LankoDump.h"
#include "platform/ptlib/trace.h"

namespace {

// Covers ids 0 to 285 (0x11D). A name assigned beyond that in BuildNames would stop the build,
// since the array is filled at compile time.
constexpr int kNameCount = 286;

constexpr std::array<const char*, kNameCount> BuildNames() {
  // The braces set each slot to null, so an id that is not assigned below reads as having no name.
  std::array<const char*, kNameCount> names{};
  names[LankoId::KeepAliveMessage] = "KeepAliveMessage";
  names[LankoId::OffHookMessage] = "OffHookMessage";
  names[LankoId::OnHookMessage] = "OnHookMessage";
  names[LankoId::ConfigStatReqMessage] = "ConfigStatReqMessage";
  names[LankoId::TimeDateReqMessage] = "TimeDateReqMessage";
  names[LankoId::ButtonTemplateReqMessage] = "ButtonTemplateReqMessage";
  names[LankoId::VersionReqMessage] = "VersionReqMessage";
  names[LankoId::SoftKeySetReqMessage] = "SoftKeySetReqMessage";
  names[LankoId::UnregisterMessage] = "UnregisterMessage";
  names[LankoId::SoftKeyTemplateReqMessage] = "SoftKeyTemplateReqMessage";
  names[LankoId::ClearDisplay] = "ClearDisplay";
  names[LankoId::CapabilitiesReqMessage] = "CapabilitiesReqMessage";
  names[LankoId::KeepAliveAckMessage] = "KeepAliveAckMessage";
  names[LankoId::ClearNotifyMessage] = "ClearNotifyMessage";
  names[LankoId::UnregisterAckMessage] = "UnregisterAckMessage";
  names[LankoId::RegisterTokenAck] = "RegisterTokenAck";
  return names;
}

// Built at compile time: ready before any code of the library runs, and read-only afterwards.
constexpr std::array<const char*, kNameCount> LankoMessageNames = BuildNames();

// Atomic, so that one thread may switch the form while others are tracing.
std::atomic<bool> g_brief{false};

constexpr const char* kInvalidMessage = "!!! Invalid Message";

}  // namespace

// Both bounds are needed because the parameter is signed: an id of 0xFFFFFFFF arrives as -1. A
// null result can also come from an empty slot within the range.
const char* LankoMessageName(int id) { return id < 0 || id >= kNameCount ? nullptr : LankoMessageNames[id]; }

// An id without a name is reported here, where the wrong value comes in. The cast prints it
// signed, so 0xFFFFFFFF shows as -1.
LankoEmptyMessage::LankoEmptyMessage(uint32_t id) : MsgId(id) {
  if (!Name()) {
    platform::trace::Assertion("Invalid message Id = " + std::to_string(static_cast<int32_t>(id)) +
                                   " for Lanko LankoEmptyMessage",
                               "LankoComp", __LINE__);
  }
}

std::string LankoEmptyMessage::ToString() const {
  const char* name = Name();
  // The name may be null, and a string_view must not be built from null, hence the fallback text.
  LankoDump dump(name ? name : kInvalidMessage, 16);
  dump.Hex0x("MsgId", MsgId);
  return dump.Done();
}

void SetBriefMessageTrace(bool brief) { g_brief = brief; }
bool BriefMessageTrace() { return g_brief; }

// The full form starts with a line break so that the head line of the dump does not share a line
// with the trace prefix; the brief form stays on that line.
std::string MessageTraceText(const ILankoMsg& message) {
  if (BriefMessageTrace()) {
    const char* name = message.Name();
    return name ? name : kInvalidMessage;
  }
  return "\n" + message.ToString();
}
