// The languages a manager knows: one entry per language id, each with its resource libraries (packs, or
// the program itself) in the order they were found.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"

class zvLanguageInfo;
class CZvXKULanguage;

class zvResourceInstance {
 public:
  zvResourceInstance(zvLanguageInfo* language, std::string fileName);
  // Loads the pack once; null (and it stays so) when it cannot be loaded.
  xku::ResourcePack* LoadResource();
  xku::ResourcePack* module() const { return module_.get(); }
  const std::string& fileName() const { return fileName_; }

  // Null when the library lacks the text or it is empty; at most 511 UTF-16 characters.
  const char16_t* GetString(UINT id);
  HMENU GetMenu(UINT id);
  HBITMAP GetBitmap(UINT id);
  HICON GetIcon(UINT id);
  HWND GetDialog(UINT id, HWND parent, DLGPROC procedure, LPARAM initParam);
  HCURSOR GetCursor(UINT id);

 private:
  std::string fileName_;
  zvLanguageInfo* language_;
  std::unique_ptr<xku::ResourcePack> module_;
  bool tried_ = false;
  std::mutex lock_;  // the string cache
  std::unordered_map<UINT, std::u16string> strings_;
};

class zvLanguageInfo : public ILanguageInfo {
 public:
  zvLanguageInfo(LANGID langId, CZvXKULanguage* manager);
  ~zvLanguageInfo() override;

  void SetLanguageId(LANGID langId);
  zvResourceInstance* AddResourceLibrary(const std::string& path);
  zvResourceInstance* GetResourceLibrary(int index);
  int GetResourceCount() const { return static_cast<int>(libraries_.size()); }

  LANGID GetLanguageId() override { return langId_; }
  const char* GetEnglishName() override { return englishName_; }
  const char16_t* GetNativeName() override { return nativeName_; }
  HBITMAP GetCountryFlag(UINT bitmapId) override;
  HBITMAP GetCountryFlagMask(UINT bitmapId) override;
  const char* GetAbbreviation() override { return abbreviation_; }

 private:
  HBITMAP FindFlag(UINT bitmapId, std::unique_ptr<platform::ui::Image>& stored, const char* operation,
                   const char* what);

  LANGID langId_ = 0;
  char abbreviation_[4] = {};
  char englishName_[256] = {};
  char16_t nativeName_[256] = {};
  std::unique_ptr<platform::ui::Image> flag_, flagMask_;
  std::vector<std::unique_ptr<zvResourceInstance>> libraries_;
  CZvXKULanguage* manager_;
};

class LanguageList : public ILanguageList {
 public:
  ~LanguageList() override { Clear(); }
  ILanguageInfo* Get(int index) override;
  int GetCount() override;
  ILanguageInfo* FindLanguageInfo(LANGID langId) override;

  zvLanguageInfo* At(int index);
  void Add(zvLanguageInfo* info);
  void Clear();

 private:
  std::recursive_mutex lock_;
  std::vector<zvLanguageInfo*> entries_;
};
