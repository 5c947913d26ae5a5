// The manager behind IXKULanguage.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/Lockable.h"
#include "language/IXKULanguage.h"
#include "language/LanguageInfo.h"
#include "language/MessageLoop.h"
#include "language/SigSlot.h"
#include "language/ThreadPool.h"

class CZvXKULanguage : public IXKULanguage {
 public:
  CZvXKULanguage(bool singleton, int debugLevel, const char* logDirectory);
  ~CZvXKULanguage() override;

  void AddDelegate(zvLanguageDelegate* delegate) override;
  ILanguageList* GetAvailableLanguages() override;
  bool LoadLanguageInList(int index) override { return LoadLanguageInList(index, true); }
  bool LoadLanguage(LANGID langId) override { return LoadLanguage(langId, true); }
  void LookupExeLanguage() override;
  const char16_t* GetString(UINT id, const char16_t* defaultText) override;
  HMENU GetMenu(UINT id, HMENU defaultMenu) override;
  HBITMAP GetBitmap(UINT id, HBITMAP defaultBitmap) override;
  HICON GetIcon(UINT id, HICON defaultIcon) override;
  HWND GetDialog(UINT id, HWND parent, DLGPROC procedure, LPARAM initParam, HWND defaultDialog) override;
  HCURSOR GetCursor(UINT id, HCURSOR defaultCursor) override;
  const char* GetDllFullPath() override { return dllFullPath_.c_str(); }
  void SetDllFullPath(const char* path) override;
  bool IsSingleton() override { return singleton_; }
  HFONT GetFont(LANGID langId) override;
  HFONT GetCurrentFont() override;
  ILanguageInfo* GetCurrentLanguageInfo() override;
  void SetDebugLevel(int level) override;

  bool LoadLanguageInList(int index, bool broadcast);
  bool LoadLanguage(LANGID langId, bool broadcast);
  // Number of delegates connected to the change signal.
  size_t DelegateCount() const { return changeSignal_.SlotCount(); }
  xku::CMessageLoop* messageLoop() { return loop_.get(); }
  // True when no delegate call is pending or running within timeoutMs.
  bool WaitForDelegates(int timeoutMs) { return pool_.Wait(timeoutMs); }

 private:
  // Makes the entry at index current under the load lock; *announced tells whether a change was announced.
  bool LoadLanguageInList(int index, bool broadcast, bool* announced);
  bool LoadLanguage(LANGID langId, bool broadcast, bool* announced);
  void OnLanguagePreferenceChanged(LANGID oldId, LANGID newId, bool broadcast);
  void ThreadFireLanguagePreferenceChangedEvent(xku::zvLanguageEventArgImpMarshaller* marshaller);
  void OnMessageLoopThreadMessageReceived(const xku::LoopEvent& event);
  // The first non-null result of lookup over the current language's libraries (foundText logs its index).
  template <typename T, typename Lookup>
  T Search(T fallback, Lookup lookup, const char* foundText, int* found = nullptr);

  bool singleton_;
  LANGID programLanguage_ = 0;
  std::string dllFullPath_;
  LanguageList list_;
  zvLanguageInfo* m_currentLangInfo = nullptr;
  std::map<LANGID, std::unique_ptr<platform::ui::Font>> fonts_;
  xku::cSignal<IXKULanguage*, zvLanguageEventArg*> changeSignal_;
  CriticalSection eventLock_;
  // Held across every change and every read of the list and the current language, so that a rebuild never
  // frees an entry that another thread is using.
  std::recursive_mutex loadLock_;
  xku::ThreadPool pool_{3};
  std::unique_ptr<xku::CMessageLoop> loop_;
};
