#include "tsp/Source/TonePlayer.h"

#include <atomic>

namespace {
std::atomic<CreateToneThreadFn> g_creator{&TonePlayerStub};
}  // namespace

CreateToneThreadFn GetToneThreadCreator() { return g_creator.load(); }

void SetToneThreadCreator(CreateToneThreadFn creator) { g_creator = creator ? creator : &TonePlayerStub; }

ITone* TonePlayerStub(const char* /*deviceName*/, IToneCallback* /*callback*/) { return nullptr; }

ITone* CreateToneThread(const char* deviceName, IToneCallback* callback) {
  return g_creator.load()(deviceName, callback);
}
