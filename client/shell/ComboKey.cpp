/*
 * Turns hot-key text into a list of virtual-key codes and back into one canonical spelling. The
 * text is split at the separators and each name looked up with CodeOf; later codes are added or
 * taken at the end of the list. A change to the list is followed by Rebuild, which writes both
 * strings anew, so the codes are the source and the strings merely follow them.
 */
#include "client/shell/ComboKey.h"

#include <strings.h>

#include <cstring>

#include "common/StringTokenizer.h"

namespace {

constexpr const char* kSeparators = "+-_^";

// Names read when parsing, and the name each code is written with.
constexpr struct {
  // The right-hand names share the code of the plain ones, so "right ctrl-shift" is kept as 17, 16
  // and written back as "Ctrl+Shift".
  const char* name;
  int code;
} kParsed[] = {{"Ctrl", 17},        {"Right Ctrl", 17}, {"Alt", 18},     {"Right Alt", 18},
               {"Shift", 16},       {"Right Shift", 16}, {"Insert", 45}, {"Scroll Lock", 145},
               {"Pause", 19}};
constexpr struct {
  int code;
  const char* name;
} kWritten[] = {{17, "Ctrl"}, {18, "Alt"}, {16, "Shift"}, {45, "Insert"}, {145, "Scroll Lock"}, {19, "Pause"}};

const char* NameOf(int code) {
  for (const auto& entry : kWritten)
    if (entry.code == code) return entry.name;
  return "";
}

bool IsLooseSeparator(char c) { return c == '-' || c == '_' || c == '^'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int CComboKey::CodeOf(const char* name) {
  if (!name) return kUnknownKey;
  for (const auto& entry : kParsed)
    if (strcasecmp(entry.name, name) == 0) return entry.code;
  return kUnknownKey;
}

void CComboKey::set(const char* text) {
  clear();
  if (!text) return;
  StringTokenizer parts(text, kSeparators);
  while (const char* part = parts.nextToken()) keys_.push_back(CodeOf(part));
  Rebuild();
}

void CComboKey::pushBack(int code) {
  keys_.push_back(code);
  Rebuild();
}

void CComboKey::pushBack(const char* name) { pushBack(CodeOf(name)); }

// A result of -1 can also be a stored unknown key; keys() tells that apart from an empty list
// beforehand.
int CComboKey::popBack() {
  if (keys_.empty()) return kUnknownKey;
  int last = keys_.back();
  keys_.pop_back();
  Rebuild();
  return last;
}

void CComboKey::clear() {
  keys_.clear();
  text_.clear();
  wideText_.clear();
}

void CComboKey::Rebuild() {
  text_.clear();
  for (int code : keys_) {
    // One unknown key replaces the whole text: codes 17, -1 give "Unknown", not "Ctrl+Unknown".
    // Once popBack removes it the text is "Ctrl" again.
    if (code < 0) {
      text_ = "Unknown";
      break;
    }
    text_ += NameOf(code);
    text_ += '+';
  }
  if (!text_.empty() && text_.back() == '+') text_.pop_back();
  wideText_.assign(text_.begin(), text_.end());  // the key names are ASCII
}

bool CComboKey::match(const char* a, const char* b) {
  if (!a || !b) return false;
  size_t length = std::strlen(a);
  if (length != std::strlen(b)) return false;
  for (size_t i = 0; i < length; ++i) {
    // a position where either text holds "-", "_" or "^" holds "+" in both
    if (IsLooseSeparator(a[i]) || IsLooseSeparator(b[i])) continue;
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}
