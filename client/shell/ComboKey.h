// One hot-key combination as its virtual-key codes, with its canonical text ("Ctrl+Shift") in narrow and wide form.
#pragma once

#include <string>
#include <vector>

class CComboKey {
 public:
  static constexpr int kUnknownKey = -1;

  CComboKey() = default;
  explicit CComboKey(const char* text) { set(text); }

  // Parses key names separated by any of "+-_^" (a run counts as one); a name not in the table gives -1.
  void set(const char* text);
  void pushBack(int code);
  void pushBack(const char* name);
  // The last code, which is removed; -1 and no change on an empty combination.
  int popBack();
  const std::string& toStringAnsi() const { return text_; }
  const std::u16string& toStringUnicode() const { return wideText_; }
  void clear();
  const std::vector<int>& keys() const { return keys_; }

  // Same length and, with "-", "_" and "^" read as "+", equal without regard to case; false for a null text.
  static bool match(const char* a, const char* b);
  // The code of a key name (without regard to case), or -1.
  static int CodeOf(const char* name);

 private:
  void Rebuild();

  std::vector<int> keys_;
  std::string text_;
  std::u16string wideText_;
};
