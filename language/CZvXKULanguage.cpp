/*
 * Finds language packs on disk, groups them into a list with one entry per language, and answers
 * resource look-ups from the entry that is current. A scan with GetAvailableLanguages must come
 * before LoadLanguage, and the program language and pack mask only count if set before that scan.
 * A change of language is queued to a thread pool, which calls the delegates, and can also be sent
 * to other instances through a message loop; their messages come back in through the same load
 * path. The recursive loadLock_ guards the list, the current entry and the font cache.
 */
#include "language/CZvXKULanguage.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "language/XkuLog.h"
#include "platform/base/base.h"

using xku::EnterExit;
using xku::Log;

namespace {
constexpr size_t kMaxPathLength = 259;
// Waited on the calling thread before each change is queued for the delegates, whether or not it
// was broadcast.
constexpr uint32_t kAnnounceDelayMs = 200;
}  // namespace

// The pool runs before the loop starts, because a message arriving at once may already queue a
// job. Exceptions end here, so an object can exist without a loop; that is why the broadcast code
// tests loop_ first.
CZvXKULanguage::CZvXKULanguage(bool singleton, int debugLevel, const char* logDirectory) : singleton_(singleton) {
  try {
    Log::InitLogger(logDirectory, "<<xkuLanguage>>");
    if (debugLevel > 0) SetDebugLevel(debugLevel);
    pool_.Run();
    loop_ = std::make_unique<xku::CMessageLoop>(
        [this](const xku::LoopEvent& event) { OnMessageLoopThreadMessageReceived(event); });
    loop_->RegisterMessage(xku::kLanguageChangedId);
    loop_->StartLoop();
  } catch (...) {
    Log::Fatal("CZvXKULanguage::CZvXKULanguage constructor exception");
  }
}

// The order matters. The loop goes first so that no incoming message queues more work, then the
// pool is stopped and waited for, since its jobs hold this object's pointer. Only then can the
// fonts, the signal and the list go.
CZvXKULanguage::~CZvXKULanguage() {
  loop_.reset();  // stops the loop, which unregisters itself
  Log::Debug("CZvXKULanguage::~CZvXKULanguage - stop thread pool");
  pool_.Stop();
  pool_.Wait(-1);
  Log::Debug("CZvXKULanguage::~CZvXKULanguage - destroy stored fonts");
  fonts_.clear();
  Log::Debug("CZvXKULanguage::~CZvXKULanguage - clean up logger");
  Log::CleanupLogger();
  changeSignal_.DisconnectAll();
  std::lock_guard<std::recursive_mutex> guard(loadLock_);
  m_currentLangInfo = nullptr;
  list_.Clear();
}

// Delegates are called from a pool job, not from within LoadLanguage, so they must cope with
// running on another thread.
void CZvXKULanguage::AddDelegate(zvLanguageDelegate* delegate) {
  EnterExit trace("CZvXKULanguage::AddDelegate");
  changeSignal_.Connect(GetDelegate(delegate));
}

