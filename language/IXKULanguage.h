// The language and resource manager: the installed user-interface languages (language packs), one current
// language, its resources by numeric id, and the change of language told to subscribers in this process
// and to every other manager on the machine.
#pragma once

#include <cstdint>

#include "platform/ui/resources.h"
#include "platform/ui/window.h"

#define ZV_LANG_API __attribute__((visibility("default")))

using LANGID = uint16_t;
using UINT = uint32_t;

class ILanguageInfo;
class ILanguageList;
class zvLanguageDelegate;
class zvLanguageEventArg;
namespace xku {
template <typename... Args>
class cSlot;
}
class IXKULanguage;
using zvLanguageSlot = xku::cSlot<IXKULanguage*, zvLanguageEventArg*>;

class ZV_LANG_API IXKULanguage {
 protected:
  virtual ~IXKULanguage();  // first in the table of operations

 public:
  virtual void AddDelegate(zvLanguageDelegate* delegate) = 0;
  // Rebuilds the list from the packs; the list belongs to the manager.
  virtual ILanguageList* GetAvailableLanguages() = 0;
  virtual bool LoadLanguageInList(int index) = 0;
  virtual bool LoadLanguage(LANGID langId) = 0;
  virtual void LookupExeLanguage() = 0;
  // The text stays valid until the list is rebuilt or the manager is destroyed.
  virtual const char16_t* GetString(UINT id, const char16_t* defaultText) = 0;
  // Menus, bitmaps, icons, dialogs and cursors returned belong to the caller.
  virtual HMENU GetMenu(UINT id, HMENU defaultMenu) = 0;
  virtual HBITMAP GetBitmap(UINT id, HBITMAP defaultBitmap) = 0;
  virtual HICON GetIcon(UINT id, HICON defaultIcon) = 0;
  virtual HWND GetDialog(UINT id, HWND parent, DLGPROC procedure, LPARAM initParam, HWND defaultDialog) = 0;
  virtual HCURSOR GetCursor(UINT id, HCURSOR defaultCursor) = 0;
  virtual const char* GetDllFullPath() = 0;
  virtual void SetDllFullPath(const char* path) = 0;
  virtual bool IsSingleton() = 0;
  // Fonts are cached and owned by the manager.
  virtual HFONT GetFont(LANGID langId) = 0;
  virtual HFONT GetCurrentFont() = 0;
  virtual ILanguageInfo* GetCurrentLanguageInfo() = 0;
  virtual void SetDebugLevel(int level) = 0;

  static IXKULanguage* CreateXkuResourceManager(bool singleton, const char* logPrefix, int debugLevel,
                                                const char* logDirectory);
  static void DestroyXkuResourceManager(IXKULanguage*& manager);
  static LANGID GetLangIdFromFile(const char* file);
  static LANGID GetUserUILanguage();
  static LANGID GetSystemUILanguage();
  static char* GetLanguageEnglishName(LANGID langId, char* buffer, UINT size);
  static char16_t* GetLanguageNativeName(LANGID langId, char16_t* buffer, UINT size);

  IXKULanguage(const IXKULanguage&) = delete;
  IXKULanguage& operator=(const IXKULanguage&) = delete;

 protected:
  IXKULanguage() = default;
  static zvLanguageSlot* GetDelegate(zvLanguageDelegate* delegate);
};

class ZV_LANG_API ILanguageInfo {
 protected:
  virtual ~ILanguageInfo();  // first in the table of operations

 public:
  virtual LANGID GetLanguageId() = 0;
  virtual const char* GetEnglishName() = 0;
  virtual const char16_t* GetNativeName() = 0;
  // The first flag found is kept and returned for every later call, whatever id is asked.
  virtual HBITMAP GetCountryFlag(UINT bitmapId) = 0;
  virtual HBITMAP GetCountryFlagMask(UINT bitmapId) = 0;
  virtual const char* GetAbbreviation() = 0;

  static LANGID GetPrimaryLanguageId(LANGID langId) { return langId & 0x3FF; }
  LANGID GetSublanguageId(LANGID langId) { return langId >> 10; }

 protected:
  ILanguageInfo() = default;
};

class ZV_LANG_API ILanguageList {
 protected:
  virtual ~ILanguageList();  // first in the table of operations

 public:
  virtual ILanguageInfo* Get(int index) = 0;
  virtual int GetCount() = 0;
  virtual ILanguageInfo* FindLanguageInfo(LANGID langId) = 0;

 protected:
  ILanguageList() = default;
};

class ZV_LANG_API zvLanguageEventArg {
 protected:
  virtual ~zvLanguageEventArg();  // first in the table of operations

 public:
  virtual LANGID GetOldLanguageId() = 0;
  virtual LANGID GetCurrentLanguageId() = 0;

 protected:
  zvLanguageEventArg() = default;
};

// A subscriber to the change of language. Its handler runs on a thread of the manager, never on the host's
// user-interface thread. Not copyable: each delegate owns its connection to the managers it joined.
class ZV_LANG_API zvLanguageDelegate {
 public:
  virtual void OnLanguagePreferenceChanged(IXKULanguage* manager, zvLanguageEventArg* arg) = 0;
  void LanguageManagerEventSubscribe(IXKULanguage* manager);
  // Leaves every manager joined; a handler already running finishes first.
  void LanguageManagerEventUnsubscribe();

  zvLanguageDelegate(const zvLanguageDelegate&) = delete;
  zvLanguageDelegate& operator=(const zvLanguageDelegate&) = delete;

 protected:
  zvLanguageDelegate();
  ~zvLanguageDelegate();

 private:
  friend class IXKULanguage;
  IXKULanguage* m_langMan = nullptr;
  zvLanguageSlot* m_slot = nullptr;
};

extern "C" {
ZV_LANG_API IXKULanguage* CreateXkuResourceManager(bool singleton, const char* logPrefix, int debugLevel,
                                                   const char* logDirectory);
// Deletes the manager (shared or not) and sets the caller's pointer to null.
ZV_LANG_API void DestroyXkuResourceManager(IXKULanguage*& manager);
}
