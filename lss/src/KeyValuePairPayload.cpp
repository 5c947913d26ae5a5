/*
 * Copies a text, splits the copy into lines and each line at its first "=", and keeps the key and
 * value strings, which the object owns and frees. GetValue looks them up by a linear search.
 */
#include "lss/src/KeyValuePairPayload.h"

#include <cstring>

#include "common/StringTokenizer.h"
#include "lss/src/MultiCriticalSection.h"

// The caller frees the copy with delete[] and must keep offset and length within text, as neither
// is checked.
char* CopySubstring(const char* text, int offset, int length) {
  if (!text) return nullptr;
  char* copy = new char[static_cast<size_t>(length) + 1];
  std::memcpy(copy, text + offset, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

KeyValuePairPayload::KeyValuePairPayload(const char* text) {
  if (!text) return;
  text_ = CopySubstring(text, 0, static_cast<int>(std::strlen(text)));
  StringTokenizer lines(text_, "\r\n");
  while (const char* line = lines.nextToken()) {
    int length = static_cast<int>(std::strlen(line));
    const char* equals = std::strchr(line, '=');
    if (!equals) {
      pairs_.push_back({CopySubstring(line, 0, length), nullptr});
      continue;
    }
    int keyLength = static_cast<int>(equals - line);
    // "Event=a=b" has length 9 and keyLength 5, which leaves 3 for "a=b"; "Event=" leaves 0 and
    // gets a null value.
    int valueLength = length - keyLength - 1;
    pairs_.push_back({CopySubstring(line, 0, keyLength),
                      valueLength > 0 ? CopySubstring(line, keyLength + 1, valueLength) : nullptr});
  }
}

KeyValuePairPayload::~KeyValuePairPayload() {
  for (auto& pair : pairs_) {
    delete[] pair.key;
    delete[] pair.value;
  }
  delete[] text_;
}

const char* KeyValuePairPayload::GetValue(const char* key) const {
  if (!key) return nullptr;
  for (const auto& pair : pairs_) {
    if (std::strcmp(pair.key, key) == 0) return pair.value;
  }
  return nullptr;
}
