/*
 * Holds the library's constant process object and component version table, and gives callers
 * access to the configuration store. Each configuration call opens its own store through
 * OpenStore, so none is kept between calls. Null text arguments go through OrEmpty first and reach
 * the store as empty strings.
 */
#include "phoneproto/LankoComponent.h"

#include <cstring>
#include <string>

#include "phoneproto/ZvLankoApi.h"
#include "platform/ptlib/config.h"

namespace {

// Constant-initialised: it exists from the moment the library is loaded.
constexpr ZorvaneLanko kProcess{"ZorvaneLanko", "Zorvane", "LankoComponent", 4, 7, 2, 134};

struct ComponentVersion {
  const char* name;
  uint32_t version;
};
constexpr ComponentVersion kComponents[] = {{"ZvLanko", 12}, {"ZvRtp", 1}, {"ZvRecord", 1}};

const char* OrEmpty(const char* text) { return text ? text : ""; }

platform::ConfigStore OpenStore(const char* application, const char* section) {
  return platform::ConfigStore(OrEmpty(application), OrEmpty(section));
}

}  // namespace

const ZorvaneLanko& LankoProcess() { return kProcess; }

uint32_t GetComponentVersionInLankoDll(const char* component) {
  if (!component) return 0;
  for (const auto& row : kComponents)
    if (std::strcmp(row.name, component) == 0) return row.version;
  return 0;
}

// With fallback 5 and no stored key, the store hands back the probe 16777215, HasKey says no, and
// 5 is returned, after being stored if writeBack is non-zero.
int32_t ReadConfigInt(const char* application, const char* section, const char* key, int32_t fallback,
                      int writeBack) {
  platform::ConfigStore store = OpenStore(application, section);
  // A probe that differs from the default tells a stored value from an absent key.
  const int32_t probe = fallback == 16777215 ? 16777216 : 16777215;
  const int32_t value = static_cast<int32_t>(store.GetInteger(OrEmpty(key), probe));
  // A stored value may equal the probe, so only then is HasKey asked.
  if (value != probe || store.HasKey(OrEmpty(key))) return value;
  if (writeBack) store.SetInteger(OrEmpty(key), fallback);
  return fallback;
}

void ReadConfigString(const char* application, const char* section, const char* key, const char* fallback,
                      IConfigStringReceiver* receiver) {
  const std::string text = OpenStore(application, section).GetString(OrEmpty(key), OrEmpty(fallback));
  // The pointer leads into a local string and is good only during the callback.
  if (receiver) receiver->OnConfigString(text.c_str());
}

void WriteConfigInt(const char* application, const char* section, const char* key, int32_t value) {
  OpenStore(application, section).SetInteger(OrEmpty(key), value);
}
