// The library's exported functions.
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "config/ConfigBlock.h"
#include "config/SmallServices.h"
#include "config/Trace.h"
#include "config/XkuConfig.h"
#include "config/XkuUtils.h"

namespace {

// Per-process log settings; the library itself reads none of them back.
struct LogSettings {
  std::string path;
  std::string fileName = "ZVXKUCallInfo.log";
  std::string debugHeader;
};

LogSettings& Settings() {
  static LogSettings settings;
  return settings;
}

// A configuration object for the length of one export call.
class ScopedObject {
 public:
  ScopedObject() : object_(CreateUtilsObject()) {}
  ~ScopedObject() { DestroyUtilsObject(object_); }
  ScopedObject(const ScopedObject&) = delete;
  ScopedObject& operator=(const ScopedObject&) = delete;
  IXKUUtils* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  IXKUUtils* object_;
};

// Load, change, save: how the one-shot password setters keep a password in the file.
template <typename Change>
void ChangeThroughFile(Change change) {
  ScopedObject object;
  if (!object) return;
  object->load(object->GetConfigFilePath());
  change(*object.operator->());
  object->save(object->GetConfigFilePath());
}

}  // namespace

extern "C" {

IXKUUtils* CreateUtilsObject() {
  const xku::SharedConfig* shared = xku::AttachSharedConfig();
  if (shared == nullptr) return nullptr;
  return new (std::nothrow) XkuConfig(*shared);
}

void DestroyUtilsObject(IXKUUtils* object) { delete object; }

void SetSIPPassword(const char* password) {
  if (password == nullptr) return;
  ChangeThroughFile([&](IXKUUtils& config) { config.SetSIPPassword(password); });
}

void SetMAPIPassword(const char* password) {
  if (password == nullptr) return;
  ChangeThroughFile([&](IXKUUtils& config) { config.SetMAPIPassword(password); });
}

const char* GetLogPath() {
  Settings().path.clear();
  ScopedObject object;
  if (object) {
    const char* file = object->GetConfigFilePath();
    // Only a missing file is made from the block: one that is there but does not parse (being written by
    // hand, or damaged) is the user's settings and stays as it is.
    struct stat info {};
    if (!object->load(file)) {
      if (::stat(file, &info) != 0) {
        object->save(file);
      } else {
        xku::Trace("<<XkuUtils>>GetLogPath - %s cannot be read - left as it is\n", file);
      }
    }
  }
  return Settings().path.c_str();
}

int SetLogPath(const char* path) {
  Settings().path = path ? path : "";
  ScopedObject object;
  if (!object) return 0;
  return object->save(object->GetConfigFilePath()) ? 1 : 0;
}

bool SetLogFileName(const char* name) {
  GetLogPath();
  Settings().fileName = name ? name : "";
  return true;
}

bool SetDebugHeader(const char* header) {
  Settings().debugHeader = header ? header : "";
  return true;
}

int GetCurrentLocaleDateTime(const char* input, char* output, size_t outputSize) {
  std::string text;
  const int result = xku::FormatLocaleDateTime(input, text);
  if (result != 0) return result;
  if (output == nullptr || outputSize == 0) return 3;
  const size_t length = std::min(text.size(), outputSize - 1);
  std::memcpy(output, text.data(), length);
  output[length] = '\0';
  return 0;
}

bool IsEnableLogging() { return false; }

}  // extern "C"

void ReadSettingsUnchanged(IXKUUtils* object, const std::function<void(IXKUUtils&)>& read) {
  // Every object the library hands out is one of its own.
  if (object != nullptr) static_cast<XkuConfig*>(object)->ReadUnchanged(read);
}
