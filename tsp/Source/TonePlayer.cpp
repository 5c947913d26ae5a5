/*
 * Routes the making of line players through one atomically swapped function pointer, so a new
 * creator affects only players made afterwards.
 */
#include "tsp/Source/TonePlayer.h"

#include <atomic>

namespace {
std::atomic<CreateToneThreadFn> g_creator{&CreateToneThread};
}  // namespace

CreateToneThreadFn GetToneThreadCreator() { return g_creator.load(); }

void SetToneThreadCreator(CreateToneThreadFn creator) { g_creator = creator ? creator : &CreateToneThread; }

ITone* CreateLinePlayer(const char* deviceName, IToneCallback* callback) {
  return g_creator.load()(deviceName, callback);
}
