// A reader of texts made of key=value lines, parsed once at construction.
#pragma once

#include <memory>
#include <utility>
#include <vector>

class KeyValuePairPayload {
 public:
  explicit KeyValuePairPayload(const char* text);
  virtual ~KeyValuePairPayload();
  KeyValuePairPayload(const KeyValuePairPayload&) = delete;
  KeyValuePairPayload& operator=(const KeyValuePairPayload&) = delete;

  // The value of the first line whose key equals key exactly; null when none does or that line has no value.
  // The text stays valid while the reader lives.
  const char* GetValue(const char* key) const;
  size_t Count() const { return pairs_.size(); }

 private:
  struct Pair {
    char* key;
    char* value;  // null when absent
  };
  std::vector<Pair> pairs_;
  char* text_ = nullptr;
};
