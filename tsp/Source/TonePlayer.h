// The ring and tone players the line device sounds its rings, tones and wave files on: the phone protocol
// library's player (CreateToneThread) unless another creator is set, as the tests do with a scripted player.
#pragma once

#include "phoneproto/ZvLankoApi.h"

// Makes a player on the named device ("#" and the device index); none when it cannot.
using CreateToneThreadFn = ITone* (*)(const char* deviceName, IToneCallback* callback);

// The creator the line devices use; null sets the library's CreateToneThread again.
CreateToneThreadFn GetToneThreadCreator();
void SetToneThreadCreator(CreateToneThreadFn creator);

// A player from the creator in use.
ITone* CreateLinePlayer(const char* deviceName, IToneCallback* callback);
