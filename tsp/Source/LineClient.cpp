/*
 * Makes phone clients through one atomic function pointer, which starts at LibraryLineClient and
 * is never null, so CreateLineClient calls it unchecked; a swap affects only clients made
 * afterwards.
 */
#include "tsp/Source/LineClient.h"

#include <atomic>

namespace {
std::atomic<CreateLineClientFn> g_creator{&LibraryLineClient};
}  // namespace

ZvLanko* LibraryLineClient(bool softPhone, ZvLankoEvent* events) {
  return softPhone ? CreateZvLankoPhone(events) : CreateZvLanko(events);
}

CreateLineClientFn GetLineClientCreator() { return g_creator.load(); }

void SetLineClientCreator(CreateLineClientFn creator) { g_creator = creator ? creator : &LibraryLineClient; }

ZvLanko* CreateLineClient(bool softPhone, ZvLankoEvent* events) { return g_creator.load()(softPhone, events); }
