// The ring and tone players the line device sounds its rings, tones and wave files on, behind an interface the
// provider owns. A player is made by the creator in use: the phone protocol library's player once it exports
// one, a scripted player in the tests, and until then TonePlayerStub, which makes none (the line then plays
// nothing, as it does when a player cannot be made).
#pragma once

// A player thread on one sound output device. Every operation takes the pointer its creator returned.
class ITone {
 public:
  virtual ~ITone() = default;
  virtual void Destroy() = 0;         // stops the player, waits for its thread and deletes it
  virtual void PrepareDestroy() = 0;  // asks the player to stop
  virtual void PlayWavFile(const char* file, int count) = 0;
  virtual void PlayTone(int tone, int duration) = 0;
  virtual void Stop() = 0;            // drops the sound now playing
  virtual bool HasError() = 0;        // true once the player has ended
};

// The player's owner; fireTone_Error comes on the player's thread when the sound device fails.
class IToneCallback {
 public:
  virtual ~IToneCallback() = default;
  virtual void fireTone_Error(int code, const char* text) = 0;
};

// Makes a player on the named device ("#" and the device index); none when it cannot.
using CreateToneThreadFn = ITone* (*)(const char* deviceName, IToneCallback* callback);

// The creator the line devices use; TonePlayerStub until another is set.
CreateToneThreadFn GetToneThreadCreator();
void SetToneThreadCreator(CreateToneThreadFn creator);

// Makes no player: the soft phone's player is not part of the phone protocol library yet.
ITone* TonePlayerStub(const char* deviceName, IToneCallback* callback);

// A player from the creator in use.
ITone* CreateToneThread(const char* deviceName, IToneCallback* callback);
