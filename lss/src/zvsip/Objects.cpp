// The small value objects of the library: events, payloads and strings.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "lss/src/zvsip/UserAgent.h"

namespace zvsip {
namespace {

class Event : public IZvSipEvent {
 public:
  explicit Event(std::string name) : name_(std::move(name)) {}
  // There is no reference count: one call ends the object and the text GetName returned.
  void Release() override { delete this; }
  const char* GetName() override { return name_.c_str(); }
  // Event package names are compared without case.
  bool Matches(IZvSipEvent* other) override { return other && strcasecmp(name_.c_str(), other->GetName()) == 0; }
  // The copy has its own lifetime and needs its own Release.
  IZvSipEvent* Clone() override { return new Event(name_); }

 private:
  std::string name_;
};

class Payload : public IZvSipPayload {
 public:
  // The extra zero byte keeps a completely filled body terminated: size 5 allocates 6 bytes.
  explicit Payload(int size) : body_(static_cast<size_t>(size) + 1, '\0') {}
  void Release() override { delete this; }
  char* GetBody() override { return body_.data(); }
  // A size out of range is ignored and the former one stays: with 6 bytes allocated, 5 is taken, 6
  // is not.
  void SetSize(int size) override {
    if (size >= 0 && size < static_cast<int>(body_.size())) size_ = size;
  }

  // Stays 0 until SetSize, so a body written without that call yields no bytes in PayloadBytes.
  int size_ = 0;
  std::vector<char> body_;
};

class String : public IZvSipString {
 public:
  explicit String(std::string text) : text_(std::move(text)) {}
  void Release() override { delete this; }
  const char* GetText() override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace

IZvSipEvent* CreateEvent(const char* name) { return name && *name ? new Event(name) : nullptr; }
IZvSipPayload* CreatePayload(int size) { return size >= 0 ? new Payload(size) : nullptr; }
IZvSipString* MakeString(const char* text) { return new String(text ? text : ""); }

// The bytes a payload carries, for the agent that sends it.
std::string PayloadBytes(IZvSipPayload* payload) {
  // The cast gives null for a null payload or another implementation of the interface; both read
  // as empty.
  auto* own = dynamic_cast<Payload*>(payload);
  if (!own) return {};
  return std::string(own->body_.data(), static_cast<size_t>(own->size_));
}

}  // namespace zvsip
