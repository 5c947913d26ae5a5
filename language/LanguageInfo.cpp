/*
 * Turns resource packs into texts, menus, images and dialogs for one language, and keeps the list
 * of known languages. A language entry owns its libraries in the order they were added, and adding
 * one tries to open its pack at once. Lookups then use the opened pack and yield null when it is
 * absent, so a caller can go on to the next library. Texts and flags are cached and stay owned
 * here, while menus, dialogs and other images pass to the caller. The list owns its entries and
 * deletes them when it is cleared.
 */
#include "language/LanguageInfo.h"

#include <cstdio>

#include "language/XkuLog.h"
#include "platform/base/base.h"
#include "platform/locale/locale.h"

using xku::Log;

// ---- zvResourceInstance -----------------------------------------------------------------------------------
zvResourceInstance::zvResourceInstance(zvLanguageInfo* language, std::string fileName)
    : fileName_(fileName.substr(0, 511)), language_(language) {}

// The attempt is recorded before anything can fail, so a pack that cannot be opened costs one try
// and one log entry, and later calls return null at once.
xku::ResourcePack* zvResourceInstance::LoadResource() {
  if (module_ || tried_) return module_.get();
  tried_ = true;
  std::string path = fileName_;
  if (path.empty()) {
    // The program's companion pack: its path with ".<abbreviation>.dll" in place of its extension.
    const char* abbreviation = language_->GetAbbreviation();
    // The abbreviation is empty when SetLanguageId found no facts for the id. Without it no
    // companion file name can be built.
    if (!abbreviation[0]) {
      Log::Error("zvResourceInstance::LoadResource - Attempt to load DLL for unsupported language. Language = %u\n",
                 language_->GetLanguageId());
      return nullptr;
    }
    std::filesystem::path program = platform::MainModulePath();
    if (program.empty()) {
      Log::Error("zvResourceInstance::LoadResource - can't get module file name");
      return nullptr;
    }
    // With the abbreviation "deu", a program path ending in "editor.exe" or plain "editor" gives
    // "editor.deu.dll".
    path = program.replace_extension(std::string(".") + abbreviation + ".dll").string();
  }
  std::string error;
  module_ = xku::ResourcePack::Open(path, &error);
  if (module_) {
    Log::Debug("CZvXKULanguage::GetResourceLibraryInstance - load satellite dll successfully:%s", path.c_str());
  } else {
    Log::Error("zvResourceInstance::LoadResource - %s", error.c_str());
  }
  return module_.get();
}

const char16_t* zvResourceInstance::GetString(UINT id) {
  // The lock covers the search and the insertion in the cache. The returned pointer outlives it
  // because an unordered_map does not move its elements when it grows, and no entry is changed or
  // erased while this object lives.
  std::lock_guard<std::mutex> guard(lock_);
  auto cached = strings_.find(id);
  if (cached != strings_.end()) return cached->second.c_str();
  if (!module_) {
    Log::Trace("zvResourceInstance::_LoadStringW - module NULL");
    return nullptr;
  }
  // Misses are not cached: an absent or empty text is looked up in the pack again on the next
  // call.
  const std::string* text = module_->String(id);
  if (!text) {
    Log::Error("zvResourceInstance::_LoadStringW - resource not found - key:%d", id);
    return nullptr;
  }
  std::u16string wide = xku::Utf8ToUtf16(*text);
  // At most units 0 to 510 are kept. If unit 510 is a high surrogate, its partner at 511 would be
  // lost, so the text ends at 510 units instead.
  if (wide.size() > 511) {
    // Do not cut a surrogate pair in half.
    size_t keep = (wide[510] >= 0xD800 && wide[510] <= 0xDBFF) ? 510 : 511;
    wide.resize(keep);
  }
  if (wide.empty()) {
    Log::Trace("zvResourceInstance::GetString - key:%d - 0 bytes loaded", id);
    return nullptr;
  }
  return strings_.emplace(id, std::move(wide)).first->second.c_str();
}

// These four create a new object per call, and release() hands it to the caller, who must free it.
// None of them opens the pack, so LoadResource must have run before.
HMENU zvResourceInstance::GetMenu(UINT id) { return module_ ? module_->LoadMenu(id).release() : nullptr; }
HBITMAP zvResourceInstance::GetBitmap(UINT id) { return module_ ? module_->LoadImage("bitmap", id).release() : nullptr; }
HICON zvResourceInstance::GetIcon(UINT id) { return module_ ? module_->LoadImage("icon", id).release() : nullptr; }
HCURSOR zvResourceInstance::GetCursor(UINT id) { return module_ ? module_->LoadImage("cursor", id).release() : nullptr; }

// The template lives until the dialog has been created from it and is freed on return. A missing
// pack or template gives an empty handle.
HWND zvResourceInstance::GetDialog(UINT id, HWND parent, DLGPROC procedure, LPARAM initParam) {
  if (!module_) return HWND{};
  auto dialog = module_->LoadDialog(id);
  return dialog ? platform::ui::CreateDialogFromTemplate(*dialog, parent, procedure, initParam) : HWND{};
}

