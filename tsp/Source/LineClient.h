// Where a line device gets its phone protocol client: a phone without audio from the protocol library's
// CreateZvLanko, a soft phone (with audio) from its CreateZvLankoPhone. Tests may set a creator of their own.
#pragma once

#include "phoneproto/ZvLanko.h"

using CreateLineClientFn = ZvLanko* (*)(bool softPhone, ZvLankoEvent* events);

// The library's clients: CreateZvLanko for a phone without audio, CreateZvLankoPhone for a soft phone.
ZvLanko* LibraryLineClient(bool softPhone, ZvLankoEvent* events);

CreateLineClientFn GetLineClientCreator();
// None puts LibraryLineClient back.
void SetLineClientCreator(CreateLineClientFn creator);

// The client for this line from the creator in use, or none when it cannot be made.
ZvLanko* CreateLineClient(bool softPhone, ZvLankoEvent* events);
