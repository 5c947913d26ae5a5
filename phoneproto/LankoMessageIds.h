// The ids of the Lanko messages, by the names under which they are traced.
#pragma once

#include <cstdint>

namespace LankoId {

// From the station to the server.
inline constexpr uint32_t KeepAliveMessage = 0x0;  // travels both ways
// The values are the ids that stand in the first four bytes of a payload, so they are fixed by the
// protocol and must not be renumbered.
inline constexpr uint32_t RegisterMessage = 0x1;
inline constexpr uint32_t IpPortMessage = 0x2;
inline constexpr uint32_t KeypadButtonMessage = 0x3;  // travels both ways
inline constexpr uint32_t EnblocCallMessage = 0x4;
inline constexpr uint32_t StimulusMessage = 0x5;
inline constexpr uint32_t OffHookMessage = 0x6;
inline constexpr uint32_t OnHookMessage = 0x7;
// The numbering has gaps: 0x8 has no constant here, and the factory answers such an id with
// UnknownId.
inline constexpr uint32_t ForwardStatReqMessage = 0x9;
inline constexpr uint32_t SpeedDialStatReqMessage = 0xA;
inline constexpr uint32_t LineStatReqMessage = 0xB;
inline constexpr uint32_t ConfigStatReqMessage = 0xC;
inline constexpr uint32_t TimeDateReqMessage = 0xD;
// Sent by both discovery variants once they are registered; the ButtonTemplateMessage that comes
// back holds the lines.
inline constexpr uint32_t ButtonTemplateReqMessage = 0xE;
inline constexpr uint32_t VersionReqMessage = 0xF;
// The answer to CapabilitiesReqMessage (0x9B), so the two directions use different ids for one
// exchange.
inline constexpr uint32_t CapabilitiesResMessage = 0x10;
inline constexpr uint32_t AlarmMessage = 0x20;
inline constexpr uint32_t MulticastMediaReceptionAck = 0x21;
inline constexpr uint32_t OpenReceiveChannelAck = 0x22;
inline constexpr uint32_t ConnectionStatisticsRes = 0x23;
inline constexpr uint32_t OffHookWithCgpnMessage = 0x24;
// Has a trace name in LankoMsg.cpp but no factory entry, so CreateLankoMessage returns null for
// it.
inline constexpr uint32_t SoftKeySetReqMessage = 0x25;
inline constexpr uint32_t SoftKeyEventMessage = 0x26;
inline constexpr uint32_t UnregisterMessage = 0x27;
inline constexpr uint32_t SoftKeyTemplateReqMessage = 0x28;
// Answered by RegisterTokenAck (0x11A). The token does not register the phone; RegisterMessage
// still has to follow.
inline constexpr uint32_t RegisterTokenReqMessage = 0x29;
inline constexpr uint32_t HeadsetStatusMessage = 0x2B;
inline constexpr uint32_t RegisterAvailableLinesMessage = 0x2D;
inline constexpr uint32_t StationFeatureStatReqMessage = 0x34;
// This id and the next have no factory entry: LankoMinimumSize gives 0 and DecodeLankoMessage
// gives UnknownId for them.
inline constexpr uint32_t DeviceToUserDataVersion1IdMessage = 0x41;
inline constexpr uint32_t DeviceToUserResponseDataVersion1IdMessage = 0x42;
// 0x8000 is 32768, far outside the 286 slots of the name table, so LankoMessageName returns null
// although the factory can build the message.
inline constexpr uint32_t StationQPCPRegisterTokenReq = 0x8000;

// From the server to the station.
inline constexpr uint32_t RegisterAckMessage = 0x81;
inline constexpr uint32_t StartToneMessage = 0x82;
inline constexpr uint32_t StopToneMessage = 0x83;
inline constexpr uint32_t SetRingerMessage = 0x85;
inline constexpr uint32_t SetLampMessage = 0x86;
inline constexpr uint32_t SetSpeakerModeMessage = 0x88;
inline constexpr uint32_t StartMediaTransmission = 0x8A;
inline constexpr uint32_t StopMediaTransmission = 0x8B;
inline constexpr uint32_t CallInfoMessage = 0x8F;
inline constexpr uint32_t ForwardStatMessage = 0x90;
inline constexpr uint32_t SpeedDialStatMessage = 0x91;
inline constexpr uint32_t LineStatMessage = 0x92;
inline constexpr uint32_t ConfigStatMessage = 0x93;
inline constexpr uint32_t DefineTimeDate = 0x94;
inline constexpr uint32_t ButtonTemplateMessage = 0x97;
inline constexpr uint32_t VersionMessage = 0x98;
inline constexpr uint32_t ClearDisplay = 0x9A;
inline constexpr uint32_t CapabilitiesReqMessage = 0x9B;
// One of two final answers to a registration, the other being RegisterAckMessage; it carries a
// text that discovery reports to the user.
inline constexpr uint32_t RegisterRejectMessage = 0x9D;
inline constexpr uint32_t ResetMessage = 0x9F;
inline constexpr uint32_t KeepAliveAckMessage = 0x100;
inline constexpr uint32_t StartMulticastMediaReception = 0x101;
inline constexpr uint32_t StopMulticastMediaReception = 0x103;
inline constexpr uint32_t OpenReceiveChannel = 0x105;
inline constexpr uint32_t CloseReceiveChannel = 0x106;
inline constexpr uint32_t ConnectionStatisticsReq = 0x107;
inline constexpr uint32_t SoftKeyTemplateResMessage = 0x108;
inline constexpr uint32_t SoftKeySetResMessage = 0x109;
// The ids are hexadecimal, so 0x109 is not followed directly by 0x110: 0x10A to 0x10F lie between
// them without a constant.
inline constexpr uint32_t SelectSoftKeysMessage = 0x110;
inline constexpr uint32_t CallStateMessage = 0x111;
inline constexpr uint32_t DisplayPromptStatusMessage = 0x112;
inline constexpr uint32_t ClearPromptStatusMessage = 0x113;
inline constexpr uint32_t DisplayNotifyMessage = 0x114;
inline constexpr uint32_t ClearNotifyMessage = 0x115;
inline constexpr uint32_t UnregisterAckMessage = 0x118;
// 0x11A is 282, the highest id that has a text in the name table.
inline constexpr uint32_t RegisterTokenAck = 0x11A;
// 0x11D is 285, the last index of the name table. Its slot is left null, because that table names
// just messages without a payload class.
inline constexpr uint32_t DialedNumberMessage = 0x11D;
// Not in the factory table, although the request for it, 0x34, is.
inline constexpr uint32_t StationFeatureStatMessage = 0x11F;
inline constexpr uint32_t StationDisplayPriNotifyMessage = 0x120;
inline constexpr uint32_t ClearPriNotifyMessage = 0x121;
inline constexpr uint32_t UserToDeviceDataVersion1IdMessage = 0x13F;
// From here to 0x14A none of the V2 ids has a factory entry, so DecodeLankoMessage refuses them
// with UnknownId and they need handling elsewhere.
inline constexpr uint32_t StationConfigStatV2Message = 0x142;
inline constexpr uint32_t StationDisplayNotifyV2Message = 0x143;
inline constexpr uint32_t StationDisplayPriNotifyV2Message = 0x144;
inline constexpr uint32_t StationDisplayPromptStatusV2Message = 0x145;
// Shares its trace name with 0x11F, so a trace that shows the name alone does not tell which of
// the two forms arrived.
inline constexpr uint32_t StationFeatureStatV2Message = 0x146;  // traced as StationFeatureStatMessage
inline constexpr uint32_t StationLineStatV2Message = 0x147;
inline constexpr uint32_t StationSpeedDialStatV2Message = 0x149;
inline constexpr uint32_t StationCallInfoV2Message = 0x14A;
// Like the other two QPCP ids it has a factory entry but lies beyond the name table.
inline constexpr uint32_t StationQPCPRegisterTokenAck = 0x8100;
inline constexpr uint32_t StationQPCPRegisterTokenReject = 0x8101;

}  // namespace LankoId
