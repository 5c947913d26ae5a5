// The desktop client's messaging layer: payload text, building payloads, and the message classes that read
// what the hub delivers.
#pragma once

#include "client/messaging/ContactRecords.h"
#include "client/messaging/DirectoryResults.h"
#include "client/messaging/EventMessages.h"
#include "client/messaging/LineMessages.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/messaging/PayloadText.h"
