// The message factory: a new message object for each id that has a class, and the decoding of a received
// payload into such an object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "phoneproto/LankoMsg.h"
#include "phoneproto/LankoRawMessages.h"

// A new message of the id's class with its defaults, or null for an id without a class. The caller deletes it.
ILankoMsg* CreateLankoMessage(uint32_t id);

// The fewest payload bytes that a message of this id may arrive with: its size, except for the few messages
// that servers send short and whose missing fields keep their defaults. 0 for an id without a class.
size_t LankoMinimumSize(uint32_t id);

// Builds the message of a received payload: its defaults, then the first min(length, Size) received bytes.
// A payload shorter than its minimum size is refused and nothing of it is decoded.
LankoDecodeStatus DecodeLankoMessage(const uint8_t* payload, size_t length, std::unique_ptr<ILankoMsg>& message);
