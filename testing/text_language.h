// A language manager that knows only the texts a test gives it; every other resource is the caller's default.
#pragma once

#include <map>
#include <string>

#include "language/IXKULanguage.h"

namespace testing_support {

class TextLanguage : public IXKULanguage {
 public:
  explicit TextLanguage(std::map<UINT, std::u16string> texts) : texts_(std::move(texts)) {}
  ~TextLanguage() override = default;
  void AddDelegate(zvLanguageDelegate*) override {}
  ILanguageList* GetAvailableLanguages() override { return nullptr; }
  bool LoadLanguageInList(int) override { return false; }
  bool LoadLanguage(LANGID) override { return false; }
  void LookupExeLanguage() override {}
  const char16_t* GetString(UINT id, const char16_t* defaultText) override {
    auto found = texts_.find(id);
    return found == texts_.end() ? defaultText : found->second.c_str();
  }
  HMENU GetMenu(UINT, HMENU menu) override { return menu; }
  HBITMAP GetBitmap(UINT, HBITMAP bitmap) override { return bitmap; }
  HICON GetIcon(UINT, HICON icon) override { return icon; }
  HWND GetDialog(UINT, HWND, DLGPROC, LPARAM, HWND dialog) override { return dialog; }
  HCURSOR GetCursor(UINT, HCURSOR cursor) override { return cursor; }
  const char* GetDllFullPath() override { return ""; }
  void SetDllFullPath(const char*) override {}
  bool IsSingleton() override { return false; }
  HFONT GetFont(LANGID) override { return nullptr; }
  HFONT GetCurrentFont() override { return nullptr; }
  ILanguageInfo* GetCurrentLanguageInfo() override { return nullptr; }
  void SetDebugLevel(int) override {}

 private:
  std::map<UINT, std::u16string> texts_;
};

// Puts a language manager in the place a window keeps its own (null for none) until the scope ends, however it ends.
class LanguageInPlace {
 public:
  LanguageInPlace(IXKULanguage*& place, IXKULanguage* language) : place_(place), own_(place) { place_ = language; }
  ~LanguageInPlace() { place_ = own_; }
  LanguageInPlace(const LanguageInPlace&) = delete;
  LanguageInPlace& operator=(const LanguageInPlace&) = delete;

 private:
  IXKULanguage*& place_;
  IXKULanguage* const own_;
};

}  // namespace testing_support
