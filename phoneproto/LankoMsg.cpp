#include "phoneproto/LankoMsg.h"

#include <array>
#include <atomic>

#include "phoneproto/LankoDump.h"
#include "platform/ptlib/trace.h"

namespace {

constexpr int kNameCount = 286;

constexpr std::array<const char*, kNameCount> BuildNames() {
  std::array<const char*, kNameCount> names{};
  names[0x0] = "KeepAliveMessage";
  names[0x6] = "OffHookMessage";
  names[0x7] = "OnHookMessage";
  names[0xC] = "ConfigStatReqMessage";
  names[0xD] = "TimeDateReqMessage";
  names[0xE] = "ButtonTemplateReqMessage";
  names[0xF] = "VersionReqMessage";
  names[0x25] = "SoftKeySetReqMessage";
  names[0x27] = "UnregisterMessage";
  names[0x28] = "SoftKeyTemplateReqMessage";
  names[0x9A] = "ClearDisplay";
  names[0x9B] = "CapabilitiesReqMessage";
  names[0x100] = "KeepAliveAckMessage";
  names[0x115] = "ClearNotifyMessage";
  names[0x118] = "UnregisterAckMessage";
  names[0x11A] = "RegisterTokenAck";
  return names;
}

// Built at compile time: ready before any code of the library runs, and read-only afterwards.
constexpr std::array<const char*, kNameCount> LankoMessageNames = BuildNames();

std::atomic<bool> g_brief{false};

constexpr const char* kInvalidMessage = "!!! Invalid Message";

}  // namespace

const char* LankoMessageName(int id) { return id < 0 || id >= kNameCount ? nullptr : LankoMessageNames[id]; }

LankoEmptyMessage::LankoEmptyMessage(uint32_t id) : MsgId(id) {
  if (!Name()) {
    platform::trace::Assertion("Invalid message Id = " + std::to_string(static_cast<int32_t>(id)) +
                                   " for Lanko LankoEmptyMessage",
                               "LankoComp", __LINE__);
  }
}

std::string LankoEmptyMessage::ToString() const {
  const char* name = Name();
  LankoDump dump(name ? name : kInvalidMessage, 16);
  dump.Hex0x("MsgId", MsgId);
  return dump.Done();
}

void SetBriefMessageTrace(bool brief) { g_brief = brief; }
bool BriefMessageTrace() { return g_brief; }

std::string MessageTraceText(const ILankoMsg& message) {
  if (BriefMessageTrace()) {
    const char* name = message.Name();
    return name ? name : kInvalidMessage;
  }
  return "\n" + message.ToString();
}