// ---- zvLanguageInfo ---------------------------------------------------------------------------------------
zvLanguageInfo::zvLanguageInfo(LANGID langId, CZvXKULanguage* manager) : manager_(manager) {
  // The two name buffers are measured differently: the English one in bytes, the native one in 256
  // UTF-16 units, not in its size in bytes.
  SetLanguageId(langId);
  IXKULanguage::GetLanguageEnglishName(langId, englishName_, sizeof englishName_);
  IXKULanguage::GetLanguageNativeName(langId, nativeName_, 256);
}

zvLanguageInfo::~zvLanguageInfo() = default;

void zvLanguageInfo::SetLanguageId(LANGID langId) {
  langId_ = langId;
  const platform::LanguageFacts* facts = platform::FindLanguage(langId);
  if (facts) {
    // The buffer has four bytes, so an abbreviation is cut to three characters plus the
    // terminator.
    std::snprintf(abbreviation_, sizeof abbreviation_, "%s", facts->abbreviation);
  } else {
    abbreviation_[0] = 0;
    Log::Error("zvLanguageInfo::SetLanguageId - can't get abbrevition for language id:%d", langId);
  }
}

// The library keeps its place even when its pack fails to open, so the count includes it and its
// lookups return null. Entries are held by pointer, so the returned address stays valid when the
// vector grows.
zvResourceInstance* zvLanguageInfo::AddResourceLibrary(const std::string& path) {
  libraries_.push_back(std::make_unique<zvResourceInstance>(this, path));
  zvResourceInstance* library = libraries_.back().get();
  library->LoadResource();
  Log::Debug("zvLanguageInfo::AddResourceLibrary - resource count:%d", GetResourceCount());
  return library;
}

zvResourceInstance* zvLanguageInfo::GetResourceLibrary(int index) {
  if (index < 0 || index >= GetResourceCount()) {
    Log::Debug("zvLanguageInfo::GetResourceLibrary - index:%d out of bound - resource count:%d", index,
               GetResourceCount());
    return nullptr;
  }
  return libraries_[index].get();
}

// Searches the libraries in order and stores the first image found, after which bitmapId no longer
// matters. A failed search is not remembered, so a later call may succeed once a library has been
// added. The image remains owned by this entry and must not be freed by the caller.
HBITMAP zvLanguageInfo::FindFlag(UINT bitmapId, std::unique_ptr<platform::ui::Image>& stored, const char* operation,
                                 const char* what) {
  if (!stored) {
    for (int i = 0; i < GetResourceCount() && !stored; ++i) {
      stored.reset(libraries_[i]->GetBitmap(bitmapId));
      if (stored) {
        Log::Trace("zvLanguageInfo::%s - key:%d - %s found - resource#:%d", operation, bitmapId, what, i);
      }
    }
    if (!stored) {
      Log::Trace("zvLanguageInfo::%s - key:%d - %s not found", operation, bitmapId, what);
    }
  }
  return stored.get();
}

HBITMAP zvLanguageInfo::GetCountryFlag(UINT bitmapId) { return FindFlag(bitmapId, flag_, "GetCountryFlag", "flag"); }
HBITMAP zvLanguageInfo::GetCountryFlagMask(UINT bitmapId) { return FindFlag(bitmapId, flagMask_, "GetCountryFlagMask", "flag mask"); }

// ---- LanguageList -----------------------------------------------------------------------------------------
ILanguageInfo* LanguageList::Get(int index) {
  // The lock guards the vector, not the entry handed out: the pointer is good until Clear deletes
  // it.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (index < 0 || index >= static_cast<int>(entries_.size())) {
    Log::Error("LanguageList::Get - index out of bound - index:%d count:%d", index, static_cast<int>(entries_.size()));
    return nullptr;
  }
  return entries_[index];
}

// Same bounds as Get, but it returns the concrete type and does not log a bad index.
zvLanguageInfo* LanguageList::At(int index) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index] : nullptr;
}

int LanguageList::GetCount() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int>(entries_.size());
}

ILanguageInfo* LanguageList::FindLanguageInfo(LANGID langId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // If an id was added twice, the earlier entry wins.
  for (auto* entry : entries_) {
    if (entry->GetLanguageId() == langId) return entry;
  }
  return nullptr;
}

// Takes ownership of info; Clear deletes it. Duplicates and null are not checked, so the caller
// must pass a new, non-null entry.
void LanguageList::Add(zvLanguageInfo* info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  entries_.push_back(info);
}

void LanguageList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto* entry : entries_) {
    try {
      delete entry;
    } catch (...) {
      Log::Error("LanguageList::Clear - delete langInfo exception");
    }
  }
  entries_.clear();
}
