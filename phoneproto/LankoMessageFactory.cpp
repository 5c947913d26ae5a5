/*
 * Creates message objects by id and fills them from received payloads, both driven by one
 * compile-time table. Each entry ties an id to a creating function and to the fewest bytes
 * accepted. Creation, the size query and decoding all look the id up through Find, so a message
 * becomes known to all three by one new entry. A payload starts with its four-byte id, and that id
 * is part of the sizes and of the bytes copied into the object.
 */
#include "phoneproto/LankoMessageFactory.h"

#include <algorithm>
#include <cstring>

#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoStationMessages.h"

namespace {

struct FactoryEntry {
  uint32_t id;
  ILankoMsg* (*create)();  // null: an id-only message
  // Counted in payload bytes from the start of the id, so the id's own four bytes are included.
  size_t minimumSize;
};

// Gives each payload type a plain function of the same signature, whose address can stand in the
// constant table.
template <class Payload>
ILankoMsg* Make() {
  return new Wrapper<Payload>();
}

// A payload type that declares kMinSize may arrive shorter than its structure; for the others the
// whole structure is required. The choice is made at compile time, so a new payload type needs no
// change here.
template <class Payload>
constexpr FactoryEntry Entry() {
  if constexpr (requires { Payload::kMinSize; })
    return {Payload::kId, &Make<Payload>, Payload::kMinSize};
  else
    return {Payload::kId, &Make<Payload>, sizeof(Payload)};
}

// The minimum of 4 is the id itself, which is all that such a message carries.
constexpr FactoryEntry IdOnly(uint32_t id) { return {id, nullptr, 4}; }

// Every id that the factory builds; SoftKeySetReqMessage (0x25) is sent but never built from a frame.
constexpr FactoryEntry kEntries[] = {
    IdOnly(LankoId::KeepAliveMessage),
    Entry<RegisterMessage>(),
    Entry<IpPortMessage>(),
    Entry<KeypadButtonMessage>(),
    Entry<EnblocCallMessage>(),
    Entry<StimulusMessage>(),
    IdOnly(LankoId::OffHookMessage),
    IdOnly(LankoId::OnHookMessage),
    Entry<ForwardStatReqMessage>(),
    Entry<SpeedDialStatReqMessage>(),
    Entry<LineStatReqMessage>(),
    IdOnly(LankoId::ConfigStatReqMessage),
    IdOnly(LankoId::TimeDateReqMessage),
    IdOnly(LankoId::ButtonTemplateReqMessage),
    IdOnly(LankoId::VersionReqMessage),
    Entry<CapabilitiesResMessage>(),
    Entry<AlarmMessage>(),
    Entry<MulticastMediaReceptionAck>(),
    Entry<OpenReceiveChannelAck>(),
    Entry<ConnectionStatisticsRes>(),
    Entry<OffHookWithCgpnMessage>(),
    Entry<SoftKeyEventMessage>(),
    IdOnly(LankoId::UnregisterMessage),
    IdOnly(LankoId::SoftKeyTemplateReqMessage),
    Entry<RegisterTokenReqMessage>(),
    Entry<HeadsetStatusMessage>(),
    Entry<RegisterAvailableLinesMessage>(),
    Entry<StationFeatureStatReqMessage>(),
    Entry<RegisterAckMessage>(),
    Entry<StartToneMessage>(),
    Entry<StopToneMessage>(),
    Entry<SetRingerMessage>(),
    Entry<SetLampMessage>(),
    Entry<SetSpeakerModeMessage>(),
    Entry<StartMediaTransmission>(),
    Entry<StopMediaTransmission>(),
    Entry<CallInfoMessage>(),
    Entry<ForwardStatMessage>(),
    Entry<SpeedDialStatMessage>(),
    Entry<LineStatMessage>(),
    Entry<ConfigStatMessage>(),
    Entry<DefineTimeDate>(),
    Entry<ButtonTemplateMessage>(),
    Entry<VersionMessage>(),
    IdOnly(LankoId::ClearDisplay),
    IdOnly(LankoId::CapabilitiesReqMessage),
    Entry<RegisterRejectMessage>(),
    Entry<ResetMessage>(),
    IdOnly(LankoId::KeepAliveAckMessage),
    Entry<StartMulticastMediaReception>(),
    Entry<StopMulticastMediaReception>(),
    Entry<OpenReceiveChannel>(),
    Entry<CloseReceiveChannel>(),
    Entry<ConnectionStatisticsReq>(),
    Entry<SoftKeyTemplateResMessage>(),
    Entry<SoftKeySetResMessage>(),
    Entry<SelectSoftKeysMessage>(),
    Entry<CallStateMessage>(),
    Entry<DisplayPromptStatusMessage>(),
    Entry<ClearPromptStatusMessage>(),
    Entry<DisplayNotifyMessage>(),
    IdOnly(LankoId::ClearNotifyMessage),
    IdOnly(LankoId::UnregisterAckMessage),
    IdOnly(LankoId::RegisterTokenAck),
    Entry<DialedNumberMessage>(),
    Entry<StationDisplayPriNotifyMessage>(),
    Entry<ClearPriNotifyMessage>(),
    Entry<StationQPCPRegisterTokenReq>(),
    Entry<StationQPCPRegisterTokenAck>(),
    Entry<StationQPCPRegisterTokenReject>(),
};
// Forces whoever adds or removes an entry to confirm the new count. It does not notice an id
// entered twice; Find would then use the first entry.
static_assert(sizeof kEntries / sizeof kEntries[0] == 70);

// A linear search, so the order of the table has no effect on the result as long as ids are
// unique. The pointer refers to static data and stays valid.
const FactoryEntry* Find(uint32_t id) {
  for (const auto& entry : kEntries)
    if (entry.id == id) return &entry;
  return nullptr;
}

}  // namespace

ILankoMsg* CreateLankoMessage(uint32_t id) {
  const FactoryEntry* entry = Find(id);
  if (!entry) return nullptr;
  // LankoEmptyMessage serves many ids and so has to be told which one it stands for; the classes
  // made by create know their own.
  return entry->create ? entry->create() : new LankoEmptyMessage(id);
}

size_t LankoMinimumSize(uint32_t id) {
  const FactoryEntry* entry = Find(id);
  return entry ? entry->minimumSize : 0;
}

LankoDecodeStatus DecodeLankoMessage(const uint8_t* payload, size_t length, std::unique_ptr<ILankoMsg>& message) {
  // Cleared first, so after every refusal the caller holds null and not the message of an earlier
  // call.
  message.reset();
  if (!payload || length < 4) return LankoDecodeStatus::TooShort;
  uint32_t id;
  // Copied rather than read through a cast pointer, because the payload may lie at an address not
  // aligned for a uint32_t. The bytes are taken in the host's order.
  std::memcpy(&id, payload, 4);
  const FactoryEntry* entry = Find(id);
  if (!entry) return LankoDecodeStatus::UnknownId;
  // Checked before the object is created, so a short payload costs no allocation.
  if (length < entry->minimumSize) return LankoDecodeStatus::TooShort;
  message.reset(CreateLankoMessage(id));
  // The smaller length guards both sides. With a Size of 40 and a minimum of 20, a payload of 24
  // bytes fills the first 24 and leaves 16 at their defaults, while one of 100 bytes is cut to 40.
  std::memcpy(message->Data(), payload, std::min(length, static_cast<size_t>(message->Size())));
  return LankoDecodeStatus::Decoded;
}
