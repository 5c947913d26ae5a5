// The value objects of the boundary: payload, event name and user agent.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "platform/portlib/containers.h"

// An owned copy of a text that may be absent.
class OptionalText {
 public:
  void Set(const char* text) {
    present_ = text != nullptr;
    text_ = text ? text : "";
  }
  const char* Get() const { return present_ ? text_.c_str() : nullptr; }
  bool Present() const { return present_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool present_ = false;
};

// Texts equal character for character; two absent texts are equal, an absent and a present one are not.
bool SameText(const char* a, const char* b);
// The same without regard to case.
bool SameTextNoCase(const char* a, const char* b);
// The user-agent rule: ports equal, names equal (case counts), hosts equal without regard to case.
bool SameUserAgent(const char* name, const char* host, int port, ISIPoraUserAgent* other);

class SIPoraPayload : public ISIPoraPayload {
 public:
  explicit SIPoraPayload(int capacity);
  void Release() override { delete this; }
  void SetData(const char* bytes, int length) override;
  const char* GetData() override { return data_.get(); }
  void SetSize(int size) override;
  int GetSize() override { return size_; }
  void Allocate(int capacity) override;
  int GetCapacity() override { return capacity_; }
  void Clear() override;
  char* GetBuffer() override { return data_.get(); }
  char* GetString() override { return data_.get(); }
  bool IsEqual(ISIPoraPayload* other) override;
  void CopyFrom(ISIPoraPayload* other) override;

 private:
  // One byte more than the capacity stays NUL, so the buffer always reads as a text.
  std::unique_ptr<char[]> data_;
  int capacity_ = 0;
  int size_ = 0;
};

class SIPoraEvent : public ISIPoraEvent, public platform::Containable {
 public:
  explicit SIPoraEvent(const char* name) { name_.Set(name); }
  void Release() override { delete this; }
  void SetName(const char* name) override { name_.Set(name); }
  const char* GetName() override { return name_.Get(); }
  bool IsEqual(ISIPoraEvent* other) override;
  bool Matches(ISIPoraEvent* other) override;
  bool MatchedBy(ISIPoraEvent* other) override;
  ISIPoraEvent* Clone() override { return new SIPoraEvent(name_.Get()); }

  // In containers events are one when their names differ only in case.
  const char* ContainableType() const override { return "SIPoraEvent"; }
  size_t Hash() const override;
  int CompareTo(const platform::Containable& other) const override;

  // The token rule: pattern against name; false when either is absent.
  static bool PatternMatches(const char* pattern, const char* name);
  // The dot-separated tokens the rule compares; empty ones do not count.
  static std::vector<std::string_view> Tokens(const char* name);

 private:
  OptionalText name_;
};

class SIPoraUserAgent : public ISIPoraUserAgent, public platform::Containable {
 public:
  SIPoraUserAgent() = default;
  void Release() override { delete this; }
  void SetName(const char* name) override { name_.Set(name); }
  const char* GetName() override { return name_.Get(); }
  void SetHost(const char* host) override { host_.Set(host); }
  const char* GetHost() override { return host_.Get(); }
  void SetPort(int port) override { port_ = port; }
  int GetPort() override { return port_; }
  void SetTag(int tag) override { tag_ = tag; }
  int GetTag() override { return tag_; }
  bool IsEqual(ISIPoraUserAgent* other) override;
  void CopyFrom(ISIPoraUserAgent* other) override;

  // The hash key is the name.
  const char* ContainableType() const override { return "SIPoraUserAgent"; }
  size_t Hash() const override { return std::hash<std::string>()(name_.Text()); }
  int CompareTo(const platform::Containable& other) const override;

 private:
  OptionalText name_;
  OptionalText host_;
  int port_ = 0;
  int tag_ = 0;
};