// ---- languages --------------------------------------------------------------------------------------------
ILanguageList* CZvXKULanguage::GetAvailableLanguages() {
  EnterExit trace("CZvXKULanguage::GetAvailableLanguages");
  std::lock_guard<std::recursive_mutex> guard(loadLock_);
  try {
    // The current entry points into list_, so it is dropped before the list is emptied. After a
    // scan no language is current and look-ups return their defaults until a language is loaded
    // again; no change is announced for this.
    m_currentLangInfo = nullptr;
    list_.Clear();
    std::filesystem::path program = platform::MainModulePath();
    // The program's own file is added first. A pack of the same language later joins this entry
    // behind it, so the program's resources win over the pack's. Zero means the program's language
    // is not known, and it then gets no entry.
    if (programLanguage_ != 0) {
      auto* info = new zvLanguageInfo(programLanguage_, this);
      list_.Add(info);
      info->AddResourceLibrary(program.string());
    }
    std::string mask = dllFullPath_;
    if (mask.empty()) {
      if (program.empty()) {
        Log::Error("CZvXKULanguage::GetAvailableLanguages - can't get module file name");
        return &list_;
      }
      mask = program.replace_extension(".???.dll").string();
    }
    Log::Debug("CZvXKULanguage::GetAvailableLanguages - szFileMask:%s", mask.c_str());
    // Hosts write the folder with either separator.
    size_t cut = mask.find_last_of("/\\");
    // A mask without a separator is searched in the working directory; "packs/app.*.dll" gives
    // folder "packs" and pattern "app.*.dll".
    std::string folder = cut == std::string::npos ? "." : mask.substr(0, cut);
    std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that can't be opened yields no entries instead of throwing,
    // and ends in the empty check below. The list returned there still holds the program's own
    // language, if known.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::string name = entry.path().filename().string();
      if (entry.is_regular_file(error) && fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
        names.push_back(name);
      }
    }
    if (names.empty()) {
      Log::Error("CZvXKULanguage::GetAvailableLanguages - Find First failed");
      return &list_;
    }
    // The order of the packs decides the order of the list and of each language's libraries.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      Log::Debug("CZvXKULanguage::GetAvailableLanguages - satellite dll:%s - path:%s", name.c_str(), mask.c_str());
      std::string full = folder + "/" + name;
      LANGID langId = GetLangIdFromFile(full.c_str());
      if (langId == 0) {
        Log::Error("CZvXKULanguage::GetAvailableLanguages - can't get Language ID of file:%s", full.c_str());
        continue;
      }
      // Two packs with the same language id share one entry: the second only adds its library
      // behind the first. A pack without an id was skipped above, as zero would look like no
      // language.
      auto* info = static_cast<zvLanguageInfo*>(list_.FindLanguageInfo(langId));
      if (!info) {
        info = new zvLanguageInfo(langId, this);
        list_.Add(info);
      }
      info->AddResourceLibrary(full);
    }
  } catch (...) {
    Log::Fatal("CZvXKULanguage::GetAvailableLanguages exception");
  }
  return &list_;
}

// Only records the id; the list changes at the next GetAvailableLanguages. If the program's path
// can't be found, the earlier id stays.
void CZvXKULanguage::LookupExeLanguage() {
  Log::Debug("LookupExeLanguage - exe lang:%d", programLanguage_);
  std::filesystem::path program = platform::MainModulePath();
  if (program.empty()) {
    Log::Error("CZvXKULanguage::LookupExeLanguage - GetModuleFileName failed");
    return;
  }
  programLanguage_ = GetLangIdFromFile(program.string().c_str());
}

