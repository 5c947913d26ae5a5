// The runs of an audio channel thread: one sends what an encoder reads as RTP packets, one decodes what the
// session's receive ring hands out. Each returns when its codec or its side of the session fails or is closed.
#pragma once

#include <memory>

#include "phoneproto/media/Capabilities.h"
#include "phoneproto/media/H323Codec.h"
#include "phoneproto/media/RtpUdp.h"

// Packets of the capability's transmit frames per packet, the marker at the start of each talk burst.
void TransmitAudio(H323Codec& encoder, const H323AudioCapability& capability, RTP_Session& session);
// Packets of another payload type are dropped until eight in a row switch the expected type.
void ReceiveAudio(H323Codec& decoder, const H323AudioCapability& capability, RTP_UDP& session);
// The capability's codec for one of these runs, with silence detection off: every frame is sent or played.
std::unique_ptr<H323Codec> CreateRunCodec(const H323AudioCapability& capability, H323Codec::Direction direction);