// Takes a file mask, wildcards allowed, rather than a plain folder, and it is used at the next
// scan. A path of 259 characters is accepted; one of 260 is refused and the old mask stays. An
// empty path brings back the mask derived from the program's name.
void CZvXKULanguage::SetDllFullPath(const char* path) {
  if (!path) {
    Log::Error("CZvXKULanguage::SetDllFullPath - path NULL");
    return;
  }
  EnterExit trace("IXKULanguage::SetDllFullPath", "path:%s", path);
  if (std::strlen(path) > kMaxPathLength) {
    Log::Error("CZvXKULanguage::SetDllFullPath - path longer than %d characters - not changed",
               static_cast<int>(kMaxPathLength));
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(loadLock_);
  dllFullPath_ = path;
}

bool CZvXKULanguage::LoadLanguage(LANGID langId, bool broadcast) { return LoadLanguage(langId, broadcast, nullptr); }

// Turns the id into a list index. An id that isn't listed is passed on as -1, which does not keep
// the old language but drops it.
bool CZvXKULanguage::LoadLanguage(LANGID langId, bool broadcast, bool* announced) {
  EnterExit trace("CZvXKULanguage::LoadLanguage", "langId: %d - broadcastNotification:%s", langId,
                  broadcast ? "true" : "false");
  try {
    std::lock_guard<std::recursive_mutex> guard(loadLock_);
    int index = -1;
    for (int i = 0; i < list_.GetCount(); ++i) {
      Log::Debug("CZvXKULanguage::LoadLanguage - check language info at index:%d - lang id:%d", i,
                 list_.At(i)->GetLanguageId());
      if (list_.At(i)->GetLanguageId() == langId) {
        index = i;
        break;
      }
    }
    return LoadLanguageInList(index, broadcast, announced);
  } catch (...) {
    Log::Fatal("CZvXKULanguage::LoadLanguageInList exception");
    return false;
  }
}

bool CZvXKULanguage::LoadLanguageInList(int index, bool broadcast) {
  return LoadLanguageInList(index, broadcast, nullptr);
}

// Makes the entry at index current and announces old and new id. With 1033 current, index -1
// clears it, announces 1033 to 0 and returns true; a second such call returns false, as nothing
// was left to clear. Loading the entry that is already current returns true without an
// announcement, so the result alone doesn't tell whether something changed; announced does.
bool CZvXKULanguage::LoadLanguageInList(int index, bool broadcast, bool* announced) {
  if (announced) *announced = false;
  LANGID oldId = 0, newId = 0;
  try {
    std::lock_guard<std::recursive_mutex> guard(loadLock_);
    oldId = m_currentLangInfo ? m_currentLangInfo->GetLanguageId() : 0;
    if (index < 0 || index >= list_.GetCount()) {
      Log::Error("CZvXKULanguage::LoadLanguageInList - index out of bound - index:%d - count:%d", index,
                 list_.GetCount());
      if (!m_currentLangInfo) return false;
      m_currentLangInfo = nullptr;
    } else {
      zvLanguageInfo* entry = list_.At(index);
      if (entry == m_currentLangInfo) {
        Log::Debug("CZvXKULanguage::LoadLanguageInList - same langInfo - ignore");
        return true;
      }
      m_currentLangInfo = entry;
    }
    newId = m_currentLangInfo ? m_currentLangInfo->GetLanguageId() : 0;
    Log::Debug("LoadLanguageInList - old lang:%d - current langID:%d", oldId, newId);
  } catch (...) {
    Log::Fatal("LoadLanguageInList - exception");
    return true;
  }
  // Announced outside the load lock: look-ups on other threads need not wait for the broadcast.
  OnLanguagePreferenceChanged(oldId, newId, broadcast);
  if (announced) *announced = true;
  return true;
}

ILanguageInfo* CZvXKULanguage::GetCurrentLanguageInfo() {
  std::lock_guard<std::recursive_mutex> guard(loadLock_);
  return m_currentLangInfo;
}

// ---- resources --------------------------------------------------------------------------------------------
template <typename T, typename Lookup>
T CZvXKULanguage::Search(T fallback, Lookup lookup, const char* foundText, int* found) {
  std::lock_guard<std::recursive_mutex> guard(loadLock_);
  // Set before the first return, so callers may read it even when no language is current.
  if (found) *found = -1;
  if (!m_currentLangInfo) return fallback;
  // Libraries are asked in the order they were added and the first non-null result wins. A null or
  // zero result counts as missing, so the fallback is returned only after the last library has
  // failed.
  for (int i = 0; i < m_currentLangInfo->GetResourceCount(); ++i) {
    T result = lookup(m_currentLangInfo->GetResourceLibrary(i), i);
    if (result) {
      if (foundText) Log::Trace(foundText, i);
      if (found) *found = i;
      return result;
    }
  }
  return fallback;
}

const char16_t* CZvXKULanguage::GetString(UINT id, const char16_t* defaultText) {
  try {
    // Held across the log line and the search so that both see the same language; Search locks
    // again, which works because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(loadLock_);
    if (m_currentLangInfo) Log::Trace("CZvXKULanguage::GetString - resource count:%d", m_currentLangInfo->GetResourceCount());
    return Search(defaultText, [&](zvResourceInstance* library, int) { return library->GetString(id); },
                  "CZvXKULanguage::GetString - text found in resource#:%d");
  } catch (...) {
    Log::Fatal("CZvXKULanguage::GetString - get string exception");
    return defaultText;
  }
}

HMENU CZvXKULanguage::GetMenu(UINT id, HMENU defaultMenu) {
  return Search(defaultMenu, [&](zvResourceInstance* library, int) { return library->GetMenu(id); },
                "CZvXKULanguage::GetMenu - menu found in resource#:%d");
}

HBITMAP CZvXKULanguage::GetBitmap(UINT id, HBITMAP defaultBitmap) {
  try {
    std::lock_guard<std::recursive_mutex> guard(loadLock_);
    if (!m_currentLangInfo) {
      Log::Trace("CZvXKULanguage::GetBitmap - m_currentLangInfo NULL");
      return defaultBitmap;
    }
    Log::Trace("CZvXKULanguage::GetBitmap - resource count:%d", m_currentLangInfo->GetResourceCount());
    // Needs no start value, since Search writes it on each path. It tells a real hit from the
    // default, which the returned handle alone can't.
    int found;
    HBITMAP bitmap = Search(defaultBitmap, [&](zvResourceInstance* library, int index) {
      HBITMAP result = library->GetBitmap(id);
      if (!result) Log::Trace("CZvXKULanguage::GetBitmap - bitmap not found - key:%d - resource#:%d", id, index);
      return result;
    }, nullptr, &found);
    if (found >= 0) Log::Trace("CZvXKULanguage::GetBitmap - bitmap found - key:%d - resource#:%d", id, found);
    return bitmap;
  } catch (...) {
    Log::Fatal("CZvXKULanguage::GetBitmap - exception");
    return defaultBitmap;
  }
}

HICON CZvXKULanguage::GetIcon(UINT id, HICON defaultIcon) {
  return Search(defaultIcon, [&](zvResourceInstance* library, int) { return library->GetIcon(id); },
                "CZvXKULanguage::GetIcon - icon found in resource#:%d");
}

HWND CZvXKULanguage::GetDialog(UINT id, HWND parent, DLGPROC procedure, LPARAM initParam, HWND defaultDialog) {
  return Search(defaultDialog, [&](zvResourceInstance* library, int) {
    return library->GetDialog(id, parent, procedure, initParam);
  }, "CZvXKULanguage::GetDialog - found in resource#:%d");
}

HCURSOR CZvXKULanguage::GetCursor(UINT id, HCURSOR defaultCursor) {
  return Search(defaultCursor, [&](zvResourceInstance* library, int) { return library->GetCursor(id); },
                "CZvXKULanguage::GetCursor - found in resource#:%d");
}

// Creates one font per language id on first use and keeps it. The manager owns the fonts, so
// callers must not delete them, and the pointers are good until the manager is destroyed. Ids
// without a face of their own, 0 included, get "Times New Roman".
HFONT CZvXKULanguage::GetFont(LANGID langId) {
  std::lock_guard<std::recursive_mutex> guard(loadLock_);
  auto cached = fonts_.find(langId);
  if (cached != fonts_.end()) return cached->second.get();
  const char* face = (langId == 1041 || langId == 2052) ? "SimSun" : langId == 1042 ? "Batang" : "Times New Roman";
  auto& font = fonts_[langId];
  font = std::make_unique<platform::ui::Font>(face);
  return font.get();
}

HFONT CZvXKULanguage::GetCurrentFont() {
  std::lock_guard<std::recursive_mutex> guard(loadLock_);
  // Without a current language: the font of the built-in texts.
  return GetFont(m_currentLangInfo ? m_currentLangInfo->GetLanguageId() : 0);
}

void CZvXKULanguage::SetDebugLevel(int level) {
  // Values outside the range are pulled in: 9 becomes 5 and -2 becomes 0.
  level = std::clamp(level, 0, 5);
  Log::SetLevel(level);
  Log::Info("CZvXKULanguage::SetDebugLevel - level: %d", level);
}

// ---- change of language -----------------------------------------------------------------------------------
void CZvXKULanguage::OnLanguagePreferenceChanged(LANGID oldId, LANGID newId, bool broadcast) {
  EnterExit trace("CZvXKULanguage::OnLanguagePreferenceChanged");
  try {
    auto marshaller = std::make_unique<xku::zvLanguageEventArgImpMarshaller>(oldId, newId);
    if (broadcast && loop_) {
      // The fields must be filled before Render turns them into the text that the other instances
      // parse again.
      marshaller->FillFields();
      loop_->NotifyAllInstances(xku::kLanguageChangedId, marshaller->Render(), false);
    }
    platform::SleepMs(kAnnounceDelayMs);
    auto job = std::make_unique<xku::PoolJob>();
    xku::zvLanguageEventArgImpMarshaller* raw = marshaller.release();
    // Both callbacks need the same marshaller, which a unique_ptr captured by one of them couldn't
    // give. The shared holder lets cleanUp free it even while the work callback still exists.
    auto owned = std::make_shared<std::unique_ptr<xku::zvLanguageEventArgImpMarshaller>>(raw);
    job->work = [this, owned] { ThreadFireLanguagePreferenceChangedEvent(owned->get()); };
    job->cleanUp = [owned] { owned->reset(); };
    pool_.Enqueue(std::move(job));
  } catch (...) {
    Log::Fatal("CZvXKULanguage::OnLanguagePreferenceChanged exception");
  }
}

// eventLock_ lets one announcement finish before the next starts. The argument belongs to the
// marshaller, which the job's clean-up frees, so delegates should copy the ids they want to keep.
void CZvXKULanguage::ThreadFireLanguagePreferenceChangedEvent(xku::zvLanguageEventArgImpMarshaller* marshaller) {
  CriticalSectionLock guard(eventLock_);
  EnterExit trace("CZvXKULanguage::ThreadFireLanguagePreferenceChangedEvent");
  Log::Debug("CZvXKULanguage::ThreadFireLanguagePreferenceChangedEvent - event subscribers count:%d",
             static_cast<int>(changeSignal_.SlotCount()));
  try {
    changeSignal_.Fire(this, &marshaller->arg());
  } catch (const std::exception& e) {
    Log::Fatal("CZvXKULanguage::CleanUpThreadPoolParam - fire event exception - description:%s", e.what());
  }
}

void CZvXKULanguage::OnMessageLoopThreadMessageReceived(const xku::LoopEvent& event) {
  EnterExit trace("CZvXKULanguage::OnMessageLoopThreadMessageReceived", "message:%d - data:%s", event.message,
                  event.text.c_str());
  try {
    if (event.message != xku::kLanguageChangedId) return;
    auto marshaller = xku::zvLanguageEventArgImpMarshaller::FromText(event.text);
    LANGID current = marshaller->arg().GetCurrentLanguageId();
    bool announced = false;
    // Broadcast is false here, otherwise instances would keep sending the same change to each
    // other. If the text says 1033 to 1031 and this manager moves to 1031, the load announces it.
    // If 1031 was already current, or nothing was current and 1031 isn't listed, announced stays
    // false and the ids of the text are used.
    LoadLanguage(current, false, &announced);
    // Delegates hear of each change once: from the load when it changed this manager's language, else with
    // the ids of the text.
    if (!announced) OnLanguagePreferenceChanged(marshaller->arg().GetOldLanguageId(), current, false);
  } catch (...) {
    Log::Trace("CZvXKULanguage::OnThreadMessageReceived - exception");
  }
}
